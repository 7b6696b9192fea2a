// The renderers' shared choices (see runtime_ui_shared.h). Themes: "PS",
// "GBA", "GBC", "GB" followed by anything else, "GE", "NDS", "N64", "NES".
#include "launcher/core/overlay/runtime_ui_shared.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

// Handles ASCII letters only and doesn't depend on the locale; other bytes pass unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace

RuntimeUiTheme runtime_ui_theme(const char* code) {
  if (!code) return RUNTIME_UI_THEME_DEFAULT;
  const char a = upper(code[0]);
  // Each character is read only if the one before it was not the terminator, so an empty or
  // one-letter code is not read past its end.
  const char b = a ? upper(code[1]) : 0;
  const char c = b ? upper(code[2]) : 0;
  if (a == 'P') return b == 'S' ? RUNTIME_UI_THEME_PS : RUNTIME_UI_THEME_DEFAULT;
  if (a == 'G') {
    if (b == 'E') return RUNTIME_UI_THEME_GE;
    if (b != 'B') return RUNTIME_UI_THEME_DEFAULT;
    // "GB" alone has c = 0 and also ends up here as the plain GB theme. Characters after the third
    // play no part, so "gbc2" still gives GBC.
    return c == 'A' ? RUNTIME_UI_THEME_GBA : c == 'C' ? RUNTIME_UI_THEME_GBC : RUNTIME_UI_THEME_GB;
  }
  if (a == 'N') {
    if (b == 'D') return c == 'S' ? RUNTIME_UI_THEME_NDS : RUNTIME_UI_THEME_DEFAULT;
    if (b == '6') return c == '4' ? RUNTIME_UI_THEME_N64 : RUNTIME_UI_THEME_DEFAULT;
    if (b == 'E') return c == 'S' ? RUNTIME_UI_THEME_NES : RUNTIME_UI_THEME_DEFAULT;
  }
  return RUNTIME_UI_THEME_DEFAULT;
}

namespace {

// The name of the choice whose value is v (through choice_values, or
// v - range_min as index), or null when none matches.
const char* choice_name(const ValethRuntimeUiItem* item, int32_t v) {
  // The same count as in adjusted_value, so every entry that stepping can reach is also searched
  // here.
  const int64_t n = item->choice_count ? int64_t(std::min<uint64_t>(item->choice_count, INT32_MAX))
                                       : int64_t(item->range_max) - item->range_min + 1;
  int64_t index = -1;
  if (item->choice_values) {
    for (int64_t i = 0; i < n && index < 0; ++i)
      if (item->choice_values[i] == v) index = i;
  } else if (int64_t(v) - item->range_min >= 0 && int64_t(v) - item->range_min < n) {
    // With range_min 2 and three entries, v = 4 gives index 2. The 64-bit difference can't
    // overflow for extreme values.
    index = int64_t(v) - item->range_min;
  }
  // The caller has to check choice_names first; a null entry in it is shown like an unknown value.
  return index >= 0 ? item->choice_names[index] : nullptr;
}

}  // namespace

void runtime_ui_value_text(const ValethRuntimeUi* ui, const ValethRuntimeUiItem* item, RuntimeUiValueStyle style,
                           char* out, size_t size) {
  const bool imgui = style == RUNTIME_UI_VALUES_IMGUI;
  const char* unknown = imgui ? "Unavailable" : "?";
  int32_t v = 0;
  // Actions are handled before any value is read, because they have none.
  if (item->kind == VALETH_RUNTIME_UI_ACTION) {
    snprintf(out, size, "%s", imgui ? "OPEN" : ">");
  } else if (imgui && item->kind == VALETH_RUNTIME_UI_TEXT) {
    valeth_runtime_ui_current_text(ui, item, out, size);
    // Reads the first character, so out must hold at least one byte.
    if (!*out) snprintf(out, size, "(not set)");
  } else if (!valeth_runtime_ui_current_value(ui, item, &v)) {
    snprintf(out, size, "%s", unknown);
  } else if (item->kind == VALETH_RUNTIME_UI_TOGGLE) {
    snprintf(out, size, "%s", v ? "On" : "Off");
  } else if (item->kind == VALETH_RUNTIME_UI_CHOICE && item->choice_names) {
    const char* name = choice_name(item, v);
    // A choice without names skips this branch and is shown as its number.
    snprintf(out, size, "%s", name ? name : unknown);
  } else if (imgui && item->key && strcmp(item->key, "input.gyro_sensitivity") == 0) {
    // The setting is kept in hundredths: 150 is shown as "1.50x".
    snprintf(out, size, "%.2fx", double(v) / 100.0);
  } else {
    snprintf(out, size, "%d", v);
  }
}
