// The desktop pickers against stand-in dialog programs: small shell scripts
// in a scratch folder that is alone on PATH, each recording its arguments one
// per line and answering with a chosen text and exit status (or a signal).
#include "launcher/core/util/file_picker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "support/temp_path.h"

namespace {

// Runs the file pickers against shell scripts that pose as zenity, kdialog and yad, and checks
// which one ran, with which arguments, and how its answer and exit status became the result. The
// fixture points PATH at a scratch folder, so a test decides which dialogs exist by writing
// scripts there. Warnings go through a hook into this list, which SetUp empties. PATH, the desktop
// variables, the warning hook and the stop poll belong to the whole process, so these tests cannot
// share a process in parallel. The last test needs none of this and calls the list parser
// directly.
std::vector<std::pair<std::string, std::string>> g_warnings;

// The hook is a plain function pointer and cannot capture the fixture, so the record is a global.
// Both strings are copied.
void record_warning(const char* title, const char* text) { g_warnings.emplace_back(title, text); }

// Gives each test an empty scratch folder as its whole PATH and no desktop preference. A test that
// adds no program therefore sees a machine without dialogs.
class PickerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::temp_path("corvane-picker-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* old = getenv("PATH");
    // Copied into a string, because the pointer from getenv may no longer be valid once PATH is
    // set.
    old_path_ = old ? old : "";
    // With nothing else on PATH, the scripts have to use shell builtins or absolute paths such as
    // /bin/sleep.
    setenv("PATH", dir_.c_str(), 1);
    unsetenv("XDG_SESSION_DESKTOP");
    unsetenv("XDG_CURRENT_DESKTOP");
    g_warnings.clear();
    launcher_picker_set_warn(record_warning);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    // Takes the hook out, so no later warning lands in this list.
    launcher_picker_set_warn(nullptr);
    std::filesystem::remove_all(dir_);
  }

  // A program that records its arguments and prints `answer`; `ending` is
  // its last shell line ("exit 0", "exit 1", "kill -9 $$").
  void program(const std::string& name, const std::string& answer, const std::string& ending = "exit 0") {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"${0##*/}\" \"$@\" > '" << dir_ << "/" << name << ".args'\n"
                        << "printf '%s' '" << answer << "'\n"
                        << ending << "\n";
    chmod(path.c_str(), 0755);
  }
  // The arguments the program got, one per line; "" when it never ran.
  std::string args(const std::string& name) {
    std::ifstream in(dir_ + "/" + name + ".args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_, old_path_;
};

const char* const kDiscPatterns[] = {"*.cue", "*.bin"};

// One call and the exact record it must leave: the program's name, then one argument per line.
struct ArgvCase {
  const char* program;
  int op;  // 0 folder, 1 open, 2 several, 3 save
  bool patterns;
  const char* expected;
};

TEST_F(PickerTest, EachOperationGivesEachProgramItsArguments) {
  // Without patterns zenity and yad get a "*" filter, and for a single open or a save also "All
  // files". Picking several adds the separator "|" for zenity and yad, while kdialog prints one
  // path per line.
  const ArgvCase cases[] = {
      {"zenity", 0, false, "zenity\n--file-selection\n--directory\n--title=T\n"},
      {"zenity", 1, true, "zenity\n--file-selection\n--title=T\n--file-filter=Discs | *.cue *.bin\n"},
      {"zenity", 1, false, "zenity\n--file-selection\n--title=T\n--file-filter=*\n--file-filter=All files | *\n"},
      {"zenity", 2, true, "zenity\n--file-selection\n--multiple\n--separator=|\n--title=T\n--file-filter=Discs | *.cue *.bin\n"},
      {"zenity", 2, false, "zenity\n--file-selection\n--multiple\n--separator=|\n--title=T\n--file-filter=*\n"},
      {"zenity", 3, true, "zenity\n--file-selection\n--save\n--confirm-overwrite\n--title=T\n--file-filter=Discs | *.cue *.bin\n"},
      {"zenity", 3, false, "zenity\n--file-selection\n--save\n--confirm-overwrite\n--title=T\n--file-filter=*\n--file-filter=All files | *\n"},
      {"kdialog", 0, false, "kdialog\n--getexistingdirectory\n.\n--title\nT\n"},
      {"kdialog", 1, true, "kdialog\n--getopenfilename\n.\n*.cue *.bin | Discs\n--title\nT\n"},
      {"kdialog", 1, false, "kdialog\n--getopenfilename\n.\n*\n--title\nT\n"},
      {"kdialog", 2, true, "kdialog\n--getopenfilename\n.\n*.cue *.bin | Discs\n--multiple\n--separate-output\n--title\nT\n"},
      {"kdialog", 3, false, "kdialog\n--getsavefilename\n.\n*\n--title\nT\n"},
      {"yad", 0, false, "yad\n--file\n--directory\n--title=T\n"},
      {"yad", 1, false, "yad\n--file\n--title=T\n--file-filter=*\n--file-filter=All files | *\n"},
      {"yad", 2, true, "yad\n--file\n--multiple\n--separator=|\n--title=T\n--file-filter=Discs | *.cue *.bin\n"},
      {"yad", 3, true, "yad\n--file\n--save\n--confirm-overwrite\n--title=T\n--file-filter=Discs | *.cue *.bin\n"},
  };
  for (const ArgvCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " op " + std::to_string(c.op));
    // Just one program exists during each case, so it is chosen without any preference; it is
    // removed again at the end of the pass.
    std::filesystem::remove(dir_ + "/" + c.program);
    program(c.program, "/games/a.cue\n");
    const char* const* pats = c.patterns ? kDiscPatterns : nullptr;
    int n = c.patterns ? 2 : 0;
    const char* desc = c.patterns ? "Discs" : nullptr;
    char buf[256];
    int got = c.op == 0   ? launcher_pick_folder("T", buf, sizeof buf)
              : c.op == 1 ? launcher_pick_file("T", pats, n, desc, buf, sizeof buf)
              : c.op == 2 ? launcher_pick_files("T", pats, n, desc, buf, sizeof buf)
                          : launcher_pick_save_file("T", pats, n, desc, buf, sizeof buf);
    EXPECT_EQ(got, 1);
    // The newline that ended the program's answer is gone from the result.
    EXPECT_STREQ(buf, "/games/a.cue");
    EXPECT_EQ(args(c.program), c.expected);
    std::filesystem::remove(dir_ + "/" + c.program);
  }
}

TEST_F(PickerTest, ATitleReachesTheProgramAsOneArgumentAndRunsNothing) {
  program("zenity", "/x.cue\n");
  // A file that would appear only if a shell had run part of the title. The title names touch by
  // its full path, since PATH would not find it.
  std::string marker = dir_ + "/ran";
  std::string title = "$(/usr/bin/touch " + marker + "); /usr/bin/touch " + marker + " \"q\" `x`";
  char buf[256];
  EXPECT_EQ(launcher_pick_folder(title.c_str(), buf, sizeof buf), 1);
  // The quotes, backquotes and "$(" have to arrive unchanged and within one argument.
  EXPECT_EQ(args("zenity"), "zenity\n--file-selection\n--directory\n--title=" + title + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Which programs exist, how kdialog ends, and which must or must not have run. The other two
// programs always succeed.
struct OrderCase {
  const char* desktop;  // XDG_SESSION_DESKTOP, null for unset
  bool zenity, kdialog, yad;
  const char* kdialog_ending;
  int expected;
  const char* ran;  // programs expected to have run, in no order
  // An empty string means there is nothing to check here.
  const char* not_ran;
};

// An exit status of 1 is the user's cancel: it gives 0 and ends the search. Death by a signal is
// not an answer, so the next program is asked, and in that row the result 1 comes from zenity.
TEST_F(PickerTest, DesktopAndResultsChooseWhichProgramsRun) {
  const OrderCase cases[] = {
      // KDE with both: kdialog, and its cancel is final.
      {"KDE", true, true, false, "exit 1", 0, "kdialog", "zenity"},
      {"plasma", true, true, false, "exit 0", 1, "kdialog", "zenity"},
      // GNOME with only kdialog: kdialog.
      {"GNOME", false, true, false, "exit 0", 1, "kdialog", "zenity"},
      // A kdialog ended by a signal lets zenity run.
      {"KDE", true, true, false, "kill -9 $$", 1, "zenity", ""},
      // No preference: zenity first.
      {nullptr, true, true, false, "exit 0", 1, "zenity", "kdialog"},
      // Only yad.
      {nullptr, false, false, true, "exit 0", 1, "yad", ""},
      // yad is not asked after a cancel.
      {"KDE", false, true, true, "exit 1", 0, "kdialog", "yad"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.desktop ? c.desktop : "(unset)");
    // Removes the scripts and also their records, as a record from an earlier case would look like
    // a run in this one.
    for (const char* p : {"zenity", "kdialog", "yad"}) {
      std::filesystem::remove(dir_ + "/" + p);
      std::filesystem::remove(dir_ + "/" + p + std::string(".args"));
    }
    if (c.desktop) {
      setenv("XDG_SESSION_DESKTOP", c.desktop, 1);
    } else {
      // Needed because a desktop set by the case before would still be in force.
      unsetenv("XDG_SESSION_DESKTOP");
    }
    if (c.zenity) program("zenity", "/z.cue\n");
    if (c.kdialog) program("kdialog", "/k.cue\n", c.kdialog_ending);
    if (c.yad) program("yad", "/y.cue\n");
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    char buf[64];
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), c.expected);
    EXPECT_NE(args(c.ran), "");
    if (*c.not_ran) {
      EXPECT_EQ(args(c.not_ran), "");
    }
  }
}

// Asks to stop from the first poll on, so the dialog gets no chance to finish by itself.
int host_stops() { return 1; }

// A dialog still open when the host asks to stop is ended, and nothing is
// picked; the other dialogs are not tried.
TEST_F(PickerTest, AStopRequestEndsAWaitingDialog) {
  // exec turns the shell itself into the sleep, so ending that one process ends the wait. As a
  // child, the sleep could outlive its shell.
  program("zenity", "", "exec /bin/sleep 30");  // the dialog itself waits
  program("kdialog", "/k.cue\n");
  valeth_launcher_set_stop_poll(host_stops);
  // Starts with text in it, to show that the stop clears the buffer.
  char buf[64] = "x";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), 0);
  // Taken back before the checks, since it would go on stopping the dialogs of later tests.
  valeth_launcher_set_stop_poll(nullptr);
  // Ten seconds is far below the 30 the dialog would sleep, with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_STREQ(buf, "");
  EXPECT_NE(args("zenity"), "") << "the dialog ran";
  EXPECT_EQ(args("kdialog"), "");
}

TEST_F(PickerTest, ThePatternTestRefusesOtherExtensionsWithAWarning) {
  struct Case {
    const char* answer;
    const char* const* patterns;
    int count;
    int expected;
  };
  const char* const two_ext[] = {"*.tar.gz"};
  // Letter case does not matter, so DISC.CUE passes "*.cue". The last row pins that a pattern with
  // two dots does not accept even a name that ends in it.
  const Case cases[] = {
      {"/g/DISC.CUE\n", kDiscPatterns, 2, 1},
      {"/g/disc.iso\n", kDiscPatterns, 2, 0},
      {"/g/x.tar.gz\n", two_ext, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    g_warnings.clear();
    program("zenity", c.answer);
    char buf[64];
    // Without a title the warning carries the default "Select file", checked below.
    EXPECT_EQ(launcher_try_pick_file(nullptr, c.patterns, c.count, nullptr, buf, sizeof buf), c.expected);
    if (c.expected) {
      EXPECT_TRUE(g_warnings.empty());
      continue;
    }
    EXPECT_STREQ(buf, "");
    // Fatal on purpose: the lines below index the first entry.
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0].first, "Select file");
    EXPECT_EQ(g_warnings[0].second,
              "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
              "(for PlayStation discs, select the .cue sheet).");
  }
  g_warnings.clear();
  // One path fits and one does not. The whole selection is refused with a single warning, and the
  // title given by the caller is used for it.
  program("zenity", "/g/a.cue|/g/b.iso\n");
  char buf[64];
  EXPECT_EQ(launcher_pick_files("Discs", kDiscPatterns, 2, nullptr, buf, sizeof buf), 0);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0].first, "Discs");
  EXPECT_EQ(g_warnings[0].second, "At least one selected file type is not allowed for this picker.");
}

TEST_F(PickerTest, SeveralPathsFillTheListOrOverflow) {
  const std::string answer = "/g/a.cue|/g/b.cue";  // the list needs 19 bytes
  program("zenity", answer);
  char buf[64];
  // Each path takes 8 bytes and a zero, and one more zero ends the list: 9 + 9 + 1 = 19.
  ASSERT_EQ(launcher_pick_files(nullptr, kDiscPatterns, 2, nullptr, buf, 19), 2);
  // Both strings are built with a length, as the comparison would otherwise stop at the first zero
  // byte.
  EXPECT_EQ(std::string(buf, 19), std::string("/g/a.cue\0/g/b.cue\0\0", 19));
  memset(buf, 'x', sizeof buf);
  // One byte short gives -1 and an empty buffer, not the first path alone.
  EXPECT_EQ(launcher_pick_files(nullptr, kDiscPatterns, 2, nullptr, buf, 18), -1);
  EXPECT_EQ(buf[0], '\0');
  // A cancel and a signal.
  program("zenity", answer, "exit 1");
  // The exit status outweighs the output: the script still prints two paths, yet the result is 0.
  EXPECT_EQ(launcher_pick_files(nullptr, nullptr, 0, nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(launcher_pick_files(nullptr, nullptr, 0, nullptr, nullptr, 10), -1);
}

TEST_F(PickerTest, WithNoProgramSdlsDialogIsAskedAndCannotRunHere) {
  EXPECT_EQ(launcher_native_file_picker_available(), 0);
  char buf[64] = "stale";
  // -1 says that no dialog could be run, unlike the 0 of a cancel. The folder picker below reports
  // this situation as 0.
  EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, "Discs", buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(launcher_pick_folder(nullptr, buf, sizeof buf), 0);
}

// A run of separators makes no empty entries: "a|bc", a line feed, a carriage return and "d" give
// three. The size has to cover every entry with its zero and the final zero, so "abc" fits in 5
// bytes and fails in 4.
TEST(PickerFileList, SplitsAtBarsAndLineEndsInItsOwnBuffer) {
  struct Case {
    const char* text;
    size_t size;
    int expected;
    // The literal's own terminator supplies the last zero: seven characters are written out in the
    // first row and eight are compared.
    const char* list;  // with the zero bytes, as many as `list_len`
    size_t list_len;
  };
  const Case cases[] = {
      {"a|bc\n\rd\n", 16, 3, "a\0bc\0d\0", 8},
      {"||\n", 16, 0, "", 1},
      {"", 16, 0, "", 1},
      {"abc", 5, 1, "abc\0", 5},
      {"abc", 4, -1, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[32];
    strcpy(buf, c.text);
    // Input and output are the same array, so the parser may not overwrite text it has yet to
    // read. The size passed is the case's limit, not that of the array.
    EXPECT_EQ(launcher_parse_file_list(buf, buf, c.size), c.expected);
    EXPECT_EQ(std::string(buf, c.list_len), std::string(c.list, c.list_len));
  }
  char buf[4];
  // No text is an empty list, while a null or zero-sized output is an error.
  EXPECT_EQ(launcher_parse_file_list(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(launcher_parse_file_list("a", nullptr, 4), -1);
  EXPECT_EQ(launcher_parse_file_list("a", buf, 0), -1);
}

}  // namespace
