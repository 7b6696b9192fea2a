// The leftovers of killed writers: temporaries whose process no longer
// runs are removed, those of a running writer and every other file stay.
#include "config/text_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

pid_t ended_process() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(StaleTemporaries, OnlyThoseOfEndedWritersGoAndOnlyUnderThePrefix) {
  TempDir dir;
  const std::string dead = std::to_string(ended_process()), alive = std::to_string(getpid());
  struct File {
    std::string name;
    bool stays;
  } files[] = {
      {"settings.toml", true},
      {"settings.toml.tmp" + dead + "-0", false},
      {"settings.toml.tmp" + dead + "-3", false},
      {"settings.toml.tmp" + alive + "-0", true},  // a writer at work
      {"settings.toml.tmp", true},                 // not a temporary of this kind
      {"settings.toml.tmp" + dead, true},
      {"settings.toml.tmp" + dead + "-", true},
      {"settings.toml.tmp" + dead + "-1x", true},
      {"card1.mcd.tmp" + dead + "-0", true},  // another file's: not under the prefix
  };
  for (const File& f : files) dir.write(f.name, "x");
  fs::create_directory(dir / ("settings.toml.tmp" + dead + "-9"));  // not a file
  EXPECT_EQ(CorvaneV4::remove_stale_temporaries(dir.path(), "settings.toml"), 2u);
  std::vector<std::string> left = {"settings.toml.tmp" + dead + "-9"};
  for (const File& f : files)
    if (f.stays) left.push_back(f.name);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(dir.path()), left);
  EXPECT_EQ(CorvaneV4::remove_stale_temporaries(dir.path()), 1u) << "any name without a prefix";
  EXPECT_EQ(CorvaneV4::remove_stale_temporaries(dir / "absent"), 0u);
}
