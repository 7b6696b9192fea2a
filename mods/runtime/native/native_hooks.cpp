// Native mod hooks and the guest symbol table (see native_hooks.h).
#include "mods/runtime/native/native_hooks.h"

#include <cstring>
#include <vector>

#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/native/native_session.h"
#include "runtime/core/cpu/dispatch.h"

namespace CorvaneV4 {

// Runs native modules' hooks in place of guest functions and blocks, and lets those hooks call
// guest code. A hooked function becomes a chain: chain_step calls one hook, which may continue
// through mod_native_continue_chain to the next, and past the last the game's own function runs.
// Registers travel in a PsxNativeRegs copy, written back to the context at the end. Once a guest
// call does not return as expected, the bail flags stop further calls and the context, not the
// copy, tells where the guest is.
struct NativeHookChain {
  PsxCpuContext* ctx;
  PsxNativeRegs* regs;
  const std::vector<NativeHookBinding>* bindings;
  uint64_t index;
  uint32_t pc;
  uint32_t ra;
  bool next_called;
  bool bailed;
};

namespace {

// Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340, the form the hook
// maps are keyed by.
constexpr uint32_t kPhysical = 0x1FFFFFFF;

struct SymbolTable {
  const DurOdiNativeSymbol* rows = nullptr;
  uint32_t count = 0;
  PsxNativeIdentityValidator validator = nullptr;
} g_symbols;

NativeModSession* hooked_session(bool blocks) {
  NativeModSession* s = mod_native_active_session();
  if (!s || !s->activated) return nullptr;
  if (blocks ? s->block_hooks.empty() : s->function_hooks.empty()) return nullptr;
  return psx_mod_game_started() ? s : nullptr;
}

// Guest RAM can hold other code at a hooked address, so a hook applies only where its expected
// bytes are present; an empty run passes.
bool expected_in_memory(const NativeHookBinding& b, uint32_t pc) {
  const ModBytes& expected = b.hook->expected;
  for (size_t i = 0; i < expected.size(); ++i)
    if (b.module->host.read_byte(pc + uint32_t(i)) != expected[i]) return false;
  return true;
}

void regs_from_context(PsxNativeRegs& regs, const PsxCpuContext& ctx, uint32_t pc) {
  std::memcpy(regs.r, ctx.gpr, sizeof regs.r);
  regs.hi = ctx.hi;
  regs.lo = ctx.lo;
  regs.pc = pc;
}

void context_from_regs(PsxCpuContext& ctx, const PsxNativeRegs& regs) {
  std::memcpy(ctx.gpr, regs.r, sizeof regs.r);
  // A hook may have written r[0], but the guest's register zero must read as 0.
  ctx.gpr[0] = 0;
  ctx.hi = regs.hi;
  ctx.lo = regs.lo;
  ctx.pending_pc = regs.pc;
}

void finish(NativeModSession* s) {
  --s->in_flight;
  mod_native_collect_retired();
}

void chain_step(NativeHookChain& c) {
  if (c.index == c.bindings->size()) {
    context_from_regs(*c.ctx, *c.regs);
    // The dispatch below offers the same PC to the hooks again; the flag makes
    // mod_native_on_dispatch decline it once, or the chain would start over without end.
    mod_native_skip_once() = true;
    psx_dispatch_call(c.ctx, c.pc, c.ra);
    mod_native_skip_once() = false;
    regs_from_context(*c.regs, *c.ctx, c.ctx->pending_pc ? c.ctx->pending_pc : c.ra);
    c.bailed = g_psx_call_bail != 0;
    return;
  }
  const NativeHookBinding& b = (*c.bindings)[c.index];
  NativeHookFrame frame{c.ctx, c.regs, &c, c.pc, false};
  PsxNativeCall call{32, c.pc, c.ra, 0, &frame, mod_native_continue_chain};
  // A hook that does not continue the chain replaces the function, and must then leave the next PC
  // in regs->pc, which starts as the entry.
  b.module->descriptor->on_function(b.module->descriptor->user, c.regs, &call);
  if (frame.bailed) {
    c.bailed = true;
    regs_from_context(*c.regs, *c.ctx, c.ctx->pending_pc ? c.ctx->pending_pc : c.ra);
  }
}

// The word before a block: a branch, jump, coprocessor branch or move, or a
// load puts the block's first instruction in a delay slot.
bool starts_in_delay_slot(uint32_t word) {
  const uint32_t op = word >> 26, rs = (word >> 21) & 31, fn = word & 63;
  if (op >= 1 && op <= 7) return true;
  if (op == 0) return fn == 8 || fn == 9;
  // Coprocessor branches have rs 8; moves from a coprocessor have rs 0 to 2 and deliver their
  // value one instruction late, while moves to one (rs 4 and 6) do not count.
  if (op >= 16 && op <= 19) return rs == 8 || rs <= 2;
  return (op >= 32 && op <= 38) || op == 50;
}

// Word-aligned main RAM from physical 0x10000 to below 0x200000: 0x80012340 passes, 0x80000100 is
// too low and 0x80200000 too high.
bool guest_address_ok(uint32_t a) { return (a & 0x1FFF0000) != 0 && (a & 0x1FE00003) == 0; }

int validate(const PsxNativeCodeIdentity* identity) {
  return g_symbols.validator && g_symbols.validator(identity) ? 1 : 0;
}

// The refusals every guest call tests first.
bool frame_can_call(const NativeHookFrame* frame, const PsxNativeRegs* regs, const uint32_t* args, uint32_t count,
                    const PsxNativeCallResult* result) {
  return regs && result && frame && result->size >= 12 && (args || !count) && psx_mod_game_started() &&
         !g_psx_call_bail && !frame->bailed && regs == frame->regs && frame->ctx;
}

// Gives 1 on a normal return, 0 for a refused request, -4 for a failed identity check and -1 for a
// bail. Except after a bail, the registers and the argument area of the stack end as they began;
// other memory the callee changed stays changed.
int call_guest(void* host, PsxNativeRegs* regs, uint32_t target, const DurOdiNativeSymbol* symbol,
               const uint32_t* args, uint32_t count, PsxNativeCallResult* result) {
  auto* frame = static_cast<NativeHookFrame*>(host);
  if (!frame_can_call(frame, regs, args, count, result)) return 0;
  const uint32_t phys_target = target & kPhysical;
  if ((target & 3) || phys_target < 0x10000 || phys_target >= 0x200000) return 0;
  const uint32_t sp = regs->r[29], phys_sp = sp & kPhysical;
  if (sp & 3) return 0;
  uint64_t base;
  if (phys_sp >= 0x10000 && phys_sp <= 0x200000) base = 0x10000;
  else if (phys_sp >= 0x1F800000 && phys_sp <= 0x1F800400) base = 0x1F800000;
  else return 0;
  // 64-bit throughout: a huge count must fail the room test, not wrap it.
  const uint64_t n = count < 4 ? 4 : count, bytes = 4 * n;
  if (uint64_t(phys_sp) - base < bytes) return 0;
  // Room for at least four words, rounded down to 8 bytes: five arguments at physical 0x1FFFF0
  // need 20 bytes, giving 0x1FFFDC and then 0x1FFFD8, so 24 bytes are saved.
  const uint64_t new_phys = (uint64_t(phys_sp) - bytes) & ~uint64_t(7);
  if (new_phys < base) return 0;
  const uint32_t new_sp = uint32_t(new_phys) | (sp & ~kPhysical);
  const uint32_t saved_len = sp - new_sp;

  std::vector<uint8_t> saved_stack(saved_len);
  for (uint32_t i = 0; i < saved_len; ++i) saved_stack[i] = uint8_t(psx_mod_read_byte(new_sp + i));
  const PsxNativeRegs saved_regs = *regs;
  PsxCpuContext& ctx = *frame->ctx;
  const auto restore = [&] {
    for (uint32_t i = 0; i < saved_len; ++i) psx_mod_write_byte(new_sp + i, saved_stack[i]);
    context_from_regs(ctx, saved_regs);
    *regs = saved_regs;
  };

  context_from_regs(ctx, *regs);
  // The MIPS convention passes four arguments in r4 to r7 yet reserves stack slots for them, so
  // the loop below stores all n words and the fifth lands at new_sp + 16.
  for (uint32_t i = 0; i < 4; ++i) ctx.gpr[4 + i] = i < count ? args[i] : 0;
  ctx.gpr[29] = new_sp;
  ctx.gpr[31] = frame->return_address;
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t word = i < count ? args[i] : 0;
    for (uint32_t k = 0; k < 4; ++k) psx_mod_write_byte(new_sp + uint32_t(4 * i) + k, (word >> (8 * k)) & 0xFF);
  }
  // Checked after the argument stores, the last guest writes before the dispatch; a failure takes
  // them back.
  if (symbol && !validate(symbol->identity)) {
    restore();
    return -4;
  }
  psx_dispatch_call(&ctx, target, frame->return_address);
  const uint32_t ret = frame->return_address & kPhysical;
  // A normal return has the stack pointer as handed over and both r31 and any pending PC at the
  // return address, compared in physical form.
  if (g_psx_call_bail || ctx.gpr[29] != new_sp || (ctx.gpr[31] & kPhysical) != ret ||
      (ctx.pending_pc != 0 && (ctx.pending_pc & kPhysical) != ret)) {
    // Nothing is restored here: the guest has gone elsewhere and its registers and stack belong to
    // where it now runs.
    g_psx_call_bail = 1;
    if (ctx.pending_pc == 0) ctx.pending_pc = ctx.gpr[31];
    frame->bailed = true;
    regs_from_context(*regs, ctx, ctx.pending_pc);
    return -1;
  }
  // Read before restore, which overwrites the context's registers.
  result->v0 = ctx.gpr[2];
  result->v1 = ctx.gpr[3];
  restore();
  return 1;
}

}  // namespace

bool mod_parse_u32(std::string_view text, uint32_t& value) {
  uint64_t v = 0;
  size_t i = 0;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) i = 2;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + uint64_t(d);
    // Tested at each digit, so v fits 32 bits before the next multiplication and the 64-bit sum
    // cannot wrap.
    if (v > 0xFFFFFFFFull) return false;
  }
  value = uint32_t(v);
  return true;
}

NativeSymbolLookup mod_native_lookup_symbol(const char* text) {
  NativeSymbolLookup out;
  if (!text || !*text) return out;
  const void* nul = std::memchr(text, 0, 256);
  if (!nul) return out;
  const std::string_view all(text, static_cast<const char*>(nul) - text);
  if (uint32_t a; mod_parse_u32(all, a)) {
    if (guest_address_ok(a)) {
      out.address = a;
      out.status = 1;
    }
    return out;
  }
  const size_t plus = all.find('+');
  const std::string_view name = all.substr(0, plus);
  if (plus != std::string_view::npos) {
    if (!mod_parse_u32(all.substr(plus + 1), out.offset) || (out.offset & 3)) return NativeSymbolLookup{};
  }
  const DurOdiNativeSymbol* rows = g_symbols.rows;
  uint32_t lo = 0, hi = g_symbols.count;
  // Finds the first row whose name is not below the wanted one; equal names are adjacent, so a
  // look at the following row is enough to find an ambiguous name.
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (name.compare(rows[mid].name) > 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo == g_symbols.count || name != rows[lo].name) return NativeSymbolLookup{};
  if (lo + 1 < g_symbols.count && name == rows[lo + 1].name) {
    NativeSymbolLookup ambiguous;
    ambiguous.status = -1;
    return ambiguous;
  }
  const uint64_t sum = uint64_t(rows[lo].address) + out.offset;
  // The offset may not leave the row's segment or main RAM: 0x801FFFF0 + 0x20 is 0x80200010 and is
  // refused.
  if (sum > 0xFFFFFFFFull || (sum >> 29) != (rows[lo].address >> 29) || (sum & 0x1FE00000)) return NativeSymbolLookup{};
  out.row = &rows[lo];
  out.address = uint32_t(sum);
  out.status = 1;
  return out;
}

}  // namespace CorvaneV4

using namespace CorvaneV4;

int mod_native_on_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t ra) {
  bool& skip = mod_native_skip_once();
  if (skip) {
    skip = false;
    return 0;
  }
  NativeModSession* s = ctx ? hooked_session(false) : nullptr;
  if (!s) return 0;
  const auto it = s->function_hooks.find(pc & kPhysical);
  if (it == s->function_hooks.end()) return 0;
  // The hooks must all match before the first one runs; one mismatch leaves the whole call to the
  // game.
  for (const NativeHookBinding& b : it->second)
    if (!expected_in_memory(b, pc)) return 0;
  PsxNativeRegs regs;
  regs_from_context(regs, *ctx, pc);
  ++s->in_flight;
  NativeHookChain chain{ctx, &regs, &it->second, 0, pc, ra, false, false};
  chain_step(chain);
  context_from_regs(*ctx, regs);
  finish(s);
  return 1;
}

int mod_native_has_block(uint32_t pc) {
  const NativeModSession* s = hooked_session(true);
  return s && s->block_hooks.count(pc & kPhysical) ? 1 : 0;
}

int mod_native_blocks_intersect(uint32_t address, uint32_t length) {
  const NativeModSession* s = length ? hooked_session(true) : nullptr;
  if (!s) return 0;
  const uint64_t p = address & kPhysical, end = p + length;
  const auto next = s->block_hooks.lower_bound(uint32_t(p));
  if (next != s->block_hooks.end() && next->first < end) return 1;
  if (next == s->block_hooks.begin()) return 0;
  const auto& prev = *std::prev(next);
  // No hook starts inside the range, but the one before may reach into it: a hook of 16 bytes at
  // 0x12340 ends at 0x12350 and so covers 0x80012348.
  return uint64_t(prev.first) + prev.second.hook->expected.size() > p ? 1 : 0;
}

int mod_native_on_block(PsxCpuContext* ctx, uint32_t pc) {
  if (!ctx || !mod_native_has_block(pc)) return 0;
  NativeModSession* s = mod_native_active_session();
  const NativeHookBinding& b = s->block_hooks.at(pc & kPhysical);
  if (starts_in_delay_slot(b.module->host.read_word(pc - 4))) return 0;
  if (!expected_in_memory(b, pc)) return 0;
  const uint32_t length = uint32_t(b.hook->expected.size()), resume = pc + length;
  PsxNativeRegs regs;
  regs_from_context(regs, *ctx, pc);
  // Without a chain mod_native_continue_chain refuses; guest calls made from the hook return to
  // resume.
  NativeHookFrame frame{ctx, &regs, nullptr, resume, false};
  PsxNativeBlock block{32, pc, resume, length, ctx->gpr[31], 0, &frame};
  ++s->in_flight;
  b.module->descriptor->on_block(b.module->descriptor->user, &regs, &block);
  // After a bail the context already holds the guest's state; otherwise the hook's own regs.pc is
  // ignored and the guest goes on behind the block.
  if (frame.bailed) {
    ctx->gpr[0] = 0;
  } else {
    regs.pc = resume;
    context_from_regs(*ctx, regs);
  }
  finish(s);
  return 1;
}

int mod_native_continue_chain(void* host, PsxNativeRegs* regs) {
  auto* frame = static_cast<NativeHookFrame*>(host);
  if (!frame || frame->bailed || !frame->chain || frame->chain->next_called || regs != frame->chain->regs) return 0;
  frame->chain->next_called = true;
  // The copy has its own index and flags but shares ctx and regs, so the rest of the chain leaves
  // its result in the caller's registers.
  NativeHookChain next = *frame->chain;
  next.index += 1;
  next.next_called = next.bailed = false;
  chain_step(next);
  if (next.bailed) {
    frame->bailed = true;
    return 0;
  }
  return 1;
}

void mod_native_register_symbols(const DurOdiNativeSymbol* rows, uint32_t count, PsxNativeIdentityValidator validator) {
  // Cleared first, so one bad or unsorted row leaves no table at all rather than the former one.
  g_symbols = SymbolTable{};
  if (!rows || !validator) return;
  for (uint32_t i = 0; i < count; ++i) {
    const DurOdiNativeSymbol& r = rows[i];
    if (!r.name || !*r.name || !r.identity || !guest_address_ok(r.address)) return;
    if (i && std::strcmp(r.name, rows[i - 1].name) < 0) return;
  }
  g_symbols = SymbolTable{rows, count, validator};
}

int mod_native_call_address(void* host, PsxNativeRegs* regs, uint32_t address, const uint32_t* args, uint32_t count,
                            PsxNativeCallResult* result) {
  return call_guest(host, regs, address, nullptr, args, count, result);
}

int mod_native_resolve_symbol(void* context, const char* text, uint32_t* out) {
  if (!context || !out) return 0;
  const NativeSymbolLookup found = mod_native_lookup_symbol(text);
  if (found.status == 1) *out = found.address;
  return found.status;
}

int mod_native_call_symbol(void* host, PsxNativeRegs* regs, const char* text, const uint32_t* args, uint32_t count,
                           PsxNativeCallResult* result) {
  if (!frame_can_call(static_cast<NativeHookFrame*>(host), regs, args, count, result)) return 0;
  const NativeSymbolLookup found = mod_native_lookup_symbol(text);
  if (found.status == -1) return -3;
  if (found.status != 1) return -2;
  // Calls go to a symbol's entry only; name+offset is for resolving.
  if (found.offset) return 0;
  if (found.row && !validate(found.row->identity)) return -4;
  return call_guest(host, regs, found.address, found.row, args, count, result);
}
