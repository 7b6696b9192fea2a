// Sprite tags and packet tags, and the packet content hash.
//
// The game's sprite routines tag the packets they build (psx_ws_sprite_tag):
// such a packet is a 2D sprite anchored at the x the game keeps in its anchor
// word. Three more tables tag packets by their ordering-table link for the
// native-wide margins: repeat rectangles (with their period), black reveal
// rectangles, and HUD primitives (with the side they belong to). Sprite tags
// live in 4096 slots, packet tags in 256 per table; a packet's home slot is
// (address >> 2) modulo the size and lookups probe 8 slots from it. A tag is
// live for 3 frames (its frame at most 2 behind the current one); nothing is
// freed, the game's own calls refresh the tags each frame. Packet tags also
// keep the packet's word count and content hash, so that a packet rewritten
// at the same address no longer matches. GPU reset clears all four tables.
#include <string.h>

#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

constexpr uint32_t kSpriteSlots = 4096, kPacketSlots = 256, kProbes = 8, kLiveFrames = 2;

struct SpriteTag {
  uint32_t address;  // 0: free
  uint32_t frame;
  int16_t anchor;
};

struct PacketTag {
  uint32_t address, frame;
  int32_t value;
  uint8_t valid;
  uint32_t count;
  uint64_t hash;
};

struct Tags {
  SpriteTag sprite[kSpriteSlots];
  PacketTag packet[3][kPacketSlots];
};
Tags s_tags;

inline bool live(uint32_t frame) { return gpu_ws::frame() - frame <= kLiveFrames; }

// The slot a new tag for address takes: the first free one or the one
// holding address, else the last stale one, else the home slot.
template <typename Tag, typename Free>
Tag& insertion_slot(Tag* table, uint32_t slots, uint32_t address, Free is_free) {
  const uint32_t home = (address >> 2) % slots;
  Tag* stale = nullptr;
  for (uint32_t k = 0; k < kProbes; ++k) {
    Tag& t = table[(home + k) % slots];
    if (is_free(t) || t.address == address) return t;
    if (gpu_ws::frame() - t.frame >= 3) stale = &t;
  }
  return stale ? *stale : table[home];
}

bool sprite_tag_live(uint32_t address, int32_t* anchor) {
  const uint32_t a = address & gpu_ws::kPacketMask, home = (a >> 2) % kSpriteSlots;
  if (!a) return false;
  for (uint32_t k = 0; k < kProbes; ++k) {
    const SpriteTag& t = s_tags.sprite[(home + k) % kSpriteSlots];
    if (t.address == a && live(t.frame)) {
      if (anchor) *anchor = t.anchor;
      return true;
    }
  }
  return false;
}

// Tags the packet after link L in one of the packet tables, when it is a
// drawing command the table accepts.
template <typename Accept>
void tag_packet(gpu_ws::PacketTagTable table, uint32_t link, int32_t value, Accept accept) {
  if (gpu_ws::g_aspect.mode != 2 || !gpu_ws::wider_than_4_3()) return;
  if ((link & 3) || link == 0xFFFFFFFCu) return;
  const uint32_t packet = (link + 4) & gpu_ws::kPhysicalMask;
  if (packet > gpu_ws::kPacketMask) return;
  uint32_t words[12];
  words[0] = psx_read_word(packet);
  const uint8_t op = uint8_t(words[0] >> 24);
  if (op < 0x20 || op > 0x7F) return;
  const int32_t n = gpu_gp0_command_word_count(op);
  if (n < 1 || n > 12 || packet + 4 * uint32_t(n) > 0x200000) return;
  for (int32_t i = 1; i < n; ++i) words[i] = psx_read_word(packet + 4 * uint32_t(i));
  if (!accept(op, words)) return;
  PacketTag* t = s_tags.packet[table];
  PacketTag& slot = insertion_slot(t, kPacketSlots, packet, [](const PacketTag& p) { return !p.valid; });
  slot = PacketTag{packet, gpu_ws::frame(), value, 1, uint32_t(n), gpu_packet_content_hash(words, uint32_t(n))};
}

bool variable_textured_rect(uint8_t op) { return op == 0x64 || op == 0x65; }

}  // namespace

namespace gpu_ws {

Packet current_packet() {
  const psx_gpu::GpuState& s = psx_gpu::g_gpu.st;
  return Packet{s.gp0_cmd_source_addr, s.gp0_cmd_buf, uint32_t(s.gp0_words_needed > 0 ? s.gp0_words_needed : 1)};
}

bool packet_in_ram(const Packet& p) {
  return p.has_source() && !(p.source & 3) && (p.source & kPhysicalMask) < 0x200000 && p.count >= 1 &&
         p.count <= 12;
}

bool packet_sprite_tag(const Packet& p, int32_t* anchor) {
  return p.has_source() && (sprite_tag_live(p.source - 4, anchor) || sprite_tag_live(p.source, anchor));
}

bool packet_tag_live(PacketTagTable table, uint32_t address, const uint32_t* words, uint32_t count,
                     int32_t* value) {
  const uint32_t a = address & kPacketMask, home = (a >> 2) % kPacketSlots;
  for (uint32_t k = 0; k < kProbes; ++k) {
    const PacketTag& t = s_tags.packet[table][(home + k) % kPacketSlots];
    if (!t.valid || t.address != a || !live(t.frame)) continue;
    if (t.count != count || t.hash != gpu_packet_content_hash(words, count)) return false;
    if (value) *value = t.value;
    return true;
  }
  return false;
}

void reset_tags() { memset(&s_tags, 0, sizeof s_tags); }

}  // namespace gpu_ws

uint64_t gpu_packet_content_hash(const uint32_t* words, uint32_t count) {
  uint64_t h = psx_gpu::kDigestSeed;
  for (uint32_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * psx_gpu::kDigestPrime;
  return (h ^ count) * psx_gpu::kDigestPrime;
}

void psx_ws_sprite_tag(PsxCpuContext* ctx) {
  const uint32_t anchor_address = gpu_ws::g_aspect.sprite_anchor;
  if (gpu_ws::g_aspect.mode == 0 || !anchor_address || !ctx) return;
  const uint32_t packet = ctx->gpr[4] & gpu_ws::kPacketMask;
  if (!packet) return;
  const int16_t anchor = int16_t(uint16_t(ctx->load32(anchor_address)));
  SpriteTag& slot = insertion_slot(s_tags.sprite, kSpriteSlots, packet, [](const SpriteTag& t) { return !t.address; });
  slot = SpriteTag{packet, gpu_ws::frame(), anchor};
  gpu_ws::note_sprite_tag_frame();
}

void gpu_ws_tag_repeat_rect(uint32_t link, int32_t period) {
  tag_packet(gpu_ws::kRepeatTags, link, period, [period](uint8_t op, const uint32_t* w) {
    const uint32_t width = w[3] & 0x3FF, height = (w[3] >> 16) & 0x1FF, u = w[2] & 0xFF;
    return period >= 1 && period <= 4096 && variable_textured_rect(op) && width >= 1 && width <= 256 &&
           u + width <= 256 && height >= 1 && height <= 511;
  });
}

void gpu_ws_tag_black_reveal_rect(uint32_t link) {
  tag_packet(gpu_ws::kBlackRevealTags, link, 0, [](uint8_t op, const uint32_t*) { return variable_textured_rect(op); });
}

void gpu_ws_tag_hud_prim(uint32_t link, int32_t value) {
  tag_packet(gpu_ws::kHudTags, link, value, [](uint8_t, const uint32_t*) { return true; });
}

int psx_ws_prim_is_tagged(void) {
  if (gpu_ws::g_aspect.mode == 0) return 0;
  return gpu_ws::packet_sprite_tag(gpu_ws::current_packet(), nullptr);
}

int ws_prim_tag_anchor(int32_t* anchor) {
  if (!gpu_ws::ratio_active() || !gpu_ws::treatment_on()) return 0;
  int32_t a;
  if (!gpu_ws::packet_sprite_tag(gpu_ws::current_packet(), &a)) return 0;
  if (anchor) *anchor = a;
  return 1;
}

int ws_black_reveal_tag_live(uint32_t address, const uint32_t* words, uint32_t word_count) {
  return gpu_ws::packet_tag_live(gpu_ws::kBlackRevealTags, address, words, word_count, nullptr);
}
