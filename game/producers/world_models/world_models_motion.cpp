// The world map's motion records: one chain record per model object (its
// parent links outermost first, the object last), published at the end of
// prepare so that the frame's primitives can carry motion commands.
// Problems here never reject the frame: the object simply gets no handle.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/resource_watch.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_pose.h"
#include "game/producers/world_models/world_models_internal.h"

namespace world_models {
namespace {

constexpr uint64_t kEntityTag = 0x574F524Cull;  // "WORL"
constexpr uint64_t kSourceWord2 = 0x574F524C8009C808ull;
constexpr uint32_t kHeaderBytes = 56;
constexpr uint32_t kMaxGroups = 256;
constexpr uint32_t kObjectStride = 84;
constexpr uint32_t kClampNote = 24, kDiscreteNote = 25;

struct Model {
  uint32_t header, vertex_count, vertices, groups, group_bytes;
};

bool fits16(int32_t v) { return od_render_motion_s16_translation(v) == v; }

// An object whose model header publication reads.
bool header_read(const WorldModelsHookServices& services, const WorldModelEntry& o) {
  return !o.inactive && o.sub_transform_count < OD_WORLD_MODELS_MAX_CHAIN &&
         services.readable(o.group_header, kHeaderBytes, 4, 0);
}

// The commands of last frame's packets go before the frame publishes: those
// of both packet buffers of every object whose header is read, over the
// header's packet area. The frame's areas lie side by side, so when every
// range lies in the RAM window (which the command table covers whole) they
// are forgotten as their union, one pass over the table for each run of
// touching ranges instead of one for each range. Publication itself never
// reads the command table, so forgetting everything first ends as
// forgetting each object's areas on its turn.
void forget_packet_areas(const PsxCpuContext& ctx, const Frame& f, const bool* read) {
  constexpr uint64_t kRamWindow = 0x200000;
  struct Range {
    uint32_t first;
    uint64_t end;
  };
  static Range ranges[2 * OD_WORLD_MODELS_MAX_OBJECTS];
  uint32_t n = 0;
  bool in_window = true;
  const auto add = [&](uint32_t address, uint32_t length) {
    ranges[n++] = Range{physical(address), uint64_t{physical(address)} + length};
    in_window = in_window && ranges[n - 1].end <= kRamWindow;
  };
  for (uint32_t i = 0; i < f.result.template_count; ++i) {
    if (!read[i]) continue;
    const WorldModelEntry& o = f.entries[i];
    const uint32_t area = ctx.load32(o.group_header + 52);
    if (!area) continue;
    add(o.packet_buffers[0], area);
    if (physical(o.packet_buffers[1]) != physical(o.packet_buffers[0])) add(o.packet_buffers[1], area);
  }
  if (!in_window) {
    for (uint32_t k = 0; k < n; ++k) od_render_motion_forget_range(ranges[k].first, uint32_t(ranges[k].end - ranges[k].first));
    return;
  }
  std::sort(ranges, ranges + n, [](const Range& a, const Range& b) { return a.first < b.first; });
  for (uint32_t k = 0; k < n;) {
    const uint32_t first = ranges[k].first;
    uint64_t end = ranges[k].end;
    for (++k; k < n && ranges[k].first <= end; ++k) end = std::max(end, ranges[k].end);
    od_render_motion_forget_range(first, uint32_t(end - first));
  }
}

// The model header's vertex list and group records (its header read);
// false skips the object.
bool read_model(const PsxCpuContext& ctx, const WorldModelsHookServices& services, const WorldModelEntry& o,
                Model& m) {
  m.header = o.group_header;
  m.vertex_count = ctx.load16(o.group_header + 2);
  const uint32_t group_count = ctx.load16(o.group_header + 6);
  m.vertices = ctx.load32(o.group_header + 8);
  m.groups = ctx.load32(o.group_header + 16);
  if (!m.vertex_count || group_count > kMaxGroups || !services.readable(m.vertices, 8 * m.vertex_count, 4, 0))
    return false;
  m.group_bytes = 0;
  for (uint32_t g = 0; g < group_count; ++g) {
    const uint32_t at = m.groups + m.group_bytes;
    if (!services.readable(at, 4, 4, 0)) return false;
    const uint32_t entries = ctx.load32(at) >> 16;
    if (!services.readable(at, 4 + 8 * entries, 4, 0)) return false;
    m.group_bytes += 4 + 8 * entries;
  }
  return true;
}

Host3dMatrix entry_matrix(const Host3dMatrix& rotation, const int32_t translation[3]) {
  Host3dMatrix m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.rotation[r][c] = rotation.rotation[r][c];
  m.translation[0] = translation[0];
  m.translation[1] = translation[1];
  m.translation[2] = -translation[2];
  return m;
}

// The chain composed outward from the object, then compared with the wrap
// anchor; false when a composition fails (no publication).
bool compose(const Host3dMatrix* matrices, uint32_t count, MotionRecord& record) {
  Host3dMatrix m = matrices[count - 1];
  for (uint32_t k = count - 1; k-- > 0;) {
    for (int32_t t : m.translation)
      if (!fits16(t)) record.discrete = 1;
    if (!od_host_3d_comp_matrix(&matrices[k], &m, &m)) return false;
  }
  for (int axis = 0; axis < 3; ++axis) {
    double d = m.translation[axis] - record.wrap_anchor[axis];
    const double period = record.wrap_period[axis];
    if (period > 0 && std::fabs(d) > 16384) d += d > 0 ? -period : period;
    if (d < -32768 || d > 32767) record.discrete = 1;
  }
  return true;
}

// Steps 2 to 4 for object i: the source record; false skips the object.
bool build_record(const State& s, uint32_t i, const Model& model, const MotionPose& camera, Host3dMatrix* matrices,
                  MotionRecord& r) {
  const Frame& f = s.frame;
  const WorldModelEntry& o = f.entries[i];
  const WorldModelsBuildInput& in = f.input;
  const WorldModelsGteRegisters& gte = f.result.gte;
  r.camera_pose = camera;
  const uint32_t address = physical(f.table + kObjectStride * i);
  r.entity_key = (kEntityTag << 32) | address;
  const uint32_t digest_words[4] = {model.header, model.vertices, model.groups, model.vertex_count};
  r.source_words[0] = od_render_resource_digest(digest_words, sizeof digest_words);
  r.source_words[1] = 1;
  r.source_words[2] = kSourceWord2;
  r.chain = 1;
  r.mode = OD_RENDER_MOTION_MODE_CHAIN;
  r.wrap_anchor[0] = std::floor(in.camera_x / 4096.0);
  r.wrap_anchor[2] = -std::floor(in.camera_z / 4096.0);
  r.wrap_period[0] = in.world_width_x * 2048.0;
  r.wrap_period[2] = in.world_width_z * 2048.0;
  r.unit_scale = 0.5;
  r.screen_offset_x = gte.screen_offset_x / 65536.0;
  r.screen_offset_y = gte.screen_offset_y / 65536.0;
  r.projection_distance = gte.projection_distance;
  const uint32_t chain = o.sub_transform_count;
  r.entry_count = chain + 1u;
  for (uint32_t k = 0; k < r.entry_count; ++k) {
    MotionEntry& e = r.entries[k];
    const bool last = k == chain;
    if (last) {
      matrices[k] = entry_matrix(o.matrix, o.position);
      e.part_id = address;
    } else {
      const WorldModelSubTransform& link = o.first_sub_transform[chain - 1 - k];
      matrices[k] = entry_matrix(link.matrix, link.translation);
      e.part_id = physical(link.link);
    }
    e.parent_index = int32_t(k) - 1;
    if (last && chain) {
      e.s16_translation = 1;
      for (int32_t& t : matrices[k].translation)
        if (!fits16(t)) {
          t = t < 0 ? -32768 : 32767;
          od_render_motion_note(kClampNote, e.part_id);
        }
    }
    if (!od_render_motion_decompose(&matrices[k], &e.local_pose)) return false;
  }
  if (!compose(matrices, r.entry_count, r)) return false;
  if (r.discrete) od_render_motion_note(kDiscreteNote, address);
  MotionEntry& bound = r.entries[r.entry_count - 1];
  bound.bindable = 1;
  const Host3dMatrix& guest = f.templates[i].matrix;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) bound.guest_rotation[3 * row + col] = guest.rotation[row][col];
  for (int a = 0; a < 3; ++a) bound.guest_translation[a] = guest.translation[a];
  return true;
}

bool watch(uint32_t address, uint32_t length, const od_render_motion_handle& handle) {
  od_render_resource_watch_add(physical(address), length);
  return od_render_motion_watch(address, length, handle) != 0;
}

}  // namespace

void publish_motion(const PsxCpuContext& ctx, const WorldModelsHookServices& services) {
  State& s = state();
  for (uint32_t i = 0; i < OD_WORLD_MODELS_MAX_OBJECTS; ++i) {
    s.handles[i] = od_render_motion_handle{};
    s.bindable[i] = 0;
  }
  s.scope = MotionScope{};
  if (!services.motion_scope || !services.motion_scope(OD_WORLD_MODELS_PREPARE_ROUTE, &s.scope)) return;
  // Every object of the frame is seen from the one captured view.
  MotionPose camera{};
  if (!od_render_motion_camera_from_view(&s.frame.input.camera, &camera)) return;
  static MotionRecord record;
  static Host3dMatrix matrices[OD_WORLD_MODELS_MAX_CHAIN];
  static bool read[OD_WORLD_MODELS_MAX_OBJECTS];
  for (uint32_t i = 0; i < s.frame.result.template_count; ++i) read[i] = header_read(services, s.frame.entries[i]);
  forget_packet_areas(ctx, s.frame, read);
  for (uint32_t i = 0; i < s.frame.result.template_count; ++i) {
    const WorldModelEntry& o = s.frame.entries[i];
    Model model{};
    if (!read[i] || !read_model(ctx, services, o, model)) continue;
    // Publication copies the header and the counted entries into a zeroed
    // block of its own, so only those are cleared here.
    std::memset(&record, 0, offsetof(MotionRecord, entries) + sizeof(MotionEntry) * (o.sub_transform_count + 1u));
    if (!build_record(s, i, model, camera, matrices, record)) continue;
    od_render_motion_handle handle{};
    if (!od_render_motion_publish(&s.scope, &record, &handle)) continue;
    const uint32_t address = s.frame.table + kObjectStride * i;
    bool watched = watch(address + 64, 4, handle);
    watched = watch(model.header, kHeaderBytes, handle) && watched;
    watched = watch(model.vertices, 8 * model.vertex_count, handle) && watched;
    if (model.group_bytes) watched = watch(model.groups, model.group_bytes, handle) && watched;
    if (!watched) continue;
    s.handles[i] = handle;
    s.bindable[i] = record.entry_count - 1;
  }
}

}  // namespace world_models
