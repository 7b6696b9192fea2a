// The world models' per-model build (see world_model_templates.h).
#include "game/world_map/models/world_model_templates.h"

#include <cstring>

// Turns each active model table entry into a camera-space matrix, a projection state and a kind
// chosen by the depth of the model's origin. A first pass validates the entries and adds up their
// chain links, so the second can write templates and transforms without bounds checks. Each entry
// is composed outward through its chain, wrapped to the camera's side of the world, scaled by half
// and composed with the camera. The running link count in the summary doubles as the write
// position in the shared transform array. An error ends the build and leaves the templates done so
// far in place.
const uint8_t od_world_models_depth_modes[OD_WORLD_MODELS_MODEL_TYPES] = {4, 4, 5, 5, 0, 0, 2, 2, 3, 3};

namespace {

// The guest keeps z pointing away from the camera; the GTE wants it negated.
Host3dMatrix with_translation(const Host3dMatrix& m, const int32_t t[3]) {
  Host3dMatrix out = m;
  out.translation[0] = t[0];
  out.translation[1] = t[1];
  // Negating in unsigned arithmetic keeps INT32_MIN defined: it wraps to itself, where a signed
  // negation would overflow.
  out.translation[2] = int32_t(0u - uint32_t(t[2]));
  return out;
}

// One wrap around the world's width brings a model next to the camera.
int64_t wrap_once(int64_t v, int32_t width) {
  // A width of 32 gives a span of 65536, so an offset of 60000 becomes -5536. Offsets from -0x4000
  // to 0x4000 stay as they are, and one several spans away moves by a single span.
  const int64_t span = int64_t(width) * 2048;
  if (v < -0x4000) return v + span;
  if (v > 0x4000) return v - span;
  return v;
}

Host3dState camera_state(const Host3dMatrix& camera) {
  Host3dState s{};
  // The copy relies on Host3dState beginning with the layout of Host3dMatrix; the rest of the
  // state stays zero.
  std::memcpy(&s, &camera, sizeof camera);
  return s;
}

uint32_t check_entries(const WorldModelsBuildInput& in, uint64_t* links) {
  uint64_t total = 0;
  for (int32_t i = 0; i < in.entry_count; ++i) {
    const WorldModelEntry& e = in.entries[i];
    // Skipped entries are not validated, so their type and chain may hold anything.
    if (e.inactive) continue;
    if (e.model_type < 0 || uint32_t(e.model_type) >= OD_WORLD_MODELS_MODEL_TYPES)
      return OD_WORLD_MODELS_BUILD_UNSUPPORTED;
    if (e.sub_transform_count && !e.first_sub_transform) return OD_WORLD_MODELS_BUILD_MISSING;
    total += e.sub_transform_count;
    // The summary counts applied links in 32 bits, so a larger total is refused here.
    if (total > UINT32_MAX) return OD_WORLD_MODELS_BUILD_UNSUPPORTED;
  }
  *links = total;
  return OD_WORLD_MODELS_BUILD_OK;
}

// The entry's matrix composed outward through its chain, then made relative
// to the camera: the translation that goes into the camera composition.
uint32_t model_matrix(const WorldModelsBuildInput& in, const WorldModelEntry& e, WorldModelTransform* transforms,
                      WorldModelsBuildSummary& summary, Host3dMatrix* out, int32_t point[3]) {
  Host3dMatrix m = with_translation(e.matrix, e.position);
  for (uint32_t k = 0; k < e.sub_transform_count; ++k) {
    const WorldModelSubTransform& link = e.first_sub_transform[k];
    // Transforms of successive entries follow each other without gaps.
    WorldModelTransform& t = transforms[summary.sub_transform_count++];
    t.link = link.link;
    t.x = link.translation[0];
    t.y = link.translation[1];
    t.z_negated = int32_t(0u - uint32_t(link.translation[2]));
    const Host3dMatrix sub = with_translation(link.matrix, link.translation);
    // The link is the outer factor and m is both input and output, so the links must be applied in
    // chain order.
    if (!od_host_3d_comp_matrix(&sub, &m, &m)) return OD_WORLD_MODELS_BUILD_FAILED;
  }
  const int64_t x = wrap_once(int64_t(m.translation[0]) - (in.camera_x >> 12), in.world_width_x);
  // The stored z is negated, so it is turned back before the camera is subtracted and negated
  // again afterwards: a stored -100 with the camera at 40 gives 60, stored as -60. The shift drops
  // the 12 fraction bits.
  const int64_t z = wrap_once(-int64_t(m.translation[2]) - (in.camera_z >> 12), in.world_width_z);
  m.translation[0] = int32_t(x);
  m.translation[2] = int32_t(-z);
  point[0] = m.translation[0], point[1] = m.translation[1], point[2] = m.translation[2];
  *out = m;
  return OD_WORLD_MODELS_BUILD_OK;
}

uint32_t build_template(const WorldModelsBuildInput& in, const WorldModelEntry& e, uint32_t depth_limit,
                        WorldModelTransform* transforms, WorldModelsBuildSummary& summary, WorldModelTemplate& t) {
  Host3dMatrix m;
  int32_t point[3];
  if (uint32_t code = model_matrix(in, e, transforms, summary, &m, point)) return code;
  const Host3dVector half{2048, 2048, 2048};  // the rotation at half scale (4096 = 1.0)
  if (!od_host_3d_scale_matrix(&m, &half)) return OD_WORLD_MODELS_BUILD_FAILED;
  if (!od_host_3d_comp_matrix(&in.camera, &m, &t.matrix)) return OD_WORLD_MODELS_BUILD_FAILED;

  Host3dState& s = t.state;
  std::memcpy(&s, &t.matrix, sizeof t.matrix);
  s.screen_offset_x = in.gte.screen_offset_x;
  s.screen_offset_y = in.gte.screen_offset_y;
  s.projection_distance = in.gte.projection_distance;
  s.depth_cue_slope = in.gte.depth_cue_slope;
  s.depth_cue_base = in.gte.depth_cue_base;
  s.average_z_scale = uint32_t(int32_t(in.gte.zsf4));
  const Host3dState camera = camera_state(in.camera);
  double rotation[3][3], translation[3];
  // Only the low 16 bits of each coordinate count here, read as signed: 40000 becomes -25536.
  const double p[3] = {double(int16_t(point[0])), double(int16_t(point[1])), double(int16_t(point[2]))};
  od_host_3d_native_compose_rotation(&camera, m.rotation, rotation);
  od_host_3d_native_transform_point(&camera, p, translation);
  od_host_3d_set_native_transform(&s, rotation, translation);

  const Host3dVertex origin{0, 0, 0, 0};
  ProjectedPosition projected;
  uint32_t flag = 0;
  if (!od_host_3d_rtps(&s, &origin, &projected, &flag)) return OD_WORLD_MODELS_BUILD_FAILED;
  t.origin_flag = int32_t(flag);
  t.origin_sz = projected.screen_z;
  // Bit 31 of the GTE flag is its error summary, so a negative value means the projection failed
  // and its depth is not compared.
  if (t.origin_flag < 0) {
    t.kind = OD_WORLD_MODEL_PROJECTION_ERROR;
  } else if (projected.screen_z < depth_limit) {
    t.kind = OD_WORLD_MODEL_VISIBLE;
    t.group_header = e.group_header;
    t.packet_buffer = e.packet_buffers[in.buffer_index];
    t.ordering_base = in.ordering_base;
    t.depth_mode = od_world_models_depth_modes[e.model_type];
    ++summary.visible_count;
  } else {
    t.kind = OD_WORLD_MODEL_TOO_FAR;
  }
  return OD_WORLD_MODELS_BUILD_OK;
}

}  // namespace

uint32_t od_world_models_build(const WorldModelsBuildInput* input, WorldModelTemplate* templates,
                               uint32_t template_capacity, WorldModelTransform* transforms,
                               uint32_t transform_capacity, WorldModelsBuildSummary* summary) {
  if (!summary) return OD_WORLD_MODELS_BUILD_MISSING;
  std::memset(summary, 0, sizeof *summary);
  if (!input) return OD_WORLD_MODELS_BUILD_MISSING;
  const WorldModelsBuildInput& in = *input;
  summary->scale[0] = summary->scale[1] = summary->scale[2] = 2048;
  summary->three = 3;
  // An empty table succeeds without arrays, with the scale and the constant already in the
  // summary.
  if (in.entry_count <= 0) return OD_WORLD_MODELS_BUILD_OK;

  const uint32_t count = uint32_t(in.entry_count);
  if (!in.entries || !templates) return OD_WORLD_MODELS_BUILD_MISSING;
  if (in.buffer_index > 1) return OD_WORLD_MODELS_BUILD_UNSUPPORTED;
  uint64_t links = 0;
  if (uint32_t code = check_entries(in, &links)) return code;
  if (links && !transforms) return OD_WORLD_MODELS_BUILD_MISSING;
  if (template_capacity < count || transform_capacity < links) return OD_WORLD_MODELS_BUILD_CAPACITY;

  std::memset(templates, 0, sizeof *templates * count);
  summary->entry_count = count;
  const uint32_t depth_limit = od_host_3d_native_view_depth_limit(OD_WORLD_MODELS_DEPTH_LIMIT);
  for (uint32_t i = 0; i < count; ++i) {
    WorldModelTemplate& t = templates[i];
    t.entry_index = i;
    t.kind = OD_WORLD_MODEL_INACTIVE;
    if (in.entries[i].inactive) continue;
    if (uint32_t code = build_template(in, in.entries[i], depth_limit, transforms, *summary, t)) return code;
  }
  return OD_WORLD_MODELS_BUILD_OK;
}
