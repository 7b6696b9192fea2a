/*
 * Shows the result of the disc check held in the model, drawn anew on each call. Two functions
 * turn that result into plain data, a coloured line with an icon and a list of checklist rows, and
 * the drawing helpers only lay this data out. The panel draws the line, the disc combo and the
 * table in that order, then a netplay note when the disc does not match. Picking another disc in
 * the combo is the one change it makes to the model. The theme and model pointers must be valid,
 * as they are used unchecked.
 */
#include "launcher/pages/dashboard/disc_verdict_panel.h"

#include <imgui.h>
#include <stdio.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_image.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

// The failure colour is fixed here; the other verdict colours come from the theme.
constexpr LauncherColor kFailedRed = {0.945f, 0.322f, 0.322f, 1.0f};
const char* const kDash = "\xe2\x80\x94";  // an em dash

ImVec4 colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void verdict_line(const LauncherModel* m, const LauncherTheme* th, float width) {
  const LauncherVerdictLine line = launcher_ui_disc_verdict_line(m, th);
  // Each branch of launcher_ui_disc_verdict_line returns the address of a global texture, so the
  // pointer is never null. The texture itself may still be unloaded, which the id check below
  // handles.
  const LauncherTexture& icon = *line.icon;
  const float h = ImGui::GetTextLineHeight() * 1.35f;
  // Keeps the icon's proportions: 64 by 32 at a height of 27 becomes 54 wide. Without a texture or
  // a height it falls back to a square, which also avoids a division by zero.
  const float w = icon.id && icon.height > 0 ? h * float(icon.width) / float(icon.height) : h;
  // The 6 is the gap passed to SameLine below; change both together or the line is no longer
  // centred.
  const float line_w = w + 6.0f + ImGui::CalcTextSize(line.text).x;
  // A line wider than the panel moves left of the cursor instead of clipping.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - line_w) * 0.5f);
  if (icon.id) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(launcher_ui_texture_ref(icon.id), p, ImVec2(p.x + w, p.y + h));
    // The draw list does not move the cursor, so this reserves the icon's area for the text to
    // follow.
    ImGui::Dummy(ImVec2(w, h));
  } else if (m->disc_loaded) {
    // Stands in for an icon that did not load; only the plain verified verdict gets the check.
    launcher_ui_draw_check_mark(m->verdict.verdict == VALETH_DISC_VERIFIED, th);
  } else {
    // Keeps the icon's place empty, so the text stays where the centring put it.
    ImGui::Dummy(ImVec2(w, h));
  }
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextColored(colour(line.colour), "%s", line.text);
  ImGui::Dummy(ImVec2(0, 8));
}

void disc_selection(LauncherModel* m, const LauncherTheme* th, float width) {
  const int count = launcher_model_disc_count(m);
  if (count <= 1) return;
  ImGui::TextColored(colour(th->text_dim), "%s", launcher_i18n_text("Disc Selection"));
  ImGui::Dummy(ImVec2(0, 4));
  // Read once before the combo, so a choice made in the loop does not move the highlight until the
  // next frame.
  const int selected = launcher_model_disc_selected(m);
  ImGui::SetNextItemWidth(width);
  // With no disc selected the index is negative and the preview stays empty instead of asking for
  // a label.
  if (ImGui::BeginCombo("##disc_selection", selected >= 0 ? launcher_model_disc_label(m, selected) : "")) {
    for (int i = 0; i < count; ++i) {
      // Keeps entries apart when two discs have the same label.
      ImGui::PushID(i);
      const bool is_selected = i == selected;
      if (ImGui::Selectable(launcher_model_disc_label(m, i), is_selected)) launcher_model_select_disc(m, i);
      if (is_selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 10));
}

void checklist(const LauncherModel* m, const LauncherTheme* th) {
  const std::vector<LauncherChecklistRow> rows = launcher_ui_disc_checklist(m);
  // EndTable may only be called when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) return;
  // The key column follows the translated "ISO header" text plus 18, but is never under 96: a text
  // 90 wide gives 108, one 60 wide gives 96.
  const float key_w = std::max(96.0f, ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + 18.0f);
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
  for (const LauncherChecklistRow& row : rows) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(colour(th->text_dim), "%s", row.key);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(row.value.c_str());
    ImGui::TableSetColumnIndex(2);
    // A mark of -1 leaves the cell blank, for rows that are neither passed nor failed.
    if (row.mark >= 0) launcher_ui_draw_check_mark(row.mark == 1, th);
  }
  ImGui::EndTable();
}

}  // namespace

LauncherVerdictLine launcher_ui_disc_verdict_line(const LauncherModel* m, const LauncherTheme* th) {
  // Tested before the verdict, so a result left in the model is not shown when no disc is loaded.
  if (!m->disc_loaded) return {launcher_i18n_text("No disc selected"), th->text_dim, &g_tex_verdict_none};
  switch (m->verdict.verdict) {
    case VALETH_DISC_VERIFIED: return {launcher_i18n_text("Disc verified"), th->success, &g_tex_verdict_ok};
    case VALETH_DISC_VERIFIED_WITH_WARNINGS:
      return {launcher_i18n_text("Disc verified (warnings)"), th->warning, &g_tex_verdict_warn};
    case VALETH_DISC_FAILED: return {launcher_i18n_text("Disc verification failed"), kFailedRed, &g_tex_verdict_bad};
    default: return {launcher_i18n_text("Disc not recognized"), th->warning, &g_tex_verdict_none};
  }
}

std::vector<LauncherChecklistRow> launcher_ui_disc_checklist(const LauncherModel* m) {
  const ValethLauncherCDiscCheck& v = m->verdict;
  const char* serial = launcher_i18n_text("Serial");
  const char* region = launcher_i18n_text("Region");
  const char* iso = launcher_i18n_text("ISO header");
  const char* sbi = launcher_i18n_text("SBI File");
  // The same four keys as with a disc, with dashes and no marks, so the table keeps its shape
  // before a disc is chosen.
  if (!m->disc_loaded) return {{serial, kDash, -1}, {region, kDash, -1}, {iso, kDash, -1}, {sbi, kDash, -1}};
  std::vector<LauncherChecklistRow> rows;
  // An empty serial or region shows a dash and a cross: the disc was read but the value is absent.
  rows.push_back({serial, v.serial[0] ? v.serial : kDash, v.serial[0] ? 1 : 0});
  rows.push_back({region, v.region[0] ? v.region : kDash, v.region[0] ? 1 : 0});
  rows.push_back({iso, v.iso_header ? "OK" : "Mismatch", v.iso_header ? 1 : 0});
  const char* sbi_value = v.sbi_status == VALETH_SBI_NEEDED_MATCHING  ? "OK"
                          : v.sbi_status == VALETH_SBI_NEEDED_FAILING ? "Missing"
                                                                      : "N/A";
  // Goes with the value above: matching gives "OK" and a check, failing "Missing" and a cross, not
  // needed "N/A" and no mark.
  const int sbi_mark = v.sbi_status == VALETH_SBI_NEEDED_MATCHING ? 1 : v.sbi_status == VALETH_SBI_NOT_NEEDED ? -1 : 0;
  rows.push_back({sbi, sbi_value, sbi_mark});
  // A known track count is shown as a number. Without one, the row appears only if there is a
  // note, with a dash. The mark tells whether the disc matches for netplay, not whether the count
  // is known.
  if (m->netplay_enabled) {
    if (v.track_count > 0) rows.push_back({launcher_i18n_text("Tracks"), std::to_string(v.track_count), v.netplay_match ? 1 : 0});
    else if (v.netplay_note[0]) rows.push_back({launcher_i18n_text("Tracks"), kDash, v.netplay_match ? 1 : 0});
  }
  return rows;
}

void launcher_ui_disc_verdict_panel(LauncherModel* m, const LauncherTheme* th, float width) {
  verdict_line(m, th, width);
  disc_selection(m, th, width);
  checklist(m, th);
  const ValethLauncherCDiscCheck& v = m->verdict;
  if (m->netplay_enabled && m->disc_loaded && v.netplay_note[0] && !v.netplay_match) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(th->warning));
    // ImGui takes the wrap position in window coordinates, not as a width, so the cursor's
    // position is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(v.netplay_note);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
}
