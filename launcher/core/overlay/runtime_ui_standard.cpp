// The standard settings overlay: the well-known display, graphics, audio
// and system settings chosen by a bit mask, then the host's extra items.
// The built items and the view mode's names and values belong to the
// overlay and are freed with it.
#include <stdlib.h>

#include "launcher/core/overlay/runtime_ui.h"

namespace {

// The position of a name is the value it stands for, so the range and name count in the table row
// below must change together with this list.
const char* const kFullscreenNames[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterNames[] = {"Nearest", "Linear"};

// A table row is the template of one item. The pointers are copied into the item as they are, so
// they must refer to storage that outlives the overlay, as the literals and static arrays here do.
struct StandardItem {
  uint64_t bit;
  const char *key, *section, *name, *help;
  uint32_t kind;
  int32_t min, max, step;
  const char* const* names;
  uint64_t name_count;
};

// Ranges whose top is the configuration's own say so with max 0.
const StandardItem kStandard[] = {
    {VALETH_RUNTIME_UI_STD_FULLSCREEN, "display.fullscreen", "Display", "Fullscreen",
     "Choose windowed or fullscreen output.", VALETH_RUNTIME_UI_CHOICE, 0, 2, 1, kFullscreenNames, 3},
    {VALETH_RUNTIME_UI_STD_WINDOW_SCALE, "display.window_scale", "Display", "Window scale",
     "Resize the window in native-size steps.", VALETH_RUNTIME_UI_RANGE, 1, 0, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_VIEW_MODE, "display.view_mode", "Display", "View mode",
     "Native, fixed widescreen, or live window aspect.", VALETH_RUNTIME_UI_CHOICE, 0, 2, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_WIDESCREEN_HUD, "display.widescreen_hud", "Display", "Edge HUD",
     "Anchor status groups to widescreen edges.", VALETH_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_INTEGER_SCALE, "graphics.integer_scale", "Graphics", "Integer scaling",
     "Snap output to whole native-pixel multiples.", VALETH_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_LINEAR_FILTER, "graphics.linear_filter", "Graphics", "Linear filter",
     "Smooth the final game image.", VALETH_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_TEXTURE_FILTER, "graphics.texture_filter", "Graphics", "Texture filtering",
     "Choose nearest or linear sampling.", VALETH_RUNTIME_UI_CHOICE, 0, 1, 1, kTextureFilterNames, 2},
    {VALETH_RUNTIME_UI_STD_RESOLUTION_SCALE, "graphics.resolution_scale", "Graphics", "Resolution scale",
     "Set the internal rendering resolution.", VALETH_RUNTIME_UI_RANGE, 1, 0, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_COLOR_CORRECTION, "graphics.color_correction", "Graphics", "Color correction",
     "Use display-aware handheld color correction.", VALETH_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_LCD_GHOSTING, "graphics.lcd_ghosting", "Graphics", "LCD ghosting",
     "Simulate the original LCD response.", VALETH_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_AUDIO, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.",
     VALETH_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_VOLUME, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.",
     VALETH_RUNTIME_UI_RANGE, 0, 100, 5, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_RESUME, "system.resume", "System", "Resume game", "Close settings and return to the game.",
     VALETH_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_SAVE_STATE, "system.save_state", "System", "Save state", "Save the current state.",
     VALETH_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_LOAD_STATE, "system.load_state", "System", "Load state", "Load the current state slot.",
     VALETH_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0},
    {VALETH_RUNTIME_UI_STD_RESET, "system.reset", "System", "Reset game", "Reset the emulated machine.",
     VALETH_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0},
};

// Zero or a negative maximum from the host means the default top of 8; a maximum of 3 stays 3.
int32_t positive_or_8(int32_t v) { return v > 0 ? v : 8; }

}  // namespace

// Builds one item array from the chosen table rows and the host's extras, then hands it to
// valeth_runtime_ui_create. Null is returned for a null configuration, for one that asks for no
// items, or when an allocation or the creation fails.
ValethRuntimeUi* valeth_runtime_ui_create_standard(const ValethRuntimeUiStandardConfig* config) {
  if (!config) return nullptr;
  // Room is reserved for each set bit, even one that matches no table row, so the array can be
  // larger than the final count.
  const uint64_t room = uint64_t(__builtin_popcountll(config->standard_items)) + config->extra_count;
  // An unsigned sum smaller than one of its parts has wrapped around, which would make the array
  // too small for the extras.
  if (room == 0 || room < config->extra_count) return nullptr;
  // The zeroed memory matters: fields that the table does not fill, such as choice_values of most
  // standard items, stay null or 0.
  auto* items = static_cast<ValethRuntimeUiItem*>(calloc(size_t(room), sizeof(ValethRuntimeUiItem)));
  if (!items) return nullptr;

  const char** names = nullptr;
  int32_t* values = nullptr;
  uint64_t view_modes = 0;
  if (config->standard_items & VALETH_RUNTIME_UI_STD_VIEW_MODE) {
    // Bit 1 of the options offers the fixed mode and bit 2 the adaptive mode. Native is there
    // whatever the bits say, so the choice list is never empty.
    const bool fixed = config->view_mode_options & 2u, adaptive = config->view_mode_options & 4u;
    const uint64_t n = 1 + fixed + adaptive;
    names = static_cast<const char**>(calloc(size_t(n), sizeof(const char*)));
    values = static_cast<int32_t*>(calloc(size_t(n), sizeof(int32_t)));
    // Either allocation may have failed alone. free accepts null, so all three pointers can be
    // released without testing which one it was.
    if (!names || !values) {
      free(items);
      free(names);
      free(values);
      return nullptr;
    }
    // Names and values are filled in step, because a mode keeps its number when another is left
    // out. With only adaptive offered the names are "Native" and "Adaptive" and the values 0 and
    // 2, so position 1 stands for mode 2. The label pointers are stored as they are, without
    // copying the text.
    names[view_modes] = config->native_label ? config->native_label : "Native";
    values[view_modes++] = 0;
    if (fixed) {
      names[view_modes] = config->fixed_label ? config->fixed_label : "16:9 fixed";
      values[view_modes++] = 1;
    }
    if (adaptive) {
      names[view_modes] = config->adaptive_label ? config->adaptive_label : "Adaptive";
      values[view_modes++] = 2;
    }
  }

  uint64_t count = 0;
  // Items follow the table's order, not the order of the bits.
  for (const StandardItem& s : kStandard) {
    if (!(config->standard_items & s.bit)) continue;
    ValethRuntimeUiItem& it = items[count++];
    it.key = s.key;
    it.section = s.section;
    it.display_name = s.name;
    it.help_text = s.help;
    it.kind = s.kind;
    it.range_min = s.min;
    it.range_max = s.max;
    it.range_step = s.step;
    it.choice_names = s.names;
    it.choice_count = s.name_count;
    // These tops and the view mode's choices depend on the configuration, so they replace what the
    // table row has just set.
    if (s.bit == VALETH_RUNTIME_UI_STD_WINDOW_SCALE) it.range_max = positive_or_8(config->max_window_scale);
    if (s.bit == VALETH_RUNTIME_UI_STD_RESOLUTION_SCALE) it.range_max = positive_or_8(config->max_resolution_scale);
    if (s.bit == VALETH_RUNTIME_UI_STD_VIEW_MODE) {
      it.choice_names = names;
      it.choice_values = values;
      it.choice_count = view_modes;
    }
  }
  // Extras come after the standard items and are copied as structures, so strings and arrays they
  // point to still belong to the host. A count without an array adds nothing.
  if (config->extra_count && config->extra_items)
    for (uint64_t i = 0; i < config->extra_count; ++i) items[count++] = config->extra_items[i];

  // The host's base configuration is copied and only the copy gets the built items; any items set
  // in the original are ignored.
  ValethRuntimeUiConfig base = config->base;
  base.items = items;
  base.item_count = count;
  ValethRuntimeUi* ui = valeth_runtime_ui_create(&base);
  if (!ui) {
    free(items);
    free(names);
    free(values);
    return nullptr;
  }
  // Ownership passes to the overlay only once it exists; until here each failure path frees the
  // arrays itself. The two view mode arrays are null when that item was not chosen.
  ui->owned_items = items;
  ui->owned_choice_names = names;
  ui->owned_choice_values = values;
  return ui;
}
