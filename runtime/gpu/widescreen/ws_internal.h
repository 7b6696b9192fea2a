// What the files of the widescreen layer share: the aspect record, the frame
// counter and its "within n frames" test, the current GP0 packet as the
// handlers see it, the netplay local viewport, the squash arithmetic, and the
// entry points one topic offers another (tags, UI items, cone and angle
// statistics).
//
// Frames are the host frame counter taken as u32 and compared by unsigned
// subtraction; every "last frame" marker starts at kNever, so that nothing
// counts as recent before it happens. Emulation thread only; C++ only.
#pragma once

#include <stdint.h>

#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace gpu_ws {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kPacketMask = 0x1FFFFCu;  // packet and node addresses in the tag and node tables
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr uint32_t kNever = uint32_t(-1000);

// Mode, display aspect, squash ratio and the native-cull aspect
// (ws_aspect.cpp). The ratio is num/den: (3 aw)/(4 ah) reduced in mode 1,
// 1/1 otherwise.
struct Aspect {
  int mode;  // 0 off, 1 squeezed, 2 native-wide
  int32_t aw, ah;
  int32_t num, den;
  int32_t ratio_margin;  // R: the ratio's margin for a 160-pixel half screen
  int32_t extra_width, extra;  // H as last computed, and the display width it was for (-1 none)
  uint32_t sprite_anchor;  // guest address of the sprite anchor word, 0 none
  int sprite_anchoring;
  int32_t margin_override;  // negative: computed
  int native_cull;
  int32_t native_aw, native_ah, native_half_extra;
};
extern Aspect g_aspect;

inline bool ratio_active() { return g_aspect.num != g_aspect.den; }
inline bool wider_than_4_3() { return 3 * int64_t(g_aspect.aw) > 4 * int64_t(g_aspect.ah); }
// The aspect the depth and plane hooks scale by.
void scale_aspect(int32_t* aw, int32_t* ah);

}  // namespace gpu_ws

// The host shell's frame counter, advanced once per VBlank (absent from
// programs without a host shell: frame 0).
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace gpu_ws {

inline uint32_t frame() { return &s_frame_count ? uint32_t(s_frame_count) : 0; }
inline bool within(uint32_t since, uint32_t frames) { return frame() - since <= frames; }

// The packet the GP0 executor is running: its first word's guest address
// (kNoAddress when it did not come from guest memory), words and count.
struct Packet {
  uint32_t source;
  const uint32_t* words;
  uint32_t count;
  bool has_source() const { return source != kNoAddress; }
  uint8_t command() const { return uint8_t(words[0] >> 24); }
};
Packet current_packet();
// Source address a multiple of 4 below 2 MiB, and 1..12 words.
bool packet_in_ram(const Packet& p);

// The netplay local viewport when it applies (on, mode 2, wider than 4:3,
// a vertical split in the last frames) and its geometry is valid.
struct LocalViewport {
  int32_t left;   // VRAM x of the local half
  int32_t width;  // widened width
  int32_t half;   // the half's own width
  int32_t extra;  // added on each side
};
bool local_viewport(LocalViewport* out);
int32_t viewport_left();  // the viewport's left x, 0 when it does not apply
int32_t display_height();  // 240 without a display

// The cull margin M (override first) and frame suppression (ws_frame.cpp).
int32_t margin();
bool suppressed();
// Mode 0, or a frame that is not suppressed.
inline bool treatment_on() { return g_aspect.mode == 0 || !suppressed(); }
void note_sprite_tag_frame();
void reset_retained_hold();
void reset_frame_state();

// Division rounding half away from zero, and the squash around an anchor
// by the ratio's inverse.
inline int32_t div_round(int64_t p, int64_t n) { return int32_t((p >= 0 ? p + n / 2 : p - n / 2) / n); }
inline int32_t squash_x(int32_t x, int32_t anchor) {
  return anchor + div_round(int64_t(x - anchor) * g_aspect.den, g_aspect.num);
}
inline int32_t squash_w(int32_t w) {
  const int32_t n = g_aspect.num, r = int32_t((n / 2 + int64_t(w) * g_aspect.den) / n);
  return r < 1 ? 1 : r;
}

// The bounding box of n vertices (inclusive corners).
struct Box {
  int32_t x0, y0, x1, y1;
};
inline Box bounds_of(const int32_t* x, const int32_t* y, int n) {
  Box b{x[0], y[0], x[0], y[0]};
  for (int i = 1; i < n; ++i) {
    b.x0 = x[i] < b.x0 ? x[i] : b.x0;
    b.x1 = x[i] > b.x1 ? x[i] : b.x1;
    b.y0 = y[i] < b.y0 ? y[i] : b.y0;
    b.y1 = y[i] > b.y1 ? y[i] : b.y1;
  }
  return b;
}

// Tags (ws_tags.cpp).
enum PacketTagTable { kRepeatTags, kBlackRevealTags, kHudTags };
// A live sprite tag for the packet's link address, else its own address.
bool packet_sprite_tag(const Packet& p, int32_t* anchor);
// A live packet tag at address whose word count and content hash match.
bool packet_tag_live(PacketTagTable table, uint32_t address, const uint32_t* words, uint32_t count,
                     int32_t* value);
void reset_tags();

// UI items of the ordering-table pre-pass (ws_prepass.cpp).
bool ui_item_anchor(const Packet& p, int32_t* anchor);
void count_ui_squash(bool quad);
void clear_ui_items();   // items, node records, rank and dense flag
void reset_ui_state();   // the same and the squash counters
void reset_prepass();
// What the pre-pass kept, for diagnostics.
struct UiReport {
  int32_t items, nodes, dropped_listed;
  uint32_t rank;  // 0xFFFF none
  int dense;
  uint32_t opcode, not_axis, degenerate, too_big, capacity, rank_dropped, stale;
  uint64_t anchored, rects_squashed, quads_squashed;
};
struct UiItemView {
  int32_t x, w, y, h, anchor;
  uint32_t key, source, rank, number;
  uint8_t command;
};
struct UiDroppedView {
  int32_t x, y, w, h;
  uint32_t rank;
  uint8_t command;
};
UiReport ui_report();
UiItemView ui_item(int32_t index);
UiDroppedView ui_dropped(int32_t index);

// Frame markers the debug record shows (ws_frame.cpp).
struct FrameMarkers {
  uint32_t sprite_tag, projections_last_frame, run;
};
FrameMarkers frame_markers();

// Aspect cone and angle statistics (ws_cone.cpp); cone_debug fills their
// fields of the debug record.
void reset_cone_state();
void reset_angle_stats();
void cone_debug(GpuWsDebugInfo* out);

// Backdrop module state (ws_backdrop.cpp): the frame of the last phase note
// and the ring of backdrop passes (entry k of the n the ring still holds,
// oldest first).
void reset_backdrop();
uint32_t backdrop_phase_frame();
struct BackdropRingView {
  uint32_t frame, pc;
  int32_t kind, wc, o, fin, ext, cam, cnt;
  uint32_t base, dl;
};
uint32_t backdrop_ring_sequence();
BackdropRingView backdrop_ring_entry(uint32_t k);

void reset_bg2d();
void reset_config();

}  // namespace gpu_ws
