// Synthetic motion records and their evaluation, linked in place of the
// motion code: a record of the 10,520 bytes published in the repository
// holds its fields, a camera (projection distance and screen offset) and
// each entry's view-space position; a model vertex of an entry sits at the
// entry's position plus the vertex. Evaluation interpolates the entries
// between the previous and current record at t and projects a vertex as its
// offset from the current pose in pixels. As in the motion code, entry
// indices are below the record's entry count and vertices are the
// binding's model vertices.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "game/native_render/motion_services.h"

namespace motion_fixture {

constexpr uint32_t kMaxEntries = OD_RENDER_MOTION_MAX_ENTRIES;

// The bytes of a published record: the header fields where a MotionRecord
// keeps them (what the native GPU services read), then the fixture's
// entry positions in place of the entries.
struct Record {
  uint32_t format;        // OD_RENDER_MOTION_FORMAT
  uint32_t entry_count;
  uint64_t epoch, scene, interpolation_id, sequence;  // scope words 0 to 3
  uint64_t entity_id;
  uint64_t identity[2], camera_id;  // source words 0 to 2
  uint32_t discrete, chain, mode, pad;
  uint8_t camera_block[104];  // the camera pose
  double offset_x, offset_y, distance;
  double wrap_anchor[3], wrap_period[3], unit_scale, depth_slope;
  double entries[kMaxEntries][3];
};
static_assert(sizeof(Record) <= OD_RENDER_MOTION_RECORD_BYTES, "fits a motion record");
static_assert(offsetof(Record, entity_id) == offsetof(MotionRecord, entity_key), "entity key");
static_assert(offsetof(Record, camera_id) == offsetof(MotionRecord, source_words) + 16, "camera word");
static_assert(offsetof(Record, camera_block) == offsetof(MotionRecord, camera_pose), "camera pose");
static_assert(offsetof(Record, distance) == offsetof(MotionRecord, projection_distance), "projection distance");
static_assert(offsetof(Record, entries) == offsetof(MotionRecord, entries), "entries");

// A record of one entity with entry_count entries at z = 200.
Record record(uint64_t entity, uint64_t sequence, uint32_t entry_count, uint64_t epoch, uint64_t scene);
// Publishes the record (native resource of a non-ambient capability) and
// returns its binding reference; each call uses a new resource id.
ResourceSnapshotRef publish(const Record& r);

}  // namespace motion_fixture
