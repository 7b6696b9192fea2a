// The menu's one module record and the steps its files share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/core/menu/runtime_menu.h"

struct ImGuiContext;

using RuntimeMenuBindFramebuffer = void (*)(uint32_t target, uint32_t framebuffer);

struct RuntimeMenuState {
  SDL_Window* window = nullptr;
  ImGuiContext* imgui_context = nullptr;
  RuntimeMenuBindFramebuffer bind_framebuffer = nullptr;
  bool bar_visible = false;
  bool fullscreen = false;
  bool windowed_bar_visible = true;
  bool present_once = false;
  bool reset_input = false;
  bool interpolation_suspended = false;
  bool text_input_active = false;
  bool input_captured = false;
  int32_t capture_player = 0;
  int32_t capture_button = -1;
  int32_t capture_mode = 0;
  uint32_t capture_gamepad_id = 0;
  bool binding_menu_open = false;
  float bar_height = 0;
  bool event_since_frame = false;
  bool frame_drawn = false;
  uint64_t last_frame_ns = 0;
  uint32_t changed = 0;
  uint64_t save_due_ms = 0;
  bool savestates_stale = true;
  bool slot_cache_valid = false;
  bool slot_exists[12] = {};
  char slot_text[12][32] = {};
  char status_text[192] = {};
  uint8_t status_kind = 0;
};

extern RuntimeMenuState g_runtime_menu;

// Settings the menu changed, saved by the host into settings.toml.
enum : uint32_t {
  kMenuChangedAspect = 0x000001,
  kMenuChangedWindowWidth = 0x000002,
  kMenuChangedFullscreen = 0x000004,
  kMenuChangedVsync = 0x000008,
  kMenuChangedSupersampling = 0x000010,
  kMenuChangedTextureFilter = 0x000020,
  kMenuChangedSpriteFilter = 0x000040,
  kMenuChangedAnisotropy = 0x000080,
  kMenuChangedAntialiasing = 0x000100,
  kMenuChangedAntialiasingFactor = 0x000200,
  kMenuChangedFrameRate = 0x000400,
  kMenuChangedDithering = 0x000800,
  kMenuChangedScreenModel = 0x001000,
  kMenuChangedZBuffer = 0x002000,
  kMenuChangedMipmaps = 0x004000,
  kMenuChangedWireframe = 0x008000,
  kMenuChangedDepthView = 0x010000,
  kMenuChangedBackdropStretch = 0x020000,
  kMenuChangedBackdropPercent = 0x040000,
  kMenuChangedVolume = 0x080000,
  kMenuChangedSpuHq = 0x100000,
  kMenuChangedHdTextures = 0x200000,
  kMenuChangedBarVisible = 0x400000,
  kMenuChangedCamera = 0x800000,
};

constexpr uint64_t kMenuSaveDelayMs = 250;
constexpr uint64_t kMenuIdleFrameNs = 15999999;

// The clocks the menu reads: the SDL tick (save debounce) and the
// performance counter in nanoseconds (idle throttle). Tests install their
// own; null restores SDL's.
struct RuntimeMenuClock {
  uint64_t (*ticks_ms)(void);
  uint64_t (*now_ns)(void);
};
void runtime_menu_set_clock(const RuntimeMenuClock* clock);
uint64_t runtime_menu_ticks_ms();
uint64_t runtime_menu_now_ns();

// Makes the menu's ImGui context current for its lifetime and puts the
// previous one back afterwards.
class RuntimeMenuContextScope {
 public:
  RuntimeMenuContextScope();
  ~RuntimeMenuContextScope();
  RuntimeMenuContextScope(const RuntimeMenuContextScope&) = delete;
  RuntimeMenuContextScope& operator=(const RuntimeMenuContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

bool runtime_menu_create_context();
void runtime_menu_track_fullscreen();
void runtime_menu_render(uint32_t framebuffer);
void runtime_menu_draw_bar();
void runtime_menu_controls();
void runtime_menu_video();
void runtime_menu_camera();
void runtime_menu_mods();
// The File menu's status line: the last save-state status, else why the
// slots are greyed, else the invitation to pick one.
const char* runtime_menu_file_status(bool slots_enabled);
// A keyboard binding's text: "Mouse1" to "Mouse5" for codes 513 to 517,
// else the scancode's name, "None" for an unnamed or unbound code.
void runtime_menu_binding_text(int32_t code, char* text, size_t size);

// Marks settings changed and pushes their save 250 ms ahead.
void runtime_menu_mark(uint32_t bits);
// The bar was shown or hidden: one more present, input reset at the next
// frame.
void runtime_menu_note_visibility();
// Drops what the menu holds: capture, binding capture, text input and the
// interpolation suspension.
void runtime_menu_release_input();
void runtime_menu_stop_text_input();
void runtime_menu_resume_interpolation();
// True while a frame need not be rebuilt (nothing happened within 16 ms).
bool runtime_menu_idle(uint64_t now_ns);
// Saves `changed` now; a failed save is reported once and not retried.
void runtime_menu_save();
