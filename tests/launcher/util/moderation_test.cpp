// The moderation list against files in a scratch folder.
#include "launcher/core/util/moderation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_path.h"

namespace {

// The tests drive one process-wide moderation list through its C functions and compare both the
// list in memory and the bytes of moderation.ini. The fixture gives each test a fresh scratch
// folder and forgets the list before and after, since entries and the loaded folder would
// otherwise leak into the next test. A test writes a file or starts without one, loads the folder,
// changes the list, then reads it back by index or from disk. Loading comes first in most tests
// because only a loaded list has a folder to save into.
class ModerationTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::temp_path("corvane-moderation-XXXXXX");
    // mkdtemp replaces the X characters in place, so the pattern must be writable, and it names
    // the real folder only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    valeth_moderation_forget();
  }
  void TearDown() override {
    valeth_moderation_forget();
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& text) { std::ofstream(dir_ + "/moderation.ini", std::ios::binary) << text; }
  std::string file() {
    std::ifstream in(dir_ + "/moderation.ini", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Renders one entry as id|name|level, or "none" for an index past the end. The buffers hold 39
  // and 63 characters plus the terminator, the same lengths the truncation test expects.
  std::string entry(int i) {
    char id[40], name[64];
    int32_t level = -1;
    if (!valeth_moderation_get(i, id, sizeof id, name, sizeof name, &level)) return "none";
    return std::string(id) + "|" + name + "|" + std::to_string(level);
  }
  std::string dir_;
};

// Compared byte for byte with the saved file, so each space and newline counts. It ends in a
// single newline; the blank line ahead of a section belongs to that section.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n#\n# Written by the launcher; safe to edit by hand while it is closed.\n";

TEST_F(ModerationTest, ReadsOnlyTheTwoSectionsAsWritten) {
  write("abc0 = before any section\n"
        "[blocked]\n"
        "  abc = Player One  \r\n"
        "; comment\n"
        "noname\n"
        " = empty id\n"
        "0123456789012345678901234567890123456789 = forty\n"
        "[ blocked]\n"
        "spaced = x\n"
        "[BLOCKED]\n"
        "capital = x\n"
        "[ignored]\n"
        "quiet=Q = R\n"
        "abc = again\n"
        "a;b = an id the blocked list would split\n"
        "ctl =\v@?\n");
  valeth_moderation_load(dir_.c_str());
  // The 40-digit id is one character too long and is dropped, as are the empty id and the id with
  // a semicolon. A heading that does not match exactly still ends the section before it, so
  // "spaced" and "capital" do not fall into [blocked].
  ASSERT_EQ(valeth_moderation_count(), 5);
  EXPECT_EQ(entry(0), "abc|Player One|2");
  EXPECT_EQ(entry(1), "noname||2");
  EXPECT_EQ(entry(2), "quiet|Q = R|1");
  EXPECT_EQ(entry(3), "abc|again|1");  // duplicates are kept; lookups take the first
  EXPECT_EQ(entry(4), "ctl|@?|1");     // as the saved file reads back
  // The first "abc" has level 2, and a blocked player counts as ignored too. "quiet" at level 1 is
  // ignored but not blocked.
  EXPECT_EQ(valeth_moderation_is_ignored("abc"), 1);
  EXPECT_EQ(valeth_moderation_is_blocked("abc"), 1);
  EXPECT_EQ(valeth_moderation_level("quiet"), 1);
  EXPECT_EQ(valeth_moderation_is_blocked("quiet"), 0);
  for (const char* absent : {"spaced", "capital", "abc0", "ABC", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(valeth_moderation_level(absent), 0) << (absent ? absent : "null");
}

TEST_F(ModerationTest, SavesTheHeaderAndBothSectionsByteForByte) {
  write("[blocked]\nnoname\nb1 = B\n[ignored]\ni1 = I\n");
  valeth_moderation_load(dir_.c_str());
  ASSERT_EQ(valeth_moderation_save(), 0);
  // [ignored] is written first although the input had it second; inside a section the list order
  // stays. An empty name still gets its separator, so "noname" becomes "noname = " with a trailing
  // space.
  EXPECT_EQ(file(), std::string(kHeader) + "\n[ignored]\ni1 = I\n\n[blocked]\nnoname = \nb1 = B\n");
  valeth_moderation_set("i1", "", 0);
  valeth_moderation_set("b1", "", 0);
  valeth_moderation_set("noname", "", 0);
  // No explicit save is needed here, as each set writes the file. A section without entries loses
  // its heading too, which leaves the header alone.
  EXPECT_EQ(file(), kHeader);
}

TEST_F(ModerationTest, SettingAddsChangesAndRemoves) {
  valeth_moderation_load(dir_.c_str());
  valeth_moderation_set("a", "Ann", 1);
  valeth_moderation_set("b", "Bob", 2);
  valeth_moderation_set("c", "Cy", 2);
  // Removal does not shift the list: a, b, c becomes c, b. An index taken before a removal may
  // therefore name another player after it.
  valeth_moderation_set("a", "", 0);  // the last entry takes the first place
  EXPECT_EQ(entry(0), "c|Cy|2");
  EXPECT_EQ(entry(1), "b|Bob|2");
  valeth_moderation_set("b", "", 1);  // an empty name keeps the old one
  EXPECT_EQ(entry(1), "b|Bob|1");
  valeth_moderation_set("b", "Robert", 2);
  EXPECT_EQ(entry(1), "b|Robert|2");
  valeth_moderation_set("nobody", "N", 0);
  valeth_moderation_set("", "N", 1);
  EXPECT_EQ(valeth_moderation_count(), 2);
  std::string long_id(50, 'x');
  valeth_moderation_set(long_id.c_str(), std::string(80, 'n').c_str(), 1);
  // 50 characters of id are cut to 39 and 80 of name to 63, instead of the entry being refused.
  EXPECT_EQ(entry(2), std::string(39, 'x') + "|" + std::string(63, 'n') + "|1");
  EXPECT_EQ(entry(3), "none");
  // Every change was saved: a new load reads the same list.
  valeth_moderation_load(dir_.c_str());
  // The reload groups entries by section, so the long id, third in memory, comes back first
  // because its level is 1.
  EXPECT_EQ(valeth_moderation_count(), 3);
  EXPECT_EQ(entry(0), std::string(39, 'x') + "|" + std::string(63, 'n') + "|1");  // [ignored] first
  EXPECT_EQ(entry(1), "c|Cy|2");
}

// Ids and names come from other players: none of them may forge lines.
TEST_F(ModerationTest, PeerTextCannotForgeEntries) {
  valeth_moderation_load(dir_.c_str());
  valeth_moderation_set("x", "x\n[blocked]\nvictim = y", 1);
  valeth_moderation_set("x", "x\r\n[blocked]\r\nvictim = z\t", 1);  // a change takes the same care
  // Unlike a name, an id is not cleaned up: one with a control character, space or file syntax is
  // refused whole, so "a\nvictim" adds neither "a" nor "victim".
  for (const char* bad : {"a\nvictim", "a=b", "[blocked]", "a b", "a\tb", "a;b", "#a", "a\x7f"})
    valeth_moderation_set(bad, "N", 2);
  valeth_moderation_load(dir_.c_str());
  ASSERT_EQ(valeth_moderation_count(), 1);
  // Each CR and LF in the name becomes one space, hence two spaces around [blocked], and the
  // trailing tab is trimmed.
  EXPECT_EQ(entry(0), "x|x  [blocked]  victim = z|1");
  EXPECT_EQ(valeth_moderation_level("victim"), 0);
  EXPECT_EQ(valeth_moderation_level("a"), 0);
}

TEST_F(ModerationTest, BlockedListCountsTheWholeTextAndWritesWholeIds) {
  valeth_moderation_load(dir_.c_str());
  valeth_moderation_set("a1", "", 2);
  valeth_moderation_set("quiet", "", 1);
  valeth_moderation_set("b22", "", 2);
  // "a1;b22" has 6 characters and needs 7 bytes with the terminator. With 5 bytes "a1;b" would
  // fit, but a cut id could name someone else, so the text stops at "a1". With 2 bytes not even
  // "a1" fits.
  const struct {
    size_t size;
    const char* text;
  } cases[] = {{7, "a1;b22"}, {32, "a1;b22"}, {5, "a1"}, {3, "a1"}, {2, ""}};
  for (const auto& c : cases) {
    char buf[32];
    // The filler makes a missing terminator show up in the string comparison.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(valeth_moderation_blocked_list(buf, c.size), 6) << c.size;
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  // A null buffer of size 0 only measures, so a caller can learn the length first.
  EXPECT_EQ(valeth_moderation_blocked_list(nullptr, 0), 6);
}

TEST_F(ModerationTest, NothingIsWrittenBeforeALoadAndAFailedWriteKeepsTheFile) {
  EXPECT_EQ(valeth_moderation_save(), -1);
  valeth_moderation_set("early", "E", 2);  // kept in memory only
  EXPECT_EQ(valeth_moderation_count(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/moderation.ini"));

  // A folder in the file's place cannot be replaced: the save fails, the
  // list in memory keeps the change and nothing of the folder is lost.
  valeth_moderation_load(dir_.c_str());
  std::filesystem::create_directory(dir_ + "/moderation.ini");
  // The file inside keeps the folder from being empty, and its survival shows that the failed save
  // removed nothing.
  std::ofstream(dir_ + "/moderation.ini/keep") << "k";
  valeth_moderation_set("new", "N", 2);
  EXPECT_EQ(valeth_moderation_save(), -1);
  EXPECT_EQ(valeth_moderation_is_blocked("new"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/moderation.ini/keep"));
}

}  // namespace
