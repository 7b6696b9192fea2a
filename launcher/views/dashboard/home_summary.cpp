/*
 * Shows the home page as cards: the game on top, then players and memory cards in a row below.
 * Each frame launcher_ui_home_summary builds the card list, applies the keys, works out the
 * rectangles, and turns each card into plain text and values before a draw function paints it. The
 * list order is shared state in effect: g_home_card is an index into it, and index 0 must be the
 * game. Mode 1 moves between cards and mode 2 shows the selected card's option pop-up, drawn last
 * so that it covers the cards.
 */
#include "launcher/views/dashboard/home_summary.h"

#include <stdio.h>

#include <algorithm>
#include <string>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/dashboard/dashboard_layout.h"
#include "launcher/pages/dashboard/saves_page.h"
#include "launcher/pages/text/ui_display_text.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/views/dashboard/dashboard_view.h"
#include "launcher/views/themed/themed_text.h"

// The lower card that Down returns to from the game card. It is stored when Up leaves the lower
// row.
int g_home_lower_card = 1;

namespace {

constexpr ImU32 k_light = IM_COL32(239, 240, 249, 255);
constexpr ImU32 k_dim = IM_COL32(158, 158, 164, 255);
constexpr ImU32 k_accent = IM_COL32(253, 1, 0, 255);
constexpr ImU32 k_amber = IM_COL32(245, 178, 60, 255);
const char* const k_dash = "\xE2\x80\x94";

const char* tr(const char* text) { return launcher_i18n_text(text); }

ImU32 with_alpha(ImU32 colour, float alpha) {
  // Scales the alpha the colour already has instead of replacing it, and rounds to the nearest
  // step. An alpha of 140 at 0.35 becomes 49; the colour channels are untouched.
  const int a = int(float((colour >> IM_COL32_A_SHIFT) & 0xFF) * std::clamp(alpha, 0.0f, 1.0f) + 0.5f);
  return (colour & ~IM_COL32_A_MASK) | (ImU32(a) << IM_COL32_A_SHIFT);
}

float fit_scale(ImVec2 box, const LauncherTexture& tex) {
  // An empty box or a texture without a size gives 0, so it loses the comparisons in
  // draw_player_card. Otherwise the tighter side decides: a 400 x 100 picture in a 200 x 100 box
  // gives 0.5.
  if (box.x <= 0.0f || box.y <= 0.0f || tex.width <= 0 || tex.height <= 0) return 0.0f;
  return std::min(box.x / float(tex.width), box.y / float(tex.height));
}

struct CardRect {
  ImVec2 min, max;
};

// What every card shares: where its text goes and how it is shown.
struct CardFrame {
  CardRect r;
  float alpha;
  // Pixels on screen, already scaled. pitch is the distance between text lines, the text size plus
  // 9 scaled pixels, so 29 at scale 1.
  float inner_left, inner_right, title_y, pitch;
};

void draw_facts(ImDrawList* dl, const std::vector<LauncherHomeFact>& facts, float x, float value_x, float y,
                float pitch, float t) {
  for (const LauncherHomeFact& f : facts) {
    launcher_ui_themed_text(dl, k_dim, f.label.c_str(), ImVec2(x, y), t, 1.0f);
    launcher_ui_themed_text(dl, f.colour, f.value.c_str(), ImVec2(value_x, y), t, 1.0f);
    y += pitch;
  }
}

void game_text(LauncherModel* m, LauncherHomeCardText* out) {
  out->title = launcher_ui_disc_combo(m);
  // The verdict function needs somewhere to write this, but the game card shows no lamp, so the
  // value is dropped.
  bool lit;
  ImU32 colour;
  out->status = tr(launcher_ui_dashboard_verdict(m, &colour, &lit));
  out->status_colour = colour;
  const ValethLauncherCDiscCheck& v = m->verdict;
  out->facts.push_back({tr("Serial"), v.serial[0] ? v.serial : k_dash, k_light});
  out->facts.push_back({tr("Region"), v.region[0] ? v.region : k_dash, k_light});
  // The header and SBI rows describe a loaded image, so without one the card has three facts
  // instead of five.
  if (m->disc_loaded) {
    if (v.iso_header) out->facts.push_back({tr("ISO header"), "OK", k_light});
    else out->facts.push_back({tr("ISO header"), tr("Mismatch"), k_amber});
    if (v.sbi_status == VALETH_SBI_NEEDED_MATCHING) out->facts.push_back({"SBI", "OK", k_light});
    else if (v.sbi_status == VALETH_SBI_NEEDED_FAILING) out->facts.push_back({"SBI", tr("Missing"), k_amber});
    else out->facts.push_back({"SBI", "N/A", k_light});
  }
  const bool file = m->disc_loaded && m->disc_file_name[0];
  out->facts.push_back({tr("File"), file ? m->disc_file_name : k_dash, k_light});
}

void player_text(const LauncherModel* m, int p, LauncherHomeCardText* out) {
  const int kind = m->settings_block.source_kind[p];
  out->lamp_lit = kind != 0;
  out->status = tr(kind != 0 ? "Ready" : "Not assigned");
  out->status_colour = kind != 0 ? k_light : k_dim;
  // This row is optional, and draw_player_card recognises it by there being more than one fact.
  // Adding another fact here would upset that test and the space it reserves.
  if (launcher_ui_pad_mode_shown(m)) out->facts.push_back({tr("Pad"), launcher_ui_pad_mode_name(m, p), k_light});
  out->facts.push_back({tr("Device"), launcher_model_player_src_label(m, p), k_light});
  // Starts from the general pad picture and replaces it with a more specific one only if that
  // texture is loaded. A missing digital picture therefore falls through to the analog one, and
  // with no texture at all the card gets a null picture.
  const LauncherTexture* pic = &g_tex_pad;
  if ((launcher_ui_player_pad_mode(m, p) == 2 || kind == 1) && g_tex_pad_digital.id) pic = &g_tex_pad_digital;
  else if (g_tex_pad_analog.id) pic = &g_tex_pad_analog;
  out->picture = pic->id ? pic : nullptr;
}

void memcard_text(LauncherModel* m, int slot, LauncherHomeCardText* out) {
  const bool enabled = m->settings_block.memcard_enabled[slot] != 0;
  char name[40];
  if (enabled) launcher_ui_memcard_name(m, slot, name);
  else snprintf(name, sizeof name, "%s", tr("Disabled"));
  out->name_line = name;
  out->used_mask = launcher_model_memcard_blocks_used(m, slot);
  out->used_count = launcher_ui_memcard_used_count(out->used_mask);
  // Later multiplied by the card's own alpha. A disabled card behind another card's pop-up is
  // drawn at 0.45 * 0.35, about 0.16.
  out->content_alpha = enabled ? 1.0f : 0.35f;
}

void draw_game_card(ImDrawList* dl, const LauncherModel* m, const LauncherHomeCardText& text, const CardFrame& f,
                    bool arrow) {
  const float s = g_ui_scale, t = g_ui_text_px;
  // The cover gets a square as tall as the card less 18 scaled pixels at top and bottom. The text
  // column starts to its right, so a taller card also pushes the text along.
  const float q = f.r.max.y - f.r.min.y - 36.0f * s;
  const ImVec2 pic(f.r.min.x + 20.0f * s, f.r.min.y + 18.0f * s);
  if (g_tex_boxart.id) launcher_ui_draw_image_fit(dl, g_tex_boxart, true, pic, ImVec2(q, q), f.alpha);
  else launcher_ui_draw_gradient_disc(dl, false, ImVec2(pic.x + q * 0.5f, pic.y + q * 0.5f), 0.3f * q, f.alpha);
  const float x = pic.x + q + 30.0f * s;
  if (arrow) launcher_ui_draw_play_arrow_alpha(dl, ImVec2(x - 20.0f * s, f.title_y + t * 0.5f), f.alpha);
  launcher_ui_themed_text_light(dl, text.title.c_str(), ImVec2(x, f.title_y), t, 0.0f, 1.0f);
  launcher_ui_themed_text_right(dl, text.status_colour, text.status.c_str(), f.inner_right, f.title_y, t, 1.0f);
  // The labels get 38% of the remaining width, at most 170 scaled pixels, so the values stay near
  // their labels on a wide window.
  const float value_x = x + std::min(0.38f * (f.r.max.x - x), 170.0f * s);
  draw_facts(dl, text.facts, x, value_x, f.title_y + f.pitch + 8.0f * s, f.pitch, t);
  if (m->setup_error[0]) {
    const float et = 0.85f * t;
    // Placed from the bottom edge upwards with room for two lines of the smaller text above the
    // margin.
    launcher_ui_themed_text_wrapped(dl, k_amber, m->setup_error, ImVec2(x, f.r.max.y - 18.0f * s - 2.0f * et), et,
                                    f.r.max.x - x - 20.0f * s, 1.0f);
  }
}

void draw_player_card(ImDrawList* dl, const LauncherHomeCardText& text, const CardFrame& f) {
  const float s = g_ui_scale, t = g_ui_text_px;
  const float w0 = f.inner_right - f.inner_left;
  const float c = std::min(0.42f * w0, 110.0f * s);
  const float value_x = f.inner_left + c;
  const float y0 = f.title_y + f.pitch + 8.0f * s;
  const bool pad_row = text.facts.size() > 1;

  // Status on the title line, centred on it by the bounds of "H", with its
  // lamp to the left.
  const float st = 0.8f * t;
  ImVec2 lo, hi, tlo, thi;
  // The status is smaller than the title, so lining up their tops would look uneven. Both are
  // measured by the letter H, and the middle of the title's H is used for the text and the lamp.
  launcher_ui_text_bounds("H", &lo, &hi, st);
  launcher_ui_text_bounds("H", &tlo, &thi, t);
  const float mid = f.title_y + (tlo.y + thi.y) * 0.5f;
  launcher_ui_themed_text_right(dl, text.status_colour, text.status.c_str(), f.inner_right, mid - (lo.y + hi.y) * 0.5f,
                                st, f.alpha);
  const float sw = launcher_ui_themed_text_size(text.status.c_str(), st).x;
  launcher_ui_draw_gradient_disc(dl, text.lamp_lit, ImVec2(f.inner_right - sw - 12.0f * s - 6.0f * s, mid), 6.0f * s,
                                 f.alpha);

  float widest = 0.0f;
  for (const LauncherHomeFact& fact : text.facts)
    widest = std::max(widest, launcher_ui_themed_text_size(fact.value.c_str(), t).x);

  // The picture goes beside the values or under them, wherever it is
  // drawn larger.
  float max_w = w0 - c;
  if (const LauncherTexture* pic = text.picture) {
    const float box_bottom = f.r.max.y - 48.0f * s - 4.0f * s;
    // The values keep the width they need, but at most half of their column or 60 scaled pixels,
    // whichever is larger. With a column of 140 at scale 1 the limit is 70, so the picture starts
    // no further than 90 past value_x.
    const float x_r = value_x + std::min(widest, std::max((w0 - c) * 0.5f, 60.0f * s)) + 20.0f * s;
    const ImVec2 right_box(f.inner_right - x_r, box_bottom - y0);
    const float y_b = y0 + (pad_row ? 2.0f * f.pitch : f.pitch) + 6.0f * s;
    // Two boxes are tried under the text. b1 has the full width but stops above the Options hint;
    // b2 reaches lower but leaves the hint's width free on the right.
    const ImVec2 b1(w0, box_bottom - y_b);
    // Estimates the hint's key cap, which grows with the word Enter in the keyboard style. If it
    // is too small, the picture in b2 can run under the hint.
    const float glyph = g_glyph_style == 0
                            ? std::max(24.0f * s, launcher_ui_text_width("Enter", nullptr, 0.66f * t) + 14.0f * s)
                            : 24.0f * s;
    const ImVec2 b2(w0 - (7.0f * s + glyph + launcher_ui_themed_text_size(tr("Options"), 0.8f * t).x + 14.0f * s),
                    f.r.max.y - 16.0f * s - y_b);
    const ImVec2 lower = fit_scale(b2, *pic) > fit_scale(b1, *pic) ? b2 : b1;
    // The place beside the values must be more than 5% better, because it takes width from them.
    // In that case max_w is cut so that the values end before the picture.
    if (fit_scale(right_box, *pic) > 1.05f * fit_scale(lower, *pic)) {
      launcher_ui_draw_image_fit(dl, *pic, false, ImVec2(x_r, y0), right_box, 0.95f * f.alpha);
      max_w = x_r - 20.0f * s - value_x;
    } else if (lower.y > 24.0f * s) {
      launcher_ui_draw_image_fit(dl, *pic, false, ImVec2(f.inner_left, y_b), lower, f.alpha);
    }
  }

  LauncherTextContext ctx;
  ctx.dl = dl;
  ctx.size = t;
  ctx.alpha = f.alpha;
  ctx.wrap_width = max_w;
  float y = y0;
  for (const LauncherHomeFact& fact : text.facts) {
    launcher_ui_themed_text(dl, k_dim, fact.label.c_str(), ImVec2(f.inner_left, y), t, f.alpha);
    launcher_ui_fit_text(ctx, fact.value.c_str(), ImVec2(value_x, y));
    y += f.pitch;
  }
}

void draw_memcard_card(ImDrawList* dl, const LauncherHomeCardText& text, const CardFrame& f) {
  const float s = g_ui_scale, t = g_ui_text_px;
  const float name_y = f.title_y + f.pitch;
  launcher_ui_themed_text(dl, k_dim, text.name_line.c_str(), ImVec2(f.inner_left, name_y), 0.82f * t, f.alpha);

  // Applied to the picture, the count and the blocks, but not to the name line above, so a
  // disabled card's label stays at full strength.
  const float b = f.alpha * text.content_alpha;
  const float y_c = name_y + f.pitch + 6.0f * s;
  float count_x = f.inner_left;
  if (g_tex_memcard.id) {
    // Takes the space between the name line and the block strip, less a small gap, up to 96 scaled
    // pixels. If 26 or less remain, no picture is drawn and the count starts at the left edge.
    const float h = std::min(f.r.max.y - 46.0f * s - 26.0f * s - y_c - 10.0f * s, 96.0f * s);
    if (h > 26.0f * s) {
      const float w = float(g_tex_memcard.width) * h / float(std::max(g_tex_memcard.height, 1));
      launcher_ui_draw_image_fit(dl, g_tex_memcard, false, ImVec2(f.inner_left, y_c), ImVec2(w, h), b);
      count_x = f.inner_left + w + 16.0f * s;
    }
  }
  char count[8];
  snprintf(count, sizeof count, "%d", text.used_count);
  const float big = 1.7f * t;
  launcher_ui_themed_text(dl, k_light, count, ImVec2(count_x, y_c), big, b);
  const float cw = launcher_ui_themed_text_size(count, big).x;
  // Shifted down by the difference between the two text sizes, so the small text ends level with
  // the big number.
  launcher_ui_themed_text(dl, k_dim, "/ 15", ImVec2(count_x + cw + 8.0f * s, y_c + big - t), t, b);

  const float w0 = f.inner_right - f.inner_left;
  // Normally a fixed distance above the card's bottom, but on a low card it moves down so that it
  // does not cover the count.
  const float y_s = std::max(y_c + big + 8.0f * s, f.r.max.y - 46.0f * s - 26.0f * s);
  // Fifteen cells share the width left after 14 gaps of 3 scaled pixels. At scale 1 a width of 267
  // gives (267 - 42) / 15 = 15.
  const float cell = (w0 - 3.0f * s * 14.0f) / 15.0f;
  for (int k = 0; k < 15; ++k) {
    const ImVec2 c0(f.inner_left + float(k) * (cell + 3.0f * s), y_s), c1(c0.x + cell, y_s + 14.0f * s);
    // Bit k belongs to cell k, counted from the left, so a mask of 5 lights the first and third
    // cells.
    const bool lit = (text.used_mask >> k) & 1;
    dl->AddRectFilled(c0, c1, with_alpha(lit ? k_accent : IM_COL32(0, 0, 0, 140), b));
    dl->AddRect(c0, c1, with_alpha(lit ? IM_COL32(255, 155, 144, 255) : IM_COL32(60, 59, 91, 255), b), 0.0f, 0, 1.0f);
  }
}

const char* card_title(int kind) { return kind == 0 ? "Disc" : kind == 1 ? "Player" : "Memory"; }

void open_popup() {
  g_nav_mode = 2;
  g_popup_index = g_popup_first = 0;
  // Remembering the frame lets launcher_ui_home_summary hold back the input once. The confirm
  // press that opened the list would otherwise also act on its first row.
  g_popup_open_frame = ImGui::GetFrameCount();
}

// Input of mode 1: moves between the cards, hands the focus back or opens
// the selected card's pop-up.
void card_input(const LauncherNavInput& nav, int count) {
  const int c = g_home_card;
  if (c > 0) {
    if (nav.up) {
      g_home_lower_card = c;
      g_home_card = 0;
    } else if (nav.left) {
      // Left from the first lower card goes to the command column, not up to the game card. Right
      // stops at the last card without wrapping.
      if (c == 1) g_nav_mode = 0;
      else g_home_card = c - 1;
    } else if (nav.right) {
      if (c < count - 1) g_home_card = c + 1;
    } else if (nav.back) {
      g_nav_mode = 0;
    }
  } else if (nav.down) {
    // The remembered card may be gone if there are fewer players or slots now. With 3 cards left
    // and 4 remembered, the focus goes to card 1.
    if (count > 1) g_home_card = g_home_lower_card > 0 && g_home_lower_card < count ? g_home_lower_card : 1;
  } else if (nav.left || nav.back) {
    g_nav_mode = 0;
  }
  // The mode is checked again because a move above may have just given the focus back to the
  // column, where confirm must not open a pop-up.
  if (g_nav_mode == 1 && nav.confirm) open_popup();
}

std::string card_focus_text(LauncherModel* m, const LauncherHomeCard& card) {
  if (card.kind == 0) {
    std::string text = launcher_ui_disc_combo(m);
    text += " \xC2\xB7 ";
    text += m->disc_loaded && m->disc_file_name[0] ? m->disc_file_name : tr("no image selected");
    text += ".\n";
    // The {OK} token is left in the text on purpose: draw_description puts in the button name for
    // the current glyph style.
    return text + tr("Press {OK} to change the disc or locate an image.");
  }
  if (card.kind == 1) {
    if (launcher_ui_pad_mode_shown(m) && m->pad_mode_selectable)
      return tr("How the game reads this player's controller.\nPress {OK} for the pad mode, the device and the button "
                "mapping.");
    return tr("How the game reads this player's controller.\nPress {OK} for the device and the button mapping.");
  }
  return tr("Memory card slot.\nPress {OK} to choose, create or disable the card.");
}

}  // namespace

LauncherHomeCardText launcher_ui_home_card_text(LauncherModel* m, const LauncherHomeCard& card) {
  LauncherHomeCardText out;
  if (!m) return out;
  if (card.kind == 0) {
    game_text(m, &out);
    return out;
  }
  char title[48];
  // Indexes start at 0 but titles count from 1, so player index 0 is shown as 1.
  snprintf(title, sizeof title, "%s %d", tr(card_title(card.kind)), card.index + 1);
  out.title = title;
  // The index selects an array entry in the model, so it is kept in range even for a card not
  // taken from launcher_ui_home_cards.
  if (card.kind == 1) player_text(m, std::clamp(card.index, 0, VALETH_LAUNCHER_PLAYERS - 1), &out);
  else memcard_text(m, std::clamp(card.index, 0, 1), &out);
  return out;
}

std::vector<LauncherHomeCard> launcher_ui_home_cards(const LauncherModel* m) {
  // The game card must stay first: the layout gives index 0 the top rectangle, and card_input
  // treats 0 as the upper row.
  std::vector<LauncherHomeCard> cards{{0, 0}};
  if (!launcher_ui_players_hidden(m)) {
    const int n = launcher_model_visible_player_count(m);
    for (int p = 0; p < n; ++p) cards.push_back({1, p});
  }
  // Limited to one or two slots, with two assumed when there is no platform info. Two visible
  // players and two slots give five cards.
  const int slots = m && m->platform_info ? std::clamp(int(m->platform_info->memcard_slots), 1, 2) : 2;
  for (int j = 0; j < slots; ++j) cards.push_back({2, j});
  return cards;
}

void launcher_ui_home_summary(LauncherModel* m, ImDrawList* dl, const LauncherDashLayout& L,
                              const LauncherNavInput& nav) {
  if (!m) return;
  const float s = g_ui_scale, t = g_ui_text_px;
  const std::vector<LauncherHomeCard> cards = launcher_ui_home_cards(m);
  const int count = int(cards.size());
  // Players or slots may have gone since the last frame, and the index is used on cards and rects
  // below.
  if (g_home_card < 0 || g_home_card >= count) g_home_card = 0;
  if (g_nav_mode == 1) card_input(nav, count);

  // Layout: the game card beside the command column, the others in a row
  // under it.
  std::vector<CardRect> rects(static_cast<size_t>(count));
  // The game card ends level with the command column, so the lower row starts at the same height
  // as the Start button.
  rects[0] = {L.content_min, ImVec2(L.content_max.x, L.command_max.y)};
  const int lower = count - 1;
  if (lower > 0) {
    // The lower cards share the width equally after the gaps. Four cards in 842 pixels at scale 1
    // get (842 - 42) / 4 = 200 each.
    const float w = (L.content_max.x - L.content_min.x - float(lower - 1) * 14.0f * s) / float(lower);
    const float top = rects[0].max.y + 14.0f * s;
    for (int k = 1; k < count; ++k) {
      const float x = L.content_min.x + float(k - 1) * (w + 14.0f * s);
      rects[size_t(k)] = {ImVec2(x, top), ImVec2(x + w, L.content_max.y)};
    }
  }

  const bool pointer = launcher_ui_pointer_moved();
  for (int k = 0; k < count; ++k) {
    const LauncherHomeCard& card = cards[size_t(k)];
    const CardRect& r = rects[size_t(k)];
    const bool selected = k == g_home_card;
    const float alpha = g_nav_mode == 2 && !selected ? 0.45f : 1.0f;
    launcher_ui_draw_focus_frame(dl, g_nav_mode == 1 && selected, r.min, r.max, alpha);
    bool hovered = false;
    // With a pop-up open the cards register no hit areas, so a click on the list cannot also
    // choose the card underneath.
    if (g_nav_mode != 2) {
      char id[24];
      snprintf(id, sizeof id, "##odwin%d", k);
      const LauncherHit hit = launcher_ui_hit_area(id, r.min, r.max);
      hovered = hit.hovered;
      if (hit.hovered && pointer) {
        g_nav_mode = 1;
        g_home_card = k;
      }
      if (hit.clicked) {
        g_home_card = k;
        open_popup();
      }
    }
    const CardFrame f{r, alpha, r.min.x + 30.0f * s, r.max.x - 30.0f * s, r.min.y + 18.0f * s, 9.0f * s + t};
    // Worked out anew instead of using selected, because the pointer handling above may have just
    // changed the card or the mode.
    const bool arrow = k == g_home_card && g_nav_mode != 0;
    dl->PushClipRect(r.min, r.max, true);
    const LauncherHomeCardText text = launcher_ui_home_card_text(m, card);
    if (card.kind == 0) {
      draw_game_card(dl, m, text, f, arrow);
    } else {
      if (arrow) launcher_ui_draw_play_arrow_alpha(dl, ImVec2(f.inner_left - 20.0f * s, f.title_y + t * 0.5f), alpha);
      launcher_ui_themed_text_light(dl, text.title.c_str(), ImVec2(f.inner_left, f.title_y), t, 0.0f, 1.0f);
      if (card.kind == 1) draw_player_card(dl, text, f);
      else draw_memcard_card(dl, text, f);
    }
    if ((selected && g_nav_mode == 1) || (hovered && g_nav_mode != 2))
      launcher_ui_confirm_hint(dl, tr("Options"), f.inner_right, r.max.y - 40.0f * s, alpha);
    dl->PopClipRect();
  }

  // Tested after the loop, so a card clicked in this frame shows its pop-up at once.
  if (g_nav_mode == 2) {
    const LauncherHomeCard& card = cards[size_t(g_home_card)];
    std::vector<LauncherSettingRow> rows = launcher_ui_card_options(m, card);
    const float width = std::min(L.content_max.x - L.content_min.x, 500.0f * s);
    // The game card's list starts just above that card's lower edge. The others start near the top
    // of the content, in line with the left side of their card.
    const ImVec2 at = card.kind == 0 ? ImVec2(L.content_min.x + 40.0f * s, rects[0].max.y - 40.0f * s)
                                     : ImVec2(rects[size_t(g_home_card)].min.x, L.content_min.y + 14.0f * s);
    const bool just_opened = g_popup_open_frame == ImGui::GetFrameCount();
    const bool open = launcher_ui_themed_popup_list(dl, tr(card_title(card.kind)), rows,
                                                    just_opened ? LauncherNavInput{} : nav, L, at, width);
    // A closed list gives the focus back to its card. The second branch checks mode and index
    // again, since the list may have changed either while handling input.
    if (!open) g_nav_mode = 1;
    else if (g_nav_mode == 2 && g_popup_index >= 0 && g_popup_index < int(rows.size()))
      g_focus_text = rows[size_t(g_popup_index)].help;
    // The kinds 8, 9 and 10 are the arrow hints that draw_hint_glyph in dashboard_view.cpp knows
    // by its own constants. They are repeated here as plain numbers, so both places must change
    // together.
    g_hints = {{10, tr("Move")}, {9, tr("Change")}, {0, tr("Confirm")}, {1, tr("Close")}, {4, tr("Play")}};
  } else if (g_nav_mode == 1) {
    // In mode 0 neither branch runs, so the column's own help text and hints stay in place.
    g_focus_text = card_focus_text(m, cards[size_t(g_home_card)]);
    g_hints = {{8, tr("Move")}, {0, tr("Options")}, {1, tr("Back")}, {4, tr("Play")}};
  }
}
