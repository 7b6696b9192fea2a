// The slot writer on the test machine: a save through the slot requests
// beside a second writer that holds its temporary, a partial temporary a
// killed save left, and a folder where nothing can be created; the slot
// always holds a whole image (the old one or the new one) with the
// thumbnail of that state, and the next start leaves no temporary. The
// next start's sweep of the folder, which takes only this game's unheld
// temporaries. The order of the system calls, seen through a recording
// double; programs saving one slot at the same time; thumbnails beside a
// state they were not taken with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "config/text_file.h"
#include "runtime/core/memory/memory.h"
#include "state/savestate/boot_state.h"
#include "state/savestate/savestate.h"
#include "state_fixture.h"

using namespace state_test;
namespace fs = std::filesystem;

namespace {

// The recording double: every call of the atomic replacement, with the path
// its descriptor was opened on, passed on to the real call. Creating a file
// fails with s_create_errno when it is set.
std::vector<std::string> s_calls;
std::map<int, std::string> s_fd_paths;
int s_create_errno;

void note(const std::string& what) {
  if (s_calls.empty() || s_calls.back() != what) s_calls.push_back(what);  // writes in a row count once
}
int rec_open(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) && s_create_errno) {
    note(std::string("refused ") + path);
    errno = s_create_errno;
    return -1;
  }
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) s_fd_paths[fd] = path;
  note(std::string(flags & O_DIRECTORY ? "open folder " : "open ") + path);
  return fd;
}
ssize_t rec_write(int fd, const void* data, size_t size) {
  note("write " + s_fd_paths[fd]);
  return ::write(fd, data, size);
}
int rec_fsync(int fd) {
  note("fsync " + s_fd_paths[fd]);
  return ::fsync(fd);
}
int rec_close(int fd) {
  note("close " + s_fd_paths[fd]);
  s_fd_paths.erase(fd);
  return ::close(fd);
}
int rec_rename(const char* from, const char* to) {
  note(std::string("rename ") + from + " -> " + to);
  return ::rename(from, to);
}
int rec_unlink(const char* path) {
  note(std::string("unlink ") + path);
  return ::unlink(path);
}
const CorvaneV4::AtomicFileOps kRecording = {rec_open, rec_write, rec_fsync, rec_close, rec_rename, rec_unlink};

std::string temporary(const std::string& target, pid_t pid, int n) {
  return target + ".tmp" + std::to_string(pid) + "-" + std::to_string(n);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A process that has ended: its id names temporaries nobody writes.
pid_t ended_process() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A second writer: a process that has created its temporary of target and
// holds it (locked, as every writer does) until it is let go, when it ends
// as a kill would end it, with the temporary still there.
struct SecondWriter {
  pid_t pid = -1;
  int go[2] = {-1, -1};
  std::string path;

  explicit SecondWriter(const std::string& target) {
    int ready[2];
    if (target.empty() || pipe(ready) != 0 || pipe(go) != 0) return;
    pid = fork();
    if (pid == 0) {
      const int fd = open(temporary(target, getpid(), 0).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      char c = 1;
      if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(fd, "half a state", 12) != 12) _exit(1);
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) < 0) _exit(1);
      _exit(0);
    }
    char c;
    if (read(ready[0], &c, 1) != 1) pid = -1;
    close(ready[0]);
    close(ready[1]);
    path = temporary(target, pid, 0);
  }
  void let_go() {
    if (pid <= 0) return;
    char c = 1;
    if (write(go[1], &c, 1) == 1) waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~SecondWriter() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (int fd : go)
      if (fd >= 0) close(fd);
  }
};

}  // namespace

class SlotWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_init(ctx);
    savestate_reset();
    s_calls.clear();
    s_fd_paths.clear();
    s_create_errno = 0;
  }
  void TearDown() override {
    CorvaneV4::set_atomic_file_ops(nullptr);
    savestate_reset();
  }
  void configure(const fs::path& root) { savestate_configure(root.c_str(), bios_id(), kEntry, "openbios", 0); }
  // A save of slot 0 through its request at a safe point; its success,
  // with its lines in err.
  bool save_slot() {
    ctx.pending_pc = kEntry;
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(0), 1);
    savestate_poll(&ctx, kEntry);
    err = testing::internal::GetCapturedStderr();
    return savestate_save_failed() == 0;
  }
  std::string slot() const {
    char path[1024];
    return savestate_slot_path(0, path, sizeof path) ? path : "";
  }
  std::string thumb() const {
    char path[1024];
    return savestate_thumb_path(0, path, sizeof path) ? path : "";
  }
  bool thumb_reads() {
    std::vector<uint32_t> pixels(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    return savestate_read_thumb(0, pixels.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H) == 1;
  }

  TempDir dir;
  PsxCpuContext ctx;
  std::string err;
};

TEST_F(SlotWriter, TheSlotHoldsAWholeImageWithItsThumbnailAndTheNextStartLeavesNoTemporary) {
  struct Case {
    const char* name;
    bool second_writer;      // another program holds its temporary of the slot
    bool leftover;           // a killed save's partial temporary lies beside the slot
    int create_errno;        // creating the temporary fails (a read-only folder)
    bool replaced;           // the new state is in the slot afterwards
  } cases[] = {
      {"a second writer holding a temporary", true, false, 0, true},
      {"a leftover partial temporary", false, true, 0, true},
      {"a read-only target", false, false, EROFS, false},
  };
  uint8_t mark = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir / c.name;
    configure(root);
    ASSERT_TRUE(save_slot());
    const std::string old_image = slurp(slot());
    memset(memory_get_ram_ptr() + 0x20000, ++mark, 4096);  // another state

    SecondWriter writer(c.second_writer ? slot() : "");
    ASSERT_TRUE(!c.second_writer || writer.pid > 0);
    const std::string leftover = c.leftover ? temporary(slot(), ended_process(), 0) : "";
    if (c.leftover) std::ofstream(leftover, std::ios::binary) << old_image.substr(0, old_image.size() / 2);
    s_create_errno = c.create_errno;
    CorvaneV4::set_atomic_file_ops(&kRecording);
    EXPECT_EQ(save_slot(), c.replaced);
    CorvaneV4::set_atomic_file_ops(nullptr);
    if (!c.replaced) {  // with the system's reason, the slot numbered from 1 as the menu shows it
      const std::string why = std::string("Could not write the state file: ") + strerror(c.create_errno);
      EXPECT_STREQ(savestate_last_error(), why.c_str());
      EXPECT_NE(err.find("savestate: SAVE FAILED slot 1 @ pc=0x80010000 -> " + slot() + ": " + why + "\n"),
                std::string::npos)
          << err;
    }

    const std::string now = slurp(slot());
    EXPECT_EQ(now != old_image, c.replaced);
    EXPECT_EQ(boot_state_load(slot().c_str(), bios_id(), kEntry, &ctx), 1) << boot_state_last_load_error();
    EXPECT_TRUE(thumb_reads()) << "the thumbnail is the slot state's";
    if (c.second_writer) {
      EXPECT_EQ(slurp(writer.path), "half a state") << "the other writer's file is its own";
    }

    writer.let_go();  // and it ends without finishing
    configure(root);  // the next start
    const fs::path folder = fs::path(slot()).parent_path();
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{fs::path(slot()).filename().string(), fs::path(thumb()).filename().string()}));
  }
}

// The next start's sweep of the slot folder: the temporaries of this game's
// slot files and thumbnails (of any disc) that no writer holds go, and so
// do the fixed names the builds before wrote for them; a player's files,
// another game's and a live writer's stay, whatever their pid says.
TEST_F(SlotWriter, TheNextStartSweepsOnlyThisGamesUnheldTemporaries) {
  configure(dir / "saves");
  const fs::path folder = fs::path(slot()).parent_path();
  const std::string state = fs::path(slot()).filename().string(), thumbnail = fs::path(thumb()).filename().string();
  ASSERT_EQ(state, "state_80010000_slot00.pst");
  const std::string dead = std::to_string(ended_process());
  const struct {
    std::string name;
    bool locked, stays;
  } files[] = {
      {"state_notes.pst.tmp", false, true},                   // a player's
      {"state_80080000_slot00.pst.tmp2024-12", false, true},  // another game's
      {state + ".tmp4294967295-0", false, true},              // no pid_t: not a name the writer makes
      {state + ".tmp" + dead + "-1", true, true},             // a writer at work in another pid namespace
      {state + ".tmp" + dead + "-0", false, false},           // a writer that died
      {thumbnail + ".tmp" + dead + "-0", false, false},
      {"state_80010000_disc2_slot11.pst.tmp" + dead + "-0", false, false},
      {"state_80010000_slot12.pst.tmp" + dead + "-0", false, true},  // no such slot
      {"state_80010000_disc0_slot01.pst.tmp" + dead + "-0", false, true},
      {state + ".tmp", false, false},  // the builds before
      {thumbnail + ".tmp", false, false},
      {"state_80010000_disc2_slot03.thumb.tmp", false, false},
      {state + ".bak.tmp", false, true},
  };
  std::vector<int> holders;
  std::vector<std::string> left;
  for (const auto& f : files) {
    std::ofstream(folder / f.name, std::ios::binary) << "x";
    if (f.stays) left.push_back(f.name);
    if (!f.locked) continue;
    holders.push_back(open((folder / f.name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(holders.back(), LOCK_EX), 0);
  }
  std::sort(left.begin(), left.end());
  configure(dir / "saves");  // the next start
  EXPECT_EQ(names_in(folder), left);
  for (int fd : holders) close(fd);
}

// The temporary is synced before the rename and the folder after it, for
// the slot file and then for its thumbnail.
TEST_F(SlotWriter, EachFileIsSyncedBeforeItsRenameAndItsFolderAfterIt) {
  configure(dir / "saves");
  CorvaneV4::set_atomic_file_ops(&kRecording);
  ASSERT_TRUE(save_slot());
  CorvaneV4::set_atomic_file_ops(nullptr);
  const std::string folder = fs::path(slot()).parent_path().string();
  std::vector<std::string> want;
  for (const std::string& file : {slot(), thumb()}) {
    const std::string tmp = temporary(file, getpid(), 0);
    for (const std::string& call : {"open " + tmp, "write " + tmp, "fsync " + tmp, "close " + tmp,
                                    "rename " + tmp + " -> " + file, "open folder " + folder, "fsync " + folder,
                                    "close " + folder})
      want.push_back(call);
  }
  EXPECT_EQ(s_calls, want);
}

// Programs that save the same slot at the same time each write a
// temporary of their own: the slot ends as one of their whole images.
TEST_F(SlotWriter, ProgramsSavingOneSlotAtOnceLeaveOneWholeImage) {
  configure(dir / "saves");
  const std::string path = slot();
  constexpr int kWriters = 4, kSaves = 6;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      memset(memory_get_ram_ptr() + 0x30000, 0x41 + w, 4096);
      int ok = 1;
      for (int i = 0; i < kSaves; ++i) ok &= boot_state_save(&ctx, bios_id(), kEntry, path.c_str());
      _exit(ok ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(boot_state_load(path.c_str(), bios_id(), kEntry, &ctx), 1) << boot_state_last_load_error();
  const uint8_t mark = memory_get_ram_ptr()[0x30000];
  EXPECT_TRUE(mark >= 0x41 && mark < 0x41 + kWriters);
  EXPECT_EQ(names_in(fs::path(path).parent_path()), std::vector<std::string>{fs::path(path).filename().string()});
}

// A thumbnail reads only beside the state it names: a save that went on to
// the slot file and not to its thumbnail leaves none to show; a thumbnail
// of the format before, which names no state, shows beside a version 10
// state only.
TEST_F(SlotWriter, AThumbnailReadsOnlyBesideTheStateItWasTakenWith) {
  configure(dir / "saves");
  ASSERT_TRUE(save_slot());
  EXPECT_TRUE(thumb_reads());
  EXPECT_EQ(fs::file_size(thumb()), size_t(SAVESTATE_THUMB_PAIRED_BYTES));

  memory_get_ram_ptr()[0x20000] ^= 1;  // a new state in the slot, the old thumbnail beside it
  ASSERT_EQ(boot_state_save(&ctx, bios_id(), kEntry, slot().c_str()), 1);
  EXPECT_FALSE(thumb_reads());

  const std::string paired = slurp(thumb());
  std::ofstream(thumb(), std::ios::binary | std::ios::trunc) << paired.substr(0, SAVESTATE_THUMB_BYTES);
  EXPECT_FALSE(thumb_reads()) << "an unpaired thumbnail beside a checked state";
  const std::vector<uint8_t> old = Image(save(ctx)).downgraded();
  std::ofstream(slot(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(old.data()), std::streamsize(old.size()));
  EXPECT_TRUE(thumb_reads()) << "an unpaired thumbnail beside a version 10 state";
  fs::remove(slot());
  EXPECT_FALSE(thumb_reads()) << "beside no state";
}
