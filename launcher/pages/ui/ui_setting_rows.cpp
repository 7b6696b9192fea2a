/*
 * Builds setting rows whose texts are fixed when the row is made and whose closures do the work
 * later. The builders translate the label and help and wrap the caller's function in adjust;
 * launcher_ui_row_apply_input turns one frame's input into calls on that row. As value is a
 * snapshot, a changed setting shows only in a row built afterwards.
 */
#include "launcher/pages/ui/ui_setting_rows.h"

#include <string.h>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_entry.h"

namespace {

std::string help_text(const char* key) { return key ? launcher_i18n_text(key) : ""; }

// A cycle only steps forward: a step back walks the whole cycle once to
// learn its length L and then L - 1 more. A text that never comes back
// within 64 steps is taken as a cycle of 64.
void step_back(const std::function<void()>& step, const std::function<std::string()>& value) {
  // With the texts A, B, C and start B, the steps C, A, B give n = 3; two more, C and A, end on
  // the choice before B. The texts of a cycle have to differ, as an equal one ends the count
  // early. step really runs each time, up to 64 + 63 = 127 times.
  const std::string start = value();
  int n = 0;
  bool back = false;
  while (n < 64) {
    step();
    ++n;
    if (value() == start) {
      back = true;
      break;
    }
  }
  const int more = back ? n - 1 : 63;
  for (int i = 0; i < more; ++i) step();
}

}  // namespace

LauncherSettingRow launcher_ui_make_cycle_row(const char* label_key, std::function<std::string()> value,
                                              const char* help_key, std::function<void()> step) {
  LauncherSettingRow row;
  row.label = launcher_i18n_text(label_key);
  row.value = value ? value() : std::string();
  row.help = help_text(help_key);
  // value moves into the closure, so row.value has to be read before this. Without a getter the
  // end of the cycle can't be seen, and a negative step goes forward.
  row.adjust = [step = std::move(step), value = std::move(value)](int d) {
    if (!step) return;
    if (d >= 0 || !value)
      step();
    else
      step_back(step, value);
  };
  return row;
}

LauncherSettingRow launcher_ui_make_toggle_row(const char* label_key, bool state, const char* help_key,
                                               std::function<void(int)> action) {
  LauncherSettingRow row;
  row.label = launcher_i18n_text(label_key);
  row.value = launcher_i18n_text(state ? "On" : "Off");
  row.help = help_text(help_key);
  row.adjust = [action = std::move(action)](int d) {
    if (action) action(d);
  };
  return row;
}

void launcher_ui_row_apply_input(const LauncherSettingRow& row, const LauncherNavInput& nav) {
  if (row.disabled) return;
  if (row.kind == 0 && row.adjust) {
    if (nav.left) row.adjust(-1);
    if (nav.right) row.adjust(1);
    if (nav.confirm) row.adjust(1);
  } else if (row.kind == 1 && row.press && nav.confirm) {
    row.press();
  }
  // Outside the kind tests: a row of any kind can carry a secondary action.
  if (nav.alternate && row.secondary) row.secondary();
}

namespace {

struct Getter {
  const char* label;
  const char* (*accessor)(const LauncherModel*);
  // True where the accessor returns a text key that still has to be translated.
  bool translated;
};

const Getter k_getters[] = {
    {"Language", launcher_model_language_label, false},
    {"Window size", launcher_model_window_size_label, false},
    {"Aspect ratio", launcher_model_aspect_label, false},
    {"Anisotropic filtering", launcher_model_anisotropic_filtering_label, false},
    {"Supersampling", launcher_model_supersampling_label, false},
    {"Sample rate", launcher_model_freq_label, false},
    {"Sprite filtering", launcher_model_sprite_filter_label, true},
    {"Screen model", launcher_model_screen_kind_label, true},
    {"Texture filtering", launcher_model_texture_filter_label, true},
    {"Scaling filter", launcher_model_scaling_filter_label, true},
    {"Antialiasing", launcher_model_aa_label, true},
};

}  // namespace

// The getter keeps the bare model pointer, so the model must outlive it. label is the untranslated
// key.
std::function<std::string()> launcher_ui_row_value_getter(const char* label, const LauncherModel* model) {
  if (!label) return nullptr;
  for (const Getter& g : k_getters) {
    if (strcmp(g.label, label) != 0) continue;
    auto accessor = g.accessor;
    if (g.translated) return [accessor, model] { return std::string(launcher_i18n_text(accessor(model))); };
    return [accessor, model] { return std::string(accessor(model)); };
  }
  return nullptr;
}
