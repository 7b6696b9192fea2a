// The SPU reverb: reflections, four comb taps and two all-pass filters over a
// work area from the work-area start register (base = value * 8) to the end
// of sound RAM. The mixer runs one step every second output frame with the
// averaged inputs of two frames.
//
// Every buffer access is relative to the current address, which moves two
// bytes per step and wraps inside the work area; each access first checks
// the IRQ address (while SPUCNT bit 6 is set). With writing disabled (SPUCNT
// bit 7 clear) the same reads happen and the outputs are still computed, so a
// filled work area keeps sounding while nothing in RAM changes.
#include "runtime/devices/spu/spu_core.h"

namespace spu {
namespace {

// Register indexes of the reverb block.
enum : int {
  kApf1Delay = reg_of(0x1F801DC0), kApf2Delay = reg_of(0x1F801DC2),
  kVolIir = reg_of(0x1F801DC4), kVolComb1 = reg_of(0x1F801DC6), kVolComb2 = reg_of(0x1F801DC8),
  kVolComb3 = reg_of(0x1F801DCA), kVolComb4 = reg_of(0x1F801DCC), kVolWall = reg_of(0x1F801DCE),
  kVolApf1 = reg_of(0x1F801DD0), kVolApf2 = reg_of(0x1F801DD2),
  kSameL = reg_of(0x1F801DD4), kSameR = reg_of(0x1F801DD6),
  kComb1L = reg_of(0x1F801DD8), kComb1R = reg_of(0x1F801DDA),
  kComb2L = reg_of(0x1F801DDC), kComb2R = reg_of(0x1F801DDE),
  kSameSrcL = reg_of(0x1F801DE0), kSameSrcR = reg_of(0x1F801DE2),
  kDiffL = reg_of(0x1F801DE4), kDiffR = reg_of(0x1F801DE6),
  kComb3L = reg_of(0x1F801DE8), kComb3R = reg_of(0x1F801DEA),
  kComb4L = reg_of(0x1F801DEC), kComb4R = reg_of(0x1F801DEE),
  kDiffSrcL = reg_of(0x1F801DF0), kDiffSrcR = reg_of(0x1F801DF2),
  kApf1L = reg_of(0x1F801DF4), kApf1R = reg_of(0x1F801DF6),
  kApf2L = reg_of(0x1F801DF8), kApf2R = reg_of(0x1F801DFA),
  kVolInL = reg_of(0x1F801DFC), kVolInR = reg_of(0x1F801DFE),
};

struct Work {
  uint32_t base;
  int32_t size;
  int32_t rel;  // current address - base
  bool irq;
};

inline int32_t vol(int r) { return int16_t(g_spu.regs[r]); }

// Byte address of register r's slot with an extra byte offset.
inline uint32_t slot(const Work& w, int r, int32_t offset) {
  int32_t e = int32_t(g_spu.regs[r]) * 8 + w.rel + offset;
  if (e < 0 || e >= w.size) e %= w.size;  // remainder with the sign of the dividend
  uint32_t a = e >= 0 ? w.base + uint32_t(e) : SPU_RAM_BYTES - uint32_t(-e);
  return a & 0x7FFFE;
}

inline int32_t rd(const Work& w, int r, int32_t offset = 0) {
  uint32_t a = slot(w, r, offset);
  if (w.irq) irq_check(a & ~7u, 8);
  return int16_t(uint16_t(g_spu.ram[a] | g_spu.ram[a + 1] << 8));
}

inline void wr(const Work& w, int r, int32_t value) {
  uint32_t a = slot(w, r, 0);
  if (w.irq) irq_check(a & ~7u, 8);
  uint16_t v = uint16_t(clamp16(value));
  g_spu.ram[a] = uint8_t(v);
  g_spu.ram[a + 1] = uint8_t(v >> 8);
}

inline int32_t mul(int32_t x, int32_t v) { return (x * v) >> 15; }

}  // namespace

void reverb_step(int32_t in_l, int32_t in_r, bool en) {
  Work w;
  w.base = uint32_t(g_spu.regs[kRevBase]) * 8;
  w.size = int32_t(SPU_RAM_BYTES - w.base);
  w.rel = int32_t(g_spu.rev_cur) - int32_t(w.base);
  w.irq = g_spu.regs[kSpuCnt] & kCntIrq;
  const int32_t d1 = -int32_t(g_spu.regs[kApf1Delay]) * 8, d2 = -int32_t(g_spu.regs[kApf2Delay]) * 8;
  const int32_t v_iir = vol(kVolIir), v_wall = vol(kVolWall), v_ap1 = vol(kVolApf1), v_ap2 = vol(kVolApf2);

  // 1. Reflections.
  if (en) {
    const int32_t lin = mul(in_l, vol(kVolInL)), rin = mul(in_r, vol(kVolInR));
    int32_t t = rd(w, kSameL, -2);
    int32_t s = rd(w, kSameSrcL);
    wr(w, kSameL, t + mul(v_iir, mul(s, v_wall) + lin - t));
    t = rd(w, kSameR, -2);
    s = rd(w, kSameSrcR);
    wr(w, kSameR, t + mul(v_iir, mul(s, v_wall) + rin - t));
    t = rd(w, kDiffL, -2);
    s = rd(w, kDiffSrcR);
    wr(w, kDiffL, t + mul(v_iir, lin + mul(s, v_wall) - t));
    t = rd(w, kDiffR, -2);
    s = rd(w, kDiffSrcL);
    wr(w, kDiffR, t + mul(v_iir, rin + mul(s, v_wall) - t));
  } else {
    static constexpr int kReads[8][2] = {{kSameL, -2}, {kSameSrcL, 0}, {kSameR, -2}, {kSameSrcR, 0},
                                         {kDiffL, -2}, {kDiffSrcR, 0}, {kDiffR, -2}, {kDiffSrcL, 0}};
    for (const auto& r : kReads) rd(w, r[0], r[1]);
  }

  // 2. Combs, each product shifted before the sum.
  int32_t left = mul(rd(w, kComb1L), vol(kVolComb1));
  left += mul(rd(w, kComb2L), vol(kVolComb2));
  left += mul(rd(w, kComb3L), vol(kVolComb3));
  left += mul(rd(w, kComb4L), vol(kVolComb4));
  int32_t right = mul(rd(w, kComb1R), vol(kVolComb1));
  right += mul(rd(w, kComb2R), vol(kVolComb2));
  right += mul(rd(w, kComb3R), vol(kVolComb3));
  right += mul(rd(w, kComb4R), vol(kVolComb4));

  // 3, 4. All-pass 1; the delayed value is read again after the write.
  const int32_t n = left - mul(v_ap1, rd(w, kApf1L, d1));
  if (en) wr(w, kApf1L, n);
  const int32_t left1 = mul(v_ap1, clamp16(n)) + rd(w, kApf1L, d1);
  int32_t m = right - mul(v_ap1, rd(w, kApf1R, d1));
  if (en) wr(w, kApf1R, m);
  m = clamp16(m);
  const int32_t right1 = rd(w, kApf1R, d1) + mul(v_ap1, m);

  // 5, 6. All-pass 2.
  const int32_t p = left1 - mul(v_ap2, rd(w, kApf2L, d2));
  int32_t v = mul(v_ap2, clamp16(p));
  if (en) wr(w, kApf2L, p);
  const int32_t wv = rd(w, kApf2L, d2);
  int32_t q = right1 - mul(v_ap2, rd(w, kApf2R, d2));
  if (en) wr(w, kApf2R, q);
  v += wv;

  // 7. Outputs.
  q = clamp16(q);
  const int32_t x = rd(w, kApf2R, d2);
  v = clamp16(v);
  g_spu.rev_out_l = mul(v, vol(kRevOutL));
  g_spu.rev_out_r = mul(clamp16(x + mul(v_ap2, q)), vol(kRevOutR));

  // 8. Advance inside the work area.
  uint32_t cur = (g_spu.rev_cur + 2) & 0x7FFFE;
  g_spu.rev_cur = cur < w.base ? w.base : cur;
}

}  // namespace spu
