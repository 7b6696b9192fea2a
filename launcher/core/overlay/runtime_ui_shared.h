// What the settings overlay's two renderers share: the colour theme chosen
// by the leading characters of the overlay's platform code, and the name
// shown for a choice item's value.
#pragma once

#include "launcher/core/overlay/runtime_ui.h"

enum RuntimeUiTheme {
  RUNTIME_UI_THEME_DEFAULT,
  RUNTIME_UI_THEME_PS,
  RUNTIME_UI_THEME_GBA,
  RUNTIME_UI_THEME_GBC,
  RUNTIME_UI_THEME_GB,
  RUNTIME_UI_THEME_GE,
  RUNTIME_UI_THEME_NDS,
  RUNTIME_UI_THEME_N64,
  RUNTIME_UI_THEME_NES,
  RUNTIME_UI_THEME_COUNT,
};

// Letters compare without regard to case, digits exactly; a code that
// starts like a theme but goes on otherwise ("PX", "ND1") is the default.
RuntimeUiTheme runtime_ui_theme(const char* code);

// The value column of an item row. The software renderer shows ">" for an
// action and "?" for a value it cannot name; the ImGui renderer "OPEN",
// "Unavailable", a text item's text or "(not set)", and the gyro
// sensitivity as a factor ("1.50x").
enum RuntimeUiValueStyle { RUNTIME_UI_VALUES_SOFT, RUNTIME_UI_VALUES_IMGUI };
void runtime_ui_value_text(const ValethRuntimeUi* ui, const ValethRuntimeUiItem* item, RuntimeUiValueStyle style,
                           char* out, size_t size);
