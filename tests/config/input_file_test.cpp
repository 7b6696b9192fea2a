// Opening the files the program reads: a regular file is taken; a missing
// path is missing; a folder, a FIFO nobody writes to or a link to a device
// is unreadable at once, by the opener and by the whole-file read built on
// it; a block device is taken only as a disc image. An open that waited on
// the FIFO would hang the test, so an alarm ends it instead.
#include "config/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "config/text_file.h"
#include "support/special_files.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using CorvaneV4::InputFile;
using CorvaneV4::InputFileKind;
using CorvaneV4::InputFileStatus;

namespace {

constexpr unsigned kHangSeconds = 60;

}  // namespace

TEST(InputFile, OnlyARegularFileIsTakenAndNothingElseWaits) {
  alarm(kHangSeconds);
  TempDir dir;
  dir.write("text", "abc");
  dir.write("empty", "");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo", dir / "to-fifo");
  fs::create_symlink("/dev/zero", dir / "to-zero");
  fs::create_symlink(dir / "gone", dir / "dangling");
  struct Case {
    const char* name;
    InputFileStatus status;
    int error;
    bool wrong_kind;
    uint64_t size;
    std::string reason;  // of read_text_file, after "<path>: "; empty when it reads
  } cases[] = {
      {"text", InputFileStatus::ok, 0, false, 3, ""},
      {"empty", InputFileStatus::ok, 0, false, 0, ""},
      {"missing", InputFileStatus::missing, ENOENT, false, 0, "No such file or directory"},
      {"dangling", InputFileStatus::missing, ENOENT, false, 0, "No such file or directory"},
      {"text/inside", InputFileStatus::unreadable, ENOTDIR, false, 0, "Not a directory"},
      {"folder", InputFileStatus::unreadable, EISDIR, true, 0, "Is a directory"},
      {"fifo", InputFileStatus::unreadable, 0, true, 0, "not a regular file"},
      {"to-fifo", InputFileStatus::unreadable, 0, true, 0, "not a regular file"},
      {"to-zero", InputFileStatus::unreadable, 0, true, 0, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    for (const InputFileKind kind : {InputFileKind::regular, InputFileKind::disc_image}) {
      const InputFile f = CorvaneV4::open_input_file(path.c_str(), kind);
      EXPECT_EQ(f.status, c.status);
      EXPECT_EQ(f.error, c.error);
      EXPECT_EQ(f.wrong_kind, c.wrong_kind);
      EXPECT_EQ(f.fd >= 0, c.status == InputFileStatus::ok);
      if (f.fd < 0) continue;
      EXPECT_EQ(f.size, c.size);
      EXPECT_EQ(fcntl(f.fd, F_GETFL) & O_NONBLOCK, 0) << "reads as any descriptor";
      close(f.fd);
    }
    std::string text, error;
    const CorvaneV4::TextFileRead read = CorvaneV4::read_text_file(path, text, &error);
    if (c.reason.empty()) {
      EXPECT_EQ(read, CorvaneV4::TextFileRead::ok);
    } else {
      EXPECT_EQ(read, c.status == InputFileStatus::missing ? CorvaneV4::TextFileRead::missing
                                                           : CorvaneV4::TextFileRead::unreadable);
      EXPECT_EQ(error, path.string() + ": " + c.reason);
      EXPECT_EQ(text, "");
    }
  }
  InputFile f;
  FILE* stream = CorvaneV4::open_input_stream((dir / "text").c_str(), &f);
  ASSERT_NE(stream, nullptr);
  char got[8] = {};
  EXPECT_EQ(fread(got, 1, sizeof got, stream), 3u);
  EXPECT_STREQ(got, "abc");
  fclose(stream);
  EXPECT_EQ(CorvaneV4::open_input_stream((dir / "fifo").c_str(), &f), nullptr);
  EXPECT_TRUE(f.wrong_kind);
  EXPECT_EQ(CorvaneV4::open_input_stream(nullptr, &f), nullptr);
  EXPECT_EQ(f.status, InputFileStatus::missing);
}

TEST(InputFile, ABlockDeviceIsTakenOnlyAsADiscImage) {
  const std::string device = test_support::openable_block_device();
  if (device.empty()) GTEST_SKIP() << "no block device to open here";
  const InputFile disc = CorvaneV4::open_input_file(device.c_str(), InputFileKind::disc_image);
  ASSERT_GE(disc.fd, 0) << device;
  close(disc.fd);
  const InputFile file = CorvaneV4::open_input_file(device.c_str());
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.status, InputFileStatus::unreadable);
  EXPECT_TRUE(file.wrong_kind);
  EXPECT_EQ(CorvaneV4::input_file_reason(file), "not a regular file");
}
