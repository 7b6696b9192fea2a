/*
 * Builds the guest memory, registers and service state that the resident text tests start from,
 * and drives the producer by reporting guest instructions to it. reset_run() rebuilds the set-up,
 * and a test then alters single fields or the knobs mode, code, entry_word and row_word_override.
 * enter() and leave() report the two ends of the font routine under route 0, while row() takes a
 * text row's pc and instruction word from kRows. The producer and the submission keep their state
 * outside the fixture object, so TearDown() has to reset both.
 */
#include "resident_text_fixture.h"

#include "game/native_render/submission/render_submission.h"
#include "submission_fixture.h"

namespace resident_text_test {

namespace {

const ResidentTextServices* services() { return producer_fixture::resident_text_fake_services(); }

struct Row {
  uint32_t route, pc, word;
};
constexpr Row kRows[] = {
    {0x2E, 0x80032F54u, 0x27BDFFC8u}, {0x2F, 0x800334D8u, 0x3C048006u}, {0x30, 0x80033558u, 0x27BDFFE8u},
    {0x31, 0x80033DF0u, 0x27BDFFB8u}, {0x32, 0x80033E9Cu, 0xA4400058u}, {0x33, 0x800346D4u, 0x27BDFFE8u},
    {0x34, 0x80034800u, 0x27BDFFF8u}, {0x35, 0x80034874u, 0x03E00008u}, {0x36, 0x8003487Cu, 0x340200FFu},
    {0x37, 0x80034888u, 0x27BDFF80u}, {0x38, 0x800349A8u, 0x8E030028u}, {0x39, 0x80034A3Cu, 0x86130016u},
    {0x3A, 0x80034EA4u, 0x03E00008u}, {0x3B, 0x80034FFCu, 0x00804021u},
};

// Null for a route outside 0x2E to 0x3B, which row_pc() and row_word() turn into 0.
const Row* find(uint32_t route) {
  for (const Row& r : kRows)
    if (r.route == route) return &r;
  return nullptr;
}

// Seven header half-words fill bytes 0 to 13; the rest depends only on the offset, so the table
// has the same content on every run. Byte 14 becomes 14 * 7 + 3 = 101, and larger results wrap at
// 256.
void put_font(producer_fixture::GuestImage& image, uint32_t at) {
  const uint16_t header[7] = {314, 14, 254, 5236, 81, 0, 16};
  for (uint32_t i = 0; i < 7; ++i) image.put16(at + 2 * i, header[i]);
  for (uint32_t i = 14; i < OD_RESIDENT_FONT_BYTES; ++i) image.put8(at + i, uint8_t(i * 7 + 3));
}

}  // namespace

uint32_t row_pc(uint32_t route) { return find(route) ? find(route)->pc : 0; }
uint32_t row_word(uint32_t route) { return find(route) ? find(route)->word : 0; }

void ResidentTextTest::TearDown() {
  od_render_submission_set_native_work_mode(false);
  od_render_submission_reset();
  od_render_submission_configure(nullptr);
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_RESET;
  od_render_resident_text_handle_invalidation(&e, nullptr);
}

// Table-driven tests call this again before a case, so a knob or memory function that a case
// changes must be put back here, or it leaks into the next one.
void ResidentTextTest::reset_run() {
  od_render_submission_set_native_work_mode(false);
  submission_test::install_fake_services();
  od_render_submission_set_native_work_mode(true);
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_RESET;
  od_render_resident_text_handle_invalidation(&e, nullptr);
  producer_fixture::reset_resident_text_fake();
  mode = 2, code = 'A', entry_word = kFontEntryWord, row_word_override = 0;
  using producer_fixture::MemoryFunction;
  for (MemoryFunction f : {MemoryFunction::kLoad32, MemoryFunction::kLoad16, MemoryFunction::kLoad8,
                           MemoryFunction::kStore32, MemoryFunction::kStore16, MemoryFunction::kStore8})
    image.restore(f);

  const uint32_t f = kCursor;
  image.put32(kCursorPointer, f);
  image.load({
      {f + 0, 2, 0},        // wrap allowed
      {f + 2, 2, 5},        // texture page: x 5, 4-bit
      {f + 12, 2, 16},      // box left
      {f + 14, 2, 0},       // box top
      {f + 16, 2, 200},     // box width
      {f + 18, 2, 200},     // box height
      {f + 20, 2, 12},      // fixed width
      {f + 22, 2, 14},      // line height
      {f + 24, 4, 0x7C808080u},  // colour and sprite command
      {f + 44, 2, 10},      // last line
      {f + 46, 2, 2},       // large glyphs
      {f + 48, 2, 40},      // cursor x
      {f + 50, 2, 50},      // cursor y
      {f + 52, 2, 0},       // line
      {f + 54, 2, 20},      // wrap column
      {f + 56, 4, kPacket},
      {f + 60, 0, 0, {0x78117810u, 0x78137812u}},  // CLUT words, row 480, x 256 .. 304
      {f + 210, 1, 0x10}, {f + 226, 1, 0x26}, {f + 242, 1, 0x46}, {f + 258, 1, 0x56},
      {kSp + 16, 2, 0x11}, {kSp + 20, 2, 0x22}, {kSp + 24, 2, 0x33},
      {kSecondary, 0, 0, {0x01020100u}},
      {kValue + 88, 2, 0x4242},
      {kGlyph + 4, 0, 0, {0x01060104u, 0x010C010Au}},
      {kGlyph + 20, 0, 0, {0x01160114u}},
      {kGlyph + 110, 1, 0x6E},
  });
  // The word list above leaves 0x010C at +10. These writes change that to 0x010A and put 0x010C at
  // +12, where row 0x39 finds its fourth parameter.
  image.put16(kGlyph + 10, 0x010A);
  image.put16(kGlyph + 12, 0x010C);
  // Zeroes the per-code width bytes, which lie at F + 68 + code.
  for (uint32_t i = 68; i < 68 + 128; ++i) image.put8(f + i, 0);
  put_font(image, kFont);
  put_font(image, kFont2);
  image.set("sp", kSp);
  image.set("ra", kRa);
  image.clear_records();
}

void ResidentTextTest::cursor(int16_t x, int16_t y) {
  image.put16(kCursor + 48, uint16_t(x));
  image.put16(kCursor + 50, uint16_t(y));
}

// A nonzero c also replaces the stored code, so a later enter(0) repeats it.
bool ResidentTextTest::enter(uint32_t c) {
  if (c) code = c;
  image.set("a0", code);
  return od_render_resident_text_observe(&image.context(), 0, 0x800370DCu, entry_word, mode, services());
}

bool ResidentTextTest::leave() {
  return od_render_resident_text_observe(&image.context(), 0, 0x800372C4u, 0x03E00008u, mode, services());
}

bool ResidentTextTest::row(uint32_t route) {
  return od_render_resident_text_observe(&image.context(), route, row_pc(route), row_word(route) + row_word_override,
                                         mode, services());
}

// Leaves kFont in a0, so callers set their own a0 afterwards. A failed assertion ends only this
// helper, not the calling test.
void ResidentTextTest::load_font_table() {
  image.set("a0", kFont);
  ASSERT_TRUE(row(0x30));
}

}  // namespace resident_text_test
