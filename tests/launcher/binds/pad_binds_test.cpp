// The gamepad profile store: input.ini as written for the PlayStation, the
// reader's sections and values, profiles found or added, the d-pad repair,
// names, dead zones, the foreign lines a rewrite keeps, and the wrappers'
// small helpers.
#include <SDL3/SDL.h>

#include <string.h>

#include "launcher/binds/bind_fixtures.h"
#include "launcher/binds/binds_fixture.h"
#include "launcher/core/binds/pad_profiles.h"

namespace {

using binds_test::BindsTest;

// Row numbers in the PlayStation mapping, counted from up at 0. They have to agree with the order
// of the rows the store writes.
constexpr int kCross = 6, kCircle = 5;
const char kGuid[] = "03000000de2800000112000011010000";

using bind_fixture::kMappingRows;
constexpr const char* kPsxHeader = bind_fixture::kInputHeader;

// Swaps the first occurrence and returns the text unchanged when there is none, so a row whose
// padding no longer matches shows up as a failed file comparison in the test that called this.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class PadBinds : public BindsTest {
 protected:
  // Returns a new string each time, so ini().c_str() is valid until the end of the statement that
  // uses it. Pass it straight to a call and do not keep the pointer.
  std::string ini() const { return path("input.ini"); }
  // An empty id asks for the shared [mapping] rows, and another id for that gamepad's own profile.
  std::string label(const char* id, int row) {
    char buf[32];
    vui_psx_pad_binds_label(ini().c_str(), id, row, buf, sizeof buf);
    return buf;
  }
};

TEST_F(PadBinds, FreshFileThenANamedProfileWithABinding) {
  vui_psx_pad_binds_init(ini().c_str());
  EXPECT_EQ(read("input.ini"), bind_fixture::fresh_input_ini());

  // Renaming an id the store does not know creates its profile. It also marks the name as custom,
  // which is why the file below has name_custom = 1.
  vui_psx_pad_binds_rename(ini().c_str(), kGuid, "Pad One");
  // Kind 1 is a button and kind 2 an axis with a direction. The north button is saved as y, and
  // the left stick's vertical axis with -1 as "lefty-".
  vui_psx_pad_binds_set(ini().c_str(), kGuid, kCross, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);
  vui_psx_pad_binds_set(ini().c_str(), kGuid, kCircle, 2, SDL_GAMEPAD_AXIS_LEFTY, -1);
  const std::string profile =
      replace(replace(kMappingRows, "cross     = a", "cross     = y"), "circle    = b", "circle    = lefty-");
  // The header is now the file's own lines, kept without its empty ones.
  std::string kept = kPsxHeader;
  // Erasing one newline of a pair and searching again from the start also shrinks longer runs:
  // three in a row become two and then one.
  for (size_t at; (at = kept.find("\n\n")) != std::string::npos;) kept.erase(at, 1);
  // Fixes the order of a saved file: foreign lines, [gamepads], the shared [mapping], then one
  // section for each profile. The shared rows stay at the defaults, because both bindings were
  // made for the GUID.
  EXPECT_EQ(read("input.ini"), kept + "[gamepads]\n" + kGuid + " = Pad One\n\n[mapping]\n" +
                                   kMappingRows + "\n[mapping." + kGuid + "]\ndeadzone  = 10\nname_custom = 1\n" +
                                   profile + "\n");
  EXPECT_EQ(label(kGuid, kCross), "y");
  EXPECT_EQ(label("", kCross), "a");
  // A row number past the table gives this text instead of an error.
  EXPECT_EQ(label(kGuid, 24), "(unbound)");
}

TEST_F(PadBinds, ReadingValuesAndSections) {
  write("input.ini",
        "[controller]\nenabled = true\n"
        "[MAPPING]\nup = dpup, leftx-\ncross = None\ncircle = DISABLED\nls_up = lefty-\nsquare = Y\n"
        "[MAPPING.ABCDEF12]\ncross = B\nname = From Section\n"
        "[gamepads]\nABCDEF12 = Upper Pad\n"
        "[mapping.feed]\nname = Own Name\ndeadzone = -5\nname_custom = 7\n"
        "[gamepads]\nbeef = Listed\n[mapping.beef]\nname = Not This\n");
  vui_psx_pad_binds_init(ini().c_str());
  // A row may list several sources, and the label shows the first of "dpup, leftx-".
  EXPECT_EQ(label("", 0), "dpup");
  EXPECT_EQ(label("", kCross), "a");  // unbound in [mapping]: the default source shows
  EXPECT_EQ(label("", 7), "y");
  // Section names are lower-cased on reading, so [MAPPING.ABCDEF12] is stored as abcdef12. The
  // query is not lower-cased, which is why the capital spelling below finds no profile and gets
  // the shared row's label.
  EXPECT_EQ(label("abcdef12", kCross), "b");
  EXPECT_EQ(label("ABCDEF12", kCross), "a");  // ids are compared exactly
  char name[64];
  vui_psx_pad_binds_name(ini().c_str(), "abcdef12", name, sizeof name);
  EXPECT_STREQ(name, "Upper Pad");  // [gamepads] replaces the section's name
  vui_psx_pad_binds_name(ini().c_str(), "feed", name, sizeof name);
  EXPECT_STREQ(name, "Own Name");
  vui_psx_pad_binds_name(ini().c_str(), "beef", name, sizeof name);
  EXPECT_STREQ(name, "Listed");  // a section's name never replaces one from [gamepads]
  // Stored numbers are brought into range on reading: a dead zone of -5 becomes 0, and a
  // name_custom of 7 counts as 1. An id without a profile answers with the default dead zone of
  // 10.
  EXPECT_EQ(vui_psx_pad_binds_deadzone(ini().c_str(), "feed"), 0);
  EXPECT_EQ(vui_psx_pad_binds_name_is_custom(ini().c_str(), "feed"), 1);
  EXPECT_EQ(vui_psx_pad_binds_deadzone(ini().c_str(), "none-such"), 10);

  // The empty name leaves "Own Name" as it is, and the dead zone of 250 is limited to 100 before
  // it is saved.
  vui_psx_pad_binds_remember(ini().c_str(), "feed", "", 250);
  const std::string text = read("input.ini");
  // The two [gamepads] sections come back as one. Its lines follow the order in which the reader
  // first met the ids, so feed stands before beef although its name came from its own section.
  EXPECT_EQ(text.rfind("[controller]\nenabled = true\n[gamepads]\nabcdef12 = Upper Pad\nfeed = Own Name\nbeef = Listed\n\n", 0), 0u)
      << text;
  // What is unbound is saved as none, whether it was spelled None or DISABLED, even though the
  // label of such a row shows the default source.
  EXPECT_NE(text.find("circle    = none\ncross     = none\nsquare    = y\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[mapping.feed]\ndeadzone  = 100\nname_custom = 1\n"), std::string::npos) << text;
}

TEST_F(PadBinds, AFileWithoutStickRowsIsRewrittenKeepingItsForeignLines) {
  const char old[] = "; my notes\n[controller]\ndeadzone = 4000\n\n[mapping]\nup = dpup\ncross = x\n[other]\nkeep = 1\n";
  write("input.ini", old);
  vui_psx_pad_binds_init(ini().c_str());
  // The foreign lines move to the front without their empty line, and the dead zone of
  // [controller] stays an ordinary foreign line. The mapping keeps cross = x, and the rows the old
  // file lacked are filled in from the defaults.
  EXPECT_EQ(read("input.ini"), std::string("; my notes\n[controller]\ndeadzone = 4000\n[other]\nkeep = 1\n") +
                                   "[mapping]\n" + replace(kMappingRows, "cross     = a", "cross     = x") + "\n");
  // A file in the current layout is left alone.
  const char current[] = "[mapping]\nls_up = lefty-\n";
  // A single stick row is enough to count as the current layout, and the missing rows are not
  // written out.
  write("input.ini", current);
  vui_psx_pad_binds_init(ini().c_str());
  EXPECT_EQ(read("input.ini"), current);
}

TEST_F(PadBinds, DpadRepairOfCollidingDirections) {
  // In [mapping] up and down share dpdown. In the feed profile left is dpright, which collides
  // with the right row that the file does not give and that comes from the defaults. The ls_up row
  // marks the layout as current, so the rewrite checked at the end is due to the repair.
  write("input.ini", "[mapping]\nup = dpdown\ndown = dpdown\nls_up = lefty-\n[mapping.feed]\nleft = dpright\n");
  vui_psx_pad_binds_init(ini().c_str());
  // Of the two colliding rows, the one whose source is not its own direction goes back to its
  // default, so up becomes dpup and down keeps dpdown.
  EXPECT_EQ(label("", 0), "dpup");
  EXPECT_EQ(label("", 1), "dpdown");
  EXPECT_EQ(label("feed", 2), "dpleft");
  EXPECT_NE(read("input.ini").find("[mapping]\nup        = dpup\ndown      = dpdown\n"), std::string::npos);
}

TEST_F(PadBinds, ProfilesNamesAndDeletion) {
  write("input.ini", "[mapping]\nls_up = lefty-\ncircle = x\n");
  // A binding creates the profile, seeded from the defaults and [mapping].
  vui_psx_pad_binds_set(ini().c_str(), kGuid, kCross, 1, SDL_GAMEPAD_BUTTON_WEST, 0);
  // Circle has the x that [mapping] gives it, while up, which [mapping] does not mention, has the
  // default.
  EXPECT_EQ(label(kGuid, kCircle), "x");
  EXPECT_EQ(label(kGuid, 0), "dpup");
  EXPECT_NE(read("input.ini").find(std::string("[mapping.") + kGuid + "]\ndeadzone  = 10\nname_custom = 0\n"),
            std::string::npos);
  // As long as no profile has a name there is no [gamepads] heading. The newline in front makes
  // the search match a line that starts with the heading, not the word somewhere in a comment.
  EXPECT_EQ(read("input.ini").find("\n[gamepads]\n"), std::string::npos);

  // "Gamepad" is never stored; the display name falls back to the GUID's end.
  vui_psx_pad_binds_remember(ini().c_str(), kGuid, "Gamepad", -1);
  char id[40], name[64];
  ASSERT_EQ(vui_psx_pad_binds_known_at(ini().c_str(), 0, id, sizeof id, name, sizeof name), 1);
  EXPECT_STREQ(id, kGuid);
  // The last eight characters of the GUID are shown. The literal is split because a hex escape
  // takes in every hex digit that follows, so the digits of the GUID would become part of the
  // character before them.
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "11010000");
  EXPECT_EQ(vui_psx_pad_binds_known_at(ini().c_str(), 1, id, sizeof id, name, sizeof name), 0);

  // A custom name stays against the device's name; a delete drops [gamepads].
  vui_psx_pad_binds_save_profile(ini().c_str(), kGuid, "Mine", 1, -1);
  // The device's name is turned down because the stored one is custom, but the dead zone given in
  // the same call is still taken.
  vui_psx_pad_binds_remember(ini().c_str(), kGuid, "Device Name", 40);
  vui_psx_pad_binds_name(ini().c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(vui_psx_pad_binds_deadzone(ini().c_str(), kGuid), 40);
  EXPECT_NE(read("input.ini").find("[gamepads]\n"), std::string::npos);
  // Removes the profile with its section, and since it was the last one with a name, the heading
  // goes as well.
  vui_psx_pad_binds_delete(ini().c_str(), kGuid);
  EXPECT_EQ(vui_psx_pad_binds_known_count(ini().c_str()), 0);
  EXPECT_EQ(read("input.ini").find("\n[gamepads]\n"), std::string::npos);
  EXPECT_EQ(read("input.ini").find("\n[mapping."), std::string::npos);

  // Changing operations need an id.
  const std::string before = read("input.ini");
  vui_psx_pad_binds_set(ini().c_str(), "", kCross, 1, 0, 0);
  vui_psx_pad_binds_rename(ini().c_str(), nullptr, "X");
  vui_psx_pad_binds_reset(ini().c_str(), "");
  EXPECT_EQ(read("input.ini"), before);
}

// Unbinding and resetting differ in the file: an unbound row is saved as none, while a reset
// writes the default sources back and keeps the profile itself.
TEST_F(PadBinds, ResetAndUnbind) {
  vui_psx_pad_binds_set(ini().c_str(), kGuid, kCross, 1, SDL_GAMEPAD_BUTTON_WEST, 0);
  vui_psx_pad_binds_set(ini().c_str(), kGuid, 0, 0, 0, 0);  // kind 0 unbinds: the default shows
  EXPECT_NE(read("input.ini").find("[mapping." + std::string(kGuid) + "]\ndeadzone  = 10\nname_custom = 0\nup        = none\n"),
            std::string::npos);
  vui_psx_pad_binds_reset(ini().c_str(), kGuid);
  EXPECT_EQ(label(kGuid, kCross), "a");
  EXPECT_NE(read("input.ini").find("[mapping." + std::string(kGuid) + "]\ndeadzone  = 10\nname_custom = 0\n" +
                                   kMappingRows),
            std::string::npos);
}

// Each rename of a new id adds a profile, so pad0 to pad15 fill the store. The seventeenth, pad16,
// is dropped and does not reach the file either.
TEST_F(PadBinds, SixteenProfilesAtMost) {
  for (int i = 0; i < 17; ++i) vui_psx_pad_binds_rename(ini().c_str(), ("pad" + std::to_string(i)).c_str(), "P");
  EXPECT_EQ(vui_psx_pad_binds_known_count(ini().c_str()), 16);
  EXPECT_EQ(read("input.ini").find("pad16"), std::string::npos);
}

TEST_F(PadBinds, OtherPlatformsSpecs) {
  vui_n64_pad_binds_init(path("n64.ini").c_str());
  vui_snes_pad_binds_init(path("snes.ini").c_str());
  EXPECT_NE(read("n64.ini").find("[mapping]\na           = a\nb           = b\nz           = lefttrigger+\n"),
            std::string::npos)
      << read("n64.ini");
  EXPECT_EQ(read("snes.ini").rfind("; thistlemark input mapping.", 0), 0u);
  // An unknown id gets the default of the platform's own spec, which is 15 here and 10 for the
  // PlayStation.
  EXPECT_EQ(vui_n64_pad_binds_deadzone(path("n64.ini").c_str(), "x"), 15);
  // The PlayStation store is kept apart from the other two.
  vui_psx_pad_binds_init(ini().c_str());
  char buf[32];
  // Row 2 is z in the N64 table. It has to keep its source after the PlayStation init above has
  // loaded another file.
  vui_n64_pad_binds_source(path("n64.ini").c_str(), "", 2, buf, sizeof buf);
  EXPECT_STREQ(buf, "lefttrigger+");
  // The N64 repair range is its d-pad rows 4..7.
  write("n64b.ini", "[mapping]\ndpad_up = dpdown\ndpad_down = dpdown\nup = dpdown\n");
  vui_n64_pad_binds_init(path("n64b.ini").c_str());
  // Row 4 is dpad_up, which shares dpdown with dpad_down in this file, so it goes back to dpup.
  vui_n64_pad_binds_source(path("n64b.ini").c_str(), "", 4, buf, sizeof buf);
  EXPECT_STREQ(buf, "dpup");
}

TEST_F(PadBinds, SnesHelpersAndSiblingPaths) {
  struct {
    int row, want;
  } rows[] = {{0, 0}, {4, 6}, {10, 5}, {11, 4}, {12, -1}, {-1, -1}};
  // Positions in the launcher's list are not the rows of the store: the fifth position, 4, is row
  // 6. Positions outside 0 to 11 give -1.
  for (const auto& r : rows) EXPECT_EQ(vui_snes_pad_binds_index_from_ui(r.row), r.want) << r.row;

  struct {
    const char* token;
    const char* want;
  } tokens[] = {{"DpadUp", "dpup"}, {"lb", "leftshoulder"}, {"r2", "righttrigger"}, {"guide", "guide"},
                {"leftx", nullptr}, {"", nullptr},           {nullptr, nullptr},     {"dpadupdpadupdpadupdpadup", nullptr}};
  for (const auto& t : tokens) {
    const char* got = vui_snes_pad_binds_legacy_token(t.token);
    // EXPECT_STREQ takes two null pointers as equal but a null and an empty string as different,
    // so a token that is not known has to return null. The last one repeats a valid name four
    // times and is refused as well.
    EXPECT_STREQ(got, t.want) << (t.token ? t.token : "(null)");
  }

  struct {
    const char* base;
    const char* file;
    int size;
    const char* want;
  } paths[] = {
      {"/a/b/keybinds.ini", "input.ini", 64, "/a/b/input.ini"},
      {"keybinds.ini", "input.ini", 64, "input.ini"},
      {nullptr, "input.ini", 64, "input.ini"},
      {"/a/b/keybinds.ini", "", 64, ""},
      {"/a/b/keybinds.ini", "input.ini", 8, "/a/b/in"},
  };
  for (const auto& p : paths) {
    // The buffer starts with other text so that the case with an empty file name shows an empty
    // string being written. With a size of 8 the path is cut to seven characters and the
    // terminator, "/a/b/in".
    char buf[64] = "junk";
    vui_pad_binds_sibling_path(p.base, p.file, buf, p.size);
    EXPECT_STREQ(buf, p.want) << (p.base ? p.base : "(null)");
  }
  char buf[64];
  vui_n64_pad_binds_path("/x/input.cfg", buf, sizeof buf);
  EXPECT_STREQ(buf, "/x/input.ini");
}

TEST_F(PadBinds, AFullStoreTableIsReported) {
  // The copies have equal contents, so it is their addresses that make them separate specs.
  // Together with the PlayStation's own spec they ask for five stores, and the fifth finds no
  // room. Being static, they outlive the test.
  static const PadBindsSpec extra[4] = {kPsxPadBindsSpec, kPsxPadBindsSpec, kPsxPadBindsSpec, kPsxPadBindsSpec};
  vui_psx_pad_binds_init(ini().c_str());
  for (int i = 0; i < 3; ++i) vui_pad_binds_init(&extra[i], path("e" + std::to_string(i) + ".ini").c_str());
  testing::internal::CaptureStderr();
  vui_pad_binds_init(&extra[3], path("e3.ini").c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[pad_binds] no free store for spec ", 0), 0u) << err;
  EXPECT_FALSE(exists("e3.ini"));
  // Without a store the dead zone still comes from the spec, but no row can be looked up, so the
  // label is the unbound text.
  EXPECT_EQ(vui_pad_binds_deadzone(&extra[3], nullptr, "x"), 10);
  char buf[32];
  vui_pad_binds_label(&extra[3], nullptr, "x", 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "(unbound)");
}

}  // namespace

namespace {

// Reading back what the store itself writes must return the name, the dead zone and the custom
// mark unchanged, and leave the file as it is.
TEST_F(PadBinds, TheStoresOwnFileReadsBack) {
  write("input.ini", bind_fixture::profile_input_ini());
  vui_psx_pad_binds_init(ini().c_str());
  EXPECT_EQ(read("input.ini"), bind_fixture::profile_input_ini());  // current layout: not rewritten
  char name[64];
  vui_psx_pad_binds_name(ini().c_str(), "0300abcd", name, sizeof name);
  EXPECT_STREQ(name, "Pad One");
  EXPECT_EQ(vui_psx_pad_binds_deadzone(ini().c_str(), "0300abcd"), 25);
  EXPECT_EQ(vui_psx_pad_binds_name_is_custom(ini().c_str(), "0300abcd"), 1);
  EXPECT_EQ(vui_psx_pad_binds_known_count(ini().c_str()), 1);
}

}  // namespace
