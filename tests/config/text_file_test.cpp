// Atomic replacement and the leftovers of killed writers: the sweep removes
// only the exact temporaries of the file it is asked about that no writer
// holds locked; a writer holds its temporary from its create until its
// rename, and one whose temporary is swept before it held it writes anew;
// a process's first write of a file sweeps its folder for that file; a link
// at the path is followed or replaced as asked.
#include "config/text_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Whether some descriptor holds the lock on the file at `path`.
bool held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

}  // namespace

TEST(StaleTemporaries, OnlyTheExactNamesOfUnheldTemporariesGo) {
  TempDir dir;
  const std::string dead = std::to_string(ended_process());
  struct File {
    std::string name;
    bool locked;  // a writer holds it (one whose pid names no process here: another pid namespace)
    bool stays;
  } files[] = {
      {"disc_identities.txt", false, true},
      {"disc_identities.txt.tmp" + dead + "-0", false, false},  // a killed remember's
      {"disc_identities.txt.tmp" + dead + "-99", false, false},
      {"disc_identities.txt.tmp" + dead + "-1", true, true},  // a writer at work
      {"disc_identities.txt.tmp2024-12", false, false},        // the form exactly: any pid, any attempt
      {"disc_identities.txt.tmp4294967295-0", false, true},    // no pid_t
      {"disc_identities.txt.tmp2147483648-0", false, true},
      {"disc_identities.txt.tmp0-0", false, true},
      {"disc_identities.txt.tmp-5-0", false, true},
      {"disc_identities.txt.tmp0" + dead + "-0", false, true},  // leading zeros are never written
      {"disc_identities.txt.tmp" + dead + "-00", false, true},
      {"disc_identities.txt.tmp" + dead + "-100", false, true},  // past the writer's attempts
      {"disc_identities.txt.tmp", false, true},
      {"disc_identities.txt.tmp" + dead, false, true},
      {"disc_identities.txt.tmp" + dead + "-", false, true},
      {"disc_identities.txt.tmp" + dead + "-1x", false, true},
      {"my_disc_identities.txt.tmp" + dead + "-0", false, true},  // another file's
      {"disc_identities.txt.old.tmp" + dead + "-0", false, true},
      {"settings.toml.tmp" + dead + "-0", false, true},
  };
  std::vector<int> holders;
  for (const File& f : files) {
    dir.write(f.name, "x");
    if (!f.locked) continue;
    holders.push_back(::open((dir / f.name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holders.back(), LOCK_EX), 0);
  }
  fs::create_directory(dir / ("disc_identities.txt.tmp" + dead + "-9"));  // not a file
  fs::create_symlink(dir / ("settings.toml.tmp" + dead + "-0"), dir / ("disc_identities.txt.tmp" + dead + "-8"));
  ASSERT_EQ(mkfifo((dir / ("disc_identities.txt.tmp" + dead + "-7")).c_str(), 0600), 0);

  EXPECT_EQ(CorvaneV4::remove_stale_temporaries(dir.path(), "disc_identities.txt"), 3u);
  std::vector<std::string> left;
  for (const char* n : {"-7", "-8", "-9"}) left.push_back("disc_identities.txt.tmp" + dead + n);
  for (const File& f : files)
    if (f.stays) left.push_back(f.name);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(dir.path()), left);

  for (int fd : holders) ::close(fd);  // the writer ends without finishing
  EXPECT_EQ(CorvaneV4::remove_stale_temporaries(dir.path(), "disc_identities.txt"), 1u);
  EXPECT_EQ(CorvaneV4::remove_stale_temporaries(dir / "absent", "disc_identities.txt"), 0u);
}

// Recording doubles that look at the temporary while the write runs.
std::string s_folder;
std::vector<std::string> s_seen;

bool temporary_path(const char* path) { return std::string(path).find(".tmp") != std::string::npos; }

int sweeping_open(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, flags, mode);
  // A sweep of another start between the create and the lock.
  if (fd >= 0 && temporary_path(path) && s_seen.empty()) {
    s_seen.push_back(std::string("created ") + path);
    EXPECT_EQ(CorvaneV4::remove_stale_temporaries(s_folder, "input.ini"), 1u);
  }
  return fd;
}
ssize_t watching_write(int fd, const void* data, size_t size) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  s_seen.push_back(std::string(held(path) ? "held " : "free ") + "while written");
  return ::write(fd, data, size);
}
int watching_rename(const char* from, const char* to) {
  s_seen.push_back(std::string(held(from) ? "held " : "free ") + "at the rename");
  return ::rename(from, to);
}

TEST(AtomicWrite, TheTemporaryIsHeldFromItsCreateToItsRename) {
  TempDir dir;
  s_folder = dir.path().string();
  const fs::path file = dir / "input.ini";
  for (const bool swept_early : {false, true}) {
    SCOPED_TRACE(swept_early ? "swept before it was held" : "no sweep");
    s_seen.clear();
    if (!swept_early) s_seen.push_back("no sweep");
    const CorvaneV4::AtomicFileOps ops = {sweeping_open, watching_write, ::fsync, ::close, watching_rename, ::unlink};
    CorvaneV4::set_atomic_file_ops(&ops);
    std::string error;
    const bool written = CorvaneV4::write_text_file_atomic(file, swept_early ? "second" : "first", &error);
    CorvaneV4::set_atomic_file_ops(nullptr);
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(read_file(file), swept_early ? "second" : "first");
    ASSERT_EQ(s_seen.size(), 3u);
    EXPECT_EQ(s_seen[1], "held while written");
    EXPECT_EQ(s_seen[2], "held at the rename");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"input.ini"}) << "no temporary left";
  }
}

// A file the program has not written this run may have a killed run's
// leftovers beside it, whichever file it is: the first write removes them.
TEST(AtomicWrite, TheFirstWriteOfAFileRemovesItsUnheldLeftovers) {
  TempDir dir;
  const std::string dead = std::to_string(ended_process());
  const fs::path leftover = dir.write("keybinds.ini.tmp" + dead + "-0", "half");
  const fs::path held_one = dir.write("keybinds.ini.tmp" + dead + "-1", "at work");
  const fs::path another = dir.write("input.ini.tmp" + dead + "-0", "another file's");
  const int holder = ::open(held_one.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ASSERT_TRUE(CorvaneV4::write_text_file_atomic(dir / "keybinds.ini", "binds"));
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(held_one));
  EXPECT_TRUE(fs::exists(another));
  ::close(holder);
}

TEST(AtomicWrite, ALinkAtThePathIsFollowedOrReplacedAsAsked) {
  TempDir dir, outside;
  const fs::path real = outside.write("real.txt", "outside");
  const fs::path link = dir / "file.txt";
  fs::create_symlink(real, link);
  ASSERT_TRUE(CorvaneV4::write_text_file_atomic(link, "followed"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "followed");

  ASSERT_TRUE(CorvaneV4::write_text_file_atomic(link, "own", nullptr, CorvaneV4::AtomicLink::replace));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
  EXPECT_EQ(read_file(link), "own");
  EXPECT_EQ(read_file(real), "followed") << "the file the link named is untouched";
  EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{"real.txt"});
}
