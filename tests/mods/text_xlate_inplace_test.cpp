// In-place translation on guest memory from the test ROM (glyph labels,
// messages, separators, polled at dispatch), VRAM glyph patches through the
// GPU's uploads, and the diagnostics' JSON.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/code_range.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "support/json_check.h"

// The compiled text's digest, so the text-image guard arms (no generated game here).
extern "C" {
// The size is 0 except while a test of this file runs: SetUp fills all three values and TearDown
// puts the size back, so other tests find no compiled text.
__attribute__((visibility("default"))) uint32_t psx_game_compiled_text_address = 0;
__attribute__((visibility("default"))) uint32_t psx_game_compiled_text_size = 0;
__attribute__((visibility("default"))) uint8_t psx_game_compiled_text_sha256[32] = {};
}

namespace {

using Bytes = std::vector<uint8_t>;

// An offset into RAM, seen by the CPU as 0x80010000 to 0x80011FFF. The label at 0x80010100
// therefore lies inside the program's text and the other records outside it.
constexpr uint32_t kTextLo = 0x10000, kTextBytes = 0x2000;

// Four glyph labels, four messages, two separators and one patch; the counts in the tests below
// rest on these numbers. The patch's hex is read as halfwords with the low byte first, so "0100"
// is pixel 1 and "0a00" is pixel 10.
const char* const kFile =
    // glyph labels at 0x80040000..
    "[[glyph_label]]\naddr = 0x80040000\nsrc_hex = \"82a0\"\nen = \"ABCD\"\nwidth = 7\n"
    "[[glyph_label]]\naddr = 0x80040010\nsrc_hex = \"82\"\nen = \"A\"\nwidth = 1\n"
    "[[glyph_label]]\naddr = 0x80040020\nsrc_hex = \"82a2\"\nen = \"A\\\"\"\nwidth = 8\n"
    "[[glyph_label]]\naddr = 0x80010100\nsrc_hex = \"82a4\"\nen = \"AB\"\n"  // inside the program's text
    // messages at 0x80041000..
    "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"ABC\"\nram_addr = 0x80041000\n"
    "[[entry]]\nsrc_hex = \"82a482a682a8\"\nen = \"A\"\nterm = \"none\"\nram_addr = 0x80041010\n"
    "[[entry]]\nsrc_hex = \"82aa82ac82ae\"\nen = \"A\"\nterm = \"ffff\"\nram_addr = 0x80041020\n"
    "[[entry]]\nsrc_hex = \"82b082b282b482b6\"\nen = \"A\\nB\"\nram_addr = 0x80041030\n"
    // separators
    "[[msg_sep]]\naddr = 0x80042000\n[[msg_sep]]\naddr = 0x80042010\n"
    // a 2 x 2 patch at (100, 50)
    "[[vram_patch]]\nx = 100\ny = 50\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\nen_hex = \"0a000b000c000d00\"\n";

// Each test loads the table anew over fresh guest memory, puts the bytes a record expects, and
// calls poll() to run the in-place passes. Records whose bytes are not there yet stay pending and
// are tried again on a later pass.
class TextXlateInPlace : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PSX_LANG");
    unsetenv("PSX_XLATE_CAPTURE");
    memory_init(TESTROM_ROM);
    ram_ = memory_get_ram_ptr();
    dirty_ram_reset_for_boot();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    // The program's text, registered as the compiled image.
    image_.resize(kTextBytes);
    // A varied pattern in place of real code. The two bytes set next are the src_hex of the label
    // inside the text; without them that label would never match.
    for (uint32_t i = 0; i < kTextBytes; ++i) image_[i] = uint8_t(i * 7 + 3);
    image_[0x100] = 0x82;
    image_[0x101] = 0xA4;
    std::memcpy(ram_ + kTextLo, image_.data(), kTextBytes);
    psx_game_compiled_text_address = 0x80000000 | kTextLo;
    psx_game_compiled_text_size = kTextBytes;
    // RAM, digest and registered image must all come from the same bytes, so changes to image_
    // belong before the copy above.
    psx_sha256_compute(image_.data(), kTextBytes, psx_game_compiled_text_sha256);
    dirty_ram_register_text_image(kTextLo, image_.data(), kTextBytes);
    write_file(kFile);
    load();
  }
  void TearDown() override {
    TextXlateTable& t = text_xlate_table();
    t.apply = 0;
    text_xlate_update_hook();
    // The global outlives the fixture, so it is cleared for the tests that come after.
    psx_game_compiled_text_size = 0;
  }
  void write_file(const std::string& text) { dir_.write("translations/t.toml", text); }
  void load() {
    testing::internal::CaptureStderr();
    text_xlate_init(dir_.path().string().c_str(), "en");
    testing::internal::GetCapturedStderr();
  }
  // The mask turns a CPU address into an offset in the 2 MB RAM. The copy goes around the guest
  // bus, so it does not count as a guest store; tests that need one use psx_write_byte.
  void put(uint32_t address, const Bytes& b) { std::memcpy(ram_ + (address & 0x1FFFFF), b.data(), b.size()); }
  Bytes at(uint32_t address, size_t n) const {
    return Bytes(ram_ + (address & 0x1FFFFF), ram_ + (address & 0x1FFFFF) + n);
  }
  // One dispatch that runs the passes (the call count a multiple of 512).
  void poll() {
    // The passes run when the count found on entry is a multiple of 512, and 0 is one. Afterwards
    // the count is 1.
    text_xlate_table().calls = 0;
    PsxCpuContext ctx{};
    ctx.gpr[29] = 0x801FFF00;
    text_xlate_on_dispatch(&ctx, 0x80011000);
  }
  static void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& px) {
    // The GPU's copy from CPU to VRAM: the command, then y and x, then height and width, then the
    // pixels, two to a word with the first in the low half. An odd number of pixels is padded with
    // 0.
    psx_write_word(0x1F801810, 0xA0000000);
    psx_write_word(0x1F801810, y << 16 | x);
    psx_write_word(0x1F801810, h << 16 | w);
    for (size_t i = 0; i < px.size(); i += 2)
      psx_write_word(0x1F801810, px[i] | uint32_t(i + 1 < px.size() ? px[i + 1] : 0) << 16);
  }
  static std::vector<uint16_t> patch_pixels() {
    // Row by row, the order in which the patch's hex lists its pixels.
    return {gpu_vram_peek(100, 50), gpu_vram_peek(101, 50), gpu_vram_peek(100, 51), gpu_vram_peek(101, 51)};
  }
  std::string json(const char* sub, int cap = 4096) {
    // The extra bytes behind cap hold a marker, so a write past the end shows up at index cap.
    std::vector<char> buf(size_t(cap) + 16, '\x7f');
    const int n = text_xlate_debug_json(sub, buf.data(), cap);
    EXPECT_EQ(buf[size_t(cap)], '\x7f') << "nothing past cap";
    std::string s(buf.data());
    // A result of cap or more means the output was cut, and then the buffer holds cap - 1
    // characters and the terminator.
    EXPECT_EQ(n >= cap ? size_t(cap - 1) : size_t(n), s.size()) << sub;
    return s;
  }

  TempDir dir_;
  uint8_t* ram_ = nullptr;
  std::vector<uint8_t> image_;
};

TEST_F(TextXlateInPlace, GlyphLabels) {
  // The EE bytes stand behind the source to show how far a write reaches. ABCD needs 8 bytes; a
  // width of 7 has room for three whole pairs, so 6 are written and both bytes after them stay EE.
  put(0x80040000, {0x82, 0xA0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  put(0x80040010, {0x82, 0xEE});
  put(0x80040020, {0x00, 0x00});  // not yet the expected bytes
  poll();
  EXPECT_EQ(at(0x80040000, 8), (Bytes{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0xEE, 0xEE})) << "width 7: 6 bytes, cut";
  EXPECT_EQ(at(0x80040010, 2), (Bytes{0x82, 0xEE})) << "width 1 never applies";
  TextXlateTable& t = text_xlate_table();
  EXPECT_EQ(t.glyph_pending, 2) << "width 1 and the missing bytes";
  // The expected bytes arrive late, as when a game loads its data later, and the next pass finds
  // them. In-place text has the low byte first: A is 60 82 and the quote 68 81, then two spaces
  // fill the 8 bytes.
  put(0x80040020, {0x82, 0xA2});
  poll();
  EXPECT_EQ(at(0x80040020, 8), (Bytes{0x60, 0x82, 0x68, 0x81, 0x40, 0x81, 0x40, 0x81})) << "filled with 40 81";
  EXPECT_EQ(t.glyph_pending, 1);
  // The label inside the program's text is blessed: the code stays trusted.
  EXPECT_EQ(at(0x80010100, 2), (Bytes{0x60, 0x82})) << "no width: the bytes of src_hex";
  EXPECT_EQ(dirty_ram_text_image_registered(), 1);
  // Guest stores into the page (changed, then put back) make its code compared exactly.
  psx_write_byte(0x80010200, image_[0x200] ^ 1);
  psx_write_byte(0x80010200, image_[0x200]);
  const PsxCodeRange text{0x80010000, kTextBytes};
  // RAM at 0x80010100 no longer holds the 82 A4 that was registered, so the exact comparison
  // passes only if the label's new bytes are accepted as part of the text.
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(&text, 1), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x10100), 0);
}

// The source's length sets the room: ABC in 4 bytes becomes AB. The terminator goes behind that
// room, so 00 overwrites one EE and FF FF overwrites two. With term "none" just the two bytes of A
// are written and the rest of the source stays.
TEST_F(TextXlateInPlace, MessagesAndSeparators) {
  put(0x80041000, {0x82, 0xA0, 0x82, 0xA2, 0xEE});
  put(0x80041010, {0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0xEE});
  put(0x80041020, {0x82, 0xAA, 0x82, 0xAC, 0x82, 0xAE, 0xEE, 0xEE});
  put(0x80041030, {0x82, 0xB0, 0x82, 0xB2, 0x82, 0xB4, 0x82, 0xB6, 0xEE});
  put(0x80042000, {0x40, 0x81});
  put(0x80042010, {0x41, 0x81});
  poll();
  struct Case {
    const char* name;
    uint32_t address;
    Bytes after;
  } cases[] = {
      {"cut to the source's length, then 00", 0x80041000, {0x60, 0x82, 0x61, 0x82, 0x00}},
      {"term none: no fill, no terminator", 0x80041010, {0x60, 0x82, 0x82, 0xA6, 0x82, 0xA8, 0xEE}},
      {"term ffff: filled, then FF FF", 0x80041020, {0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0xFF, 0xFF}},
      {"a line feed is FE FF", 0x80041030, {0x60, 0x82, 0xFE, 0xFF, 0x61, 0x82, 0x40, 0x81, 0x00}},
      {"separator", 0x80042000, {0xFF, 0xFF}},
      {"not a full-width space", 0x80042010, {0x41, 0x81}},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.address, c.after.size()), c.after) << c.name;
  TextXlateTable& t = text_xlate_table();
  EXPECT_EQ(t.message_pending, 0);
  EXPECT_EQ(t.separator_pending, 1);
  // Tried again only on the 512th call after.
  put(0x80042010, {0x40, 0x81});
  PsxCpuContext ctx{};
  // poll() left the count at 1, so these calls enter with 1 to 511 and none runs the passes; the
  // next one enters with 512. The stack pointer is 0 here, and the passes run all the same.
  for (int i = 0; i < 511; ++i) text_xlate_on_dispatch(&ctx, 0x80011000);
  EXPECT_EQ(at(0x80042010, 2), (Bytes{0x40, 0x81}));
  text_xlate_on_dispatch(&ctx, 0x80011000);
  EXPECT_EQ(at(0x80042010, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(t.separator_pending, 0);
}

TEST_F(TextXlateInPlace, NothingIsWrittenWithApplyOff) {
  put(0x80040000, {0x82, 0xA0});
  put(0x80042000, {0x40, 0x81});
  TextXlateTable& t = text_xlate_table();
  t.apply = 0;
  poll();
  // The upload contains the whole patch and carries its expected pixels, so only the apply flag
  // holds the replacement back.
  upload(100, 50, 2, 2, {1, 2, 3, 4});
  EXPECT_EQ(at(0x80040000, 2), (Bytes{0x82, 0xA0}));
  EXPECT_EQ(at(0x80042000, 2), (Bytes{0x40, 0x81}));
  EXPECT_EQ(patch_pixels(), (std::vector<uint16_t>{1, 2, 3, 4}));
  // With apply on, this request itself writes patches that match. The pixels are read again
  // afterwards because it must not do so here.
  EXPECT_EQ(json("vpatch"), "{\"applied_now\":0,\"patches\":[{\"x\":100,\"y\":50,\"w\":2,\"h\":2,\"applied\":0}]}");
  EXPECT_EQ(patch_pixels(), (std::vector<uint16_t>{1, 2, 3, 4}));
}

TEST_F(TextXlateInPlace, VramPatchesFollowTheUploads) {
  const std::vector<uint16_t> expect = {1, 2, 3, 4}, replaced = {10, 11, 12, 13};
  // Two single columns together put the expected pixels in place, but neither rectangle contains
  // the 2 x 2 patch, so no comparison is made.
  upload(100, 50, 1, 2, {1, 3});  // covers the patch in part
  upload(101, 50, 1, 2, {2, 4});
  EXPECT_EQ(patch_pixels(), expect) << "no upload contained the patch";
  // Covers x 99 to 102 and y 49 to 52, the patch included, but every pixel is 7.
  upload(99, 49, 4, 4, std::vector<uint16_t>(16, 7));
  EXPECT_EQ(patch_pixels(), std::vector<uint16_t>(4, 7)) << "contained, but not the expected pixels";
  upload(100, 50, 2, 2, expect);
  EXPECT_EQ(patch_pixels(), replaced);
  upload(100, 50, 2, 2, expect);
  EXPECT_EQ(patch_pixels(), replaced) << "the expected pixels came back: written again";
  // Both uploads with the expected pixels count, so this is the number of writes and not a flag.
  EXPECT_EQ(text_xlate_table().vram_patches[0].applied, 2u);
  // Forced through the diagnostics, wherever the pixels came from.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) gr_vram_write(100 + x, 50 + y, expect[size_t(y * 2 + x)]);
  // The pixels were written directly, without an upload that could have triggered the patch. The
  // request finds them, writes once, and the total rises from 2 to 3.
  EXPECT_EQ(json("vpatch"), "{\"applied_now\":1,\"patches\":[{\"x\":100,\"y\":50,\"w\":2,\"h\":2,\"applied\":3}]}");
  EXPECT_EQ(patch_pixels(), replaced);
}

TEST_F(TextXlateInPlace, Diagnostics) {
  TextXlateTable& t = text_xlate_table();
  // The table is shared by the whole process, and earlier tests may have left records in it.
  t.captures.clear();
  const Bytes kana = {0x82, 0xA0, 0x82, 0xA2}, other = {0x83, 0x41, 0x83, 0x43};
  TextXlateCapture c;
  std::memcpy(c.sample, kana.data(), 4);
  c.sample_length = c.length = 4;
  c.addr = 0x80030001;
  c.pc = 0x80011000;
  c.ra = 0x80012340;
  c.count = 2;
  c.term = 1;
  c.translated = true;
  // Stored by value under the hash of its text, so c can be changed and used again. Both records
  // share address, pc, ra and count, which lets head() below differ only in the hash.
  t.captures[text_xlate_hash(kana.data(), 4)] = c;
  std::memcpy(c.sample, other.data(), 4);
  c.term = 2;
  c.translated = false;
  t.captures[text_xlate_hash(other.data(), 4)] = c;

  const std::string stats = json("stats");
  EXPECT_EQ(json(nullptr), stats);
  // No pass has run since loading, so everything is still pending. The calls and hits are taken
  // from the table because the fixture does not reset them.
  EXPECT_EQ(stats,
            "{\"lang\":\"en\",\"apply\":true,\"capture\":false,\"table_entries\":4,\"distinct_captured\":2,"
            "\"calls\":" + std::to_string(t.calls.load()) + ",\"hits\":" + std::to_string(t.hits.load()) +
                ",\"glyph_labels\":4,\"glyph_patched\":0,\"glyph_pending\":4,\"vram_patches\":1,\"vram_applied\":0,"
                "\"msg_inplace\":4,\"msg_inplace_patched\":0,\"msg_inplace_pending\":4}");
  const std::string glyph = json("glyph");
  EXPECT_TRUE(test_support::valid_json(glyph)) << glyph;
  // The quote in the label's text must come out escaped, or the list would not be valid JSON.
  EXPECT_NE(glyph.find("{\"addr\":\"80040020\",\"width\":8,\"patched\":false,\"en\":\"A\\\"\"}"), std::string::npos)
      << glyph;
  const auto head = [](const Bytes& b) {
    char h[160];
    snprintf(h, sizeof h, "{\"hash\":\"%016llx\",\"addr\":\"80030001\",\"pc\":\"80011000\",\"ra\":\"80012340\",",
             (unsigned long long)text_xlate_hash(b.data(), 4));
    return std::string(h);
  };
  const std::string todo = json("todo");
  // Only records without a translation are listed here; "strings" lists the translated ones too.
  EXPECT_EQ(todo, "[" + head(other) + "\"len\":4,\"count\":2,\"term\":\"ffff\",\"xl\":false,\"hex\":\"83418343\"}]");
  const std::string all = json("strings");
  EXPECT_TRUE(test_support::valid_json(all)) << all;
  EXPECT_NE(all.find("\"term\":\"nul\",\"xl\":true,\"hex\":\"82a082a2\""), std::string::npos) << all;
  // Small caps: lists stop early and stay well-formed.
  for (const char* sub : {"vpatch", "glyph", "strings"}) {
    for (int cap : {1, 2, 300, 600}) {
      const std::string s = json(sub, cap);
      // With a cap of 1 or 2 there is no room for a complete list, so only the length is checked.
      if (cap >= 300) EXPECT_TRUE(test_support::valid_json(s)) << sub << " " << cap << ": " << s;
      EXPECT_LT(s.size(), size_t(cap));
    }
  }
  char buf[4];
  // A missing buffer or a cap of 0 gives 0, and nothing can be written, not even a terminator.
  EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 4), 0);
  EXPECT_EQ(text_xlate_debug_json("stats", buf, 0), 0);
  // Reload after an edit: new counts, and the captures' flags follow.
  write_file("[[entry]]\nsrc_hex = \"83418343\"\nen = \"X\"\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(json("reload"), "{\"reloaded\":true,\"entries\":1}");
  testing::internal::GetCapturedStderr();
  EXPECT_NE(json("stats").find("\"table_entries\":1,"), std::string::npos);
  EXPECT_EQ(json("todo"), "[" + head(kana) + "\"len\":4,\"count\":2,\"term\":\"nul\",\"xl\":false,\"hex\":\"82a082a2\"}]");
}

}  // namespace
