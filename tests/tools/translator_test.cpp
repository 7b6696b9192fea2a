// The translator's decoding, the image rules of the test ROM (where copied
// code is named, keyed and labelled), the resume labels it finds and the
// dispatch tables it builds from them; the site lists it reads, and the
// widescreen site list a game.toml gives.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_path.h"
#include "tools/translator/analysis.h"
#include "tools/translator/decode.h"
#include "tools/translator/glue.h"
#include "tools/translator/hook_sites.h"
#include "tools/translator/image.h"
#include "tools/translator/symbols.h"
#include "tools/translator/ws_sites.h"

namespace {

using xlate::Op;

TEST(TranslatorDecode, OperationsAndTickMasks) {
  struct Case {
    uint32_t word;
    Op op;
    uint32_t mask;  // registers the cycle tick names
  } cases[] = {
      {0x00851021, Op::ADDU, 1u << 2 | 1u << 4 | 1u << 5},  // addu v0, a0, a1
      {0x00094080, Op::SLL, 1u << 8 | 1u << 9},             // sll t0, t1, 2
      {0x24820008, Op::ADDIU, 1u << 2 | 1u << 4},           // addiu v0, a0, 8
      {0x3C088001, Op::LUI, 1u << 8},                       // lui t0, 0x8001
      {0x8C820000, Op::LW, 1u << 4},                        // lw v0, 0(a0): the base only
      {0xAC850004, Op::SW, 1u << 4 | 1u << 5},              // sw a1, 4(a0)
      {0x0C004000, Op::JAL, 1u << 31},                      // jal: the implicit r31
      {0x04910002, Op::BGEZAL, 1u << 4 | 1u << 31},         // bgezal a0
      {0x03E00008, Op::JR, 1u << 31 | 1u},                  // jr ra (rd field r0)
      {0x00001010, Op::MFHI, 1u << 2},                      // mfhi v0
      {0x40026000, Op::MFC0, 0},                            // mfc0 v0, sr
      {0x48820800, Op::MTC2, 0},                            // mtc2 v0, $1
      {0xC8820000, Op::LWC2, 0},                            // lwc2 $2, 0(a0)
      {0x4A180001, Op::COP2, 0},                            // rtps
      {0x42000010, Op::RFE, 0},
      {0x0000000C, Op::SYSCALL, 0},
      {0xC0820000, Op::RESERVED, 0},                        // ll: MIPS II
      {0x46000000, Op::RESERVED, 0},                        // floating point
  };
  for (const Case& c : cases) {
    const xlate::Insn in = xlate::decode(c.word);
    EXPECT_EQ(in.op, c.op) << std::hex << c.word;
    EXPECT_EQ(xlate::tick_mask(in), c.mask) << std::hex << c.word;
  }
}

TEST(TranslatorImage, CopiedBiosCodeIsNamedByRomAndKeyedByItsRules) {
  xlate::Image rom;
  std::string error;
  ASSERT_TRUE(rom.load(xlate::Kind::Bios, "TestROM", TESTROM_ELF, error)) << error;
  const auto* kernel = rom.elf.find_symbol("k_flush_cache");
  const auto* shell = rom.elf.find_symbol("shell_main");
  const auto* boot = rom.elf.find_symbol("boot");
  ASSERT_TRUE(kernel && shell && boot);
  const uint32_t k = kernel->value, s = shell->value, b = boot->value;
  EXPECT_EQ(rom.section_of(k)->role, xlate::Role::Kernel);
  EXPECT_EQ(rom.section_of(s)->role, xlate::Role::Shell);
  EXPECT_EQ(rom.section_of(b)->role, xlate::Role::Rom);
  // Kernel: named and keyed by RAM address, labelled by its ROM copy (KSEG1).
  EXPECT_EQ(rom.name_address(k), k & 0x1FFFFFFF);
  EXPECT_EQ(rom.key_address(k), k & 0x1FFFFFFF);
  EXPECT_EQ(rom.label_value(k) & 0xFFF00000, 0xBFC00000u);
  EXPECT_EQ(rom.function_name(k), "TestROM_func_" + xlate::hex8(k & 0x1FFFFFFF));
  // Shell: named, keyed and labelled by its ROM copy.
  EXPECT_EQ(rom.name_address(s), rom.label_value(s) & 0x1FFFFFFF);
  EXPECT_EQ(rom.key_address(s) & 0xFFF00000, 0x1FC00000u);
  // ROM code: its physical address.
  EXPECT_EQ(rom.name_address(b), b & 0x1FFFFFFF);
  EXPECT_EQ(rom.label_value(b), b);
}

std::vector<uint32_t> labels_of(const std::vector<xlate::Unit>& units, uint32_t entry) {
  for (const auto& u : units)
    if (u.start == entry) return std::vector<uint32_t>(u.labels.begin(), u.labels.end());
  return {0xDEAD};
}

TEST(TranslatorLabels, BranchTargetsAndTableTargets) {
  xlate::Image branches;
  std::string error;
  ASSERT_TRUE(branches.load(xlate::Kind::Game, "game", BRANCHES_ELF, error)) << error;
  const auto units = xlate::build_units(branches);
  const auto* loop = branches.elf.find_symbol("count_loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(labels_of(units, loop->value), std::vector<uint32_t>{loop->value + 4});  // the loop's target

  // A switch through a table of code addresses in data: every target is a
  // label, so the jump through the table can be dispatched.
  const auto* sym = branches.elf.find_symbol("branch_case");
  const auto* table = branches.elf.find_symbol("branch_kinds");
  ASSERT_TRUE(sym && table);
  const auto found = labels_of(units, sym->value);
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t target = branches.word(table->value + 4 * i);
    EXPECT_NE(std::find(found.begin(), found.end(), target), found.end()) << std::hex << target;
  }
}

// The test ROM's dispatch rows: one per key, ascending; kernel code (entries
// and continuations) keyed by its RAM address while its continuations are
// labelled by the ROM copy; a kernel body row for every kernel row, whose code
// holds it; nothing keyed in the kernel window from outside the kernel.
TEST(TranslatorTables, BiosRowsAreSortedUniqueAndKernelCodeIsKeyedInRam) {
  xlate::Image rom;
  std::string error;
  ASSERT_TRUE(rom.load(xlate::Kind::Bios, "TestROM", TESTROM_ELF, error)) << error;
  const auto units = xlate::build_units(rom);
  xlate::BiosTables t;
  ASSERT_TRUE(xlate::bios_tables(rom, units, t, error)) << error;
  ASSERT_GT(t.rows.size(), 50u);
  const xlate::CodeSection* kernel = nullptr;
  for (const auto& s : rom.sections)
    if (s.role == xlate::Role::Kernel && s.exec) kernel = &s;
  ASSERT_NE(kernel, nullptr);
  const uint32_t k_lo = kernel->vma & 0x1FFFFFFF, k_end = k_lo + kernel->size;
  size_t kernel_rows = 0, kernel_continuations = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const auto& r = t.rows[i];
    if (i) {
      EXPECT_LT(t.rows[i - 1].key, r.key) << r.fn;
    }
    const bool in_kernel = r.key >= k_lo && r.key < k_end;
    EXPECT_EQ(in_kernel, (r.start & 0x1FFFFFFF) >= k_lo && (r.start & 0x1FFFFFFF) < k_end) << r.fn;
    if (!in_kernel) continue;
    ++kernel_rows;
    const size_t cont = r.fn.find("_cont_");
    if (cont == std::string::npos) continue;
    ++kernel_continuations;
    const uint32_t run = 0x80000000u | r.key;
    EXPECT_EQ(r.fn.substr(cont + 6), xlate::hex8(rom.label_value(run))) << r.fn;
    EXPECT_EQ(rom.label_value(run) & 0xFFF00000u, 0xBFC00000u) << r.fn;
  }
  EXPECT_GT(kernel_continuations, 0u);
  ASSERT_EQ(t.kernel_bodies.size(), kernel_rows);
  for (const auto& b : t.kernel_bodies) {
    EXPECT_LE(b.start, b.entry);
    EXPECT_LT(b.entry, b.end);
    EXPECT_TRUE(b.start >= k_lo && b.end <= k_end) << std::hex << b.entry;
  }
}

// A game's rows, index and ranges agree: rows ascending and unique, each
// indexed at its own word and nothing else indexed, each row's code range
// holding it, resume-label rows labelled with their own address.
TEST(TranslatorTables, GameIndexRowsAndRangesAgree) {
  xlate::GameInfo g;
  std::string error;
  g.present = true;
  ASSERT_TRUE(g.image.load(xlate::Kind::Game, "game", BRANCHES_ELF, error)) << error;
  g.units = xlate::build_units(g.image);
  xlate::GameTables t;
  ASSERT_TRUE(xlate::game_tables(g, t, error)) << error;
  ASSERT_FALSE(t.rows.empty());
  EXPECT_EQ(t.index_lo, t.rows.front().addr & 0x1FFFFFFF);
  size_t labels = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const auto& r = t.rows[i];
    if (i) {
      EXPECT_LT(t.rows[i - 1].addr, r.addr);
    }
    const uint32_t slot = ((r.addr & 0x1FFFFFFF) - t.index_lo) / 4;
    ASSERT_LT(slot, t.index.size());
    EXPECT_EQ(t.index[slot], i + 1) << std::hex << r.addr;
    ASSERT_LT(r.range, t.ranges.size());
    const auto& range = t.ranges[r.range];
    EXPECT_TRUE(r.addr >= range.first && r.addr < range.first + range.second) << std::hex << r.addr;
    if (r.label) {
      EXPECT_EQ(r.label, r.addr);
      ++labels;
    }
  }
  EXPECT_GT(labels, 0u);
  size_t indexed = 0;
  for (uint16_t n : t.index) indexed += n != 0;
  EXPECT_EQ(indexed, t.rows.size());

  // Without a game: no rows, no index.
  xlate::GameInfo none;
  ASSERT_TRUE(xlate::game_tables(none, t, error));
  EXPECT_TRUE(t.rows.empty() && t.index.empty() && t.ranges.empty());
}

// The guest symbol table: for each named function its name and func_ADDR,
// both again under resident/ (the main executable, identified by its first
// 16 bytes) or under "<name>-overlay/" (an overlay, by its whole body), in
// strcmp order; the digests are those of the identified bytes.
TEST(TranslatorSymbols, FourRowsPerNamedFunctionInNameOrder) {
  xlate::GameInfo g;
  std::string error;
  g.present = true;
  ASSERT_TRUE(g.image.load(xlate::Kind::Game, "game", BRANCHES_ELF, error)) << error;
  g.units = xlate::build_units(g.image);
  xlate::OverlayInfo ov;
  ASSERT_TRUE(ov.image.load(xlate::Kind::Overlay, "field", BRANCHES_ELF, error)) << error;
  ov.units = xlate::build_units(ov.image);
  g.overlays.push_back(std::move(ov));
  const xlate::SymbolTable t = xlate::symbol_table(g);
  ASSERT_FALSE(t.rows.empty());
  for (size_t i = 1; i < t.rows.size(); ++i) EXPECT_LE(std::strcmp(t.rows[i - 1].name.c_str(), t.rows[i].name.c_str()), 0);

  const tools::ElfSymbol* main_symbol = g.image.elf.find_symbol("main");
  ASSERT_NE(main_symbol, nullptr);
  const uint32_t main_at = main_symbol->value;
  auto rows_named = [&](const std::string& name) {
    std::vector<const xlate::SymbolRow*> found;
    for (const auto& r : t.rows)
      if (r.name == name) found.push_back(&r);
    return found;
  };
  const std::string func = "func_" + xlate::hex8(main_at);
  for (const std::string& name : {std::string("resident/main"), "resident/" + func, std::string("field-overlay/main"),
                                  "field-overlay/" + func}) {
    SCOPED_TRACE(name);
    const auto found = rows_named(name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->address, main_at);
    const xlate::SymbolIdentity& id = t.identities[found[0]->identity];
    EXPECT_EQ(id.address, main_at);
    std::vector<uint8_t> bytes;
    for (uint32_t a = id.address; a < id.address + id.length; ++a)
      bytes.push_back(uint8_t(g.image.word(a & ~3u) >> (8 * (a & 3))));
    EXPECT_EQ(id.digest, xlate::sha256(bytes.data(), bytes.size()));
    if (name.rfind("resident/", 0) == 0) EXPECT_EQ(id.length, 16u);
    else EXPECT_GT(id.length, 16u) << "an overlay function is identified by its body";
  }
  EXPECT_EQ(rows_named("main").size(), 2u) << "one in the executable, one in the overlay";
  EXPECT_EQ(rows_named(func).size(), 2u);
  xlate::GameInfo none;
  EXPECT_TRUE(xlate::symbol_table_source(xlate::symbol_table(none)).empty()) << "a build without a game has no table";
}

// The translator refuses a --mod-entry that is no hexadecimal address, that
// names no translated function entry, or that comes without a game, with a
// line of its own and nothing written.
TEST(TranslatorGame, ModEntriesMustNameTranslatedFunctionEntries) {
  std::string folder = test_support::temp_path("translator-mod-entry-XXXXXX");
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {"--mod-entry 8001zz00", "--mod-entry wants a hexadecimal address: 8001zz00"},
      {"--mod-entry 0x100000000", "--mod-entry wants a hexadecimal address: 0x100000000"},
      {"--mod-entry 0x80010002", "--mod-entry 0x80010002 is no translated function entry of"},
      {"--mod-entry 0x80010400 --none", "--mod-entry needs a game (not --none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command = std::string(PSX_TRANSLATE) + " game --elf " + HELLO_ELF + " --exe " + HELLO_EXE + " " + c.args + " --out " + folder + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(output.find(std::string("psx_translate: ") + c.error), std::string::npos) << output;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  std::filesystem::remove_all(folder);
}

// Runs the translator on hello with extra arguments into a fresh folder:
// its exit status, its output and the text of every file it wrote.
struct Translation {
  int status = -1;
  std::string output, code;
};

Translation translate_game(const char* elf, const char* exe, const std::string& args) {
  Translation t;
  std::string folder = test_support::temp_path("translator-hook-sites-XXXXXX");
  if (!mkdtemp(folder.data())) return t;
  const std::string command =
      std::string(PSX_TRANSLATE) + " game --elf " + elf + " --exe " + exe + " " + args + " --out " + folder + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) t.output += buffer;
    const int status = pclose(pipe);
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    FILE* f = fopen(entry.path().c_str(), "rb");
    if (!f) continue;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) t.code.append(buffer, n);
    fclose(f);
  }
  std::filesystem::remove_all(folder);
  return t;
}

Translation translate_hello(const std::string& args) { return translate_game(HELLO_ELF, HELLO_EXE, args); }

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Only the bare countdown (ADDIU r, r, -1 at the head, BNE r, $0 back to it,
// a NOP in the slot) leaves through the countdown exit: a loop stepping by
// two, one compared with another register and one with work in its delay
// slot keep the plain exit.
TEST(TranslatorCountdown, OnlyTheBareCountdownTakesTheCountdownExit) {
  xlate::Image branches;
  std::string error;
  ASSERT_TRUE(branches.load(xlate::Kind::Game, "game", BRANCHES_ELF, error)) << error;
  const auto* head = branches.elf.find_symbol("countdown_head");
  ASSERT_NE(head, nullptr);
  const Translation t = translate_game(BRANCHES_ELF, BRANCHES_EXE, "");
  ASSERT_EQ(t.status, 0) << t.output;
  char want[80];
  snprintf(want, sizeof want, "psx_gen_exit_countdown(ctx, &st, 0x%08Xu, 4, 1)", head->value);
  EXPECT_NE(t.code.find(want), std::string::npos) << want;
  // The other is the bare countdown inside the poll loop of poll_shapes.
  const auto* inner = branches.elf.find_symbol("poll_inner");
  ASSERT_NE(inner, nullptr);
  snprintf(want, sizeof want, "psx_gen_exit_countdown(ctx, &st, 0x%08Xu, 13, 1)", inner->value);
  EXPECT_NE(t.code.find(want), std::string::npos) << want;
  EXPECT_EQ(occurrences(t.code, "psx_gen_exit_countdown("), 2u);
}

// Only the pure poll loops (one I_STAT load, with or without an inner
// countdown, the spin register counted down to a BNE back to the head) leave
// through the poll exit: the loops of poll_shapes that store and that poll
// RAM keep the plain exit, and every branch leaving a pure loop's body, and
// its end, forget the noted pass.
TEST(TranslatorPollLoop, OnlyThePurePollLoopsTakeThePollExit) {
  xlate::Image branches;
  std::string error;
  ASSERT_TRUE(branches.load(xlate::Kind::Game, "game", BRANCHES_ELF, error)) << error;
  const auto* head = branches.elf.find_symbol("poll_head");
  const auto* spin_out = branches.elf.find_symbol("poll_spin_out");
  ASSERT_NE(head, nullptr);
  ASSERT_NE(spin_out, nullptr);
  const Translation t = translate_game(BRANCHES_ELF, BRANCHES_EXE, "");
  ASSERT_EQ(t.status, 0) << t.output;
  char want[120];
  // 11 words, spin register t2 (10), I_STAT at 0x1070 from t9 (25).
  snprintf(want, sizeof want, "psx_gen_exit_poll(ctx, &st, 0x%08Xu, 11, 10, 25, 0x00001070u, 0x1F801070u)",
           head->value);
  EXPECT_NE(t.code.find(want), std::string::npos) << want;
  // poll_spin_out's loop: its 8 words after the two that set it up.
  snprintf(want, sizeof want, "psx_gen_exit_poll(ctx, &st, 0x%08Xu, 8, 10, 25, 0x00001070u, 0x1F801070u)",
           spin_out->value + 8);
  EXPECT_NE(t.code.find(want), std::string::npos) << want;
  EXPECT_EQ(occurrences(t.code, "psx_gen_exit_poll("), 2u);
  EXPECT_EQ(occurrences(t.code, "g_psx_poll_noted = 0;"), 4u);
}

std::string write_list(const std::string& text) {
  std::string path = test_support::temp_path("translator-hook-list-XXXXXX");
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  if (write(fd, text.data(), text.size()) != ssize_t(text.size())) path[0] = 0;
  close(fd);
  return path;
}

// Route sites from a list: each kind compiles its own call at the start of
// a block that begins at the site (a new block where the site lies inside
// one; an observed site's second call after its instruction), by address or
// by symbol; a site whose word differs, that lies in a
// delay slot or whose symbol the image lacks gets no call and is reported
// at the end, and the translation still succeeds.
TEST(TranslatorHookSites, ListedSitesCompileTheirCallsAndUnheldOnesAreReported) {
  // hello's main: lui a0 / addiu sp / sw ra / jal bios_puts / (delay) addiu a0 / lw ra ...
  const std::string list = write_list(
      "# route sites\n"
      "bypass-leave main 0x3C048001\n"
      "resident-observe 80010CA8 AFBF0014   # inside the first block\n"
      "bypass 0x80010CB4 0x8FBF0014\n"
      "\n"
      "bypass 0x80010CB0 0x24840DFC\n"
      "bypass main 0x00000000\n"
      "bypass no_such_routine 0x3C048001\n");
  ASSERT_FALSE(list.empty());
  const Translation t = translate_hello("--hook-sites " + list);
  unlink(list.c_str());
  ASSERT_EQ(t.status, 0) << t.output;
  const std::string leave = "if (psx_od_render_auth_native_ft4_bypass(ctx, 0x80010CA0u, 0x3C048001u)) {\n"
                            "    psx_gen_refresh(&st);\n"
                            "    if (!ctx->pending_pc) ctx->pending_pc = ctx->gpr[31];\n"
                            "    goto epilogue;\n";
  EXPECT_NE(t.code.find(leave), std::string::npos);
  const size_t observe = t.code.find("psx_od_render_auth_resident_ft4_observe(ctx, 0, 0x80010CA8u, 0xAFBF0014u);");
  const size_t store = t.code.find("// 80010CA8: AFBF0014");
  ASSERT_NE(observe, std::string::npos);
  EXPECT_LT(observe, store) << "the call comes before the site's instruction";
  const size_t after = t.code.find("psx_od_render_auth_resident_ft4_observe(ctx, 1, 0x80010CA8u, 0xAFBF0014u);");
  ASSERT_NE(after, std::string::npos);
  EXPECT_GT(after, store) << "and again after it";
  EXPECT_LT(after, t.code.find("// 80010CAC:")) << "before the next instruction";
  EXPECT_NE(t.code.find("psx_gen_fetch(ctx, &st, 0x80010CA8u);"), std::string::npos) << "the site starts a block";
  EXPECT_NE(t.code.find("(void)psx_od_render_auth_native_ft4_bypass(ctx, 0x80010CB4u, 0x8FBF0014u);"),
            std::string::npos);
  EXPECT_EQ(t.code.find("0x80010CB0u, 0x24840DFCu"), std::string::npos) << "no call in a delay slot";
  EXPECT_EQ(t.code.find("0x00000000u);"), std::string::npos);
  const char* reported[] = {"hook site bypass 0x80010CB0 0x24840DFC (line 6)", "hook site bypass main 0x00000000 (line 7)",
                            "hook site bypass no_such_routine 0x3C048001 (line 8)"};
  for (const char* r : reported) EXPECT_NE(t.output.find(r), std::string::npos) << r << "\n" << t.output;
  EXPECT_EQ(t.output.find("line 2"), std::string::npos) << t.output;
  EXPECT_EQ(t.output.find("line 3"), std::string::npos) << t.output;
}

// A malformed list stops the translation with the line at fault.
TEST(TranslatorHookSites, MalformedListsAreRefusedWithTheirLine) {
  struct Case {
    const char* list;
    const char* error;
  } cases[] = {
      {"jump main 0x0\n", "hook site line 1: unknown kind jump"},
      {"\nbypass main\n", "hook site line 2: wants a kind, an address or symbol, and an instruction word"},
      {"bypass main 0x0 extra\n", "hook site line 1: unexpected extra"},
      {"bypass main 0xZZ\n", "hook site line 1: the instruction word is not hexadecimal: 0xZZ"},
      {"bypass 0x1FFFFFFFF 0x0\n", "hook site line 1: the address is not hexadecimal: 0x1FFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<xlate::HookSite> sites;
    std::string error;
    EXPECT_FALSE(xlate::parse_hook_sites(c.list, sites, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  const std::string list = write_list("bypass main\n");
  const Translation t = translate_hello("--hook-sites " + list);
  unlink(list.c_str());
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.output.find("hook site line 1: wants a kind"), std::string::npos) << t.output;
  EXPECT_TRUE(t.code.empty()) << "nothing written";
}

// Widescreen sites from a list, on the widescreen guest program (its sites
// carry ws_site_* labels): each is compiled where its instruction fits its
// kind, a delay slot included, by symbol or by address and with or without
// its word; a sprite tag goes first at a function entry. A site whose
// instruction is of another sort, whose word differs, that is no function
// entry or whose symbol the image lacks is reported at the end, and the
// translation still succeeds.
TEST(TranslatorWsSites, ListedSitesCompileWhereTheirInstructionFits) {
  const std::string list = write_list(
      "# widescreen sites\n"
      "screen-bias ws_site_bias\n"
      "world-range ws_site_range 0x2D22018F  # its word\n"
      "bltz ws_site_edge_left\n"
      "slti ws_site_edge_right   # a delay slot\n"
      "keep-0 ws_site_keep\n"
      "sprite-tag cull_object\n"
      "slti ws_site_bias\n"
      "angle ws_site_range\n"
      "screen-bias ws_site_bias 0x00000000\n"
      "sprite-tag ws_site_angle\n"
      "depth no_such_routine\n");
  ASSERT_FALSE(list.empty());
  const Translation t = translate_game(WS_ELF, WS_EXE, "--ws-sites " + list);
  unlink(list.c_str());
  ASSERT_EQ(t.status, 0) << t.output;
  const char* compiled[] = {
      "#include \"runtime/gpu/widescreen/ws_hooks.h\"",
      "w = 0x25090027u, a = ctx->gpr[8], b = 0x00000027u, r = psx_ws_guest_cull_screen_bias(a, b);",
      "r = psx_ws_guest_cull_world_range(a, b);",
      "const bool taken = psx_ws_cull_bltz(ctx->gpr[8]) != 0;",
      "w = 0x29090140u, a = ctx->gpr[8], b = 0x00000140u, r = psx_ws_cull_slti(a, b);",
      "r = psx_ws_cull_keep_result((uint32_t)((int32_t)a < (int32_t)b), 0u);",
  };
  for (const char* c : compiled) EXPECT_NE(t.code.find(c), std::string::npos) << c;
  const size_t entry = t.code.find("g_psx_last_fn_entry = 0x80011360u;"), tag = t.code.find("psx_ws_sprite_tag(ctx);");
  ASSERT_NE(tag, std::string::npos);
  EXPECT_LT(entry, tag) << "the tag on the entry path";
  EXPECT_EQ(t.code.find("psx_ws_sprite_tag(ctx);", tag + 1), std::string::npos) << "once";
  EXPECT_EQ(t.code.find("psx_ws_angle_widen"), std::string::npos);
  for (int line = 8; line <= 12; ++line)
    EXPECT_NE(t.output.find("(line " + std::to_string(line) + ") is held by no translated image"), std::string::npos)
        << line << "\n" << t.output;
  EXPECT_EQ(t.output.find("widescreen site screen-bias ws_site_bias (line 2)"), std::string::npos) << t.output;
}

// A malformed list, two sites at one address of an image, or a list without
// a game stop the translation with the line at fault and nothing written.
TEST(TranslatorWsSites, BadListsAreRefusedWithTheirLine) {
  struct Case {
    const char* list;
    const char* error;
  } cases[] = {
      {"cull main\n", "widescreen site line 1: unknown kind cull"},
      {"\nslti\n", "widescreen site line 2: wants a kind and an address or symbol"},
      {"slti main 0x0 extra\n", "widescreen site line 1: unexpected extra"},
      {"slti main 0xZZ\n", "widescreen site line 1: the instruction word is not hexadecimal: 0xZZ"},
      {"slti 0x1FFFFFFFF\n", "widescreen site line 1: the address is not hexadecimal: 0x1FFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<xlate::WsSite> sites;
    std::string error;
    EXPECT_FALSE(xlate::parse_ws_sites(c.list, sites, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  struct Run {
    const char* list;
    const char* args;
    const char* error;
  } runs[] = {
      {"slti ws_site_edge_right\nslti ws_site_edge_right\n", "",
       "widescreen site line 2: 0x800113B4 of image game holds the site of line 1 already"},
      {"slti main\n", "--none", "--ws-sites needs a game (not --none)"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.list);
    const std::string list = write_list(r.list);
    const Translation t = translate_game(WS_ELF, WS_EXE, std::string(r.args) + " --ws-sites " + list);
    unlink(list.c_str());
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.output.find(r.error), std::string::npos) << t.output;
    EXPECT_TRUE(t.code.empty()) << "nothing written";
  }
}

// An overlay's site is placed in the overlay image that holds it: the
// demo's scene overlay, whose frame builder tags sprites.
TEST(TranslatorWsSites, AnOverlaysSiteIsPlacedInItsImage) {
  const std::string list = write_list("sprite-tag scene_draw\n");
  const Translation t = translate_game(DEMO_ELF, DEMO_EXE,
                                       std::string("--overlay scene=") + DEMO_SCENE_ELF + "," + DEMO_SCENE_BIN +
                                           " --ws-sites " + list);
  unlink(list.c_str());
  ASSERT_EQ(t.status, 0) << t.output;
  const size_t tag = t.code.find("psx_ws_sprite_tag(ctx);");
  ASSERT_NE(tag, std::string::npos) << t.output;
  const size_t body = t.code.rfind("PSX_GEN_FN void ", tag);
  EXPECT_EQ(t.code.compare(body, 19, "PSX_GEN_FN void ov_"), 0) << t.code.substr(body, 80);
  EXPECT_EQ(t.output.find("widescreen site"), std::string::npos) << t.output;
}

// game.toml's widescreen tables as the translator's list: KSEG0 addresses,
// the keep sites' forced results in their kinds, the words where the file
// gives them, the semantic lists merged as start-up merges them (the later
// list's kind wins); a file that does not load is refused with its error.
TEST(WidescreenSites, TheListFollowsTheGameToml) {
  char folder[] = "/tmp/widescreen-sites-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder, toml = dir + "/game.toml", out = dir + "/sites.txt";
  const std::string game = "[game]\nname = \"t\"\nexe = \"t.exe\"\nload_address = \"80010000\"\n"
                           "entry_pc = \"80010000\"\ntext_size = \"1000\"\n[zudeduiler]\nseeds = \"s.txt\"\n";
  const auto tool = [&](const std::string& text, std::string& output) {
    FILE* f = fopen(toml.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    const std::string command = std::string(WIDESCREEN_SITES) + " " + toml + " " + out + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    output.clear();
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string output;
  ASSERT_EQ(tool(game +
                     "[widescreen]\nsprite_tag_funcs = [\"80012000\"]\nsprite_anchor_addr = \"80090000\"\n"
                     "[widescreen.cull]\nslti_lower_sites = [\"00011000\"]\nbltz_sites = [\"80011004\"]\n"
                     "[widescreen.cull.semantic]\nscreen_bias_sites = [\"80011010\", \"80011014\"]\n"
                     "world_range_sites = [\"80011014\"]\n"
                     "[[widescreen.cull.keep]]\naddress = \"80011020\"\nexpected = \"0x2C82000A\"\nresult = 1\n",
                 output),
            0)
      << output;
  std::ifstream list(out);
  const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "# The widescreen sites of game.toml, written by widescreen_sites.\n"
            "slti-lower 0x80011000\n"
            "bltz 0x80011004\n"
            "sprite-tag 0x80012000\n"
            "screen-bias 0x80011010\n"
            "world-range 0x80011014\n"
            "keep-1 0x80011020 0x2C82000A\n");
  EXPECT_NE(tool(game + "[widescreen.cull]\nslti_sites = [\"zz\"]\n", output), 0);
  EXPECT_NE(output.find("widescreen_sites: "), std::string::npos) << output;
  std::filesystem::remove_all(dir);
}

}  // namespace
