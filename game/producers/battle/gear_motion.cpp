// Gear motion: skeleton capture and validation, release, reset and the
// code-write rule (see gear_motion.h).
#include "game/producers/battle/gear_motion.h"

#include <cstring>

#include "game/authority/proofs/motion_source.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/producers/battle/game_tables.h"
#include "game/producers/battle/model_kernel.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_pose.h"

namespace {

// Follows the game's Gear code by program counter and turns a skeleton into a motion record that
// model draws can be bound to. At a skeleton entry the part matrices are rebuilt from guest data
// into a slot; at the matching return they are compared with what the guest wrote, which validates
// the slot. A draw entry checks the slot again, walks the part models and publishes the pose, and
// bind then hands it out part by part until the draw returns. Slots, the single open pose and the
// counters are shared module state, and a step out of this order is refused.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
// Stride of the guest's part array. Within a part the code reads the link at +0, the rotation
// order at +6, the object number at +8, the part's own index at +10 (in part 0, the part count),
// the local and world matrices at +12 and +44, scales at +76, angles at +84, the translation at
// +92 and two packet pointers at +104.
constexpr uint32_t kPartBytes = 124;
constexpr uint32_t kSineTable = OD_RENDER_GAME_SINE_TABLE;
// The two skeleton builders. The entry taken decides the slot's kind (1 for scaled), and the
// return has to be the one of the same kind.
constexpr uint32_t kPlainEntry = 0x801DC5C0u, kScaledEntry = 0x801DC848u;
constexpr uint32_t kPlainReturn = 0x801DC840u, kScaledReturn = 0x801DCC2Cu;
constexpr uint32_t kDrawEntry = 0x801DCC3Cu, kIndirectEntry = 0x801DCEC8u;
constexpr uint32_t kDrawReturn = 0x801DCD84u, kIndirectReturn = 0x801DDBF0u;
constexpr uint32_t kRelease = 0x801DCD8Cu;
// Values of ra, not of pc: bind uses them to tell which draw routine called it.
constexpr uint32_t kIndirectBindReturn = 0x801DD43Cu, kDirectBindReturn = 0x801DCD48u;
// The low 32 bits are left clear for a physical address, so one Gear gets one key whichever
// segment its pointer uses.
constexpr uint64_t kGearKey = 0x4745415200000000ull;  // "GEAR"
constexpr uint32_t kCapabilityClass = 3;

// Local and world are kept exactly as computed, because skeleton_matches compares them with guest
// memory byte for byte.
struct Part {
  Host3dMatrix local, world;
  int16_t angles[3];
  int16_t scales[3];
  uint32_t link;
  int32_t parent;  // the linked part, -1 for none
  uint16_t object;
  uint8_t order;
};

// One Gear's skeleton. Ready means captured and waiting for the builder's return, validated means
// the guest produced the same matrices, and published means an entity under this Gear's key may
// still need forgetting. The serial rises with each capture, so the smallest one marks the oldest
// slot.
struct GearSlot {
  MotionScope scope;
  MotionRecord record;
  Part parts[OD_RENDER_GEAR_MAX_PARTS];
  uint32_t gear, sp, ra, global_scale;
  uint64_t serial;  // 0: free
  uint32_t kind;
  uint8_t ready, validated, published, spare;
};

// One part's model as the pose capture noted it.
struct PartModel {
  uint32_t object, vertices, primitives, vertex_count, index;  // the 20-byte row
  // The packet buffer's guest address, the size the object declares for it, and the bytes of
  // primitive data the walk covered.
  uint32_t packet, budget, walked;
};

// The one draw in progress. Open is set on entry even if the capture is then refused; bound is set
// only after the publish and all the watches succeed, and bind hands out nothing without it. The
// sp and ra of the entry identify the matching return.
struct PoseCapture {
  bool open, bound;
  GearSlot* slot;
  uint32_t pc, sp, ra;
  od_render_motion_handle pose;
  PartModel parts[OD_RENDER_GEAR_MAX_PARTS];
  Host3dMatrix camera;
};

GearSlot g_slots[OD_RENDER_GEAR_SLOTS];
GearMotionStats g_stats;
PoseCapture g_pose;
uint32_t g_in_use = 0, g_ready = 0;
uint64_t g_serial = 0;

uint64_t entity_key(const GearSlot& s) { return kGearKey | (s.gear & kPhysical); }

// Ends an open pose: the Gear's entity and the motion commands of every
// noted packet buffer are forgotten, so nothing stays bound to it.
void close_capture() {
  g_pose.open = g_pose.bound = false;
  // The slot must still be attached here, since the entity key comes from its Gear address;
  // callers detach it only afterwards.
  if (g_pose.pose.ref.identity_id && g_pose.slot && g_pose.slot->published) {
    od_render_motion_forget_entity(entity_key(*g_pose.slot));
    g_pose.slot->published = 0;
  }
  for (const PartModel& m : g_pose.parts)
    if (m.packet && m.budget) od_render_motion_forget_range(m.packet, m.budget);
  std::memset(g_pose.parts, 0, sizeof g_pose.parts);
  g_pose.pose = od_render_motion_handle{};
}

void free_slot(GearSlot& s) {
  if (!s.serial) return;
  // An open pose is closed before the slot is cleared, as closing it needs the slot's Gear
  // address. That also clears published, so the entity is not forgotten twice.
  if (g_pose.slot == &s) {
    if (g_pose.open) close_capture();
    g_pose.slot = nullptr;
  }
  if (s.published) od_render_motion_forget_entity(entity_key(s));
  if (s.ready && g_ready) --g_ready;
  if (g_in_use) --g_in_use;
  // Serial 0 makes this slot the first choice of take_slot.
  s.serial = 0;
  s.ready = s.validated = s.published = 0;
  s.gear = 0;
}

GearSlot* slot_of(uint32_t gear) {
  for (GearSlot& s : g_slots)
    if (s.serial && od_render_runtime_same_address(s.gear, gear)) return &s;
  return nullptr;
}

// The reused slot of the Gear, else the oldest (a free one first).
GearSlot& take_slot(uint32_t gear) {
  if (GearSlot* s = slot_of(gear)) {
    // A skeleton rebuilt while its own draw is open makes that pose stale. The serial and
    // published flag stay, so skeleton_capture sees a slot in use and does not count it again.
    if (g_pose.slot == s && g_pose.open) close_capture();
    if (s->ready && g_ready) --g_ready;
    s->ready = s->validated = 0;
    return *s;
  }
  GearSlot* oldest = &g_slots[0];
  for (GearSlot& s : g_slots)
    if (s.serial < oldest->serial) oldest = &s;
  free_slot(*oldest);
  return *oldest;
}

Host3dMatrix identity() {
  Host3dMatrix m{};
  m.rotation[0][0] = m.rotation[1][1] = m.rotation[2][2] = 4096;
  return m;
}

Host3dMatrix diagonal(int32_t x, int32_t y, int32_t z) {
  Host3dMatrix m{};
  m.rotation[0][0] = int16_t(x), m.rotation[1][1] = int16_t(y), m.rotation[2][2] = int16_t(z);
  // Repeats the sign of the 16-bit element in the half word beside it.
  m.r33_high = m.rotation[2][2] < 0 ? -1 : 0;
  return m;
}

// R = A * B with each product (a * b) >> 12.
Host3dMatrix multiply(const Host3dMatrix& a, const Host3dMatrix& b) {
  Host3dMatrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Each product is shifted before the sum, which is not the same as shifting the sum: three
      // products of 4095 give 0 here, but 12285 >> 12 would give 2. The result feeds a byte-exact
      // comparison, so the rounding matters.
      int32_t sum = 0;
      for (int k = 0; k < 3; ++k) sum += (int32_t(a.rotation[i][k]) * b.rotation[k][j]) >> 12;
      m.rotation[i][j] = int16_t(sum);
    }
  m.r33_high = m.rotation[2][2] < 0 ? -1 : 0;
  return m;
}

struct Reader {
  const PsxCpuContext& ctx;
  const GearMotionServices& services;
  // Checks for 4-byte alignment. Scratchpad addresses are accepted only where the caller asks, as
  // for the stack and the camera matrix.
  bool range(uint32_t a, uint32_t n, bool scratchpad = false) const { return services.range_valid(a, n, 4, scratchpad); }
};

// Sine and cosine of an angle from the game's table; a negative angle of a
// Y-X-Z part is looked up by its magnitude, its sine negated.
bool sine_cosine(const Reader& r, int32_t angle, bool order, int32_t* sine, int32_t* cosine) {
  // With the order flag set, angle -1024 reads entry 1024 and negates the sine; without it, the
  // mask turns -1024 into entry 3072. The cosine keeps its sign in both cases.
  const bool negate = order && angle < 0;
  const uint32_t a = uint32_t(negate ? -angle : angle) & 0xFFF;
  const uint32_t address = kSineTable + 4 * a;
  if (!r.range(address, 4)) return false;
  const uint32_t w = r.ctx.load32(address);
  *sine = negate ? -int16_t(w) : int16_t(w);
  *cosine = int16_t(w >> 16);
  return true;
}

bool rotation(const Reader& r, const int16_t angles[3], bool order, Host3dMatrix* out) {
  int32_t s[3], c[3];
  for (int i = 0; i < 3; ++i)
    if (!sine_cosine(r, angles[i], order, &s[i], &c[i])) return false;
  Host3dMatrix x = identity(), y = identity(), z = identity();
  x.rotation[1][1] = int16_t(c[0]), x.rotation[1][2] = int16_t(-s[0]);
  x.rotation[2][1] = int16_t(s[0]), x.rotation[2][2] = int16_t(c[0]);
  y.rotation[0][0] = int16_t(c[1]), y.rotation[0][2] = int16_t(s[1]);
  y.rotation[2][0] = int16_t(-s[1]), y.rotation[2][2] = int16_t(c[1]);
  z.rotation[0][0] = int16_t(c[2]), z.rotation[0][1] = int16_t(-s[2]);
  z.rotation[1][0] = int16_t(s[2]), z.rotation[1][1] = int16_t(c[2]);
  *out = order ? multiply(multiply(y, x), z) : multiply(multiply(x, y), z);
  return true;
}

bool fits_s16(int32_t v) { return v >= -0x8000 && v <= 0x7FFF; }

// Builds every part of the slot's Gear; false releases the slot (the
// counter named by the failure has been counted).
bool build_parts(const Reader& r, GearSlot& s, uint32_t count) {
  // Parts are built in index order and a link may only point backwards, so a parent's world matrix
  // and scales are ready when a child needs them.
  const PsxCpuContext& ctx = r.ctx;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t part = s.gear + kPartBytes * j;
    Part& p = s.parts[j];
    MotionEntry& e = s.record.entries[j];
    const uint32_t link = ctx.load32(part);
    const uint16_t own = ctx.load16(part + 10), object = ctx.load16(part + 8);
    int32_t parent = -1;
    if (link != 0) {
      const uint32_t offset = (link - s.gear) & kPhysical;
      // A link is a pointer to another part: gear + 248 means parent 2 and is accepted only from
      // part 3 on. Part 0 may have no link, and none may point at it; a part under the root simply
      // has link 0. The part's stored index must also match its position.
      if (j == 0 || offset == 0 || offset % kPartBytes != 0 || offset / kPartBytes >= j || own != j) {
        ++g_stats.bad_part_data;
        return false;
      }
      parent = int32_t(offset / kPartBytes);
    } else if ((j == 0 && object != 0xFFFF) || (j > 0 && own != j)) {
      ++g_stats.bad_part_data;
      return false;
    }
    p.link = link, p.parent = parent, p.object = object, p.order = ctx.load8(part + 6) != 0;
    e.part_id = part;
    // The record applies entry 0 to every other entry (the root's view
    // composes each part's world matrix), and in that mode only entry 0 may
    // be a root: a part without a link hangs from entry 0.
    e.parent_index = parent >= 0 ? parent : j == 0 ? -1 : 0;
    e.parent_scale_compensation = link != 0 && s.kind == 1;
    for (int i = 0; i < 3; ++i) {
      p.angles[i] = int16_t(ctx.load16(part + 84 + 2 * i));
      p.scales[i] = int16_t(ctx.load16(part + 76 + 2 * i));
    }
    Host3dMatrix rot{};
    // The decomposition fills the local pose from the pure rotation, so scale and translation have
    // to be written after it.
    if (!rotation(r, p.angles, p.order, &rot) || !od_render_motion_decompose(&rot, &e.local_pose)) {
      ++g_stats.matrix_failures;
      return false;
    }
    int32_t scale[3];
    for (int i = 0; i < 3; ++i) {
      // Scales have 12 fraction bits. The root's is multiplied by the global scale, so 4096 with a
      // global scale of 2048 gives 2048, or 0.5. Other parts use their own scale in the scaled
      // kind and 4096 in the plain one.
      scale[i] = j == 0 ? (int32_t(p.scales[i]) * int32_t(s.global_scale)) >> 12 : s.kind == 1 ? p.scales[i] : 4096;
      if (!fits_s16(scale[i])) {
        ++g_stats.matrix_failures;
        return false;
      }
      e.local_pose.scale[i] = scale[i] / 4096.0;
      e.local_pose.translation[i] = double(int32_t(ctx.load32(part + 92 + 4 * i)));
    }
    const Host3dMatrix sd = diagonal(scale[0], scale[1], scale[2]);
    if (!od_host_3d_comp_matrix(&rot, &sd, &p.local)) {
      ++g_stats.matrix_failures;
      return false;
    }
    for (int i = 0; i < 3; ++i) p.local.translation[i] = int32_t(ctx.load32(part + 92 + 4 * i));
    if (parent >= 0 && s.kind == 1) {
      int32_t inverse[3];
      for (int i = 0; i < 3; ++i) {
        // Undoes the parent's scale so that it does not reach the child: 0x1000000 / 2048 = 8192,
        // a factor of 2. Zero has no inverse, and a parent scale of 512 gives 32768, which no
        // longer fits 16 bits; both refuse the skeleton.
        const int32_t ps = s.parts[parent].scales[i];
        if (ps == 0 || !fits_s16(0x1000000 / ps)) {
          ++g_stats.matrix_failures;
          return false;
        }
        inverse[i] = 0x1000000 / ps;
      }
      const Host3dMatrix inv = diagonal(inverse[0], inverse[1], inverse[2]);
      if (!od_host_3d_comp_matrix(&inv, &p.local, &p.local)) {
        ++g_stats.matrix_failures;
        return false;
      }
    }
    if (parent >= 0) {
      if (!od_host_3d_comp_matrix(&s.parts[parent].world, &p.local, &p.world)) {
        ++g_stats.matrix_failures;
        return false;
      }
    } else {
      // A part without a link does not include the root here. pose_capture adds the root later
      // through root_view.
      p.world = p.local;
    }
  }
  return true;
}

// The 16-bit translations and the discrete flag.
void limit_translations(GearSlot& s, uint32_t count) {
  Host3dMatrix limited_world[OD_RENDER_GEAR_MAX_PARTS];
  bool discrete = false;
  for (uint32_t j = 0; j < count; ++j) {
    MotionEntry& e = s.record.entries[j];
    e.s16_translation = 1;
    // Works on a copy, because the slot's own matrix must keep the full translation for the
    // comparison with the guest.
    Host3dMatrix local = s.parts[j].local;
    for (int i = 0; i < 3; ++i) {
      const int32_t t = od_render_motion_s16_translation(local.translation[i]);
      if (t != local.translation[i]) od_render_motion_note(24, e.part_id);
      local.translation[i] = t;
      e.local_pose.translation[i] = t;
    }
    if (s.parts[j].parent >= 0)
      od_host_3d_comp_matrix(&limited_world[s.parts[j].parent], &local, &limited_world[j]);
    else
      limited_world[j] = local;
    // Limiting each local translation and then composing can differ from limiting the finished
    // world translation. Such a skeleton is marked discrete, as is one with a rotation element at
    // either 16-bit limit.
    for (int i = 0; i < 3; ++i)
      discrete = discrete ||
                 limited_world[j].translation[i] != od_render_motion_s16_translation(s.parts[j].world.translation[i]);
    for (const auto& row : s.parts[j].world.rotation)
      for (int16_t v : row) discrete = discrete || v == 0x7FFF || v == -0x8000;
  }
  s.record.discrete = discrete;
  if (discrete) od_render_motion_note(25, s.gear);
}

void skeleton_capture(const Reader& r, const MotionScope& scope, uint32_t pc) {
  const PsxCpuContext& ctx = r.ctx;
  const uint32_t gear = ctx.gpr[4];
  ++g_stats.skeleton_attempts;
  g_stats.last_gear = gear;
  GearSlot& s = take_slot(gear);
  // Tells a slot taken free from one reused for the same Gear: only a fresh slot adds to the
  // in-use count, and only a reused one needs freeing on refusal.
  const bool fresh = s.serial == 0;
  // The first part is checked before its count is read, and the whole array once the count is
  // known. A serial at its maximum is refused because the next would wrap to 0, the mark of a free
  // slot.
  if (!r.range(gear, kPartBytes) || g_serial == UINT64_MAX) {
    ++g_stats.range_refusals;
    if (!fresh) free_slot(s);
    return;
  }
  const uint32_t count = ctx.load16(gear + 10);
  if (count < 2 || count > OD_RENDER_GEAR_MAX_PARTS || !r.range(gear, kPartBytes * count)) {
    ++g_stats.range_refusals;
    if (!fresh) free_slot(s);
    return;
  }
  // Carried across the clearing, or an entity published from the earlier skeleton could no longer
  // be forgotten when the slot is freed.
  const uint8_t published = s.published;
  std::memset(&s, 0, sizeof s);
  s.published = published;
  if (fresh) ++g_in_use;
  s.scope = scope;
  s.serial = ++g_serial;
  s.scope.words[3] = s.serial;
  s.gear = gear, s.sp = ctx.gpr[29], s.ra = ctx.gpr[31];
  s.kind = od_render_runtime_same_address(pc, kScaledEntry) ? 1 : 0;
  s.global_scale = ctx.gpr[5];
  g_stats.last_global_scale = s.global_scale;
  // The value is unsigned, so a negative argument appears as a huge number and is refused here
  // too.
  if (s.global_scale < 1 || s.global_scale > 0x7FFF) {
    ++g_stats.bad_part_data;
    free_slot(s);
    return;
  }
  s.record.mode = OD_RENDER_MOTION_MODE_ROOTED;
  s.record.entry_count = count;
  if (!build_parts(r, s, count)) {
    free_slot(s);
    return;
  }
  limit_translations(s, count);
  s.ready = 1;
  ++g_ready;
}

bool skeleton_matches(const PsxCpuContext& ctx, const GearSlot& s) {
  for (uint32_t j = 0; j < s.record.entry_count; ++j) {
    const uint32_t part = s.gear + kPartBytes * j;
    const Part& p = s.parts[j];
    // A changed link or object number fails the match even when the matrices still agree.
    if (ctx.load32(part) != p.link || ctx.load16(part + 8) != p.object) return false;
    uint32_t local[8], world[8];
    if (!od_render_runtime_capture_matrix(&ctx, part + 12, local) ||
        !od_render_runtime_capture_matrix(&ctx, part + 44, world))
      return false;
    if (std::memcmp(local, &p.local, 32) != 0 || std::memcmp(world, &p.world, 32) != 0) return false;
  }
  return true;
}

void skeleton_validate(const PsxCpuContext& ctx, uint32_t pc) {
  const uint32_t kind = od_render_runtime_same_address(pc, kScaledReturn) ? 1 : 0;
  GearSlot* found = nullptr;
  // The return does not name the Gear, so the slot is found by the stack pointer and return
  // address saved at entry, together with the kind.
  for (GearSlot& s : g_slots)
    if (s.serial && s.ready && s.sp == ctx.gpr[29] && od_render_runtime_same_address(s.ra, ctx.gpr[31]) && s.kind == kind) found = &s;
  if (!found) {
    ++g_stats.missing_ready;
    return;
  }
  // Ready is used up whatever the outcome, so one capture is validated at most once.
  found->ready = 0;
  if (g_ready) --g_ready;
  // The register read here is v0, the builder's return value, which has to equal the part count.
  if (ctx.gpr[2] == found->record.entry_count && skeleton_matches(ctx, *found)) {
    found->validated = 1;
    ++g_stats.validations;
    g_stats.last_validated_serial = found->serial;
  } else {
    found->validated = 0;
    ++g_stats.slot_misses;
    free_slot(*found);
  }
}

// The capability records of two scopes both valid and naming one artifact.
bool same_capability(const MotionScope& a, const MotionScope& b) {
  // Digest, size and physical base must all agree, so a slot captured under one code image is not
  // used by a draw running under another.
  ResourceCapabilityDesc da{}, db{};
  if (od_render_resource_capability_validate(&a.capability, kCapabilityClass, a.words[1], &da) != 0 ||
      od_render_resource_capability_validate(&b.capability, kCapabilityClass, b.words[1], &db) != 0)
    return false;
  return (da.artifact.image_base & kPhysical) == (db.artifact.image_base & kPhysical) &&
         da.artifact.image_size == db.artifact.image_size &&
         std::memcmp(da.artifact.image_digest, db.artifact.image_digest, sizeof da.artifact.image_digest) == 0;
}

// Walks a part model's groups as the model kernel does: the packet bytes
// it writes and the length of its primitive data; false on bad data.
bool walk_model(const Reader& r, uint32_t object, PartModel& m, uint32_t* packet_bytes) {
  const PsxCpuContext& ctx = r.ctx;
  m.object = object;
  m.vertex_count = ctx.load32(object) >> 16;
  const uint32_t groups = ctx.load32(object + 4) >> 16;
  m.vertices = ctx.load32(object + 8);
  m.primitives = ctx.load32(object + 16);
  if (m.vertex_count == 0 || groups > 256 || !r.range(m.vertices, m.vertex_count * 8)) return false;
  uint32_t at = m.primitives, bytes = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    // The header is checked by itself first, because its count gives the size of the group to
    // check next. Each group is 4 bytes plus 8 per primitive, so a count of 10 advances by 84.
    if (!r.services.range_valid(at, 4, 2, false)) return false;
    const uint32_t header = ctx.load32(at), type = header & 0xFF, count = header >> 16;
    const uint32_t size = od_render_model_kernel_packet_bytes(type);
    if (type >= OD_RENDER_MODEL_KERNEL_TYPES || (header & 0x80000000u) || count == 0 ||
        !r.services.range_valid(at, count * 8 + 4, 2, false))
      return false;
    // The guest's own descriptor must state an 8-byte primitive record and the packet size
    // expected for this type; otherwise the byte total would not describe what gets written.
    const uint32_t descriptor = OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * type;
    if (ctx.load32(descriptor) != 8 || ctx.load32(descriptor + 8) != size) return false;
    // Bit 3 of the type marks four corners. For three corners the fourth index is not checked.
    const uint32_t corners = (type & 8) ? 4 : 3;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t w0 = ctx.load32(at + 4 + 8 * i), w1 = ctx.load32(at + 8 + 8 * i);
      const uint32_t index[4] = {w0 & 0xFFFF, w0 >> 16, w1 & 0xFFFF, w1 >> 16};
      for (uint32_t k = 0; k < corners; ++k)
        if (index[k] >= m.vertex_count) return false;
    }
    bytes += count * size;
    at += count * 8 + 4;
  }
  m.walked = at - m.primitives;
  *packet_bytes = bytes;
  return true;
}

Host3dMatrix compose(const Host3dMatrix& a, const Host3dMatrix& b) {
  Host3dMatrix m{};
  od_host_3d_comp_matrix(&a, &b, &m);
  return m;
}

// The part models, their poses in the record, and the record published.
void pose_capture(const Reader& r, const MotionScope& scope, uint32_t pc) {
  const PsxCpuContext& ctx = r.ctx;
  if (g_pose.open) close_capture();
  g_pose = PoseCapture{};
  g_pose.sp = ctx.gpr[29], g_pose.ra = ctx.gpr[31], g_pose.pc = pc;
  g_pose.open = true;
  const bool indirect = pc == kIndirectEntry;
  // The direct entry passes list, Gear and camera in a0 to a2. The indirect one passes a record
  // holding the first two in a0, and the camera in a1.
  uint32_t list_header = ctx.gpr[4], gear = ctx.gpr[5], record = 0;
  if (indirect) {
    record = ctx.gpr[4];
    if (!r.range(record, 100)) {
      ++g_stats.indirect_refusals;
      return;
    }
    list_header = ctx.load32(record), gear = ctx.load32(record + 4);
  }
  GearSlot* s = slot_of(gear);
  if (!s) {
    ++g_stats.slot_misses;
    return;
  }
  // The slot must be validated and come from the same scope as this draw. Word 3 is left out,
  // since in the slot it holds the serial.
  if (!s->validated || s->scope.words[0] != scope.words[0] || s->scope.words[1] != scope.words[1] ||
      s->scope.words[2] != scope.words[2] || !same_capability(s->scope, scope)) {
    ++g_stats.identity_refusals;
    return;
  }
  g_pose.slot = s;
  const uint32_t count = s->record.entry_count, sp = ctx.gpr[29];
  if (!r.range(s->gear, kPartBytes * count) || !r.range(list_header, 8) || !r.range(sp, 28, true) ||
      (indirect && (ctx.load8(record + 0x5C) != 0xFF || ctx.load8(record + 0x34) == 0))) {
    ++g_stats.range_refusals;
    return;
  }
  // Checked again at draw time, because the guest may have changed the parts since the builder
  // returned.
  if (!skeleton_matches(ctx, *s)) {
    ++g_stats.slot_misses;
    return;
  }
  const uint32_t list = ctx.load32(list_header), objects = ctx.load32(list_header + 4);
  // The range check of 28 bytes above covers both stack words, the last at sp + 0x18. The bank
  // picks one of the part's two packet pointers.
  const uint32_t bank = ctx.load32(sp + 0x18), mode = indirect ? ctx.gpr[7] : ctx.load32(sp + 0x10);
  if (objects < 1 || objects > 1024 || bank > 1 || mode != 1 || !r.range(list, objects * 4)) {
    ++g_stats.bad_object_data;
    return;
  }
  const uint32_t camera = indirect ? ctx.gpr[5] : ctx.gpr[6];
  uint32_t words[8];
  if (!r.range(camera, 32, true) || !od_render_runtime_capture_matrix(&ctx, camera, words)) {
    ++g_stats.range_refusals;
    return;
  }
  std::memcpy(&g_pose.camera, words, sizeof words);
  MotionRecord& rec = s->record;
  if (!od_render_motion_camera_from_view(&g_pose.camera, &rec.camera_pose)) {
    ++g_stats.matrix_failures;
    return;
  }
  // The camera is applied to the root once, and each part's world matrix is then composed under
  // it.
  const Host3dMatrix root_view = compose(g_pose.camera, s->parts[0].local);
  struct Row {
    uint32_t object, vertices, primitives, vertex_count, index;
  } rows[OD_RENDER_GEAR_MAX_PARTS] = {};
  for (uint32_t j = 1; j < count; ++j) {
    const uint32_t k = s->parts[j].object;
    if (k == 0xFFFF) continue;
    const uint32_t part = s->gear + kPartBytes * j;
    MotionEntry& e = rec.entries[j];
    const Host3dMatrix view = compose(root_view, s->parts[j].world);
    std::memcpy(e.guest_rotation, view.rotation, sizeof e.guest_rotation);
    std::memcpy(e.guest_translation, view.translation, sizeof e.guest_translation);
    e.bindable = 1;
    // Ends the whole pose, not just this part, so none of the Gear's parts can be bound.
    if (indirect && int16_t(ctx.load16(part + 82)) > 0) {
      ++g_stats.detached_refusals;
      close_capture();
      return;
    }
    PartModel& m = g_pose.parts[j];
    uint32_t bytes = 0;
    const uint32_t object = k < objects ? ctx.load32(list + 4 * k) : 0;
    if (k >= objects || !r.range(object, 56) || !walk_model(r, object, m, &bytes)) {
      ++g_stats.bad_object_data;
      return;
    }
    m.index = k;
    m.packet = ctx.load32(part + 104 + 4 * bank);
    m.budget = ctx.load32(object + 52);
    // The declared buffer size must hold every packet the walk counted, and the whole buffer must
    // be valid memory.
    if (m.budget < bytes || !r.range(m.packet, m.budget)) {
      ++g_stats.bad_object_data;
      return;
    }
    // Drops commands left in this buffer by an earlier draw before new ones are bound to it.
    od_render_motion_forget_range(m.packet, m.budget);
    rows[j] = Row{m.object, m.vertices, m.primitives, m.vertex_count, k};
  }
  PSX_STATIC_ASSERT(sizeof rows == 1280, "the part model table is 64 rows of 20 bytes");
  rec.entity_key = entity_key(*s);
  // The rows start zeroed and parts without a model stay so, which makes the digest depend only on
  // the models. A changed pointer, vertex count or object number gives a new source word.
  rec.source_words[0] = od_render_resource_digest(rows, sizeof rows);
  rec.source_words[1] = 1;
  rec.source_words[2] = kGearKey | (camera & kPhysical);
  GuestShadowProjection projection{};
  od_render_runtime_capture_shadow_projection(&ctx, &projection);
  // The offsets are 16.16 fixed point, so 0xA00000 becomes 160.0.
  rec.screen_offset_x = projection.screen_offset_x / 65536.0;
  rec.screen_offset_y = projection.screen_offset_y / 65536.0;
  rec.projection_distance = projection.projection_distance;
  rec.unit_scale = 1.0;
  MotionScope current = scope;
  current.discrete = uint8_t(current.discrete | rec.discrete);
  if (!od_render_motion_publish(&current, &rec, &g_pose.pose)) {
    ++g_stats.publish_failures;
    return;
  }
  s->published = 1;
  for (uint32_t j = 1; j < count; ++j) {
    const PartModel& m = g_pose.parts[j];
    if (!m.object) continue;
    // The memory the pose was read from: object header, vertices and the primitive bytes walked.
    const uint32_t watches[3][2] = {{m.object, 56}, {m.vertices, m.vertex_count * 8}, {m.primitives, m.walked}};
    for (const auto& w : watches) {
      if (!od_render_motion_watch(w[0], w[1], g_pose.pose)) {
        ++g_stats.publish_failures;
        return;
      }
      r.services.watch_add(w[0], w[1]);
    }
  }
  if (indirect) {
    if (!od_render_motion_watch(record, 8, g_pose.pose)) {
      ++g_stats.publish_failures;
      return;
    }
    r.services.watch_add(record, 8);
  }
  ++g_stats.poses_published;
  g_pose.bound = true;
}

void pose_end(const PsxCpuContext& ctx) {
  // A return with another stack pointer or ra does not belong to this pose, so its bindings are
  // dropped. On a match they are kept and only the open state ends.
  if (!od_render_runtime_same_address(ctx.gpr[29], g_pose.sp) || !od_render_runtime_same_address(ctx.gpr[31], g_pose.ra))
    close_capture();
  g_pose.slot = nullptr;
  g_pose.open = g_pose.bound = false;
  g_pose.pose = od_render_motion_handle{};
}

}  // namespace

void od_render_gear_motion_observe(PsxCpuContext* ctx, uint32_t pc, const GearMotionServices* services) {
  if (!ctx || !ctx->load32 || !ctx->load16 || !ctx->load8 || !services || !services->motion_source ||
      !services->range_valid || !services->watch_add) {
    ++g_stats.identity_refusals;
    return;
  }
  // Brings mirrored addresses to one form, so 0x001DC5C0 and 0xA01DC5C0 both compare equal to
  // kPlainEntry.
  const uint32_t kseg0 = (pc & kPhysical) | 0x80000000u;
  OdRenderMotionSource grant{};
  MotionScope scope{};
  if (!services->motion_source(kseg0, &grant) || !od_render_rigid_scope_from_grant(&grant, &scope)) {
    // Without a valid scope for this code an open pose cannot be continued.
    if (g_pose.open) close_capture();
    ++g_stats.identity_refusals;
    return;
  }
  const Reader r{*ctx, *services};
  if (kseg0 == kPlainEntry || kseg0 == kScaledEntry) {
    skeleton_capture(r, scope, kseg0);
  } else if (kseg0 == kPlainReturn || kseg0 == kScaledReturn) {
    skeleton_validate(*ctx, kseg0);
  } else if (kseg0 == kRelease) {
    if (GearSlot* s = slot_of(ctx->gpr[4])) free_slot(*s);
  } else if (kseg0 == kDrawEntry || kseg0 == kIndirectEntry) {
    pose_capture(r, scope, kseg0);
  } else if (kseg0 == kDrawReturn || kseg0 == kIndirectReturn) {
    pose_end(*ctx);
  }
}

bool od_render_gear_motion_bind(PsxCpuContext* ctx, od_render_motion_handle* pose, uint32_t* part_index) {
  if (!ctx || !pose || !part_index || !g_pose.bound || !g_pose.slot) return false;
  const uint32_t ra = ctx->gpr[31] & kPhysical;
  uint32_t part = 0;
  // The return address selects the caller, the stack pointer must lie exactly one frame of that
  // caller below the draw's entry, and the part pointer is taken from the register that caller
  // keeps it in. A call from elsewhere is declined without disturbing the open pose.
  if (ra == (kIndirectBindReturn & kPhysical)) {
    if (g_pose.pc != kIndirectEntry || ctx->gpr[29] != g_pose.sp - 224) return false;
    part = ctx->gpr[18];  // s2
  } else if (ra == (kDirectBindReturn & kPhysical)) {
    if (g_pose.pc != kDrawEntry || ctx->gpr[29] != g_pose.sp - 56) return false;
    part = ctx->gpr[17];  // s1
  } else {
    return false;
  }
  const GearSlot& s = *g_pose.slot;
  // A pointer of gear + 372 gives part 3. One below the Gear wraps to a large offset, so its index
  // falls outside the part table.
  const uint32_t offset = (part - s.gear) & kPhysical, index = offset / kPartBytes;
  const PartModel* m = index < OD_RENDER_GEAR_MAX_PARTS ? &g_pose.parts[index] : nullptr;
  if (offset % kPartBytes != 0 || index < 1 || index >= s.record.entry_count || !m->object ||
      !od_render_runtime_same_address(m->object, ctx->gpr[4]) || !od_render_runtime_same_address(m->packet, ctx->gpr[5]) ||
      ctx->gpr[7] != 1) {
    // Here the caller is the right one but its part, object or packet differs from the capture, so
    // the whole pose is given up rather than this one draw.
    close_capture();
    ++g_stats.missing_ready;
    return false;
  }
  ++g_stats.binds;
  g_stats.last_bound_part = part;
  *pose = g_pose.pose;
  *part_index = index;
  return true;
}

uint32_t od_render_gear_motion_reset(void) {
  if (g_pose.open) close_capture();
  for (GearSlot& s : g_slots) free_slot(s);
  g_pose = PoseCapture{};
  // Each freed slot lowers the count, so this is 0 after a full reset. Serials and statistics
  // carry on.
  return g_in_use;
}

void od_render_gear_motion_invalidate(uint32_t address, uint32_t length) {
  // Held in 64 bits so that first + length cannot wrap. The last code address is inclusive, and a
  // write of length 0 resets nothing.
  const uint64_t first = address & kPhysical;
  if (length != 0 && first <= OD_RENDER_GEAR_CODE_LAST && first + length > OD_RENDER_GEAR_CODE_FIRST)
    od_render_gear_motion_reset();
}

void od_render_gear_motion_diagnostics(GearMotionStats* out) {
  if (out) *out = g_stats;
}

uint32_t gear_motion_slots_in_use(void) { return g_in_use; }
uint32_t gear_motion_slots_validated(void) {
  uint32_t n = 0;
  for (const GearSlot& s : g_slots) n += s.serial && s.validated;
  return n;
}
// Also copies a record that is not yet validated; its camera and model fields are filled only by a
// later draw.
uint8_t gear_motion_record(uint32_t gear, MotionRecord* out) {
  const GearSlot* s = slot_of(gear);
  if (!s || !out) return 0;
  *out = s->record;
  return 1;
}
