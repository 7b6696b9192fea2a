// State the native packet stream shares with native submission and the
// preflight (gpu_native_packet.cpp, gpu_native_stream.cpp,
// gpu_native_preflight.cpp). Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/native/gpu_native_submit.h"

namespace psx_gpu_native {

// While set, every draw native submission performs is also reported to the
// native stream's rasterised-draw note for this visual and command: the
// stream sets it around a packet whose staged draw it matched or reserved.
struct RasterNote {
  bool set;
  GuestRenderNativeStreamVisualId visual;
  uint64_t command_id;
};
extern RasterNote g_raster_note;

// The per-word sources of the packet being submitted (one per word), or
// null when the packet did not come through the collector.
struct PacketSources {
  const GpuGp0Source* words;
  size_t count;
};
extern PacketSources g_packet_sources;

// The draw native submission works on. A staged draw written here first is
// drawn in place rather than copied in.
GpuSemanticDraw* submission_record();

// Who wrote the GP0 words of a preflighted packet (the items' binding data).
constexpr size_t kMaxProvenWords = 16;
constexpr size_t kMaxVertices = 4;

struct PreflightItem {
  // What every arriving packet is checked against, first, on few cache lines.
  GpuNativePacketIdentity identity;
  GuestRenderNativeStreamVisualId visual;  // of the draw the stream reserved or resolved
  uint64_t digest;
  // The packet's words when it has at most kMaxProvenWords: an arriving
  // packet with these very words has the item's digest without hashing.
  uint32_t words[kMaxProvenWords];
  uint8_t resolved, gte_bound, ram_proven, linked_list, publication_checked, unbound, opengl;
  uint8_t vertex_count;
  uint32_t publication_address;
  // GTE-bound: the word index and the value of each vertex word.
  uint8_t vertex_word[kMaxVertices];
  uint32_t vertex_value[kMaxVertices];
  // RAM-proven: the revision of every packet word and of the node header,
  // the publication word's receipt serial, the publication word's and the
  // node header's values.
  uint64_t word_revision[kMaxProvenWords];
  uint64_t node_revision, publication_serial;
  uint32_t publication_value, node_value;
  // Last, so that an item is started by clearing what comes before it: every
  // road that uses the draw writes it whole.
  GpuSemanticDraw draw;
};

struct Reservation {
  uint8_t state;  // GPU_NATIVE_RESERVATION_*
  uint64_t id, last_id;
  GpuNativeEnvironment env;
  PreflightItem* items;
  size_t count, capacity, consumed;
  uint8_t status;
  uint32_t publication_address;
  uint8_t publication_check;
  uint64_t provenance_bound;
};
extern Reservation g_reservation;

// The word count of a CPU-to-VRAM packet from its size word (word 2).
inline uint64_t upload_packet_words(uint32_t size_word) {
  const uint32_t w = size_word & 0x3FF, h = (size_word >> 16) & 0x1FF;
  return 3 + (uint64_t(w ? w : 1024) * (h ? h : 512) + 1) / 2;
}
// Reports a native-stream diagnostic event of a packet; 0 when counted,
// anything else is the stream refusing the packet.
int note_packet_event(uint32_t kind, uint8_t command, const GpuGp0Source* source);

// The identity of a packet from its source (writer stamps only when asked).
GpuNativePacketIdentity packet_identity(const uint32_t* words, size_t count, const GpuGp0Source* source,
                                        bool writers);
// The command the native stream is asked about for a packet: its physical
// first-word address (all ones without one), node, provenance, kind,
// opcode and word count.
inline GuestRenderNativeStreamCommand stream_command(const GpuNativePacketIdentity& id) {
  GuestRenderNativeStreamCommand c{};
  c.command_id = id.address == psx_gpu::kNoAddress ? GUEST_RENDER_NATIVE_STREAM_NO_COMMAND : (id.address & 0x1FFFFFFFu);
  c.source_base = id.node_address;
  c.source_key = id.writer;
  c.second_source_key = id.node_writer;
  c.gp0_source_kind = id.kind;
  c.opcode = id.command;
  c.word_count = id.word_count;
  c.source_key_present = id.writer_known;
  c.second_source_key_present = id.node_writer_known;
  return c;
}

inline bool identities_match(const GpuNativePacketIdentity& a, const GpuNativePacketIdentity& b) {
  return a.address == b.address && a.node_address == b.node_address && a.kind == b.kind && a.command == b.command &&
         a.word_count == b.word_count;
}

// Decodes a drawing packet under env (lines with the line decoder).
bool decode_packet(const uint32_t* words, size_t count, const GpuNativeEnvironment& env, GpuSemanticDraw* out);
bool is_drawing(uint8_t command);
bool opengl_active();
// Forgets the items and returns to idle, releasing the reservation with the
// native stream when asked.
void reservation_clear(bool release);
// Copies the first n words of the packet being collected; false when fewer.
bool collected_words(uint32_t* out, size_t n);
// Re-checks a RAM-proven or GTE-bound item against the arriving packet.
bool item_still_bound(const PreflightItem& item, const uint32_t* words, size_t count);

}  // namespace psx_gpu_native
