// The world models builder's guest reads: every read goes through the
// caller's reader and is counted, so that a counter never wraps.
#pragma once

#include <cstdint>

#include "game/native_render/geometry/host_3d.h"
#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {

// A prepare code, or 0 to go on.
using Code = uint32_t;

// An array's bytes, for its digest.
struct DigestInput {
  const void* bytes;
  uint64_t length;
};

// Runs of records that share one state, as the prepare wrote them: run r
// is records [first[r], first[r + 1]), first[count] the whole-record count.
struct RecordRuns {
  const uint32_t* first;
  uint32_t count;
};

// The digests of the model records, primitives and anchor vertices, each
// equal to od_world_models_digest of its array, keeping a copy of the
// arrays' bytes for digest_is. The primitives' and anchor vertices' runs
// (each may be null) let the walk take each run's state in one step; a
// record whose state is not its run's is hashed byte by byte, so any runs
// give the same digests.
void digests3_kept(const DigestInput in[3], uint64_t out[3], const RecordRuns* primitive_runs = nullptr,
                   const RecordRuns* anchor_runs = nullptr);

// Whether this host's walks take each run's state in one step (AVX2). For
// tests and the bench: the plain walk, as a host without AVX2 takes it
// (false goes back to the host's).
bool digests_tables_available();
void digests_force_plain(bool on);

// The three arrays, in the digests' order.
enum DigestArray { kDigestRecords = 0, kDigestPrimitives = 1, kDigestAnchors = 2 };

// Whether the array's digest is the expected one: answered from the last
// prepare's copy when the bytes are still the ones it hashed, else hashed.
bool digest_is(DigestArray array, const DigestInput& in, uint64_t expected);
// Whether the bytes are the ones the last prepare hashed for the array (the
// copy holds them, so digest_is needs no hashing).
bool kept_equal(DigestArray array, const DigestInput& in);

class GuestReads {
 public:
  // The operations are kept by value: the builder calls them ~150,000 times
  // a frame, and each call through the reader would load its pointer again.
  explicit GuestReads(const WorldModelsReader& reader)
      : user_(reader.user),
        read8_(reader.read8),
        read16_(reader.read16),
        read32_(reader.read32),
        range_(reader.range),
        template_(reader.read_packet_template) {}

  Code u8(uint32_t address, uint8_t* out) { return count(1) ? code(read8_(user_, address, out)) : kRange; }
  Code u16(uint32_t address, uint16_t* out) { return count(2) ? code(read16_(user_, address, out)) : kRange; }
  Code u32(uint32_t address, uint32_t* out) { return count(4) ? code(read32_(user_, address, out)) : kRange; }
  Code s16(uint32_t address, int16_t* out) {
    uint16_t v = 0;
    const Code c = u16(address, &v);
    *out = int16_t(v);
    return c;
  }
  Code s32(uint32_t address, int32_t* out) {
    uint32_t v = 0;
    const Code c = u32(address, &v);
    *out = int32_t(v);
    return c;
  }
  // Eight words in the GTE's layout: rotation, pad and translation.
  Code matrix(uint32_t address, Host3dMatrix* out) {
    uint32_t w[8];
    for (int i = 0; i < 8; ++i)
      if (Code c = u32(address + 4 * uint32_t(i), &w[i])) return c;
    static_assert(sizeof(Host3dMatrix) == sizeof w, "guest matrix layout");
    __builtin_memcpy(out, w, sizeof w);
    return 0;
  }
  // 5 when the range check refuses or the range would wrap.
  Code range(uint32_t kind, uint32_t address, uint64_t size) const {
    if (uint64_t(address) + size > 0x100000000ull || size > UINT32_MAX) return kRange;
    return range_(user_, kind, address, uint32_t(size)) ? 0 : kRange;
  }
  bool packet_template(uint32_t header, uint32_t base, uint32_t packet, uint32_t source, uint8_t type,
                       uint32_t* words, uint32_t count, uint64_t* handle) const {
    return template_(user_, header, base, packet, source, type, words, count, handle);
  }
  uint32_t reads() const { return reads_; }
  uint32_t bytes() const { return uint32_t(bytes_); }

 private:
  static constexpr Code kRange = OD_WORLD_MODELS_PREPARE_RANGE;
  // Refuses before either counter would pass 32 bits. Every read adds at
  // least one byte, so the bytes never trail the reads: when the reads are
  // full the bytes are too, and one test of the bytes serves both.
  bool count(uint32_t size) {
    if (bytes_ + size > UINT32_MAX) return false;
    ++reads_;
    bytes_ += size;
    return true;
  }
  static Code code(bool ok) { return ok ? 0 : OD_WORLD_MODELS_PREPARE_READ_FAILED; }
  void* user_;
  decltype(WorldModelsReader::read8) read8_;
  decltype(WorldModelsReader::read16) read16_;
  decltype(WorldModelsReader::read32) read32_;
  decltype(WorldModelsReader::range) range_;
  decltype(WorldModelsReader::read_packet_template) template_;
  uint32_t reads_ = 0;
  uint64_t bytes_ = 0;  // at most UINT32_MAX
};

// The fields of a group header the builder uses.
struct GroupHeader {
  uint16_t vertex_count, count4, group_count;
  uint32_t vertex_array, normal_array, group_stream, primitive_stream, word24;
  WorldModelBox box_min, box_max;
  uint32_t packet_area_size;
};

// Checks the header's address and range, reads it and checks its arrays.
Code read_group_header(GuestReads& g, uint32_t address, GroupHeader* out);

// The 21-point bounding-box test against one view: margin 0 compares SX
// unsigned with the clip, a positive margin widens both sides.
bool model_visible(const Host3dState& state, const WorldModelBox& lo, const WorldModelBox& hi, int32_t margin,
                   uint32_t right_clip, uint32_t bottom_clip);

// Both of a model's views, with the margin against the guest's right clip and
// without against the widened one: each point is projected once for the two.
struct ModelVisibility {
  bool with_margin, without_margin;
};
ModelVisibility model_visibility(const Host3dState& state, const WorldModelBox& lo, const WorldModelBox& hi,
                                 int32_t margin, uint32_t right_clip, uint32_t widened_right_clip,
                                 uint32_t bottom_clip);

}  // namespace world_models_builder
