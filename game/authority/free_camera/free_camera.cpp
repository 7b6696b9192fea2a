// The free camera's module state, freeze and thaw, and the per-frame flight
// (see free_camera.h).
#include "game/authority/free_camera/free_camera.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/authority/free_camera/free_camera_internal.h"
#include "host/input/player_input.h"
#include "runtime/core/memory/memory.h"
#include "state/netplay/netplay.h"

// The host's input bindings, when the program links them: the savestate
// library asks the camera to suspend, and must not drag the host's input
// into every program that saves state. Without them the bindings count as
// available (no replay can run).
#pragma weak psx_input_runtime_bindings_available

namespace free_camera {
namespace {

// Flies the game's camera by writing a pose into guest memory once per update. An update reads the
// active module from a guest word, freezes it by saving and overwriting its control words, moves
// the pose by keys, mouse and wheel, and writes it back; thawing restores the saved words. These
// steps share one state, where frozen names the held module or is -1, and saved tells whether
// there are words to restore. Init has to supply a window first, since without one an update only
// thaws. Wheel events are gathered between updates and spent by the next one.
constexpr uint32_t kModuleWord = 0x8006FAF0;

// Field: eye and target as 16.16 words, each with a second copy.
constexpr uint32_t kFieldEye = 0x800AF880, kFieldEyeCopy = 0x800AF8B0;
constexpr uint32_t kFieldAt = 0x800AF890, kFieldAtCopy = 0x800AF8C0;
constexpr uint32_t kFieldControl[5] = {0x800AF934, 0x800AF984, 0x800AF988, 0x800AF9D8, 0x800AFA28};
// Battle: s16 eye and target, mirrored into one 16-byte record.
constexpr uint32_t kBattleEye = 0x800D3354, kBattleAt = 0x800D335C, kBattleRecord = 0x800D30A0;
constexpr uint32_t kBattleControl[2] = {0x800C3CC0, 0x800C3CBC};
// Battling: s32 eye and target.
constexpr uint32_t kBattlingEye = 0x8009871C, kBattlingAt = 0x8009867C, kBattlingControl = 0x80092904;
// World map: origin in 20.12, yaw, pitch, distance, the records' pointer and
// the two counters that follow the origin.
constexpr uint32_t kWorldOrigin = 0x8009BE28, kWorldYaw = 0x8009BD3A, kWorldPitch = 0x8009BD38;
constexpr uint32_t kWorldDistance = 0x8009D3F0, kWorldRecords = 0x8009BE24;
constexpr uint32_t kWorldFollowX = 0x8009BBB4, kWorldFollowZ = 0x8009BBBC;
constexpr uint32_t kWorldControlHandler = 0x800914D0, kWorldCameraHandler = 0x80091C18;

constexpr float kFrameMs = 16.6667f;
constexpr float kTurnPerRadian = 651.8986f;  // 4096 / 2 pi
constexpr float kRadianPerTurn = 0.0015339808f;
// About 89 degrees. Stopping short of vertical keeps a horizontal part in the view vector, from
// which the next turn reads its yaw.
constexpr float kMaxPitch = 1.5533f;

constexpr psx_free_camera_settings kDefaults{0, 1, 1, 1, 0, 1, 1, 0, 32.0f, 0.05f, 0.005f, 64.0f, 0.002f};

State g_state;
psx_free_camera_settings g_settings = kDefaults;
// Each callback that is set replaces the matching SDL or program call; a null one falls through to
// the real thing.
HostSeam g_seam;

uint64_t ticks() { return g_seam.ticks ? g_seam.ticks() : SDL_GetTicks(); }

bool key(SDL_Scancode code) {
  if (g_seam.key_held) return g_seam.key_held(code);
  int count = 0;
  const bool* keys = SDL_GetKeyboardState(&count);
  // A scancode beyond the array SDL reports reads as not held.
  return keys && int(code) < count && keys[code];
}

SDL_MouseButtonFlags mouse(float* x, float* y) { return g_seam.mouse ? g_seam.mouse(x, y) : SDL_GetMouseState(x, y); }

bool focused(SDL_Window* w) {
  if (g_seam.has_focus) return g_seam.has_focus(w);
  return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

SDL_Window* keyboard_focus() { return g_seam.keyboard_focus ? g_seam.keyboard_focus() : SDL_GetKeyboardFocus(); }

int32_t s32(uint32_t address) { return int32_t(read32(address)); }
int16_t s16(uint32_t address) { return int16_t(read16(address)); }


struct WorldRecords {
  uint32_t control = 0, camera = 0;
};

uint32_t records_pointer() { return read32(kWorldRecords); }

// Finds the records only while both carry their usual handlers. A freeze clears the control
// handler, so this fails during a hold and world_hold_intact does the checking then.
bool find_world_records(WorldRecords* out) {
  const uint32_t p = records_pointer();
  // One unsigned comparison tests both ends: an address below 0x80000000 wraps to a huge value, so
  // a zero pointer is refused. The upper limit leaves 0x80 bytes for the record at +0x500 before
  // the 2 MiB end.
  if (p - 0x80000000u > 0x1FFA80u) return false;
  const uint32_t c = p + 0x480, k = p + 0x500;
  if (read16(c) != 1 || read16(k) != 1) return false;
  if (read32(c + 0x1C) != kWorldControlHandler || read32(k + 0x1C) != kWorldCameraHandler) return false;
  *out = {c, k};
  return true;
}

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

int32_t round_s32(double v) { return int32_t(std::lround(v)); }

void write_field_word(uint32_t address, float v) {
  uint32_t word;
  // Saturating first keeps the product inside 32 bits, as 32768 * 65536 would overflow. Within
  // range 1.5 becomes 98304, or 0x18000.
  if (v < -32768.0f) word = 0x80000000u;
  else if (v > 32767.0f) word = 0x7FFF0000u;
  else word = uint32_t(round_s32(double(v) * 65536.0));
  write32(address, word);
}

void write_field_pose(const State& s) {
  for (int i = 0; i < 3; ++i) {
    write_field_word(kFieldEye + 4 * i, s.eye[i]);
    // Both copies get the same value, so they cannot disagree about the pose.
    write_field_word(kFieldEyeCopy + 4 * i, s.eye[i]);
    write_field_word(kFieldAt + 4 * i, s.at[i]);
    write_field_word(kFieldAtCopy + 4 * i, s.at[i]);
  }
}

void write_battle_pose(const State& s) {
  for (int i = 0; i < 3; ++i) {
    // Clamped before narrowing, so a far position sticks at the limit instead of wrapping to the
    // other side. -5.4 rounds to -5 and is stored as 0xFFFB.
    const uint16_t e = uint16_t(int16_t(std::lround(clampf(s.eye[i], -32768.0f, 32767.0f))));
    const uint16_t a = uint16_t(int16_t(std::lround(clampf(s.at[i], -32768.0f, 32767.0f))));
    write16(kBattleEye + 2 * i, e);
    write16(kBattleAt + 2 * i, a);
    // The record keeps its bytes 6-7 and 14-15.
    write16(kBattleRecord + 2 * i, e);
    write16(kBattleRecord + 8 + 2 * i, a);
  }
}

void write_battling_pose(const State& s) {
  for (int i = 0; i < 3; ++i) {
    // The limit is 2 to the 24th, up to which a float holds each whole number exactly.
    write32(kBattlingEye + 4 * i, uint32_t(round_s32(clampf(s.eye[i], -16777216.0f, 16777216.0f))));
    write32(kBattlingAt + 4 * i, uint32_t(round_s32(clampf(s.at[i], -16777216.0f, 16777216.0f))));
  }
}

void write_field_control_words() {
  write32(kFieldControl[0], 1);
  write32(kFieldControl[1], 1);
  write32(kFieldControl[2], 1);
  // Only bit 15 is forced; the game's other bits in this word stay.
  write32(kFieldControl[3], read32(kFieldControl[3]) | 0x8000u);
}

void write_battle_control_words() {
  write32(kBattleControl[0], 4);
  write32(kBattleControl[1], 5);
}

// Saves the kind's words and writes its control words; false only when the
// world map's records are not there yet.
bool freeze(int kind) {
  State& s = g_state;
  switch (kind) {
    case kWorldMap: {
      WorldRecords r;
      // Leaves before anything is saved or written, with nothing marked frozen, so the next update
      // tries again.
      if (!find_world_records(&r)) return false;
      // The pose is taken from the game before the hold, so the flight starts where the game's
      // camera stands.
      pull_live(kind);
      s.saved_words[0] = read32(r.camera + 0x54);
      s.saved_words[1] = read32(r.camera + 0x58);
      s.saved_words[2] = read32(r.camera + 0x60);
      s.saved_words[3] = read32(r.control + 0x1C);
      // This zero is the hold itself: world_hold_intact looks for it on each frame, and thaw puts
      // the saved handler back over it.
      write32(r.control + 0x1C, 0);
      break;
    }
    case kBattle:
      pull_live(kind);
      for (int i = 0; i < 2; ++i) s.saved_words[i] = read32(kBattleControl[i]);
      write_battle_control_words();
      break;
    case kBattling:
      pull_live(kind);
      s.saved_words[0] = read32(kBattlingControl);
      write32(kBattlingControl, 6);
      break;
    default:
      pull_live(kind);
      for (int i = 0; i < 5; ++i) s.saved_words[i] = read32(kFieldControl[i]);
      write_field_control_words();
      // Cleared once here; the per-frame control writes leave this word out.
      write32(kFieldControl[4], 0);
      break;
  }
  s.saved = true;
  s.frozen = kind;
  // The first mouse reading after a freeze then only sets the reference point and gives no
  // movement.
  s.tracking = false;
  return true;
}

// Turns d by the yaw and pitch deltas, keeping its length.
void rotate(float d[3], float yaw_delta, float pitch_delta) {
  float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A vector too short to have a direction becomes one unit along +z, which also avoids dividing
  // by zero below.
  if (len < 0.001f) d[0] = 0, d[1] = 0, d[2] = 1, len = 1;
  const float yaw = std::atan2(d[0], d[2]) + yaw_delta;
  // The inner clamp matters because rounding can push the ratio just past 1, where asin gives NaN.
  // As an example, (0, 0, 10) turned by a quarter-turn yaw becomes about (10, 0, 0).
  const float pitch = clampf(std::asin(clampf(d[1] / len, -1.0f, 1.0f)) + pitch_delta, -kMaxPitch, kMaxPitch);
  d[0] = std::sin(yaw) * std::cos(pitch) * len;
  d[1] = std::sin(pitch) * len;
  d[2] = std::cos(yaw) * std::cos(pitch) * len;
}

// The eye stays put and the target swings around it at an unchanged distance, apart from the
// degenerate case in rotate.
void look(State& s, float yaw_delta, float pitch_delta) {
  float d[3] = {s.at[0] - s.eye[0], s.at[1] - s.eye[1], s.at[2] - s.eye[2]};
  rotate(d, yaw_delta, pitch_delta);
  for (int i = 0; i < 3; ++i) s.at[i] = s.eye[i] + d[i];
}

// Shifting both points by the same amount keeps the view direction and distance.
void move_both(State& s, float x, float y, float z) {
  s.eye[0] += x, s.eye[1] += y, s.eye[2] += z;
  s.at[0] += x, s.at[1] += y, s.at[2] += z;
}

// -1, +1 or 0 for a pair of opposing keys.
int axis(SDL_Scancode minus, SDL_Scancode plus) {
  const bool m = key(minus), p = key(plus);
  return m == p ? 0 : (m ? -1 : 1);
}

float fly_step() {
  const bool shift = key(SDL_SCANCODE_LSHIFT) || key(SDL_SCANCODE_RSHIFT);
  // With speed 32 and a frame scale of 1 a step is 32 units, or 256 with shift held.
  return g_settings.fly_speed * g_state.frame_scale * (shift ? 8.0f : 1.0f);
}

struct MouseFrame {
  int dx = 0, dy = 0;
  bool look = false;  // right or middle held
  bool moved() const { return dx != 0 || dy != 0; }
};

int mouse_coordinate(float v) {
  // Converting an out-of-range float to int is undefined, so such values become INT_MIN. The test
  // is written negated so that NaN lands here too.
  if (!(v >= float(INT_MIN) && v < 2147483648.0f)) return INT_MIN;
  return int(v);
}

// Mouse deltas since the last frame, and the glide's arming by the left button.
MouseFrame read_mouse(State& s) {
  float fx = 0, fy = 0;
  const SDL_MouseButtonFlags buttons = mouse(&fx, &fy);
  const int x = mouse_coordinate(fx), y = mouse_coordinate(fy);
  MouseFrame m;
  if (s.tracking) {
    // Subtracted in 64 bits because one of the positions may be INT_MIN.
    m.dx = int(int64_t(x) - s.mouse_x);
    m.dy = int(int64_t(y) - s.mouse_y);
  }
  s.mouse_x = x, s.mouse_y = y, s.tracking = true;
  m.look = (buttons & (SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)) != 0;
  const bool left = (buttons & SDL_BUTTON_LMASK) != 0;
  // The glide arms on the press itself, not while the button is held. A press made while the menu
  // captures input still sets left_held, so closing the menu with the button down does not start a
  // glide.
  if (left && !s.left_held && !s.menu_captures) s.glide_armed = true;
  if (!left) s.glide_armed = false;
  s.left_held = left;
  return m;
}

void ground_forward(const State& s, float* fx, float* fz) {
  const float hx = s.at[0] - s.eye[0], hz = s.at[2] - s.eye[2];
  const float len = std::sqrt(hx * hx + hz * hz);
  // Looking straight up or down leaves no ground direction, so +z is used.
  if (len > 0.001f) *fx = hx / len, *fz = hz / len;
  else *fx = 0, *fz = 1;
}

void fly_points(int kind, bool live) {
  State& s = g_state;
  const psx_free_camera_settings& c = g_settings;
  if (c.fly_keys && live) {
    float fx, fz;
    ground_forward(s, &fx, &fz);
    const float j = fly_step();
    const int forward = axis(SDL_SCANCODE_S, SDL_SCANCODE_W), right = axis(SDL_SCANCODE_A, SDL_SCANCODE_D);
    // Right is the forward direction turned a quarter: facing +z, W adds j to z and D adds j to x.
    // Two keys add up without normalising, so a diagonal is about 1.41 times as fast.
    move_both(s, j * (forward * fx + right * fz), 0, j * (forward * fz - right * fx));
    move_both(s, 0, j * axis(SDL_SCANCODE_E, SDL_SCANCODE_Q), 0);
    const float l = c.rotation_speed * s.frame_scale;
    const float yaw = l * axis(SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT);
    float pitch = l * axis(SDL_SCANCODE_UP, SDL_SCANCODE_DOWN);
    if (c.invert_y) pitch = -pitch;
    if (yaw != 0 || pitch != 0) look(s, yaw, pitch);
  }
  // Read even when input is not live, so the stored position stays current and the view does not
  // jump when control returns.
  const MouseFrame m = read_mouse(s);
  if (c.mouse_look && m.look && m.moved() && live) {
    const float pitch = m.dy * c.look_sensitivity;
    look(s, m.dx * c.look_sensitivity, c.invert_y ? -pitch : pitch);
  }
  // No live test is needed, because the update has already zeroed the wheel if the menu captures
  // input or focus is lost.
  if (s.wheel != 0) {
    float u[3] = {s.at[0] - s.eye[0], s.at[1] - s.eye[1], s.at[2] - s.eye[2]};
    const float len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (len > 0.001f) u[0] /= len, u[1] /= len, u[2] /= len;
    else u[0] = 0, u[1] = 0, u[2] = 1;
    // Two notches at a step of 64 move the eye and target 128 units along the view; the distance
    // between them stays the same.
    const float k = s.wheel * c.wheel_step;
    move_both(s, k * u[0], k * u[1], k * u[2]);
    s.wheel = 0;
  }
  if (s.glide_armed && c.pan && m.moved() && live) {
    float fx, fz;
    ground_forward(s, &fx, &fz);
    const float dx = s.at[0] - s.eye[0], dy = s.at[1] - s.eye[1], dz = s.at[2] - s.eye[2];
    // The glide grows with the distance: at factor 0.002 and 1000 units each pixel moves 2 units.
    // The floor of 1 keeps it moving when eye and target nearly meet.
    const float g = c.pan_factor * std::max(1.0f, std::sqrt(dx * dx + dy * dy + dz * dz));
    move_both(s, g * (m.dx * fz - m.dy * fx), 0, g * (-m.dx * fx - m.dy * fz));
  }
  switch (kind) {
    case kBattle:
      // Written again on each frame, so a value the game stored since the last update does not
      // last.
      write_battle_control_words();
      write_battle_pose(s);
      break;
    case kBattling:
      write32(kBattlingControl, 6);
      write_battling_pose(s);
      break;
    default:
      write_field_control_words();
      write_field_pose(s);
      break;
  }
}

// Tells whether the game has left the hold alone: the control handler must still be zero and the
// camera record unchanged in kind and handler. The records' pointer is read afresh, as it may have
// moved.
bool world_hold_intact(WorldRecords* r) {
  const uint32_t p = records_pointer();
  if (p - 0x80000000u > 0x1FFA80u) return false;
  r->control = p + 0x480, r->camera = p + 0x500;
  return read32(r->control + 0x1C) == 0 && read16(r->camera) == 1 && read32(r->camera + 0x1C) == kWorldCameraHandler;
}

void fly_world(bool live) {
  State& s = g_state;
  const psx_free_camera_settings& c = g_settings;
  WorldRecords r;
  if (!world_hold_intact(&r)) {
    // The game took its camera back: its words are its own now.
    s.saved = false;
    s.frozen = -1;
    set_status("World camera retaken by a cinematic \xE2\x80\x94 re-enable to freeze again.", 120);
    return;
  }
  // Taken before this frame's turning, so both the keys' movement and the glide follow the yaw the
  // frame began with. 4096 units make a full turn, and yaw 0 faces -z.
  float theta = float(s.yaw) * kRadianPerTurn;
  const float fwd_x = std::sin(theta), fwd_z = -std::cos(theta);
  const float right_x = std::cos(theta), right_z = std::sin(theta);
  if (c.fly_keys && live) {
    const float j = fly_step();
    const int forward = axis(SDL_SCANCODE_S, SDL_SCANCODE_W), right = axis(SDL_SCANCODE_A, SDL_SCANCODE_D);
    s.origin[0] += j * (forward * fwd_x + right * right_x);
    s.origin[2] += j * (forward * fwd_z + right * right_z);
    s.origin[1] += j * axis(SDL_SCANCODE_E, SDL_SCANCODE_Q);
    const float turn = c.rotation_speed * s.frame_scale * kTurnPerRadian;
    // Rounded to whole angle units: 0.05 radians at scale 1 is 32.6, so 33 units. A turn below
    // half a unit rounds to nothing. Pitch goes at half the rate, 16 units here.
    s.yaw += int(std::lround(turn)) * axis(SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT);
    const float sign = c.invert_y ? -1.0f : 1.0f;
    s.pitch += int(std::lround(turn * 0.5f * sign)) * axis(SDL_SCANCODE_DOWN, SDL_SCANCODE_UP);
  }
  const MouseFrame m = read_mouse(s);
  if (c.mouse_look && m.look && m.moved() && live) {
    s.yaw += int(std::lround(m.dx * c.look_sensitivity * kTurnPerRadian));
    s.pitch += int(std::lround(m.dy * c.look_sensitivity * kTurnPerRadian * (c.invert_y ? 1.0f : -1.0f)));
  }
  if (s.wheel != 0) {
    // Rolling forward comes nearer: one notch at step 64 takes a distance of 1000 to 936.
    s.distance -= s.wheel * c.wheel_step;
    s.wheel = 0;
  }
  if (s.glide_armed && c.pan && m.moved() && live) {
    // Uses the distance after the wheel has changed it, so the glide matches the new zoom.
    const float g = c.pan_factor * s.distance;
    s.origin[0] += g * (std::cos(theta) * m.dx - std::sin(theta) * m.dy);
    s.origin[2] += g * (std::sin(theta) * m.dx + std::cos(theta) * m.dy);
  }
  // The mask wraps a turn past either end: -1 becomes 4095. Pitch is clamped instead, from -90 to
  // 22.5 degrees in the same units.
  s.yaw &= 0xFFF;
  s.pitch = std::clamp(s.pitch, -1024, 256);
  s.distance = clampf(s.distance, 32.0f, 8192.0f);
  for (float& v : s.origin) v = clampf(v, -32768.0f, 32768.0f);

  int32_t o[3];
  for (int i = 0; i < 3; ++i) o[i] = round_s32(double(s.origin[i]) * 4096.0);
  // The former origin has to be read before the loop below overwrites it. The two follow counters
  // then move by the same difference and keep their offset from the origin; unsigned wrapping
  // makes a negative difference come out right.
  const uint32_t old_x = read32(kWorldOrigin), old_z = read32(kWorldOrigin + 8);
  for (int i = 0; i < 3; ++i) write32(kWorldOrigin + 4 * i, uint32_t(o[i]));
  write32(kWorldFollowX, read32(kWorldFollowX) + (uint32_t(o[0]) - old_x));
  write32(kWorldFollowZ, read32(kWorldFollowZ) + (uint32_t(o[2]) - old_z));
  write16(kWorldYaw, uint16_t(s.yaw));
  write16(kWorldPitch, uint16_t(s.pitch));
  const uint32_t d = uint32_t(round_s32(double(s.distance) * 4096.0));
  write32(kWorldDistance, d);
  // The camera record holds its own distance and pitch, so it gets the same values as the globals,
  // with the second pitch word scaled by 4096.
  write32(r.camera + 0x54, d);
  write32(r.camera + 0x58, uint32_t(int32_t(s.pitch)));
  write32(r.camera + 0x60, uint32_t(s.pitch * 4096));
  const uint16_t mode = read16(r.camera + 0x20);
  // Values 2 and from 4 up are put back to 0; 0, 1 and 3 are left as they are.
  if (mode == 2 || mode >= 4) write16(r.camera + 0x20, 0);
}

// The frame scale and loop rate; false when this frame has no usable gap.
void advance_clock() {
  State& s = g_state;
  const uint64_t now = ticks();
  // After a reset, or if the clock runs backwards, only the time is noted, and the frame scale
  // keeps its former value.
  if (s.last_tick == 0 || now < s.last_tick) {
    s.last_tick = now;
    return;
  }
  uint64_t dt = now - s.last_tick;
  // A long stall counts as 250 ms, a scale of about 15, so the camera does not leap after a pause.
  if (dt > 250) {
    s.frame_scale = 250.0f / kFrameMs;
    dt = 250;
  } else {
    s.frame_scale = clampf(float(dt) / kFrameMs, 0.1f, 20.0f);
  }
  if (dt > 0) {
    const float rate = 1000.0f / float(dt);
    // The first sample is taken whole, later ones by a tenth: 60 followed by a sample of 50 gives
    // 59.
    s.loop_rate = s.loop_rate != 0 ? 0.1f * rate + 0.9f * s.loop_rate : rate;
  }
  s.last_tick = now;
}

}  // namespace

State& state() { return g_state; }

void set_host_seam(const HostSeam& seam) { g_seam = seam; }

uint32_t read32(uint32_t a) {
  return psx_read_byte(a) | psx_read_byte(a + 1) << 8 | psx_read_byte(a + 2) << 16 | psx_read_byte(a + 3) << 24;
}

uint16_t read16(uint32_t a) { return uint16_t(psx_read_byte(a) | psx_read_byte(a + 1) << 8); }

void write32(uint32_t a, uint32_t v) {
  // The lowest byte goes to the lowest address, matching the order read32 puts them together in.
  for (int i = 0; i < 4; ++i) psx_write_byte(a + i, uint8_t(v >> (8 * i)));
}

void write16(uint32_t a, uint16_t v) {
  psx_write_byte(a, uint8_t(v));
  psx_write_byte(a + 1, uint8_t(v >> 8));
}

int module_kind() {
  const uint32_t m = read32(kModuleWord);
  // The guest's module number is itself the kind; anything outside 4 to 7 is a module the camera
  // does not fly.
  return m >= 4 && m <= 7 ? int(m) : kNone;
}

// May be called at any time: with nothing frozen it returns at once, and afterwards nothing is
// frozen.
void thaw() {
  State& s = g_state;
  if (s.frozen == -1) return;
  // The saved words belong to the module they came from. If the game has moved to another one,
  // they are dropped and not written.
  if (s.saved && module_kind() == s.frozen) {
    const uint32_t* w = s.saved_words;
    switch (s.frozen) {
      case kField:
        write32(kFieldControl[0], w[0]);
        // The game never runs its camera with these two at 0.
        write32(kFieldControl[1], w[1] ? w[1] : 1);
        write32(kFieldControl[2], w[2] ? w[2] : 1);
        write32(kFieldControl[3], w[3]);
        write32(kFieldControl[4], w[4]);
        break;
      case kBattle:
        for (int i = 0; i < 2; ++i) write32(kBattleControl[i], w[i]);
        break;
      case kBattling: write32(kBattlingControl, w[0]); break;
      case kWorldMap: {
        const uint32_t p = records_pointer();
        // The handler has to go back first, because find_world_records accepts the records only
        // with it in place. A non-zero word means the game has set its own, which stays.
        if (p - 0x80000000u <= 0x1FFB00u && read32(p + 0x480 + 0x1C) == 0) write32(p + 0x480 + 0x1C, w[3]);
        WorldRecords r;
        if (find_world_records(&r)) {
          // Distance and pitch return to the values saved from the camera record; the origin and
          // yaw stay where the flight left them.
          write16(kWorldPitch, uint16_t(w[1]));
          write32(kWorldDistance, w[0]);
          write16(r.control + 0x20, 0);
          write32(r.camera + 0x54, w[0]);
          write32(r.camera + 0x58, w[1]);
          write32(r.camera + 0x60, w[2]);
        }
        break;
      }
      default: break;
    }
  }
  s.saved = false;
  s.frozen = -1;
}

void read_live(int kind, float eye[3], float at[3]) {
  for (int i = 0; i < 3; ++i) {
    if (kind == kBattle) {
      eye[i] = s16(kBattleEye + 2 * i), at[i] = s16(kBattleAt + 2 * i);
    } else if (kind == kBattling) {
      eye[i] = float(s32(kBattlingEye + 4 * i)), at[i] = float(s32(kBattlingAt + 4 * i));
    } else {
      // Undoes the 16.16 scaling of write_field_word: 0x18000 reads as 1.5.
      eye[i] = float(s32(kFieldEye + 4 * i)) / 65536.0f;
      at[i] = float(s32(kFieldAt + 4 * i)) / 65536.0f;
    }
  }
}

void read_live_world(float origin[3], int* yaw, int* pitch, float* distance) {
  // The origin has 12 fraction bits, so a stored 4096 reads as 1.
  for (int i = 0; i < 3; ++i) origin[i] = float(s32(kWorldOrigin + 4 * i)) / 4096.0f;
  *yaw = read16(kWorldYaw) & 0xFFF;
  *pitch = s16(kWorldPitch);
  *distance = float(s32(kWorldDistance)) / 4096.0f;
}

void pull_live(int kind) {
  State& s = g_state;
  // The world map fills origin, angles and distance; the other kinds fill eye and target. The
  // fields of the other form keep their former values.
  if (kind == kWorldMap) read_live_world(s.origin, &s.yaw, &s.pitch, &s.distance);
  else read_live(kind, s.eye, s.at);
}

bool key_held(SDL_Scancode code) { return key(code); }

bool netplay_active() { return (g_seam.netplay_active ? g_seam.netplay_active() : psx_netplay_active()) != 0; }

bool bindings_available() {
  if (g_seam.bindings_available) return g_seam.bindings_available() != 0;
  return !psx_input_runtime_bindings_available || psx_input_runtime_bindings_available() != 0;
}

bool locked() { return netplay_active() || !bindings_available(); }

// Forgets timing and pointer motion but not the freeze, so callers that want the camera released
// call thaw as well.
void clear_motion() {
  State& s = g_state;
  s.last_tick = 0;
  s.tracking = false;
  s.glide_armed = false;
  s.wheel = 0;
}

void set_status(const char* text, int count) {
  // A text longer than the buffer is cut and still ends in a zero.
  std::snprintf(g_state.status, sizeof g_state.status, "%s", text);
  g_state.status_count = count;
}

}  // namespace free_camera

using namespace free_camera;

void psx_free_camera_init(SDL_Window* window) {
  State& s = g_state;
  s.game_window = s.current_window = window;
  s.frozen = -1;
  s.saved = false;
  clear_motion();
}

void psx_free_camera_update(SDL_Window* window, bool menu_captures) {
  State& s = g_state;
  SDL_Window* w = window ? window : s.game_window;
  // Mouse positions are relative to a window, so a difference across two windows would be a false
  // jump.
  if (w != s.current_window) s.tracking = false;
  s.current_window = w;
  s.menu_captures = menu_captures;
  // Netplay or unavailable bindings release the camera at once, whatever the settings say.
  if (!s.game_window || locked()) {
    thaw();
    clear_motion();
    return;
  }
  const bool has_focus = focused(s.current_window);
  // Drops wheel travel and a glide begun earlier, so neither acts later when control returns.
  if (menu_captures || !has_focus) s.wheel = 0, s.glide_armed = false;
  if (!g_settings.enabled) return thaw();
  advance_clock();
  const int kind = module_kind();
  if (kind == kNone) return thaw();
  // Also true on the first flying frame, where frozen is -1 and the thaw does nothing. After a
  // module change the thaw only clears the old hold, as its words no longer apply.
  if (kind != s.frozen) {
    thaw();
    if (!freeze(kind)) return;
  }
  const bool live = !menu_captures && has_focus;
  // Flies even when input is not live, so that the held pose is still written on each frame.
  if (kind == kWorldMap) fly_world(live);
  else fly_points(kind, live);
}

bool psx_free_camera_process_event(const SDL_Event* event, bool menu_captures) {
  const State& s = g_state;
  // False means the event was not used here and the caller may pass it on; true is returned only
  // when the wheel was counted.
  if (!event || event->type != SDL_EVENT_MOUSE_WHEEL || menu_captures || !s.game_window || locked()) return false;
  if (!g_settings.enabled || !g_settings.wheel_dolly || s.frozen == -1) return false;
  SDL_Window* focus = keyboard_focus();
  if (!focus || (focus != s.game_window && focus != s.current_window)) return false;
  // The event must come from the focused window, which the test above limits to the game's or the
  // current one.
  if (event->wheel.windowID != SDL_GetWindowID(focus)) return false;
  // Added up, because several events may arrive before the next update spends them.
  g_state.wheel += event->wheel.y;
  return true;
}

int psx_free_camera_capture_input(void) {
  const State& s = g_state;
  if (!s.game_window || locked() || !g_settings.enabled || !g_settings.capture_input) return 0;
  // The module is read again because the game may have changed it since the last update; input is
  // then not captured for a stale hold.
  return s.frozen != -1 && module_kind() == s.frozen ? 1 : 0;
}

void psx_free_camera_suspend(void) {
  // Puts the game's own control words back into guest memory. The enabled setting stays on, so the
  // next update freezes the camera afresh.
  thaw();
  clear_motion();
}

void psx_free_camera_shutdown(void) {
  psx_free_camera_suspend();
  g_state.game_window = g_state.current_window = nullptr;
}

void psx_free_camera_get_pose(float eye[3], float at[3]) {
  for (int i = 0; i < 3; ++i) {
    // Either array may be null. The world map flies by origin and angles, so these points do not
    // follow it there.
    if (eye) eye[i] = g_state.eye[i];
    if (at) at[i] = g_state.at[i];
  }
}

void psx_free_camera_get_settings(psx_free_camera_settings* out) {
  if (out) *out = g_settings;
}

namespace {

void take(float* field, float value, float lo, float hi) {
  if (std::isfinite(value) && value >= lo && value <= hi) *field = value;
}

}  // namespace

void psx_free_camera_set_settings(const psx_free_camera_settings* in) {
  if (!in) return;
  psx_free_camera_settings& s = g_settings;
  // Switching on or off in either direction releases the camera now instead of at the next update.
  // Only zero against non-zero counts, so going from 1 to 2 is no change.
  if ((in->enabled != 0) != (s.enabled != 0)) {
    thaw();
    clear_motion();
  }
  s.enabled = in->enabled, s.fly_keys = in->fly_keys, s.capture_input = in->capture_input;
  s.mouse_look = in->mouse_look, s.invert_y = in->invert_y, s.wheel_dolly = in->wheel_dolly, s.pan = in->pan;
  take(&s.fly_speed, in->fly_speed, 1.0f, 2048.0f);
  take(&s.rotation_speed, in->rotation_speed, 0.0f, 0.5f);
  take(&s.look_sensitivity, in->look_sensitivity, 0.0005f, 0.02f);
  take(&s.wheel_step, in->wheel_step, 4.0f, 512.0f);
  take(&s.pan_factor, in->pan_factor, 0.0002f, 0.01f);
}

int psx_free_camera_write(int ex, int ey, int ez, int ax, int ay, int az) {
  const int kind = module_kind();
  // The world map has no eye and target to write, so it is refused before the state is touched.
  if (kind == kWorldMap) return -3;
  State& s = g_state;
  // Limits follow the width of the module's words. The clamped pose also stays in the state, so a
  // flight already under way carries on from it.
  const float lim = kind == kBattling ? 16777216.0f : 32767.0f;
  const float lo = kind == kBattling ? -16777216.0f : -32768.0f;
  const int v[6] = {ex, ey, ez, ax, ay, az};
  for (int i = 0; i < 3; ++i) {
    s.eye[i] = clampf(float(v[i]), lo, lim);
    s.at[i] = clampf(float(v[3 + i]), lo, lim);
  }
  if (kind == kBattling) write_battling_pose(s);
  else if (kind == kBattle) write_battle_pose(s);
  else write_field_pose(s);
  return 0;
}
