/*
 * Draws the launcher's game card and its system page with Dear ImGui, anew from the model on each
 * call. The card measures the height it may use, derives the art's height from it, then stacks
 * art, media status, file details, the browse button and the cartridge extras. Whether the
 * platform's media is a disc decides which status block and which extras appear. Clicks go to
 * launcher_model_ calls or to the shared file picker. The helpers in the unnamed namespace keep no
 * state between frames.
 */
#include "launcher/views/panels/game_panels.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/core/patching/launcher_rom_patch.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/pages/dashboard/disc_verdict_panel.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/dashboard/saves_page.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/file_picker_dispatch.h"
#include "launcher/views/frontend/frontend_globals.h"

// launcher_ui_game_panel has no argument for the height mode, so it reaches the card through this
// flag. The value stays from one frame to the next, so code that wants the growing card again has
// to set it back to false.
bool g_game_panel_fixed = false;

namespace {

// The Browse button passes the literal count 2 with this array, so a new pattern needs that count,
// and the filter text beside it, changed as well.
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};

ImVec4 colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// A model without platform_info counts as not being disc media, so it takes the cartridge path
// through the card.
bool disc_media(const LauncherModel* m) { return m->platform_info && m->platform_info->media_kind == 1; }

bool password_offered(const LauncherModel* m) {
  return (m->password_files.path && m->password_files.path[0]) ||
         (m->password_files2.path && m->password_files2.path[0]);
}

const char* media_noun(const LauncherModel* m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

// The case drawn in the box art's place: a body with three tabs and a
// label block.
void placeholder_case(const LauncherTheme* th, float card_w, float h) {
  // The case is 0.72 of its height wide unless the card is narrower. With card_w 400 and h 300, p
  // is 216 and the case starts 92 to the right of the cursor, which centres it.
  const float p = std::min(card_w, 0.72f * h);
  const ImVec2 cur = ImGui::GetCursorScreenPos();
  const ImVec2 lo(cur.x + (card_w - p) * 0.5f, cur.y), hi(lo.x + p, lo.y + h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(lo, hi, launcher_ui_theme_u32(th->card_frame), 6.0f);
  dl->AddRect(lo, hi, launcher_ui_theme_u32(th->border), 6.0f, 0, 1.0f);
  const float k = 0.52f * p, kh = 1.04f * k;
  const ImVec2 body_lo(lo.x + (p - k) * 0.5f, lo.y + (h - kh) * 0.5f), body_hi(body_lo.x + k, body_lo.y + kh);
  dl->AddRectFilled(body_lo, body_hi, launcher_ui_theme_u32(th->accent_dim), 0.1f * k);
  // Left edges fall at 0.2, 0.44 and 0.68 of the body's width and each tab is 0.12 wide, so the
  // last one ends at 0.8 and the row is symmetric.
  for (int i = 0; i < 3; ++i) {
    const float x = body_lo.x + (0.2f + 0.24f * float(i)) * k;
    dl->AddRectFilled(ImVec2(x, body_lo.y - 0.05f * kh), ImVec2(x + 0.12f * k, body_lo.y + 0.1f * kh),
                      launcher_ui_theme_u32(th->accent), 0.03f * k);
  }
  dl->AddRectFilled(ImVec2(body_lo.x + 0.16f * k, body_lo.y + 0.3f * kh),
                    ImVec2(body_hi.x - 0.16f * k, body_hi.y - 0.16f * kh), launcher_ui_theme_u32(th->card_fill),
                    0.04f * k);
  // Draw-list shapes do not move ImGui's cursor, so this empty item reserves the space they cover;
  // without it the next widget would be drawn over the case.
  ImGui::Dummy(ImVec2(p, h));
}

// Fits the cover to height h and, if that makes it too wide, to card_w with the height reduced to
// keep the proportions. A 600 by 400 texture at h 300 would be 450 wide; in a card of 360 it
// becomes 360 by 240. The caller must have checked that both texture sizes are above zero, since
// each is used as a divisor.
void box_art(const LauncherTheme* th, float card_w, float h) {
  const LauncherTexture& t = g_tex_boxart;
  float w = h * float(t.width) / float(t.height);
  if (w > card_w) {
    w = card_w;
    h = card_w * float(t.height) / float(t.width);
  }
  const ImVec2 cur = ImGui::GetCursorScreenPos();
  const ImVec2 lo(cur.x + (card_w - w) * 0.5f, cur.y), hi(lo.x + w, lo.y + h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddImageRounded(launcher_ui_texture_ref(t.id), lo, hi, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
  dl->AddRect(lo, hi, launcher_ui_theme_u32(th->border), 4.0f, 0, 1.0f);
  ImGui::Dummy(ImVec2(w, h));
}

void meta_table(const LauncherModel* m, const LauncherTheme* th, bool with_region) {
  if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  auto row = [&](const char* key, const char* value) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(colour(th->text_dim), "%s", launcher_i18n_text(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
  };
  if (with_region && m->subtitle && m->subtitle[0]) row("Region", m->subtitle);
  row("File", m->disc_file_name);
  ImGui::EndTable();
}

void cartridge_status(const LauncherModel* m, const LauncherTheme* th, float card_w) {
  const bool verified = launcher_model_rom_verified(m) != 0;
  char text[96];
  if (!m->disc_loaded) snprintf(text, sizeof text, "No %s loaded", media_noun(m));
  else snprintf(text, sizeof text, verified ? "%s verified" : "%s not recognized", media_noun(m));
  const float h = ImGui::GetTextLineHeight();
  // Counts the mark as a square one text line high. In a card of 300 a line of 200 moves right by
  // 50; a line wider than the card is not shifted at all.
  const float line_w = h + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (card_w - line_w) * 0.5f));
  launcher_ui_draw_check_mark(verified, th);
  ImGui::SameLine();
  ImGui::TextColored(colour(verified ? th->success : th->warning), "%s", text);
}

void browse_button(LauncherModel* m, float card_w) {
  const int count = launcher_model_disc_count(m);
  // number stays 0 with fewer than two discs, which selects the wording without a number in both
  // the label and the picker title.
  const int number = count >= 2 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
  const char* noun = media_noun(m);
  char label[48];
  if (number > 0)
    snprintf(label, sizeof label, "%s %s %d", launcher_i18n_text("Browse For"), launcher_i18n_text(noun), number);
  else
    snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Browse For"), launcher_i18n_text(noun));
  if (m->sbi_import) {
    // Appends in place. snprintf terminated label within its 48 bytes, so used is at most 47 and
    // the remaining size at least 1; a long translation is cut short instead of running past the
    // end.
    const size_t used = strlen(label);
    snprintf(label + used, sizeof label - used, " / SBI");
  }
  if (!ImGui::Button(label, ImVec2(card_w, 34))) return;
  char title[96];
  if (number > 0) snprintf(title, sizeof title, "Select %s %d", noun, number);
  else snprintf(title, sizeof title, "Select %s%s", noun, m->sbi_import ? " / SBI" : "");
  const LauncherPlatformProfile* p = m->platform_info;
  const bool patterns = p && p->file_patterns && p->pattern_count > 0;
  launcher_ui_file_picker_dispatch(m, BUILTIN_PICKER_GAME_FILE, title, patterns ? p->file_patterns : nullptr,
                                   patterns ? p->pattern_count : 0, patterns ? p->filter_text : nullptr, false);
}

// Cartridge hosts with an MSU-1 patch for a matching image: the one-time
// offer to patch before play.
void msu1_block(LauncherModel* m) {
  if (!m->msu1_prompt_pending) return;
  if (ImGui::BeginChild("msu1_patch_block", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
    ImGui::TextUnformatted(launcher_i18n_text("MSU-1 patch available"));
    if (ImGui::Button(launcher_i18n_text("Patch ROM"))) launcher_model_apply_msu1_patch(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Skip (Play Unpatched)"))) launcher_model_skip_msu1_patch(m);
  }
  ImGui::EndChild();
}

// Refers to the item submitted last, so call it straight after the widget it explains. ImGui
// reports no hover for a disabled item unless AllowWhenDisabled is given, which is why the hints
// on greyed-out buttons pass true.
void tooltip(const char* text, bool when_disabled) {
  if (ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None))
    ImGui::SetTooltip("%s", text);
}

void pgo_block(LauncherModel* m, const LauncherTheme* th) {
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(th->text_dim));
  ImGui::TextWrapped("%s", "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                           "rollback netplay \xe2\x80\x94 each peer may optimize independently.");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 8));
  // The button is live only with a disc loaded, a path set, a size_text other than "--" and no job
  // running. The value is taken once, so the disabled state and the choice of hint agree within a
  // frame.
  const bool ready = m->disc_loaded && m->disc_path[0] && strcmp(m->size_text, "--") != 0 && !m->job_running;
  ImGui::BeginDisabled(!ready);
  if (ImGui::Button(launcher_i18n_text("Optimize FMV Playback"), ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
  ImGui::EndDisabled();
  if (ready)
    tooltip("Instrument \xe2\x86\x92 play intro (~3 min) \xe2\x86\x92 rebuild with PGO. Uses existing generated C (no "
            "setup wizard).",
            false);
  else
    tooltip(m->job_running ? "A build job is already running." : "Select a disc image first.", true);
}

}  // namespace

float launcher_ui_game_art_height(const LauncherModel* m, float available_height) {
  const bool disc = disc_media(m);
  // The numbers are heights set aside for the rest of the card. A disc host with two discs
  // reserves 318 + 62 = 380, so 700 available gives art of 320, while 400 would leave 20 and is
  // raised to 248.
  float reserved = disc ? 318.0f : 198.0f;
  if (launcher_model_disc_count(m) > 1) reserved += 62.0f;
  if (m->has_sram_import) reserved += 96.0f;
  if (password_offered(m)) reserved += 96.0f;
  if (!disc && m->has_msu1) reserved += 198.0f;
  return std::clamp(available_height - reserved, 248.0f, 368.0f);
}

void launcher_ui_game_card(LauncherModel* m, const LauncherTheme* th, bool fixed) {
  // The art follows the height the card may use, measured before the
  // child, whose own height follows its content.
  const float available_height = ImGui::GetContentRegionAvail().y;
  const ImGuiChildFlags flags = ImGuiChildFlags_Borders | (fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
  if (ImGui::BeginChild("game", ImVec2(0, 0), flags)) {
    const float card_w = ImGui::GetContentRegionAvail().x;
    const float h = launcher_ui_game_art_height(m, available_height);
    if (g_tex_boxart.id && g_tex_boxart.width > 0 && g_tex_boxart.height > 0) box_art(th, card_w, h);
    else placeholder_case(th, card_w, h);
    ImGui::Dummy(ImVec2(0, 10));
    if (disc_media(m)) {
      launcher_ui_disc_verdict_panel(m, th, card_w);
      ImGui::Dummy(ImVec2(0, 10));
      meta_table(m, th, false);
    } else {
      cartridge_status(m, th, card_w);
      meta_table(m, th, true);
    }
    ImGui::Dummy(ImVec2(0, 12));
    browse_button(m, card_w);
    if (m->setup_error[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, colour(th->warning));
      ImGui::TextWrapped("%s", m->setup_error);
      ImGui::PopStyleColor();
    }
    if (!disc_media(m)) msu1_block(m);
    if (!disc_media(m) && (m->has_sram_import || password_offered(m))) {
      ImGui::Separator();
      launcher_ui_password_sram_widget(m, th);
    }
  }
  // EndChild is due whatever BeginChild returned, unlike EndTable in meta_table, so it stands
  // outside the if.
  ImGui::EndChild();
}

void launcher_ui_game_panel(LauncherModel* m, const LauncherTheme* th) { launcher_ui_game_card(m, th, g_game_panel_fixed); }

void launcher_ui_system_page(LauncherModel* m, const LauncherTheme* th) {
  launcher_ui_section_header(launcher_i18n_text("SYSTEM"));
  const char* code = m->platform_info ? m->platform_info->code : nullptr;
  const bool gba = code && strcmp(code, "gba") == 0, psx = code && strcmp(code, "psx") == 0;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));

  const float line_x = ImGui::GetCursorPosX(), line_w = ImGui::GetContentRegionAvail().x;
  const char* bios = m->settings_block.bios_path;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(colour(th->text_dim), "%s", launcher_i18n_text("BIOS"));
  ImGui::SameLine(0.0f, th->label_gap);
  const float max_w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - th->item_gap);
  char shown[192];
  if (bios[0]) {
    launcher_ui_ellipsize_left(bios, shown, sizeof shown, max_w);
    ImGui::TextColored(colour(th->info), "%s", shown);
  } else {
    launcher_ui_ellipsize_left(gba ? launcher_i18n_text("Retail GBA BIOS required") : "OpenBIOS", shown, sizeof shown,
                               max_w);
    ImGui::TextColored(colour(th->text_dim), "%s", shown);
  }
  // Places Browse against the right edge measured at the start of the line. With line_x 8 and
  // line_w 500 it starts at 412 and ends at 508.
  ImGui::SameLine(line_x + line_w - 96.0f, -1.0f);
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(96, 34)))
    launcher_ui_file_picker_dispatch(m, BUILTIN_PICKER_BIOS,
                                     gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
                                     kBiosPatterns, 2, "BIOS image (.bin .rom)", false);

  // The psx row is there even with no BIOS file chosen, its button then disabled; other platforms
  // get a button only when there is a selection to clear. Both buttons make the same model
  // request.
  if (psx || bios[0]) {
    ImGui::SetCursorPosX(line_x + th->label_gap + ImGui::CalcTextSize("BIOS").x);
    if (psx) {
      ImGui::BeginDisabled(!bios[0]);
      if (ImGui::Button(launcher_i18n_text("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
      ImGui::EndDisabled();
      if (bios[0]) tooltip("Switch to bundled OpenBIOS (no rebuild).", false);
      else tooltip("OpenBIOS is already selected.", true);
      if (m->jobs.pgo_optimize) pgo_block(m, th);
    } else {
      if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
      tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                  : "Stop using this BIOS and go back to the one included with this build.",
              false);
    }
  }
  ImGui::PopStyleVar();
}

void launcher_ui_system_panel(LauncherModel* m, const LauncherTheme* th) {
  if (ImGui::BeginChild("system", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY))
    launcher_ui_system_page(m, th);
  ImGui::EndChild();
}
