// Dirty-RAM evidence: dirty pages by position and by store, the text-image
// guard (armed only by text matching the compiled digest, the 256-byte rule,
// blessing, exact range checks), the overlay watch and kernel bless.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "device_doubles.h"
#include "rom_fixture.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"

// What the generated glue of a compiled main executable exports; this test
// program plays that glue (size 0: no compiled executable).
extern "C" {
// Checks how the runtime decides whether compiled code may still stand for what is in RAM. The
// fixture builds a patterned text image, copies it into RAM and registers it under a digest; tests
// then change bytes, either through psx_write_* so that the store tracking sees them or straight
// through the ram pointer so that it does not, and ask again. The kernel tests do the same with a
// RAM window compared against the ROM. Much of the state is global, so the fixtures set it up
// before each test and put it back afterwards.
__attribute__((visibility("default"))) uint32_t psx_game_compiled_text_address = 0;
__attribute__((visibility("default"))) uint32_t psx_game_compiled_text_size = 0;
__attribute__((visibility("default"))) uint8_t psx_game_compiled_text_sha256[32] = {};
}

namespace {

// Three 4 KiB pages, 0x10000 to 0x12FFF, so a test can spoil one page and still have clean ones to
// compare with.
constexpr uint32_t kTextLo = 0x10000, kTextBytes = 0x3000;

class DirtyRamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_init(rom_fixture::bios_image(PSX_BIOS_BYTES).c_str());
    device_doubles::reset();
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
    image.resize(kTextBytes);
    // Neighbouring bytes differ, and the value at any offset can be worked out: offset 0x10 holds
    // 16 * 7 + 3 = 0x73.
    for (uint32_t i = 0; i < kTextBytes; ++i) image[i] = uint8_t(i * 7 + 3);
    ram = memory_get_ram_ptr();
  }
  void TearDown() override {
    // These globals outlive the fixture object; size 0 puts back the state without a compiled
    // executable for the next test.
    psx_game_compiled_text_size = 0;
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
  }
  // Loads the text into RAM as the BIOS would and registers it, with the
  // compiled digest taken from `compiled` (the text the code was built from).
  void load_text(const std::vector<uint8_t>& compiled) {
    // A direct copy does not pass through the bus, so loading the text is not itself seen as guest
    // stores.
    memcpy(ram + kTextLo, image.data(), kTextBytes);
    psx_game_compiled_text_address = 0x80000000 | kTextLo;
    // An empty vector gives size 0, the mark of a build without a compiled executable; the digest
    // is then left as it was.
    psx_game_compiled_text_size = uint32_t(compiled.size());
    if (!compiled.empty()) psx_sha256_compute(compiled.data(), compiled.size(), psx_game_compiled_text_sha256);
    // Comes last, because the address, size and digest set above are what registration judges the
    // text by. The runtime goes on using image's own buffer (a bless writes into it), so image
    // must not be resized afterwards.
    dirty_ram_register_text_image(kTextLo, image.data(), kTextBytes);
  }
  std::vector<uint8_t> image;
  uint8_t* ram = nullptr;
};

TEST_F(DirtyRamTest, DirtyByPositionAndByStore) {
  struct Case {
    const char* name;
    uint32_t text_lo, address;
    int dirty;
  } cases[] = {
      {"below the floor, clean page", 0x10000, 0x97FFC, 0},
      {"the floor itself", 0x10000, 0x98000, 1},
      {"top of RAM", 0x10000, 0x1FFFFF, 1},
      {"beyond RAM", 0x10000, 0x200000, 0},
      {"kernel page never written", 0x10000, 0x8000, 0},
      {"between 0x10000 and a text start of 0x10800", 0x10800, 0x10400, 1},
      {"the text start itself", 0x10800, 0x10800, 0},
      {"0xFFFF is kernel, not before the text", 0x10800, 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    // The text start moves from case to case, and the loop's last value is undone below before the
    // store checks.
    g_text_image_lo = c.text_lo;
    EXPECT_EQ(dirty_ram_is_dirty(c.address), c.dirty) << c.name;
  }
  g_text_image_lo = 0x10000;
  uint32_t gen = g_dirty_ram_code_gen;
  psx_write_word(0x80008004, 0x1234);  // a kernel-area store
  EXPECT_EQ(dirty_ram_is_dirty(0x8000), 1);
  // The generation moves when a page goes from clean to dirty, not at each store.
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  psx_write_word(0x80008008, 0x1234);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "the page was already dirty";
  psx_write_word(0x80020000, 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x20000), 0) << "stores above the kernel area mark nothing";
}

TEST_F(DirtyRamTest, ExecutableRangesAndTheBootBaseline) {
  // Covers 0x20FFF and 0x21000, the last byte of one page and the first of the next.
  dirty_ram_mark_executable_range(0x20FFF, 2);  // straddles two pages
  EXPECT_EQ(dirty_ram_is_dirty(0x20000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x21000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x22000), 0);
  // In 32 bits the sum is 0x1FEFFF, below the start, so a plain start-to-end loop would mark
  // nothing.
  dirty_ram_mark_executable_range(0x1FF000, 0xFFFFFFFF);  // the end wraps: the rest of RAM
  // Reads the bitmap itself, since dirty_ram_is_dirty() answers 1 by position for anything from
  // 0x98000 up. Page 0x1FF is word 15, bit 31, the last bit of the map.
  EXPECT_EQ(dirty_ram_get_bitmap_word(0x1FF000 >> 17) >> ((0x1FF000 >> 12) & 31) & 1, 1u);
  dirty_ram_mark_executable_range(0x4000, 4);
  dirty_ram_clear_image_baseline();  // the BIOS loaded the executable: not run-time code
  EXPECT_EQ(dirty_ram_is_dirty(0x20000), 0);
  EXPECT_EQ(dirty_ram_is_dirty(0x4000), 1) << "the kernel area keeps its bits";
  // 16 words of 32 bits are 512 pages of 4 KiB, the whole 2 MiB.
  EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
  uint32_t words[16] = {1u << 5};
  // The length is in bytes: 16 words of 4. The new words replace the old map, so page 5 becomes
  // dirty and page 4, marked above, becomes clean.
  dirty_ram_set_bitmap_words(words, 64);
  EXPECT_EQ(dirty_ram_is_dirty(0x5000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x4000), 0);
}

TEST_F(DirtyRamTest, GuardArmsOnlyForTheCompiledText) {
  struct Case {
    const char* name;
    bool compiled;   // the build carries a compiled main executable
    bool same_text;  // ... translated from this very text
    int armed;
    const char* message;  // expected on standard error, empty for none
  } cases[] = {
      {"same text", true, true, 1, ""},
      {"another revision of the game", true, false, 0, "SHA-256 mismatch"},
      {"no compiled executable", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> compiled = image;
    // One flipped bit at an unchanged size, so the digest alone can tell the two texts apart.
    if (!c.same_text) compiled[0x1234] ^= 1;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    load_text(c.compiled ? compiled : std::vector<uint8_t>{});
    fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dirty_ram_text_image_registered(), c.armed) << c.name;
    if (*c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    } else {
      EXPECT_EQ(err, "") << c.name;
    }
    if (!c.compiled) {
      EXPECT_NE(out.find("no compiled main executable"), std::string::npos) << out;
    }
    // Unarmed, no compiled main-executable function may run.
    PsxCodeRange range = {0x80010100, 0x40};
    // RAM equals the registered image in all three cases, so a 0 here comes from the unarmed guard
    // and not from a byte compare.
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&range, 1), c.armed) << c.name;
  }
}

TEST_F(DirtyRamTest, TextGuardCompares256BytesFromTheAddress) {
  load_text(image);
  ASSERT_EQ(dirty_ram_text_image_registered(), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 1);
  psx_write_byte(0x80010010, image[0x10]);  // the same byte: nothing changes
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
  psx_write_byte(0x80010010, image[0x10] ^ 0xFF);
  // Page 0x10000 >> 12 = 16, hence bit 16 of word 0.
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 16);
  // This must be asked before the next line: the window 0x10020 to 0x1011F misses the changed
  // byte, but the failed check at 0x10000 marks the whole page as diverged.
  EXPECT_EQ(dirty_ram_text_native_ok(0x10020), 1) << "the 256 bytes from 0x10020 still match";
  EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 0);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10020), 0) << "a diverged page answers 0 for good";
  EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1) << "other pages are unaffected";
  uint8_t now = ram[0x10010];
  // Blessing accepts the byte now in RAM as the expected one and also lifts the page's diverged
  // mark, so both addresses pass again.
  dirty_ram_text_bless(0x10010, &now, 1);
  EXPECT_EQ(image[0x10], now) << "blessing writes into the image";
  EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10020), 1);
}

TEST_F(DirtyRamTest, RangesCompareExactlyAndRecordTheMismatch) {
  load_text(image);
  // Offset 0x150 holds 0x33 in the image, so RAM now has 0x69 there.
  psx_write_byte(0x80010150, image[0x150] ^ 0x5A);
  struct Case {
    const char* name;
    PsxCodeRange range;
    int ok;
  } cases[] = {
      {"range over the change", {0x80010100, 0x100}, 0},
      {"range before it, same page", {0x80010000, 0x150}, 1},
      {"range in a clean page", {0x80011000, 0x100}, 1},
      {"KSEG1 form", {0xA0010100, 0x100}, 0},
      {"starts before the image", {0x8000FF00, 0x200}, 0},
      {"runs past the image", {0x80012F00, 0x200}, 0},
      {"empty", {0x80011000, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(0, &c.range, 1), c.ok) << c.name;
  uint64_t mismatches = 0;
  DirtyRamTextMismatch last{};
  dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
  // Two ranges reached the changed byte, the KSEG0 and the KSEG1 form. Ranges refused for their
  // bounds or for being empty compare no bytes and are not counted as mismatches.
  EXPECT_EQ(mismatches, 2u);
  // The last mismatch came from the KSEG1 case, yet the record holds the physical address.
  EXPECT_EQ(last.range_start, 0x10100u);
  EXPECT_EQ(last.address, 0x10150u);
  EXPECT_EQ(last.ram_byte, uint32_t(image[0x150] ^ 0x5A));
  EXPECT_EQ(last.image_byte, image[0x150]);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u) << "range checks never mark pages diverged";
  // The two mismatches plus the three ranges refused for their bounds or length.
  EXPECT_EQ(dirty_ram_text_native_blocked(), 5u);
  // The first range is clean; the second, 0x10140 to 0x1015F, holds the changed byte.
  PsxCodeRange two[] = {{0x80011000, 0x10}, {0x80010140, 0x20}};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(two, 2), 0) << "every range must pass";
}

TEST_F(DirtyRamTest, OverlayWatchGenerations) {
  // Watches a single word, although the generations are counted per page.
  overlay_watch_set_range(0x100000, 4);
  uint32_t before = overlay_watch_pagegen_sum(0x100000, 0x1000);
  psx_write_word(0x80100004, 1);  // same page, unwatched word
  EXPECT_EQ(overlay_watch_pagegen_sum(0x100000, 0x1000), before);
  psx_write_word(0x80100000, 1);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x100000, 0x1000), before + 1);
  overlay_watch_clear_range(0x100000, 4);
  psx_write_word(0x80100000, 2);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x100000, 0x1000), before + 1);
  uint32_t all = overlay_watch_pagegen_sum(0, 0x200000);
  overlay_watch_invalidate_after_ram_restore();
  // The sum covers 512 pages and each moves by one, so whatever was cached against an old
  // generation no longer matches after a restore.
  EXPECT_EQ(overlay_watch_pagegen_sum(0, 0x200000), all + 512) << "every page of 2 MiB moved";
  EXPECT_EQ(overlay_watch_pagegen_sum(0x100000, 0), 0u);
}

// A kernel window [0x500, 0x600) copied from ROM offset 0x100, two bodies,
// one patch range inside the first.
const PsxKernelBodyRow kBodies[] = {{0x500, 0x500, 0x540}, {0x540, 0x540, 0x580}};
// The end is exclusive: 0x51F may differ from the ROM, 0x520 may not.
const PsxKernelPatchRange kPatches[] = {{0x510, 0x520}};

class KernelBlessTest : public DirtyRamTest {
 protected:
  void SetUp() override {
    DirtyRamTest::SetUp();
    // A second copy of the ROM contents, used to fill the window and as the reference for direct
    // compares.
    rom.resize(PSX_BIOS_BYTES);
    for (uint32_t o = 0; o < PSX_BIOS_BYTES; ++o) rom[o] = rom_fixture::rom_byte(o);
    arm();
  }
  // The active BIOS's kernel tables, bless undecided, RAM holding the ROM copy.
  void arm() {
    psx_bios_image = {};
    psx_bios_image.kbless_ram_lo = 0x500;
    psx_bios_image.kbless_ram_hi = 0x600;
    psx_bios_image.kbless_rom_off = 0x100;
    psx_bios_kernel_bodies = kBodies;
    psx_bios_kernel_body_count = 2;
    psx_bios_kernel_patch_ranges = kPatches;
    psx_bios_kernel_patch_range_count = 1;
    // Forgets the answers kept from an earlier case, so the next question compares bytes again.
    psx_kernel_bless_reset_for_boot();
    // RAM 0x500 takes ROM 0x100 and RAM 0x5FF takes ROM 0x1FF. The bytes go in behind the bus.
    for (uint32_t x = 0x500; x < 0x600; ++x) ram[x] = rom[0x100 + x - 0x500];
  }
  void TearDown() override {
    // The tables are globals that point at this test's rows; clear them before the base fixture's
    // teardown so later tests see no kernel window.
    psx_bios_image = {};
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
    psx_kernel_bless_reset_for_boot();
    DirtyRamTest::TearDown();
  }
  std::vector<uint8_t> rom;
};

TEST_F(KernelBlessTest, BodiesRunWhileTheyMatchTheRom) {
  struct Case {
    const char* name;
    uint32_t changed;  // RAM byte flipped before the question, 0 none
    uint32_t pc;
    int ok;
  } cases[] = {
      {"untouched body", 0, 0x500, 1},
      {"patched inside a patch range", 0x514, 0x500, 1},
      {"changed outside the patch ranges", 0x530, 0x500, 0},
      {"the other body is unaffected", 0x530, 0x540, 1},
      {"not a body entry", 0, 0x504, 0},
      {"outside the window", 0, 0x700, 0},
      {"KSEG0 form is not a RAM key", 0, 0x80000500, 0},
  };
  for (const Case& c : cases) {
    arm();
    // Flipped directly in RAM, so only the compare made by the question can notice it. Zero means
    // no change.
    if (c.changed) ram[c.changed] ^= 0xFF;
    EXPECT_EQ(psx_kernel_bless_dispatchable(c.pc), c.ok) << c.name;
    // Asked again without re-arming, so the kept answer must agree with the first.
    EXPECT_EQ(psx_kernel_bless_dispatchable(c.pc), c.ok) << c.name << " (remembered)";
  }
}

TEST_F(KernelBlessTest, AnswersAreKeptUntilTheBodyIsWritten) {
  PsxKernelBlessStats s0{}, s{};
  psx_kernel_bless_stats(&s0);  // the counters live for the process
  ram[0x530] ^= 0xFF;
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
  ram[0x530] ^= 0xFF;  // repaired behind the bus's back: still rejected
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
  // Writes back the value already there: the store itself drops the kept answer, even though no
  // byte changes.
  psx_write_byte(0x80000530, ram[0x530]);  // a store into the body resets it
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  psx_write_byte(0x80000544, ram[0x544] ^ 1);  // the second body only
  psx_kernel_bless_stats(&s);
  EXPECT_EQ(s.bodies, 2u);
  // The first body is still blessed; the store at 0x544 returned the second to undecided.
  EXPECT_EQ(s.blessed, 1u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
  // 0x5F0 lies in the window but in neither body, and still every answer is dropped.
  dirty_ram_mark_executable_range(0x5F0, 0x100);  // overlaps the window: every body
  psx_kernel_bless_stats(&s);
  EXPECT_EQ(s.blessed, 0u);
  // Rejected were the first body at the start and the second after its byte changed. The repeated
  // question after the repair used the kept answer and adds nothing.
  EXPECT_EQ(s.rejected - s0.rejected, 2u);
  // Compares ran for the first body twice (rejected, then blessed) and for the second twice
  // (blessed, then rejected).
  EXPECT_EQ(s.verifications - s0.verifications, 4u);
  EXPECT_EQ(s.patch_ranges, 1u);
  EXPECT_GT(s.patch_skips, s0.patch_skips);
}

TEST_F(KernelBlessTest, PatchCompareSkipsTheRanges) {
  // Passed in directly, so this list and not the installed kPatches decides what is skipped. The
  // third range lies beyond every compare below.
  const PsxKernelPatchRange ranges[] = {{0x508, 0x510}, {0x520, 0x528}, {0x600, 0x610}};
  struct Case {
    uint32_t changed, start, end;
    int differs;
    uint64_t skips;
  } cases[] = {
      {0, 0x500, 0x540, 0, 2},     {0x50C, 0x500, 0x540, 0, 2}, {0x510, 0x500, 0x540, 1, 1},
      {0x524, 0x510, 0x530, 0, 1}, {0x500, 0x500, 0x500, 0, 0}, {0x52C, 0x524, 0x530, 1, 1},
  };
  for (const Case& c : cases) {
    arm();
    if (c.changed) ram[c.changed] ^= 0xFF;
    uint64_t skips = 0;
    // A RAM address maps to ROM offset 0x100 + (address - 0x500). A change at 0x510 is just past
    // the first range, so it counts and ends the compare after one skip; starting at 0x524, inside
    // the second range, skips the rest of it and then finds 0x52C.
    EXPECT_EQ(psx_kernel_patch_cmp(ranges, 3, ram, rom.data(), 0x500, 0x100, c.start, c.end, &skips), c.differs)
        << std::hex << c.changed << " " << c.start;
    EXPECT_EQ(skips, c.skips) << std::hex << c.changed << " " << c.start;
  }
  EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 3, 0x528), 1);
  EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 3, 0x524), 0);
  // This form uses the installed table, where 0x520 ends the patch range; in the local list 0x520
  // is a start.
  EXPECT_EQ(psx_kernel_patch_range_ends_at(0x520), 1);
}

TEST_F(KernelBlessTest, WindowBeyondTheRomIsFatal) {
  // 0x7FF01 + 0x100 = 0x80001, while the ROM has 0x80000 bytes.
  psx_bios_image.kbless_rom_off = 0x7FF01;  // one byte too far
  // The bounds are checked when a body is first asked about. The call runs in a child process, so
  // its exit does not end the test program.
  EXPECT_EXIT(psx_kernel_bless_dispatchable(0x500), ::testing::ExitedWithCode(1),
              "FATAL: psx_bios_image kbless window \\[0x7FF01,\\+0x100\\) exceeds the 524288-byte ROM");
}

}  // namespace
