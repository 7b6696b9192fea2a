// Gear motion: skeleton capture and validation, release, reset and the
// code-write rule (see gear_motion.h).
#include "game/producers/battle/gear_motion.h"

#include <cstring>

#include "game/authority/motion_source.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/motion/motion_pose.h"

namespace {

constexpr uint32_t kPhysical = 0x1FFFFFFFu;
constexpr uint32_t kPartBytes = 124;
constexpr uint32_t kSineTable = 0x800523F0u;
constexpr uint32_t kPlainEntry = 0x801DC5C0u, kScaledEntry = 0x801DC848u;
constexpr uint32_t kPlainReturn = 0x801DC840u, kScaledReturn = 0x801DCC2Cu;
constexpr uint32_t kDrawEntry = 0x801DCC3Cu, kIndirectEntry = 0x801DCEC8u;
constexpr uint32_t kDrawReturn = 0x801DCD84u, kIndirectReturn = 0x801DDBF0u;
constexpr uint32_t kRelease = 0x801DCD8Cu;
constexpr uint64_t kGearKey = 0x4745415200000000ull;  // "GEAR"

struct Part {
  Host3dMatrix local, world;
  int16_t angles[3];
  int16_t scales[3];
  uint32_t link;
  uint16_t object;
  uint8_t order;
};

struct GearSlot {
  MotionScope scope;
  MotionRecord record;
  Part parts[OD_RENDER_GEAR_MAX_PARTS];
  uint32_t gear, sp, ra, global_scale;
  uint64_t serial;  // 0: free
  uint32_t kind;
  uint8_t ready, validated, published, spare;
};

GearSlot g_slots[OD_RENDER_GEAR_SLOTS];
GearMotionStats g_stats;
uint32_t g_in_use = 0, g_ready = 0;
uint64_t g_serial = 0;

uint64_t entity_key(const GearSlot& s) { return kGearKey | (s.gear & kPhysical); }

void free_slot(GearSlot& s) {
  if (!s.serial) return;
  if (s.published) od_render_motion_forget_entity(entity_key(s));
  if (s.ready && g_ready) --g_ready;
  if (g_in_use) --g_in_use;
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
  m.r33_high = m.rotation[2][2] < 0 ? -1 : 0;
  return m;
}

// R = A * B with each product (a * b) >> 12.
Host3dMatrix multiply(const Host3dMatrix& a, const Host3dMatrix& b) {
  Host3dMatrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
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
  bool range(uint32_t a, uint32_t n, bool scratchpad = false) const { return services.range_valid(a, n, 4, scratchpad); }
};

// Sine and cosine of an angle from the game's table; a negative angle of a
// Y-X-Z part is looked up by its magnitude, its sine negated.
bool sine_cosine(const Reader& r, int32_t angle, bool order, int32_t* sine, int32_t* cosine) {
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
      if (j == 0 || offset == 0 || offset % kPartBytes != 0 || offset / kPartBytes >= j || own != j) {
        ++g_stats.bad_part_data;
        return false;
      }
      parent = int32_t(offset / kPartBytes);
    } else if ((j == 0 && object != 0xFFFF) || (j > 0 && own != j)) {
      ++g_stats.bad_part_data;
      return false;
    }
    p.link = link, p.object = object, p.order = ctx.load8(part + 6) != 0;
    e.part_id = part;
    e.parent_index = parent;
    e.parent_scale_compensation = link != 0 && s.kind == 1;
    for (int i = 0; i < 3; ++i) {
      p.angles[i] = int16_t(ctx.load16(part + 84 + 2 * i));
      p.scales[i] = int16_t(ctx.load16(part + 76 + 2 * i));
    }
    Host3dMatrix rot{};
    if (!rotation(r, p.angles, p.order, &rot) || !od_render_motion_decompose(&rot, &e.local_pose)) {
      ++g_stats.matrix_failures;
      return false;
    }
    int32_t scale[3];
    for (int i = 0; i < 3; ++i) {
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
    Host3dMatrix local = s.parts[j].local;
    for (int i = 0; i < 3; ++i) {
      const int32_t t = od_render_motion_s16_translation(local.translation[i]);
      if (t != local.translation[i]) od_render_motion_note(24, e.part_id);
      local.translation[i] = t;
    }
    if (e.parent_index >= 0)
      od_host_3d_comp_matrix(&limited_world[e.parent_index], &local, &limited_world[j]);
    else
      limited_world[j] = local;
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
  const bool fresh = s.serial == 0;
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
  for (GearSlot& s : g_slots)
    if (s.serial && s.ready && s.sp == ctx.gpr[29] && od_render_runtime_same_address(s.ra, ctx.gpr[31]) && s.kind == kind) found = &s;
  if (!found) {
    ++g_stats.missing_ready;
    return;
  }
  found->ready = 0;
  if (g_ready) --g_ready;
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

}  // namespace

void od_render_gear_motion_observe(PsxCpuContext* ctx, uint32_t pc, const GearMotionServices* services) {
  if (!ctx || !ctx->load32 || !ctx->load16 || !ctx->load8 || !services || !services->motion_source ||
      !services->range_valid || !services->watch_add) {
    ++g_stats.identity_refusals;
    return;
  }
  const uint32_t kseg0 = (pc & kPhysical) | 0x80000000u;
  OdRenderMotionSource grant{};
  MotionScope scope{};
  if (!services->motion_source(kseg0, &grant) || !od_render_rigid_scope_from_grant(&grant, &scope)) {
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
  } else if (kseg0 == kDrawEntry || kseg0 == kIndirectEntry || kseg0 == kDrawReturn || kseg0 == kIndirectReturn) {
    // The pose capture is not built: the parts are drawn without Gear motion.
  }
}

bool od_render_gear_motion_bind(PsxCpuContext*, od_render_motion_handle*, uint32_t*) { return false; }

uint32_t od_render_gear_motion_reset(void) {
  for (GearSlot& s : g_slots) free_slot(s);
  return g_in_use;
}

void od_render_gear_motion_invalidate(uint32_t address, uint32_t length) {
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
uint8_t gear_motion_record(uint32_t gear, MotionRecord* out) {
  const GearSlot* s = slot_of(gear);
  if (!s || !out) return 0;
  *out = s->record;
  return 1;
}
