// The committed frame's temporal coverage: one component per model object,
// its translated anchors, and the interpolated or linked primitives' draws.
#include <vector>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/world_models/world_models_internal.h"

namespace world_models {
namespace {

// The world models' coverages are kind 1 of their route.
constexpr uint32_t kCoverageKind = 1;

struct ObjectKey {
  uint64_t key = 0;  // 0: the object is not covered
  bool posed = false;
};

// The serial of each descriptor's first primitive, for the digests of
// objects without motion; found in one pass when the first is needed.
struct FirstSerials {
  uint64_t serial[OD_WORLD_MODELS_MAX_OBJECTS];
  bool found = false;
  uint64_t of(const State& s, uint32_t object) {
    if (!found) {
      bool seen[OD_WORLD_MODELS_MAX_OBJECTS] = {};
      for (uint32_t p = s.frame.result.primitive_count; p-- > 0;) {
        const WorldModelPrimitive& prim = s.frame.primitives[p];
        serial[prim.template_index] = prim.handle;
        seen[prim.template_index] = true;
      }
      for (uint32_t o = 0; o < OD_WORLD_MODELS_MAX_OBJECTS; ++o)
        if (!seen[o]) serial[o] = 0;
      found = true;
    }
    return serial[object];
  }
};

uint64_t object_digest(const State& s, uint32_t i, const MotionRecord* record, FirstSerials& first) {
  uint64_t words[3] = {s.frame.entries[i].group_header, 0, 0};
  if (record) {
    words[1] = record->source_words[0];
    words[2] = record->source_words[1];
  } else {
    words[1] = first.of(s, i);
  }
  return od_render_resource_digest(words, sizeof words);
}

TemporalCoverageAnchor anchor_record(uint64_t key, const GpuSemanticAnchor& a) {
  TemporalCoverageAnchor r{};
  r.component_id = key;
  r.publication = a.anchor_id;
  r.value[0] = uint32_t(a.corner_identity);
  r.value[1] = uint32_t(a.corner_identity >> 32);
  r.value_valid = a.corner_identity_valid ? 1 : 0;
  r.tag = a.primitive;
  r.position[0] = a.x;
  r.position[1] = a.y;
  r.position[2] = a.native_valid ? a.native_x : a.x;
  r.position[3] = a.native_valid ? a.native_y : a.y;
  r.depth = uint16_t(a.view_depth_valid ? a.view_depth : 0);
  r.position_valid = 1;
  r.key = a.anchor_slot;
  r.sub_key = uint32_t(a.anchor_id);
  r.present = 1;
  return r;
}

}  // namespace

bool publish_coverage() {
  if (!od_render_submission_native_work_mode()) return true;
  const State& s = state();
  const Frame& f = s.frame;
  const uint32_t models = f.result.template_count;
  if (models > OD_WORLD_MODELS_MAX_OBJECTS) return false;
  // Kept across frames so that a commit does not allocate.
  static std::vector<ObjectKey> keys;
  static std::vector<TemporalCoverageComponent> components;
  static std::vector<TemporalCoverageAnchor> anchors;
  static std::vector<CoverageCommand> commands;
  keys.assign(models, ObjectKey{});
  components.clear();
  anchors.clear();
  commands.clear();
  FirstSerials first;
  for (uint32_t i = 0; i < models; ++i) {
    if (f.entries[i].inactive) continue;
    const MotionRecord* record = nullptr;
    const bool posed = od_render_motion_view(&record, s.handles[i]) && record;
    const uint32_t address = physical(f.table + 84 * i);
    keys[i].key = (uint64_t{i} + 1) | (uint64_t{address} << 32);
    keys[i].posed = posed;
    TemporalCoverageComponent c{};
    c.component_id = keys[i].key;
    c.producer_word = object_digest(s, i, posed ? record : nullptr, first);
    c.draw_key = posed ? record->scope_words[2] : od_render_submission_temporal_scene();
    c.draw_key_word = f.entries[i].group_header;
    components.push_back(c);
  }
  for (uint32_t a = 0; a < s.translated_count; ++a) {
    const uint32_t object = f.anchors[a].template_index;
    if (object >= keys.size() || !keys[object].key) return false;
    anchors.push_back(anchor_record(keys[object].key, s.translated[a]));
  }
  for (uint32_t p = 0; p < f.result.primitive_count; ++p) {
    const WorldModelPrimitiveOutput& o = f.outputs[p];
    if (!o.drawn_natively[0] && !o.written_by_guest) continue;
    const uint32_t object = f.primitives[p].template_index;
    if (object >= keys.size() || !keys[object].key) return false;
    // An object without motion staged no native draws: its primitives stay
    // the guest's and have nothing to cover.
    if (!keys[object].posed) continue;
    commands.push_back(CoverageCommand{command_address(f.primitives[p].packet), keys[object].key});
  }
  return od_render_submission_publish_temporal_coverage(OD_WORLD_MODELS_PREPARE_ROUTE, kCoverageKind,
                                                        components.data(), uint32_t(components.size()),
                                                        anchors.data(), uint32_t(anchors.size()), commands.data(),
                                                        uint32_t(commands.size()));
}

}  // namespace world_models
