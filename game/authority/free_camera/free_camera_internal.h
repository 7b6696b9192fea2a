// What the free camera's control panel and tests reach beyond the exported
// functions: the module state, the thaw and pull-live steps, and the seam
// through which the camera asks the host for time, keys, mouse and focus.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

namespace free_camera {

// Module kinds as the game's module word names them.
enum : int { kNone = 0, kField = 4, kWorldMap = 5, kBattle = 6, kBattling = 7 };

struct State {
  // Field, battle and battling pose.
  float eye[3]{0, 0, 0};
  float at[3]{0, 0, 1};
  // World map pose.
  float origin[3]{0, 0, 0};
  int yaw = 0;
  int pitch = 0;
  float distance = 1024.0f;

  int frozen = -1;
  bool saved = false;
  uint32_t saved_words[5]{};

  SDL_Window* game_window = nullptr;
  SDL_Window* current_window = nullptr;
  bool menu_captures = false;

  int mouse_x = 0, mouse_y = 0;
  bool tracking = false;
  bool glide_armed = false;
  bool left_held = false;
  float wheel = 0.0f;

  uint64_t last_tick = 0;
  float frame_scale = 1.0f;
  float loop_rate = 0.0f;

  char status[128]{};
  int status_count = 0;
};

State& state();

// The host queries; tests replace them. Each null entry means the host's own.
struct HostSeam {
  uint64_t (*ticks)() = nullptr;
  // True while the scancode's key is held.
  bool (*key_held)(SDL_Scancode) = nullptr;
  // Position and button mask, as SDL_GetMouseState.
  SDL_MouseButtonFlags (*mouse)(float* x, float* y) = nullptr;
  bool (*has_focus)(SDL_Window*) = nullptr;
  SDL_Window* (*keyboard_focus)() = nullptr;
  // Netplay and the input bindings (absent while a recording or replay runs).
  int (*netplay_active)() = nullptr;
  int (*bindings_available)() = nullptr;
};
void set_host_seam(const HostSeam& seam);

// The resident module kind, 0 when the module word is outside 4..7.
int module_kind();
// Writes the frozen module's saved words back while it is still resident.
void thaw();
// Reads the game's camera of the kind into the pose.
void pull_live(int kind);
// The game's live camera of the kind (the field's for any kind but battle
// and battling), and the world map's.
void read_live(int kind, float eye[3], float at[3]);
void read_live_world(float origin[3], int* yaw, int* pitch, float* distance);
// Whether a key is held, through the seam.
bool key_held(SDL_Scancode code);
// Netplay, the input bindings (absent while input is recorded or replayed)
// and either lock, through the seam.
bool netplay_active();
bool bindings_available();
bool locked();
// Forgets the last tick, mouse tracking, the glide and the wheel.
void clear_motion();
void set_status(const char* text, int count);

// Little-endian guest words through the memory bus.
uint32_t read32(uint32_t address);
uint16_t read16(uint32_t address);
void write32(uint32_t address, uint32_t value);
void write16(uint32_t address, uint16_t value);

}  // namespace free_camera
