// The invalidation registry with recording doubles in place of the
// handlers, and its timing file written by a child process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/authority/invalidation/invalidation_registry.h"
#include "game/authority/invalidation/invalidation_registry_internal.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/authority/registry_doubles.h"
#include "support/temp_path.h"

// Clock readings of the registry; linked with --wrap.
static int g_clock_reads;
// Under the wrap option this name reaches the C library's own function.
extern "C" int __real_clock_gettime(clockid_t clock, timespec* t);
// Counts the call and passes it on, so the time returned stays real.
extern "C" int __wrap_clock_gettime(clockid_t clock, timespec* t) {
  ++g_clock_reads;
  return __real_clock_gettime(clock, t);
}

namespace {

// A source that claims no write, used to fill a source table.
bool classify_nothing(uint32_t, uint32_t, MutationClassification*) { return false; }

TEST(InvalidationRegistry, HandlersRunInTableOrder) {
  ASSERT_TRUE(od_render_invalidation_modules_configure());
  registry_doubles::calls.clear();
  // Zeroed after configuration, so only clock readings made by the dispatch count.
  g_clock_reads = 0;
  const od_render_invalidation_event event{2, 0x80010000u, 4, 0, {}};
  const od_render_invalidation_fanout fanout{};
  od_render_invalidation_dispatch(&event, &fanout);
  std::vector<int> want(26);
  for (int i = 0; i < 26; ++i) want[i] = i;
  EXPECT_EQ(registry_doubles::calls, want);
  EXPECT_EQ(g_clock_reads, 0);  // no timing without the variable

  // Either pointer being null stops the dispatch before the first handler.
  registry_doubles::calls.clear();
  od_render_invalidation_dispatch(nullptr, &fanout);
  od_render_invalidation_dispatch(&event, nullptr);
  EXPECT_TRUE(registry_doubles::calls.empty());
}

TEST(InvalidationRegistry, ThirtyThirdRegistrationFails) {
  // The registry is process-wide, so handlers left by an earlier test would use up places and move
  // the limit.
  od_render_invalidation_clear_modules();
  uint32_t count = 0;
  const od_render_invalidation_handler* table = od_render_invalidation_module_table(&count);
  ASSERT_EQ(count, 26u);
  // The table has 26 entries, so rounds 26 to 31 register entries 0 to 5 a second time. Duplicates
  // are accepted and take a place each.
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(od_render_invalidation_register_module(&table[i % 26])) << i;
  EXPECT_FALSE(od_render_invalidation_register_module(&table[0]));
  const od_render_invalidation_handler none = nullptr;
  EXPECT_FALSE(od_render_invalidation_register_module(&none));
  EXPECT_FALSE(od_render_invalidation_register_module(nullptr));
  registry_doubles::calls.clear();
  const od_render_invalidation_event event{};
  const od_render_invalidation_fanout fanout{};
  od_render_invalidation_dispatch(&event, &fanout);
  // The refused registrations left the 32 places as they were, and a handler registered twice runs
  // twice.
  EXPECT_EQ(registry_doubles::calls.size(), 32u);
}

TEST(InvalidationRegistry, FailingSourceRegistrationClearsBoth) {
  // Seventeen sources: the seventeenth fails and configuration undoes all.
  std::vector<MutationSource> sources(17, MutationSource{classify_nothing, nullptr, 0});
  od_render_invalidation_set_source_table(sources.data(), uint32_t(sources.size()));
  EXPECT_FALSE(od_render_invalidation_modules_configure());
  // Removes the override before `sources` goes out of scope; the last configure below then works
  // without it.
  od_render_invalidation_set_source_table(nullptr, 0);
  registry_doubles::calls.clear();
  const od_render_invalidation_event event{};
  const od_render_invalidation_fanout fanout{};
  od_render_invalidation_dispatch(&event, &fanout);
  // No handler may stay registered when only the sources failed.
  EXPECT_TRUE(registry_doubles::calls.empty());
  EXPECT_TRUE(od_render_invalidation_modules_configure());
}

// The child's work: the registry reads the variable once per process, so
// the timing runs in a fresh process of this program, started with
// CORVANE_TIMING_CHILD set, which does this before any test and exits.
void timing_child() {
  // Exit code 3 marks a failed configuration, apart from 127, which the parent's fork uses for a
  // failed exec.
  if (!od_render_invalidation_modules_configure()) std::exit(3);
  const od_render_invalidation_event event{1, 0, 0, 0, {}};
  const od_render_invalidation_fanout fanout{};
  od_render_invalidation_dispatch(&event, &fanout);
  od_render_invalidation_dispatch(&event, &fanout);
  // Configuring again between the second and third dispatch must not restart the call counts, so
  // the file has to show 3 for each handler.
  if (!od_render_invalidation_modules_configure()) std::exit(3);
  od_render_invalidation_dispatch(&event, &fanout);
  std::exit(0);
}

// Runs during static initialisation. In an ordinary test run the variable is unset and this only
// yields false.
const bool g_is_timing_child = [] {
  if (std::getenv("CORVANE_TIMING_CHILD")) timing_child();
  return false;
}();

std::string timing_file_of_child() {
  std::string dir = test_support::temp_path("corvane_timing_XXXXXX");
  // mkdtemp replaces the X characters in place, so the file path can only be built after it.
  EXPECT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = std::string(dir) + "/timing.csv";
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the parent's environment stays as it was and its own registry does
    // not start timing.
    setenv("PSX_INVALIDATION_TIMING_OUT", path.c_str(), 1);
    setenv("CORVANE_TIMING_CHILD", "1", 1);
    execl("/proc/self/exe", "test_game_authority_registry", static_cast<char*>(nullptr));
    // Reached only if the exec fails. `_exit` skips the exit handlers copied from the parent.
    _exit(127);
  }
  int status = 0;
  // The file may only be read once the child has ended.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file goes first because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir.c_str());
  return text;
}

// Takes only lines that end in a newline: "a\nb" gives just "a", so a file cut off in its last
// line comes out one line short.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(InvalidationRegistry, TimingFileCountsEveryCallAcrossReconfiguration) {
  const std::string text = timing_file_of_child();
  const std::vector<std::string> lines = lines_of(text);
  // One heading and one line for each of the 26 handlers.
  ASSERT_EQ(lines.size(), 27u) << text;
  EXPECT_EQ(lines[0], "handler,calls,ns");
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t a = lines[i].find(','), b = lines[i].rfind(',');
    // Equal positions mean the line has one comma or none, which would make the column cuts below
    // meaningless.
    ASSERT_NE(a, b) << lines[i];
    EXPECT_NE(std::strtoull(lines[i].substr(0, a).c_str(), nullptr, 16), 0u) << lines[i];
    EXPECT_EQ(lines[i].substr(a + 1, b - a - 1), "3") << lines[i];
  }
}

}  // namespace
