// The resident text producer's test set-up: a guest image holding the
// game's text cursor record, its objects and a font table, the fixture's
// recording and refusing services, and the real submission in native work
// mode over its fake services table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/producers/fixture/fake_services.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/resident_text/resident_text.h"

namespace resident_text_test {

constexpr uint32_t kCursorPointer = 0x80059394u;
constexpr uint32_t kCursor = 0x80060000u;  // the text cursor record F
constexpr uint32_t kPacket = 0x80061000u;  // the glyph's sprite packet
constexpr uint32_t kSp = 0x801FFE00u;
constexpr uint32_t kRa = 0x80012340u;
constexpr uint32_t kText = 0x80070000u;
constexpr uint32_t kSecondary = 0x80070100u;
constexpr uint32_t kGlyph = 0x80070200u;
constexpr uint32_t kValue = 0x80070400u;
constexpr uint32_t kFont = 0x80100000u;
constexpr uint32_t kFont2 = 0x80110000u;
constexpr uint32_t kFontEntryWord = 0x3C068006u;


// The guest PC and word of a text row's route.
uint32_t row_pc(uint32_t route);
uint32_t row_word(uint32_t route);

class ResidentTextTest : public ::testing::Test {
 public:
  producer_fixture::GuestImage image;
  producer_fixture::ResidentTextFake& fake = producer_fixture::resident_text_fake();
  uint32_t mode = 2;
  uint32_t code = 'A';
  uint32_t entry_word = kFontEntryWord;
  uint32_t row_word_override = 0;

  void SetUp() override { reset_run(); }
  void TearDown() override;

  // The image's cursor record, objects and registers as the game leaves them
  // before a glyph; the submission emptied; the family reset.
  void reset_run();
  void cursor(int16_t x, int16_t y);
  // The font routine's entry with a0 = c (0: the current code) and its return.
  bool enter(uint32_t c);
  bool leave();
  bool row(uint32_t route);
  // Loads the font table at kFont through the font-load row.
  void load_font_table();
};

}  // namespace resident_text_test
