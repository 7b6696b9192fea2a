// The MIPS R3000A interpreter (see interpreter.h).
//
// Cost model: each instruction does what the translator emits for it, with
// the inline helpers of guest_inline.h in place of their generated-function
// forms: the instruction tick with the same register mask (loads time
// themselves in the load helpers), the instruction-cache fetch at the same
// fetch points (a block's first instruction and every instruction at a
// multiple of 16 bytes), multiply/divide and GTE stalls, and for every taken
// transfer the flush and interrupt check of a block exit (made by the visit
// loop or, for calls, here). Where the two roads differ on purpose:
// - ADD, ADDI and SUB never trap here (BIOS code compiled traps them);
// - misaligned LW/LH/LHU/SW/SH and jump-register targets raise the guest's
//   address-error exception (compiled game code masks the address, compiled
//   BIOS code stops the run);
// - kernel and ROM code gets the architectural load delay;
// - MTC0 to SR or CAUSE takes an enabled software interrupt at once;
// - encodings outside the R3000A's set abort instead of raising a
//   reserved-instruction exception;
// - at the widescreen layer's sites the result comes from the layer
//   (interp_widescreen.cpp), where generated code calls its hooks only at
//   the sites the translation placed.
#include "runtime/core/cpu/interpreter.h"

#include <string.h>

#include "mods/runtime/mod_runtime.h"
#include "runtime/core/cpu/call_memo.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/generated_state.h"
#include "runtime/core/links/glue_links.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/cpu/interp_callee_memo.h"
#include "runtime/core/cpu/interp_widescreen.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/core/cpu/interp_precision.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/links/render_auth_link.h"
#include "game/authority/proofs/runtime_variant.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/cpu/stalls.h"
#include "runtime/core/kernel/syscalls.h"
#include "runtime/core/memory/timed_load.h"
#include "runtime/core/util/zeroed_alloc.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/pgxp_quick.h"
#include "runtime/gpu/widescreen/ws_hooks.h"


PSX_DEFINE InterpLoadDelaySlot g_interp_ld_slot = {};
PSX_DEFINE int32_t g_interp_abort = 0;
PSX_DEFINE uint32_t g_interp_abort_pc = 0;
PSX_DEFINE uint32_t g_interp_abort_word = 0;
PSX_DEFINE const char* g_interp_abort_reason = "";
PSX_DEFINE uint64_t g_dirty_ram_aborts = 0;
PSX_DEFINE uint32_t g_async_rfe_resume_pc = 0;
PSX_DEFINE uint64_t g_async_rfe_set_count = 0;
PSX_DEFINE uint64_t g_sentinel_reach_async = 0;
PSX_DEFINE uint64_t g_dirty_ram_insns_run = 0;
PSX_DEFINE uint32_t g_dirty_ram_exec_pc_counts[PSX_RAM_BYTES_MAX / 4] = {};
PSX_DEFINE uint32_t g_dirty_ram_exec_pc_bitmap[PSX_RAM_BYTES_MAX / 4 / 32] = {};
PSX_DEFINE int32_t g_mixed_depth = 0;
PSX_DEFINE int32_t g_interp_redirect_kind = 0;
// The render authority's cold-path switch and its quiet-page generation
// (the authority sets them).
PSX_DEFINE uint8_t g_psx_od_render_auth_cold_enabled = 0;
PSX_DEFINE uint32_t g_psx_od_render_auth_cold_quiet_gen = 0;
PSX_DEFINE uint32_t g_callret_lo = 0;
PSX_DEFINE uint32_t g_callret_hi = 0;
PSX_DEFINE uint64_t g_callret_seq = 0;
PSX_DEFINE PsxCallRetRecord g_callret_ring[PSX_CALLRET_RING] = {};

int callret_armed(void) { return g_callret_lo < g_callret_hi; }


namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint32_t kRomLo = 0x1FC00000u, kRomHi = 0x1FC80000u;

bool s_block_start = true;  // the next fetch is a block's first

inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t sa_of(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t simm_of(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

inline bool kernel_code(uint32_t pc) {
  const uint32_t p = pc & kPhys;
  return p < 0x10000 || (p - kRomLo) < (kRomHi - kRomLo);
}

// The register mask of the instruction tick, by role (the translator's
// table): 1 rs, 2 rt, 4 rd, 8 r31.
constexpr uint8_t kRs = 1, kRt = 2, kRd = 4, kRa = 8;

constexpr uint8_t primary_roles(uint32_t op) {
  switch (op) {
    case 0x03: return kRa;                    // JAL
    case 0x04: case 0x05: return kRs | kRt;   // BEQ BNE
    case 0x06: case 0x07: return kRs;         // BLEZ BGTZ
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: return kRs | kRt;
    case 0x0F: return kRt;                    // LUI
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: return kRs;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: return kRs | kRt;
    default: return 0;
  }
}

constexpr uint8_t special_roles(uint32_t fn) {
  switch (fn) {
    case 0x00: case 0x02: case 0x03: return kRt | kRd;
    case 0x04: case 0x06: case 0x07: return kRs | kRt | kRd;
    case 0x08: case 0x09: return kRs | kRd;
    case 0x10: case 0x12: return kRd;
    case 0x11: case 0x13: return kRs;
    case 0x18: case 0x19: case 0x1A: case 0x1B: return kRs | kRt;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A: case 0x2B:
      return kRs | kRt | kRd;
    default: return 0;
  }
}

struct RoleTables {
  uint8_t primary[64], special[64];
  constexpr RoleTables() : primary(), special() {
    for (uint32_t i = 0; i < 64; ++i) {
      primary[i] = primary_roles(i);
      special[i] = special_roles(i);
    }
  }
};
constexpr RoleTables kRoles;

inline uint32_t tick_mask(uint32_t w) {
  const uint32_t op = op_of(w);
  uint8_t roles;
  if (op == 0) roles = kRoles.special[w & 63];
  else if (op == 1) roles = (rt_of(w) & 0x10) ? (kRs | kRa) : kRs;
  else roles = kRoles.primary[op];
  uint32_t m = 0;
  if (roles & kRs) m |= 1u << rs_of(w);
  if (roles & kRt) m |= 1u << rt_of(w);
  if (roles & kRd) m |= 1u << rd_of(w);
  if (roles & kRa) m |= 1u << 31;
  return m;
}

// The tick masks of recently run instructions, by PC, each with the word it
// was computed from: a word that differs (code written since) recomputes.
// Entries start as the NOP (word 0), whose mask is 1.
struct TickMemo {
  uint32_t word = 0, mask = 1;
};
constexpr uint32_t kTickMemoSize = 4096;
TickMemo s_tick_memo[kTickMemoSize];

inline uint32_t tick_mask_of(uint32_t pc, uint32_t w) {
  TickMemo& e = s_tick_memo[(pc >> 2) & (kTickMemoSize - 1)];
  if (PSX_LIKELY(e.word == w)) return e.mask;
  e.word = w;
  e.mask = tick_mask(w);
  return e.mask;
}

// ---- Predecoded RAM code ------------------------------------------------
// Every RAM word the interpreter runs has an entry decoded from it: its
// class, registers, the registers its tick clears and its immediate. An
// entry carries the
// word it was decoded from and is decoded again when RAM holds another word
// there, so code rewritten by any road (a guest store, DMA, a savestate, a
// mod write) runs as it is now. The table is mapped from zero pages and only
// the host pages of executed code are touched; a zero entry is the decoded
// form of the zero word (SLL r0, r0, 0, a kNop).
enum Kind : uint8_t {
  kNop,  // an ALU instruction writing r0: only its tick (and its taps) remain
  kSll, kSrl, kSra, kSllv, kSrlv, kSrav, kAddu, kSubu, kAnd, kOr, kXor, kNor, kSlt, kSltu,
  kAddiu, kSlti, kSltiu, kAndi, kOri, kXori, kLui,
  kLoad, kStore, kControl, kOther,
};
// The ALU kinds are told from the rest by kind <= kLui.
static_assert(kLui + 1 == kLoad, "the ALU kinds come first");

// The transfers the page runner makes in place; calls and the linking
// branches are kBrGeneral. imm holds the branch offset (<< 2) or J's target
// within its 256 MiB segment (and a load's or store's offset).
enum Branch : uint8_t { kBrGeneral, kBrJr, kBrJ, kBrBeq, kBrBne, kBrBlez, kBrBgtz, kBrBltz, kBrBgez };

struct Decoded {
  uint32_t word;
  uint32_t imm;    // the immediate as the class uses it, or the shift amount
  uint8_t kind;
  uint8_t d, a, b;  // destination, first and second source registers
  uint8_t clear[3];  // registers (not r0) whose load credit the tick clears; 0 none, repeats pad
  uint8_t sub;       // a kControl's Branch; the address bits a kLoad or kStore needs clear
};
static_assert(sizeof(Decoded) == 16);

Decoded* s_decoded;  // one entry per word of the largest RAM, or null before the first

Decoded decode(uint32_t w) {
  Decoded e{};
  e.word = w;
  const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
  e.a = uint8_t(rs);
  e.b = uint8_t(rt);
  e.kind = kOther;
  const uint32_t simm = simm_of(w), zimm = w & 0xFFFF;
  if (op == 0) {
    static constexpr uint8_t kSpecial[64] = {
        kSll, kOther, kSrl, kSra, kSllv, kOther, kSrlv, kSrav,  // 0x00
        kControl, kControl, kOther, kOther, kOther, kOther, kOther, kOther,
        kOther, kOther, kOther, kOther, kOther, kOther, kOther, kOther,
        kOther, kOther, kOther, kOther, kOther, kOther, kOther, kOther,
        kAddu, kAddu, kSubu, kSubu, kAnd, kOr, kXor, kNor,  // 0x20
        kOther, kOther, kSlt, kSltu, kOther, kOther, kOther, kOther,
        kOther, kOther, kOther, kOther, kOther, kOther, kOther, kOther,
        kOther, kOther, kOther, kOther, kOther, kOther, kOther, kOther,
    };
    e.kind = kSpecial[w & 63];
    e.d = uint8_t(rd);
    e.imm = sa_of(w);
    if ((w & 63) == 0x08) e.sub = kBrJr;
  } else {
    e.d = uint8_t(rt);
    switch (op) {
      case 0x01: {
        const uint32_t k = rt;
        if (k == 0 || k == 1 || k == 16 || k == 17) e.kind = kControl;
        if (k == 0 || k == 1) e.sub = k ? kBrBgez : kBrBltz;
        e.imm = simm << 2;
        break;
      }
      case 0x02: e.kind = kControl; e.sub = kBrJ; e.imm = (w & 0x03FFFFFFu) << 2; break;
      case 0x03: e.kind = kControl; break;
      case 0x04: case 0x05: case 0x06: case 0x07: {
        static constexpr uint8_t kBranches[4] = {kBrBeq, kBrBne, kBrBlez, kBrBgtz};
        e.kind = kControl;
        e.sub = kBranches[op - 4];
        e.imm = simm << 2;
        break;
      }
      case 0x08: case 0x09: e.kind = kAddiu; e.imm = simm; break;
      case 0x0A: e.kind = kSlti; e.imm = simm; break;
      case 0x0B: e.kind = kSltiu; e.imm = simm; break;
      case 0x0C: e.kind = kAndi; e.imm = zimm; break;
      case 0x0D: e.kind = kOri; e.imm = zimm; break;
      case 0x0E: e.kind = kXori; e.imm = zimm; break;
      case 0x0F: e.kind = kLui; e.imm = w << 16; break;
      // LW, SW: 3; LH, LHU, SH: 1 (misaligned, they raise an address error).
      case 0x20: case 0x22: case 0x24: case 0x26: e.kind = kLoad; e.imm = simm; break;
      case 0x21: case 0x25: e.kind = kLoad; e.imm = simm; e.sub = 1; break;
      case 0x23: e.kind = kLoad; e.imm = simm; e.sub = 3; break;
      // SB, SH, SW: the store's width is sub + 1, so only these three are kStore.
      case 0x28: e.kind = kStore; e.imm = simm; break;
      case 0x29: e.kind = kStore; e.imm = simm; e.sub = 1; break;
      case 0x2B: e.kind = kStore; e.imm = simm; e.sub = 3; break;  // SWL, SWR stay kOther
      default: break;
    }
  }
  if (e.kind <= kLui && e.d == 0) e.kind = kNop;
  uint32_t m = tick_mask(w) & ~1u;
  for (uint32_t i = 0; i < 3 && m; ++i, m &= m - 1) e.clear[i] = uint8_t(__builtin_ctz(m));
  if (e.clear[1] == 0) e.clear[1] = e.clear[0];
  if (e.clear[2] == 0) e.clear[2] = e.clear[1];
  return e;
}

// The table, mapped at its first use.
inline void decoded_table_map() {
  if (PSX_LIKELY(s_decoded)) return;
  s_decoded = static_cast<Decoded*>(psx_zeroed_alloc(PSX_RAM_BYTES_MAX / 4 * sizeof(Decoded)));
  if (!s_decoded) psx_fatal_halt("interpreter: no memory for the decoded code table");
}

// The cold route's verdict on a page (see the page runner): quiet when the
// authority can flag none of its words as the decoded table held them, for
// the generation gen and the virtual page vpage it was made for. A word
// decoded anew drops it.
struct ColdPageVerdict {
  uint32_t gen, vpage;
  bool quiet;
};
ColdPageVerdict s_cold_pages[PSX_RAM_BYTES_MAX >> 12];

// The entry of the RAM word w at physical address p (aligned, in RAM) in
// the table t: p * 4 is the byte offset of its 16-byte entry.
inline const Decoded& decoded_in(Decoded* t, uint32_t p, uint32_t w) {
  Decoded& e = *reinterpret_cast<Decoded*>(reinterpret_cast<char*>(t) + size_t(p) * 4);
  if (PSX_UNLIKELY(e.word != w)) {
    e = decode(w);
    s_cold_pages[p >> 12].gen = 0;
  }
  return e;
}

// The same without dropping the page's verdict, for the page runner made
// for the cold route off: no verdict rests on what it decodes, since the
// route's coming on renews the authority's generation (every verdict goes).
inline const Decoded& decoded_in_plain(Decoded* t, uint32_t p, uint32_t w) {
  Decoded& e = *reinterpret_cast<Decoded*>(reinterpret_cast<char*>(t) + size_t(p) * 4);
  if (PSX_UNLIKELY(e.word != w)) e = decode(w);
  return e;
}

// The same in the interpreter's table. kMapped: the caller mapped it already.
template <bool kMapped = false>
inline const Decoded& decoded(uint32_t p, uint32_t w) {
  if (!kMapped) decoded_table_map();
  return decoded_in(s_decoded, p, w);
}

int abort_insn(uint32_t pc, uint32_t word, const char* reason) {
  g_interp_abort = 1;
  ++g_dirty_ram_aborts;
  g_interp_abort_pc = pc;
  g_interp_abort_word = word;
  g_interp_abort_reason = reason;
  return 1;
}

// The R3000's address-error exception (code 4 load/fetch, 5 store).
int address_error(PsxCpuContext* ctx, uint32_t pc, uint32_t address, uint32_t code) {
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  ctx->cop0[8] = address;
  ctx->cop0[PSX_COP0_EPC] = pc;
  ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
  const uint32_t bev = sr & 0x400000u;
  sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
  ctx->pending_pc = bev ? 0xBFC00180u : 0x80000080u;
  g_interp_redirect_kind = PSX_INTERP_SETTLED;
  return 1;
}

inline void set_reg(PsxCpuContext* ctx, uint32_t r, uint32_t v) {
  ctx->gpr[r] = v;
  ctx->gpr[0] = 0;
}

using interp_precision::alu;
inline void alu_tap(PsxCpuContext* ctx, uint32_t w, uint32_t r, uint32_t a, uint32_t b) { alu(ctx, w, r, a, b); }
inline void load_tap(PsxCpuContext* ctx, uint32_t w, uint32_t a, uint32_t v) { interp_precision::load(ctx, w, a, v); }

// The result of a decoded ALU instruction (kind up to kLui) with source
// values a and b; a kNop's is 0, since its destination is r0.
inline uint32_t alu_value(const Decoded& e, uint32_t a, uint32_t b) {
  const uint32_t imm = e.imm;
  switch (e.kind) {
    case kNop: return 0;
    case kSll: return b << imm;
    case kSrl: return b >> imm;
    case kSra: return uint32_t(int32_t(b) >> imm);
    case kSllv: return b << (a & 31);
    case kSrlv: return b >> (a & 31);
    case kSrav: return uint32_t(int32_t(b) >> (a & 31));
    case kAddu: return a + b;
    case kSubu: return a - b;
    case kAnd: return a & b;
    case kOr: return a | b;
    case kXor: return a ^ b;
    case kNor: return ~(a | b);
    case kSlt: return int32_t(a) < int32_t(b);
    case kSltu: return a < b;
    case kAddiu: return a + imm;
    case kSlti: return int32_t(a) < int32_t(imm);
    case kSltiu: return a < imm;
    case kAndi: return a & imm;
    case kOri: return a | imm;
    case kXori: return a ^ imm;
    case kLui: return imm;
    default: __builtin_unreachable();  // callers pass ALU kinds only: no range check before the table
  }
}

// The ALU tap of a decoded instruction, with its operands in the order the
// taps take them: shifts the shifted value first, immediates second, LUI
// its result alone.
__attribute__((noinline)) void alu_tap_decoded(PsxCpuContext* ctx, const Decoded& e, uint32_t v, uint32_t a,
                                               uint32_t b) {
  if (e.kind <= kSra) alu_tap(ctx, e.word, v, b, 0);
  else if (e.kind <= kSrav) alu_tap(ctx, e.word, v, b, a);
  else if (e.kind <= kSltu) alu_tap(ctx, e.word, v, a, b);
  else if (e.kind < kLui) alu_tap(ctx, e.word, v, a, e.imm);
  else alu_tap(ctx, e.word, v, v, 0);
}

// The execution evidence of the RAM word at physical p (aligned): its count
// and its bit. The bitmap bit is set exactly when the count is not zero
// (both are cleared together), so only a first execution sets it.
inline void note_ram_word(uint32_t p) {
  uint32_t& n = *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(g_dirty_ram_exec_pc_counts) + p);
  const uint32_t c = n;
  if (PSX_UNLIKELY(c + 1 <= 1)) {  // a first execution, or a saturated count
    if (c) return;
    g_dirty_ram_exec_pc_bitmap[p >> 7] |= 1u << ((p >> 2) & 31);
  }
  n = c + 1;
}

// ... and its page's bit.
inline void note_ram_execution(uint32_t p) {
  note_ram_word(p);
  dirty_ram_exec_page_note(p);
}

// kInRam: the caller fetched pc's word from RAM, so pc is aligned and in it.
template <bool kInRam>
inline void note_execution(uint32_t pc) {
  const uint32_t p = pc & kPhys;
  if (!kInRam && (p >= g_psx_ram_size || (pc & 3))) return;
  note_ram_execution(p);
  if (PSX_UNLIKELY(g_overlay_capture_private_execution_enabled)) overlay_capture_private_note_execution(pc);
}

inline void fetch(PsxCpuContext* ctx, uint32_t pc) {
  if (g_ls_replay_active) return;
  const bool due = s_block_start || (pc & 15) == 0;
  s_block_start = false;
  if (due) psx_icache_fetch_inline(ctx, pc);
}

int store(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  const uint32_t op = op_of(w);
  const uint32_t a = ctx->gpr[rs_of(w)] + simm_of(w), v = ctx->gpr[rt_of(w)];
  if ((op == 0x2B && (a & 3)) || (op == 0x29 && (a & 1))) return address_error(ctx, pc, a, 5);
  g_debug_last_store_pc = pc;
  switch (op) {
    case 0x28: ctx->store8(a, uint8_t(v)); break;
    case 0x29: ctx->store16(a, uint16_t(v)); break;
    case 0x2A: psx_swl_store(ctx, a, v); break;
    case 0x2B: ctx->store32(a, v); break;
    default: psx_swr_store(ctx, a, v); break;
  }
  interp_precision::store(ctx, w, a, v);
  return 0;
}

inline __attribute__((always_inline)) int load(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w);
  const uint32_t a = ctx->gpr[rs] + simm_of(w), m = 1u << rs;
  uint32_t v;
  switch (op) {
    case 0x20: v = uint32_t(int32_t(int8_t(psx_cyc_load_byte(ctx, a, rt, m)))); break;
    case 0x24: v = psx_cyc_load_byte(ctx, a, rt, m); break;
    case 0x21:
      if (a & 1) return address_error(ctx, pc, a, 4);
      v = uint32_t(int32_t(int16_t(psx_cyc_load_half_fast(ctx, a, rt, m))));
      break;
    case 0x25:
      if (a & 1) return address_error(ctx, pc, a, 4);
      v = psx_cyc_load_half_fast(ctx, a, rt, m);
      break;
    case 0x23:
      if (a & 3) return address_error(ctx, pc, a, 4);
      v = psx_cyc_load_word_fast(ctx, a, rt, m);
      break;
    case 0x22: v = psx_cyc_load_lwl(ctx, a, ctx->gpr[rt], rt, m); break;
    default: v = psx_cyc_load_lwr(ctx, a, ctx->gpr[rt], rt, m); break;
  }
  if (rt) ctx->gpr[rt] = v;
  load_tap(ctx, w, a, v);
  return 0;
}

int cop0(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  const uint32_t sub = rs_of(w), rt = rt_of(w), rd = rd_of(w);
  switch (sub) {
    case 0x00: case 0x02:  // MFC0, CFC0: a delayed result in the scoreboard
      if (rt) ctx->gpr[rt] = ctx->cop0[rd];
      ctx->ld_pending = uint8_t(rt);
      ctx->ld_delay = 0;
      return 0;
    case 0x04: case 0x06: {  // MTC0, CTC0
      const uint32_t v = ctx->gpr[rt];
      // Only the software interrupt bits of CAUSE are writable.
      if (rd == PSX_COP0_CAUSE) ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (v & 0x300u);
      else ctx->cop0[rd] = v;
      if (rd != PSX_COP0_SR && rd != PSX_COP0_CAUSE) return 0;
      const uint32_t sr = ctx->cop0[PSX_COP0_SR];
      if (!(sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) || !(sr & 1)) return 0;
      // An enabled software interrupt is taken before the next instruction.
      const uint32_t resume = pc + 4, saved = g_dirty_safe_resume_pc;
      ctx->pending_pc = resume;
      g_dirty_safe_resume_pc = resume;
      psx_check_interrupts(ctx);
      g_dirty_safe_resume_pc = saved;
      if (ctx->pending_pc && ((ctx->pending_pc ^ resume) & kPhys)) {
        g_interp_redirect_kind = PSX_INTERP_SETTLED;
        return 1;
      }
      ctx->pending_pc = 0;
      return 0;
    }
    case 0x10:
      if ((w & 63) == 0x10) {  // RFE
        uint32_t& sr = ctx->cop0[PSX_COP0_SR];
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        psx_rfe_mark_escape();
        return 0;
      }
      return abort_insn(pc, w, "COP0 op");
    default:
      return abort_insn(pc, w, "COP0 op");
  }
}

int cop2(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  const uint32_t sub = rs_of(w), rt = rt_of(w), rd = rd_of(w);
  if (sub & 0x10) {
    gte_execute_at_tier(ctx, w & 0x1FFFFFF, pc, 2);
    return 0;
  }
  switch (sub) {
    case 0x00: case 0x02: {  // MFC2, CFC2
      psx_gte_read(ctx, rt);
      const uint32_t v = sub == 0 ? gte_read_data(ctx, rd) : gte_read_ctrl(ctx, rd);
      if (rt) ctx->gpr[rt] = v;
      interp_precision::cop2(ctx, w, v, 0, sub == 0);
      return 0;
    }
    case 0x04: case 0x06: {  // MTC2, CTC2
      psx_gte_stall(ctx);
      const uint32_t v = ctx->gpr[rt];
      if (sub == 4) gte_write_data(ctx, rd, v);
      else gte_write_ctrl(ctx, rd, v);
      interp_precision::cop2(ctx, w, v, 0, false);
      return 0;
    }
    default:
      return abort_insn(pc, w, "COP2 op");
  }
}

bool is_transfer(uint32_t w) {
  const uint32_t op = op_of(w);
  if (op >= 1 && op <= 7) return true;
  return op == 0 && ((w & 63) == 0x08 || (w & 63) == 0x09);
}

// A taken transfer: the visit loop makes the block exit's check.
inline int transfer(PsxCpuContext* ctx, uint32_t target) {
  ctx->pending_pc = target;
  g_interp_redirect_kind = PSX_INTERP_TRANSFER;
  s_block_start = true;
  return 1;
}

// The render authority's cold route: on while the authority says so and no
// shadow replay runs (a replay stands the route aside).
inline bool cold_route_on() { return g_psx_od_render_auth_cold_enabled && !g_ls_replay_active; }

// The return hook of kind 2 at target, when the authority wants it.
__attribute__((noinline, cold)) void cold_return_hook(PsxCpuContext* ctx, uint32_t target) {
  if (psx_od_render_auth_cold_hook_relevant(2, target, interp_fetch_word(target)))
    psx_od_render_auth_cold_hook(ctx, 2, target, 0, 0);
}

// A guest call (JAL, JALR to r31) outside precise mode and replays: the exit
// check of the call, then the callee natively when compiled code holds it
// and the interpreted code continues at the return address.
// Which road ran a guest call (the call/return ring's outcome codes).
enum CallRoad { kRoadCompiled = 1, kRoadShard = 2, kRoadInterpreted = 3, kRoadDispatch = 4, kRoadIrq = 5 };

int guest_call_road(PsxCpuContext* ctx, uint32_t target, uint32_t ret, uint32_t* next, uint32_t* road) {
  s_block_start = true;
  g_interp_redirect_kind = PSX_INTERP_SETTLED;
  psx_cyc_flush();
  *road = kRoadIrq;
  if (psx_check_interrupts_at(ctx, target)) return 1;  // the interrupt took over
  const uint32_t sp = ctx->gpr[29];
  ctx->pending_pc = 0;
  *road = kRoadCompiled;
  // An answer noted already is not noted again (nor the guard's count read for it).
  const bool noted = interp_callee_memo_stamped(target);
  const uint64_t blocked = noted ? 0 : dirty_ram_text_native_blocked();
  bool ran = interp_call_native(ctx, target, ret);
  if (!ran) {
    *road = kRoadShard;
    ran = glue::overlay_call_native(ctx, target);
  }
  if (!ran) {
    const uint32_t p = target & kPhys;
    if (p >= 0x10000 && p < g_psx_ram_size && !(target & 3) && dirty_ram_code_modified(p)) {
      uint32_t word;
      memcpy(&word, g_psx_ram + p, 4);
      if (word != 0xFFFFFFFFu && word != 0xFFFFFFFDu) {
        *road = kRoadInterpreted;
        if (!noted && interp_callee_memo_may_note(target, blocked)) interp_callee_memo_note(target);
        ctx->pending_pc = target;  // interpreted code calling interpreted code: just go on there
        return 1;
      }
    }
    *road = kRoadDispatch;
    const int phase = g_exec_phase;
    g_exec_phase = 3;
    ++g_mixed_depth;
    psx_dispatch_call(ctx, target, ret);
    --g_mixed_depth;
    g_exec_phase = phase;
  }
  if (g_psx_call_bail || ctx->pending_pc) return 1;
  if (ctx->gpr[29] != sp || ctx->gpr[31] != ret) {
    // The callee did not come back through its return address.
    ++g_psx_bail_first;
    g_psx_call_bail = 1;
    psx_bail_record(ret, sp, ctx->gpr[31], ctx->gpr[29]);
    ctx->pending_pc = ctx->gpr[31];
    return 1;
  }
  ctx->pending_pc = ret;
  if (!psx_interrupts_checked_at_current_cycle(ret)) {
    g_cosim_dirty_pump_site = 5;
    psx_cyc_flush();
    if (psx_check_interrupts_at(ctx, ret) || g_psx_call_bail) return 1;
  }
  if (PSX_UNLIKELY(cold_route_on())) cold_return_hook(ctx, ret);
  ctx->pending_pc = 0;
  *next = ret;
  return 0;
}

uint64_t delivered_exceptions() {
  uint64_t delivered = 0;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &delivered, nullptr);
  return delivered;
}

// A guest call; a JALR inside the armed window is recorded with its outcome.
int guest_call(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t target, uint32_t ret, uint32_t* next) {
  uint32_t road = 0;
  if (PSX_LIKELY(!(op_of(w) == 0 && callret_armed() && pc >= g_callret_lo && pc < g_callret_hi)))
    return guest_call_road(ctx, target, ret, next, &road);
  PsxCallRetRecord& r = g_callret_ring[g_callret_seq++ % PSX_CALLRET_RING];
  r.cycle = psx_get_cycle_count();
  r.frame = uint32_t(psx_core::host_frame_count());
  r.call_pc = pc;
  r.target = target;
  r.sp = ctx->gpr[29];
  r.ra = ctx->gpr[31];
  r.s0 = ctx->gpr[16];
  r.s3 = ctx->gpr[19];
  const uint64_t hits = g_dispatch_static_hits, blocks = g_dirty_ram_blocks_run, exceptions = delivered_exceptions();
  const int result = guest_call_road(ctx, target, ret, next, &road);
  r.outcome = road;
  r.pending = ctx->pending_pc;
  r.ra_after = ctx->gpr[31];
  r.sp_after = ctx->gpr[29];
  r.s0_after = ctx->gpr[16];
  r.s3_after = ctx->gpr[19];
  r.v0_after = ctx->gpr[2];
  r.bail = uint8_t(g_psx_call_bail != 0);
  r.rfe_pending = uint8_t(g_rfe_escape_pending != 0);
  r.in_exception = uint8_t(psx_get_in_exception() != 0);
  r.escape = uint8_t(g_exc_escape_reason);
  r.d_static_hits = uint32_t(g_dispatch_static_hits - hits);
  r.d_blocks_run = uint32_t(g_dirty_ram_blocks_run - blocks);
  r.d_exceptions = uint32_t(delivered_exceptions() - exceptions);
  r.last_func = g_debug_current_func_addr;
  return result;
}

inline void run_delay_slot(PsxCpuContext* ctx, uint32_t slot_pc);

int control(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w);
  const uint32_t a = ctx->gpr[rs], b = ctx->gpr[rt];
  const uint32_t slot = pc + 4, after = pc + 8;
  uint32_t target = 0;
  bool taken = false, call = false;
  switch (op) {
    case 0x00: {
      target = a;
      taken = true;
      if ((w & 63) == 0x09) {
        const uint32_t rd = rd_of(w);
        if (rd) ctx->gpr[rd] = after;
        call = rd == 31;
      }
      break;
    }
    case 0x01: {
      const uint32_t k = rt & 0x11;
      taken = (k & 1) ? int32_t(a) >= 0 : int32_t(a) < 0;
      if (k & 0x10) ctx->gpr[31] = after;  // link whether taken or not
      target = slot + (simm_of(w) << 2);
      break;
    }
    case 0x02: case 0x03:
      target = (slot & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
      taken = true;
      if (op == 3) {
        ctx->gpr[31] = after;
        call = true;
      }
      break;
    case 0x04: taken = a == b; target = slot + (simm_of(w) << 2); break;
    case 0x05: taken = a != b; target = slot + (simm_of(w) << 2); break;
    case 0x06: taken = int32_t(a) <= 0; target = slot + (simm_of(w) << 2); break;
    default: taken = int32_t(a) > 0; target = slot + (simm_of(w) << 2); break;
  }
  run_delay_slot(ctx, slot);
  if (g_interp_abort) return 1;
  if (!taken) {
    *next = after;
    s_block_start = true;  // the instruction after a branch starts a block
    return 0;
  }
  if (op == 0 && (target & 3)) return address_error(ctx, pc, target, 4);
  if (call && !g_precise_mode && !g_ls_replay_active) return guest_call(ctx, pc, w, target, after, next);
  if (PSX_UNLIKELY(cold_route_on()) && op == 0 && (w & 63) == 0x08) cold_return_hook(ctx, target);
  return transfer(ctx, target);
}

}  // namespace

void interp_note_block_start(void) { s_block_start = true; }

uint32_t interp_fetch_word(uint32_t pc) {
  if (pc & 3) return 0xFFFFFFFFu;
  const uint32_t p = pc & kPhys;
  uint32_t w;
  if (PSX_LIKELY(p < g_psx_ram_size)) {
    memcpy(&w, g_psx_ram + p, 4);
    return w;
  }
  if (p - kRomLo < kRomHi - kRomLo && psx_fetch_instruction_word_raw(pc, &w)) return w;
  return 0xFFFFFFFFu;
}

int interp_word_is_valid(uint32_t w) {
  const uint32_t op = op_of(w);
  if (op == 0) {
    const uint32_t f = w & 63;
    switch (f) {
      case 1: case 5: case 10: case 11: case 14: case 15: case 20: case 21: case 22: case 23:
      case 28: case 29: case 30: case 31: case 40: case 41:
        return 0;
      default:
        return f < 44;
    }
  }
  if (op == 1) {
    const uint32_t rt = rt_of(w);
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  switch (op) {
    case 17: case 39: case 44: case 45: case 47: case 49: case 57:
      return 0;
    default:
      if (op >= 19 && op <= 31) return 0;
      if (op >= 51 && op <= 55) return 0;
      if (op >= 59) return 0;
      return 1;
  }
}

namespace {

// The instruction's effect, after its tick and fetch.
inline __attribute__((always_inline)) int execute_word(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  const uint32_t op = op_of(w);
  const uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
  uint32_t* r = ctx->gpr;
  switch (op) {
    case 0x00: {
      const uint32_t a = r[rs], b = r[rt];
      uint32_t v;
      switch (w & 63) {
        case 0x00: v = b << sa_of(w); alu_tap(ctx, w, v, b, 0); break;
        case 0x02: v = b >> sa_of(w); alu_tap(ctx, w, v, b, 0); break;
        case 0x03: v = uint32_t(int32_t(b) >> sa_of(w)); alu_tap(ctx, w, v, b, 0); break;
        case 0x04: v = b << (a & 31); alu_tap(ctx, w, v, b, a); break;
        case 0x06: v = b >> (a & 31); alu_tap(ctx, w, v, b, a); break;
        case 0x07: v = uint32_t(int32_t(b) >> (a & 31)); alu_tap(ctx, w, v, b, a); break;
        case 0x08: case 0x09: return control(ctx, pc, w, next);
        case 0x0C:  // SYSCALL
          ctx->pending_pc = pc;
          psx_syscall(ctx);
          if (ctx->pending_pc) {
            g_interp_redirect_kind = PSX_INTERP_SETTLED;
            s_block_start = true;
            return 1;
          }
          return 0;
        case 0x0D:
          psx_break(ctx, (w >> 6) & 0xFFFFF, pc);
          g_interp_redirect_kind = PSX_INTERP_SETTLED;
          s_block_start = true;
          return 1;
        case 0x0F: return 0;
        case 0x10: psx_muldiv_stall(ctx); v = ctx->hi; alu_tap(ctx, w, v, v, 0); break;
        case 0x12: psx_muldiv_stall(ctx); v = ctx->lo; alu_tap(ctx, w, v, v, 0); break;
        case 0x11: ctx->hi = a; alu_tap(ctx, w, a, a, 0); return 0;
        case 0x13: ctx->lo = a; alu_tap(ctx, w, a, a, 0); return 0;
        case 0x18: case 0x19: {
          const bool s = (w & 63) == 0x18;
          const uint64_t p = s ? uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b))) : uint64_t(a) * b;
          ctx->lo = uint32_t(p);
          ctx->hi = uint32_t(p >> 32);
          psx_muldiv_set(ctx, s ? psx_mult_latency_s(a) : psx_mult_latency_u(a));
          interp_precision::muldiv(ctx, w);
          return 0;
        }
        case 0x1A: {
          const int32_t n = int32_t(a), d = int32_t(b);
          if (d == 0) {
            ctx->hi = uint32_t(n);
            ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
          } else if (n == INT32_MIN && d == -1) {
            ctx->hi = 0;
            ctx->lo = 0x80000000u;
          } else {
            ctx->hi = uint32_t(n % d);
            ctx->lo = uint32_t(n / d);
          }
          psx_muldiv_set(ctx, 37);
          interp_precision::muldiv(ctx, w);
          return 0;
        }
        case 0x1B:
          ctx->hi = b ? a % b : a;
          ctx->lo = b ? a / b : 0xFFFFFFFFu;
          psx_muldiv_set(ctx, 37);
          interp_precision::muldiv(ctx, w);
          return 0;
        case 0x20: case 0x21: v = a + b; alu_tap(ctx, w, v, a, b); break;  // ADD never traps here
        case 0x22: case 0x23: v = a - b; alu_tap(ctx, w, v, a, b); break;
        case 0x24: v = a & b; alu_tap(ctx, w, v, a, b); break;
        case 0x25: v = a | b; alu_tap(ctx, w, v, a, b); break;
        case 0x26: v = a ^ b; alu_tap(ctx, w, v, a, b); break;
        case 0x27: v = ~(a | b); alu_tap(ctx, w, v, a, b); break;
        case 0x2A: v = int32_t(a) < int32_t(b); alu_tap(ctx, w, v, a, b); break;
        case 0x2B: v = a < b; alu_tap(ctx, w, v, a, b); break;
        default: return abort_insn(pc, w, "SPECIAL funct");
      }
      set_reg(ctx, rd, v);
      return 0;
    }
    case 0x01: {
      const uint32_t k = rt;
      if (k != 0 && k != 1 && k != 16 && k != 17) return abort_insn(pc, w, "REGIMM rt");
      return control(ctx, pc, w, next);
    }
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
      return control(ctx, pc, w, next);
    case 0x08: case 0x09: {  // ADDI never traps here
      const uint32_t a = r[rs], b = simm_of(w), v = a + b;
      alu_tap(ctx, w, v, a, b);
      set_reg(ctx, rt, v);
      return 0;
    }
    case 0x0A: { const uint32_t a = r[rs], b = simm_of(w), v = int32_t(a) < int32_t(b); alu_tap(ctx, w, v, a, b); set_reg(ctx, rt, v); return 0; }
    case 0x0B: { const uint32_t a = r[rs], b = simm_of(w), v = a < b; alu_tap(ctx, w, v, a, b); set_reg(ctx, rt, v); return 0; }
    case 0x0C: { const uint32_t a = r[rs], b = w & 0xFFFF, v = a & b; alu_tap(ctx, w, v, a, b); set_reg(ctx, rt, v); return 0; }
    case 0x0D: { const uint32_t a = r[rs], b = w & 0xFFFF, v = a | b; alu_tap(ctx, w, v, a, b); set_reg(ctx, rt, v); return 0; }
    case 0x0E: { const uint32_t a = r[rs], b = w & 0xFFFF, v = a ^ b; alu_tap(ctx, w, v, a, b); set_reg(ctx, rt, v); return 0; }
    case 0x0F: { const uint32_t v = w << 16; alu_tap(ctx, w, v, v, 0); set_reg(ctx, rt, v); return 0; }
    case 0x10: return cop0(ctx, pc, w);
    case 0x12: return cop2(ctx, pc, w);
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
      return load(ctx, pc, w);
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
      return store(ctx, pc, w);
    case 0x32: {  // LWC2
      const uint32_t a = r[rs] + simm_of(w);
      if (a & 3) return address_error(ctx, pc, a, 4);
      psx_gte_stall(ctx);
      const uint32_t v = psx_cyc_lwc2_read(ctx, a);
      gte_write_data(ctx, rt, v);
      interp_precision::cop2(ctx, w, v, a, false);
      return 0;
    }
    case 0x3A: {  // SWC2
      const uint32_t a = r[rs] + simm_of(w);
      if (a & 3) return address_error(ctx, pc, a, 5);
      psx_gte_stall(ctx);
      g_debug_last_store_pc = pc;
      const uint32_t v = gte_read_data(ctx, rt);
      ctx->store32(a, v);
      gte_precision_store_word(a, rt);
      interp_precision::cop2(ctx, w, v, a, true);
      return 0;
    }
    default:
      return abort_insn(pc, w, "primary opcode");
  }
}

// The widescreen layer's result at its sites: -1 elsewhere. The one test it
// costs while it lists no site.
inline int widescreen_step(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  if (PSX_LIKELY(!g_ws_site_tables_active)) return -1;
  return interp_ws_step(ctx, pc, w, next);
}

template <bool kInRam = false>
inline __attribute__((always_inline)) int execute_one(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  note_execution<kInRam>(pc);
  *next = pc + 4;
  fetch(ctx, pc);
  const uint32_t op = op_of(w);
  // Loads time themselves in the load helpers; a replay spends no cycles.
  if (!(op >= 0x20 && op <= 0x26) && !g_ls_replay_active) psx_cyc_tick(ctx, tick_mask_of(pc, w));
  const int substituted = widescreen_step(ctx, pc, w, next);
  if (substituted >= 0) return substituted;
  return execute_word(ctx, pc, w, next);
}

// execute_one for a RAM word through its decoded entry.
inline __attribute__((always_inline)) int execute_decoded(PsxCpuContext* ctx, uint32_t pc, const Decoded& e,
                                                          uint32_t* next) {
  note_execution<true>(pc);
  *next = pc + 4;
  fetch(ctx, pc);
  const uint32_t w = e.word;
  if (e.kind != kLoad && !g_ls_replay_active) {
    psx_cyc_tick_cycle(ctx);
    if (e.clear[0]) {
      ctx->ld_count[e.clear[0]] = 0;
      ctx->ld_count[e.clear[1]] = 0;
      ctx->ld_count[e.clear[2]] = 0;
    }
    psx_cyc_tick_retire(ctx);
  }
  const int substituted = widescreen_step(ctx, pc, w, next);
  if (substituted >= 0) return substituted;
  uint32_t* r = ctx->gpr;
  switch (e.kind) {
    case kLoad: return load(ctx, pc, w);
    case kStore: return store(ctx, pc, w);
    case kControl: return control(ctx, pc, w, next);
    case kNop:  // only a tap sees its result, and it wants the real operation
      return PSX_UNLIKELY(g_interp_precision_taps) ? execute_word(ctx, pc, w, next) : 0;
    case kOther: return execute_word(ctx, pc, w, next);
    default: break;
  }
  const uint32_t a = r[e.a], b = r[e.b], v = alu_value(e, a, b);
  if (PSX_UNLIKELY(g_interp_precision_taps)) alu_tap_decoded(ctx, e, v, a, b);
  set_reg(ctx, e.d, v);
  return 0;
}

}  // namespace

int interp_execute(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t, uint32_t* next) {
  return execute_one(ctx, pc, w, next);
}

int dirty_ram_ld_delay_flush(uint32_t* regs) {
  InterpLoadDelaySlot& s = g_interp_ld_slot;
  if (!s.pending) return 0;
  const int reg = s.reg;
  if (reg) regs[reg] = s.value;
  regs[0] = 0;
  s.pending = 0;
  s.in_slot = 0;
  s.reg = 0;
  return reg;
}

void dirty_ram_ld_delay_discard(void) { g_interp_ld_slot = InterpLoadDelaySlot{}; }

namespace {

// A native mod's partial hook starting at pc, run in place of the block: -1
// when none ran, else the step's result (the next PC is the one the hook
// left; a bail is a redirect, 1). Never while pc is a load's delay slot,
// which must still see the old register value; a load whose slot has passed
// is written first. Out of line and with no out-parameter of the caller's,
// so that the common path keeps its registers.
__attribute__((noinline, cold)) int run_native_block(PsxCpuContext* ctx, uint32_t pc, uint32_t* next) {
  InterpLoadDelaySlot& s = g_interp_ld_slot;
  if ((s.pending && !s.in_slot) || !mod_native_has_block(pc)) return -1;
  if (s.pending) dirty_ram_ld_delay_flush(ctx->gpr);
  if (!mod_native_on_block(ctx, pc)) return -1;
  *next = ctx->pending_pc;
  if (g_psx_call_bail) return 1;
  ctx->pending_pc = 0;  // straight-line flow leaves no pending PC
  return 0;
}

// kernel: kernel_code(pc), which callers running a page know already.
// e: the decoded entry of w when pc's word was fetched from RAM, else null.
// kBlocks: whether a native mod's partial hook may start at pc (callers test
// the flag once, so that the common path pays nothing per instruction).
template <bool kBlocks>
inline __attribute__((always_inline)) int run_plain(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next,
                                                    bool kernel, const Decoded* e) {
  if constexpr (kBlocks) {
    const int hooked = run_native_block(ctx, pc, next);
    if (hooked >= 0) return hooked;
  }
  InterpLoadDelaySlot& s = g_interp_ld_slot;
  if (PSX_LIKELY(!s.pending && !kernel)) return e ? execute_decoded(ctx, pc, *e, next) : execute_one(ctx, pc, w, next);
  if (s.pending) {
    const uint32_t op = op_of(w);
    if (s.in_slot || ((op == 0x22 || op == 0x26) && rt_of(w) == s.reg)) dirty_ram_ld_delay_flush(ctx->gpr);
    else s.in_slot = 1;  // this instruction is the delay slot: it sees the old value
  }
  const uint32_t op = op_of(w), rt = rt_of(w);
  if (!kernel || op < 0x20 || op > 0x26 || rt == 0) return interp_execute(ctx, pc, w, 0, next);
  const uint32_t old = ctx->gpr[rt];
  const int redirect = interp_execute(ctx, pc, w, 0, next);
  const uint32_t v = ctx->gpr[rt];
  if (v != old) {
    ctx->gpr[rt] = old;
    if (s.pending && s.reg != rt) dirty_ram_ld_delay_flush(ctx->gpr);
    s.pending = 1;
    s.in_slot = 0;
    s.reg = uint8_t(rt);
    s.value = v;
  }
  return redirect;
}

// A branch's delay slot, run in the branch's own frame: its word is never a
// transfer, so it never comes back here.
inline __attribute__((always_inline)) void run_delay_slot(PsxCpuContext* ctx, uint32_t slot_pc) {
  const uint32_t p = slot_pc & kPhys;
  uint32_t w;
  const Decoded* e = nullptr;
  if (PSX_LIKELY(p < g_psx_ram_size && !(slot_pc & 3))) {
    memcpy(&w, g_psx_ram + p, 4);
    e = &decoded(p, w);
    if (PSX_UNLIKELY(e->kind == kControl || e->kind == kOther) && is_transfer(w)) {
      abort_insn(slot_pc, w, "control-transfer in delay slot");
      return;
    }
  } else {
    w = interp_fetch_word(slot_pc);
    if (is_transfer(w)) {
      abort_insn(slot_pc, w, "control-transfer in delay slot");
      return;
    }
  }
  // No partial hook runs here: one that starts in a delay slot is refused.
  uint32_t next;
  const int kind = g_interp_redirect_kind;
  const uint32_t flags = PSX_UNLIKELY(cold_route_on()) ? psx_od_render_auth_cold_instruction_flags(slot_pc, w) : 0;
  if (flags) interp_run_routed(ctx, slot_pc, w, flags, &next);
  else run_plain<false>(ctx, slot_pc, w, &next, kernel_code(slot_pc), e);
  g_interp_redirect_kind = kind;
  ++g_dirty_ram_insns_run;
}

}  // namespace

int interp_run_plain(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  const bool kernel = kernel_code(pc);
  return PSX_UNLIKELY(g_mod_native_blocks_hooked) ? run_plain<true>(ctx, pc, w, next, kernel, nullptr)
                                                  : run_plain<false>(ctx, pc, w, next, kernel, nullptr);
}

int interp_run_routed(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t route_flags, uint32_t* next) {
  const uint32_t op = op_of(w);
  const bool call = op == 3 || (op == 0 && (w & 63) == 0x09);
  if (call) {
    if (route_flags & PSX_OD_AUTH_COLD_CALL) {
      // The call hook reads the return address from r31 as the call links
      // it (a JAL's link is pc + 8); the guest's own r31 is back before the
      // call runs, so that the JAL and a pending load see it as they would.
      const uint32_t r31 = ctx->gpr[31];
      ctx->gpr[31] = pc + 8;
      psx_od_render_auth_cold_hook(ctx, 1, pc, w, interp_fetch_word(pc + 4));
      ctx->gpr[31] = r31;
    }
    return interp_run_plain(ctx, pc, w, next);
  }
  if ((route_flags & (PSX_OD_AUTH_COLD_CUTOVER | PSX_OD_AUTH_COLD_OVERLAY)) &&
      psx_od_render_auth_native_ft4_bypass(ctx, pc, w)) {
    // The routine ran natively: go on where the route left the guest.
    *next = ctx->pending_pc;
    g_interp_redirect_kind = PSX_INTERP_TRANSFER;
    s_block_start = true;
    return 1;
  }
  RuntimeVariantSiteMatch site{};
  const bool source = (route_flags & PSX_OD_AUTH_COLD_SOURCE) && psx_od_render_auth_source_site_lookup(pc, w, &site);
  if (source) psx_od_render_auth_cold_source_observe_cpu(ctx, pc, w, 0, site.kind);
  const int redirect = interp_run_plain(ctx, pc, w, next);
  if (source && !g_interp_abort) psx_od_render_auth_cold_source_observe_cpu(ctx, pc, w, 1, site.kind);
  if (route_flags & PSX_OD_AUTH_COLD_POST) psx_od_render_auth_native_ft4_bypass(ctx, pc, w);
  return redirect;
}

namespace {

// One instruction on the cold route: the entry hook first when the
// authority flags it, then the routed runner for a flagged instruction;
// 0 flags with the instruction's decoded entry (e, null outside RAM) run
// as on the plain road.
__attribute__((noinline)) int run_cold(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next, bool kernel,
                                       const Decoded* e) {
  const uint32_t flags = psx_od_render_auth_cold_instruction_flags(pc, w);
  if (flags & PSX_OD_AUTH_COLD_ENTRY) psx_od_render_auth_cold_hook(ctx, 0, pc, 0, 0);
  if (flags) return interp_run_routed(ctx, pc, w, flags, next);
  if (!e) return interp_run_plain(ctx, pc, w, next);
  return PSX_UNLIKELY(g_mod_native_blocks_hooked) ? run_plain<true>(ctx, pc, w, next, kernel, e)
                                                  : run_plain<false>(ctx, pc, w, next, kernel, e);
}

// ---- The page runner ------------------------------------------------------
// The straight run's common case: RAM code outside the kernel area and the
// uncached segment while no mode changes an instruction's road (a replay,
// widescreen sites, precision taps other than PGXP's alone, private-execution
// capture, a delayed load owed, cycles that do not only batch). There the
// scoreboard, the batch's growth and the instruction count live in locals,
// as generated code keeps them (PsxGenState), and are handed back around
// every out-of-line call, after which the modes are read again. ALU instructions,
// loads, plain stores, and branches and jumps with their delay slots run in
// place with generated code's helpers, in execute_decoded's order
// (evidence, fetch, tick, effect); everything else takes execute_decoded
// one instruction at a time. With PGXP's taps on, a second build of the
// runner (kTaps) tells them what execute_decoded tells them, at the same
// points (ALU results, loads, stores; the rest runs there anyway), so that
// the records left are the same.
//
// What holds for the whole page is tested once rather than per
// instruction: that its code may run here (RAM above the kernel area, the
// cached segment) and its executed-page bit, which only an out-of-line
// call or the run's own store into the page can clear. Such a store leaves
// the bit as it is while the run goes on in the page (the next instruction
// would mark the page again at once) and clears it before anything else
// can look. The per-instruction end test is one countdown (PageRun::left)
// of the instructions straight flow may still run before the nearest stop
// (stop_pc or the page's end) or the count's limit, whichever comes first;
// it also counts the instructions. An out-of-line call sets it to 0 so that
// its aftermath is looked at once, after the instruction.
//
// The render authority's cold route stands aside on a quiet page: one
// where the authority says no instruction can ever be flagged nor a return
// to it hooked (ColdPageVerdict). The verdict decodes every word of the
// page, so a word changed since then by any road misses its decoded entry:
// the miss drops the verdict, and the runner leaves before that word runs.
// A JR leaving the page takes the general road, which asks for the
// target's return hook.

// The run leaves the page runner: the general loop goes on at the PC.
constexpr int kPageLeave = -2;
// Page numbers from here up (the uncached segment and above) never run in
// the page runner; 0xFFFFFFFF is a run's "no page yet".
constexpr uint32_t kPageLimit = 0xA0000000u >> 12;

// The precision taps a runner made for kTaps passes on (PGXP's alone); the
// runner made without them leaves once any tap comes on.
template <bool kTaps>
inline int32_t page_taps_refused() {
  return kTaps ? g_interp_precision_taps & ~interp_precision::kPgxpOnly : g_interp_precision_taps;
}

template <bool kTaps>
inline bool page_modes_plain() {
  return ((g_ls_replay_active | g_ws_site_tables_active | page_taps_refused<kTaps>() |
           g_overlay_capture_private_execution_enabled) == 0) &
         !(g_interp_ld_slot.pending | g_psx_od_render_auth_cold_enabled);
}

// May code on pc's page run in the page runner (aligned pc, RAM at or above
// 0x10000, outside the uncached segment)?
inline bool page_runs(uint32_t pc) {
  const uint32_t p = pc & kPhys;
  return !(pc & 3) && pc < 0xA0000000u && p >= 0x10000 && (p | 0xFFFu) < g_psx_ram_size;
}

__attribute__((noinline, cold)) bool cold_page_verdict(uint32_t vpage, uint32_t gen) {
  const uint32_t base = vpage << 12, p0 = base & kPhys;
  bool quiet = psx_od_render_auth_cold_instruction_quiet && page_runs(base);
  if (quiet) {
    decoded_table_map();
    for (uint32_t off = 0; off < 4096 && quiet; off += 4) {
      uint32_t w;
      memcpy(&w, g_psx_ram + p0 + off, 4);
      (void)decoded_in(s_decoded, p0 + off, w);
      quiet = psx_od_render_auth_cold_instruction_quiet(base + off, w);
    }
  }
  if (p0 < PSX_RAM_BYTES_MAX) s_cold_pages[p0 >> 12] = {gen, vpage, quiet};
  return quiet;
}

// Is virtual page vpage quiet under the current generation?
inline bool cold_page_quiet(uint32_t vpage) {
  const uint32_t gen = g_psx_od_render_auth_cold_quiet_gen;
  if (!gen) return false;
  const ColdPageVerdict& v = s_cold_pages[((vpage << 12) & kPhys & (PSX_RAM_BYTES_MAX - 1)) >> 12];
  if (v.gen == gen && v.vpage == vpage) return v.quiet;
  return cold_page_verdict(vpage, gen);
}

// The page runner's modes for a run on virtual page vpage. The runner is
// made twice: as ever for the cold route off (kCold false, which a cold
// route coming on ends), and for the cold route on, which takes quiet pages
// only (and goes on taking pages if the route goes off).
template <bool kCold, bool kTaps>
inline bool page_modes_allow(uint32_t vpage) {
  if (!kCold) return page_modes_plain<kTaps>();
  return ((g_ls_replay_active | g_ws_site_tables_active | page_taps_refused<kTaps>() |
           g_overlay_capture_private_execution_enabled) == 0) &&
         !g_interp_ld_slot.pending && (!g_psx_od_render_auth_cold_enabled || cold_page_quiet(vpage));
}

// Do ticks only grow the batch (PsxGenState's slow is 0)?
inline bool page_cycles_batch() {
  return g_psx_cyc_bb_defer > 0 && !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service);
}

struct PageRun {
  PsxCpuContext* ctx;
  PsxGenState st;
  Decoded* decoded;    // the decoded table
  // g_dirty_ram_insns_run while the run holds it is mark - left: left counts
  // down the instructions straight flow may run before the end checks (the
  // running one included; 0 or less once something needs looking at after
  // the instruction), and mark is the count when it reaches 0.
  uint64_t mark;
  int64_t left;
  uint32_t exec_page;  // the running page's physical page number
  bool block_start;    // s_block_start while the run holds it
  bool called_out;     // an out-of-line call ran during this instruction
  bool forget_owed;    // a store hit the running page: the bus's forget of it is owed
};

// The instruction count the run holds.
inline uint64_t page_total(const PageRun& r) { return r.mark - uint64_t(r.left); }

// The end checks run after this instruction.
inline __attribute__((always_inline)) void page_look_after(PageRun& r) {
  r.mark = page_total(r);
  r.left = 0;
}

// Before an out-of-line call: the locals back where the general road reads
// them, and the running page forgotten when a store owes it.
inline void page_sync(PageRun& r) {
  psx_gen_sync(&r.st);
  s_block_start = r.block_start;
  g_dirty_ram_insns_run = page_total(r);
  if (PSX_UNLIKELY(r.forget_owed)) {
    r.forget_owed = false;
    dirty_ram_exec_page_forget(r.exec_page);
  }
}

inline void page_refresh(PageRun& r) {
  psx_gen_refresh(&r.st);
  r.block_start = s_block_start;
  r.mark = g_dirty_ram_insns_run;
  r.left = 0;
  r.called_out = true;
}

// An out-of-line call f on the run's state, synced before and refreshed
// after. Its callers are noinline and take the state by value, so that
// nothing of it escapes from the loop.
template <class F>
inline __attribute__((always_inline)) void page_out(PageRun& r, F f) {
  page_sync(r);
  f();
  page_refresh(r);
}

__attribute__((noinline, cold)) PsxGenState page_fetch_miss(PsxGenState st, uint64_t total, uint32_t pc) {
  g_dirty_ram_insns_run = total;
  return psx_gen_fetch_miss(st, pc);
}

// Everything before an instruction's effect: its evidence, its fetch and
// (kTick: all but loads, which time themselves) its tick.
template <bool kTick>
inline __attribute__((always_inline)) void page_begin(PageRun& r, uint32_t pc, uint32_t p, const Decoded& e) {
  PsxCpuContext* ctx = r.ctx;
  note_ram_word(p);
  const bool due = r.block_start || !(pc & 15);
  r.block_start = false;
  if (due && PSX_UNLIKELY(g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1)] != pc)) {
    r.st = page_fetch_miss(r.st, page_total(r), pc);
    r.called_out = true;
    page_look_after(r);
  }
  if (!kTick) return;
  psx_gen_tick_cycle(ctx, &r.st);
  if (e.clear[0]) {
    ctx->ld_count[e.clear[0]] = 0;
    ctx->ld_count[e.clear[1]] = 0;
    ctx->ld_count[e.clear[2]] = 0;
  }
  psx_gen_tick_retire(ctx, &r.st, PSX_GEN_MAY_PEND);
}

// The cycles the run has not put on the clock yet.
inline uint64_t page_pending(const PageRun& r) { return uint64_t(g_psx_cyc_batch) + r.st.acc; }

// Would flushing them leave device service alone?
inline bool page_flush_quiet(uint64_t pending) {
  return pending <= 0xFFFFFFFEu && psx_cycle_count + pending < psx_next_service_cycle;
}

// The exit check of a taken transfer, in place while the batch only grows,
// no service falls due and the interrupt check is quiet: the pump mark, the
// pending cycles on the clock and a quiet check counted, as the visit's exit
// check makes them. False when the check must take its full road (nothing
// done but what that road would do first).
inline bool page_quiet_exit(PageRun& r) {
  const uint64_t pending = page_pending(r);
  if (!page_flush_quiet(pending)) return false;
  const uint64_t now = psx_cycle_count + pending;
  dirty_ram_pump_mark(1, page_total(r));
  psx_cycle_count = now;
  if (pending) g_psx_cyc_batch = 0, g_psx_cyc_batch_limit = 0;  // as the flush leaves them
  r.st.acc = 0;
  return psx_irq_take_quiet(r.ctx, now);
}

// Restarts the countdown at pc (about to run): to stop or to the count's
// limit end_total, whichever is nearer.
inline void page_count_to(PageRun& r, uint32_t pc, uint32_t stop, uint64_t end_total) {
  const uint64_t total = page_total(r);
  const uint64_t steps = (stop - pc) >> 2, room = total < end_total ? end_total - total : 0;
  r.left = int64_t(steps < room ? steps : room);
  r.mark = total + uint64_t(r.left);
}

// ... at pc on the run's page, to the nearest of its stops after pc.
inline void page_restart(PageRun& r, uint32_t pc, uint32_t page_stop, uint32_t page_end, uint64_t end_total) {
  page_count_to(r, pc, page_stop > pc ? page_stop : page_end, end_total);
}

// The transfers a run remembers the visit's answer for (a loop's heads, a
// callee's entry, the returns to its callers), by target in a direct-mapped
// table. Each entry names the grant set it belongs to: a run starts a new
// set, and forgets its grants by starting another. A run nested in an
// out-of-line call overwrites entries with its own set, so the outer run
// only misses them and asks again.
constexpr uint32_t kPageGrants = 32;
struct PageGrant {
  uint32_t target, set;
};
PageGrant s_page_grants[kPageGrants];
uint32_t s_page_grant_sets;  // the last set started; no entry names 0 but the empty ones

inline uint32_t grant_set_start() {
  if (PSX_UNLIKELY(++s_page_grant_sets == 0)) {  // wrapped: entries of old sets could match again
    memset(s_page_grants, 0, sizeof s_page_grants);
    s_page_grant_sets = 1;
  }
  return s_page_grant_sets;
}

inline PageGrant& page_grant_slot(uint32_t target) { return s_page_grants[(target >> 2) & (kPageGrants - 1)]; }

// The code evidence the visit's answers rest on besides the count: an
// out-of-line call that leaves it as it was when the grants were given
// changes none of them (see InterpTransferCheck).
struct GrantStamp {
  uint32_t code_gen, memo_epoch, declined_gen;
};

inline GrantStamp grant_stamp() { return {g_dirty_ram_code_gen, g_psx_call_memo_epoch, g_dirty_declined_gen}; }

inline bool grant_stamp_holds(const GrantStamp& s) {
  return ((s.code_gen ^ g_dirty_ram_code_gen) | (s.memo_epoch ^ g_psx_call_memo_epoch) |
          (s.declined_gen ^ g_dirty_declined_gen) | uint32_t(g_mod_native_blocks_hooked)) == 0;
}

inline bool page_granted(uint32_t set, uint32_t target) {
  const PageGrant& g = page_grant_slot(target);
  return ((g.target ^ target) | (g.set ^ set)) == 0;
}

// May the run go on in place after an out-of-line call (page_ok: the
// run's page may run here)? Not once a native mod block or a mode that
// changes an instruction's road came on (the cold route, off a quiet page),
// nor while ticks do more than batch.
template <bool kCold, bool kTaps>
inline bool page_may_resume(const PageRun& r, bool page_ok, uint32_t vpage) {
  return page_ok && !g_mod_native_blocks_hooked && page_modes_allow<kCold, kTaps>(vpage) && !r.st.slow;
}

// Is a load's or store's address aligned for its width?
inline bool page_aligned(const PsxCpuContext* ctx, const Decoded& e) {
  return ((ctx->gpr[e.a] + e.imm) & e.sub) == 0;
}

// Can the page runner make this ALU instruction, load or store in place?
// (Misaligned accesses raise their exception on the general road.)
inline bool page_simple(const PsxCpuContext* ctx, const Decoded& e) {
  if (e.kind <= kLui) return true;
  return (e.kind == kLoad || e.kind == kStore) && page_aligned(ctx, e);
}

// A word decoded anew while the cold route is on leaves the run: its entry
// becomes the leave mark, which nothing makes in place and no road takes
// for the word (it names another), so that the general loop decodes the
// word again and flags it.
constexpr uint8_t kPageLeaveMark = 0xFF;

__attribute__((noinline, cold)) void page_decode_miss(Decoded& e, uint32_t p, uint32_t w) {
  (void)decoded_in(s_decoded, p, w);
  if (g_psx_od_render_auth_cold_enabled) e = Decoded{~w, 0, kOther, 0, 0, 0, {0, 0, 0}, kPageLeaveMark};
}

// The run's decoded entry of the word w at p (see the cold route above).
template <bool kCold>
inline __attribute__((always_inline)) const Decoded& page_decoded(const PageRun& r, uint32_t p, uint32_t w) {
  if (!kCold) return decoded_in_plain(r.decoded, p, w);
  Decoded& e = *reinterpret_cast<Decoded*>(reinterpret_cast<char*>(r.decoded) + size_t(p) * 4);
  if (PSX_UNLIKELY(e.word != w)) page_decode_miss(e, p, w);
  return e;
}

// An ALU instruction's result into its register (a kNop's 0 into r0).
inline __attribute__((always_inline)) void page_alu(uint32_t* gpr, const Decoded& e) {
  gpr[e.d] = alu_value(e, gpr[e.a], gpr[e.b]);
}

// A kNop with the taps on: the real operation, which they want to see.
__attribute__((noinline, cold)) void page_nop_tapped(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  uint32_t next;
  (void)execute_word(ctx, pc, w, &next);
}

// An ALU instruction (result v) with its tap told, as execute_decoded tells
// it. Out of line and without the run's state, which the taps neither read
// nor change.
__attribute__((noinline)) void page_alu_tapped(PsxCpuContext* ctx, uint32_t pc, const Decoded& e, uint32_t v) {
  if (e.kind == kNop) return page_nop_tapped(ctx, pc, e.word);
  uint32_t* r = ctx->gpr;
  alu_tap_decoded(ctx, e, v, r[e.a], r[e.b]);
  r[e.d] = v;
}

// PGXP's ALU tap where PGXP alone is on (its bit in the taps says it is
// active), in place: its quick answers (pgxp_quick.h) from the decoded kind,
// in the one dispatch that makes the result; the tap itself for the forms
// whose answer needs its full decode, with the operands in its order
// (alu_tap_decoded's). PGXP keeps no record for r0, so a kNop has none.
// The variable shifts are fresh but by 16, as the full decode makes them.
inline __attribute__((always_inline)) void page_alu_pgxp(PsxCpuContext* ctx, const Decoded& e) {
  uint32_t* gpr = ctx->gpr;
  const uint32_t a = gpr[e.a], b = gpr[e.b], imm = e.imm, d = e.d;
  uint32_t v;
  bool tap = false;
  switch (e.kind) {
    case kNop: return;
    case kSll: v = b << imm; tap = imm == 16; break;
    case kSrl: v = b >> imm; tap = imm == 16; break;
    case kSra: v = uint32_t(int32_t(b) >> imm); tap = imm == 16; break;
    case kSllv: v = b << (a & 31); tap = (a & 31) == 16; break;
    case kSrlv: v = b >> (a & 31); tap = (a & 31) == 16; break;
    case kSrav: v = uint32_t(int32_t(b) >> (a & 31)); tap = (a & 31) == 16; break;
    case kAddu:
      v = a + b;
      tap = !pgxp::addu_answer(d, e.a, e.b, a, b, v);
      if (!tap) {
        gpr[d] = v;
        return;
      }
      break;
    case kSubu: v = a - b; tap = pgxp::cpu_carries(e.a) || pgxp::cpu_carries(e.b); break;
    case kAnd: v = a & b; break;
    case kOr:
      v = a | b;
      if (e.a == 0 || e.b == 0) {
        pgxp::move_answer(d, e.a == 0 ? e.b : e.a, v);
        gpr[d] = v;
        return;
      }
      tap = true;
      break;
    case kXor: v = a ^ b; break;
    case kNor: v = ~(a | b); break;
    case kSlt: v = int32_t(a) < int32_t(b); break;
    case kSltu: v = a < b; break;
    case kAddiu:
      v = a + imm;
      tap = !pgxp::addiu_answer(d, e.a, int32_t(imm), a, v);
      if (!tap) {
        gpr[d] = v;
        return;
      }
      break;
    case kSlti: v = int32_t(a) < int32_t(imm); break;
    case kSltiu: v = a < imm; break;
    case kAndi: v = a & imm; break;
    case kOri: v = a | imm; tap = true; break;
    case kXori: v = a ^ imm; break;
    case kLui:
      v = imm;
      pgxp::lui_answer(d, v);
      gpr[d] = v;
      return;
    default: __builtin_unreachable();  // ALU kinds only
  }
  if (PSX_UNLIKELY(tap)) {
    const uint32_t kind = e.kind;
    const uint32_t first = kind <= kSrav ? b : a;
    const uint32_t second = kind <= kSra ? 0 : kind <= kSrav ? a : kind <= kSltu ? b : imm;
    psx_pgxp_alu(ctx, e.word, v, first, second);
  } else {
    pgxp::cpu_fresh(d, v);
  }
  gpr[d] = v;
}

__attribute__((noinline)) PageRun page_general_load(PageRun r, uint32_t pc, uint32_t w) {
  page_out(r, [&] { (void)load(r.ctx, pc, w); });
  return r;
}

// A load from its decoded entry (registers and offset as decoded; the
// opcode picks the width).
template <bool kTaps>
inline __attribute__((always_inline)) void page_load(PageRun& r, uint32_t pc, const Decoded& e) {
  PsxCpuContext* ctx = r.ctx;
  const uint32_t op = op_of(e.word), rt = e.d, m = 1u << e.a;
  const uint32_t a = ctx->gpr[e.a] + e.imm;
  uint32_t v;
  if (op == 0x20 || op == 0x24 || psx_gen_slow_load(&r.st, a)) {
    // Bytes and device registers: the timed load helpers of the general road.
    r = page_general_load(r, pc, e.word);
    return;
  }
  switch (op) {
    case 0x23: v = psx_gen_load_word(ctx, &r.st, a, a, rt, m); break;
    case 0x21: v = uint32_t(int32_t(int16_t(psx_gen_load_half(ctx, &r.st, a, rt, m)))); break;
    case 0x25: v = psx_gen_load_half(ctx, &r.st, a, rt, m); break;
    case 0x22: v = psx_gen_load_lwl(ctx, &r.st, a, ctx->gpr[rt], rt, m); break;
    default: v = psx_gen_load_lwr(ctx, &r.st, a, ctx->gpr[rt], rt, m); break;
  }
  if (rt) ctx->gpr[rt] = v;
  if constexpr (kTaps) {
    // PGXP alone answers an LW in place; the taps see every other load.
    const int32_t taps = g_interp_precision_taps;
    if (PSX_LIKELY(taps == interp_precision::kPgxpOnly) && op == 0x23) {
      if (rt) pgxp::load_word_answer(rt, a, v);
    } else {
      load_tap(ctx, e.word, a, v);
    }
  }
}

__attribute__((noinline)) PageRun page_general_store(PageRun r, uint32_t pc, uint32_t w) {
  page_out(r, [&] { (void)store(r.ctx, pc, w); });
  return r;
}

// SB, SH, SW in place where the bus would only count and store, and also
// on a page refused only because this interpreter ran code there (the bus
// would store and forget the page); the bus's road otherwise. The width is
// one more than the address bits the store needs clear (3, 1 or 0).
template <bool kTaps>
inline __attribute__((always_inline)) void page_store(PageRun& r, uint32_t pc, const Decoded& e) {
  PsxCpuContext* ctx = r.ctx;
  const uint32_t a = ctx->gpr[e.a] + e.imm, v = ctx->gpr[e.b];
  const uint32_t width = e.sub + 1u;
  g_debug_last_store_pc = pc;
  const int64_t p = psx_store_pc_captured(pc, width)
                        ? -1
                        : psx_ram_plain_page_offset_allowing(a, width, r.st.ram_mask, r.st.store_limit,
                                                             PSX_STORE_REFUSE_EXEC);
  if (PSX_UNLIKELY(p < 0)) {
    r = page_general_store(r, pc, e.word);
    return;
  }
  ++g_guest_store_count;
  ++g_psx_ram_store_count;
  uint8_t* host = r.st.ram + p;
  if (width == 4) memcpy(host, &v, 4);
  else if (width == 2) host[0] = uint8_t(v), host[1] = uint8_t(v >> 8);
  else host[0] = uint8_t(v);
  const uint32_t page = uint32_t(p) >> 12;
  if (PSX_UNLIKELY((g_dirty_ram_exec_pages[page >> 5] >> (page & 31)) & 1)) {
    // The running page's forget is owed (see above); any other page is
    // forgotten now, as the bus does.
    if (page != r.exec_page) dirty_ram_exec_page_forget(page);
    else r.forget_owed = true;
  }
  if constexpr (kTaps) {
    // PGXP alone answers an SW in place, after RAM provenance has its note
    // (as PGXP's store tap tells it); the taps see every other store.
    if (PSX_LIKELY(g_interp_precision_taps == interp_precision::kPgxpOnly) && width == 4) {
      ram_provenance_note_cpu_store(e.word, a, v);
      pgxp::store_word_answer(e.b, a, v);
    } else {
      interp_precision::store(ctx, e.word, a, v);
    }
  }
}

// An instruction that page_simple admits, with its evidence, fetch and
// tick: true when it ran, false (nothing done) when page_simple refuses it.
// kAdmitted: the caller had page_simple admit it already.
template <bool kTaps, bool kAdmitted = false>
inline __attribute__((always_inline)) bool page_simple_step(PageRun& r, uint32_t pc, uint32_t p, const Decoded& e) {
  const uint32_t kind = e.kind;
  if (PSX_LIKELY(kind <= kLui)) {
    page_begin<true>(r, pc, p, e);
    if constexpr (kTaps) {
      const int32_t taps = g_interp_precision_taps;
      if (PSX_LIKELY(taps == interp_precision::kPgxpOnly)) {
        page_alu_pgxp(r.ctx, e);
        return true;
      }
      if (taps) {
        page_alu_tapped(r.ctx, pc, e, alu_value(e, r.ctx->gpr[e.a], r.ctx->gpr[e.b]));
        return true;
      }
    }
    page_alu(r.ctx->gpr, e);
    return true;
  }
  if (kind != kLoad && kind != kStore) return false;
  if (!kAdmitted && !page_aligned(r.ctx, e)) return false;
  if (kind == kLoad) {
    page_begin<false>(r, pc, p, e);
    page_load<kTaps>(r, pc, e);
  } else {
    page_begin<true>(r, pc, p, e);
    page_store<kTaps>(r, pc, e);
  }
  return true;
}

// A branch, J or JR at pc whose delay slot lies on the same page: 0 and
// *next when it falls through, 1 when taken (pending_pc, a transfer), -1
// when the general road must take it (a call, a misaligned JR target, a
// slot the runner does not make in place), before anything ran. The slot
// is counted.
template <bool kCold, bool kTaps>
inline __attribute__((always_inline)) int page_control(PageRun& r, uint32_t pc, uint32_t p, const Decoded& e,
                                                       uint32_t* next) {
  PsxCpuContext* ctx = r.ctx;
  // Calls (page_general makes their link and slot in place when it can),
  // and BLTZAL/BGEZAL, whose link the slot may read, go the general way.
  const uint32_t branch = e.sub;
  if (branch == kBrGeneral || (pc & 0xFFCu) == 0xFFCu) return -1;
  const uint32_t slot = pc + 4, after = pc + 8;
  uint32_t ws;
  memcpy(&ws, r.st.ram + p + 4, 4);
  const Decoded& es = page_decoded<kCold>(r, p + 4, ws);
  const uint32_t a = ctx->gpr[e.a], b = ctx->gpr[e.b];
  uint32_t target = slot + e.imm;
  bool taken;
  switch (branch) {
    case kBrJr:
      taken = true;
      target = a;
      if ((a & 3) || (kCold && g_psx_od_render_auth_cold_enabled && (a >> 12) != (pc >> 12))) return -1;
      break;
    case kBrJ: taken = true; target = (slot & 0xF0000000u) | e.imm; break;
    case kBrBeq: taken = a == b; break;
    case kBrBne: taken = a != b; break;
    case kBrBlez: taken = int32_t(a) <= 0; break;
    case kBrBgtz: taken = int32_t(a) > 0; break;
    case kBrBltz: taken = int32_t(a) < 0; break;
    default: taken = int32_t(a) >= 0; break;  // BGEZ
  }
  if (!page_simple(ctx, es)) return -1;
  page_begin<true>(r, pc, p, e);
  page_simple_step<kTaps, true>(r, slot, p + 4, es);
  --r.left;
  r.block_start = true;  // a target, or the instruction after a branch, starts a block
  *next = taken ? pc + 4 : after;  // what the general road leaves there
  if (!taken) return 0;
  ctx->pending_pc = target;
  return 1;
}

// An instruction the runner does not make in place, on the general road:
// the run's state after it, its result and its next PC.
struct PageGeneral {
  PageRun r;
  int redirect;
  uint32_t to;
};

// Is w a guest call (JAL, or JALR linking r31)?
inline bool is_guest_call(uint32_t w) { return op_of(w) == 3 || (op_of(w) == 0 && (w & 0xF83Fu) == 0xF809u); }

// A guest call at pc whose slot lies on the same page and is one
// page_simple admits: the call's tick, its link and the slot in place, then
// the call's road as control makes it after the slot. False (nothing ran)
// leaves it to execute_decoded: in precise mode (where a call is a plain
// transfer), for a misaligned JALR target (its address error comes after
// the slot), and for a slot load or store based on r31, whose alignment the
// link changes.
template <bool kCold, bool kTaps>
inline __attribute__((always_inline)) bool page_call(PageRun& r, uint32_t pc, const Decoded& e, PageGeneral& g) {
  PsxCpuContext* ctx = r.ctx;
  if ((pc & 0xFFCu) == 0xFFCu || g_precise_mode) return false;
  const uint32_t p = pc & kPhys, w = e.word;
  uint32_t ws;
  memcpy(&ws, r.st.ram + p + 4, 4);
  const Decoded& es = page_decoded<kCold>(r, p + 4, ws);
  uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
  if (op_of(w) == 0) {
    target = ctx->gpr[e.a];  // read before the link, which may name the same register
    if (target & 3) return false;
  }
  if (!page_simple(ctx, es) || ((es.kind == kLoad || es.kind == kStore) && es.a == 31)) return false;
  page_begin<true>(r, pc, p, e);
  ctx->gpr[31] = pc + 8;
  page_simple_step<kTaps, true>(r, pc + 4, p + 4, es);
  --r.left;  // the slot's count
  r.block_start = true;
  page_out(r, [&] { g.redirect = guest_call(ctx, pc, w, target, pc + 8, &g.to); });
  return true;
}

// How page_call_in_place left a guest call.
enum PageCall { kCallUntouched, kCallInPlace, kCallRoad };

// A guest call to a callee the memo knows interpreted, as page_call makes
// it, with its road in place as the call road makes it: the pending cycles
// on the clock, a quiet interrupt check counted, and on at the callee as a
// settled redirect (pending_pc). kCallUntouched (nothing ran) where
// page_call's conditions or the memo refuse it, or a JALR the call/return
// ring records; kCallRoad (*target set) where the call's tick, link and slot
// ran but the road must run out of line: the slot called out, a device
// service falls due, the check is not quiet or the callee's first word is
// one the road refuses.
template <bool kCold, bool kTaps>
inline __attribute__((always_inline)) PageCall page_call_in_place(PageRun& r, uint32_t pc, const Decoded& e,
                                                                  uint32_t* target_out) {
  PsxCpuContext* ctx = r.ctx;
  if ((pc & 0xFFCu) == 0xFFCu || g_precise_mode) return kCallUntouched;
  const uint32_t p = pc & kPhys, w = e.word;
  uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
  if (op_of(w) == 0) {
    if (callret_armed() && pc >= g_callret_lo && pc < g_callret_hi) return kCallUntouched;
    target = ctx->gpr[e.a];
  }
  uint32_t ws;
  memcpy(&ws, r.st.ram + p + 4, 4);
  const Decoded& es = page_decoded<kCold>(r, p + 4, ws);
  if ((target & 3) || !page_simple(ctx, es) || ((es.kind == kLoad || es.kind == kStore) && es.a == 31) ||
      !interp_callee_memo_holds(target))
    return kCallUntouched;
  page_begin<true>(r, pc, p, e);
  ctx->gpr[31] = pc + 8;
  page_simple_step<kTaps, true>(r, pc + 4, p + 4, es);
  --r.left;  // the slot's count
  r.block_start = true;
  *target_out = target;
  uint32_t word;
  memcpy(&word, r.st.ram + (target & kPhys), 4);
  const uint64_t pending = page_pending(r);
  if (r.called_out || word == 0xFFFFFFFFu || word == 0xFFFFFFFDu || !page_flush_quiet(pending)) return kCallRoad;
  const uint64_t now = psx_cycle_count + pending;
  psx_cycle_count = now;
  if (pending) g_psx_cyc_batch = 0, g_psx_cyc_batch_limit = 0;  // as the flush leaves them
  r.st.acc = 0;
  if (!psx_irq_take_quiet(ctx, now)) return kCallRoad;
  g_interp_redirect_kind = PSX_INTERP_SETTLED;
  ctx->pending_pc = target;
  return kCallInPlace;
}

// An instruction on the general road, or (call_road) the road of a guest
// call whose tick, link and slot ran in place, to target.
template <bool kCold, bool kTaps>
__attribute__((noinline)) PageGeneral page_general(PageRun r, uint32_t pc, const Decoded& e, bool call_road,
                                                   uint32_t target) {
  PageGeneral g;
  g.to = pc + 4;
  if (call_road) {
    page_out(r, [&] { g.redirect = guest_call(r.ctx, pc, e.word, target, pc + 8, &g.to); });
  } else if (!(is_guest_call(e.word) && page_call<kCold, kTaps>(r, pc, e, g))) {
    page_out(r, [&] {
      g_interp_redirect_kind = 0;
      g.redirect = execute_decoded(r.ctx, pc, e, &g.to);
    });
  }
  g.r = r;
  return g;
}

// The page runner's register allocation decides its cost, and GCC's
// defaults serve it badly: the straight-line (SLP) vectoriser packs the
// run's state into vector registers, RTL GCSE lengthens live ranges across
// the loop, and without loop pressure the allocator spills the hot path's
// values for the cold paths' sake (each costs a few host instructions per
// guest instruction; bench-count shows them). Clang has no such switches
// (and warns on the attribute).
#if defined(__GNUC__) && !defined(__clang__)
#define PSX_PAGE_RUNNER_TUNING __attribute__((optimize("no-tree-slp-vectorize", "ira-loop-pressure", "no-gcse")))
#else
#define PSX_PAGE_RUNNER_TUNING
#endif

// The straight run on a page in the page runner's modes: as run_straight,
// or kPageLeave when the modes changed with the next instruction, at *pc,
// still to run.
template <bool kCold, bool kTaps>
PSX_PAGE_RUNNER_TUNING int run_page(PsxCpuContext* ctx, uint32_t* pc_io, uint32_t page, uint32_t stop_pc,
                                  uint64_t run0, uint64_t limit, uint32_t* next, uint64_t* count,
                                  InterpTransferCheck check, void* visit) {
  uint32_t pc = *pc_io;
  // A visit's first run has no page yet (0xFFFFFFFF, whose end would wrap
  // to 0): the general loop takes its one instruction.
  if (page >= kPageLimit || !page_runs(pc)) return kPageLeave;
  PageRun r;
  r.ctx = ctx;
  psx_gen_begin(&r.st, ctx);
  if (r.st.slow) return kPageLeave;
  r.decoded = s_decoded;
  r.mark = g_dirty_ram_insns_run;
  r.left = 0;
  const uint64_t end_total = run0 + limit;
  r.exec_page = (pc & kPhys) >> 12;
  r.block_start = s_block_start;
  r.called_out = false;
  r.forget_owed = false;
  dirty_ram_exec_page_note(pc & kPhys);
  // The stops of straight flow on the page: its end, and stop_pc when it
  // lies there; the countdown runs to the nearest one after pc (or to pc + 4
  // for a first instruction off the page, after which the run ends).
  const uint32_t page_end = (page + 1) << 12;
  const uint32_t page_stop = !(stop_pc & 3) && (stop_pc >> 12) == page ? stop_pc : page_end;
  const bool page_ok = (pc >> 12) == page || page_runs(page << 12);
  if ((pc >> 12) != page) page_count_to(r, pc, pc + 4, end_total);
  else page_restart(r, pc, page_stop, page_end, end_total);
  // The transfers the visit let go on (the run's grant set), and up to which
  // count their answers hold: while the count stays below it and the code
  // evidence (GrantStamp) holds.
  uint32_t grant_set = grant_set_start();
  uint64_t granted_until = 0;
  GrantStamp stamp = grant_stamp();
  for (;;) {
    // A store into the running page left its bit set, and this instruction
    // runs on that page, where the general road would mark it again: the
    // forget the bus would have made is no longer owed.
    r.forget_owed = false;
    const uint32_t p = pc & kPhys;
    uint32_t w;
    memcpy(&w, r.st.ram + p, 4);
    const Decoded& e = page_decoded<kCold>(r, p, w);
    uint32_t to;
    int redirect = 0;
    if (PSX_LIKELY(page_simple_step<kTaps>(r, pc, p, e))) {
      if (PSX_LIKELY(--r.left > 0)) {
        pc += 4;
        continue;
      }
      to = pc + 4;
    } else if (kCold && PSX_UNLIKELY(e.sub == kPageLeaveMark && e.kind == kOther)) {
      break;
    } else if (e.kind != kControl || (redirect = page_control<kCold, kTaps>(r, pc, p, e, &to)) < 0) {
      const uint64_t total_before = page_total(r);
      uint32_t target = 0;
      const PageCall call =
          e.kind == kControl && is_guest_call(e.word) ? page_call_in_place<kCold, kTaps>(r, pc, e, &target) : kCallUntouched;
      if (call == kCallInPlace) {
        redirect = 1;
        to = pc + 4;
      } else {
        const PageGeneral g = page_general<kCold, kTaps>(r, pc, e, call == kCallRoad, target);
        r = g.r;
        redirect = g.redirect;
        to = g.to;
        if (PSX_UNLIKELY(g_interp_abort)) {
          *count = total_before - run0;
          return -1;
        }
      }
      --r.left;
    } else {
      // A branch not taken goes on short of the next stop as straight flow
      // does (a stop_pc in its slot is passed over).
      if (--r.left > 0 && !redirect) {
        pc = to;
        continue;
      }
      if (redirect) g_interp_redirect_kind = PSX_INTERP_TRANSFER;
    }
    // The end of an instruction that needs looking at: a transfer, a stop,
    // the count's limit, or the aftermath of an out-of-line call.
    const uint64_t n = page_total(r) - run0;
    if (PSX_UNLIKELY(redirect || (to >> 12) != page || to == stop_pc || n >= limit)) {
      // A settled redirect to the page (an interpreted callee there, above
      // all) is put to the same check: its own checks ran, so the visit
      // would apply only the rules the check applies, and the run goes on
      // without handing the page back.
      const int kind = g_interp_redirect_kind;
      if (redirect && check && (kind == PSX_INTERP_TRANSFER || kind == PSX_INTERP_SETTLED) &&
          (ctx->pending_pc >> 12) == page) {
        const uint32_t target = ctx->pending_pc;
        const bool live = n < granted_until && (!r.called_out || grant_stamp_holds(stamp)) &&
                          !(g_psx_call_bail | g_rfe_escape_pending);
        // A grant is the visit's answer for the target; a transfer still
        // makes its exit check in place, a settled redirect made its own.
        // After an out-of-line call in this instruction the grant is taken
        // only where the check's continue would go on in place, and the
        // target's page is marked again.
        if (live && page_granted(grant_set, target) && (!r.called_out || page_may_resume<kCold, kTaps>(r, page_ok, page)) &&
            (kind == PSX_INTERP_SETTLED || page_quiet_exit(r))) {
          ctx->pending_pc = 0;
          pc = target;
          // Past the count's limit (it passed in the slot) the transfer is
          // made, but the next one is asked again: a loop of transfers alone
          // would otherwise run on to the grant's end.
          if (n >= limit) granted_until = 0;
          if (r.called_out) {
            r.called_out = false;
            r.exec_page = (pc & kPhys) >> 12;
            dirty_ram_exec_page_note(pc & kPhys);
          }
          page_restart(r, pc, page_stop, page_end, end_total);
          continue;
        }
        // The other grants outlive this check when it can change nothing
        // they rest on: no device service in its flush (a settled redirect's
        // check makes none), no debug-server turn (that comes with a new
        // count limit) and the code evidence as it was.
        const bool keep = live && (kind == PSX_INTERP_SETTLED || page_flush_quiet(page_pending(r)));
        page_sync(r);
        uint64_t until = 0;
        const int answer = check(ctx, target, page, n, visit, &until);
        page_refresh(r);
        if (answer == INTERP_TRANSFER_CONTINUE) {
          if (PSX_LIKELY((page_may_resume<kCold, kTaps>(r, page_ok, page)))) {
            r.called_out = false;
            if (!keep || until != granted_until || !grant_stamp_holds(stamp)) {
              grant_set = grant_set_start();
              stamp = grant_stamp();
            }
            page_grant_slot(target) = {target, grant_set};
            granted_until = until;
            pc = target;
            r.exec_page = (pc & kPhys) >> 12;
            dirty_ram_exec_page_note(pc & kPhys);
            page_restart(r, pc, page_stop, page_end, end_total);
            continue;
          }
          // The visit goes on at target as after straight flow, with the
          // runner chosen again.
          to = target;
        }
        redirect = answer == INTERP_TRANSFER_CONTINUE ? 0 : answer;
      } else if (!redirect) {
        g_interp_redirect_kind = 0;
      }
      page_sync(r);
      *next = to;
      *count = n;
      return redirect;
    }
    pc = to;
    page_restart(r, pc, page_stop, page_end, end_total);
    const uint32_t exec_page = (pc & kPhys) >> 12;
    if (PSX_UNLIKELY(r.called_out || exec_page != r.exec_page)) {
      if (exec_page != r.exec_page || !grant_stamp_holds(stamp)) granted_until = 0;
      r.called_out = false;
      if (!page_modes_allow<kCold, kTaps>(pc >> 12) || r.st.slow || !page_runs(pc)) break;
      if (exec_page != r.exec_page) {  // from a first instruction off the page onto it
        if (r.forget_owed) dirty_ram_exec_page_forget(r.exec_page);
        r.exec_page = exec_page;
      }
      dirty_ram_exec_page_note(pc & kPhys);
    }
  }
  page_sync(r);
  *pc_io = pc;
  *count = page_total(r) - run0;
  return kPageLeave;
}

// A session that starts hooking blocks during a run is seen from the next run.
template <bool kBlocks, bool kCold>
int run_straight(PsxCpuContext* ctx, uint32_t pc, uint32_t page, uint32_t stop_pc, uint64_t run0, uint64_t limit,
                 uint32_t* next, uint64_t* count, InterpTransferCheck check, void* visit) {
  uint64_t n = *count;
  // Every PC after the first is on page, whose kernel-ness is the page's.
  bool kernel = kernel_code(pc);
  const bool page_kernel = kernel_code(page << 12);
  decoded_table_map();
  for (;;) {
    if (!kBlocks && !kernel && pc < 0xA0000000u && page_cycles_batch() && page_modes_allow<kCold, true>(pc >> 12)) {
      *count = n;  // what the runner leaves when it takes no instruction
      const int r = g_interp_precision_taps
                        ? run_page<kCold, true>(ctx, &pc, page, stop_pc, run0, limit, next, count, check, visit)
                        : run_page<kCold, false>(ctx, &pc, page, stop_pc, run0, limit, next, count, check, visit);
      if (r != kPageLeave) return r;
      n = *count;
      kernel = kernel_code(pc);
    }
    g_interp_redirect_kind = 0;
    const uint32_t p = pc & kPhys;
    uint32_t to;
    int redirect;
    if (kCold) {
      if (PSX_LIKELY(p < g_psx_ram_size && !(pc & 3))) {
        uint32_t w;
        memcpy(&w, g_psx_ram + p, 4);
        redirect = run_cold(ctx, pc, w, &to, kernel, &decoded(p, w));
      } else {
        redirect = run_cold(ctx, pc, interp_fetch_word(pc), &to, kernel, nullptr);
      }
    } else if (PSX_LIKELY(p < g_psx_ram_size && !(pc & 3))) {
      uint32_t w;
      memcpy(&w, g_psx_ram + p, 4);
      redirect = run_plain<kBlocks>(ctx, pc, w, &to, kernel, &decoded<true>(p, w));
    } else {
      redirect = interp_run_plain(ctx, pc, interp_fetch_word(pc), &to);
    }
    if (PSX_UNLIKELY(g_interp_abort)) {
      *count = n;
      return -1;
    }
    n = ++g_dirty_ram_insns_run - run0;
    if (redirect || (to >> 12) != page || to == stop_pc || n >= limit) {
      if (redirect && check && g_interp_redirect_kind == PSX_INTERP_TRANSFER && (ctx->pending_pc >> 12) == page) {
        const uint32_t target = ctx->pending_pc;
        uint64_t until = 0;
        const int answer = check(ctx, target, page, n, visit, &until);
        if (answer == INTERP_TRANSFER_CONTINUE) {
          if (PSX_LIKELY(cold_route_on() == kCold && (g_mod_native_blocks_hooked != 0) == kBlocks)) {
            pc = target;
            kernel = page_kernel;
            continue;
          }
          // The visit goes on at target as after straight flow, with the
          // runner chosen again.
          to = target;
        }
        redirect = answer == INTERP_TRANSFER_CONTINUE ? 0 : answer;
      }
      *next = to;
      *count = n;
      return redirect;
    }
    pc = to;
    kernel = page_kernel;
  }
}

}  // namespace

int interp_run_straight_in_visit(PsxCpuContext* ctx, uint32_t pc, uint32_t page, uint32_t stop_pc, uint64_t run0,
                                 uint64_t limit, uint32_t* next, uint64_t* count, InterpTransferCheck check,
                                 void* visit) {
  // The cold route is chosen per run: the switch changes between visits.
  if (PSX_UNLIKELY(cold_route_on()))
    return run_straight<false, true>(ctx, pc, page, stop_pc, run0, limit, next, count, check, visit);
  return PSX_UNLIKELY(g_mod_native_blocks_hooked)
             ? run_straight<true, false>(ctx, pc, page, stop_pc, run0, limit, next, count, check, visit)
             : run_straight<false, false>(ctx, pc, page, stop_pc, run0, limit, next, count, check, visit);
}

int interp_run_straight(PsxCpuContext* ctx, uint32_t pc, uint32_t page, uint32_t stop_pc, uint64_t run0,
                        uint64_t limit, uint32_t* next, uint64_t* count) {
  return interp_run_straight_in_visit(ctx, pc, page, stop_pc, run0, limit, next, count, nullptr, nullptr);
}

int interp_test_page_alu_pgxp(PsxCpuContext* ctx, uint32_t word) {
  const Decoded e = decode(word);
  if (e.kind > kLui) return 0;
  page_alu_pgxp(ctx, e);
  return 1;
}

int interp_step(PsxCpuContext* ctx, uint32_t pc, uint32_t* next) {
  const uint32_t w = interp_fetch_word(pc);
  if (PSX_UNLIKELY(cold_route_on())) {
    const uint32_t flags = psx_od_render_auth_cold_instruction_flags(pc, w);
    if (flags) return interp_run_routed(ctx, pc, w, flags, next);
  }
  return interp_run_plain(ctx, pc, w, next);
}

void interp_run_delay_slot(PsxCpuContext* ctx, uint32_t slot_pc) { run_delay_slot(ctx, slot_pc); }

int interp_call_native(PsxCpuContext* ctx, uint32_t target, uint32_t return_address) {
  // A native mod's function hook takes the call before compiled code does.
  if (mod_native_offer_dispatch(ctx, target, ctx->gpr[31])) {
    if (ctx->pending_pc == return_address) ctx->pending_pc = 0;
    return 1;
  }
  dirty_ram_note_interp_reentry(target);
  if (!glue::text_native_ok(target)) return 0;
  ++g_mixed_depth;
  ls_func_enter(target, ctx);
  const int phase = g_exec_phase;
  g_exec_phase = 3;
  const int ran = glue::dispatch_game(ctx, target);
  g_exec_phase = phase;
  ls_func_exit(target, ctx->gpr, ran);
  --g_mixed_depth;
  return ran;
}
