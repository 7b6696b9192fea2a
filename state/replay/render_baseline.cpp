// The native render baseline (see render_baseline.h). One static record
// (copied out by the snapshot), a control record for the open ordering-table
// walk and the arm-time GTE attribution, and the previous sample of the
// counters the VBlank observation takes deltas of. Every digest folds with
// fold(x, v) = (x ^ v) * 0x100000001B3 from the seed; the material digest is
// a sum of per-material hashes, so material order does not matter. The first
// failure disarms and keeps its reason: every later report is ignored.
// Emulation thread only.
#include "state/replay/render_baseline.h"

#include <string.h>

#include "game/native_render/render_bridge.h"
#include "render/gl/raster/gl_coherence.h"
#include "runtime/core/time/clock.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/gte/gte_attribution.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/vk_backend.h"

// Compares runs by digest: it arms on a request, folds what the GPU, display, audio and
// ordering-table walks report into one record, then checks at the end that each required part was
// seen. Arming resets the state and stores starting counters; from then on VBlank observations add
// deltas while material, walk, execution and framebuffer reports arrive in between. This flag
// gates those reports, and fail() clears it, so the first failure's reason stays in the record.
// Finalising, by call or at a chosen VBlank, needs a producer run, an ended walk, a camera digest
// and a full completeness mask before it computes the normalized digest.
PSX_DEFINE int32_t g_native_render_baseline_armed = 0;

namespace {

constexpr uint64_t S = NATIVE_RENDER_BASELINE_SEED;
// Bits 0 to 10, the union of all MaskBit values: eight single bits plus the three of kIdentity.
// Finalising compares for equality, so a new MaskBit needs its bit here too, or it makes every
// finalise fail.
constexpr uint64_t kRequiredMask = 0x7FF;
constexpr uint32_t kTerminator = 0xFFFFFF;
constexpr uint32_t kWalkNodes = 4096;

enum MaskBit : uint64_t {
  kArmed = 1u << 0,
  // Three bits that store_identity sets together, so code that tests 1u << 1 alone learns whether
  // the whole identity is present.
  kIdentity = 7u << 1,
  kGte = 1u << 4,
  kWalkEnded = 1u << 5,
  kMaterial = 1u << 6,
  kGpuCounters = 1u << 7,
  kVram = 1u << 8,
  kDisplay = 1u << 9,
  kHostFramebuffer = 1u << 10,
};

struct Control {
  uint32_t producer_address;  // physical
  uint32_t vblank_budget;
  uint32_t auto_finalize_vblanks;  // 0 never
  // Nodes accepted in the open walk, which is also the index the next node must carry.
  uint32_t walk_node_count;
  uint32_t walk_next_address;  // physical, or the terminator once reached
  GteAttributionSummary gte_at_arm;
  uint32_t walk_open;
  // Set by fail(), not by the end of a walk. It makes a later finalise return 0 without touching
  // the reason already recorded.
  uint32_t walk_closed;
};

// Absolute counter values at the last accepted sample. Arming fills them and each VBlank moves
// them on, so every delta covers exactly one interval.
struct PreviousSample {
  uint64_t cycles, gp0, gp1, fill, draw, copy, serial;
  AudioTraceStats audio;
  SpuDebugInfo spu;
};

// Kept in one struct so that a reset can clear record, control and previous sample with a single
// assignment and leave nothing over from an earlier run.
struct Baseline {
  NativeRenderBaselineState record;
  Control control;
  PreviousSample previous;
};
Baseline s_b;

inline uint64_t fold(uint64_t x, uint64_t v) { return native_render_baseline_fold(x, v); }

// A guest address in KUSEG, KSEG0 or KSEG1 of an aligned word of the first
// 2 MiB.
bool ram_word_address(uint32_t a) {
  // The top three bits pick the segment: 0x80012344 gives 4 (KSEG0) and 0xA0012344 gives 5
  // (KSEG1).
  const uint32_t segment = a >> 29;
  // The mask 0x1FE00003 must find no bit set: bits 21 to 28 would put the address past 2 MiB and
  // bits 0 and 1 would break word alignment. So 0x80012344 passes, while 0x80200000 and 0x80012346
  // do not.
  return (segment == 0 || segment == 4 || segment == 5) && ((a & 0x1FFFFFFF) & 0x1FE00003) == 0;
}
// Drops segment and alignment bits, so 0x80012344 and 0xA0012344 both give 0x12344 and compare
// equal. A result always has its low two bits clear and therefore can't be mistaken for the
// terminator 0xFFFFFF.
uint32_t ram_word_physical(uint32_t a) { return a & 0x1FFFFC; }

// Adds d to a counter; false when it would overflow.
bool add(uint64_t& counter, uint64_t d) {
  // Unsigned addition wraps, so a sum smaller than the old value means overflow; the counter is
  // then left as it was.
  if (counter + d < counter) return false;
  counter += d;
  return true;
}

// Ends the run but keeps the counts and digests gathered so far, so a snapshot shows how far it
// got. The stream material observer stays registered; it does nothing while the flag is 0.
void fail(uint32_t reason) {
  NativeRenderBaselineState& r = s_b.record;
  Control& c = s_b.control;
  r.complete = 0;
  r.reason = reason;
  if (reason == NATIVE_RENDER_BASELINE_OVERFLOW || reason == NATIVE_RENDER_BASELINE_GTE_OVERFLOW ||
      reason == NATIVE_RENDER_BASELINE_VRAM_JOURNAL_OVERFLOW)
    r.overflow = 1;
  if (reason == NATIVE_RENDER_BASELINE_INVALID_OT) r.invalid_ot = 1;
  if (reason == NATIVE_RENDER_BASELINE_CYCLIC_OT) r.cyclic_ot = 1;
  // Forgets the open walk as well, so nothing of it can be continued after the failure.
  c.producer_address = c.walk_node_count = c.walk_next_address = c.walk_open = 0;
  c.walk_closed = 1;
  g_native_render_baseline_armed = 0;
}

// A failed finalise.
int refuse(uint32_t reason) {
  fail(reason);
  return 0;
}

void observe_stream_material(uint64_t key, const GpuSemanticDraw* draw);

// Runs while arming, before the flag goes up, so the first VBlank counts only what happened since
// then and not the totals since start-up.
void take_previous_sample() {
  PreviousSample& p = s_b.previous;
  p.cycles = psx_get_cycle_count();
  p.gp0 = gpu_get_gp0_count();
  p.gp1 = gpu_get_gp1_count();
  uint64_t nop, env;
  // The call fills five counts; nop and env are received only because it needs somewhere to put
  // them.
  gpu_get_gp0_stats(&nop, &p.fill, &p.draw, &env, &p.copy);
  p.serial = gpu_render_vram_mutation_serial();
  audio_trace_get_stats(&p.audio);
  spu_debug_info(&p.spu);
}

// Original here means requested and effective mode both 0 and both scene flags 0.
bool bridge_scene_is_original(const GuestRenderBridgeSnapshot& b) {
  return b.requested_render_mode == 0 && b.effective_render_mode == 0 && b.scene_flags[0] == 0 &&
         b.scene_flags[1] == 0;
}

void store_identity(const GuestRenderBridgeSnapshot& b, const GuestRenderBridgeStateKey* id) {
  NativeRenderBaselineState& r = s_b.record;
  // Without a key the epoch and sequence stay as native_render_baseline_ot_begin set them; only
  // the bridge's modes and counts are stored.
  if (id) {
    r.visual_scene_epoch = id->scene_id;
    r.visual_state_sequence = id->state_id;
  }
  r.requested_render_mode = b.requested_render_mode;
  r.effective_render_mode = b.effective_render_mode;
  r.fallback_reason = b.scene_fallback_reason;
  r.fallback_count = b.fallback_count;
  r.producer_count = b.producer_count;
  r.producer_binding_count = b.producer_binding_count;
  r.field_completeness_mask |= kIdentity;
}

// Returns 0 with the identity stored, or a reason code with the record untouched. It takes the
// presented scene first, then the last completed one when the bridge answers 3, and last an
// original-mode scene that already has an epoch.
int capture_identity() {
  GuestRenderBridgeSnapshot snap{};
  if (guest_render_bridge_snapshot(&snap) != 0 || snap.requested_render_mode > 2 || snap.effective_render_mode > 2)
    return NATIVE_RENDER_BASELINE_NO_IDENTITY;
  GuestRenderBridgeStateKey id{};
  const int present = guest_render_bridge_present(&id);
  if (present == 3) {
    GuestRenderBridgeSnapshot done{};
    if (guest_render_bridge_last_completed(&done, &id) != 0) {
      // Nothing presented or completed: an original-mode scene the walks
      // have already given an epoch still counts.
      if (!bridge_scene_is_original(snap) || s_b.record.visual_scene_epoch == 0)
        return NATIVE_RENDER_BASELINE_NO_IDENTITY;
      store_identity(snap, nullptr);
      return 0;
    }
    // The counts compared below must belong to the same scene as the key, so the completed scene's
    // snapshot replaces the current one.
    snap = done;
  } else if (present != 0) {
    return NATIVE_RENDER_BASELINE_NO_IDENTITY;
  }
  // A key with scene id 0, or with counts that disagree with the snapshot, is refused rather than
  // stored as a mixed identity.
  if (id.scene_id == 0 || id.producer_count != snap.producer_count ||
      id.binding_count != snap.producer_binding_count)
    return NATIVE_RENDER_BASELINE_NO_IDENTITY;
  store_identity(snap, &id);
  return 0;
}

// Validates and folds one material head; false fails the baseline with 10.
bool valid_material(const GpuMaterialRecord& m) {
  // The texpage word must fit nine bits and its depth field, bits 7 and 8, may not be 3. The
  // separate fields must then agree with it: 0x0B5 requires page_x 5, page_y 1, semi_mode 1 and
  // depth 1.
  const uint32_t t = m.texpage;
  if (t >= 0x200 || ((t >> 7) & 3) == 3) return false;
  if (uint32_t(uint16_t(m.page_x)) != (t & 0xF) || uint32_t(uint16_t(m.page_y)) != ((t >> 4) & 1) ||
      m.semi_mode != ((t >> 5) & 3) || m.depth != ((t >> 7) & 3))
    return false;
  // Conversion to uint16_t turns -1 into 65535, so the single upper bound also rejects small
  // negative values. The x position must be a multiple of 16.
  const uint16_t clut_x = uint16_t(m.clut_x), clut_y = uint16_t(m.clut_y);
  if (clut_x >= 1024 || (clut_x & 15) || clut_y >= 512) return false;
  // Drawing-area edges are inclusive: left equal to right is a valid area one pixel wide.
  if (m.draw_left > m.draw_right || m.draw_right >= 1024 || m.draw_top > m.draw_bottom || m.draw_bottom >= 1024)
    return false;
  if (m.offset_x < -1024 || m.offset_x > 1023 || m.offset_y < -1024 || m.offset_y > 1023) return false;
  if (m.window_mask_x >= 32 || m.window_mask_y >= 32 || m.window_offset_x >= 32 || m.window_offset_y >= 32)
    return false;
  // Each flag must be exactly 0 or 1, since its value goes into the hash; another non-zero value
  // would give equal materials different digests.
  const uint32_t flags[] = {m.gouraud, m.textured, m.raw_texture, m.semi_transparent,
                            m.dither,  m.set_mask, m.check_mask};
  for (uint32_t f : flags)
    if (f > 1) return false;
  // Raw texture is only meaningful on a textured primitive.
  return !m.raw_texture || m.textured;
}

void fold_material(const GpuMaterialRecord& m) {
  NativeRenderBaselineState& r = s_b.record;
  if (!valid_material(m)) return fail(NATIVE_RENDER_BASELINE_INCOMPLETE);
  // Checked before the increment, so the sample count never wraps back to 0.
  if (r.material_samples == UINT64_MAX) return fail(NATIVE_RENDER_BASELINE_OVERFLOW);
  ++r.material_samples;
  r.field_completeness_mask |= kMaterial;
  // The order of this list is part of the hash: moving, adding or dropping a value changes every
  // material digest. The source address, word index and class are not in it, so where a material
  // came from does not affect the digest.
  const uint64_t values[] = {
      m.texpage,        uint16_t(m.page_x),  uint16_t(m.page_y),   uint16_t(m.clut_x),   uint16_t(m.clut_y),
      m.draw_left,      m.draw_top,          m.draw_right,         m.draw_bottom,        uint16_t(m.offset_x),
      uint16_t(m.offset_y), m.depth,         m.window_mask_x,      m.window_mask_y,      m.window_offset_x,
      m.window_offset_y, m.gouraud,          m.textured,           m.raw_texture,        m.semi_transparent,
      m.semi_mode,      m.dither,            m.set_mask,           m.check_mask,
  };
  uint64_t h = S;
  for (uint64_t v : values) h = fold(h, v);
  // A wrapping sum is independent of order yet still counts repeats: the same material twice adds
  // 2h, where an exclusive-or would cancel to nothing.
  r.material_digest += h;
}

void observe_stream_material(uint64_t key, const GpuSemanticDraw* draw) {
  // A null draw or a key wider than 32 bits is passed over without failing the baseline.
  if (!g_native_render_baseline_armed || !draw || key > 0xFFFFFFFFu) return;
  GpuMaterialRecord m{};
  // Only the common head is copied and the rest of m stays zero. The record goes straight to
  // fold_material, so the source checks in native_render_baseline_note_material do not apply to
  // stream draws.
  memcpy(&m, draw, GPU_MATERIAL_HEAD_BYTES);
  fold_material(m);
}

// The six GPU counters and their deltas.
int sample_gpu() {
  NativeRenderBaselineState& r = s_b.record;
  PreviousSample& p = s_b.previous;
  const uint64_t gp0 = gpu_get_gp0_count(), gp1 = gpu_get_gp1_count();
  const uint64_t serial = gpu_render_vram_mutation_serial();
  // The serial and its overflow flag are stored before the check, so a record that fails here
  // still shows them.
  r.global_vram_mutation_serial = serial;
  r.global_vram_serial_overflowed = gpu_render_vram_mutation_overflowed() ? 1 : 0;
  if (r.global_vram_serial_overflowed) return NATIVE_RENDER_BASELINE_VRAM_JOURNAL_OVERFLOW;
  uint64_t nop, fill, draw, env, copy;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  // A counter below its previous value can't give a true delta; the unsigned subtraction would
  // yield a number near 2^64.
  if (gp0 < p.gp0 || gp1 < p.gp1 || serial < p.serial || fill < p.fill || draw < p.draw || copy < p.copy)
    return NATIVE_RENDER_BASELINE_OVERFLOW;
  const uint64_t deltas[] = {gp0 - p.gp0, gp1 - p.gp1, fill - p.fill, draw - p.draw, copy - p.copy, serial - p.serial};
  // GP0, GP1 and the mutation serial (index 5) also have running totals; the fill, draw and copy
  // deltas reach only the digest.
  if (!add(r.gp0_writes, deltas[0]) || !add(r.gp1_writes, deltas[1]) || !add(r.vram_mutations, deltas[5]))
    return NATIVE_RENDER_BASELINE_OVERFLOW;
  p.gp0 = gp0, p.gp1 = gp1, p.fill = fill, p.draw = draw, p.copy = copy, p.serial = serial;
  r.field_completeness_mask |= kGpuCounters;
  for (uint64_t d : deltas) r.gpu_digest = fold(r.gpu_digest, d);
  return 0;
}

void sample_vram() {
  NativeRenderBaselineState& r = s_b.record;
  // Both syncs come before the read, and sample_display relies on them too: it reads the same
  // array without syncing.
  gl_renderer_sync_cpu();
  vk_renderer_sync_cpu();
  const uint16_t* vram = gpu_get_vram_ptr();
  // The dimensions seed the frame's hash, then all 524,288 halfwords follow in row order. This
  // runs at each observed VBlank, so it dominates the cost of sampling.
  uint64_t h = fold(fold(S, 1024), 512);
  for (uint32_t i = 0; i < 1024u * 512u; ++i) h = fold(h, vram[i]);
  // Each frame's hash is folded into a running digest, so the same images in another order give
  // another result.
  r.vram_digest = fold(r.vram_digest, h);
  r.field_completeness_mask |= kVram;
}

int sample_display() {
  NativeRenderBaselineState& r = s_b.record;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (d.display_disabled || d.vram_x < 0 || d.vram_x >= 1024 || d.vram_y < 0 || d.vram_y >= 512 || d.width < 1 ||
      d.width > 640 || d.height < 1 || d.height > 512)
    return NATIVE_RENDER_BASELINE_DISPLAY_UNUSABLE;
  uint64_t h = S;
  const int32_t geometry[] = {d.vram_x, d.vram_y, d.width, d.height};
  for (int32_t v : geometry) h = fold(h, uint64_t(v));
  h = fold(h, d.is_24bit ? 1 : 0);
  // A 24-bit display contributes its geometry and depth flag only; the pixel loop is for 15-bit
  // images.
  if (!d.is_24bit) {
    const uint16_t* vram = gpu_get_vram_ptr();
    for (int32_t y = d.vram_y; y < d.vram_y + d.height; ++y) {
      // Rows and columns wrap at the VRAM edges: a display at y 400 with height 240 reads rows 400
      // to 511 and then 0 to 127.
      const uint16_t* row = vram + (y & 511) * 1024;
      // The mask drops bit 15, so two images that differ only in that bit hash the same here,
      // though sample_vram tells them apart.
      for (int32_t x = d.vram_x; x < d.vram_x + d.width; ++x) h = fold(h, row[x & 1023] & 0x7FFFu);
    }
  }
  r.display15_digest = fold(r.display15_digest, h);
  r.display_digest = r.display15_digest;
  if (r.display_samples == UINT64_MAX) return NATIVE_RENDER_BASELINE_OVERFLOW;
  ++r.display_samples;
  r.field_completeness_mask |= kDisplay;
  return 0;
}

// Checks every counter before changing anything, then hashes the deltas and the current SPU
// levels. The previous sample moves on only at the end, after all checks have passed.
int sample_audio() {
  NativeRenderBaselineState& r = s_b.record;
  PreviousSample& p = s_b.previous;
  AudioTraceStats a{};
  SpuDebugInfo spu{};
  audio_trace_get_stats(&a);
  spu_debug_info(&spu);
  const AudioTraceStats& pa = p.audio;
  const SpuDebugInfo& ps = p.spu;
  // Current and previous of every counter that must not go back, in hash order.
  uint64_t now[18], before[18];
  int n = 0;
  // Four taps with three counters each fill 12 slots and the pump list below fills 6, exactly the
  // 18 the arrays hold. Another counter needs larger arrays.
  for (int t = 0; t < 4; ++t) {
    now[n] = a.taps[t].frames, before[n++] = pa.taps[t].frames;
    now[n] = a.taps[t].nonzero_frames, before[n++] = pa.taps[t].nonzero_frames;
    now[n] = a.taps[t].loud_frames, before[n++] = pa.taps[t].loud_frames;
  }
  const uint64_t pump[][2] = {{a.kind2_count, pa.kind2_count}, {a.kind3_count, pa.kind3_count},
                              {a.kind4_count, pa.kind4_count}, {a.kind5_count, pa.kind5_count},
                              {a.kind6_count, pa.kind6_count}, {a.events, pa.events}};
  for (const auto& v : pump) now[n] = v[0], before[n++] = v[1];
  // Kept apart from the list above because the key-on delta is hashed differently from the other
  // five.
  const uint64_t spu_now[] = {spu.key_on_count, spu.frames_rendered, spu.nonzero_frames,
                              spu.cd_pushed,    spu.cd_dropped,      spu.cd_underruns};
  const uint64_t spu_before[] = {ps.key_on_count, ps.frames_rendered, ps.nonzero_frames,
                                 ps.cd_pushed,    ps.cd_dropped,      ps.cd_underruns};
  for (int i = 0; i < n; ++i)
    if (now[i] < before[i]) return NATIVE_RENDER_BASELINE_OVERFLOW;
  for (int i = 0; i < 6; ++i)
    if (spu_now[i] < spu_before[i]) return NATIVE_RENDER_BASELINE_OVERFLOW;
  if (!add(r.audio_frames, a.taps[0].frames - pa.taps[0].frames) || !add(r.audio_events, a.events - pa.events))
    return NATIVE_RENDER_BASELINE_OVERFLOW;
  uint64_t h = S;
  for (int i = 0; i < n; ++i) h = fold(h, now[i] - before[i]);
  // The key-on delta is cut to 32 bits before it is hashed; the loop after it therefore starts at
  // index 1.
  h = fold(h, uint32_t(spu.key_on_count - ps.key_on_count));
  for (int i = 1; i < 6; ++i) h = fold(h, spu_now[i] - spu_before[i]);
  // These are levels, not counters: they may fall as well as rise, so their current values are
  // hashed and no delta is taken. The active mask goes between the first and the rest, and that
  // order is part of the digest.
  const uint16_t levels[] = {spu.spucnt, uint16_t(spu.main_cur_l), uint16_t(spu.main_cur_r), uint16_t(spu.cd_vol_l),
                             uint16_t(spu.cd_vol_r)};
  h = fold(h, levels[0]);
  h = fold(h, spu.active_mask);
  for (int i = 1; i < 5; ++i) h = fold(h, levels[i]);
  r.audio_digest = fold(r.audio_digest, h);
  p.audio = a;
  p.spu = spu;
  return 0;
}

// Takes one VBlank's sample and returns 0 or the reason code of the first part that failed. Later
// parts are then skipped, while what earlier parts stored remains in the record.
int sample() {
  NativeRenderBaselineState& r = s_b.record;
  PreviousSample& p = s_b.previous;
  const uint64_t c = psx_get_cycle_count();
  if (c < p.cycles) return NATIVE_RENDER_BASELINE_OVERFLOW;
  const uint64_t d = c - p.cycles;
  // Both additions are tested before either field changes.
  if (r.guest_cycle_delta + d < r.guest_cycle_delta || r.vblank_delta == UINT64_MAX)
    return NATIVE_RENDER_BASELINE_OVERFLOW;
  p.cycles = c;
  r.guest_cycle_delta += d;
  ++r.vblank_delta;
  r.cycle_digest = fold(r.cycle_digest, d);
  if (const int code = sample_gpu()) return code;
  // Must come before sample_display, which reads the VRAM array this call has just brought up to
  // date.
  sample_vram();
  if (const int code = sample_display()) return code;
  return sample_audio();
}

// Every field from schema_version to camera_actor_digest, in record order,
// each 32-bit field widened.
uint64_t normalized_digest(const NativeRenderBaselineState& r) {
  uint64_t h = S;
  // The order and the set of these fields define the digest; any change makes it incomparable with
  // digests taken before. normalized_digest itself is absent because it receives the result.
  const uint64_t head[] = {r.schema_version,
                           r.enabled,
                           r.complete,
                           r.overflow,
                           r.invalid_ot,
                           r.cyclic_ot,
                           r.reason,
                           r.field_completeness_mask,
                           r.required_field_mask,
                           r.visual_scene_epoch,
                           r.visual_state_sequence,
                           r.requested_render_mode,
                           r.effective_render_mode,
                           r.fallback_reason,
                           r.fallback_count,
                           r.producer_count,
                           r.producer_binding_count,
                           r.interpreter_calls,
                           r.native_calls,
                           r.gte_total_count,
                           r.gte_inside_producer_count,
                           r.gte_outside_producer_count,
                           r.gte_tier_counts[0],
                           r.gte_tier_counts[1],
                           r.gte_tier_counts[2],
                           r.gte_tier_counts[3],
                           r.gte_overflow_reason,
                           r.gte_blocked,
                           r.ot_lists,
                           r.ot_nodes,
                           r.ot_words,
                           r.ot_digest,
                           r.topology_digest,
                           r.material_samples,
                           r.material_digest,
                           r.gp0_writes,
                           r.gp1_writes,
                           r.vram_mutations,
                           r.global_vram_mutation_serial,
                           r.global_vram_serial_overflowed,
                           r.vram_digest,
                           r.gpu_digest,
                           r.display_samples,
                           r.display15_digest,
                           r.display_digest,
                           r.host_framebuffer_samples,
                           r.host_framebuffer_digest,
                           r.audio_frames,
                           r.audio_events,
                           r.vblank_delta,
                           r.guest_cycle_delta,
                           r.cycles_per_vblank,
                           r.cycle_digest,
                           r.audio_digest,
                           r.game_digest,
                           r.camera_actor_digest};
  for (uint64_t v : head) h = fold(h, v);
  return h;
}

}  // namespace

void native_render_baseline_reset(void) {
  // Clears everything, so enabled is 0 and a finalise before the next successful arm returns 0 at
  // once.
  s_b = Baseline{};
  NativeRenderBaselineState& r = s_b.record;
  r.schema_version = 2;
  r.reason = NATIVE_RENDER_BASELINE_NOT_ARMED;
  r.required_field_mask = kRequiredMask;
  // Running digests start from the seed rather than 0, so a part with no samples shows the seed.
  r.ot_digest = r.topology_digest = r.material_digest = r.vram_digest = r.gpu_digest = S;
  r.display15_digest = r.display_digest = r.host_framebuffer_digest = r.cycle_digest = r.audio_digest = S;
  // Detaches the stream observer a previous run may have left registered.
  guest_render_native_stream_set_material_observer(nullptr);
  gte_attribution_set_enabled(0);
  g_native_render_baseline_armed = 0;
}

// Resets first, so even a refused request discards the previous record and leaves only the
// refusal's reason. Returns 1 when armed.
int native_render_baseline_arm(const NativeRenderBaselineRequest* request) {
  native_render_baseline_reset();
  NativeRenderBaselineState& r = s_b.record;
  Control& c = s_b.control;
  // A null request becomes address 0, which the next check refuses. The segment bits are dropped,
  // so the producer matches through any mirror of its address.
  const uint32_t physical = request ? request->producer_entry & 0x1FFFFFFF : 0;
  if (!request || physical == 0 || (physical & 0x1FE00003) || request->vblank_budget < 1 ||
      request->vblank_budget > 65536) {
    r.reason = NATIVE_RENDER_BASELINE_BAD_REQUEST;
    return 0;
  }
  if (request->game_digest == 0) {
    r.reason = NATIVE_RENDER_BASELINE_NO_GAME_DIGEST;
    return 0;
  }
  gte_attribution_reset();
  // This snapshot is the zero point that finalising subtracts. Results 0 and 3 are accepted, but a
  // summary already overflowed or blocked refuses the request.
  const int got = gte_attribution_snapshot(&c.gte_at_arm, nullptr, 0, nullptr, 0);
  if ((got != 0 && got != 3) || c.gte_at_arm.overflow_reason || c.gte_at_arm.blocked) {
    r.reason = NATIVE_RENDER_BASELINE_GTE_OVERFLOW;
    r.overflow = 1;
    return 0;
  }
  c.producer_address = physical;
  r.field_completeness_mask |= kArmed;
  r.game_digest = request->game_digest;
  r.enabled = 1;
  c.vblank_budget = request->vblank_budget;
  // The standing reason while a run is in progress; only a failure or a successful finalise
  // replaces it.
  r.reason = NATIVE_RENDER_BASELINE_INCOMPLETE;
  // The starting counters must be stored before the observer is registered and the flag raised.
  take_previous_sample();
  guest_render_native_stream_set_material_observer(observe_stream_material);
  g_native_render_baseline_armed = 1;
  return 1;
}

void native_render_baseline_set_auto_finalize_vblanks(uint32_t vblanks) {
  // A count beyond the budget is ignored and automatic finalising stays off: with a budget of 500,
  // a request for 600 changes nothing.
  if (!g_native_render_baseline_armed || vblanks == 0 || vblanks > s_b.control.vblank_budget) return;
  s_b.control.auto_finalize_vblanks = vblanks;
}

void native_render_baseline_note_camera_actor_digest(uint64_t digest) {
  // A later call overwrites an earlier one. Finalising reads 0 as no digest given, so a value of 0
  // has no use here.
  if (g_native_render_baseline_armed) s_b.record.camera_actor_digest = digest;
}

void native_render_baseline_note_execution_impl(uint32_t pc, int kind) {
  NativeRenderBaselineState& r = s_b.record;
  if (!g_native_render_baseline_armed || (pc & 0x1FFFFFFF) != s_b.control.producer_address) return;
  // Kind 1 counts interpreter runs and kind 2 native runs; other kinds are ignored. Finalising
  // needs at least one of the two to be non-zero.
  uint64_t* counter = kind == 1 ? &r.interpreter_calls : kind == 2 ? &r.native_calls : nullptr;
  if (!counter) return;
  if (*counter == UINT64_MAX) return fail(NATIVE_RENDER_BASELINE_OVERFLOW);
  ++*counter;
}

void native_render_baseline_note_material(const GpuMaterialRecord* m) {
  if (!g_native_render_baseline_armed) return;
  // A reported material must name its source by a non-zero address or word index, and its class
  // must be 1 to 3; otherwise the whole baseline fails, not just this sample.
  const bool token = m && (m->source_address != 0 || m->source_word_index != 0);
  if (!m || !token || m->source_class < 1 || m->source_class > 3) return fail(NATIVE_RENDER_BASELINE_INCOMPLETE);
  fold_material(*m);
}

void native_render_baseline_ot_begin(uint32_t head) {
  if (!g_native_render_baseline_armed) return;
  NativeRenderBaselineState& r = s_b.record;
  Control& c = s_b.control;
  // Runs at each walk only until an identity has been stored.
  if (!(r.field_completeness_mask & (1u << 1))) {
    GuestRenderBridgeSnapshot snap{};
    // An original-mode scene may have nothing presented or completed in the bridge. Epoch 1 is
    // given here so that capture_identity can accept it.
    if (r.visual_scene_epoch == 0 && guest_render_bridge_snapshot(&snap) == 0 && bridge_scene_is_original(snap)) {
      r.visual_scene_epoch = 1;
      r.visual_state_sequence = r.ot_lists + 1;
    }
    // The result is dropped on purpose of no failure: a later walk or the finalise tries again.
    capture_identity();
  }
  // A second begin without an end fails, as does a head outside RAM or off a word boundary.
  if (c.walk_open || !ram_word_address(head)) return fail(NATIVE_RENDER_BASELINE_INVALID_OT);
  c.walk_open = 1;
  // The first node reported must sit at this address.
  c.walk_next_address = ram_word_physical(head);
  c.walk_node_count = 0;
  // The head is folded as given, segment bits included, together with the number of lists ended so
  // far. The constant differs from the one folded when a walk ends.
  r.ot_digest = fold(fold(fold(r.ot_digest, 0x4F54424C), head), r.ot_lists);
  r.topology_digest = r.ot_digest;
}

void native_render_baseline_ot_node(const NativeRenderBaselineOtNode* node) {
  if (!g_native_render_baseline_armed) return;
  NativeRenderBaselineState& r = s_b.record;
  Control& c = s_b.control;
  // Each node must be the one the previous link named, with the next index in sequence. After a
  // head of 0x80012344 the first node must have physical address 0x12344 and index 0. A node holds
  // at most 255 words.
  if (!c.walk_open || !node || node->words > 255 || !ram_word_address(node->address) ||
      ram_word_physical(node->address) != c.walk_next_address || node->index != c.walk_node_count ||
      (node->next != kTerminator && !ram_word_address(node->next)))
    return fail(NATIVE_RENDER_BASELINE_INVALID_OT);
  const uint32_t next = node->next == kTerminator ? kTerminator : ram_word_physical(node->next);
  // Exactly 4,096 nodes are accepted, indices 0 to 4095; one more fails. The limit also stops a
  // list that loops back on itself.
  if (c.walk_node_count >= kWalkNodes || r.ot_nodes == UINT64_MAX || r.ot_words + node->words < r.ot_words)
    return fail(NATIVE_RENDER_BASELINE_OVERFLOW);
  // Once this holds the terminator no further node can match, because a physical address never
  // equals it.
  c.walk_next_address = next;
  ++r.ot_nodes;
  r.ot_words += node->words;
  ++c.walk_node_count;
  // The node's own address is folded as given, but the link in its physical form.
  r.ot_digest = fold(fold(fold(fold(r.ot_digest, node->address), next), node->words), node->index);
  r.topology_digest = r.ot_digest;
}

void native_render_baseline_ot_end(int status) {
  if (!g_native_render_baseline_armed) return;
  NativeRenderBaselineState& r = s_b.record;
  Control& c = s_b.control;
  if (!c.walk_open) return fail(NATIVE_RENDER_BASELINE_INVALID_OT);
  // An ended walk counts only when it reached the terminator.
  if (status == 0 && (c.walk_node_count == 0 || c.walk_next_address != kTerminator)) status = 1;
  // The walk is closed before its outcome is judged; the list count and digest below therefore
  // include a failed walk too.
  c.walk_open = c.walk_node_count = c.walk_next_address = 0;
  if (r.ot_lists == UINT64_MAX) return fail(NATIVE_RENDER_BASELINE_OVERFLOW);
  ++r.ot_lists;
  r.ot_digest = fold(fold(r.ot_digest, 0x4F54454E), uint64_t(uint32_t(status)));
  r.topology_digest = r.ot_digest;
  // One cleanly ended walk is enough for the bit. Status 2 reports a cycle, and any other non-zero
  // status an invalid table.
  if (status == 0) r.field_completeness_mask |= kWalkEnded;
  else fail(status == 2 ? NATIVE_RENDER_BASELINE_CYCLIC_OT : NATIVE_RENDER_BASELINE_INVALID_OT);
}

int native_render_baseline_host_framebuffer_capture_due(void) {
  if (!g_native_render_baseline_armed || s_b.record.host_framebuffer_samples != 0) return 0;
  const uint32_t at = s_b.control.auto_finalize_vblanks;
  // Due one VBlank early: with 600 set, from 599 observed VBlanks on. The sample has to arrive
  // before the observation that finalises, which requires its mask bit. With no automatic finalise
  // it is due at once.
  return at == 0 || s_b.record.vblank_delta + 1 >= at;
}

void native_render_baseline_note_host_framebuffer_digest(uint64_t digest) {
  if (!g_native_render_baseline_armed) return;
  NativeRenderBaselineState& r = s_b.record;
  if (r.host_framebuffer_samples == UINT64_MAX) return fail(NATIVE_RENDER_BASELINE_OVERFLOW);
  ++r.host_framebuffer_samples;
  r.host_framebuffer_digest = fold(r.host_framebuffer_digest, digest);
  r.field_completeness_mask |= kHostFramebuffer;
}

void native_render_baseline_observe_vblank_impl(void) {
  if (!g_native_render_baseline_armed) return;
  // Tested before sampling, so a budget of 600 allows 600 samples and the 601st observation fails.
  if (s_b.record.vblank_delta >= s_b.control.vblank_budget) return fail(NATIVE_RENDER_BASELINE_OVERFLOW);
  if (const int code = sample()) return fail(uint32_t(code));
  const uint32_t at = s_b.control.auto_finalize_vblanks;
  // sample() has already counted this VBlank, so 600 finalises on the 600th. The return value is
  // not needed, as the record holds the outcome.
  if (at != 0 && at == s_b.record.vblank_delta) native_render_baseline_finalize();
}

int native_render_baseline_finalize(void) {
  NativeRenderBaselineState& r = s_b.record;
  Control& c = s_b.control;
  // Never armed, or already failed: returns 0 and leaves the reason alone, where refuse() would
  // overwrite it.
  if (!r.enabled || c.walk_closed) return 0;
  if (c.walk_open) return refuse(NATIVE_RENDER_BASELINE_INVALID_OT);
  if (r.interpreter_calls == 0 && r.native_calls == 0) return refuse(NATIVE_RENDER_BASELINE_PRODUCER_NEVER_RAN);
  // The check on vblank_delta also protects the division further down.
  if (r.ot_lists == 0 || r.vblank_delta == 0 || r.display_samples == 0)
    return refuse(NATIVE_RENDER_BASELINE_INCOMPLETE);
  if (r.camera_actor_digest == 0) return refuse(NATIVE_RENDER_BASELINE_NO_CAMERA_ACTOR);
  // Last attempt at an identity, for runs in which no walk could obtain one.
  if (!(r.field_completeness_mask & (1u << 1)) && capture_identity() != 0)
    return refuse(NATIVE_RENDER_BASELINE_NO_IDENTITY);
  GteAttributionSummary g{};
  const int got = gte_attribution_snapshot(&g, nullptr, 0, nullptr, 0);
  if (got != 0 && got != 3) return refuse(NATIVE_RENDER_BASELINE_INCOMPLETE);
  const GteAttributionSummary& a = c.gte_at_arm;
  // Any total below its value at arming means the counters restarted or wrapped, so no true delta
  // exists.
  bool backwards = g.total < a.total || g.inside_producer < a.inside_producer || g.outside_producer < a.outside_producer;
  for (int t = 0; t < 4; ++t) backwards = backwards || g.tier_counts[t] < a.tier_counts[t];
  if (backwards) return refuse(NATIVE_RENDER_BASELINE_GTE_OVERFLOW);
  // The deltas are stored before the overflow check, so a refused record still shows the GTE work
  // it saw.
  r.gte_total_count = g.total - a.total;
  r.gte_inside_producer_count = g.inside_producer - a.inside_producer;
  r.gte_outside_producer_count = g.outside_producer - a.outside_producer;
  for (int t = 0; t < 4; ++t) r.gte_tier_counts[t] = g.tier_counts[t] - a.tier_counts[t];
  r.gte_overflow_reason = g.overflow_reason;
  r.gte_blocked = g.blocked;
  if (g.overflow_reason || g.blocked) return refuse(NATIVE_RENDER_BASELINE_GTE_OVERFLOW);
  r.field_completeness_mask |= kGte;
  // Needs all eleven bits; a run without a host framebuffer sample, for example, stops here.
  if (r.field_completeness_mask != r.required_field_mask) return refuse(NATIVE_RENDER_BASELINE_MASK_MISMATCH);
  r.complete = 1;
  r.reason = NATIVE_RENDER_BASELINE_COMPLETE;
  // Integer division: 1,000 cycles over 3 VBlanks gives 333.
  r.cycles_per_vblank = r.guest_cycle_delta / r.vblank_delta;
  c.producer_address = 0;
  g_native_render_baseline_armed = 0;
  // Comes last because the digest covers complete, reason and cycles_per_vblank, which are set
  // just above.
  r.normalized_digest = normalized_digest(r);
  return 1;
}

void native_render_baseline_snapshot(NativeRenderBaselineState* out) {
  // Copies the record in whatever state it is, running or failed included; complete tells whether
  // normalized_digest holds a result.
  if (out) *out = s_b.record;
}
