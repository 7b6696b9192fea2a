/*
 * Reads a missed GP0 packet back from guest memory and has the GPU's decoders turn it into a
 * semantic draw. The request must pass the authority's admission and gate, then the checks of
 * address, length and visual, before a word is read. The visual is written on success alone,
 * though a decoder may have touched the draw before a later refusal.
 */
#include "game/native_render/submission/shared_packet.h"

#include "runtime/gpu/gpu.h"

namespace {

const SharedPacketGpuServices kGpu = {
    OD_RENDER_SHARED_PACKET_MAX_WORDS, gpu_gp0_command_word_count, gpu_native_environment_get,
    gpu_native_semantic_from_gp0,      gpu_native_line_semantic_from_gp0,
};

constexpr uint32_t kAdmitted = 2;

bool complete(const SharedPacketServices& s) {
  return s.read_word && s.gpu && s.admission && s.gate && s.sequence && s.generation && s.gpu->command_word_count &&
         s.gpu->environment && s.gpu->polygon && s.gpu->line;
}

// The packet's first word, from the request's command id.
bool packet_address(const GuestRenderNativeStreamMissRequest& r, uint64_t& out) {
  switch (r.gp0_source_kind) {
    case 1:
    case 2:
    case 4: out = r.command_id; return true;
    case 3:
      // For this kind the command must be the word right after the source base: a base of
      // 0x80100000 goes with command id 0x00100004.
      if (r.command_id <= 3 || r.command_id != ((r.source_base + 4) & 0x1FFFFFFFu)) return false;
      out = r.command_id;
      return true;
    default: return false;
  }
}

}  // namespace

const SharedPacketGpuServices* od_render_shared_packet_gpu_environment_services(void) { return &kGpu; }

bool od_render_shared_packet_resolve(const GuestRenderNativeStreamMissRequest* r, GuestRenderNativeStreamVisualId* visual,
                                     GpuSemanticDraw* out, const SharedPacketServices* s) {
  if (!r || !visual || !out || !s || !complete(*s)) return false;
  uint64_t admission_value = 0;
  if (s->admission(r, &admission_value) != kAdmitted) return false;
  uint64_t gate_value = 0;
  const bool gate = s->gate(&gate_value);
  if (!gate) return false;
  uint64_t address = 0;
  if (!packet_address(*r, address) || (address >> 32) || (address & 3)) return false;
  // The signed cast makes opcodes from 0x80 up negative, so this admits 0x20 to 0x7F.
  if (int8_t(uint8_t(r->opcode)) < 32 || r->word_count == 0 || r->word_count > s->gpu->max_words) return false;
  const uint64_t sequence = s->sequence(gate_value);
  // All ones would wrap to scene 0 in the additions below.
  if (sequence == ~uint64_t{0} || s->generation() == 0) return false;
  if (r->visual.scene_id != 0 && r->visual.scene_id != sequence + 1) return false;
  const int32_t expected = s->gpu->command_word_count(uint8_t(r->opcode));
  // A negative count sets no fixed length and leaves it to the decoder; a positive one must equal
  // the request's count.
  if (expected == 0 || (expected > 0 && uint64_t(expected) != r->word_count)) return false;
  uint32_t words[OD_RENDER_SHARED_PACKET_MAX_WORDS];
  for (uint64_t i = 0; i < r->word_count; ++i) words[i] = s->read_word(uint32_t(address + 4 * i));
  // The top byte of the first word is the GP0 command, so a difference means that memory does not
  // hold the requested packet.
  if ((words[0] >> 24) != (r->opcode & 0xFF)) return false;
  GpuNativeEnvironment env;
  s->gpu->environment(&env);
  const uint8_t op = uint8_t(r->opcode);
  // GP0 commands 0x40 to 0x5F draw lines and have a decoder of their own.
  const int decoded = op >= 0x40 && op <= 0x5F ? s->gpu->line(words, r->word_count, &env, out)
                                               : s->gpu->polygon(words, int(r->word_count), &env, out);
  if (decoded != 1) return false;
  if (out->interpolation_scene != 0 && out->interpolation_scene != r->source_key.writer) return false;
  *visual = r->visual.scene_id ? r->visual : GuestRenderNativeStreamVisualId{sequence + 1, 0};
  return gate;
}
