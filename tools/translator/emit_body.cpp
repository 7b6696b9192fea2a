// Emission of generated function bodies (see emit_body.h).
//
// Shape of a body: the entry sequence (nesting count, resume seed and
// pending_pc checked against the unit's labels, the entry path), then the
// blocks in address order, then the epilogue. Every instruction is its cycle
// tick followed by its effect on the CPU record; every exit flushes the
// cycle batch and checks interrupts before it leaves or jumps to one of the
// unit's own blocks. Guest registers are only ever read and written in the
// CPU record, so they are in the record across every out-of-line call.
//
// The function keeps its pending cycles, mode flags and the scoreboard's
// words in a PsxGenState local (generated_state.h): every out-of-line call
// is bracketed by psx_gen_sync (cycles to the batch, scoreboard to the
// record) and psx_gen_refresh (all of it read again), also when the
// function leaves right after the call. The widescreen layer's value hooks
// at the sites of ws_sites.h are the exception: they read and change none
// of that (only the layer's own state and guest RAM), so a site costs its
// call and nothing more. Exits flush and check interrupts through
// psx_gen_exit, whose common quiet case stays inline.
#include "tools/translator/emit_body.h"

#include <cstdio>
#include <set>

#include "tools/translator/ws_sites.h"

namespace xlate {

namespace {

std::string hexu(uint32_t v) { return "0x" + hex8(v) + "u"; }

class BodyEmitter {
 public:
  BodyEmitter(const Image& image, const Unit& unit, std::string& out) : im_(image), u_(unit), out_(out) {}

  void emit() {
    plan();
    const bool alias = u_.alias();
    const std::string name = alias ? im_.alias_body_name(u_.start) : im_.function_name(u_.start);
    if (alias) out_ += "PSX_GEN_FN void " + name + "(PsxCpuContext* ctx, uint32_t entry) {\n";
    else out_ += "PSX_GEN_FN void " + name + "(PsxCpuContext* ctx) {\n";
    entry_sequence();
    blocks();
    if (epilogue_used_) out_ += "epilogue:\n";
    out_ += "  psx_gen_sync(&st);\n";
    // Alias bodies leave the nesting count alone.
    out_ += alias ? "  if (g_psx_cyc_bb_defer == 0) psx_cyc_flush();\n" : "  psx_cyc_leave();\n";
    out_ += "}\n\n";
    if (alias) {
      for (uint32_t e : u_.entries) {
        out_ += "PSX_GEN_FN void " + im_.function_name(e) + "(PsxCpuContext* ctx) {\n";
        out_ += "  g_psx_last_fn_entry = " + hexu(im_.name_address(e)) + ";\n";
        out_ += "  " + name + "(ctx, " + hexu(e) + ");\n}\n\n";
      }
    }
  }

 private:
  const Image& im_;
  const Unit& u_;
  std::string& out_;
  std::set<uint32_t> block_starts_;
  std::vector<std::pair<uint32_t, uint32_t>> poll_bodies_;  // poll loops' words: head, end
  std::set<uint32_t> c_labels_;     // C labels that some goto names
  std::set<uint32_t> ds_entries_;   // delay slots that are also entered directly
  bool epilogue_used_ = false;
  // What the scoreboard is known to hold at the next tick, within a block:
  // the register a pending load targets (kUnknown at a block start, kNone
  // when nothing can be pending) and the registers whose overlap credit is
  // known to be 0, whose clearing a tick can skip. Credit only becomes
  // non-zero when a load retires, so the set is sound between retirements.
  static constexpr int kUnknown = -1, kNone = 32;
  int pending_ = kUnknown;
  uint32_t known_zero_ = 0;
  bool may_pend_ = true;  // a load may be pending at the next tick
  bool last_none_ = false;  // ld_last is known to be "none"


  bool bios() const { return im_.kind == Kind::Bios; }
  bool overlay() const { return im_.kind == Kind::Overlay; }
  bool slices() const { return im_.kind != Kind::Bios; }

  static std::string label(uint32_t a) { return "L_" + hex8(a); }
  static std::string R(unsigned n) { return n ? "ctx->gpr[" + std::to_string(n) + "]" : std::string("0u"); }
  std::string leave() {
    epilogue_used_ = true;
    return "goto epilogue;";
  }
  // Address of an instruction as stores and fault reports name it (ROM form
  // for copied BIOS code).
  uint32_t report_pc(uint32_t pc) const { return bios() ? im_.image_address(pc) : pc; }

  void line(const std::string& s, int indent = 1) { out_ += std::string(2 * indent, ' ') + s + "\n"; }

  // An out-of-line call: the pending cycles go to the batch first and the
  // flags are read again afterwards.
  void call(const std::string& stmt, int indent = 1) {
    line("psx_gen_sync(&st);", indent);
    line(stmt, indent);
    line("psx_gen_refresh(&st);", indent);
  }
  // An out-of-line call after which the function leaves.
  void call_and_leave(const std::string& stmt, int indent) {
    call(stmt, indent);
    line(leave(), indent);
  }

  void plan() {
    for (uint32_t e : u_.entries) block_starts_.insert(e);
    // A route site starts a block of its own: its call precedes the
    // site's first instruction.
    for (const auto& site : im_.hook_sites)
      if (u_.contains(site.first)) block_starts_.insert(site.first);
    for (uint32_t l : u_.labels) {
      block_starts_.insert(l);
      c_labels_.insert(l);
    }
    if (u_.alias())
      for (uint32_t e : u_.entries) c_labels_.insert(e);
    for (uint32_t pc = u_.start; pc < u_.end; pc += 4) {
      const Insn in = decode(im_.word(pc));
      if (!is_control(in.op)) continue;
      block_starts_.insert(pc + 8);
      if (block_starts_.count(pc + 4) || u_.labels.count(pc + 4)) {
        ds_entries_.insert(pc + 4);
        c_labels_.insert(pc + 8);
      }
      if (is_branch(in.op) || in.op == Op::J) {
        const uint32_t t = static_target(in, pc);
        if (u_.contains(t)) c_labels_.insert(t);
      }
      pc += 4;  // the delay slot belongs to this transfer
    }
    // A countdown loop's exit may make its last pass and continue after it;
    // a poll loop's body is noted for the branches that leave it.
    for (uint32_t pc = u_.start; pc < u_.end; pc += 4) {
      const Insn in = decode(im_.word(pc));
      if (countdown_reg(pc, in) && u_.contains(pc + 8)) c_labels_.insert(pc + 8);
      if (const PollLoop poll = poll_loop(pc, in); poll.head) poll_bodies_.emplace_back(poll.head, pc + 8);
    }
  }

  // Instructions from a block start to its end (the next block start, or a
  // control transfer with its delay slot).
  unsigned block_length(uint32_t start) const {
    unsigned n = 0;
    for (uint32_t pc = start; pc < u_.end; pc += 4) {
      if (pc != start && block_starts_.count(pc)) break;
      ++n;
      if (is_control(decode(im_.word(pc)).op)) return n + 1;
    }
    return n ? n : 1;
  }

  void resume_cases(const char* indent) {
    for (uint32_t l : u_.labels)
      out_ += std::string(indent) + "case " + hexu(im_.label_value(l)) + ": goto " + label(l) + ";\n";
  }

  void entry_sequence() {
    const bool alias = u_.alias();
    if (!alias) line("++g_psx_cyc_bb_defer;");
    line("PsxGenState st;");
    line("psx_gen_begin(&st, ctx);");
    if (bios() && !alias) line("g_psx_last_fn_entry = " + hexu(im_.name_address(u_.start)) + ";");
    const bool has_labels = !u_.labels.empty();
    if (has_labels || overlay()) {
      line("if (g_psx_resume_seed) {");
      line("const uint32_t seed = g_psx_resume_seed;", 2);
      line("g_psx_resume_seed = 0;", 2);
      if (has_labels) {
        line("switch (seed) {", 2);
        resume_cases("      ");
        line("default: break;", 3);
        line("}", 2);
      } else {
        line("(void)seed;", 2);
      }
      line("}");
    }
    if (overlay()) {
      line("if (ctx->pending_pc) {");
      line("const uint32_t pc = ctx->pending_pc;", 2);
      line("switch (pc) {", 2);
      for (uint32_t e : u_.entries) {
        if (alias) line("case " + hexu(e) + ": ctx->pending_pc = 0; entry = " + hexu(e) + "; break;", 3);
        else line("case " + hexu(e) + ": ctx->pending_pc = 0; break;", 3);
      }
      for (uint32_t l : u_.labels) {
        line("case " + hexu(l) + ":", 3);
        line("ctx->pending_pc = 0;", 4);
        call("psx_od_render_auth_warm_hook(ctx, 2, " + hexu(l) + ", 0, 0);", 4);
        line("goto " + label(l) + ";", 4);
      }
      line("default:", 3);
      call("psx_native_bad_entry(ctx, " + hexu(u_.entries.front()) + ", pc);", 4);
      line(leave(), 4);
      line("}", 2);
      line("}");
    } else if (has_labels) {
      line("if (ctx->pending_pc) {");
      line("const uint32_t pc = ctx->pending_pc;", 2);
      line("ctx->pending_pc = 0;", 2);
      line("switch (pc) {", 2);
      resume_cases("      ");
      line("default: break;", 3);
      line("}", 2);
      line("}");
    }
    if (alias) {
      line("switch (entry) {");
      for (uint32_t e : u_.entries) {
        line("case " + hexu(e) + ":", 2);
        if (overlay()) call("psx_od_render_auth_warm_hook(ctx, 0, " + hexu(e) + ", 0, 0);", 3);
        sprite_tag(e, 3);
        mod_entry(e, 3);
        line("goto " + label(e) + ";", 3);
      }
      line("default: break;", 2);
      line("}");
      line(leave());
      return;
    }
    if (!bios()) line("g_psx_last_fn_entry = " + hexu(u_.start) + ";");
    if (overlay()) call("psx_od_render_auth_warm_hook(ctx, 0, " + hexu(u_.start) + ", 0, 0);");
    sprite_tag(u_.start, 1);
    mod_entry(u_.start, 1);
  }

  // The widescreen site at pc, or null.
  const WsSiteKind* ws_site(uint32_t pc) const {
    const auto it = im_.ws_sites.find(pc);
    return it == im_.ws_sites.end() ? nullptr : &it->second;
  }

  // A sprite routine's entry tags the packet its a0 names.
  void sprite_tag(uint32_t entry, int indent) {
    if (im_.ws_sprite_tags.count(entry)) call("psx_ws_sprite_tag(ctx);", indent);
  }

  // At a listed entry the mods go first: when a plugin ran the function,
  // pending_pc already holds r31 and the body is skipped.
  void mod_entry(uint32_t entry, int indent) {
    if (!im_.mod_entries.count(entry)) return;
    line("psx_gen_sync(&st);", indent);
    line("if (psx_mod_function_entry(ctx, " + hexu(entry) + ")) {", indent);
    line("psx_gen_refresh(&st);", indent + 1);
    line(leave(), indent + 1);
    line("}", indent);
    line("psx_gen_refresh(&st);", indent);
  }

  void begin_block(uint32_t pc) {
    if (c_labels_.count(pc)) out_ += label(pc) + ":\n";
    hook_site(pc);
    if (slices()) {
      line("if (PSX_UNLIKELY(st.slice)) {");
      line("psx_gen_sync(&st);", 2);
      line("const int sliced = psx_slice_block_impl(ctx, " + hexu(pc) + ", " + std::to_string(block_length(pc)) + ", 0);",
           2);
      line("psx_gen_refresh(&st);", 2);
      line("if (sliced) " + leave(), 2);
      line("}");
    }
    line("psx_gen_fetch(ctx, &st, " + hexu(pc) + ");");
    set_pending(kUnknown);  // the predecessor is not known here
    known_zero_ = 0;
    last_none_ = false;
  }

  // The render authority's call at a route site. A leaving site whose
  // route was drawn natively returns to the caller (r31), or to the PC the
  // route chose when it skipped a block inside the function.
  void hook_site(uint32_t pc) {
    const auto it = im_.hook_sites.find(pc);
    if (it == im_.hook_sites.end()) return;
    const std::string args = "(ctx, " + hexu(pc) + ", " + hexu(it->second.word) + ")";
    switch (it->second.kind) {
      case HookSiteKind::Bypass: call("(void)psx_od_render_auth_native_ft4_bypass" + args + ";"); break;
      case HookSiteKind::BypassLeave:
        line("psx_gen_sync(&st);");
        line("if (psx_od_render_auth_native_ft4_bypass" + args + ") {");
        line("psx_gen_refresh(&st);", 2);
        line("if (!ctx->pending_pc) ctx->pending_pc = " + R(31) + ";", 2);
        line(leave(), 2);
        line("}");
        line("psx_gen_refresh(&st);");
        break;
      case HookSiteKind::ResidentObserve: resident_observe(pc, it->second.word, 0); break;
    }
  }

  // A resident-observe site reports its instruction before (phase 0) and
  // after (phase 1) it runs: the field character producer checks the GTE's
  // screen words going in and the stores they made.
  void resident_observe(uint32_t pc, uint32_t word, int phase) {
    call("psx_od_render_auth_resident_ft4_observe(ctx, " + std::to_string(phase) + ", " + hexu(pc) + ", " +
         hexu(word) + ");");
  }
  void resident_observe_after(uint32_t pc) {
    const auto it = im_.hook_sites.find(pc);
    if (it != im_.hook_sites.end() && it->second.kind == HookSiteKind::ResidentObserve)
      resident_observe(pc, it->second.word, 1);
  }

  void set_pending(int reg) {
    pending_ = reg;
    may_pend_ = reg != kNone;
  }

  // A retirement writes credit for the pending load's register.
  void retire_pending() {
    if (pending_ == kUnknown) known_zero_ = 0;
    else if (pending_ < 32) known_zero_ &= ~(1u << pending_);
  }

  void fetch_point(uint32_t pc, int indent = 1) {
    if ((im_.image_address(pc) & 15) == 0) line("psx_gen_fetch(ctx, &st, " + hexu(pc) + ");", indent);
  }

  void blocks() {
    uint32_t pc = u_.start;
    while (pc < u_.end) {
      if (block_starts_.count(pc)) begin_block(pc);
      else fetch_point(pc);
      const Insn in = decode(im_.word(pc));
      if (is_control(in.op)) {
        control(pc, in);
        pc += 8;
      } else {
        insn(pc, in);
        resident_observe_after(pc);
        pc += 4;
      }
    }
    exit_to(pc, 1);  // the code falls off the end of the unit
    for (uint32_t ds : ds_entries_) {
      begin_block(ds);
      insn(ds, decode(im_.word(ds)));
      if (u_.contains(ds + 4)) line("goto " + label(ds + 4) + ";");
      else exit_to(ds + 4, 1);
    }
  }

  // Leaves for target (flushing first) or continues at one of our blocks;
  // countdown: the register of the countdown loop whose back edge this is,
  // after: the address after the loop (0: outside the unit).
  void exit_to(uint32_t target, int indent, unsigned countdown = 0, uint32_t after = 0) {
    if (u_.contains(target)) {
      if (countdown) {
        const std::string exit = "psx_gen_exit_countdown(ctx, &st, " + hexu(target) + ", " +
                                 std::to_string(countdown) + ", " + (after ? "1" : "0") + ")";
        if (after) {
          line("{", indent);
          line("const int left = " + exit + ";", indent + 1);
          line("if (left == 1) " + leave(), indent + 1);
          line("if (left == 2) goto " + label(after) + ";", indent + 1);
          line("}", indent);
        } else {
          line("if (" + exit + ") " + leave(), indent);
        }
      } else {
        line("if (psx_gen_exit(ctx, &st, " + hexu(target) + ")) " + leave(), indent);
      }
      line("goto " + label(target) + ";", indent);
    } else {
      exit_external(target, indent);
    }
  }

  // The instruction's tick; registers whose credit is known to be 0 need no
  // clearing.
  void tick(const Insn& in, int indent = 1) {
    const uint32_t named = tick_mask(in) & ~1u;
    const char* pend = may_pend_ ? "PSX_GEN_MAY_PEND" : last_none_ ? "PSX_GEN_LAST_KNOWN" : "PSX_GEN_NONE_PENDING";
    char buf[96];
    std::snprintf(buf, sizeof buf, "psx_gen_tick(ctx, &st, 0x%Xu, %s);", named & ~known_zero_, pend);
    line(buf, indent);
    known_zero_ |= named;
    last_none_ = !may_pend_;  // a retirement may name a register as the last load
    if (may_pend_) retire_pending();
    set_pending(kNone);
  }

  void comment(uint32_t pc, const Insn& in, int indent) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "// %08X: %08X %s", pc, in.word, in.word ? mnemonic(in.op) : "nop");
    line(buf, indent);
  }

  void control(uint32_t pc, const Insn& in) {
    comment(pc, in, 1);
    tick(in);
    const uint32_t slot_word = im_.word(pc + 4);
    line("{");
    const std::string rs = "(int32_t)" + R(in.rs);
    if (const WsSiteKind* ws = ws_site(pc))  // a screen-edge test, on the widened bound
      line("const bool taken = " + ws_site_expression(*ws, in, pc, R(in.rs)) + ";", 2);
    else switch (in.op) {
      case Op::BEQ: line("const bool taken = " + (in.rs == in.rt ? std::string("true") : R(in.rs) + " == " + R(in.rt)) + ";", 2); break;
      case Op::BNE: line("const bool taken = " + R(in.rs) + " != " + R(in.rt) + ";", 2); break;
      case Op::BLEZ: line("const bool taken = " + rs + " <= 0;", 2); break;
      case Op::BGTZ: line("const bool taken = " + rs + " > 0;", 2); break;
      case Op::BLTZ: case Op::BLTZAL: line("const bool taken = " + rs + " < 0;", 2); break;
      case Op::BGEZ: case Op::BGEZAL: line("const bool taken = " + rs + " >= 0;", 2); break;
      case Op::JR: case Op::JALR: line("const uint32_t target = " + R(in.rs) + ";", 2); break;
      default: break;
    }
    // The link register is written before the delay slot, as the R3000 does.
    if (in.op == Op::JAL || in.op == Op::BLTZAL || in.op == Op::BGEZAL) line(R(31) + " = " + hexu(pc + 8) + ";", 2);
    if (in.op == Op::JALR && in.rd) line(R(in.rd) + " = " + hexu(pc + 8) + ";", 2);
    // In overlays the call site goes to the authority first, with the link
    // already written: its proof checks the return address against the call.
    if (overlay() && is_call(in.op))
      call("psx_od_render_auth_warm_hook(ctx, 1, " + hexu(pc) + ", " + hexu(in.word) + ", " + hexu(slot_word) + ");",
           2);
    fetch_point(pc + 4, 2);
    insn(pc + 4, decode(slot_word), 2);
    if (is_branch(in.op)) {
      const uint32_t t = static_target(in, pc);
      const PollLoop poll = poll_loop(pc, in);
      line("if (taken) {", 2);
      if (leaves_poll_loop(pc, t)) line("g_psx_poll_noted = 0;", 3);
      if (in.op == Op::BLTZAL || in.op == Op::BGEZAL) exit_external(t, 3);
      else if (poll.head) exit_poll(poll, 3);
      else exit_to(t, 3, countdown_reg(pc, in), u_.contains(pc + 8) ? pc + 8 : 0);
      line("}", 2);
      if (poll.head) line("g_psx_poll_noted = 0;", 2);  // the loop ends
    } else if (in.op == Op::J) {
      exit_to(static_target(in, pc), 2);
    } else if (in.op == Op::JAL) {
      exit_external(static_target(in, pc), 2);
    } else {
      line("if (!psx_gen_exit(ctx, &st, target)) ctx->pending_pc = target;", 2);
      line(leave(), 2);
    }
    line("}");
  }

  // The register of a countdown loop (countdown_skip.h) whose back edge is
  // the branch at pc: ADDIU r, r, -1 at its target pc - 4, which starts a
  // block without a route site, the branch BNE r, $0 back there and a NOP in
  // its slot, neither entered on its own. 0 for any other branch.
  unsigned countdown_reg(uint32_t pc, const Insn& in) const {
    if (in.op != Op::BNE || (in.rs != 0) == (in.rt != 0)) return 0;
    const unsigned r = in.rs ? in.rs : in.rt;
    const uint32_t head = pc - 4;
    if (static_target(in, pc) != head || !block_starts_.count(head) || im_.hook_sites.count(head) ||
        im_.ws_sites.count(head))
      return 0;
    if (block_starts_.count(pc) || ds_entries_.count(pc + 4) || im_.word(pc + 4) != 0) return 0;
    const Insn add = decode(im_.word(head));
    return add.op == Op::ADDIU && add.rs == r && add.rt == r && add.simm == -1 ? r : 0;
  }

  // A poll loop (countdown_skip.h) whose back edge is the branch at pc: BNE
  // spin, $0 back to head with a NOP in its slot; from head to the branch one
  // load of I_STAT or I_MASK (psx_gen_load_io's direct road), one ADDIU spin,
  // spin, -1 and nothing else writing spin, the rest plain ALU instructions
  // (no HI/LO, no trap) and branches that link nothing, none in a delay slot
  // but an ALU instruction. No route site or watched site lies inside it.
  // Code outside may come back inside: every way out but an interrupt (which
  // the check's epoch shows) forgets the noted pass (leaves_poll_loop, and
  // the back edge falling through), so a pass measured is one made inside
  // the loop. head 0 for any other branch.
  struct PollLoop {
    uint32_t head = 0, words = 0;
    unsigned spin = 0, base = 0;
    uint32_t offset = 0, reg = 0;
  };
  PollLoop poll_loop(uint32_t pc, const Insn& in) const {
    PollLoop none;
    if (overlay() || in.op != Op::BNE || (in.rs != 0) == (in.rt != 0) || im_.word(pc + 4) != 0) return none;
    const unsigned spin = in.rs ? in.rs : in.rt;
    const uint32_t head = static_target(in, pc);
    if (head >= pc || !u_.contains(head) || pc - head < 8) return none;
    PollLoop loop;
    loop.head = head;
    loop.words = (pc + 8 - head) / 4;
    loop.spin = spin;
    unsigned loads = 0, steps = 0;
    uint32_t written = 0;
    for (uint32_t a = head; a <= pc + 4; a += 4) {
      if (im_.hook_sites.count(a) || im_.ws_sites.count(a)) return none;
      if (a != head && ds_entries_.count(a)) return none;
      if (a == pc || a == pc + 4) continue;
      const Insn x = decode(im_.word(a));
      if (is_branch(x.op)) {
        if (is_call(x.op)) return none;
        AluForm slot;
        if (!alu_form(decode(im_.word(a + 4)), slot) || slot.dst == spin || a + 4 >= pc) return none;
        continue;
      }
      if (is_load(x.op)) {
        const uint32_t reg = poll_register(x);
        const uint32_t width = x.op == Op::LW ? 4 : x.op == Op::LH || x.op == Op::LHU ? 2 : 1;
        if (!reg || (reg & ~7u) != 0x1F801070u || (reg & (width - 1)) || x.rt == spin || ws_site(a)) return none;
        if (++loads > 1) return none;
        written |= 1u << x.rt;
        loop.base = x.rs;
        loop.offset = uint32_t(x.simm);
        loop.reg = reg;
        continue;
      }
      AluForm f;
      if (!alu_form(x, f)) return none;
      written |= 1u << f.dst;
      if (x.op == Op::ADDIU && x.rs == spin && x.rt == spin && x.simm == -1) ++steps;
      else if (f.dst == spin) return none;
    }
    // The load's base stands through the pass, so its value at the back edge
    // names the register the load reads.
    if (loads != 1 || steps != 1 || (written & (1u << loop.base))) return none;
    return loop;
  }

  // Is the branch at pc one inside a poll loop's body to a target outside it?
  bool leaves_poll_loop(uint32_t pc, uint32_t target) const {
    for (const auto& [head, end] : poll_bodies_)
      if (pc >= head && pc < end && (target < head || target >= end)) return true;
    return false;
  }

  // The back edge of a poll loop: its passes that would run alike made at
  // once (psx_gen_exit_poll).
  void exit_poll(const PollLoop& p, int indent) {
    line("if (psx_gen_exit_poll(ctx, &st, " + hexu(p.head) + ", " + std::to_string(p.words) + ", " +
             std::to_string(p.spin) + ", " + std::to_string(p.base) + ", " + hexu(p.offset) + ", " + hexu(p.reg) +
             ")) " + leave(),
         indent);
    line("goto " + label(p.head) + ";", indent);
  }

  // Calls always leave, even to an address of this unit.
  void exit_external(uint32_t target, int indent) {
    line("if (!psx_gen_exit(ctx, &st, " + hexu(target) + ")) ctx->pending_pc = " + hexu(target) + ";", indent);
    line(leave(), indent);
  }

  // A plain ALU instruction: its destination, its operands a and b and its
  // result over them. ADD, ADDI and SUB of BIOS code trap, so they are not.
  struct AluForm {
    unsigned dst = 0;
    std::string a, b, expr;
  };
  bool alu_form(const Insn& in, AluForm& f) const {
    const std::string rs = R(in.rs), rt = R(in.rt), sa = std::to_string(in.sa);
    const std::string imm = hexu(uint32_t(in.simm)), uimm = hexu(in.uimm);
    auto form = [&f](unsigned dst, const std::string& a, const std::string& b, const std::string& expr) {
      f = {dst, a, b, expr};
      return true;
    };
    switch (in.op) {
      case Op::SLL: return form(in.rd, rt, "0u", "a << " + sa);
      case Op::SRL: return form(in.rd, rt, "0u", "a >> " + sa);
      case Op::SRA: return form(in.rd, rt, "0u", "(uint32_t)((int32_t)a >> " + sa + ")");
      case Op::SLLV: return form(in.rd, rt, rs, "a << (b & 31)");
      case Op::SRLV: return form(in.rd, rt, rs, "a >> (b & 31)");
      case Op::SRAV: return form(in.rd, rt, rs, "(uint32_t)((int32_t)a >> (b & 31))");
      case Op::ADD: return !bios() && form(in.rd, rs, rt, "a + b");
      case Op::ADDU: return form(in.rd, rs, rt, "a + b");
      case Op::SUB: return !bios() && form(in.rd, rs, rt, "a - b");
      case Op::SUBU: return form(in.rd, rs, rt, "a - b");
      case Op::AND: return form(in.rd, rs, rt, "a & b");
      case Op::OR: return form(in.rd, rs, rt, "a | b");
      case Op::XOR: return form(in.rd, rs, rt, "a ^ b");
      case Op::NOR: return form(in.rd, rs, rt, "~(a | b)");
      case Op::SLT: return form(in.rd, rs, rt, "(uint32_t)((int32_t)a < (int32_t)b)");
      case Op::SLTU: return form(in.rd, rs, rt, "(uint32_t)(a < b)");
      case Op::ADDI: return !bios() && form(in.rt, rs, imm, "a + b");
      case Op::ADDIU: return form(in.rt, rs, imm, "a + b");
      case Op::SLTI: return form(in.rt, rs, imm, "(uint32_t)((int32_t)a < (int32_t)b)");
      case Op::SLTIU: return form(in.rt, rs, imm, "(uint32_t)(a < b)");
      case Op::ANDI: return form(in.rt, rs, uimm, "a & b");
      case Op::ORI: return form(in.rt, rs, uimm, "a | b");
      case Op::XORI: return form(in.rt, rs, uimm, "a ^ b");
      case Op::LUI: return form(in.rt, hexu(in.uimm << 16), "0u", "a");
      default: return false;
    }
  }

  void alu_tap(int ind) { line("if (PSX_UNLIKELY(st.taps)) st = psx_gen_tap_alu(st, w, r, a, b);", ind); }

  // r = expr of a and b; written to dst unless it is r0.
  void alu(const Insn& in, unsigned dst, const std::string& a, const std::string& b, const std::string& expr,
           int ind) {
    if (!dst) return;  // writes r0: the tick is all it does
    line("{", ind);
    line("const uint32_t w = " + hexu(in.word) + ", a = " + a + ", b = " + b + ", r = " + expr + ";", ind + 1);
    line(R(dst) + " = r;", ind + 1);
    alu_tap(ind + 1);
    line("}", ind);
  }

  // ADD, ADDI, SUB of BIOS code: overflow traps and leaves rd unchanged.
  void trapping(uint32_t pc, const Insn& in, unsigned dst, const std::string& b, bool sub, int ind) {
    line("{", ind);
    line("const uint32_t w = " + hexu(in.word) + ", a = " + R(in.rs) + ", b = " + b + ", r = a " + (sub ? "-" : "+") +
             " b;", ind + 1);
    line(std::string("if ((") + (sub ? "(a ^ b)" : "~(a ^ b)") + " & (a ^ r)) >> 31) {", ind + 1);
    line("ctx->pending_pc = " + hexu(pc) + ";", ind + 2);
    call_and_leave("psx_arith_overflow(ctx);", ind + 2);
    line("}", ind + 1);
    if (dst) line(R(dst) + " = r;", ind + 1);
    alu_tap(ind + 1);
    line("}", ind);
  }

  void align_check(uint32_t pc, uint32_t mask, int ind) {
    if (!bios() || !mask) return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "if (a & %u) {", mask);
    line(buf, ind);
    call_and_leave("psx_unaligned_access(ctx, a, " + hexu(report_pc(pc)) + ");", ind + 1);
    line("}", ind);
  }

  std::string address(const Insn& in) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, " + 0x%Xu", uint32_t(in.simm));
    return R(in.rs) + (in.simm ? std::string(buf) : std::string());
  }

  // A load whose offset names a register that poll loops read, under the I/O
  // window's base (0x1F800000, the base a LUI of 0x1F80 gives), takes its
  // timing in place (psx_gen_load_io): the serial port, I_STAT and I_MASK,
  // DMA, the root counters, the CD-ROM and GPUSTAT. The register's physical
  // address, or 0.
  static uint32_t poll_register(const Insn& in) {
    if (in.op == Op::LWL || in.op == Op::LWR) return 0;
    const uint32_t o = uint32_t(in.simm) & 0xFFFFu;
    const bool polled = (o >= 0x1040 && o <= 0x104F) || (o >= 0x1070 && o <= 0x1077) || (o >= 0x1080 && o <= 0x10F7) ||
                        (o >= 0x1100 && o <= 0x112F) || (o >= 0x1800 && o <= 0x1803) || (o >= 0x1814 && o <= 0x1817);
    return polled ? 0x1F800000u | o : 0;
  }

  void load(uint32_t pc, const Insn& in, int ind) {
    const std::string m = std::to_string(1u << in.rs) + "u";
    const std::string rt = std::to_string(in.rt);
    std::string read;
    uint32_t align = 0;
    bool byte = in.op == Op::LB || in.op == Op::LBU;
    const uint32_t reg = poll_register(in);
    const std::string io = "psx_gen_load_io(ctx, &st, a, " + hexu(reg) + ", " + rt + ", " + m + ", ";
    switch (in.op) {
      case Op::LB: read = "(uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(ctx, a, " + rt + ", " + m + ")"; break;
      case Op::LBU: read = "psx_cyc_load_byte(ctx, a, " + rt + ", " + m + ")"; break;
      case Op::LH:
        read = "(uint32_t)(int32_t)(int16_t)psx_gen_load_half(ctx, &st, a, " + rt + ", " + m + ")";
        align = 1;
        break;
      case Op::LHU: read = "psx_gen_load_half(ctx, &st, a, " + rt + ", " + m + ")"; align = 1; break;
      case Op::LW: read = "psx_gen_load_word(ctx, &st, a, a, " + rt + ", " + m + ")"; align = 3; break;
      case Op::LWL: read = "psx_gen_load_lwl(ctx, &st, a, " + R(in.rt) + ", " + rt + ", " + m + ")"; break;
      case Op::LWR: read = "psx_gen_load_lwr(ctx, &st, a, " + R(in.rt) + ", " + rt + ", " + m + ")"; break;
      default: break;
    }
    if (reg) {
      switch (in.op) {
        case Op::LB: read = "(uint32_t)(int32_t)(int8_t)" + io + "1)"; break;
        case Op::LBU: read = io + "1)"; break;
        case Op::LH: read = "(uint32_t)(int32_t)(int16_t)" + io + "2)"; break;
        case Op::LHU: read = io + "2)"; break;
        default: read = io + "4)"; break;
      }
      byte = false;  // the direct road's own fall-back takes a byte load out of line
    }
    if (const WsSiteKind* ws = ws_site(pc)) read = ws_site_expression(*ws, in, pc, read);
    line("{", ind);
    line("const uint32_t a = " + address(in) + ";", ind + 1);
    align_check(pc, align, ind + 1);
    if (byte) line("psx_gen_sync(&st);", ind + 1);  // byte loads are out of line
    line("const uint32_t v = " + read + ";", ind + 1);
    if (byte) line("psx_gen_refresh(&st);", ind + 1);
    if (in.rt) line(R(in.rt) + " = v;", ind + 1);
    line("if (PSX_UNLIKELY(st.taps)) st = psx_gen_tap_load(st, " + hexu(in.word) + ", a, v);", ind + 1);
    line("}", ind);
  }

  void store(uint32_t pc, const Insn& in, int ind) {
    tick(in, ind);
    line("{", ind);
    const WsSiteKind* ws = ws_site(pc);
    const std::string v = ws ? ws_site_expression(*ws, in, pc, R(in.rt)) : R(in.rt);
    line("const uint32_t a = " + address(in) + ", v = " + v + ";", ind + 1);
    align_check(pc, in.op == Op::SW ? 3 : in.op == Op::SH ? 1 : 0, ind + 1);
    line("g_debug_last_store_pc = " + hexu(report_pc(pc)) + ";", ind + 1);
    // A plain RAM store through the bus's own store is done in place: it
    // feeds no bookkeeping and leaves the clock and the mode flags alone, so
    // the pending cycles stay pending. Anything else takes the full road.
    const char* width = nullptr;
    switch (in.op) {
      case Op::SB: width = "1"; break;
      case Op::SH: width = "2"; break;
      case Op::SW: width = "4"; break;
      default: break;
    }
    int body = ind + 1;
    if (width) {
      line("if (PSX_UNLIKELY(!psx_gen_store(&st, " + hexu(report_pc(pc)) + ", a, v, " + width + "))) {", ind + 1);
      body = ind + 2;
    }
    line("psx_gen_sync(&st);", body);
    switch (in.op) {
      case Op::SB: line("ctx->store8(a, (uint8_t)v);", body); break;
      case Op::SH: line("ctx->store16(a, (uint16_t)v);", body); break;
      case Op::SW: line("ctx->store32(a, v);", body); break;
      case Op::SWL: line("psx_swl_store(ctx, a, v);", body); break;
      case Op::SWR: line("psx_swr_store(ctx, a, v);", body); break;
      default: break;
    }
    line("if (PSX_UNLIKELY(g_gte_native_provenance_active)) gte_native_provenance_cpu_store(ctx, " + hexu(in.word) +
             ", a, v);", body);
    line("ram_provenance_note_cpu_store(" + hexu(in.word) + ", a, v);", body);
    line("psx_gen_refresh(&st);", body);
    if (width) line("}", ind + 1);
    line("}", ind);
  }

  // The COP2 provenance tap: the value moved, and the guest address (0 for
  // moves between registers).
  void cop2_tap(const Insn& in, const std::string& value, const std::string& address, int ind) {
    line("if (PSX_UNLIKELY(g_gte_native_provenance_active)) gte_native_provenance_cpu_cop2(ctx, " + hexu(in.word) +
             ", " + value + ", " + address + ");", ind);
  }

  void insn_body(uint32_t pc, const Insn& in, int ind) {
    comment(pc, in, ind);
    const std::string rs = R(in.rs), rt = R(in.rt), imm = hexu(uint32_t(in.simm));
    if (is_load(in.op)) {
      load(pc, in, ind);
      return;
    }
    if (in.op == Op::RESERVED) {  // reserved instruction exception, raised inline: no tick, no check
      line("ctx->cop0[14] = " + hexu(pc) + ";", ind);
      line("ctx->cop0[13] = (ctx->cop0[13] & 0x7FFFFF83u) | 0x28u;", ind);
      line("ctx->cop0[12] = (ctx->cop0[12] & ~0x3Fu) | ((ctx->cop0[12] << 2) & 0x3Cu);", ind);
      line("ctx->pending_pc = (ctx->cop0[12] & 0x400000u) ? 0xBFC00180u : 0x80000080u;", ind);
      line(leave(), ind);
      return;
    }
    switch (in.op) {
      case Op::SB: case Op::SH: case Op::SW: case Op::SWL: case Op::SWR:
        store(pc, in, ind);
        return;
      default:
        break;
    }
    tick(in, ind);
    AluForm f;
    if (alu_form(in, f)) {
      const WsSiteKind* ws = ws_site(pc);
      alu(in, f.dst, f.a, f.b, ws ? ws_site_expression(*ws, in, pc, f.expr) : f.expr, ind);
      return;
    }
    switch (in.op) {
      case Op::ADD:
        trapping(pc, in, in.rd, rt, false, ind);
        break;
      case Op::SUB:
        trapping(pc, in, in.rd, rt, true, ind);
        break;
      case Op::ADDI:
        trapping(pc, in, in.rt, imm, false, ind);
        break;
      case Op::MFHI:
        call("psx_muldiv_stall(ctx);", ind);
        alu(in, in.rd, "ctx->hi", "0u", "a", ind);
        break;
      case Op::MFLO:
        call("psx_muldiv_stall(ctx);", ind);
        alu(in, in.rd, "ctx->lo", "0u", "a", ind);
        break;
      case Op::MTHI: line("ctx->hi = " + rs + ";", ind); break;
      case Op::MTLO: line("ctx->lo = " + rs + ";", ind); break;
      case Op::MULT: case Op::MULTU: {
        const bool s = in.op == Op::MULT;
        line("{", ind);
        line("const uint32_t a = " + rs + ", b = " + rt + ";", ind + 1);
        if (s) line("const uint64_t p = (uint64_t)((int64_t)(int32_t)a * (int64_t)(int32_t)b);", ind + 1);
        else line("const uint64_t p = (uint64_t)a * b;", ind + 1);
        line("ctx->lo = (uint32_t)p;", ind + 1);
        line("ctx->hi = (uint32_t)(p >> 32);", ind + 1);
        line(std::string("psx_muldiv_set(ctx, psx_mult_latency_") + (s ? "s" : "u") + "(a));", ind + 1);
        line("}", ind);
        break;
      }
      case Op::DIV:
        line("{", ind);
        line("const int32_t n = (int32_t)" + rs + ", d = (int32_t)" + rt + ";", ind + 1);
        line("if (d == 0) {", ind + 1);
        line("ctx->hi = (uint32_t)n;", ind + 2);
        line("ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;", ind + 2);
        line("} else if (n == INT32_MIN && d == -1) {", ind + 1);
        line("ctx->hi = 0;", ind + 2);
        line("ctx->lo = 0x80000000u;", ind + 2);
        line("} else {", ind + 1);
        line("ctx->hi = (uint32_t)(n % d);", ind + 2);
        line("ctx->lo = (uint32_t)(n / d);", ind + 2);
        line("}", ind + 1);
        line("psx_muldiv_set(ctx, 37);", ind + 1);
        line("}", ind);
        break;
      case Op::DIVU:
        line("{", ind);
        line("const uint32_t n = " + rs + ", d = " + rt + ";", ind + 1);
        line("ctx->hi = d ? n % d : n;", ind + 1);
        line("ctx->lo = d ? n / d : 0xFFFFFFFFu;", ind + 1);
        line("psx_muldiv_set(ctx, 37);", ind + 1);
        line("}", ind);
        break;
      case Op::SYSCALL:
        if (bios()) {
          line("ctx->pending_pc = " + hexu(pc) + ";", ind);
          line("{", ind);
          call("const int left = psx_syscall(ctx);", ind + 1);
          line("if (left) " + leave(), ind + 1);
          line("}", ind);
        } else {
          call("psx_syscall(ctx);", ind);
        }
        break;
      case Op::BREAK:
        call_and_leave("psx_break(ctx, " + hexu((in.word >> 6) & 0xFFFFF) + ", " + hexu(pc) + ");", ind);
        break;
      case Op::MFC0:
        if (in.rt) line(rt + " = ctx->cop0[" + std::to_string(in.rd) + "];", ind);
        line("st.pend = " + std::to_string(in.rt) + ";", ind);
        line("st.delay = 0;", ind);
        break;
      case Op::MTC0:
        if (in.rd == 13)  // only the software interrupt bits of CAUSE are writable
          line("ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | (" + rt + " & 0x300u);", ind);
        else
          line("ctx->cop0[" + std::to_string(in.rd) + "] = " + rt + ";", ind);
        if (in.rd == 12) line("psx_gen_sr_written(&st);", ind);  // cache isolation decides plain stores
        break;
      case Op::RFE:
        line("ctx->cop0[12] = (ctx->cop0[12] & ~0xFu) | ((ctx->cop0[12] >> 2) & 0xFu);", ind);
        line("psx_rfe_mark_escape();", ind);
        break;
      case Op::MFC2: case Op::CFC2: {
        const bool data = in.op == Op::MFC2;
        line("psx_gen_sync(&st);", ind);
        line("psx_gte_read(ctx, " + std::to_string(in.rt) + ");", ind);
        line("{", ind);
        line(std::string("const uint32_t v = gte_read_") + (data ? "data" : "ctrl") + "(ctx, " +
                 std::to_string(in.rd) + ");", ind + 1);
        if (in.rt) line(rt + " = v;", ind + 1);
        cop2_tap(in, "v", "0u", ind + 1);
        if (data) line("ram_provenance_note_cpu_store(" + hexu(in.word) + ", 0, v);", ind + 1);
        line("}", ind);
        line("psx_gen_refresh(&st);", ind);
        break;
      }
      case Op::MTC2: case Op::CTC2:
        line("psx_gen_sync(&st);", ind);
        line("psx_gte_stall(ctx);", ind);
        line(std::string("gte_write_") + (in.op == Op::MTC2 ? "data" : "ctrl") + "(ctx, " + std::to_string(in.rd) +
                 ", " + rt + ");", ind);
        cop2_tap(in, rt, "0u", ind);
        line("psx_gen_refresh(&st);", ind);
        break;
      case Op::COP2:
        call("gte_execute_at(ctx, " + hexu(in.word & 0x1FFFFFF) + ", " + hexu(pc) + ");", ind);
        break;
      case Op::LWC2:
        line("{", ind);
        line("const uint32_t a = " + address(in) + ";", ind + 1);
        align_check(pc, 3, ind + 1);
        line("psx_gen_sync(&st);", ind + 1);
        line("psx_gte_stall(ctx);", ind + 1);
        line("const uint32_t v = psx_cyc_lwc2_read(ctx, a);", ind + 1);
        line("gte_write_data(ctx, " + std::to_string(in.rt) + ", v);", ind + 1);
        cop2_tap(in, "v", "a", ind + 1);
        line("psx_gen_refresh(&st);", ind + 1);
        line("}", ind);
        break;
      case Op::SWC2:
        line("{", ind);
        line("const uint32_t a = " + address(in) + ";", ind + 1);
        align_check(pc, 3, ind + 1);
        line("psx_gen_sync(&st);", ind + 1);
        line("psx_gte_stall(ctx);", ind + 1);
        line("g_debug_last_store_pc = " + hexu(report_pc(pc)) + ";", ind + 1);
        line("const uint32_t v = gte_read_data(ctx, " + std::to_string(in.rt) + ");", ind + 1);
        line("ctx->store32(a, v);", ind + 1);
        line("gte_precision_store_word(a, " + std::to_string(in.rt) + ");", ind + 1);
        cop2_tap(in, "v", "a", ind + 1);
        line("ram_provenance_note_cpu_store(" + hexu(in.word) + ", a, v);", ind + 1);
        line("psx_gen_refresh(&st);", ind + 1);
        line("}", ind);
        break;
      default:
        break;
    }
  }

  // One instruction; afterwards, the load it may leave pending.
  void insn(uint32_t pc, const Insn& in, int ind = 1) {
    if (is_load(in.op)) {
      // The load's own timing retires the load before it (its credit goes
      // to that register) and clears the base register only when load-delay
      // timing is on, so the base is not known to be 0 afterwards.
      if (pending_ != in.rt) retire_pending();
    }
    insn_body(pc, in, ind);
    if (is_load(in.op) || in.op == Op::MFC0 || in.op == Op::MFC2 || in.op == Op::CFC2) set_pending(in.rt);
    else if (in.op == Op::SYSCALL) set_pending(kUnknown);
    if (is_load(in.op) || in.op == Op::SYSCALL) last_none_ = false;  // a load's timing names its predecessor
  }
};

void emit_stub(const Image& image, const Unit& unit, std::string& out) {
  out += "// not translated: " + unit.why + "\n";
  for (uint32_t e : unit.entries) {
    out += "PSX_GEN_FN void " + image.function_name(e) + "(PsxCpuContext* ctx) {\n";
    out += "  psx_unknown_dispatch(ctx, " + hexu(e) + ", " + hexu(e & 0x1FFFFFFF) + ");\n}\n\n";
  }
}

}  // namespace

std::string owner_function(const Image& image, const Unit& unit, uint32_t address) {
  uint32_t owner = unit.entries.front();
  for (uint32_t e : unit.entries)
    if (e <= address) owner = e;
  return image.function_name(owner);
}

std::string continuation_name(const Image& image, const Unit& unit, uint32_t label) {
  return owner_function(image, unit, label) + "_cont_" + hex8(image.label_value(label));
}

void emit_unit(const Image& image, const Unit& unit, std::string& out) {
  if (!unit.translatable) {
    emit_stub(image, unit, out);
    return;
  }
  BodyEmitter(image, unit, out).emit();
  if (image.kind != Kind::Bios) return;
  // BIOS continuation entries: the dispatch table keys each label on its own.
  for (uint32_t l : unit.labels) {
    out += "PSX_GEN_FN void " + continuation_name(image, unit, l) + "(PsxCpuContext* ctx) {\n";
    out += "  ctx->pending_pc = " + hexu(image.label_value(l)) + ";\n";
    out += "  " + owner_function(image, unit, l) + "(ctx);\n}\n\n";
  }
}

void declare_unit(const Image& image, const Unit& unit, std::string& out) {
  for (uint32_t e : unit.entries) out += "PSX_GEN_FN void " + image.function_name(e) + "(PsxCpuContext* ctx);\n";
  if (image.kind != Kind::Bios || !unit.translatable) return;
  for (uint32_t l : unit.labels) out += "PSX_GEN_FN void " + continuation_name(image, unit, l) + "(PsxCpuContext* ctx);\n";
}

}  // namespace xlate
