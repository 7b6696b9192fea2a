// The world model repository's templates as the world models read and
// update them, and the packet copies that move them to the frame's buffers.
#include "game/producers/world_models/world_model_repository.h"
#include "game/producers/world_models/world_model_repository_internal.h"

using namespace world_model_repository;

namespace {

// Finds packet templates for the world models and carries them along when the guest copies an area
// of packets. Reads and word updates look a slot up by the packet's physical address and accept it
// only when the identity the caller gives matches. A packet copy is followed in two halves that
// share the repository's state: the first keeps the arguments, the second proves the result
// against registers and memory, then writes templates for the destination. A copy that fails its
// proof ends in invalidate_all.
uint32_t read_fails(uint32_t code) {
  state().read_failure = code;
  return 0;
}

// Where a missed packet lies: 1 in a completed copy's source, 2 its
// destination, 0 neither; the copy's index beside it.
void note_first_miss(uint32_t header, uint32_t area, uint32_t packet) {
  State& s = state();
  WorldModelRepositorySnapshot& snap = s.snapshot;
  if (snap.first_miss_packet) return;
  snap.first_miss_header = header;
  snap.first_miss_area = area;
  snap.first_miss_packet = packet;
  for (uint32_t i = 0; i < snap.completed_copies && i < kMaxCopies; ++i) {
    const CompletedCopy& c = s.completed[i];
    const auto in = [&](uint32_t base) {
      // The end is formed in 64 bits so that it cannot wrap. The end itself is outside: a copy of
      // 0x100 bytes at 0x1000 holds 0x10FC but not 0x1100.
      return packet >= physical(base) && packet < uint64_t{physical(base)} + c.length;
    };
    if (in(c.source) || in(c.destination)) {
      snap.first_miss_where = in(c.source) ? 1 : 2;
      snap.first_miss_copy = i;
      return;
    }
  }
}

bool copy_fails(uint32_t stage) {
  state().snapshot.copy_stage = stage;
  invalidate_all();
  return false;
}

}  // namespace

uint32_t od_render_world_model_repository_read_packet_template(const PsxCpuContext* ctx, uint32_t header,
                                                               uint32_t area_base, uint32_t packet, uint32_t source,
                                                               uint8_t type, uint32_t* out_words, uint32_t word_count,
                                                               uint64_t* out_serial) {
  if (!ctx || !out_words || !out_serial || type >= OD_WORLD_MODEL_PRIMITIVE_TYPES || word_count < 1 ||
      word_count > OD_WORLD_MODEL_MAX_WORDS)
    return read_fails(OD_WORLD_MODEL_READ_ARGUMENTS);
  const WorldModelRepositoryTemplate* t = template_slot(physical(packet), false);
  if (!t) {
    note_first_miss(physical(header), physical(area_base), physical(packet));
    return read_fails(OD_WORLD_MODEL_READ_NO_TEMPLATE);
  }
  const uint32_t code = t->state != 1                      ? OD_WORLD_MODEL_READ_STALE
                        : !t->serial                       ? OD_WORLD_MODEL_READ_NO_SERIAL
                        : t->context != ctx                ? OD_WORLD_MODEL_READ_CONTEXT
                        : t->header != physical(header)    ? OD_WORLD_MODEL_READ_HEADER
                        : t->area_base != physical(area_base) ? OD_WORLD_MODEL_READ_AREA
                        : t->type != type                  ? OD_WORLD_MODEL_READ_TYPE
                        : t->word_count != word_count      ? OD_WORLD_MODEL_READ_WORD_COUNT
                        : t->source != physical(source)    ? OD_WORLD_MODEL_READ_SOURCE
                                                           : OD_WORLD_MODEL_READ_OK;
  if (code) return read_fails(code);
  for (uint32_t i = 0; i < word_count; ++i) out_words[i] = t->words[i];
  *out_serial = t->serial;
  // This is 1, since other states were refused above. A good read leaves an earlier failure code
  // standing, so a code belongs to this read only after a clear.
  return t->state;
}

uint32_t od_render_world_model_repository_template_read_failure(void) { return state().read_failure; }
void od_render_world_model_repository_clear_template_read_failure(void) { state().read_failure = 0; }

// The low two bits are dropped because the look needs a word-aligned address. Identity is not
// checked: the caller must compare state, context and serial itself.
const WorldModelRepositoryTemplate* od_render_world_model_repository_find_template(uint32_t packet) {
  return template_slot(physical(packet) & ~3u, false);
}

void od_render_world_model_repository_prefetch_template(uint32_t packet) {
  // Every line of the slot: the look reads its generation, packet and flags
  // (past the first line), the read its words.
  const char* bytes = reinterpret_cast<const char*>(&state().templates[first_slot(physical(packet) & ~3u)]);
  __builtin_prefetch(bytes);
  __builtin_prefetch(bytes + 64);
  __builtin_prefetch(bytes + sizeof(WorldModelRepositoryTemplate) - 1);
}

uint32_t od_render_world_model_repository_update_template_words(uint32_t packet, const PsxCpuContext* ctx,
                                                                uint64_t serial, const uint32_t* words,
                                                                uint32_t word_count, uint32_t mask) {
  // The count is bounded before it serves as a shift. A mask bit past the last word refuses the
  // update: with 6 words, 0x3F passes and 0x40 does not.
  if (!ctx || !words || !serial || word_count < 1 || word_count > OD_WORLD_MODEL_MAX_WORDS || (mask >> word_count))
    return 0;
  WorldModelRepositoryTemplate* t = template_slot(physical(packet), false);
  if (!t || t->state != 1 || t->context != ctx || t->serial != serial || t->word_count != word_count) return 0;
  for (uint32_t i = 0; i < word_count; ++i)
    if ((mask >> i) & 1) t->words[i] = words[i];
  return t->state;
}

void od_render_world_model_repository_begin_packet_copy(PsxCpuContext* ctx, bool enabled,
                                                        const WorldModelRepositoryServices* services) {
  // A call with another return address is left alone. A null context is not filtered here: it
  // fails the next check and invalidates.
  if (!enabled || (ctx && physical(ctx->gpr[31]) != physical(0x80084778u))) return;
  State& s = state();
  count(s.snapshot.copy_begins);
  s.snapshot.copy_stage = OD_WORLD_MODEL_COPY_BEGIN;
  if (!complete(services) || !loads(ctx) || s.initializer.active || s.copy.active) return invalidate_all();
  const uint32_t a0 = ctx->gpr[4], a1 = ctx->gpr[5], a2 = ctx->gpr[6];
  s.snapshot.copy_destination = a0;
  s.snapshot.copy_source = a1;
  s.snapshot.copy_length = a2;
  s.snapshot.copy_stage = OD_WORLD_MODEL_COPY_ARGUMENTS;
  // Sums in 64 bits show an overflow: 0xFFFFFFF0 with length 0x10 gives 0x100000000 and is
  // refused.
  if (a2 == 0 || uint64_t{a0} + a2 > 0xFFFFFFFFull || uint64_t{a1} + a2 > 0xFFFFFFFFull ||
      !services->readable(a0, a2, 4, 0) || !services->readable(a1, a2, 4, 0))
    return invalidate_all();
  s.copy = Copy{true, a2, ctx, a0, a1};
  s.snapshot.copy_stage = OD_WORLD_MODEL_COPY_DONE;
}

void od_render_world_model_repository_finish_packet_copy(PsxCpuContext* ctx, bool enabled,
                                                         const WorldModelRepositoryServices* services) {
  State& s = state();
  if (!s.copy.active) return;
  const Copy copy = s.copy;
  // The pending copy is dropped before the first check, so no exit leaves it active to block the
  // next begin.
  s.copy = Copy{};
  if (!enabled) return;
  count(s.snapshot.copy_finishes);
  s.snapshot.copy_stage = OD_WORLD_MODEL_COPY_FINISH;
  if (!complete(services) || !loads(ctx) || ctx != copy.context || s.initializer.active) return invalidate_all();
  // The copy must have run to its end: a2 is down to 0, v0 holds the old destination, and a0 and
  // a1 have each moved on by the length.
  if (ctx->gpr[6] != 0) return invalidate_all();
  s.snapshot.copy_stage = OD_WORLD_MODEL_COPY_REMAINING;
  if (ctx->gpr[2] != copy.destination || ctx->gpr[4] != copy.destination + copy.length ||
      ctx->gpr[5] != copy.source + copy.length)
    return invalidate_all();
  s.snapshot.copy_stage = OD_WORLD_MODEL_COPY_REGISTERS;
  // Only a copy onto the area directly behind its source is followed. With source 0x80100000 and
  // length 0x8000 the destination must be 0x80108000.
  if (copy.destination != copy.source + copy.length || !services->readable(copy.destination, copy.length, 4, 0) ||
      !services->readable(copy.source, copy.length, 4, 0))
    return invalidate_all();

  const uint32_t from = physical(copy.source), to = physical(copy.destination), end = from + copy.length;
  std::vector<WorldModelRepositoryTemplate> moved;
  uint32_t position = from;
  // The templates must tile the source without a gap: each starts where the last ended and bears
  // the next index. Packets of 7 and 9 words lie at offsets 0 and 28, and a third must start at
  // 64.
  for (uint32_t index = 0; position < end; ++index) {
    const WorldModelRepositoryTemplate* t = template_slot(position, false);
    if (!t) return void(copy_fails(OD_WORLD_MODEL_COPY_MISSING));
    if (t->state != 1 || !t->serial || t->context != ctx || t->area_base != from || t->primitive_index != index)
      return void(copy_fails(OD_WORLD_MODEL_COPY_MISMATCH));
    for (uint32_t w = 0; w < t->word_count; ++w) {
      const uint32_t offset = position - from + 4 * w;
      // The loads use the guest's own addresses, while the slots go by physical ones.
      if (ctx->load32(copy.source + offset) != t->words[w] || ctx->load32(copy.destination + offset) != t->words[w])
        return void(copy_fails(OD_WORLD_MODEL_COPY_WORD));
    }
    // Taken by value, so that filling a destination slot below cannot change a template still to
    // be moved.
    moved.push_back(*t);
    position += 4u * t->word_count;
  }
  s.snapshot.copy_stage = OD_WORLD_MODEL_COPY_COPYING;
  for (WorldModelRepositoryTemplate t : moved) {
    WorldModelRepositoryTemplate* slot = template_slot(to + (t.packet - from), true);
    if (!slot) return invalidate_all();
    t.area_base = to;
    // The packet keeps its offset in the area: moving from 0x100000 to 0x108000, packet 0x100024
    // becomes 0x108024. Header, source, index and serial stay as they were.
    t.packet = to + (t.packet - from);
    t.generation = s.generation;
    *slot = t;
    count(s.snapshot.templates_copied);
  }
  // The walk overshoots when the last template is longer than what is left of the area. Its tail
  // was not part of the copy, so the templates are invalidated.
  if (position != end) return invalidate_all();
  if (s.snapshot.completed_copies < kMaxCopies)
    s.completed[s.snapshot.completed_copies++] = CompletedCopy{copy.destination, copy.source, copy.length};
  s.snapshot.copy_stage = OD_WORLD_MODEL_COPY_DONE;
}
