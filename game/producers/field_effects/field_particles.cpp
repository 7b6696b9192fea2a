// The field particles family (see field_particles.h).
#include "game/producers/field_effects/field_particles.h"

#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_character/source_adapter.h"
#include "runtime/gpu/gpu.h"

namespace {

// Remembers what the guest's particle initializer set up and later uses it to draw the particle in
// place of the guest routine. Observing an initializer drops any old entry for that object and
// records a new stamped one in a shared table. The cutover finds the entry, confirms the object's
// corners still match it, builds the matrix, projects, stages the primitive and finally writes the
// guest packet. Refusals come before the first guest store. Resets and relevant guest writes empty
// the table, after which particles must be initialised again before they can be replaced.
constexpr uint32_t kKinds = 0x800AF27Cu, kKindStride = 24, kLastKind = 20;
constexpr uint32_t kBufferIndex = 0x800ADB08u, kPacketBase = 0x800C426Cu, kDepthShift = 0x80050100u;
constexpr uint32_t kOrderingTable = 0xCC;
// Two 40-byte packets start at 80 and end at 160, where the four 8-byte corner vectors begin. The
// last corner word is therefore at 188, the furthest one the observer checks.
constexpr uint32_t kPosition = 8, kScale = 56, kColour = 72, kPacket = 80, kPacketStride = 40, kCorners = 160;
constexpr uint32_t kSp = 29, kRa = 31, kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7;
constexpr uint32_t kDrawFlags = 0x00000602u;

struct State {
  ParticleEntry entries[OD_FIELD_PARTICLES_ENTRIES];
  uint32_t valid_count = 0;
  // Stamps start at 1, which leaves 0 to mean an entry that was not stamped; both the memory check
  // and the cutover refuse it.
  uint64_t next_stamp = 1, last_stamp = 1;
  // Set when an initializer could not be recorded for want of a slot or a stamp. It stays set
  // until the table is cleared, and meanwhile the cutover refuses recorded particles too.
  bool full = false;
};
State& state() {
  static State s;
  return s;
}

// Stamps are never reused: the next one continues from the last.
void clear_table() {
  State& s = state();
  std::memset(s.entries, 0, sizeof s.entries);
  s.valid_count = 0;
  s.full = false;
  s.next_stamp = s.last_stamp;
}

// Compares normalised guest addresses, the form in which entries are stored. The pointer leads
// into the shared table, so clearing or invalidating changes what it shows.
ParticleEntry* find(uint32_t address) {
  const uint32_t object = od_render_runtime_guest_address(address);
  for (ParticleEntry& e : state().entries)
    if (e.valid && e.object_address == object) return &e;
  return nullptr;
}

// Wraps to 16 bits like a guest halfword store, unlike clamp8 below, which saturates.
inline int16_t s16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }
inline uint8_t clamp8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Rebuilds from the kind's table row what the initializer gives the object. The caller must have
// checked kind and semi_mode, and must stamp the entry afterwards because the memset here clears
// the stamp.
void build_entry(const PsxCpuContext* ctx, ParticleEntry& e, uint32_t object, uint32_t kind, uint32_t semi_mode,
                 uint32_t pc) {
  int32_t w[12];
  for (uint32_t i = 0; i < 12; ++i) w[i] = int16_t(uint16_t(ctx->load16(kKinds + kKindStride * kind + 2 * i)));
  std::memset(&e, 0, sizeof e);
  for (int j = 0; j < 4; ++j) {
    // The row starts with half width, half height and a centre offset, all scaled by 16. A half
    // width of 8 with no offset gives x -128 for corners 0 and 2 and 128 for corners 1 and 3.
    e.x[j] = s16((w[2] + ((j & 1) ? w[0] : -w[0])) * 16);
    e.y[j] = s16((w[3] + (j < 2 ? -w[1] : w[1])) * 16);
  }
  // Right and bottom edges are pulled in by one to stay on the last texel, and V is moved down by
  // 64. A U edge of 32 becomes 31; V edges 0 and 32 become 64 and 95.
  const int32_t u[4] = {w[4], w[6] - 1, w[8], w[10] - 1}, v[4] = {w[5] + 64, w[7] + 64, w[9] + 63, w[11] + 63};
  for (int j = 0; j < 4; ++j) {
    e.u[j] = clamp8(u[j]);
    e.v[j] = clamp8(v[j]);
  }
  // The blend mode goes into bits 5-6 of the page word, so mode 1 gives 0x3F. A mode above 3 would
  // spill into the bits above.
  e.texture_page = uint16_t(0x1F + (semi_mode << 5));
  e.clut_x = 256;
  e.clut_y = 247;
  e.command = 0x2E;
  e.tag_length = 9;
  e.semi_transparent = 1;
  e.object_address = object;
  e.initializer_pc = pc;
  e.valid = 1;
}

// The callback is optional, but the 0 is returned either way and means the guest routine was not
// replaced.
uint8_t reject(uint32_t reason, const FieldParticlesServices* services) {
  if (services->reject) services->reject(reason);
  return 0;
}

// The coverage of a particle whose depth maps outside the ordering table:
// every depth of indices 1..4095 at the guest's shift.
TemporalSubmissionItem depth_coverage(uint32_t shift) {
  TemporalSubmissionItem t;
  std::memset(&t, 0, sizeof t);
  t.flags = 8;
  // At shift 2 the range runs from 4 to 16384. At shift 31 the shifted bit does not fit a signed
  // word, so the minimum saturates.
  t.depth_min = shift == 31 ? 0x7FFFFFFF : int32_t(1u << shift);
  // Widened first because 4096 shifted by 19 or more exceeds the signed 32-bit range.
  const int64_t most = int64_t(4096) << shift;
  t.depth_max = most > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(most);
  t.depth_mode = 2;
  t.winding = 0;
  t.depth_shift = int32_t(shift);
  return t;
}

void set_depth(RenderPrimitive& p, int64_t depth) {
  // The depth mode's offset can carry the value past 32 bits, so it saturates instead of changing
  // sign. All vertices then share this one depth.
  const int32_t d = depth > INT32_MAX ? INT32_MAX : depth < INT32_MIN ? INT32_MIN : int32_t(depth);
  for (RenderTriangle& t : p.triangles)
    for (RenderVertex& v : t.vertices) {
      v.view_depth = d;
      v.view_depth_valid = 1;
    }
}

}  // namespace

bool od_field_particles_shared_data_write_overlaps(uint32_t address, uint32_t length) {
  if (length == 0) return false;
  // The ends are 64-bit, so a range near the top of the address space does not wrap. They are also
  // exclusive: a write that stops at the table's first byte does not overlap.
  const uint64_t begin = od_render_runtime_physical(address), end = begin + length;
  const uint64_t table = od_render_runtime_physical(OD_FIELD_PARTICLES_ROTATION_TABLE);
  return begin < table + OD_FIELD_PARTICLES_ROTATION_BYTES && table < end;
}

void od_field_particles_register_code_watches(MutationWatchCallback callback) {
  if (callback) callback(od_render_runtime_physical(OD_FIELD_PARTICLES_ROTATION_TABLE), OD_FIELD_PARTICLES_ROTATION_BYTES);
}

bool od_field_particles_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out) {
  if (!out) return false;
  // The output is cleared before the overlap test, so a caller that ignores a false result sees no
  // stale flags.
  std::memset(out, 0, sizeof *out);
  if (!od_field_particles_shared_data_write_overlaps(address, length)) return false;
  out->flags[0] = out->flags[6] = 1;
  // This is the bit the invalidation handler looks for in a guest write's classification.
  out->mask = 0x400;
  return true;
}

void od_field_particles_handle_invalidation(const od_render_invalidation_event* event,
                                            const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_SCENE_BOUNDARY:
    case OD_INVALIDATION_LOADER_MISMATCH:
    case OD_INVALIDATION_RESET: clear_table(); break;
    case OD_INVALIDATION_GUEST_WRITE:
      // Guest writes without either mark leave the entries alone; changes to an object's own
      // corners are caught later by the memory check.
      if (event->flags[7] || (event->classification & 0x400)) clear_table();
      break;
    default: break;
  }
}

void od_field_particles_reset(void) { clear_table(); }

bool od_field_particles_lookup(uint32_t address, ParticleEntry* out) {
  const ParticleEntry* e = find(address);
  // The caller gets a copy, which later table changes do not affect. On a miss the output is left
  // as it was.
  if (e && out) *out = *e;
  return e != nullptr;
}

void od_field_particles_invalidate(uint32_t address) {
  ParticleEntry* e = find(address);
  if (!e) return;
  std::memset(e, 0, sizeof *e);
  // An entry found is a valid one, so repeating the call for the same address cannot lower the
  // count twice.
  --state().valid_count;
}

bool od_field_particles_table_full(void) { return state().full; }

bool od_field_particles_observe_initializer(PsxCpuContext* ctx, uint32_t mode, bool from_authority, uint32_t pc) {
  if (!ctx || !ctx->load16) return false;
  const uint32_t a0 = ctx->gpr[kA0];
  if (!od_render_runtime_word_address_is_valid(a0)) return false;
  const uint32_t object = od_render_runtime_guest_address(a0);
  // The guest re-initialises the object whether or not we follow it: an entry
  // kept across an unobserved call would draw the old kind's texels or page.
  od_field_particles_invalidate(object);
  // This test must stay below the invalidation, which has to happen for unobserved calls as well.
  if (mode == 0 || !from_authority) return false;
  State& s = state();
  const uint32_t kind = ctx->gpr[kA1], semi_mode = ctx->gpr[kA2];
  // The address limit keeps object + 188 from wrapping: 0xFFFFFF43 + 188 is 0xFFFFFFFF. The kind
  // and mode limits bound the table row and the page bits used by build_entry.
  if (s.full || kind > kLastKind || semi_mode > 3 || object > 0xFFFFFF43u ||
      !od_render_runtime_word_address_is_valid(object) || !od_render_runtime_word_address_is_valid(object + 188))
    return false;
  ParticleEntry* slot = nullptr;
  // The first free slot is taken, so slots emptied by invalidation are used again.
  for (ParticleEntry& e : s.entries)
    if (!e.valid) {
      slot = &e;
      break;
    }
  if (!slot || s.next_stamp == 0) {
    s.full = true;
    return false;
  }
  build_entry(ctx, *slot, object, kind, semi_mode, pc);
  // The stamp tells this use of the object's address from earlier ones; the cutover passes it on
  // as part of the identity.
  slot->stamp = s.next_stamp;
  s.next_stamp = s.last_stamp = slot->stamp + 1;
  ++s.valid_count;
  return true;
}

// Compares the object's four corner vectors with the entry, z included, which must be 0. A
// mismatch means the guest changed the geometry after initialisation, so the entry no longer
// describes it.
bool od_field_particles_source_matches_memory(const PsxCpuContext* ctx, const ParticleEntry* e) {
  if (!ctx || !ctx->load16 || !e || !e->valid || e->stamp == 0) return false;
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t at = e->object_address + kCorners + 8 * j;
    if (int16_t(uint16_t(ctx->load16(at))) != e->x[j] || int16_t(uint16_t(ctx->load16(at + 2))) != e->y[j] ||
        ctx->load16(at + 4) != 0)
      return false;
  }
  return true;
}

// The camera places the particle but does not turn it: composition supplies the translation, then
// the rotation is replaced by the particle's own spin and scale. The output is written only on
// success.
bool od_field_particles_build_matrix(const PsxCpuContext* ctx, uint32_t object, uint32_t camera_matrix,
                                     uint32_t scale_vector, uint32_t matrix_mode, Host3dMatrix* out) {
  // The limits keep object + 60 and scale_vector + 8, the last words read, from wrapping.
  if (!ctx || !out || !ctx->load32 || !ctx->load16 || matrix_mode >= 4 || object >= 0xFFFFFFC4u ||
      scale_vector >= 0xFFFFFFF8u)
    return false;
  if (!od_render_runtime_word_address_is_valid(object) || !od_render_runtime_word_address_is_valid(object + 60) ||
      !od_render_runtime_word_address_is_valid(scale_vector) ||
      !od_render_runtime_word_address_is_valid(scale_vector + 8))
    return false;
  uint32_t words[8];
  if (!od_render_runtime_capture_matrix(ctx, camera_matrix, words)) return false;
  Host3dMatrix camera;
  static_assert(sizeof words == sizeof camera, "a guest matrix is a rotation and translation");
  std::memcpy(&camera, words, sizeof camera);
  // The angle comes from the guest's third argument register and wraps at 4096 steps. A table word
  // of 0x10000000 splits into 4096 and 0, which makes the spin an identity rotation.
  const uint32_t g = ctx->load32(OD_FIELD_PARTICLES_ROTATION_TABLE + 4 * (ctx->gpr[kA2] & 0xFFF));
  const int16_t hi = int16_t(g >> 16), lo = int16_t(g);
  Host3dMatrix spin;
  std::memset(&spin, 0, sizeof spin);
  spin.rotation[0][0] = hi;
  spin.rotation[0][1] = int16_t(-lo);
  spin.rotation[1][0] = lo;
  spin.rotation[1][1] = hi;
  spin.rotation[2][2] = 4096;
  // Division rounds toward zero where a shift would round down: -4097 gives -1, not -2.
  for (uint32_t i = 0; i < 3; ++i) spin.translation[i] = int32_t(ctx->load32(object + kPosition + 4 * i)) / 4096;
  const Host3dVector own_scale = {int16_t(uint16_t(ctx->load16(object + kScale))),
                                  int16_t(uint16_t(ctx->load16(object + kScale + 2))),
                                  int16_t(uint16_t(ctx->load16(object + kScale + 4)))};
  const Host3dVector camera_scale = {int32_t(ctx->load32(scale_vector)), int32_t(ctx->load32(scale_vector + 4)),
                                     int32_t(ctx->load32(scale_vector + 8))};
  // Mode 3 scales the camera before composition, so the scale reaches the particle's position.
  if (matrix_mode == 3 && !od_host_3d_scale_matrix(&camera, &camera_scale)) return false;
  Host3dMatrix composed;
  if (!od_host_3d_comp_matrix(&camera, &spin, &composed)) return false;
  // Drops the camera's rotation after it has served to compute the translation, so the quad keeps
  // facing the screen.
  std::memcpy(composed.rotation, spin.rotation, sizeof composed.rotation);
  composed.r33_high = 0;
  if (!od_host_3d_scale_matrix(&composed, &own_scale)) return false;
  *out = composed;
  return true;
}

uint8_t od_field_particles_cutover(PsxCpuContext* ctx, uint32_t, const FieldParticlesServices* services) {
  // Without services there is nowhere to report a reason, so this leaves before reject can use the
  // pointer.
  if (!services) return 0;
  if (!ctx || !services->stage_active_primitive || !services->stage_temporal_primitive_identified || !ctx->load32 ||
      !ctx->store32 || !ctx->load16 || !ctx->load8 || !ctx->store8 ||
      !od_render_runtime_word_address_is_valid(ctx->gpr[kA0]) ||
      !od_render_runtime_stack_address_is_valid(ctx->gpr[kSp]))
    return reject(OD_FIELD_PARTICLES_REJECT_INPUT, services);

  // 2. The entry, still as the initializer left it, and the matrix.
  const uint32_t a0 = ctx->gpr[kA0], sp = ctx->gpr[kSp], depth_mode = ctx->gpr[kA3];
  const ParticleEntry* found = find(a0);
  // The fifth and sixth arguments sit on the guest stack, above the 16 bytes the MIPS calling
  // convention reserves for the first four.
  const uint32_t scale_vector = ctx->load32(sp + 16), matrix_mode = ctx->load32(sp + 20);
  Host3dQuadInput quad;
  std::memset(&quad, 0, sizeof quad);
  Host3dMatrix matrix;
  if (!found || state().full || depth_mode > 3 || found->stamp == 0 || found->command != 0x2E ||
      found->tag_length != 9 || !found->semi_transparent || !od_field_particles_source_matches_memory(ctx, found) ||
      !od_field_particles_build_matrix(ctx, a0, ctx->gpr[kA1], scale_vector, matrix_mode, &matrix))
    return reject(OD_FIELD_PARTICLES_REJECT_SOURCE, services);
  const ParticleEntry& e = *found;

  // 3. The corners through the particle matrix.
  od_render_runtime_capture_host_3d_state(ctx, &quad.state);
  // Must follow the state capture, which fills the whole projection state; the particle matrix
  // then replaces the captured one at its start.
  std::memcpy(&quad.state, &matrix, sizeof matrix);
  for (int j = 0; j < 4; ++j) quad.vertices[j] = {e.x[j], e.y[j], 0, 0};
  Host3dQuadResult projected;
  if (!od_host_3d_rot_average4(&quad, &projected)) return reject(OD_FIELD_PARTICLES_REJECT_PROJECTION, services);

  // 4. The packet of this buffer.
  const uint32_t b = ctx->load32(kBufferIndex);
  const uint32_t packet = a0 + kPacket + kPacketStride * b;
  // The buffer index is checked after the packet address is formed but before anything is read
  // through it. The limit on a0 covers both packets, which end at a0 + 160.
  if (b > 1 || a0 > 0xFFFFFF5Fu || !od_render_runtime_word_address_is_valid(packet) ||
      !od_render_runtime_word_address_is_valid(packet + 36))
    return reject(OD_FIELD_PARTICLES_REJECT_PACKET, services);
  const uint32_t tag = ctx->load32(packet);
  // A length byte other than 9 means the guest packet is not in the form the entry describes.
  if ((tag >> 24) != e.tag_length) return reject(OD_FIELD_PARTICLES_REJECT_PACKET, services);

  // 5. The primitive through the field character adapter.
  GpuDrawState d;
  gpu_get_draw_state(&d);
  // Colour is read from the object at each draw, not from the entry, so guest changes since
  // initialisation take effect. The same three bytes go into the packet below.
  const uint8_t colour[3] = {uint8_t(ctx->load8(a0 + kColour)), uint8_t(ctx->load8(a0 + kColour + 1)),
                             uint8_t(ctx->load8(a0 + kColour + 2))};
  FieldCharacterAdapterInput in;
  std::memset(&in, 0, sizeof in);
  for (int j = 0; j < 4; ++j)
    in.vertices[j] = {projected.positions[j].screen_x, projected.positions[j].screen_y, e.u[j], e.v[j]};
  in.color_rg = uint16_t(colour[0] | colour[1] << 8);
  in.color_b = colour[2];
  in.texture_page = e.texture_page;
  in.clut_x = e.clut_x;
  in.clut_y = e.clut_y;
  od_field_character_adapter_apply_draw_state(&in, &d);
  in.semi_transparent = e.semi_transparent;
  FieldCharacterAdapterQuad adapted;
  SubmissionPrimitive item;
  std::memset(&item, 0, sizeof item);
  if (od_field_character_adapter_build(&in, &adapted) != 0 ||
      od_field_character_adapter_build_primitive(&adapted, &item.primitive) != 0)
    return reject(OD_FIELD_PARTICLES_REJECT_ADAPTER, services);
  od_render_primitive_apply_projected_quad_positions(&item.primitive, projected.positions);
  od_render_primitive_apply_projective_payload(&item.primitive, projected.positions);
  item.primitive.reserved = kDrawFlags;

  // 6. The depth and ordering-table index by depth mode.
  const uint32_t shift = ctx->load32(kDepthShift) & 0x1F;
  const int64_t otz = projected.order_z;
  int64_t n = otz >> shift, depth = otz;
  // With order_z 1000 and shift 2 the index is 250. Mode 1 moves it to 234 at depth 936, mode 3 to
  // 266 at depth 1064, and mode 2 leaves it. Mode 0 forces index 1 but keeps depth 1000.
  switch (depth_mode) {
    case 0: n = 1; break;
    case 1: n -= 16, depth = otz - (int64_t(16) << shift); break;
    case 3: n += 16, depth = otz + (int64_t(16) << shift); break;
    default: break;
  }
  set_depth(item.primitive, depth);
  item.packet_address = packet;
  item.order = e.tag_length;
  item.identity_id = e.object_address;
  item.identity_second_id = uint32_t(e.stamp);
  item.has_identity = 1;

  // 7-8. Coverage only outside the table; else staged for its entry.
  const bool linked = n >= 1 && n <= 4095;
  uint32_t entry = 0;
  if (!linked) {
    const TemporalSubmissionItem coverage = depth_coverage(shift);
    item.temporal = coverage;
    if (!services->stage_temporal_primitive_identified(&item, e.object_address, uint32_t(e.stamp), &coverage))
      return reject(OD_FIELD_PARTICLES_REJECT_STAGE, services);
  } else {
    const uint32_t base = ctx->load32(kPacketBase);
    entry = base + 4 * uint32_t(n) + kOrderingTable;
    item.primitive_index = uint32_t(n);
    // The bound keeps base + 4 * n + 0xCC from wrapping. It and the address test run before the
    // staging call, so nothing is staged for an entry that cannot be linked.
    if (base > 0xFFFFFF33u - 4 * uint32_t(n) || !od_render_runtime_word_address_is_valid(entry) ||
        !services->stage_active_primitive(&item, packet, (packet & 0x1FFFFCu) | OD_FIELD_PARTICLES_KEY_TAG,
                                          uint32_t(n), e.tag_length, e.object_address, uint32_t(e.stamp), nullptr))
      return reject(OD_FIELD_PARTICLES_REJECT_STAGE, services);
  }

  // 9. The packet's colour and corners, linked at its depth.
  for (uint32_t i = 0; i < 3; ++i) ctx->store8(packet + 4 + i, colour[i]);
  // Guest memory is changed only after staging has succeeded, so a rejected particle still has its
  // old packet for the guest routine to use.
  for (uint32_t j = 0; j < 4; ++j)
    ctx->store32(packet + 8 + 8 * j,
                 uint32_t(uint16_t(projected.positions[j].screen_y)) << 16 | uint16_t(projected.positions[j].screen_x));
  // The result register stays 0 for a particle outside the table; a linked one returns the new
  // entry word.
  ctx->gpr[kV0] = 0;
  if (linked) {
    const uint32_t w = ctx->load32(entry);
    // The packet takes over the entry's old link and keeps its own length byte; the entry then
    // points to the packet, which becomes the head of that depth's list.
    ctx->store32(packet, (tag & 0xFF000000u) | (w & 0xFFFFFFu));
    const uint32_t head = (w & 0xFF000000u) | (packet & 0xFFFFFFu);
    ctx->store32(entry, head);
    ctx->gpr[kV0] = head;
  }
  ctx->pending_pc = ctx->gpr[kRa];
  return 1;
}
