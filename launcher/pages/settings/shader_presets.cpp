// The shader preset list and the "Shader" line of the video page. The scan
// walks the folder afresh each time so that presets dropped into it show
// on the next frame; the folder is expected to stay small.
#include "launcher/pages/settings/shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/settings/plain_rows.h"
#include "launcher/pages/text/ui_text.h"

// Rebuilt from nothing by each scan, so a pointer or reference into an entry is valid only until
// the next one.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace fs = std::filesystem;

namespace {

// A relative path: it is resolved against the process's working directory.
const char kShaderFolder[] = "assets/shaders";
const char* const kShaderPatterns[] = {"*.glsl", "*.glslp"};

// Ignores ASCII case, so "CRT.GLSLP" is accepted.
bool preset_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".glsl" || ext == ".glslp";
}

// A "_" or "." at the start of any component hides the file.
bool hidden(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string s = part.string();
    if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
  }
  return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// "crt/geom-v2_flat.glslp" becomes "Crt Geom V2 Flat". The first character of a word settles it
// even when it is no letter, so "2xscale" stays as it is. Names need not be unique: "a-b.glsl" and
// "a_b.glsl" both read "A B", and the stored path tells them apart.
std::string launcher_ui_shader_display_name(const std::string& relative_path) {
  std::string name = fs::path(relative_path).replace_extension().generic_string();
  for (char& c : name)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  bool word_start = true;
  for (char& c : name) {
    if (is_space(c)) {
      word_start = true;
    } else if (word_start) {
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      word_start = false;
    }
  }
  return name;
}

void launcher_ui_scan_shader_presets() {
  // Cleared before the folder is checked, so a missing folder gives an empty list and not the
  // previous one.
  g_shader_presets.clear();
  const fs::path root = kShaderFolder;
  std::error_code ec;
  if (!fs::exists(root, ec) || ec) return;
  // A folder the user may not read is passed over rather than ending the
  // walk, so the presets beside it still list; other errors end it.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // A separate error code: failing to read one entry's type skips that entry, while an error in
    // ec would end the loop.
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec) || !preset_extension(entry.path())) continue;
    // The hidden test and the display name use the part below the root, so the folder's own name
    // does not appear in them.
    const fs::path relative = entry.path().lexically_relative(root);
    if (relative.empty() || hidden(relative)) continue;
    // The stored path keeps the root, as in "assets/shaders/crt/geom.glsl". This is the form
    // written to the settings on selection and compared when looking for the current preset.
    g_shader_presets.push_back(
        {launcher_ui_shader_display_name(relative.generic_string()), entry.path().generic_string()});
  }
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

void launcher_ui_shader_preset_row(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !m->has_shader_presets) return;
  const char* current = m->settings_block.shader_path;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  launcher_ui_row_label_inline("Shader", th);
  // Leaves room for the three buttons and the gaps before them. With 600 pixels and a spacing of 8
  // the combo gets 600 - 214 - 24 = 362, and never less than 120. The widths repeat those of the
  // buttons below and must change with them.
  ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * spacing));

  launcher_ui_scan_shader_presets();
  // Starting text for a path that matches no preset; the search below replaces it with the
  // preset's name when one does.
  const char* preview = launcher_i18n_text(current[0] ? "Custom" : "None");
  for (const ShaderPresetEntry& e : g_shader_presets)
    if (e.path == current) {
      preview = e.name.c_str();
      break;
    }
  const bool custom = current[0] && preview == launcher_i18n_text("Custom");
  if (ImGui::BeginCombo("##shader_preset", preview)) {
    // Scans again while the list is open. The preview may point into the old entries, so it must
    // not be read after this.
    launcher_ui_scan_shader_presets();
    if (ImGui::Selectable(launcher_i18n_text("None"), current[0] == '\0')) launcher_model_clear_shader_path(m);
    for (const ShaderPresetEntry& e : g_shader_presets) {
      if (ImGui::Selectable(e.name.c_str(), e.path == m->settings_block.shader_path))
        launcher_model_set_shader_path(m, e.path.c_str());
      launcher_ui_delayed_tooltip(e.path.c_str());
    }
    // A file from outside the list is shown as a selected entry that cannot be clicked, so the
    // open list still reflects the setting.
    if (custom) {
      ImGui::BeginDisabled();
      ImGui::Selectable(launcher_i18n_text("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  if (m->settings_block.shader_path[0]) launcher_ui_delayed_tooltip(m->settings_block.shader_path);

  ImGui::SameLine(0.0f, spacing);
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78.0f, 30.0f))) {
    char path[512] = {};
    // The setting changes only when the picker reports a file; otherwise the current shader stays.
    if (launcher_pick_file("Select GLSL shader", kShaderPatterns, 2, "GLSL shader (.glsl .glslp)", path, sizeof path))
      launcher_model_set_shader_path(m, path);
  }
  ImGui::SameLine(0.0f, spacing);
  if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72.0f, 30.0f))) {
    std::error_code ec;
    fs::create_directories(kShaderFolder, ec);  // a failure still asks the shell to open it
    ImGuiPlatformIO& pio = ImGui::GetPlatformIO();
    // The hook is optional in ImGui, so without it the button just creates the folder.
    if (pio.Platform_OpenInShellFn) pio.Platform_OpenInShellFn(ImGui::GetCurrentContext(), kShaderFolder);
  }
  launcher_ui_delayed_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0.0f, spacing);
  // Reads the path after the controls before it have run, so a preset chosen in this frame enables
  // the button at once.
  ImGui::BeginDisabled(m->settings_block.shader_path[0] == '\0');
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64.0f, 30.0f))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}
