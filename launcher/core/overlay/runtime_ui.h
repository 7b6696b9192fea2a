// The runtime settings overlay: sections of items (toggles, ranges, choices,
// actions, text fields) that a host puts over a running game, driven by
// seven abstract actions and drawn by a software renderer into a 32-bit
// pixel buffer or by a Dear ImGui window. The overlay owns no settings:
// every value goes through the host's callbacks. Plain functions over heap
// records, no global state; one overlay is used from one thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum ValethRuntimeUiKind : uint32_t {
  VALETH_RUNTIME_UI_TOGGLE = 0,
  VALETH_RUNTIME_UI_RANGE = 1,
  VALETH_RUNTIME_UI_CHOICE = 2,
  VALETH_RUNTIME_UI_ACTION = 3,
  VALETH_RUNTIME_UI_TEXT = 4,
};

// The actions of valeth_runtime_ui_handle_input.
enum ValethRuntimeUiAction : int {
  VALETH_RUNTIME_UI_INPUT_TOGGLE = 0,
  VALETH_RUNTIME_UI_INPUT_BACK = 1,
  VALETH_RUNTIME_UI_INPUT_UP = 2,
  VALETH_RUNTIME_UI_INPUT_DOWN = 3,
  VALETH_RUNTIME_UI_INPUT_LEFT = 4,
  VALETH_RUNTIME_UI_INPUT_RIGHT = 5,
  VALETH_RUNTIME_UI_INPUT_ACCEPT = 6,
};

// Bits of ValethRuntimeUiStandardConfig::standard_items.
enum : uint64_t {
  VALETH_RUNTIME_UI_STD_FULLSCREEN = 0x0001,
  VALETH_RUNTIME_UI_STD_WINDOW_SCALE = 0x0002,
  VALETH_RUNTIME_UI_STD_VIEW_MODE = 0x0004,
  VALETH_RUNTIME_UI_STD_WIDESCREEN_HUD = 0x0008,
  VALETH_RUNTIME_UI_STD_INTEGER_SCALE = 0x0010,
  VALETH_RUNTIME_UI_STD_LINEAR_FILTER = 0x0020,
  VALETH_RUNTIME_UI_STD_TEXTURE_FILTER = 0x0040,
  VALETH_RUNTIME_UI_STD_RESOLUTION_SCALE = 0x0080,
  VALETH_RUNTIME_UI_STD_COLOR_CORRECTION = 0x0100,
  VALETH_RUNTIME_UI_STD_LCD_GHOSTING = 0x0200,
  VALETH_RUNTIME_UI_STD_AUDIO = 0x0400,
  VALETH_RUNTIME_UI_STD_VOLUME = 0x0800,
  VALETH_RUNTIME_UI_STD_RESUME = 0x1000,
  VALETH_RUNTIME_UI_STD_SAVE_STATE = 0x2000,
  VALETH_RUNTIME_UI_STD_LOAD_STATE = 0x4000,
  VALETH_RUNTIME_UI_STD_RESET = 0x8000,
};

// Bit 0 of ValethRuntimeUiConfig::render_flags: the ImGui renderer's touch layout.
constexpr uint32_t VALETH_RUNTIME_UI_RENDER_TOUCH = 1u;
// Frames for which "Saved" or "Done" is drawn.
constexpr uint32_t VALETH_RUNTIME_UI_NOTICE_FRAMES = 90;
constexpr size_t VALETH_RUNTIME_UI_TEXT_SIZE = 128;

struct ValethRuntimeUiItem {
  const char* key;           // the setting's stable key, e.g. "display.window_scale"
  const char* section;       // null or empty: "Settings"
  const char* display_name;  // may be null
  const char* help_text;     // may be null
  uint32_t kind;             // ValethRuntimeUiKind
  int32_t range_min;
  int32_t range_max;
  int32_t range_step;                // below 1 counts as 1
  const char* const* choice_names;   // null: the number is shown
  uint64_t choice_count;             // 0: range_max - range_min + 1
  const int32_t* choice_values;      // null: choice i is range_min + i
};

struct ValethRuntimeUiConfig {
  const char* title;     // null: "Settings"
  const char* subtitle;  // may be null
  const ValethRuntimeUiItem* items;  // not copied: must outlive the overlay
  uint64_t item_count;
  void* user_data;
  int (*get_value)(void* user, const ValethRuntimeUiItem* item, int32_t* out);  // 0: unavailable
  int (*set_value)(void* user, const ValethRuntimeUiItem* item, int32_t value);
  int (*activate)(void* user, const ValethRuntimeUiItem* item);
  int (*is_enabled)(void* user, const ValethRuntimeUiItem* item);  // null: all enabled
  void (*on_changed)(void* user);
  void (*on_open_changed)(void* user, int open);
  int (*get_text)(void* user, const ValethRuntimeUiItem* item, char* buffer, size_t size);  // 0: empty
  int (*commit_text)(void* user, const ValethRuntimeUiItem* item, const char* text);
  const char* theme;         // platform code choosing the renderers' colours
  const char* select_label;  // null: "Select"
  const char* back_label;    // null: "Back"
  uint32_t render_flags;
};

struct ValethRuntimeUi {
  ValethRuntimeUiConfig config;
  const char** section_names;  // distinct names in order of first use
  uint64_t section_count;
  uint64_t current_section;
  uint64_t current_item;  // within the current section
  uint32_t is_open;
  uint32_t in_section;  // 1: the current section's items are listed
  uint32_t notice_frames;
  char notice[16];
  // Built by valeth_runtime_ui_create_standard and freed with the overlay.
  ValethRuntimeUiItem* owned_items;
  const char** owned_choice_names;
  int32_t* owned_choice_values;
  uint32_t text_entry;
  char text_buffer[VALETH_RUNTIME_UI_TEXT_SIZE];
};

struct ValethRuntimeUiStandardConfig {
  ValethRuntimeUiConfig base;  // items and item_count are ignored
  uint64_t standard_items;
  uint32_t view_mode_options;  // bit 1: the fixed view mode, bit 2: the adaptive one
  const char* native_label;    // null: "Native"
  const char* fixed_label;     // null: "16:9 fixed"
  const char* adaptive_label;  // null: "Adaptive"
  int32_t max_window_scale;      // 8 when not positive
  int32_t max_resolution_scale;  // 8 when not positive
  const ValethRuntimeUiItem* extra_items;
  uint64_t extra_count;
};

ValethRuntimeUi* valeth_runtime_ui_create(const ValethRuntimeUiConfig* config);
ValethRuntimeUi* valeth_runtime_ui_create_standard(const ValethRuntimeUiStandardConfig* config);
void valeth_runtime_ui_destroy(ValethRuntimeUi* ui);

bool valeth_runtime_ui_is_open(const ValethRuntimeUi* ui);
void valeth_runtime_ui_open(ValethRuntimeUi* ui);
void valeth_runtime_ui_close(ValethRuntimeUi* ui);

// These three expect a valid overlay.
bool valeth_runtime_ui_item_enabled(const ValethRuntimeUi* ui, const ValethRuntimeUiItem* item);
bool valeth_runtime_ui_current_value(const ValethRuntimeUi* ui, const ValethRuntimeUiItem* item, int32_t* out);
void valeth_runtime_ui_adjust_current(ValethRuntimeUi* ui, int direction, int activate, int repeat);

uint64_t valeth_runtime_ui_section_item_count(const ValethRuntimeUi* ui, uint64_t section);
const ValethRuntimeUiItem* valeth_runtime_ui_section_item(const ValethRuntimeUi* ui, uint64_t section, uint64_t n);
void valeth_runtime_ui_current_text(const ValethRuntimeUi* ui, const ValethRuntimeUiItem* item, char* buffer,
                                    size_t size);
bool valeth_runtime_ui_commit_text(ValethRuntimeUi* ui, const ValethRuntimeUiItem* item, const char* text);
bool valeth_runtime_ui_wants_text_input(const ValethRuntimeUi* ui);
void valeth_runtime_ui_enter_section(ValethRuntimeUi* ui, uint64_t index);
void valeth_runtime_ui_leave_section(ValethRuntimeUi* ui);
// Returns whether the overlay consumed the input.
bool valeth_runtime_ui_handle_input(ValethRuntimeUi* ui, int action, int pressed, int repeat);

// The software renderer: 0xAARRGGBB pixels, rows `stride` bytes apart.
void valeth_runtime_ui_render_argb8888(ValethRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride);
// Its primitives, clipped against the buffer. rgb is 0xRRGGBB.
void runtime_ui_fill_rect(uint32_t* pixels, int width, int height, int stride, int x, int y, int w, int h,
                          uint32_t rgb, int alpha);
void runtime_ui_draw_text(uint32_t* pixels, int width, int height, int stride, int x, int y, int scale,
                          uint32_t rgb, const char* text, int right);

// The ImGui renderer: one window inside the caller's current ImGui frame.
void valeth_runtime_ui_render_imgui(ValethRuntimeUi* ui);
