// The pipeline's support entry points: the packet-template observers that
// feed the model repository.
#include "game/authority/composition/runtime_composition.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_state.h"

using model_pipeline::kClut;
using model_pipeline::kPacketCursor;
using model_pipeline::kTexturePage;

namespace {

constexpr uint32_t kFt4TemplateRoutine = 0x8002D100u;

}  // namespace

using namespace model_pipeline;

// A stored template is what seam_template_material later looks up, by packet first and then by
// descriptor. The descriptor comes from guest register 16 and the packet from the cursor word.
void od_render_model_sprite_pipeline_observe_ft4_template(PsxCpuContext* ctx, uint32_t mode,
                                                          const ModelPipelineServices* family,
                                                          const ModelRepositoryServices* repository) {
  if (!ctx || !ctx->load32 || !ctx->load16) return;
  ModelPacketTemplate t{};
  // In mode 2 a proof must be issued before any guest word is read; in other modes the template
  // keeps its zeroed proof.
  if (mode == 2 && (!family || !family->proof || !family->proof->issue ||
                    !family->proof->issue(kFt4TemplateRoutine, &t.proof)))
    return;
  const uint32_t descriptor = ctx->gpr[16], packet = ctx->load32(kPacketCursor);
  // Checking both the first and third words covers the 12 bytes read below: the command at 0 and
  // four UV halfwords at 4 to 10.
  if (!od_render_runtime_word_address_is_valid(descriptor) || !od_render_runtime_word_address_is_valid(descriptor + 8) ||
      !od_render_runtime_word_address_is_valid(packet))
    return;
  // Keys keep only the low 21 bits, word aligned, so 0x80059424 would become 0x59424.
  t.packet_address = packet & 0x1FFFFCu;
  t.descriptor_address = descriptor & 0x1FFFFCu;
  t.command_word = ctx->load32(descriptor);
  for (uint32_t k = 0; k < 4; ++k) t.uv[k] = uint16_t(ctx->load16(descriptor + 4 + 2 * k));
  t.texture_page = uint16_t(ctx->load16(kTexturePage));
  t.clut = uint16_t(ctx->load16(kClut));
  t.valid = 1;
  if (!od_render_model_repository_store_template(&t)) return;
  // The watches take the unmasked addresses, and 12 bytes is the descriptor span just read.
  // Without a watch service the template is still stored and counted.
  if (repository && repository->watch_add) {
    repository->watch_add(packet, 40);
    repository->watch_add(descriptor, 12);
  }
  ++model().counters.ft4_templates;
}
