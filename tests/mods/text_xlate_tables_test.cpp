// The translation tables read from TOML files the test writes: language
// choice, hex forms, terms, the in-place records' bounds, the summary line,
// duplicates across files and the handling of a non-table element.
#include "mods/runtime/xlate/text_xlate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "config/temp_dir.h"

namespace {

// Starts over `dir` and loads under `lang`; `line` gets the summary line.
void load(const TempDir& dir, const std::string& lang, std::string& line) {
  // The language is set in the table directly, so each call really loads, even with the same
  // language as before. The table's mutex must be held while the language and the records change,
  // and the inner block releases it again.
  testing::internal::CaptureStderr();
  text_xlate_init(dir.path().string().c_str(), nullptr);
  {
    std::lock_guard<std::mutex> lock(text_xlate_table().mutex);
    text_xlate_table().lang = lang;
    text_xlate_load_tables();
  }
  line = testing::internal::GetCapturedStderr();
  // The init may print a summary of its own, so the last one is kept. If nothing was printed,
  // rfind finds no match and substr throws, which fails the test.
  line = line.substr(line.rfind("[xlate]"));
}

std::string text_of(const std::string& hex) {
  const std::vector<uint8_t> b = text_xlate_hex_bytes(hex);
  const auto& entries = text_xlate_table().entries;
  const auto it = entries.find(text_xlate_hash(b.data(), b.size()));
  return it == entries.end() ? "<none>" : it->second.text;
}

TEST(TextXlateTables, HashAndHexForms) {
  // No bytes leave the start value as it is. One byte is combined by XOR and the result
  // multiplied, with overflow wrapping at 64 bits.
  EXPECT_EQ(text_xlate_hash(nullptr, 0), 0x14650FB0739D0383ull);
  const uint8_t a = 'a';
  EXPECT_EQ(text_xlate_hash(&a, 1), (0x14650FB0739D0383ull ^ 'a') * 0x100000001B3ull);
  // A single digit left at the end is dropped, so "82a0f" gives 82 A0 and "8" gives nothing. Any
  // other character, such as a space or the x of "0x", empties the whole result.
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"82a0", {0x82, 0xA0}}, {"82A0", {0x82, 0xA0}}, {"82a0f", {0x82, 0xA0}}, {"82 a0", {}},
      {"0x82a0", {}},         {"8", {}},              {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(text_xlate_hex_bytes(c.text), c.bytes) << c.text;
  // Halfwords have the low byte first, so 40 81 is 0x8140. An odd number of bytes gives no
  // halfwords at all.
  EXPECT_EQ(text_xlate_hex_halfwords("4081"), std::vector<uint16_t>{0x8140});
  EXPECT_TRUE(text_xlate_hex_halfwords("408112").empty());
}

TEST(TextXlateTables, Loading) {
  unsetenv("PSX_LANG");
  TempDir dir;
  // Of the eight entries six load; the hex with a space and the numeric src_hex are dropped. Of
  // the four labels two remain: a width of 3 is less than the 4 source bytes, and address 0 is
  // refused. The patch at x = 1000 fits with w = 24, as 1000 + 24 = 1024, but not with 25; the
  // last one lacks a replacement pixel. One separator is dropped for address 0.
  dir.write("translations/a.toml",
            "[[entry]]\nsrc_hex = \"82a0\"\nen = \"A\"\nfr = \"Afr\"\n"
            "[[entry]]\nsrc_hex = \"82a2\"\nen = \"B\"\nfr = \"\"\n"
            "[[entry]]\nsrc_hex = \"82 a4\"\nen = \"bad hex\"\n"
            "[[entry]]\nsrc_hex = \"82a6\"\nen = \"T1\"\nterm = \"FFFF\"\n"
            "[[entry]]\nsrc_hex = \"82a8\"\nen = \"T2\"\nterm = \"NUL\"\n"
            "[[entry]]\nsrc_hex = \"82aa\"\nen = \"T3\"\nterm = \"none\"\n"
            "[[entry]]\nsrc_hex = \"82ac\"\nen = \"M\"\nram_addr = 0x80012345\n"
            "[[entry]]\nsrc_hex = 7\nen = \"typed\"\n"
            "[[glyph_label]]\naddr = 0x80020000\nsrc_hex = \"82a082a0\"\nen = \"L\"\n"
            "[[glyph_label]]\naddr = 0x80020010\nsrc_hex = \"82a082a0\"\nen = \"L\"\nwidth = 3\n"
            "[[glyph_label]]\naddr = 0x80020020\nsrc_hex = \"82a0\"\nen = \"L\"\nwidth = 7\n"
            "[[glyph_label]]\naddr = 0\nsrc_hex = \"82a0\"\nen = \"L\"\n"
            "[[vram_patch]]\nx = 1000\ny = 0\nw = 24\nh = 1\nsrc_hex = \"" + std::string(96, '0') +
            "\"\nen_hex = \"" + std::string(96, '1') + "\"\n"
            "[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 1\nsrc_hex = \"" + std::string(100, '0') +
            "\"\nen_hex = \"" + std::string(100, '1') + "\"\n"
            "[[vram_patch]]\nx = 0\ny = 511\nw = 2\nh = 1\nsrc_hex = \"00000000\"\nen_hex = \"0000\"\n"
            "[[msg_sep]]\naddr = 0x80030000\n[[msg_sep]]\naddr = 0\n"
            "other = 1\n");
  dir.write("translations/notes.txt", "[[entry]]\nsrc_hex = \"82b0\"\nen = \"ignored\"\n");
  // A file that cannot be parsed is left out of the file count and does not stop the others from
  // loading.
  dir.write("translations/broken.toml", "[[entry\n");
  std::string line;
  const std::string folder = (dir.path() / "translations").string();
  TextXlateTable& t = text_xlate_table();

  load(dir, "en", line);
  EXPECT_EQ(line, "[xlate] loaded 6 entries + 2 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 file(s) in " +
                      folder + " (lang=en apply=on)\n");
  EXPECT_EQ(text_of("82a0"), "A");
  EXPECT_EQ(text_of("82a2"), "B");
  EXPECT_EQ(text_of("82b0"), "<none>");
  // The terms are written in upper case in the file, so reading them must ignore case.
  EXPECT_EQ(t.entries[text_xlate_hash(text_xlate_hex_bytes("82a6").data(), 2)].term, TEXT_XLATE_TERM_FFFF);
  EXPECT_EQ(t.entries[text_xlate_hash(text_xlate_hex_bytes("82a8").data(), 2)].term, TEXT_XLATE_TERM_NUL);
  EXPECT_EQ(t.entries[text_xlate_hash(text_xlate_hex_bytes("82aa").data(), 2)].term, TEXT_XLATE_TERM_NONE);
  ASSERT_EQ(t.messages.size(), 1u);
  EXPECT_EQ(t.messages[0].addr, 0x80012345u);
  ASSERT_EQ(t.glyph_labels.size(), 2u);
  EXPECT_EQ(t.glyph_labels[0].width, 4u);  // the byte count of src_hex
  EXPECT_EQ(t.glyph_labels[1].width, 7u);
  EXPECT_EQ(t.vram_patches[0].x, 1000);
  EXPECT_EQ(t.vram_patches[0].pixels[0], 0x1111);
  EXPECT_EQ(t.glyph_pending, 2);
  EXPECT_EQ(t.vram_patch_count, 1);
  EXPECT_EQ(t.separator_pending, 1);
  EXPECT_EQ(t.message_pending, 1);

  load(dir, "fr", line);
  EXPECT_EQ(text_of("82a0"), "Afr");
  EXPECT_EQ(text_of("82a2"), "<none>");  // fr given but empty: dropped, "en" not consulted
  // There is no "de" key, so the English text is taken; that differs from the empty "fr" above,
  // which drops the entry.
  load(dir, "de", line);
  EXPECT_EQ(text_of("82a0"), "A");

  // These values turn translation off. The entries and the message are still loaded and counted,
  // while labels, patches and separators are not.
  for (const char* off : {"jp", "off", ""}) {
    load(dir, off, line);
    EXPECT_EQ(line, "[xlate] loaded 6 entries + 0 glyph-labels + 0 vram-patches + 1 msg-inplace from 1 file(s) in " +
                        folder + " (lang=" + off + " apply=off)\n")
        << off;
    EXPECT_TRUE(t.glyph_labels.empty() && t.separators.empty());
    EXPECT_FALSE(t.apply);
  }

  // The same language again: no reload, nothing printed.
  load(dir, "en", line);
  // The language must match the one just loaded, since a different one would load again and print
  // the summary.
  testing::internal::CaptureStderr();
  text_xlate_set_language("en");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // PSX_LANG wins over the caller's language.
  setenv("PSX_LANG", "fr", 1);
  testing::internal::CaptureStderr();
  text_xlate_set_language("de");
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(text_xlate_language(), "fr");
  unsetenv("PSX_LANG");
}

TEST(TextXlateTables, DuplicatesMissingFolderAndBadElements) {
  unsetenv("PSX_LANG");
  TempDir dir;
  std::string line;
  TextXlateTable& t = text_xlate_table();
  // No translations folder: apply off, nothing printed.
  testing::internal::CaptureStderr();
  // The temporary folder exists but has no "translations" in it yet.
  text_xlate_init(dir.path().string().c_str(), "en");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(t.apply);
  // A folder without TOML files.
  dir.write("translations/readme.txt", "");
  load(dir, "en", line);
  EXPECT_EQ(line, "[xlate] loaded 0 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 0 file(s) in " +
                      (dir.path() / "translations").string() + " (lang=en apply=off)\n");

  // Two files with one source: the one listed later wins, both count.
  dir.write("translations/x.toml", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"X\"\n");
  dir.write("translations/y.toml", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"Y\"\n");
  std::string last;
  // The order of a directory listing is not specified, so the expected winner is found by walking
  // the folder the same way instead of assuming the order of the names.
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "translations"))
    if (e.path().extension() == ".toml") last = e.path().stem().string() == "x" ? "X" : "Y";
  load(dir, "en", line);
  // The count goes by entries read, so it says 2 although the map keeps one record for the shared
  // source.
  EXPECT_NE(line.find("loaded 2 entries"), std::string::npos) << line;
  EXPECT_EQ(text_of("82a0"), last);

  // A non-table element throws to the start-up caller; a language change catches it.
  dir.write("translations/z.toml", "entry = [1]\n");
  testing::internal::CaptureStderr();
  EXPECT_ANY_THROW(text_xlate_init(dir.path().string().c_str(), "en"));
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  // It has to be a language other than "en", or the call might return without loading. The error
  // is turned into a single line on stderr.
  text_xlate_set_language("fr");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[xlate] translations not loaded: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  // x.toml and y.toml are still in the folder, yet none of their entries may remain after the
  // failure, and apply must be off.
  EXPECT_TRUE(t.entries.empty());
  EXPECT_FALSE(t.apply);
}

}  // namespace
