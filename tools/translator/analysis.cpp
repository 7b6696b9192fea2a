// Unit building and label discovery (see analysis.h).
#include "tools/translator/analysis.h"

#include <algorithm>
#include <iterator>

namespace xlate {

bool Unit::is_entry(uint32_t a) const { return std::find(entries.begin(), entries.end(), a) != entries.end(); }

namespace {

// The unit holding a (not at one of its entries), or null.
Unit* interior_unit(std::vector<Unit>& units, uint32_t a) {
  if (a & 3) return nullptr;
  auto it = std::upper_bound(units.begin(), units.end(), a, [](uint32_t x, const Unit& u) { return x < u.start; });
  if (it == units.begin()) return nullptr;
  --it;
  if (!it->contains(a) || it->is_entry(a)) return nullptr;
  return &*it;
}

void scan_unit(const Image& image, Unit& u) {
  for (uint32_t pc = u.start; pc < u.end; pc += 4) {
    const Insn in = decode(image.word(pc));
    if (is_control(in.op)) {
      const uint32_t slot = pc + 4;
      if (!image.has_word(slot)) {
        u.translatable = false;
        u.why = "delay slot of " + hex8(pc) + " lies outside the image";
        return;
      }
      if (is_control(decode(image.word(slot)).op)) {
        u.translatable = false;
        u.why = "control transfer in the delay slot of " + hex8(pc);
        return;
      }
      if (is_call(in.op) && u.contains(pc + 8)) u.labels.insert(pc + 8);
      // Static targets inside the unit are re-entered: jumps through the
      // interrupt check, calls through the dispatcher.
      if (in.op != Op::JR && in.op != Op::JALR) {
        const uint32_t t = static_target(in, pc);
        if (u.contains(t) && !u.is_entry(t)) u.labels.insert(t);
      }
    }
    if (image.kind == Kind::Bios && (in.op == Op::SYSCALL || in.op == Op::BREAK) && u.contains(pc + 4))
      u.labels.insert(pc + 4);
  }
}

// Address constants built in code: LUI r, hi followed shortly by ADDIU/ORI
// r, r, lo.
void scan_code_constants(const Image& image, const Unit& u, std::vector<uint32_t>& out) {
  for (uint32_t pc = u.start; pc < u.end; pc += 4) {
    const Insn lui = decode(image.word(pc));
    if (lui.op != Op::LUI || lui.rt == 0) continue;
    for (uint32_t k = 1; k <= 4 && pc + 4 * k < u.end; ++k) {
      const Insn lo = decode(image.word(pc + 4 * k));
      if ((lo.op == Op::ADDIU || lo.op == Op::ORI) && lo.rs == lui.rt && lo.rt == lui.rt) {
        const uint32_t hi = lui.uimm << 16;
        out.push_back(lo.op == Op::ADDIU ? hi + uint32_t(lo.simm) : hi | lo.uimm);
        break;
      }
      if (lo.rt == lui.rt || lo.rd == lui.rt) break;  // register reused
    }
  }
}

// An interrupt delivered on the way into a block that starts with a GTE
// command runs the command first, and the kernel's handler then returns past
// it: the next address must be a way back in too (and so on, for a run of
// commands).
void label_after_gte_commands(const Image& image, Unit& u) {
  std::vector<uint32_t> starts(u.entries.begin(), u.entries.end());
  starts.insert(starts.end(), u.labels.begin(), u.labels.end());
  for (uint32_t a : starts)
    for (; decode(image.word(a)).op == Op::COP2 && u.contains(a + 4) && !u.is_entry(a + 4); a += 4)
      if (!u.labels.insert(a + 4).second) break;
}

}  // namespace

std::vector<Unit> build_units(const Image& image) {
  std::vector<Unit> units;
  for (const Function& f : image.functions) {
    if (!units.empty() && f.start < units.back().end) {
      Unit& u = units.back();  // overlapping code: one alias body
      u.entries.push_back(f.start);
      u.end = std::max(u.end, f.end);
      continue;
    }
    Unit u;
    u.entries.push_back(f.start);
    u.start = f.start;
    u.end = f.end;
    units.push_back(u);
  }
  for (Unit& u : units) scan_unit(image, u);

  // Interior addresses that data or code constants refer to.
  std::vector<uint32_t> refs;
  for (const Unit& u : units) scan_code_constants(image, u, refs);
  for (const CodeSection& s : image.sections) {
    for (uint32_t a = (s.vma + 3) & ~3u; a + 4 <= s.vma + s.size; a += 4) {
      auto it = std::upper_bound(units.begin(), units.end(), a, [](uint32_t x, const Unit& u) { return x < u.start; });
      const bool in_code = it != units.begin() && std::prev(it)->contains(a);
      if (!in_code) refs.push_back(image.word(a));
    }
  }
  for (uint32_t r : refs)
    if (Unit* u = interior_unit(units, r)) u->labels.insert(r);
  for (Unit& u : units) {
    label_after_gte_commands(image, u);
    // An entry is entered as itself, also where it is a return point too.
    for (uint32_t e : u.entries) u.labels.erase(e);
  }
  return units;
}

}  // namespace xlate
