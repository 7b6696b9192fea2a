// The emission callback the builder calls once per primitive at finalize:
// the primitive's motion command, the guest emission service and, in native
// work mode, the exact native draw staged in place of the guest packet.
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/world_models/world_models_internal.h"

namespace world_models {
namespace {

// The class word of a world model's native draw.
constexpr uint32_t kWorldModelClass = 2;
constexpr uint32_t kCommandsAhead = 4;

bool has_handle(const od_render_motion_handle& h) {
  static const od_render_motion_handle kNone{};
  return !od_render_motion_same_handle(&h, &kNone);
}

void copy_vertex(const WorldModelPrimitive& p, uint32_t corner, MotionCommand& c, uint32_t at) {
  c.model_vertices[at][0] = p.vertices[corner].x;
  c.model_vertices[at][1] = p.vertices[corner].y;
  c.model_vertices[at][2] = p.vertices[corner].z;
  c.vertex_numbers[at] = p.vertex_indices[corner];
}

// The first triangle's corners, then for a quadrilateral its second
// triangle (third, second, fourth corner).
void register_command(const State& s, const WorldModelPrimitive& p, const RenderPrimitive& draw,
                      uint32_t packet) {
  MotionCommand command{};
  command.binding.motion = s.handles[p.template_index];
  command.binding.entry_index = s.bindable[p.template_index];
  command.binding.triangle_count = draw.triangle_count;
  static constexpr uint32_t kCorners[6] = {0, 1, 2, 2, 1, 3};
  for (uint32_t i = 0; i < 3u * (draw.triangle_count == 2 ? 2 : 1); ++i) copy_vertex(p, kCorners[i], command, i);
  od_render_motion_register_command(command_address(packet), &command, p.group_header, primitive_id(p));
}

bool stage_native(const od_render_motion_handle& handle, const RenderPrimitive& draw, const WorldModelPrimitive& p,
                  uint32_t packet) {
  const MotionRecord* record = nullptr;
  if (!od_render_motion_view(&record, handle) || !record) return false;
  GpuSemanticDraw semantic{};
  if (od_render_backend_translate_primitive(&draw, &semantic) != OD_RENDER_TRANSLATE_OK) return false;
  od_render_semantic_set_interpolation_identity(&semantic, record->scope_words[2], p.group_header, primitive_id(p));
  return od_render_submission_stage_exact(0, 0, command_address(packet), &semantic) == OD_RENDER_STAGE_OK;
}

// The output's primitive with the class word of a world model's draw. An
// output of the frame's own array carries the class word while the draw is
// in use and gets its own back after, instead of being copied whole (648
// bytes a primitive); any other output is copied.
class ClassedDraw {
 public:
  ClassedDraw(State& s, const WorldModelPrimitiveOutput& output, uint32_t index) {
    if (&output == &s.frame.outputs[index]) {
      own_ = &s.frame.outputs[index].primitive;
      saved_ = own_->reserved;
    } else {
      copy_ = output.primitive;
    }
    draw().reserved = kWorldModelClass;
  }
  ~ClassedDraw() {
    if (own_) own_->reserved = saved_;
  }
  ClassedDraw(const ClassedDraw&) = delete;
  ClassedDraw& operator=(const ClassedDraw&) = delete;
  RenderPrimitive& draw() { return own_ ? *own_ : copy_; }

 private:
  RenderPrimitive* own_ = nullptr;
  uint32_t saved_ = 0;
  RenderPrimitive copy_;
};

}  // namespace

bool emit_primitive(void* c, const WorldModelPrimitiveOutput* output, uint32_t packet, uint32_t index) {
  State& s = *static_cast<State*>(c);
  if (!s.services.guest_emission || index >= s.frame.result.primitive_count || !output) return false;
  // The finalize emits in primitive order: the records a few primitives on
  // load now, and the command table's lines of a nearer one, whose packet
  // address has arrived.
  if (index + kRecordsAhead < s.frame.result.primitive_count)
    prefetch_primitive(s.frame.primitives[index + kRecordsAhead]);
  if (index + kCommandsAhead < s.frame.result.primitive_count)
    od_render_motion_prefetch_command(command_address(s.frame.primitives[index + kCommandsAhead].packet));
  // A template index is below the frame's 256 entries, so the primitive id
  // fits 32 bits.
  const WorldModelPrimitive& p = s.frame.primitives[index];
  ClassedDraw classed(s, *output, index);
  const RenderPrimitive& draw = classed.draw();
  const od_render_motion_handle& handle = s.handles[p.template_index];
  const bool posed = has_handle(handle);
  if (posed) register_command(s, p, draw, packet);
  const uint32_t key = 0x66000000u | ((packet >> 2) & 0x7FFFFu);
  if (!s.services.guest_emission(&draw, packet, key, p.group_header, primitive_id(p))) return false;
  if (!od_render_submission_native_work_mode() || !posed) return true;
  return stage_native(handle, draw, p, packet);
}

}  // namespace world_models
