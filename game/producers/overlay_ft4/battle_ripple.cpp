// The battle ripple's capture and its session in the overlay FT4 module
// (see battle_ripple.h).
#include "game/producers/overlay_ft4/battle_ripple.h"

#include <cstdlib>
#include <cstring>

#include "game/authority/authority_build.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/overlay_ft4/battle_ripple_internal.h"
#include "game/producers/overlay_ft4/overlay_ft4_internal.h"

namespace {


// Recomputes the ripple's triangles from guest memory when its routine is entered, and stages them
// once the routine has returned. At the entry address ripple_observe authenticates the overlay,
// saves sp and ra and runs the capture, whose store callback copies the result into the one
// session g. At another address it finishes: if sp and ra match the saved ones and the overlay
// still authenticates, the triangles go to the pre-scene submission. Either step first or finally
// drops the pending flag, so a capture is staged at most once.
enum Gpr { kA0 = 4, kSp = 29, kRa = 31 };
constexpr uint32_t kBufferIndex = 0x800CCB34u, kWaveFlag = 0x801FCE14u, kSineTable = 0x800523F0u;
constexpr uint32_t kColumns = 20, kCells = OD_BATTLE_RIPPLE_TRIANGLES, kBlockStride = 124;
constexpr uint32_t kCapabilityAccess = 3;

// The overlay image's expected code digest and identity words: the
// build's, unless a test put its own.
struct Expected {
  // Borrowed, not copied: authenticate reads 32 bytes through it, so an override's digest must
  // outlive its use.
  const uint8_t* digest;
  uint64_t first, second;
};
bool g_expected_set = false;
Expected g_expected_override;
Expected expected() {
  if (g_expected_set) return g_expected_override;
  return {od_render_battle_fx_code_digest, od_render_battle_fx_identity[0], od_render_battle_fx_identity[1]};
}

struct Session {
  bool pending = false;
  uint32_t sp = 0, ra = 0;
  OverlayAuthRecord record = {};
  uint64_t last_identity = 0;
  // Allocated by the first store with room for kCells triangles, then reused by later captures
  // until ripple_release frees it.
  RippleTriangle* triangles = nullptr;
  // Meaningful only while pending is set; clearing the session leaves the old count behind.
  uint32_t count = 0;
};
Session g;

// (p * q) >> 12, rounding toward minus infinity.
int32_t mul12(int32_t p, int32_t q) { return int32_t((int64_t(p) * q) >> 12); }

bool callbacks_complete(const RippleCallbacks* c) {
  return c && c->authorise && c->range_check && c->capture_projection && c->draw_state && c->store;
}

// The camera rotation of the effect's three angles; false when a table
// entry lies outside +-4096.
bool camera(const PsxCpuContext* ctx, uint32_t e, int16_t m[3][3]) {
  // Angles are taken modulo 4096, and each table entry is a pair of signed 16-bit values, sine
  // then cosine, with 4096 standing for 1.0. The matrix is written only after all three pairs
  // pass.
  int32_t s[3], c[3];
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t a = ctx->load16(e + 92 + 2 * k) & 0xFFF;
    s[k] = int16_t(ctx->load16(kSineTable + 4 * a));
    c[k] = int16_t(ctx->load16(kSineTable + 4 * a + 2));
    if (s[k] < -4096 || s[k] > 4096 || c[k] < -4096 || c[k] > 4096) return false;
  }
  const int32_t sx = s[0], sy = s[1], sz = s[2], cx = c[0], cy = c[1], cz = c[2];
  // Where a negation sits matters, because mul12 rounds down: mul12(-1, 1) is -1 while -mul12(1,
  // 1) is 0. Each matrix element sums at most two terms within +-4096, so the cast to 16 bits
  // below loses nothing.
  const int32_t t1 = mul12(cz, -sy), t2 = mul12(sz, -sy);
  const int32_t r[3][3] = {{mul12(cy, cz), mul12(-sz, cy), sy},
                           {mul12(cx, sz) - mul12(sx, t1), mul12(sx, t2) + mul12(cz, cx), mul12(-cy, sx)},
                           {mul12(sx, sz) + mul12(cx, t1), mul12(cz, sx) - mul12(cx, t2), mul12(cx, cy)}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = int16_t(r[i][j]);
  return true;
}

// The wave's displacement and shade at one vertex.
struct Wave {
  int16_t z;
  uint8_t brightness;
};
// With the flag set the wave follows the sine of angle + phase; otherwise it follows the cosine of
// the angle alone and phase is ignored. For a table value of 4096, amplitude 8192 and base 128,
// the product is 33554432, giving z 2048 and shade 64 + 128 = 192.
Wave wave(const PsxCpuContext* ctx, int32_t angle, bool flag, int32_t phase, int32_t amplitude, int32_t base) {
  const uint32_t a = uint32_t(flag ? angle + phase : angle) & 0xFFF;
  const int32_t table = int16_t(ctx->load16(kSineTable + 4 * a + (flag ? 0 : 2)));
  int32_t t = int32_t(uint32_t(table) * uint32_t(amplitude));  // the guest's 32-bit product
  // Makes the first 12 bits of the shifts round toward zero for negative products: -1 becomes 4094
  // and shifts to 0, not -1. The remaining bits still round down, so -4096 gives -1.
  if (t < 0) t = int32_t(uint32_t(t) + 4095u);
  const int32_t shade = (t >> 19) + base;
  return {int16_t(t >> 14), uint8_t(shade < 0 ? 0 : shade > 255 ? 255 : shade)};
}

void one_triangle(RenderPrimitive& p, const RenderMaterial& m, const Host3dQuadResult& projected,
                  const uint8_t uv[3][2], const uint8_t shade[3]) {
  std::memset(&p, 0, sizeof p);
  p.material = m;
  p.reserved = 0x00000502u;
  // The helper takes a quad's four positions, so the triangle count is set and the second triangle
  // cleared after it, leaving one triangle.
  od_render_primitive_apply_projected_quad_positions(&p, projected.positions);
  p.triangle_count = 1;
  std::memset(&p.triangles[1], 0, sizeof p.triangles[1]);
  RenderTriangle& t = p.triangles[0];
  t.index = 0;
  t.count = 1;
  for (int k = 0; k < 3; ++k) {
    // Texture coordinates are 16.16 fixed point, so texel 16 is stored as 1048576.
    t.vertices[k].u = int32_t(uv[k][0]) << 16;
    t.vertices[k].v = int32_t(uv[k][1]) << 16;
    t.vertices[k].r = t.vertices[k].g = t.vertices[k].b = shade[k];
  }
}

// Fills slots from the front and counts them in kept. A rejection part way leaves earlier slots
// filled, so the caller must use them only when the result is OD_BATTLE_RIPPLE_STORED.
uint32_t capture_cells(PsxCpuContext* ctx, uint32_t e, const RippleCallbacks* cb, RippleTriangle* slots,
                       uint32_t* kept) {
  Host3dQuadInput input;
  std::memset(&input, 0, sizeof input);
  GuestShadowProjection projection;
  std::memset(&projection, 0, sizeof projection);
  cb->capture_projection(cb->user, ctx, &projection);
  // The captured projection is the starting state; the effect's own rotation, translation, screen
  // centre and distance must be written after it or this copy would overwrite them.
  std::memcpy(&input.state, &projection, sizeof projection);
  if (!camera(ctx, e, input.state.rotation)) return OD_BATTLE_RIPPLE_REJECTED;
  for (uint32_t k = 0; k < 3; ++k) input.state.translation[k] = int32_t(ctx->load32(e + 76 + 4 * k));
  input.state.screen_offset_x = 160 << 16;
  input.state.screen_offset_y = 112 << 16;
  input.state.projection_distance = 512;
  RenderMaterial base;
  std::memset(&base, 0, sizeof base);
  // Runs before the fixed fields below, which replace whatever the draw state put there.
  if (!cb->draw_state(cb->user, &base)) return OD_BATTLE_RIPPLE_REJECTED;
  // Every cell samples the 15-bit framebuffer copy, gouraud and blended;
  // only its texture page depends on the column.
  base.page_y = 1;
  base.color_depth = 2;
  base.clut_x = base.clut_y = 0;
  base.textured = 1;
  base.raw_texture = 0;
  base.shading = 1;
  base.semi_transparent = 1;
  base.semi_transparency_mode = 0;
  const uint32_t buffer = ctx->load32(kBufferIndex);
  const bool flag = ctx->load8(kWaveFlag) != 0;
  const int32_t phase = int32_t(ctx->load32(e + 60)), amplitude = int32_t(ctx->load32(e + 64)),
                brightness = int32_t(ctx->load32(e + 56));
  for (uint32_t i = 0; i < kCells; ++i) {
    // The cells are two runs of 280, each 14 rows of 20 columns, one run per triangle of a square.
    // Cell 305 is column 5, row 1, half 1.
    const uint32_t col = i % kColumns, row = (i % 280) / kColumns, half = i / 280;
    // A 15-bit texture page is 64 texels wide, so u restarts every four columns and the page moves
    // on instead. Column 5 has u0 = 80 & 0x30 = 16 and page (5 + 44) / 4 = 12, which is
    // framebuffer x 12 * 64 + 16 = 784.
    const uint8_t u0 = uint8_t((16 * col) & 0x30), v0 = uint8_t(16 * row);
    const uint8_t uv[2][3][2] = {{{u0, v0}, {uint8_t(u0 + 16), v0}, {u0, uint8_t(v0 + 16)}},
                                 {{uint8_t(u0 + 16), v0}, {uint8_t(u0 + 16), uint8_t(v0 + 16)}, {u0, uint8_t(v0 + 16)}}};
    const uint32_t block = e + 184 + kBlockStride * i;
    // The 36 bytes are three 8-byte vertices followed by three 4-byte wave angles.
    if (!cb->range_check(cb->user, block, 36, 2)) return OD_BATTLE_RIPPLE_REJECTED;
    uint8_t shade[3];
    for (uint32_t j = 0; j < 3; ++j) {
      const Wave w = wave(ctx, int32_t(ctx->load32(block + 24 + 4 * j)), flag, phase, amplitude, brightness);
      // Only x and y come from the guest's vertex; z is the wave's displacement.
      input.vertices[j] = {int16_t(ctx->load16(block + 8 * j)), int16_t(ctx->load16(block + 8 * j + 2)), w.z, 0};
      shade[j] = w.brightness;
    }
    // The projection takes four points, so the third vertex is repeated to fill the last.
    input.vertices[3] = input.vertices[2];
    Host3dQuadResult projected;
    if (!od_host_3d_rot_trans_pers4(&input, &projected)) return OD_BATTLE_RIPPLE_REJECTED;
    // A set top flag bit drops this cell alone, whereas a failed projection rejects the whole
    // capture. Kept slots stay packed, and cell_index preserves the original number.
    if (projected.flags & 0x80000000u) continue;
    RenderMaterial m = base;
    const uint16_t page_x = uint16_t((col + 44) / 4);
    m.texture_page = uint16_t(0x110 | page_x);
    m.page_x = page_x;
    RippleTriangle& slot = slots[(*kept)++];
    one_triangle(slot.primitive, m, projected, uv[half], shade);
    // Two 40-byte packets, one per buffer, sit just before the vertex data. For cell 0 they are at
    // e + 104 and e + 144.
    slot.packet_address = block - 80 + 40 * buffer;
    slot.cell_index = i;
    slot.depth = projected.order_z;
  }
  return OD_BATTLE_RIPPLE_STORED;
}

// ---- The session's callbacks -------------------------------------------------

struct SessionUser {
  const OverlayFt4Services* services;
};

// Compares with g.record, so entry must store the record before it starts the capture.
bool session_authorise(void*, uint32_t pc, uint32_t word, const OverlayAuthRecord* record) {
  return pc == OD_BATTLE_RIPPLE_ENTRY_PC && word == OD_BATTLE_RIPPLE_ENTRY_WORD && record &&
         record->identity_first == g.record.identity_first && record->identity_second == g.record.identity_second;
}

bool session_range(void* user, uint32_t address, uint32_t length, uint32_t alignment) {
  return overlay_ft4::range(static_cast<SessionUser*>(user)->services, address, length, alignment);
}

void session_projection(void*, const PsxCpuContext* ctx, GuestShadowProjection* out) {
  od_render_runtime_capture_shadow_projection(ctx, out);
}

bool session_draw_state(void*, RenderMaterial* material) {
  GpuDrawState state;
  gpu_get_draw_state(&state);
  od_render_material_apply_draw_state(material, &state);
  return true;
}

bool session_store(void* user, const RippleTriangle* triangles, uint32_t count) {
  if (count > kCells) return false;
  // Every packet range is checked before the session changes, so a refused store leaves nothing
  // pending.
  for (uint32_t i = 0; i < count; ++i)
    if (!session_range(user, triangles[i].packet_address, 40, 4)) return false;
  if (!g.triangles) g.triangles = static_cast<RippleTriangle*>(std::malloc(sizeof(RippleTriangle) * kCells));
  if (!g.triangles) return false;
  // A copy is needed because the capture frees its own slots right after this callback.
  std::memcpy(g.triangles, triangles, sizeof(RippleTriangle) * count);
  g.count = count;
  g.pending = true;
  g.last_identity = g.record.identity_second;
  return true;
}

// The overlay's code proven through the family's authentication service.
bool authenticate(const OverlayFt4Services* s, OverlayAuthRecord* out) {
  uint64_t handle = 0;
  CapabilityRef ref;
  std::memset(&ref, 0, sizeof ref);
  if (!s || !s->authenticate_overlay ||
      !s->authenticate_overlay(OD_BATTLE_RIPPLE_ENTRY_PC, OD_BATTLE_RIPPLE_ENTRY_WORD, &handle, &ref))
    return false;
  ResourceCapabilityDesc desc;
  std::memset(&desc, 0, sizeof desc);
  if (ref.kind != OD_RENDER_CAPABILITY_OWNER || ref.ambient != 0 ||
      od_render_resource_capability_validate(&ref, kCapabilityAccess, handle, &desc) != 0)
    return false;
  if (!od_render_runtime_same_address(desc.artifact.image_base, OD_BATTLE_RIPPLE_IMAGE_BASE)) return false;
  // Compares the 32-byte image digest as four 64-bit words; out is written only after all of them
  // match.
  for (uint32_t w = 0; w < 4; ++w) {
    uint64_t have, want;
    std::memcpy(&have, desc.artifact.image_digest + 8 * w, 8);
    std::memcpy(&want, expected().digest + 8 * w, 8);
    if (have != want) return false;
  }
  *out = {5, handle, expected().first, ref.capability_id, expected().second};
  return true;
}

void entry(PsxCpuContext* ctx, uint32_t mode, const OverlayFt4Services* s) {
  // Cleared before any early return, so a capture left from a previous entry cannot be staged
  // later.
  g.pending = false;
  if (mode != 2 || !od_render_submission_native_work_mode() || !ctx || !s || !s->range_valid) return;
  OverlayAuthRecord record;
  if (!authenticate(s, &record)) return;
  g.sp = ctx->gpr[kSp];
  g.ra = ctx->gpr[kRa];
  g.record = record;
  SessionUser user = {s};
  const RippleCallbacks callbacks = {&user, session_authorise, session_range, session_projection,
                                     session_draw_state, session_store};
  od_render_battle_fx_capture_ripple(ctx, OD_BATTLE_RIPPLE_ENTRY_PC, OD_BATTLE_RIPPLE_ENTRY_WORD, &record,
                                     &callbacks);
}

void finish(PsxCpuContext* ctx, const OverlayFt4Services* s) {
  OverlayAuthRecord again;
  // The stack pointer and return address tie this site to the call that was captured, and the
  // second authentication catches an overlay replaced in between.
  const bool ready = g.pending && ctx && ctx->gpr[kSp] == g.sp && ctx->gpr[kRa] == g.ra && authenticate(s, &again) &&
                     again.identity_first == g.record.identity_first && again.identity_second == g.last_identity;
  g.pending = false;
  // Room for the full count is asked for before the first item. If staging still fails midway, the
  // loop stops and the items already staged remain.
  if (!ready || !od_render_submission_pre_scene_available(g.count)) return;
  for (uint32_t i = 0; i < g.count; ++i) {
    const RippleTriangle& t = g.triangles[i];
    SubmissionPrimitive item;
    std::memset(&item, 0, sizeof item);
    item.primitive = t.primitive;
    item.packet_address = t.packet_address;
    item.primitive_index = t.cell_index;
    item.order = t.depth;
    if (!od_render_submission_pre_scene_stage(&item)) break;
  }
}

}  // namespace

namespace overlay_ft4 {

void ripple_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t mode, const OverlayFt4Services* s) {
  if (od_render_runtime_same_address(pc, OD_BATTLE_RIPPLE_ENTRY_PC))
    entry(ctx, mode, s);
  else
    finish(ctx, s);
}

void ripple_clear() { g.pending = false; }

// Resetting the session also nulls the freed pointer, so the next store allocates again. An
// expected-identity override is kept.
void ripple_release() {
  std::free(g.triangles);
  g = Session{};
}

}  // namespace overlay_ft4

namespace battle_ripple {
// A null digest restores the build's own values.
void set_expected(const uint8_t* digest, uint64_t first, uint64_t second) {
  g_expected_set = digest != nullptr;
  g_expected_override = {digest, first, second};
}
uint32_t pending_count() { return g.pending ? g.count : 0; }
bool holds_triangles() { return g.triangles != nullptr; }
}  // namespace battle_ripple

uint32_t od_render_battle_fx_capture_ripple(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                            const OverlayAuthRecord* record, const RippleCallbacks* cb) {
  if (!ctx || !ctx->load32 || !ctx->load16 || !ctx->load8 || !callbacks_complete(cb) || !record)
    return OD_BATTLE_RIPPLE_REJECTED;
  // The authorise callback comes last, so it is consulted only once the address, word and record
  // have passed the checks here.
  if (!od_render_runtime_same_address(pc, OD_BATTLE_RIPPLE_ENTRY_PC) || word != OD_BATTLE_RIPPLE_ENTRY_WORD ||
      record->kind != 5 || record->identity_first != expected().first || record->capability_handle == 0 ||
      record->capability_reference == 0 || record->identity_second == 0 || !cb->authorise(cb->user, pc, word, record))
    return OD_BATTLE_RIPPLE_REJECTED;
  const uint32_t a0 = ctx->gpr[kA0];
  if (a0 < 1 || a0 > 0xFFFFFFF7u || !cb->range_check(cb->user, a0, 8, 4)) return OD_BATTLE_RIPPLE_REJECTED;
  const uint32_t e = ctx->load32(a0 + 4);
  // The upper bound keeps block addresses from wrapping: the data of cell 559 ends 184 + 124 * 559
  // + 36 = 69536 bytes past e, and 0xFFFEF05B + 69536 is 0xFFFFFFFB. The buffer index must be 0 or
  // 1 because it selects one of two packets.
  if (e < 1 || e > 0xFFFEF05Bu || !cb->range_check(cb->user, e + 56, 44, 4) ||
      !cb->range_check(cb->user, kWaveFlag, 1, 1) || !cb->range_check(cb->user, kBufferIndex, 4, 4) ||
      !cb->range_check(cb->user, kSineTable, 16384, 2) || ctx->load32(kBufferIndex) >= 2)
    return OD_BATTLE_RIPPLE_REJECTED;
  // Cells are collected in a temporary array so that store sees only a complete capture; it is
  // freed on every outcome.
  auto* slots = static_cast<RippleTriangle*>(std::malloc(sizeof(RippleTriangle) * kCells));
  if (!slots) return OD_BATTLE_RIPPLE_NO_MEMORY;
  uint32_t kept = 0;
  uint32_t result = capture_cells(ctx, e, cb, slots, &kept);
  if (result == OD_BATTLE_RIPPLE_STORED && !cb->store(cb->user, slots, kept)) result = OD_BATTLE_RIPPLE_REFUSED;
  std::free(slots);
  return result;
}

bool od_render_battle_fx_ripple_pending(void) { return g.pending; }
