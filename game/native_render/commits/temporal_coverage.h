// Temporal coverage: which producer covers which parts of a native-work
// frame, so that the renderer can compose interpolated frames. A coverage
// record is the content of a native resource (kind 2, lifetime class 4,
// owned by its scene generation), one little-endian block: a 64-byte header,
// its components sorted by id, then its anchors sorted by (component id,
// key, sub key). Semantic draws bind to a component by their temporal key;
// commits publish coverages and pin them (source_commit.h).
//
// Create, view and the compatibility test hold no commit state and run on
// any thread (the compile threads view and compare); they take only the
// repository lock.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "runtime/core/export.h"

#define OD_RENDER_TEMPORAL_MAGIC 0x54435601u
#define OD_RENDER_TEMPORAL_MAX_COMPONENTS 16384u
#define OD_RENDER_TEMPORAL_MAX_ANCHORS 65536u
// "ODTEMPOR", most significant byte first: the tag of a coverage identity.
#define OD_RENDER_TEMPORAL_IDENTITY_TAG 0x4F4454454D504F52ull

typedef struct TemporalCoverageHeader {
  uint32_t magic;          // OD_RENDER_TEMPORAL_MAGIC
  uint32_t coverage_kind;  // not 0
  uint64_t epoch;          // not 0
  uint64_t source_sequence;
  uint64_t guest_vblank;
  uint64_t guest_cycle;
  uint32_t scene_generation;  // not 0; the resource's owner scope
  uint32_t reserved;          // 0
  uint64_t coverage_sequence;  // not 0
  uint32_t component_count;    // at most 16384
  uint32_t anchor_count;       // at most 65536
} TemporalCoverageHeader;

// One covered part; id unique, the four words non-zero.
typedef struct TemporalCoverageComponent {
  uint64_t component_id;
  uint64_t producer_word;
  uint64_t draw_key;       // a semantic draw's interpolation scene
  uint32_t draw_key_word;  // and its interpolation id
  uint32_t reserved;       // 0
} TemporalCoverageComponent;

// One anchor of a component. The value and the position block are kept only
// when their flags are 1; every other byte not named is 0.
typedef struct TemporalCoverageAnchor {
  uint64_t component_id;  // a component of the record
  uint64_t publication;
  uint32_t reserved0[3];
  uint32_t value[2];  // a 64-bit value, low word first; kept when value_valid
  uint8_t value_valid;  // 0 or 1
  uint8_t reserved1[3];
  uint32_t tag;
  int32_t position[4];  // kept when position_valid, with the four words after it
  int32_t third_x, third_y;
  uint32_t weight;
  uint16_t depth;
  uint8_t position_valid;  // 0 or 1
  uint8_t reserved2[9];
  uint32_t key;      // not 0
  uint32_t sub_key;
  uint8_t present;   // always 1
  uint8_t reserved3[3];
} TemporalCoverageAnchor;

PSX_STATIC_ASSERT(sizeof(TemporalCoverageHeader) == 64, "TemporalCoverageHeader is 64 bytes");
PSX_STATIC_ASSERT(sizeof(TemporalCoverageComponent) == 32, "TemporalCoverageComponent is 32 bytes");
PSX_STATIC_ASSERT(sizeof(TemporalCoverageAnchor) == 96, "TemporalCoverageAnchor is 96 bytes");

// Pointers into a coverage resource's content, valid while a use is held.
typedef struct TemporalCoverageView {
  const TemporalCoverageHeader* header;
  const TemporalCoverageComponent* components;
  const TemporalCoverageAnchor* anchors;
} TemporalCoverageView;

// Imports a coverage for the identity's epoch, scene and timeline position
// and pins it once for the caller (*out). Components and anchors are copied
// and sorted; an anchor repeating another's (component, key, sub key) is
// dropped when all its bytes are equal and refused otherwise. 1 on success;
// 0 on any refusal, with no capability left registered.
PSX_API int od_render_temporal_coverage_create(const SourceCommitIdentity* identity, uint64_t coverage_sequence,
                                               uint32_t coverage_kind, const TemporalCoverageComponent* components,
                                               uint32_t component_count, const TemporalCoverageAnchor* anchors,
                                               uint32_t anchor_count, ResourceSnapshotRef* out);
// 1 with the view filled when the resource is a well-formed coverage record
// of that digest; else 0.
PSX_API int od_render_temporal_coverage_view(TemporalCoverageView* out, ResourceSnapshotRef coverage);
// 1 when component b of coverage b continues component a of coverage a: the
// same kind, epoch and scene, a strictly earlier cycle and sequence, the same
// component words.
PSX_API int od_render_temporal_components_compatible(const TemporalCoverageHeader* header_a,
                                                     const TemporalCoverageComponent* component_a,
                                                     const TemporalCoverageHeader* header_b,
                                                     const TemporalCoverageComponent* component_b);
