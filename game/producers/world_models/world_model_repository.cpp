// The world model repository's initializer observation: entry, the GTE's
// colour stores, each primitive handler's success and the return, where the
// packets the initializer wrote become templates (see
// world_model_repository.h).
#include "game/producers/world_models/world_model_repository.h"

#include <cstring>

#include "game/producers/model/model_repository.h"
#include "game/producers/world_models/world_model_repository_internal.h"

// The game's primitive descriptors as the repository expects them.
PSX_DEFINE const WorldModelPrimitiveType od_world_model_primitive_types[OD_WORLD_MODEL_PRIMITIVE_TYPES] = {
    {0x8002CDCC, 4, 20, 4, 0x002, 1},  {0x8002D814, 8, 32, 7, 0x002, 1},  {0x8002D6AC, 4, 28, 6, 0x02A, 0},
    {0x8002DA14, 8, 40, 9, 0x092, 0},  {0x8002CF34, 4, 20, 4, 0x000, 0},  {0x8002D984, 8, 32, 7, 0x000, 0},
    {0x8002D77C, 4, 28, 6, 0x02A, 0},  {0x8002DA14, 8, 40, 9, 0x092, 0},  {0x8002CF58, 4, 24, 4, 0x002, 1},
    {0x8002D530, 12, 40, 9, 0x002, 1}, {0x8002D180, 4, 36, 8, 0x0AA, 0},  {0x8002D244, 12, 52, 12, 0x492, 0},
    {0x8002D0C0, 4, 24, 5, 0x000, 0},  {0x8002D0E4, 12, 40, 9, 0x000, 0}, {0x8002D180, 4, 36, 8, 0x0AA, 0},
    {0x8002D244, 12, 52, 12, 0x492, 0}, {0x8002DAFC, 4, 32, 7, 0x000, 0},
};

namespace world_model_repository {

// Built on the first call and never freed, so no destructor runs at exit while a hook might still
// use it.
State& state() {
  static State* s = new State();
  return *s;
}

// Moving the generation on makes every template stale without touching the table. next_serial is
// left alone, so colour notes and successes of earlier calls cannot match a later one.
void invalidate_all() {
  State& s = state();
  s.copy = Copy{};
  s.snapshot.completed_copies = 0;
  s.initializer = Initializer{};
  // At the wrap the table is really cleared; otherwise a record left from an early generation
  // would count as current once the numbers came round again.
  if (s.generation == 0xFFFFFFFFu) {
    std::fill(s.templates.begin(), s.templates.end(), WorldModelRepositoryTemplate{});
    s.generation = 1;
  } else {
    ++s.generation;
  }
  od_render_model_repository_reset_templates();
}

// Masking with the slot count less one needs a power of two.
uint32_t first_slot(uint32_t address) { return ((address >> 2) ^ (address >> 13)) & (OD_WORLD_MODEL_TEMPLATE_SLOTS - 1); }

// Linear probe for a physical packet address. Without allocate it gives the matching record,
// whatever its state, or null; with allocate, a slot the caller must fill with the current
// generation, or null when the table is full of live packets.
WorldModelRepositoryTemplate* template_slot(uint32_t address, bool allocate) {
  State& s = state();
  const uint32_t start = first_slot(address);
  WorldModelRepositoryTemplate* stale = nullptr;
  for (uint32_t i = 0; i < OD_WORLD_MODEL_TEMPLATE_SLOTS; ++i) {
    WorldModelRepositoryTemplate& t = s.templates[(start + i) & (OD_WORLD_MODEL_TEMPLATE_SLOTS - 1)];
    // A slot of another generation counts as free and ends the chain, so single records must not
    // be given an older generation: later ones in the chain would no longer be found.
    if (t.generation != s.generation) return allocate ? &t : nullptr;
    if (!t.valid) return allocate ? (stale ? stale : &t) : nullptr;
    if (t.packet == address) return &t;
    // The first retired record is only remembered, since the address itself may follow further on.
    // It is reused when the probe meets an invalid slot of this generation or has gone round the
    // whole table.
    if (!stale && t.state != 1) stale = &t;
  }
  return allocate ? stale : nullptr;
}

namespace {

constexpr uint32_t kCallers[] = {0x800211BC, 0x80021258, 0x800212E8, 0x800714C4, 0x80084750};

uint32_t colour_index(uint32_t a) { return ((a >> 2) ^ (a >> 11)) & (kColourSlots - 1); }

bool known_caller(uint32_t ra) {
  for (uint32_t c : kCallers)
    if (physical(c) == physical(ra)) return true;
  return false;
}

// The end is added in 64 bits so that it cannot wrap. With an area at 0x1000 of 0x20 bytes, 4
// bytes at 0x101C fit and 1 byte at 0x1020 does not.
bool inside_area(const Initializer& o, uint32_t address, uint32_t bytes) {
  return physical(address) >= physical(o.area) && uint64_t{physical(address)} + bytes <= uint64_t{physical(o.area)} + o.size;
}

void fail() { invalidate_all(); }

// Notes one colour store of the GTE; false when it breaks the observation.
bool note_colour(const PsxCpuContext& ctx, uint32_t address, uint32_t value, const WorldModelRepositoryServices& svc) {
  State& s = state();
  Initializer& o = s.initializer;
  if (o.size < 4 || !svc.readable(address, 4, 4, 0) || !inside_area(o, address, 4)) return false;
  const uint32_t pointer = ctx.load32(kPacketPointer);
  // The game's packet pointer must lie in the area and not beyond the store; it is kept with the
  // note, so walk_model can tell which packet the colour was written for.
  if (!inside_area(o, pointer, 1) || physical(pointer) > physical(address)) return false;
  const uint32_t a = physical(address);
  const uint32_t start = colour_index(a);
  for (uint32_t i = 0; i < kColourSlots; ++i) {
    ColourWrite& c = s.colours[(start + i) & (kColourSlots - 1)];
    const bool same = c.valid && c.serial == o.serial && c.address == a;
    // Slots of earlier serials are taken as free, which is why the notes need no clearing between
    // calls.
    if (c.valid && c.serial == o.serial && !same) continue;
    // A second store to one address replaces the value but is not counted, so colour_notes is the
    // number of distinct addresses that walk_model has to account for.
    if (!same) ++o.colour_notes;
    c = ColourWrite{o.serial, &ctx, physical(o.header), physical(pointer), a, value, 0, 1};
    return true;
  }
  return false;
}

// Expects a physical address, the form in which note_colour files its notes.
ColourWrite* find_colour(uint32_t address, uint64_t serial) {
  State& s = state();
  const uint32_t start = colour_index(address);
  for (uint32_t i = 0; i < kColourSlots; ++i) {
    ColourWrite& c = s.colours[(start + i) & (kColourSlots - 1)];
    // Notes of one serial fill a chain's leading slots (a note takes the first
    // slot not of its serial), so the first slot of another serial ends it.
    if (!c.valid || c.serial != serial) return nullptr;
    if (c.address == address) return &c;
  }
  return nullptr;
}

// The templates of one finished initializer call, or false.
bool walk_model(const PsxCpuContext& ctx, const WorldModelRepositoryServices& svc) {
  // Replays the model's group list and source data beside the written packets and checks each
  // packet against the noted successes and colours. Templates are stored as it goes, so after
  // false the caller must invalidate to drop those already stored.
  State& s = state();
  const Initializer& o = s.initializer;
  const uint32_t groups = ctx.load16(o.header + 6);
  uint32_t group = ctx.load32(o.header + 16), source = ctx.load32(o.header + 20);
  if (!svc.readable(group, 4, 4, 0) || !svc.readable(source, 4, 4, 0)) return false;
  // These run on across the groups: packets lie back to back in the area, and primitive_index
  // numbers the model's primitives, not a group's.
  uint32_t position = o.area, index = 0, successes = 0, colours_used = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    if (!svc.readable(group, 4, 4, 0)) return false;
    const uint8_t type = uint8_t(ctx.load8(group));
    const uint32_t count = ctx.load16(group + 2);
    if (type >= OD_WORLD_MODEL_PRIMITIVE_TYPES || count == 0 || !svc.readable(group, 4 + 8 * count, 4, 0)) return false;
    const WorldModelPrimitiveType& kind = od_world_model_primitive_types[type];
    const uint32_t descriptor = kDescriptors + 40 * type;
    // The descriptor in guest memory must still agree with the built-in table, because the sizes
    // and strides below come from the table.
    if (!svc.readable(descriptor, 40, 4, 0) || physical(ctx.load32(descriptor + 24)) != physical(kind.handler) ||
        ctx.load32(descriptor + 28) != 8 || ctx.load32(descriptor + 32) != kind.stride ||
        ctx.load32(descriptor + 36) != kind.packet_size)
      return false;
    const uint32_t words = kind.packet_size / 4;
    // Bit w stands for packet word w: 0x092 expects colour stores in words 1, 4 and 7. Types with
    // colour_when_lit expect none when a2 is 0.
    const uint16_t colour_mask = kind.colour_when_lit && o.a2 == 0 ? 0 : kind.colour_words;
    for (uint32_t p = 0; p < count; ++p) {
      // Material words (top byte 0xC4 or 0xC8) sit between the primitives' source data.
      for (uint32_t skipped = 0;; ++skipped) {
        if (skipped == 32 || !svc.readable(source, 4, 4, 0)) return false;
        // The byte addition wraps: 0xC4 + 0x3C gives 0 and 0xC8 + 0x3C gives 4, so one sum tests
        // both tags. The limit of 32 ends a run of such words that never reaches a primitive.
        const uint8_t top = uint8_t((ctx.load32(source) >> 24) + 0x3C);
        if (top != 0 && top != 4) break;
        source += 4;
      }
      if (!inside_area(o, position, kind.packet_size) || !svc.readable(position, kind.packet_size, 4, 0) ||
          !svc.readable(source, kind.stride, 4, 0))
        return false;
      // Successes are used up in the order they were noted, so the nth primitive of the walk must
      // be the nth one the handlers reported, at the same packet address.
      if (successes >= o.successes) return false;
      const Success& done = s.successes[successes++];
      if (!done.valid || done.serial != o.serial || done.context != &ctx || done.header != physical(o.header) ||
          done.packet != physical(position) || done.type != type || done.handler != physical(kind.handler))
        return false;
      WorldModelRepositoryTemplate t{};
      for (uint32_t w = 0; w < words; ++w) {
        const uint32_t address = physical(position + 4 * w);
        t.words[w] = ctx.load32(position + 4 * w);
        ColourWrite* c = find_colour(address, o.serial);
        // Must agree both ways: a missing colour store fails, and so does a store into a word the
        // type does not colour.
        if (bool(c) != bool((colour_mask >> w) & 1)) return false;
        if (!c) continue;
        // Only the low 24 bits are compared; the top byte of a packet's colour word can hold the
        // GPU command.
        if (c->context != &ctx || c->header != physical(o.header) || c->packet_pointer != physical(position) ||
            (c->value & 0xFFFFFF) != (t.words[w] & 0xFFFFFF))
          return false;
        if (!c->used) ++colours_used;
        c->used = 1;
      }
      // The tag length has its own table column because it is not always the packet's words less
      // one: type 8 has 6 words and a length of 4.
      if ((t.words[0] >> 24) != kind.tag_length) return false;
      WorldModelRepositoryTemplate* slot = template_slot(physical(position), true);
      if (!slot) return false;
      t.serial = o.serial;
      t.generation = s.generation;
      t.context = &ctx;
      t.header = physical(o.header);
      t.area_base = physical(o.area);
      t.primitive_index = index++;
      t.packet = physical(position);
      t.source = physical(source);
      t.type = type;
      t.word_count = uint8_t(words);
      t.state = 1;
      t.valid = 1;
      *slot = t;
      source += kind.stride;
      position += kind.packet_size;
    }
    // A 4-byte group head is followed by 8 bytes for each primitive, so a group of 3 takes 28
    // bytes.
    group += 4 + 8 * count;
  }
  // Nothing may be left over: no unused success or colour note, and the game's packet pointer must
  // stand just behind the last packet.
  return successes == o.successes && physical(ctx.load32(kPacketPointer)) == physical(position) &&
         colours_used == o.colour_notes;
}

}  // namespace
}  // namespace world_model_repository

using namespace world_model_repository;

void od_render_world_model_repository_initializer_begin(PsxCpuContext* ctx, bool enabled,
                                                        const WorldModelRepositoryServices* services) {
  if (!enabled) return;
  if (!complete(services)) return fail();
  State& s = state();
  const WorldModelRepositoryServices& svc = *services;
  // A begin while another call is open is refused, as the state holds only one. The last serial is
  // never given out, so serials cannot wrap and match old notes.
  if (svc.abort_query() || s.initializer.active || s.next_serial == ~uint64_t{0}) {
    svc.abort_notice();
    return fail();
  }
  if (!loads(ctx)) return fail();
  const uint32_t sp = ctx->gpr[29], a0 = ctx->gpr[4], a1 = ctx->gpr[5], a2 = ctx->gpr[6], ra = ctx->gpr[31];
  uint64_t token = 0;
  // The test for sp below 48 comes before the subtraction, which would otherwise wrap to a high
  // address.
  if (!svc.stack_check(sp) || sp < 48 || !svc.readable(sp - 48, 48, 4, 0) || !svc.readable(a0, 56, 4, 0) ||
      !svc.readable(a1, 4, 4, 0) || a2 >= 4 || !known_caller(ra) || !svc.token(&token))
    return fail();
  const uint32_t size = ctx->load32(a0 + 52), groups = ctx->load16(a0 + 6);
  // An empty model, with no groups and size 0, is accepted, and its area is then not checked for
  // reading as a block.
  if (size % 4 || (groups && size < 4) || (size && !svc.readable(a1, size, 4, 0))) return fail();
  const uint64_t serial = s.next_serial++;
  const uint32_t area = physical(a1);
  // The initializer is about to rewrite this area, so overlapping templates are retired but stay
  // findable. For an area at 0x1000, a 5-word packet at 0x0FF0 ends at 0x1004 and is retired.
  for (WorldModelRepositoryTemplate& t : s.templates)
    if (t.valid && t.generation == s.generation && t.packet < uint64_t{area} + size &&
        uint64_t{t.packet} + 4u * t.word_count > area)
      t.state = 0;
  Initializer& o = s.initializer;
  o = Initializer{true, true, serial, token, ctx, a0, a1, size, ra, sp, a2, 0, 0};
}

void od_render_world_model_repository_observe_color_writes(PsxCpuContext* ctx, uint32_t route_pc,
                                                           const WorldModelRepositoryServices* services) {
  // Without an open initializer call this does nothing, so GTE stores made at other times cost no
  // templates.
  State& s = state();
  if (!s.initializer.active) return;
  if (!complete(services) || !loads(ctx)) return fail();
  if (ctx != s.initializer.context || services->abort_query()) {
    services->abort_notice();
    return fail();
  }
  // Each site stores GTE colour registers (RGB0..RGB2 = data 20..22) at the
  // addresses in these registers; a single store is RGB2.
  static constexpr struct Site {
    uint32_t pc;
    uint8_t count, registers[3];
  } kSites[] = {{0x8004A1AC, 1, {5}}, {0x8004A1E8, 3, {7, 8, 9}}, {0x8004A274, 1, {6}}, {0x8004A2B8, 3, {8, 9, 10}}};
  for (const Site& site : kSites) {
    if (physical(site.pc) != physical(route_pc)) continue;
    for (uint32_t i = 0; i < site.count; ++i) {
      const uint32_t value = ctx->gte_data[22 - (site.count - 1) + i];
      if (!note_colour(*ctx, ctx->gpr[site.registers[i]], value, *services)) return fail();
    }
    return;
  }
}

void od_render_world_model_repository_observe_initializer_success(PsxCpuContext* ctx) {
  State& s = state();
  Initializer& o = s.initializer;
  if (!o.active) return;
  // A zero v0 means the handler did not succeed, and that ends the whole observation, not just
  // this primitive.
  if (!loads(ctx) || ctx != o.context || ctx->gpr[2] == 0 || o.successes >= kMaxSuccesses) return fail();
  const uint32_t s1 = physical(ctx->gpr[17]), s3 = physical(ctx->gpr[19]);
  // May wrap when s1 lies below the table; the first test of the next line catches that. An offset
  // of 120 gives type 3.
  const uint32_t offset = s1 - physical(kDescriptors);
  if (s1 < physical(kDescriptors) || offset % 40 || offset / 40 >= OD_WORLD_MODEL_PRIMITIVE_TYPES) return fail();
  const uint8_t type = uint8_t(offset / 40);
  // The type comes from the descriptor, since handlers are shared: types 3 and 7 both use
  // 0x8002DA14.
  if (s3 != physical(od_world_model_primitive_types[type].handler)) return fail();
  const uint32_t pointer = ctx->load32(kPacketPointer);
  if (!inside_area(o, pointer, 1)) return fail();
  // The pointer is noted before the game moves it past this packet; walk_model relies on that when
  // it compares it with the packet's own start.
  s.successes[o.successes++] = Success{o.serial, ctx, physical(o.header), physical(pointer), s3, type, 1};
}

void od_render_world_model_repository_initializer_finish(PsxCpuContext* ctx,
                                                         const WorldModelRepositoryServices* services) {
  State& s = state();
  const Initializer& o = s.initializer;
  if (!o.active) return;
  uint64_t token = 0;
  // Stack pointer, return address and token must equal those at the begin, which ties this return
  // to the same call.
  if (!complete(services) || !loads(ctx) || ctx != o.context || !o.serial || !o.token || !services->token(&token) ||
      token != o.token || ctx->gpr[29] != o.sp || ctx->gpr[31] != o.ra)
    return fail();
  if (!walk_model(*ctx, *services)) return fail();
  // Closes the call only; the generation stays, so the new templates join those of earlier models.
  s.initializer = Initializer{};
}

void od_render_world_model_repository_snapshot(WorldModelRepositorySnapshot* out) {
  if (out) *out = state().snapshot;
}

void od_render_world_model_repository_invalidate(void) { invalidate_all(); }

// Also clears the snapshot's counters, which invalidate_all keeps apart from completed_copies.
void od_render_world_model_repository_reset(void) {
  invalidate_all();
  state().snapshot = WorldModelRepositorySnapshot{};
}

void od_render_world_model_repository_invalidate_initializer(void) {
  // A call cut off halfway cannot be proved any more, so everything goes; with none open, the
  // finished templates stay.
  if (state().initializer.active)
    invalidate_all();
  else
    state().initializer = Initializer{};
}

void od_render_world_model_repository_handle_invalidation(const od_render_invalidation_event* event,
                                                          const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    case OD_INVALIDATION_COLD_RESET: invalidate_all(); return;
    case OD_INVALIDATION_SCENE_BOUNDARY: od_render_world_model_repository_invalidate_initializer(); return;
    case OD_INVALIDATION_GUEST_WRITE:
      // Writes classified as model code or data drop all templates; one that only
      // od_world_model_code_written reports drops them just while a call is open.
      if (event->classification & (OD_RENDER_MUTATION_MASK_MODEL_CODE | OD_RENDER_MUTATION_MASK_MODEL_DATA))
        invalidate_all();
      else if (od_world_model_code_written(event))
        od_render_world_model_repository_invalidate_initializer();
      return;
    case OD_INVALIDATION_RESET: od_render_world_model_repository_reset(); return;
    default: return;
  }
}
