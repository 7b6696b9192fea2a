// The resident text producer: its glyph capture at the font routine's entry
// and stage at its return, the text rows' changes of the mirror, the code
// watches and the invalidation kinds, on the producers' guest image with
// recording services and the real submission in native work mode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/native_render/submission/pre_scene.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/resident_text/resident_text.h"
#include "resident_text_fixture.h"
#include "submission_fixture.h"

namespace {

using namespace resident_text_test;
using producer_fixture::GuestImage;
using producer_fixture::MemoryFunction;

// Adds nothing to the fixture; it gives these tests their own suite name.
class ResidentText : public ResidentTextTest {};

// ---- The font routine ---------------------------------------------------------

TEST_F(ResidentText, GlyphCapturedAtEntryIsStagedAtTheReturn) {
  // Sets the position that the vertex checks below expect; at x 40 the glyph fits the box, so no
  // wrap moves it.
  cursor(40, 50);
  EXPECT_TRUE(enter('A'));
  EXPECT_TRUE(leave());
  ASSERT_EQ(od_render_submission_command_draw_count(), 1u);
  GpuSemanticDraw draw;
  // The draw is filed under the physical address one word past the packet's start: 0x80061000 is
  // masked to 0x61000, and adding 4 gives 0x61004.
  ASSERT_TRUE(od_render_submission_command_draw_find((kPacket & 0x1FFFFCu) + 4, &draw, nullptr));
  // Vertex coordinates are 16.16 fixed point, so the shift by 16 leaves whole pixels.
  EXPECT_EQ(draw.triangles[0].v[0].x >> 16, 40);
  EXPECT_EQ(draw.triangles[0].v[0].y >> 16, 50);
  EXPECT_EQ(draw.native_tag, 0x01010000u);
  EXPECT_FALSE(leave()) << "the stage consumes the glyph";
}

// Capture and stage are judged separately. A capture can succeed and still leave nothing to draw,
// as for codes 31 and 32, a null cursor record or a line below the box; enter() is then true and
// leave() false. When the capture itself is refused, both are false.
TEST_F(ResidentText, FontSiteEdgeCases) {
  struct Case {
    const char* what;
    // Changes made here reach only the stage, which must see the same sp and ra as the capture did
    // and still be in mode 2 with native work on.
    std::function<void(ResidentText&)> between;  // after the capture, before the stage
    std::function<void(ResidentText&)> before;   // before the capture
    bool captured, staged;
  };
  // Some values sit exactly on a limit. A record at 0xFFFFFF2C plus 212 bytes, or a packet at
  // 0xFFFFFFF0 plus 16, reaches 2^32 and wraps a 32-bit sum to 0. CLUT word 0xFFC0 names row
  // 0xFFC0 >> 6 = 1023, while VRAM has 512 rows. Command 0x74 is the 8 x 8 sprite, which
  // contradicts the large-glyph flag that reset_run() sets at F+46.
  const Case cases[] = {
      {"as the game runs", nullptr, nullptr, true, true},
      {"stage in shadow mode", [](ResidentText& t) { t.mode = 1; }, nullptr, true, false},
      {"stage outside native work mode",
       [](ResidentText&) { od_render_submission_set_native_work_mode(false); }, nullptr, true, false},
      {"stage with another sp", [](ResidentText& t) { t.image.set("sp", kSp + 8); }, nullptr, true, false},
      {"stage with another ra", [](ResidentText& t) { t.image.set("ra", 0x80012348u); }, nullptr, true, false},
      {"code 31", nullptr, [](ResidentText& t) { t.code = 31; }, true, false},
      {"code 32, the space", nullptr, [](ResidentText& t) { t.code = 32; }, true, false},
      {"capture in shadow mode", nullptr, [](ResidentText& t) { t.mode = 1; }, false, false},
      {"entry word differs", nullptr, [](ResidentText& t) { t.entry_word = 0x3C068007u; }, false, false},
      {"entry not proven", nullptr, [](ResidentText& t) { t.fake.refused_pcs.insert(0x800370DCu); }, false, false},
      {"no cursor record", nullptr, [](ResidentText& t) { t.image.put32(kCursorPointer, 0); }, true, false},
      {"cursor record at the top", nullptr, [](ResidentText& t) { t.image.put32(kCursorPointer, 0xFFFFFF2Cu); },
       false, false},
      {"not a 16 x 16 sprite command", nullptr, [](ResidentText& t) { t.image.put8(kCursor + 27, 0x74); }, false,
       false},
      {"packet at the top", nullptr, [](ResidentText& t) { t.image.put32(kCursor + 56, 0xFFFFFFF0u); }, false,
       false},
      {"CLUT row beyond VRAM", nullptr, [](ResidentText& t) { t.image.put16(kCursor + 60, 0xFFC0); }, false, false},
      {"line below the box", nullptr, [](ResidentText& t) { t.image.put16(kCursor + 50, 200); }, true, false},
      {"no 8-bit load", nullptr, [](ResidentText& t) { t.image.remove(MemoryFunction::kLoad8); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_run();
    cursor(40, 50);
    if (c.before) c.before(*this);
    EXPECT_EQ(enter(0), c.captured);
    // Undoes a capture-side shadow mode, so that the stage is refused for want of a glyph and not
    // because of the mode.
    mode = 2;
    if (c.between) c.between(*this);
    EXPECT_EQ(leave(), c.staged);
    // One case switches native work mode off; it has to be on again before the retry below, or
    // that retry would fail for the wrong reason.
    od_render_submission_set_native_work_mode(true);
    EXPECT_EQ(od_render_submission_command_draw_count(), c.staged ? 1u : 0u);
    image.restore(MemoryFunction::kLoad8);
    // A dropped glyph stays dropped once the mode comes back.
    if (!c.staged) {
      // With the original sp and ra back, the refusal can only mean that no glyph is held any
      // more. A failed stage must therefore discard its glyph, not keep it for a later return.
      image.set("sp", kSp);
      image.set("ra", kRa);
      EXPECT_FALSE(leave());
    }
  }
}

// The capture reads the cursor record up to F+258 (a large glyph's v-base
// byte): a record whose last byte would lie past the end of RAM or of the
// scratchpad is refused before anything of it is read, the one that ends
// two bytes short is captured, and no read ever leaves guest memory. The
// scratchpad rows go through the capture itself, with a range check that
// admits the scratchpad as the font site's does not.
TEST_F(ResidentText, TheCursorRecordHoldsEveryByteTheCaptureReads) {
  // Both limits are exclusive: the first address after the region.
  constexpr uint32_t kRamEnd = 0x80000000u + GuestImage::kRamSize;
  constexpr uint32_t kScratchEnd = 0x1F800000u + GuestImage::kScratchpadSize;
  static const ResidentFontCallbacks callbacks = {
      nullptr,
      [](const void*, uint32_t, uint32_t, uint32_t, const ResidentTextServices*) { return true; },
      [](const void*, uint32_t address, uint32_t length, uint32_t alignment) {
        // The mask strips the segment bits, so 0x80060000 becomes 0x60000. Keeping the result in
        // 64 bits stops p + length from wrapping past the end of the address space and passing the
        // comparison.
        const uint64_t p = address & 0x1FFFFFFFu;
        return address % alignment == 0 && (p + length <= GuestImage::kRamSize ||
                                            (p >= 0x1F800000u && p + length <= 0x1F800000u + GuestImage::kScratchpadSize));
      },
      [](const void*, RenderMaterial* m) {
        std::memset(m, 0, sizeof *m);
        return true;
      },
      [](const void*, uint32_t, uint32_t, const RenderPrimitive*, uint32_t) { return true; },
  };
  struct Case {
    const char* what;
    // The offsets follow from the highest byte read, F+258. A record at end - 260 has that byte at
    // end - 2, inside the region. At end - 256 it falls at end + 2, outside. At end - 212 the
    // first v-base byte, F+210, still fits at end - 2 but the later ones do not, so a check that
    // stopped at 212 bytes would wrongly accept it.
    uint32_t record;
    bool scratchpad;  // through the capture with the callbacks above
    bool captured;
  } cases[] = {
      {"ends two bytes short of RAM's end", kRamEnd - 260, false, true},
      {"its last two bytes past RAM", kRamEnd - 256, false, false},
      {"the 212 bytes up to the v-base table in RAM", kRamEnd - 212, false, false},
      {"ends two bytes short of the scratchpad's end", kScratchEnd - 260, true, true},
      {"its last two bytes past the scratchpad", kScratchEnd - 256, true, false},
      {"the 212 bytes in the scratchpad", kScratchEnd - 212, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_run();
    std::vector<uint8_t> record(260);
    // Copies the valid record set up at kCursor, so a refusal comes from where the record lies and
    // not from what it holds.
    for (uint32_t i = 0; i < record.size(); ++i) record[i] = image.get8(kCursor + i);
    // The copy stops at the region's end, so the test itself writes nothing outside guest memory.
    for (uint32_t i = 0; i < record.size() && (c.record + i) < (c.scratchpad ? kScratchEnd : kRamEnd); ++i)
      image.put8(c.record + i, record[i]);
    image.put32(kCursorPointer, c.record);
    // The direct capture call below bypasses enter(), which would otherwise load a0.
    image.set("a0", 'A');
    // Forgets the accesses made while moving the record, so that the stray check sees the
    // capture's own.
    image.clear_records();
    if (c.scratchpad)
      EXPECT_EQ(od_render_resident_capture_font_character(&image.context(), 0x800370DCu, kFontEntryWord, &callbacks, 2,
                                                          nullptr),
                c.captured ? OD_RESIDENT_FONT_DONE : OD_RESIDENT_FONT_REFUSED);
    else
      EXPECT_EQ(enter(0), c.captured);
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(image.strays().empty()) << "a read left guest memory at " << std::hex << image.strays().front();
  }
}

// Width rules and the wrap: the fixed width at F+20 or the per-code width
// table, and a glyph that no longer fits goes to the next line at the
// wrap column, or is not drawn with bit 3 of the first half-word.
TEST_F(ResidentText, WidthRulesAndTheWrap) {
  struct Case {
    const char* what;
    int16_t cursor_x;
    // Bit 3 (value 8) selects the width table in place of the fixed width; bit 1 (value 2) marks
    // large glyphs.
    uint16_t flags;
    uint8_t table_width;  // width-table byte of the code
    bool no_wrap;
    int32_t x, y;  // -1: nothing drawn
  };
  // The box spans x 16 .. 16 + 200; the fixed width is 12.
  const Case cases[] = {
      {"fits, fixed width", 200, 2, 0, false, 200, 50},
      {"fixed width reaches the edge", 204, 2, 0, false, 20, 64},
      {"table width fits", 204, 2 | 8, 11, false, 204, 50},
      {"table width reaches the edge", 204, 2 | 8, 12, false, 20, 64},
      {"wrap switched off", 204, 2, 0, true, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_run();
    cursor(c.cursor_x, 50);
    image.put16(kCursor + 46, c.flags);
    // The table is reached with the raw character code: 'A' is 65, so its byte is at F+133.
    image.put8(kCursor + 'A' + 68, c.table_width);
    image.put16(kCursor + 0, c.no_wrap ? 8 : 0);
    EXPECT_TRUE(enter('A'));
    // A glyph that is dropped for want of room is still captured successfully; only the stage
    // reports that nothing was drawn.
    EXPECT_EQ(leave(), c.x >= 0);
    GpuSemanticDraw draw;
    if (c.x < 0) continue;
    ASSERT_TRUE(od_render_submission_command_draw_find((kPacket & 0x1FFFFCu) + 4, &draw, nullptr));
    EXPECT_EQ(draw.triangles[0].v[0].x >> 16, c.x);
    EXPECT_EQ(draw.triangles[0].v[0].y >> 16, c.y);
  }
  // A table index beyond 95 is refused.
  reset_run();
  cursor(20, 50);
  image.put16(kCursor + 46, 2 | 8);
  // The index is the code less 32, so 128 gives 96, the first value out of range. The code is set
  // after reset_run(), which puts 'A' back.
  code = 128;
  EXPECT_FALSE(enter(0));
}

// Small glyphs take the CLUT, u and v of the 8 x 8 layout; codes above 95
// fold down by 32 with bit 2.
TEST_F(ResidentText, GlyphTexelsAndTheFold) {
  // The flags and the command byte must agree on the size: bit 1 goes with 0x7C and 16 x 16, its
  // absence with 0x74 and 8 x 8.
  struct Case {
    const char* what;
    uint16_t flags;
    uint8_t command;
    uint32_t code;
    uint32_t u, v, clut_x, size;
  };
  const Case cases[] = {
      // idx 33: u (33 << 4) & 0x70 = 16, v byte F+210+((33>>1)&0x30)=F+226, CLUT word F+60+((33>>2)&6)=F+60
      {"large", 2, 0x7C, 'A', 16, 0x26, 0x10 * 16, 16},
      // idx 33 small: u (33 << 3) & 0x78 = 8, v byte F+210+((33>>3)&0x18)=F+210, CLUT word F+60+((33>>3)&6)=F+64
      {"small", 0, 0x74, 'A', 8, 0x10, 0x12 * 16, 8},
      // code 'a' (97) with bit 2 folds to 65: the same glyph as 'A'
      {"folded", 2 | 4, 0x7C, 'a', 16, 0x26, 0x10 * 16, 16},
      // idx 24 large: u (24 << 4) & 0x70 = 0, v byte F+210, CLUT word F+60+((24>>2)&6)=F+66
      {"large, last CLUT", 2, 0x7C, '8', 0, 0x10, 0x13 * 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_run();
    cursor(40, 50);
    image.put16(kCursor + 46, c.flags);
    image.put8(kCursor + 27, c.command);
    code = c.code;
    ASSERT_TRUE(enter(0));
    ASSERT_TRUE(leave());
    GpuSemanticDraw draw;
    ASSERT_TRUE(od_render_submission_command_draw_find((kPacket & 0x1FFFFCu) + 4, &draw, nullptr));
    EXPECT_EQ(draw.triangles[0].v[0].u >> 16, int32_t(c.u));
    EXPECT_EQ(draw.triangles[0].v[0].v >> 16, int32_t(c.v));
    // A CLUT word holds x / 16 in its low six bits and the row above them. Word 0x7810 gives x
    // 0x10 * 16 = 256 and row 0x7810 >> 6 = 480, and all four words in the record share that row.
    EXPECT_EQ(draw.clut_x, int16_t(c.clut_x));
    EXPECT_EQ(draw.clut_y, 480);
    // The last vertex of the second triangle lies on the side opposite the first vertex, so the
    // difference in x is the sprite's width.
    EXPECT_EQ((draw.triangles[1].v[2].x - draw.triangles[0].v[0].x) >> 16, int32_t(c.size));
    EXPECT_EQ(draw.semi_transparent, 0);
    EXPECT_EQ(draw.page_x, 5);
  }
}

// ---- The text rows ------------------------------------------------------------

TEST_F(ResidentText, EveryTextRowChangesTheMirror) {
  // The cases form one sequence and their order matters, because the mirror is not reset between
  // them. The glyph clear needs the object set by the glyph object row, the glyph code row needs
  // kSecondary as the current secondary object, and the release case expects text_object to be
  // still kGlyph from earlier. Registers keep their values from case to case too.
  struct Case {
    const char* what;
    uint32_t route;
    std::vector<std::pair<const char*, uint32_t>> regs;
    std::function<void(const ResidentTextSnapshot&)> check;
  };
  load_font_table();
  // Inputs carry extra high bits to show what is cut off: 0xABCD0007 is stored as 7, colour 0x110
  // as 0x10 and alpha 0x180 as 0x80. The release passes kSecondary with bit 29 set, an alias of
  // the same physical memory, and must still match. In the glyph code row, code 40 becomes index
  // 40 - 15 = 25, and its width of 8 is packed above the object's second half-word, 0x0102.
  const Case cases[] = {
      {"0 text open", 0x2E, {{"a0", kText}, {"a3", 0xABCD0007u}, {"sp", kSp}},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.text_object, kText);
         const uint16_t p[6] = {7, 0x11, 0x22, 0x33, 14, 0};
         EXPECT_EQ(std::memcmp(s.text_parameters, p, sizeof p), 0);
         EXPECT_EQ(s.alpha, 0xFF);
         EXPECT_EQ(s.text_active, 1);
       }},
      {"3 secondary object", 0x31, {{"a0", kSecondary}},
       [](const ResidentTextSnapshot& s) { EXPECT_EQ(s.secondary_object, kSecondary); }},
      {"4 secondary object with value", 0x32, {{"s0", kSecondary}, {"v0", kValue}},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.value_pointer, kValue);
         EXPECT_EQ(s.row4_value, 0x4242);
       }},
      {"6 colour", 0x34, {{"a0", kText}, {"a1", 0x110}, {"a2", 0x220}, {"a3", 0x330}},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.red, 0x10);
         EXPECT_EQ(s.green, 0x20);
         EXPECT_EQ(s.blue, 0x30);
       }},
      {"7 alpha", 0x35, {{"a0", kText}, {"a1", 0x180}}, [](const ResidentTextSnapshot& s) { EXPECT_EQ(s.alpha, 0x80); }},
      {"8 opaque", 0x36, {{"a0", kText}}, [](const ResidentTextSnapshot& s) { EXPECT_EQ(s.alpha, 0xFF); }},
      {"9 glyph object", 0x37, {{"a0", kGlyph}, {"a1", 0x99}, {"a2", 3}},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.glyph_object, kGlyph);
         EXPECT_EQ(s.text_object, kGlyph);
         EXPECT_EQ(s.glyph_parameter, 0x99u);
         EXPECT_EQ(s.glyph_object_valid, 1);
         EXPECT_EQ(s.glyph_object_flag, 1);
       }},
      {"11 glyph parameters", 0x39, {{"s0", kGlyph}},
       [](const ResidentTextSnapshot& s) {
         const uint16_t p[6] = {0x104, 0x106, 0x10A, 0x10C, 0x114, 0x116};
         EXPECT_EQ(std::memcmp(s.text_parameters, p, sizeof p), 0);
         EXPECT_EQ(s.alpha, 0x6E);
         EXPECT_EQ(s.glyph_parameters_captured, 1);
       }},
      {"10 glyph clear", 0x38, {{"s0", kGlyph}},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.glyph_parameters_captured, 0);
         EXPECT_EQ(s.text_parameters[5], 0);
         EXPECT_EQ(s.text_parameters[4], 0x114);
       }},
      {"13 glyph code", 0x3B, {{"s0", kSecondary}, {"a0", 0}, {"a1", 40}, {"a2", 0x77}, {"a3", 0x10005}, {"sp", kSp}},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.glyph_index, 25);
         EXPECT_EQ(s.glyph_width_word1, 8u << 16 | 0x0102);
         EXPECT_EQ(s.glyph_word0, 0x0100);
         EXPECT_EQ(s.glyph_code_extra, 0x77u);
         EXPECT_EQ(s.glyph_code_a3, 5);
         EXPECT_EQ(s.glyph_code_flag, 1);
       }},
      {"12 glyph end", 0x3A, {}, [](const ResidentTextSnapshot& s) { EXPECT_EQ(s.glyph_object_valid, 0); }},
      {"5 object release", 0x33, {{"a0", kSecondary | 0x20000000u}},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.secondary_object, 0u);
         EXPECT_EQ(s.text_object, kGlyph);
       }},
      {"1 font reset", 0x2F, {},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.font_present, 0);
         EXPECT_EQ(s.font_digest, 0u);
         EXPECT_EQ(s.font_table, 0u);
       }},
      {"2 font load", 0x30, {{"a0", kFont}},
       [](const ResidentTextSnapshot& s) {
         EXPECT_EQ(s.font_present, 1);
         EXPECT_EQ(s.font_table, kFont);
         EXPECT_NE(s.font_digest, 0u);
         EXPECT_EQ(s.font_header[3], 5236);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counters are compared as differences, since the font load and the earlier cases have already
    // raised them.
    ResidentTextSnapshot before;
    od_render_resident_text_snapshot(&before);
    for (const auto& [name, value] : c.regs) image.set(name, value);
    ASSERT_TRUE(row(c.route));
    ResidentTextSnapshot after;
    od_render_resident_text_snapshot(&after);
    c.check(after);
    EXPECT_EQ(after.events, before.events + 1);
    // Counts are indexed from the first text route, so 0x2E uses entry 0 and 0x3B entry 13.
    EXPECT_EQ(after.row_counts[c.route - 0x2E], before.row_counts[c.route - 0x2E] + 1);
    EXPECT_EQ(after.last_pc, row_pc(c.route));
  }
  // Two entries, one from load_font_table() and one from the last case: each load asks for a watch
  // over the whole 6594-byte table, even when the address has not changed.
  EXPECT_EQ(fake.watches, (std::vector<std::pair<uint32_t, uint32_t>>{{kFont, 6594}, {kFont, 6594}}));
}

TEST_F(ResidentText, TextRowRefusalsKeepTheMirror) {
  // Gives the mirror a font and a secondary object first, so a refused row has something to
  // damage. No glyph object is set, which is what the glyph clear case relies on.
  load_font_table();
  image.set("a0", kSecondary);
  ASSERT_TRUE(row(0x31));
  struct Case {
    const char* what;
    uint32_t route;
    std::function<void(ResidentText&)> setup;
  };
  // Each case breaks one condition and sets the registers it needs. The two glyph code cases with
  // a high lead differ in kind: lead 254 is accepted up to code 60, while lead 253 is refused even
  // with code 0.
  const Case cases[] = {
      {"font header's sixth value not 0", 0x30,
       [](ResidentText& t) {
         t.image.set("a0", kFont2);
         t.image.put16(kFont2 + 10, 1);
       }},
      {"glyph code, lead 254 and code 61", 0x3B,
       [](ResidentText& t) {
         t.image.set("s0", kSecondary), t.image.set("a0", 254), t.image.set("a1", 61);
       }},
      {"glyph code, lead 253", 0x3B,
       [](ResidentText& t) { t.image.set("s0", kSecondary), t.image.set("a0", 253), t.image.set("a1", 0); }},
      {"glyph code on another object", 0x3B,
       [](ResidentText& t) { t.image.set("s0", kText), t.image.set("a0", 0), t.image.set("a1", 40); }},
      {"glyph clear without a glyph object", 0x38, [](ResidentText& t) { t.image.set("s0", kGlyph); }},
      {"object outside RAM", 0x34, [](ResidentText& t) { t.image.set("a0", 0x80200000u); }},
      {"shadow mode", 0x36, [](ResidentText& t) { t.image.set("a0", kText), t.mode = 1; }},
      {"row not proven", 0x36,
       [](ResidentText& t) { t.image.set("a0", kText), t.fake.refused_pcs.insert(0x8003487Cu); }},
      {"word differs", 0x36, [](ResidentText& t) { t.image.set("a0", kText), t.row_word_override = 1; }},
      {"text open without a 16-bit load", 0x2E,
       [](ResidentText& t) { t.image.set("a0", kText), t.image.remove(MemoryFunction::kLoad16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResidentTextSnapshot before;
    od_render_resident_text_snapshot(&before);
    c.setup(*this);
    EXPECT_FALSE(row(c.route));
    ResidentTextSnapshot after;
    od_render_resident_text_snapshot(&after);
    // Compares the whole structure, so a refused row may not raise the event or row counters or
    // move last_pc either.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The mirror is meant to stay as it is, so only the fixture's knobs are restored here;
    // reset_run() would wipe the font and the object.
    mode = 2;
    row_word_override = 0;
    fake.refused_pcs.clear();
    image.restore(MemoryFunction::kLoad16);
  }
}

// Glyph indices and widths of the glyph-code row.
TEST_F(ResidentText, GlyphCodeIndicesAndWidths) {
  load_font_table();
  // The glyph code row accepts only the current secondary object, so that has to be set before any
  // case runs.
  image.set("a0", kSecondary);
  ASSERT_TRUE(row(0x31));
  struct Case {
    uint32_t lead, code;
    bool ok;
    uint16_t index;
    uint32_t width;
  };
  // With lead 0 the index is the code less 15: 16 gives 1, 15 is refused, and 314, the header's
  // first value, gives 299 as the last one. Lead 254 starts at 239, so code 60 also reaches 299
  // and 61 is too far. The pair 0xFF, 0xFF gives 300. Widths change after index 81, the header's
  // fifth value: 81 is 8 wide and 82 is 12.
  const Case cases[] = {
      {0, 96, true, 81, 8},   {0, 97, true, 82, 12},   {0, 16, true, 1, 8},       {0, 15, false, 0, 0},
      {0, 314, true, 299, 12}, {0, 315, false, 0, 0},  {0xFF, 0xFF, true, 300, 12}, {254, 60, true, 299, 12},
      {254, 61, false, 0, 0}, {254, 0, true, 239, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lead << " " << c.code);
    image.set("s0", kSecondary), image.set("a0", c.lead), image.set("a1", c.code);
    EXPECT_EQ(row(0x3B), c.ok);
    // A refused row leaves the previous case's values in the mirror, so there is nothing to
    // compare.
    if (!c.ok) continue;
    ResidentTextSnapshot s;
    od_render_resident_text_snapshot(&s);
    EXPECT_EQ(s.glyph_index, c.index);
    EXPECT_EQ(s.glyph_width_word1 >> 16, c.width);
  }
}

// ---- Code watches and invalidation -------------------------------------------

TEST_F(ResidentText, CodeWatchesAndInvalidation) {
  std::vector<std::pair<uint32_t, uint32_t>> watched;
  // The registration takes a plain function pointer, so the lambda cannot capture the vector; a
  // static pointer is visible to it without a capture. It is assigned separately because a static
  // initialiser would run only once, while the vector is new on each run.
  static std::vector<std::pair<uint32_t, uint32_t>>* sink;
  sink = &watched;
  od_render_resident_text_register_code_watches([](uint32_t a, uint32_t n) { sink->push_back({a, n}); });
  ASSERT_EQ(watched.size(), 11u);
  // Watches use physical addresses, without the 0x80000000 segment bits. The last one covers
  // 0x370DC up to, but not including, 0x370DC + 0x1F0 = 0x372CC, which is the font routine.
  EXPECT_EQ(watched.front(), (std::pair<uint32_t, uint32_t>{0x00032F54u, 0x4D8}));
  EXPECT_EQ(watched.back(), (std::pair<uint32_t, uint32_t>{0x000370DCu, 0x1F0}));
  od_render_resident_text_register_code_watches(nullptr);

  struct Classify {
    uint32_t address, length;
    bool hit;
  };
  // Probes both ends of a watched range. Four bytes from 0x80032F50 stop just before the first
  // routine and miss, while a fifth byte touches it. 0x800372CB is the font routine's last byte
  // and 0x800372CC the first one after it. The 0xA0000000 alias hits as well, and a write of
  // length 0 hits nothing.
  for (const Classify& c : {Classify{0xA0032F54u, 1, true}, Classify{0x80032F50u, 4, false},
                            Classify{0x80032F50u, 5, true}, Classify{0x800372CBu, 1, true},
                            Classify{0x800372CCu, 4, false}, Classify{0x80032F54u, 0, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.length);
    MutationClassification m;
    // Nonzero filler shows that the classification is written in full: on a miss, too, all twelve
    // flags and the mask must come back as 0.
    std::memset(&m, 0xEE, sizeof m);
    EXPECT_EQ(od_render_resident_text_classify_code_write(c.address, c.length, &m), c.hit);
    for (int b = 0; b < 12; ++b) EXPECT_EQ(m.flags[b], c.hit && (b == 0 || b == 2 || b == 7 || b == 8 || b == 9)) << b;
    EXPECT_EQ(m.mask, 0u);
  }

  struct Case {
    const char* what;
    uint32_t kind, address, length;
    bool reset, font_kept;
  };
  // A reset clears the text state, but the font outlives a scene boundary and a disarm. Code
  // writes count by overlap: the table's 6594 bytes end at kFont + 6593, so a write there drops
  // the font and one at kFont + 6594 changes nothing.
  const Case cases[] = {
      {"scene boundary keeps the font", 1, 0, 0, true, true},
      {"disarm keeps the font", 5, 0, 0, true, true},
      {"loader mismatch drops it", 3, 0, 0, true, false},
      {"cold reset drops it", 0, 0, 0, true, false},
      {"code write of length 0", 2, 0x80034888u, 0, false, true},
      {"code write over a routine", 2, 0x80034888u, 4, true, false},
      {"write into the font table", 2, kFont + 6593, 1, true, false},
      {"write past the font table", 2, kFont + 6594, 4, false, true},
      {"candidate change", 4, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reloaded for each case because several of them drop the font. It must come before a0 is set
    // to kText, since the load uses a0 for its own argument.
    load_font_table();
    image.set("a0", kText);
    ASSERT_TRUE(row(0x36));
    ResidentTextSnapshot before;
    od_render_resident_text_snapshot(&before);
    od_render_invalidation_event e{};
    e.kind = c.kind, e.address = c.address, e.length = c.length;
    od_render_resident_text_handle_invalidation(&e, nullptr);
    ResidentTextSnapshot after;
    od_render_resident_text_snapshot(&after);
    EXPECT_EQ(after.resets, before.resets + (c.reset ? 1 : 0));
    // These resets clear the mirrored state but not the running event count, whereas kind 6 below
    // zeroes both counters as well.
    EXPECT_EQ(after.events, before.events);
    EXPECT_EQ(after.text_object, c.reset ? 0u : kText);
    EXPECT_EQ(after.font_present, c.font_kept ? 1 : 0);
    EXPECT_EQ(after.font_digest, c.font_kept ? before.font_digest : 0u);
  }
  od_render_invalidation_event full{};
  full.kind = 6;
  od_render_resident_text_handle_invalidation(&full, nullptr);
  // A null event must be tolerated and must not count as a reset, because resets is expected to be
  // 0 afterwards.
  od_render_resident_text_handle_invalidation(nullptr, nullptr);
  ResidentTextSnapshot zero;
  od_render_resident_text_snapshot(&zero);
  EXPECT_EQ(zero.events, 0u);
  EXPECT_EQ(zero.resets, 0u);
  EXPECT_EQ(zero.font_present, 0);
}

// An invalidation drops a captured glyph: the stage then finds none.
TEST_F(ResidentText, InvalidationDropsACapturedGlyph) {
  cursor(40, 50);
  ASSERT_TRUE(enter('A'));
  od_render_invalidation_event e{};
  // Kind 1 is the scene boundary, which keeps the font table but not a glyph waiting between entry
  // and return. The registers and mode still match the capture, so only the lost glyph can make
  // leave() fail.
  e.kind = 1;
  od_render_resident_text_handle_invalidation(&e, nullptr);
  EXPECT_FALSE(leave());
}

}  // namespace
