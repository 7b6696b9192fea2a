// Synthetic motion records and their evaluation, linked in place of the
// least motion services: a record of the 10,520 bytes published in the
// repository holds its fields, a camera (projection distance and screen
// offset) and per-vertex positions in view space; evaluation interpolates
// the vertices between the previous and current record at t and projects
// them as offsets from the current pose in pixels.
#pragma once

#include <stdint.h>

#include <vector>

#include "game/native_render/motion_services.h"

namespace motion_fixture {

constexpr uint32_t kMaxVertices = 400;

struct Record {
  uint32_t magic;  // kMagic
  uint32_t vertex_count;
  uint64_t epoch, scene, model_key, sequence, entity_id, identity[2], camera_id;
  uint32_t retired, pad;
  uint8_t camera_block[104];
  uint64_t camera_words[2];
  double camera_scale;
  double distance, offset_x, offset_y;
  double vertices[kMaxVertices][3];
};
static_assert(sizeof(Record) <= OD_RENDER_MOTION_RECORD_BYTES, "fits a motion record");
constexpr uint32_t kMagic = 0x4D4F5452;

// A record of one entity with vertex_count vertices at z = 200.
Record record(uint64_t entity, uint64_t sequence, uint32_t vertex_count, uint64_t epoch, uint64_t scene);
// Publishes the record (native resource of a non-ambient capability) and
// returns its binding reference; each call uses a new resource id.
ResourceSnapshotRef publish(const Record& r);

}  // namespace motion_fixture
