// Translation at dispatch on guest memory set up from the test ROM: the
// candidate tests, capture, the apply step's terminators, guards and copy
// ring in mod memory, and the character conversion.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "runtime/core/memory/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stack pointer near the top of the 2 MB RAM, well above the lowest value at which a dispatch
// still translates; StackPointerBoundary pins that limit at 0x80001000.
constexpr uint32_t kStack = 0x801FFF00;

// Every entry of the tests: a source (hex) and its translation.
const char* const kEntries =
    "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"A\\nB\"\n"            // あい
    "[[entry]]\nsrc_hex = \"82a482a6\"\nen = \"A\\nB\"\nterm = \"none\"\n"  // うえ
    "[[entry]]\nsrc_hex = \"616263\"\nen = \"A!\"\n"                   // abc
    "[[entry]]\nsrc_hex = \"6162\"\nen = \"ab\"\n"                     // ab: never a candidate
    "[[entry]]\nsrc_hex = \"61626307\"\nen = \"bell\"\n"
    "[[entry]]\nsrc_hex = \"61620a63\"\nen = \"lf\"\n"
    "[[entry]]\nsrc_hex = \"61621063\"\nen = \"dle\"\n";

// The table is loaded once for the whole suite, while guest memory, flags, captures and CPU
// registers are renewed before each test. Nothing here may reload the table, or the ring and the
// entries would change under the later tests.
class TextXlateDispatch : public testing::Test {
 protected:
  // Both variables are removed first because PSX_LANG overrides the language given in code and
  // PSX_XLATE_CAPTURE sets the capture flag at init.
  static void SetUpTestSuite() {
    unsetenv("PSX_LANG");
    unsetenv("PSX_XLATE_CAPTURE");
    dir_ = new TempDir;
    std::string text = kEntries;
    // Entries at the length limit: 511 bytes, 512 bytes, and 510 letters plus one two-byte
    // character, which is 512 again. All three are in the table, so when a dispatch leaves one
    // alone the cause is the length and not a missing entry.
    text += "[[entry]]\nsrc_hex = \"" + hex(std::string(511, 'a')) + "\"\nen = \"long\"\n";
    text += "[[entry]]\nsrc_hex = \"" + hex(std::string(512, 'a')) + "\"\nen = \"too long\"\n";
    text += "[[entry]]\nsrc_hex = \"" + hex(std::string(510, 'a')) + "82a0\"\nen = \"cut pair\"\n";
    dir_->write("translations/t.toml", text);
    testing::internal::CaptureStderr();
    text_xlate_init(dir_->path().string().c_str(), "en");
    // Asking for the language already in use does nothing, so a detour through another one is
    // needed before "en" can be set again. SetUp stops with a failed assertion if no ring address
    // came out of this.
    text_xlate_set_language("fr");  // run preparation: takes the ring
    text_xlate_set_language("en");
    testing::internal::GetCapturedStderr();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string hex(const std::string& bytes) {
    std::string out;
    char b[3];
    // The loop variable is unsigned so that a byte such as 0x82 prints as "82" and not
    // sign-extended as "ffffff82", which would not fit the three-byte buffer.
    for (unsigned char c : bytes) {
      snprintf(b, sizeof b, "%02x", c);
      out += b;
    }
    return out;
  }
  // Also called by hand between the cases of a loop, so it has to restore everything a dispatch
  // can change. The one thing it leaves running is recent_counter, which picks the next ring slot.
  void SetUp() override {
    memory_init(TESTROM_ROM);
    ram_ = memory_get_ram_ptr();
    ASSERT_NE(ram_, nullptr);
    TextXlateTable& t = text_xlate_table();
    ASSERT_NE(t.copy_ring, 0u);
    t.apply = 1;
    t.capture = 1;
    t.captures.clear();
    t.calls = t.hits = 0;
    // An address left here would make the dispatch skip any candidate lying within 0x204 bytes
    // after it.
    for (auto& r : t.recent) r = 0;
    // Zeroes give a source put at offset 1 a 00 in front of it, which marks the start of a string,
    // and remove the rest of a longer earlier source.
    std::memset(ram_ + 0x30000, 0, 0x1000);
    ctx_ = PsxCpuContext{};
    ctx_.gpr[29] = kStack;
    ctx_.gpr[31] = 0x80012340;
  }
  // Other tests dispatch too: the hook goes quiet.
  void TearDown() override {
    TextXlateTable& t = text_xlate_table();
    t.capture = 0;
    t.apply = 0;
    // Clearing the flags is not enough: the hook bit is worked out from them, so it must be
    // updated after both are 0.
    text_xlate_update_hook();
  }
  // Puts bytes at RAM offset 0x30000 + at and returns the guest address.
  uint32_t put(const Bytes& bytes, uint32_t at = 0) {
    std::memcpy(ram_ + 0x30000 + at, bytes.data(), bytes.size());
    return 0x80030000 + at;
  }
  static Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }
  // Dispatches with a0 = address; the bytes a0 then points at, through the
  // bus, up to and including the terminator (00 or FF FF).
  Bytes dispatch(uint32_t address) {
    ctx_.gpr[4] = address;
    text_xlate_on_dispatch(&ctx_, 0x80011000);
    Bytes out;
    // Reading through the bus matters because a copy lies in mod memory, outside ram_. The limit
    // of 600 bytes ends the loop when no terminator turns up; the longest source here, 512 bytes
    // and its 00, stays below it.
    for (uint32_t a = ctx_.gpr[4]; out.size() < 600; ++a) {
      out.push_back(uint8_t(psx_read_byte(a)));
      if (out.back() == 0 || (out.size() >= 2 && out[out.size() - 2] == 0xFF && out.back() == 0xFF)) break;
    }
    return out;
  }
  // Mod memory is recognised by the top byte 0x9F, while the sources in these tests sit at
  // 0x8003xxxx.
  bool translated() const { return ctx_.gpr[4] != 0x80030000 && (ctx_.gpr[4] >> 24) == 0x9F; }

  uint8_t* ram_ = nullptr;
  PsxCpuContext ctx_{};
  static TempDir* dir_;
};

TempDir* TextXlateDispatch::dir_ = nullptr;

TEST_F(TextXlateDispatch, BothFlagsOffChangeAndCountNothing) {
  TextXlateTable& t = text_xlate_table();
  t.apply = 0;
  t.capture = 0;
  // This source has an entry and would be translated with apply on, so an unchanged a0 is the work
  // of the flags alone. The call counter must stay at 0 too.
  const uint32_t a = put({0x82, 0xA0, 0x82, 0xA2, 0});
  dispatch(a);
  EXPECT_EQ(ctx_.gpr[4], a);
  EXPECT_EQ(t.calls, 0u);
  EXPECT_TRUE(t.captures.empty());
}

// The text A, line feed, B shows how the ending steers the copy. A source ended by 00 gives 82 60
// 82 61 00 with the line feed dropped; one ended by FF FF gives 82 60 FE FF 82 61 FF FF. With term
// "none" even a source ended by FF FF gets a plain 00. The source with 0x07 has an entry as well,
// so it is the control byte that keeps it from being taken.
TEST_F(TextXlateDispatch, CandidatesAndTheirTranslations) {
  const std::string a511(511, 'a'), a512(512, 'a'), a510(510, 'a');
  struct Case {
    const char* name;
    Bytes source;
    Bytes copy;  // empty: left alone
  } cases[] = {
      {"two two-byte characters, 00, term nul", {0x82, 0xA0, 0x82, 0xA2, 0}, {0x82, 0x60, 0x82, 0x61, 0}},
      {"FF FF, term nul: FE FF for the line feed", {0x82, 0xA0, 0x82, 0xA2, 0xFF, 0xFF},
       {0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}},
      {"FF FF, term none: 00 and no line feed", {0x82, 0xA4, 0x82, 0xA6, 0xFF, 0xFF}, {0x82, 0x60, 0x82, 0x61, 0}},
      {"three letters", ascii(std::string("abc") + '\0'), {0x82, 0x60, 0x81, 0x49, 0}},
      {"two letters are no candidate", ascii(std::string("ab") + '\0'), {}},
      {"0x07 in a 00-ended source", {'a', 'b', 'c', 0x07, 0}, {}},
      {"0x0A is allowed", {'a', 'b', 0x0A, 'c', 0}, {0x82, 0x8C, 0x82, 0x86, 0}},
      {"0x10 is allowed", {'a', 'b', 0x10, 'c', 0}, {0x82, 0x84, 0x82, 0x8C, 0x82, 0x85, 0}},
      {"511 bytes", ascii(a511 + '\0'), {0x82, 0x8C, 0x82, 0x8F, 0x82, 0x8E, 0x82, 0x87, 0}},
      {"512 bytes", ascii(a512 + '\0'), {}},
      {"a pair at 510-511", [&] {
         // The lead byte falls on index 510 and the second byte on 511, which makes the source 512
         // bytes long, one more than the longest accepted.
         Bytes b = ascii(a510);
         b.insert(b.end(), {0x82, 0xA0, 0});
         return b;
       }(),
       {}},
  };
  for (const Case& c : cases) {
    // Each case needs fresh RAM, registers and recent addresses, since all of them share the same
    // source address.
    SetUp();
    const uint32_t a = put(c.source, 1);  // RAM[0x30000] is 00: a string start
    const Bytes got = dispatch(a);
    if (c.copy.empty()) {
      EXPECT_EQ(ctx_.gpr[4], a) << c.name;
    } else {
      EXPECT_TRUE(translated()) << c.name;
      EXPECT_EQ(got, c.copy) << c.name;
      // The translation goes to a copy and only a0 is redirected; the game's own bytes must not
      // change on this path.
      EXPECT_EQ(psx_read_byte(a), c.source[0]) << c.name << ": the source stays";
    }
  }
}

TEST_F(TextXlateDispatch, CopiesGoToTheRingSlotsAndAreNotTakenAgain) {
  TextXlateTable& t = text_xlate_table();
  const uint32_t a = put({0x82, 0xA0, 0x82, 0xA2, 0}, 1);
  // The counter runs on from earlier tests, so the expected slots are computed from its present
  // value.
  const uint32_t k = t.recent_counter;
  // One dispatch more than the 32 slots, to see the ring wrap. With k = 5 the first copy is at 5 *
  // 0x208 = 0xA28, the copy for i = 27 is back in slot 0, and i = 32 reuses the slot of i = 0.
  for (uint32_t i = 0; i < 33; ++i) {
    dispatch(a);
    EXPECT_EQ(ctx_.gpr[4], t.copy_ring + ((k + i) % 32) * 0x208) << i;
  }
  EXPECT_EQ(t.hits, 33u);
  // A candidate within 0x204 bytes after a recent copy is skipped.
  t.recent[0] = 0x80030000;
  // Offset 0x203 is the last one inside the window that starts at the recent address; 0x204 below
  // is the first one outside it.
  const uint32_t inside = put({0x82, 0xA0, 0x82, 0xA2, 0}, 0x203);
  ram_[0x30202] = 0;
  // Five bytes are the untouched source with its 00, read back through the unchanged a0.
  EXPECT_EQ(dispatch(inside).size(), 5u);
  EXPECT_EQ(ctx_.gpr[4], inside);
  const uint32_t past = put({0x82, 0xA0, 0x82, 0xA2, 0}, 0x204);
  dispatch(past);
  EXPECT_TRUE(translated());
}

TEST_F(TextXlateDispatch, StackPointerBoundary) {
  const uint32_t a = put({0x82, 0xA0, 0x82, 0xA2, 0}, 1);
  // One below the lowest accepted stack pointer. The same source goes through with 0x80001000.
  ctx_.gpr[29] = 0x80000FFF;
  dispatch(a);
  EXPECT_EQ(ctx_.gpr[4], a);
  ctx_.gpr[29] = 0x80001000;
  dispatch(a);
  EXPECT_TRUE(translated()) << "the copy does not depend on the room below the stack";
}

TEST_F(TextXlateDispatch, Capture) {
  TextXlateTable& t = text_xlate_table();
  const Bytes kana = {0x82, 0xA0, 0x82, 0xA2, 0};
  const uint32_t start = put(kana, 1);
  // Two dispatches of one text make a single record with count 2, because records are keyed by the
  // hash of the source bytes.
  dispatch(start);
  dispatch(start);
  ASSERT_EQ(t.captures.size(), 1u);
  const TextXlateCapture& c = t.captures.begin()->second;
  EXPECT_EQ(c.count, 2u);
  // The terminator is not part of the length: two characters of two bytes each.
  EXPECT_EQ(c.length, 4u);
  EXPECT_EQ(c.addr, start);
  EXPECT_EQ(c.pc, 0x80011000u);
  EXPECT_EQ(c.ra, 0x80012340u);
  // 1 stands for a source ended by 00; the diagnostics print it as "nul" and 2 as "ffff".
  EXPECT_EQ(c.term, 1);
  EXPECT_TRUE(c.translated);
  // After a letter the pointer is inside a string: translated, not captured.
  ram_[0x30100] = 'Z';
  const uint32_t middle = put(kana, 0x101);
  dispatch(middle);
  EXPECT_TRUE(translated());
  EXPECT_EQ(t.captures.begin()->second.count, 2u);
  // After FF FF it starts a string; ASCII never looks Japanese.
  const uint32_t after_ffff = put({0xFF, 0xFF, 0x82, 0xA4, 0x83, 0x41, 0}, 0x200) + 2;
  dispatch(after_ffff);
  EXPECT_EQ(t.captures.size(), 2u);
  dispatch(put(ascii(std::string("abcdef") + '\0'), 0x301));
  EXPECT_EQ(t.captures.size(), 2u);
  // A full map records no new source; known ones still count.
  for (uint64_t key = 1; t.captures.size() < 60000; ++key) t.captures.emplace(key, TextXlateCapture{});
  dispatch(put({0x82, 0xA8, 0x82, 0xAA, 0}, 0x401));
  EXPECT_EQ(t.captures.size(), 60000u);
  dispatch(start);
  // The key is the hash of the four text bytes without the 00. The count goes from 2 to 3 although
  // the map is full.
  EXPECT_EQ(t.captures[text_xlate_hash(kana.data(), 4)].count, 3u);
}

// The cases sit on both sides of each limit. Two kana pairs with two single bytes pass and with
// five they fail; one uncommon pair among five passes and two fail; three pairs without any kana
// fail.
TEST(TextXlateStrings, TheJapaneseTestAndTextBytes) {
  struct Case {
    Bytes bytes;
    bool japanese;
  } cases[] = {
      {{0x82, 0xA0, 0x82, 0xA2}, true},              // two hiragana
      {{0x82, 0xA0, 0x41}, false},                   // three bytes
      {{0x83, 0x41, 0x83, 0x43, 0x41, 0x42}, true},
      {{0x83, 0x41, 0x83, 0x43, 0x41, 0x42, 0x43, 0x44, 0x45}, false},  // too many single bytes
      {{0x88, 0x9F, 0x88, 0xA0, 0x88, 0xA1}, false},                    // no kana
      {{0x83, 0x41, 0x83, 0x43, 0x83, 0x45, 0x83, 0x47, 0xF0, 0x40}, true},  // one uncommon pair in five
      {{0x83, 0x41, 0x83, 0x43, 0x83, 0x45, 0xF0, 0x40, 0xF0, 0x40}, false}, // two
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_xlate_looks_japanese(c.bytes.data(), uint32_t(c.bytes.size())), c.japanese);
  // The edges of the accepted bytes: 0x20 and 0xFC are in, while 0x7F, 0xA0 and 0xFD are out.
  EXPECT_TRUE(text_xlate_is_text_byte(0x20));
  EXPECT_FALSE(text_xlate_is_text_byte(0x7F));
  EXPECT_FALSE(text_xlate_is_text_byte(0xA0));
  EXPECT_TRUE(text_xlate_is_text_byte(0xFC));
  EXPECT_FALSE(text_xlate_is_text_byte(0xFD));
}

// Letters, digits and known signs become full-width pairs, so A gives 82 60 and 9 gives 82 58.
// Characters without a pair become the full-width space 81 40. A two-byte UTF-8 character gives
// one space, but a four-byte or cut-off one gives a space for each of its bytes. Line feed, form
// feed and carriage return stay single bytes; the apply step decides later what a line feed turns
// into.
TEST(TextXlateStrings, CharacterConversion) {
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"Az09", {0x82, 0x60, 0x82, 0x9A, 0x82, 0x4F, 0x82, 0x58}},
      {"!?_@", {0x81, 0x49, 0x81, 0x48, 0x81, 0x51, 0x81, 0x97}},
      {"#\\^ ~", {0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40}},
      {"a\nb\x0c\r", {0x82, 0x81, 0x0A, 0x82, 0x82, 0x0C, 0x0D}},
      {"\xEF\xBC\xA1", {0x82, 0x60}},                        // full-width A
      {"\xC3\xA9", {0x81, 0x40}},                            // é
      {"\xF0\x9F\x98\x80", {0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40}},  // a four-byte character
      {"\xE3\x81", {0x81, 0x40, 0x81, 0x40}},                // cut off
  };
  for (const Case& c : cases) {
    Bytes out;
    text_xlate_encode_sjis(c.text, out);
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

// The two switches are read once per process: each case runs in a child.
TEST(TextXlateStrings, SwitchesReadFromTheEnvironment) {
  // This style starts the test program anew for each child. A plain fork would inherit switches
  // that an earlier test had already caused to be read, and setenv would come too late.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the low byte first each pair is swapped: 82 60 81 49 becomes 60 82 49 81. The child can
  // report only through its exit code.
  EXPECT_EXIT(
      {
        setenv("PSX_XLATE_LE", "1", 1);
        Bytes out;
        text_xlate_encode_sjis("A!", out);
        exit(out == Bytes{0x60, 0x82, 0x49, 0x81} ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The same source as the 0x07 case above, now taken because of the switch. The five bytes copied
  // are the four of the text and the literal's own 00. The entry has no "de" text, so the English
  // one is used.
  EXPECT_EXIT(
      {
        setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
        TempDir dir;
        dir.write("translations/t.toml", "[[entry]]\nsrc_hex = \"61626307\"\nen = \"A\"\n");
        text_xlate_init(dir.path().string().c_str(), "en");
        text_xlate_set_language("de");
        memory_init(TESTROM_ROM);
        std::memcpy(memory_get_ram_ptr() + 0x30001, "abc\x07", 5);
        PsxCpuContext ctx{};
        ctx.gpr[29] = kStack;
        ctx.gpr[4] = 0x80030001;
        text_xlate_on_dispatch(&ctx, 0x80011000);
        exit(ctx.gpr[4] >> 24 == 0x9F ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TextXlateStrings, CaptureSwitch) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"0", false}, {"1", true}, {"yes", true}, {"", false}};
  for (const Case& c : cases) {
    setenv("PSX_XLATE_CAPTURE", c.value, 1);
    testing::internal::CaptureStderr();
    // This switch is read again at each init, unlike the two above, so one process can go through
    // all the values. An empty value counts as off, just like "0".
    text_xlate_init(nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text_xlate_capture_enabled() != 0, c.on) << c.value;
    EXPECT_EQ((g_mod_dispatch_hooks & MOD_DISPATCH_HOOK_XLATE) != 0, c.on) << "the hook runs only while needed";
  }
  unsetenv("PSX_XLATE_CAPTURE");
  // Runs once more without the variable so that the hook and the capture flag are off for the
  // tests that follow.
  text_xlate_init(nullptr, nullptr);
}

}  // namespace
