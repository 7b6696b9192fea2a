// The built-in file browser's frame: title lines, the folder field with Up
// and Home, the listing, the File field and the two buttons, top to bottom.
// Each action happens as its widget is drawn, so a folder change by Enter,
// Up or Home shows in the same frame's listing and a row click from the
// next. Nothing is cached: every frame reads the folder again.
#include "launcher/pages/dialogs/builtin_picker.h"

#include <imgui.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_model.h"
#include "launcher/pages/text/ui_text.h"

namespace fs = std::filesystem;

BuiltinPickerState g_builtin_picker;
int32_t g_picker_disc_slot = -1;

namespace {

// The longest path the folder and file fields hold with their terminator, 1023 bytes.
constexpr size_t kPathMax = sizeof(BuiltinPickerState::folder) - 1;

// Points into the given string, which must outlive the result. A path ending in a slash gives an
// empty name.
const char* file_name_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Folds A to Z alone and leaves other bytes as they are, so the result does not depend on the
// locale, and accented letters still differ by case.
std::string folded(const char* text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Both arguments must already be folded. "*.bin" has a rest of 4 bytes, compared with the last 4
// of "game.bin". Just a leading star is special; a star elsewhere is an ordinary character.
bool pattern_accepts(const std::string& pattern, const std::string& name) {
  if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
  if (pattern.size() >= 2 && pattern[0] == '*') {
    const size_t rest = pattern.size() - 1;
    return name.size() >= rest && name.compare(name.size() - rest, rest, pattern, 1, rest) == 0;
  }
  return name == pattern;
}

// Cuts the text to fit and always terminates it. The text must not lie inside the buffer, as
// snprintf does not allow overlap.
void set_text(char* buffer, size_t size, const char* text) { snprintf(buffer, size, "%s", text); }

const char* hint_for(int32_t purpose) {
  switch (purpose) {
    case BUILTIN_PICKER_BIOS: return "Select an existing BIOS image (.bin / .rom).";
    case BUILTIN_PICKER_TOOLCHAIN_ZIP: return "Select an existing toolchain .zip archive.";
    default: return "Select an existing file matching this game's file types.";
  }
}

// ImGui shows the part before "##" but hashes the whole string, so each purpose has a pop-up of
// its own. The purpose has to stay the same while the browser is open.
const char* popup_id(int32_t purpose) {
  switch (purpose) {
    case BUILTIN_PICKER_BIOS: return "Select BIOS file##builtin";
    case BUILTIN_PICKER_TOOLCHAIN_ZIP: return "Select toolchain zip##builtin";
    default: return "Select game file##builtin";
  }
}

// CloseCurrentPopup acts on the pop-up being drawn, so an embedded browser, which has none, must
// not call it.
void close_browser(bool in_popup) {
  g_builtin_picker.open = false;
  if (in_popup) ImGui::CloseCurrentPopup();
}

ImVec4 colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The chosen file and the message belong to the folder being left, so both are cleared with the
// move.
void go_to_folder(BuiltinPickerState& st, const char* folder) {
  set_text(st.folder, sizeof st.folder, folder);
  st.file[0] = '\0';
  st.message[0] = '\0';
}

void folder_row(BuiltinPickerState& st) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(launcher_i18n_text("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500.0f);
  // Enter just checks the folder and sets or clears the message; the listing reads the field's
  // text either way.
  if (ImGui::InputText("##builtin_picker_directory", st.folder, sizeof st.folder,
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    std::error_code ec;
    if (fs::is_directory(fs::status(st.folder, ec))) st.message[0] = '\0';
    else set_text(st.message, sizeof st.message, "That folder does not exist or cannot be opened.");
  }
  if (ImGui::Button("Up", ImVec2(82, 30))) {
    // Works on the text, not the disk: "/a/b" becomes "/a", while "/a/b/" first loses its final
    // slash. A bare "games" has no parent, and the button then does nothing.
    const std::string parent = fs::path(st.folder).parent_path().native();
    if (!parent.empty()) go_to_folder(st, parent.c_str());
  }
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) {
    if (const char* home = getenv("HOME")) go_to_folder(st, home);
  }
}

void listing(BuiltinPickerState& st) {
  std::vector<BuiltinPickerEntry> entries;
  // A message already standing is kept, so the more exact one from the folder field is not
  // replaced.
  if (!launcher_ui_builtin_picker_list(st.folder, &entries) && !st.message[0])
    set_text(st.message, sizeof st.message, "Unable to open this folder.");
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders);
  std::string label;
  for (const BuiltinPickerEntry& e : entries) {
    const std::string& full = e.path.native();
    label.assign(e.is_dir ? "[Folder] " : "");
    label += file_name_part(full);
    // The full path after "##" is not shown but makes the row's ID, which stays the same when the
    // listing is sorted differently or changes around it.
    label += "##";
    label += full;
    // Compared as text with the File field, so typing a listed path there marks its row too.
    const bool selected = !e.is_dir && full == st.file;
    if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
      if (e.is_dir) {
        // The rows are a local copy, so changing the folder in the middle of the loop does not
        // disturb the ones still to be drawn.
        go_to_folder(st, full.c_str());
      } else {
        set_text(st.file, sizeof st.file, full.c_str());
        st.message[0] = '\0';
      }
    }
  }
  ImGui::EndChild();
}

}  // namespace

void launcher_ui_builtin_picker_hand_over(LauncherModel* m, int32_t purpose, const char* path) {
  switch (purpose) {
    case BUILTIN_PICKER_BIOS: launcher_model_request_bios_path(m, path); break;
    case BUILTIN_PICKER_TOOLCHAIN_ZIP:
      // The archive path goes straight into the model, and the earlier setup error is dropped as
      // it concerned the previous choice.
      snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", path);
      m->setup_error[0] = '\0';
      break;
    case BUILTIN_PICKER_DISC_OF_SET:
      // With no disc slot waiting the path is ignored. The slot is reset either way, so a later
      // pick cannot reach the same disc by accident.
      if (g_picker_disc_slot >= 0) launcher_model_set_disc_path(m, g_picker_disc_slot, path);
      g_picker_disc_slot = -1;
      break;
    default: launcher_model_set_rom(m, path); break;
  }
}

namespace {

// The listing's rows with their folded names, so that the filter and the
// sort fold each name once per frame rather than once per comparison.
struct KeyedEntry {
  std::string key;
  BuiltinPickerEntry entry;
};

bool keyed_less(const KeyedEntry& a, const KeyedEntry& b) {
  // Folders sort before files whatever their names. Two entries with equal keys are less in
  // neither direction, as std::sort requires.
  if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
  return a.key < b.key;
}

bool any_pattern_accepts(const std::vector<std::string>& folded_patterns, const std::string& name) {
  if (folded_patterns.empty()) return true;
  for (const std::string& p : folded_patterns)
    if (pattern_accepts(p, name)) return true;
  return false;
}

std::vector<std::string> folded_patterns() {
  std::vector<std::string> patterns;
  for (const std::string& p : g_builtin_picker.patterns) patterns.push_back(folded(p.c_str()));
  return patterns;
}

}  // namespace

bool launcher_ui_builtin_picker_matches(const fs::path& path) {
  // The filter sees the file name alone, so a folder called "x.bin" in the path does not make its
  // contents match.
  return any_pattern_accepts(folded_patterns(), folded(file_name_part(path.native())));
}

bool launcher_ui_builtin_picker_entry_less(const BuiltinPickerEntry& a, const BuiltinPickerEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  // std::string compares its bytes as unsigned char, shorter prefix first.
  return folded(file_name_part(a.path.native())) < folded(file_name_part(b.path.native()));
}

bool launcher_ui_builtin_picker_list(const char* folder, std::vector<BuiltinPickerEntry>* out) {
  // Cleared before the folder is opened, so a false result leaves an empty list and no old rows.
  out->clear();
  const std::vector<std::string> patterns = folded_patterns();
  std::vector<KeyedEntry> rows;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  // The error-code form of increment does not report through exceptions, so a folder that fails
  // while being read cannot throw out of the frame.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;  // a read error mid-folder: keep what was read so far
    const fs::directory_entry& entry = *it;
    // A path that the fields would cut could name another file: leave it out.
    if (entry.path().native().size() > kPathMax) continue;
    // The cached type when the read gave one that is not a link; otherwise
    // the status, following links.
    std::error_code type_ec;
    const bool is_dir = entry.is_directory(type_ec);
    if (type_ec) continue;  // for instance a link whose target is missing
    std::string key = folded(file_name_part(entry.path().native()));
    // Folders skip the filter; otherwise a "*.bin" filter would hide the way to subfolders.
    if (!is_dir && !any_pattern_accepts(patterns, key)) continue;
    rows.push_back({std::move(key), {entry.path(), is_dir}});
  }
  // The order of launcher_ui_builtin_picker_entry_less, sorting indices so
  // that no path moves until its place is known.
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Names that differ just by case, such as "A.bin" and "a.bin", have equal keys, and their order
  // between themselves is not fixed.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keyed_less(rows[a], rows[b]); });
  out->reserve(rows.size());
  for (uint32_t i : order) out->push_back(std::move(rows[i].entry));
  return true;
}

void launcher_ui_builtin_file_browser(LauncherModel* m, const LauncherTheme* th, bool in_popup) {
  BuiltinPickerState& st = g_builtin_picker;
  ImGui::TextColored(colour(th->accent), "%s", st.title);
  ImGui::TextColored(colour(th->text_dim), "Built-in browser (no desktop file-picker service required)");
  if (!st.filter_label.empty()) ImGui::TextColored(colour(th->text_dim), "Showing: %s", st.filter_label.c_str());
  ImGui::Dummy(ImVec2(0, 6));
  folder_row(st);
  listing(st);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("File");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (st.focus_file_field) {
    // Gives the focus to the next widget submitted, so it has to stay directly before the File
    // field. Clearing the flag leaves the player free to move the focus afterwards.
    ImGui::SetKeyboardFocusHere();
    st.focus_file_field = false;
  }
  ImGui::InputText("##builtin_picker_selected", st.file, sizeof st.file);
  // Drawn after the folder row and the listing, so their messages show in the same frame; one set
  // by the button below shows from the next.
  if (st.message[0]) ImGui::TextColored(colour(th->warning), "%s", st.message);
  ImGui::Dummy(ImVec2(0, 6));

  if (ImGui::Button("Use selected file", ImVec2(180, 34))) {
    std::error_code ec;
    const fs::path chosen(st.file);
    // The field can be typed into, so its text passes the same name filter as the rows and must
    // name a regular file, links followed. A refusal leaves the browser open with the purpose's
    // hint.
    if (!st.file[0] || !fs::is_regular_file(fs::status(chosen, ec)) || !launcher_ui_builtin_picker_matches(chosen)) {
      set_text(st.message, sizeof st.message, hint_for(st.purpose));
    } else {
      // The path is handed over before closing. With a null model the browser still closes as if
      // accepted.
      if (m) launcher_ui_builtin_picker_hand_over(m, st.purpose, st.file);
      close_browser(in_popup);
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) close_browser(in_popup);
}

void launcher_ui_builtin_picker_modal(LauncherModel* m, const LauncherTheme* th) {
  const char* id = popup_id(g_builtin_picker.purpose);
  // Asked for in each frame this runs, which keeps the pop-up open; it goes away once the open
  // flag is clear and the caller stops calling.
  ImGui::OpenPopup(id);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
    launcher_ui_builtin_file_browser(m, th, true);
    // Unlike EndChild, EndPopup may be called just when the matching Begin returned true.
    ImGui::EndPopup();
  }
}
