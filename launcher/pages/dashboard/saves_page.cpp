/*
 * Draws the saves page in one of two forms, chosen by the platform profile's save kind. Kind 2
 * lays out a grid of memory-card panels; any other kind, or no profile, gives a bordered panel
 * with the password and battery-save rows. The widgets read the model afresh each frame and act
 * through launcher_model calls as their buttons are drawn. State held here between frames is the
 * password edit and the fill flag, which the card page rewrites with the layout it settled on
 * before it draws the slots.
 */
#include "launcher/pages/dashboard/saves_page.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "config/input_file.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

// The card page turns this request into the layout in effect, and launcher_ui_memcard_slot then
// reads it to size its picture and place its buttons. A slot drawn outside the page follows
// whatever value stands here.
bool launcher_ui_memcard_fill = false;
bool launcher_ui_password_editing = false;
char launcher_ui_password_edit[128];

namespace {

// The picker calls pass the lengths of these two lists as the literals 3 and 2, so a pattern added
// here needs its count changed there as well.
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
const char* const kSavePatterns[] = {"*.srm", "*.sav"};

ImVec4 colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Either of the two file records is enough to offer the password, provided its path is neither
// null nor empty.
bool password_offered(const LauncherModel* m) {
  return (m->password_files.path && m->password_files.path[0]) ||
         (m->password_files2.path && m->password_files2.path[0]);
}

// The second record's label wins over the first's, and the fixed word stands in when both are null
// or empty.
const char* password_label(const LauncherModel* m) {
  if (m->password_files2.path2 && m->password_files2.path2[0]) return m->password_files2.path2;
  if (m->password_files.path2 && m->password_files.path2[0]) return m->password_files.path2;
  return "Password";
}

// Whether the battery save opens; a FIFO or a device in its place is no
// save, at once.
bool battery_save_present(const LauncherModel* m) {
  if (!m->battery_save_path || !m->battery_save_path[0]) return false;
  return CorvaneV4::probe_input_file(m->battery_save_path).status == CorvaneV4::InputFileStatus::ok;
}

// Cuts bytes from the end and appends an ellipsis until the text fits.
std::string fit_right(const char* text, float width) {
  // A width of zero or less returns the text whole, as there is no measure to cut against.
  // Otherwise "abc" is tried as "ab…", "a…" and "…", and the bare ellipsis is the result even
  // where it is wider than the room.
  std::string s = text;
  if (width <= 0.0f || ImGui::CalcTextSize(s.c_str()).x <= width) return s;
  const char* ellipsis = "\xe2\x80\xa6";
  for (size_t n = s.size(); n > 0; --n) {
    std::string cut = s.substr(0, n - 1) + ellipsis;
    if (ImGui::CalcTextSize(cut.c_str()).x <= width) return cut;
  }
  return ellipsis;
}

// Accepts both kinds of slash. The result points into the given path, so it lives no longer than
// that, and a path ending in a slash gives an empty name.
const char* file_name_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

void password_row(LauncherModel* m, const LauncherTheme* th) {
  const float sp = th->spacing;
  const float row_x = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(colour(th->text_dim), "%s", password_label(m));
  ImGui::SameLine(0.0f, th->label_spacing);
  if (launcher_ui_password_editing) {
    // 168 is the two 84-pixel buttons that follow, and the two spacings are the gaps before them.
    // In a narrow panel the field stops shrinking at 80 pixels.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * sp));
    ImGui::InputText("##pwedit", launcher_ui_password_edit, sizeof launcher_ui_password_edit);
    ImGui::SameLine(0.0f, sp);
    if (ImGui::Button("Save", ImVec2(84, 30))) {
      // The typed text reaches the model here alone; Cancel just leaves the edit mode, and the
      // next Edit overwrites the buffer.
      launcher_model_password_commit(m, launcher_ui_password_edit);
      launcher_ui_password_editing = false;
    }
    ImGui::SameLine(0.0f, sp);
    if (ImGui::Button("Cancel", ImVec2(84, 30))) launcher_ui_password_editing = false;
  } else {
    if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
    else ImGui::TextColored(colour(th->text_dim), "(Not set)");
    ImGui::SameLine(row_x + avail - 84.0f);
    if (ImGui::Button("Edit", ImVec2(84, 30))) {
      // The edit starts from the stored password, cut to 127 bytes if longer, so text left by an
      // abandoned edit never reappears.
      snprintf(launcher_ui_password_edit, sizeof launcher_ui_password_edit, "%s", m->password_text);
      launcher_ui_password_editing = true;
    }
  }
}

void battery_row(LauncherModel* m, const LauncherTheme* th) {
  const float sp = th->spacing;
  const float row_x = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(colour(th->text_dim), "Save");
  ImGui::SameLine(76.0f);
  // Probed once per frame, so the text and the Clear button agree even if Import changes the file
  // between them.
  const bool present = battery_save_present(m);
  if (!present) {
    ImGui::TextColored(colour(th->text_dim), "no save yet");
  } else {
    const float width = avail - 168.0f - sp - th->label_gap;
    ImGui::TextUnformatted(fit_right(file_name_part(m->battery_save_path), width).c_str());
  }
  // Places the button pair against the right edge. With row_x 8, avail 400 and sp 8, Import starts
  // at 232 and ends at 316, and Clear runs from 324 to 408, which is row_x + avail.
  ImGui::SameLine(row_x + avail - 168.0f - sp);
  if (ImGui::Button("Import", ImVec2(84, 30))) {
    char path[512];
    if (launcher_pick_file("Import SRAM save", kSavePatterns, 2, "Battery save (.srm .sav)", path, sizeof path))
      launcher_model_import_sram(m, path);
  }
  ImGui::SameLine(0.0f, sp);
  ImGui::BeginDisabled(!present);
  if (ImGui::Button("Clear", ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}

}  // namespace

int launcher_ui_memcard_used_count(uint16_t mask) {
  int n = 0;
  // Bit 15 is no block and is left out: a mask of 0x8005 counts 2.
  for (int i = 0; i < 15; ++i) n += (mask >> i) & 1;
  return n;
}

void launcher_ui_memcard_name(const LauncherModel* m, int slot, char out[40]) {
  const char* path = m->settings_block.memcard_paths[slot];
  // A path that ends in a slash has no name part and so falls back to the numbered name, like an
  // empty path. Slot 0 reads "Memory Card 1". The slot is not range-checked.
  const char* name = file_name_part(path);
  if (*name) snprintf(out, 40, "%s", name);
  else snprintf(out, 40, "Memory Card %d", slot + 1);
}

void launcher_ui_pick_memcard(LauncherModel* m, int slot) {
  char path[512];
  if (launcher_pick_file("Select memory card image", kCardPatterns, 3, "PS1 memory card (.mcd .mcr .mc)", path,
                         sizeof path))
    launcher_model_set_memcard_path(m, slot, path);
}

void launcher_ui_new_memcard(LauncherModel* m, int slot) {
  char path[512];
  if (launcher_pick_save_file("Create new memory card", kCardPatterns, 3, "PS1 memory card (.mcd)", path,
                              sizeof path))
    launcher_model_new_memcard(m, slot, path);
}

void launcher_ui_memcard_slot(LauncherModel* m, const LauncherTheme* th, int slot) {
  // Both slots use the same widget labels, so the slot number keeps their ImGui IDs apart.
  ImGui::PushID(slot);
  const bool enabled = m->settings_block.memcard_enabled[slot] != 0;
  const uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
  const int used = launcher_ui_memcard_used_count(mask);
  const ImVec2 origin = ImGui::GetCursorPos();
  const float avail_w = ImGui::GetContentRegionAvail().x;
  const float sp = th->spacing;

  float ph = 108.0f;
  // In fill mode the picture's width aims at half the panel, while 110 pixels of height stay free
  // for the rows below. With 300 by 400 available, 150 * 41 / 37 gives about 166, under the 290
  // left, so the height is 166.
  if (launcher_ui_memcard_fill)
    ph = std::clamp(std::min(avail_w * 0.5f * 41.0f / 37.0f, ImGui::GetContentRegionAvail().y - 110.0f), 92.0f, 200.0f);
  // 37:41 is the shape used until a texture is loaded; the dummy then holds the picture's place so
  // that the text beside it does not shift.
  float pw = ph * 37.0f / 41.0f;
  if (g_tex_memcard.id && g_tex_memcard.height > 0) {
    pw = ph * float(g_tex_memcard.width) / float(g_tex_memcard.height);
    ImGui::Image(launcher_ui_texture_ref(g_tex_memcard.id), ImVec2(pw, ph));
  } else {
    ImGui::Dummy(ImVec2(pw, ph));
  }

  const float x = origin.x + pw + 14.0f;
  ImGui::SetCursorPos(ImVec2(x, origin.y));
  // The checkbox gets a copy, and the click toggles the model's flag. The rest of this frame still
  // draws with the value read at the top.
  bool on = enabled;
  if (ImGui::Checkbox("Enabled", &on)) launcher_model_toggle_memcard(m, slot);
  const float name_y = origin.y + ImGui::GetFrameHeight() + 10.0f;
  ImGui::SetCursorPos(ImVec2(x, name_y));
  char name[40];
  launcher_ui_memcard_name(m, slot, name);
  ImGui::TextColored(colour(enabled ? th->accent : th->text_dim), "%s", name);
  ImGui::SetCursorPos(ImVec2(x, name_y + ImGui::GetTextLineHeight() + 6.0f));
  ImGui::TextColored(colour(th->text_dim), "%d / 15", used);

  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + ph + 14.0f));
  // A disabled card is just dimmed: Browse and New still work, so an image can be chosen before
  // the slot is switched on.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  // 56 is the 14 gaps of 4 pixels between 15 squares. 284 pixels of width give (284 - 56) / 15 =
  // 15.2 per square, and from 326 pixels on the cap of 18 holds.
  const float b = std::min((ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f, 18.0f);
  const ImVec2 s = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Draw-list shapes do not take the style's alpha by themselves, so it is passed into each colour
  // to dim the squares with the buttons.
  const float alpha = ImGui::GetStyle().Alpha;
  for (int i = 0; i < 15; ++i) {
    const ImVec2 lo(s.x + float(i) * (b + 4.0f), s.y), hi(lo.x + b, lo.y + b);
    const bool lit = (mask >> i) & 1;
    dl->AddRectFilled(lo, hi, launcher_ui_theme_u32(lit ? th->accent : th->frame, alpha), 3.0f);
    dl->AddRect(lo, hi, launcher_ui_theme_u32(th->border, alpha), 3.0f, 0, 1.0f);
  }
  // Drawing through the draw list does not move the layout cursor; this claims the strip's space
  // so that the buttons land below it.
  ImGui::Dummy(ImVec2(15.0f * b + 56.0f, b));

  const float button_w = (ImGui::GetContentRegionAvail().x - sp) * 0.5f;
  // In fill mode the gap takes up the spare height, less 32 for the buttons, which puts them near
  // the panel's bottom.
  if (launcher_ui_memcard_fill) ImGui::Dummy(ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - 32.0f, 16.0f)));
  else ImGui::Dummy(ImVec2(0, 16));
  if (ImGui::Button("Browse", ImVec2(button_w, 32))) launcher_ui_pick_memcard(m, slot);
  ImGui::SameLine(0.0f, sp);
  if (ImGui::Button("New", ImVec2(button_w, 32))) launcher_ui_new_memcard(m, slot);
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void launcher_ui_password_sram_widget(LauncherModel* m, const LauncherTheme* th) {
  if (password_offered(m)) {
    password_row(m, th);
    // The battery row is tied to the path being non-null, not to a file: an empty path still draws
    // the row with "no save yet".
    if (!m->battery_save_path) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (m->battery_save_path) battery_row(m, th);
}

void launcher_ui_saves_page(LauncherModel* m, const LauncherTheme* th) {
  const LauncherPlatformProfile* profile = m->platform_info;
  if (!profile || profile->save_kind != 2) {
    if (ImGui::BeginChild("save", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
      launcher_ui_section_header(launcher_i18n_text("SAVES"));
      launcher_ui_password_sram_widget(m, th);
    }
    // ImGui wants EndChild after BeginChild whatever that returned, so it stands outside the
    // condition; the card panels below do the same.
    ImGui::EndChild();
    return;
  }
  // Any slot count other than 1 or 2 is drawn as two slots.
  const int n = profile->memcard_slots == 1 || profile->memcard_slots == 2 ? profile->memcard_slots : 2;
  const float sp = th->spacing;
  const float avail_w = ImGui::GetContentRegionAvail().x;
  // Adding one spacing to the width pays for the last column, which has no gap after it. With sp
  // 12, 620 pixels give 632 / 312, so two columns; 500 give one.
  const int columns = std::clamp(int((avail_w + sp) / (300.0f + sp)), 1, n);
  const float width = columns > 1 ? 300.0f : std::min(300.0f, avail_w);
  // Fill needs more than 180 pixels of height; below that the panels size themselves to their
  // content. The result is stored back so that the slots follow the same choice.
  const bool fill = launcher_ui_memcard_fill && ImGui::GetContentRegionAvail().y > 180.0f;
  launcher_ui_memcard_fill = fill;
  for (int i = 0; i < n; ++i) {
    if (i % columns != 0) ImGui::SameLine(0.0f, sp);
    else if (i > 0) ImGui::Dummy(ImVec2(0, sp));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    char outer[16], inner[16];
    snprintf(outer, sizeof outer, "mcc%d", i);
    snprintf(inner, sizeof inner, "mcp%d", i);
    const ImVec2 outer_size(width, fill ? ImGui::GetContentRegionAvail().y : 0.0f);
    if (ImGui::BeginChild(outer, outer_size, fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY)) {
      const ImGuiChildFlags inner_flags =
          ImGuiChildFlags_Borders | (fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
      // A filled panel has a fixed height, so scrolling is turned off rather than letting a slight
      // overflow show a bar.
      const ImGuiWindowFlags inner_window =
          fill ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : ImGuiWindowFlags_None;
      if (ImGui::BeginChild(inner, ImVec2(width, fill ? ImGui::GetContentRegionAvail().y : 0.0f), inner_flags,
                            inner_window))
        launcher_ui_memcard_slot(m, th, i);
      ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
  }
  // The request lasts for one drawing of the cards; whoever wants fill sets it again before the
  // next.
  launcher_ui_memcard_fill = false;
}
