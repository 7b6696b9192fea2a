/*
 * Watches two guest instructions and turns the packets built between them into native line draws.
 * The capture step predicts packet addresses and vertex words from registers and guest tables and
 * keeps them in g_capture. The stage step reads the same packets back from guest memory and
 * submits draws only if all of them agree with the prediction. A capture must therefore come first
 * on the same context, and it stays usable until the next capture or a clear.
 */
#include "game/native_render/submission/resident_lines.h"

#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "runtime/gpu/gpu.h"

namespace {

// The game's words and sites of the resident line routine.
constexpr uint32_t kCaptureSite = 0x7FBE0, kCaptureWord = 0x00A04021;
constexpr uint32_t kStageSite = 0x73B64, kStageWord = 0x3C03800D;
constexpr uint32_t kStagePc = 0x80073B64;       // the interpolation identity of staged lines
constexpr uint32_t kGroupBaseWord = 0x800C3EA4;  // the group's packet base
constexpr uint32_t kGroupIndexByte = 0x800CCB34;
constexpr uint32_t kHeightTable = 0x800C3202;    // 6 heights per row
constexpr uint32_t kStatePointerWord = 0x800D2D28;
constexpr uint32_t kStateCountOffset = 151;      // count, then group index
constexpr uint32_t kPacketOffset = 2312, kPacketStride = 32, kGroupStride = 16;
constexpr uint32_t kFirstY = 94, kLeftX = 12, kRightX = 18;
constexpr uint32_t kLineColourWord = 0x40FFFFFF;

constexpr int kCaptureSiteResult = 1, kStageSiteResult = 2;
constexpr uint32_t kNativeRender = 2;

constexpr uint32_t kA0 = 4, kA1 = 5;

ResidentLineCapture g_capture;

// Covers what both steps call without a further check; stage and abort are optional and tested
// where they are used.
bool usable(const PsxCpuContext* ctx, uint32_t mode, const ResidentLineServices* s) {
  return ctx && ctx->load32 && ctx->load8 && mode == kNativeRender && s && s->address_valid && s->range_valid;
}

uint32_t packet_address(uint32_t base, uint32_t group, uint32_t line) {
  return base + kGroupStride * group + kPacketOffset + kPacketStride * line;
}

GpuSemanticDraw line_draw(const GpuDrawState& st, const uint32_t vertices[2]) {
  GpuSemanticDraw d;
  std::memset(&d, 0, sizeof d);
  d.kind = GPU_SEMANTIC_LINE;
  d.line_count = 1;
  od_render_semantic_apply_draw_state(&d, &st);
  for (int k = 0; k < 2; ++k) {
    GpuSemanticVertex& v = d.lines[0].v[k];
    // The signed 16-bit halves become 16.16 fixed point: 0x005E000C gives x 0x000C0000 and y
    // 0x005E0000. Shifting as unsigned keeps negative coordinates well defined.
    v.x = int32_t(uint32_t(int16_t(vertices[k] & 0xFFFF)) << 16);
    v.y = int32_t(uint32_t(int16_t(vertices[k] >> 16)) << 16);
    v.r = v.g = v.b = 0xFF;
  }
  return d;
}

}  // namespace

bool od_render_resident_line_f2_capture(const PsxCpuContext* ctx, uint32_t mode, const ResidentLineServices* s) {
  // Clearing first means that a refused capture cannot leave an earlier one for the stage step.
  std::memset(&g_capture, 0, sizeof g_capture);
  if (!usable(ctx, mode, s)) return false;
  const uint32_t a0 = ctx->gpr[kA0], a1 = ctx->gpr[kA1];
  const uint32_t row = a0 & 0xFF;
  // Equal low bytes mean all lines of the row: a0 = 4 and a1 = 4 give 3 lines and 3 expected,
  // while a1 = 2 expects 2. The subtraction uses the whole of a0, so a0 = 0 wraps to a huge count
  // and is refused below.
  const uint32_t expected = (a0 & 0xFF) == (a1 & 0xFF) ? a0 - 1 : (a1 & 0xFF);
  const uint32_t lines = row ? row - 1 : 0;
  if (lines > OD_RENDER_RESIDENT_LINES_MAX || expected > lines) return false;
  const uint32_t base = ctx->load32(kGroupBaseWord);
  const uint32_t group = ctx->load8(kGroupIndexByte);
  if (group > 1 || !s->address_valid(base)) return false;
  if (lines > 0) {
    const uint32_t heights = kHeightTable + 6 * row;
    if (!s->range_valid(heights, lines, 1, 0)) return false;
    for (uint32_t i = 0; i < lines; ++i) {
      const uint32_t y = ctx->load8(heights + i) + kFirstY;
      const uint32_t p = packet_address(base, group, i);
      // A sum below base has wrapped past 32 bits. The 16 bytes are the tag, the colour word and
      // two vertex words.
      if (p < base || !s->range_valid(p, 16, 4, 0)) {
        std::memset(&g_capture, 0, sizeof g_capture);
        return false;
      }
      g_capture.packets[i] = p;
      g_capture.vertices[i][0] = y << 16 | kLeftX;
      g_capture.vertices[i][1] = y << 16 | kRightX;
    }
  }
  g_capture.base = base;
  g_capture.group = uint8_t(group);
  g_capture.line_count = uint8_t(lines);
  g_capture.expected_draws = uint8_t(expected);
  g_capture.context = ctx;
  g_capture.valid = 1;
  return true;
}

bool od_render_resident_line_f2_stage(const PsxCpuContext* ctx, uint32_t mode, const ResidentLineServices* s) {
  if (!usable(ctx, mode, s)) return false;
  const uint32_t state = ctx->load32(kStatePointerWord);
  if (state > 0xFFFFFFFFu - kStateCountOffset - 2) return false;  // both bytes addressable
  const uint32_t base = ctx->load32(kGroupBaseWord);
  const bool readable = s->range_valid(state + kStateCountOffset, 2, 1, 0);
  if (!readable) return false;
  const uint32_t count = ctx->load8(state + kStateCountOffset);
  const uint32_t group = ctx->load8(state + kStateCountOffset + 1);
  // No lines to draw counts as success and needs no capture.
  if (count == 0) return true;
  const ResidentLineCapture& c = g_capture;
  if (!c.valid || c.context != ctx || c.base != base || c.group != group || c.expected_draws != count ||
      c.line_count < count)
    return false;
  GpuDrawState st;
  std::memset(&st, 0, sizeof st);
  gpu_get_draw_state(&st);
  GpuSemanticDraw draws[OD_RENDER_RESIDENT_LINES_MAX];
  // Every packet is checked before the first one is staged, so a mismatch on the last line still
  // leaves nothing submitted.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = packet_address(base, group, i);
    if (p != c.packets[i] || !s->range_valid(p, 16, 4, 0)) return false;
    // The top byte of the tag is the number of words that follow, three for a flat line.
    if ((ctx->load32(p) >> 24) != 3 || ctx->load32(p + 4) != kLineColourWord ||
        ctx->load32(p + 8) != c.vertices[i][0] || ctx->load32(p + 12) != c.vertices[i][1])
      return false;
    draws[i] = line_draw(st, c.vertices[i]);
  }
  // Without both services the successful check is the whole result.
  if (!s->stage || !s->abort) return true;
  bool staged = true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = c.packets[i];
    // The primitive index is the packet's RAM offset with bit 30 set, so 0x80100958 becomes
    // 0x40100958. The line number tells apart draws that share kStagePc.
    staged = s->stage(&draws[i], p, (p & 0x1FFFFCu) | 0x40000000u, kStagePc, i);
    if (!staged) {
      // Earlier lines of the group may already be staged, so one refusal abandons them all.
      s->abort();
      return false;
    }
  }
  return staged;
}

int od_render_resident_line_f2_observe(const PsxCpuContext* ctx, uint32_t pc, uint32_t instruction, uint32_t mode,
                                       const ResidentLineServices* s) {
  // Dropping the segment bits lets 0x80073B64 match 0x73B64. The instruction word is compared too,
  // so other code loaded at that address does not trigger a step. The result names the site and
  // says nothing about whether the step succeeded.
  const uint32_t site = pc & 0x1FFFFFFFu;
  if (site == kCaptureSite && instruction == kCaptureWord) {
    od_render_resident_line_f2_capture(ctx, mode, s);
    return kCaptureSiteResult;
  }
  if (site == kStageSite && instruction == kStageWord) {
    od_render_resident_line_f2_stage(ctx, mode, s);
    return kStageSiteResult;
  }
  return 0;
}

void od_render_resident_line_f2_clear(void) { std::memset(&g_capture, 0, sizeof g_capture); }

void od_render_resident_line_f2_snapshot(ResidentLineCapture* out) {
  if (out) *out = g_capture;
}

void od_render_resident_line_f2_handle_invalidation(const InvalidationEvent* event) {
  if (event && (event->kind == 0 || event->kind == 1 || event->kind == OD_INVALIDATION_RESET))
    od_render_resident_line_f2_clear();
}
