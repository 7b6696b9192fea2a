// Arming an input record, and what an abandoned one leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "state/input_replay.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InputRecord : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("corvane_record_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    input_replay::record_abort();
    fs::remove_all(dir);
  }
  std::string at(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(InputRecord, RefusesBadRequests) {
  std::ofstream(dir / "taken") << "x";
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  struct Case {
    const char* what;
    std::string path;
    uint16_t stop_field;
    uint64_t bound;
    bool on_close;
    const char* error;
  } cases[] = {
      {"no bound", at("r"), 0, 0, true, "invalid input record request"},
      {"stop field 0 without on-close", at("r"), 0, 10, false, "invalid input record request"},
      {"empty path", "", 5, 10, false, "invalid input record request"},
      {"existing file", at("taken"), 5, 10, false, "input record destination must not exist"},
      {"dangling link", at("dangling"), 0, 10, true, "input record destination must not exist"},
      {"parent is a file", at("taken") + "/r", 0, 10, true, "input record destination must not exist"},
  };
  for (const Case& c : cases) {
    std::string error;
    const bool ok = c.on_close ? input_replay::record_begin_until_close(c.path.c_str(), c.bound, &error)
                               : input_replay::record_begin(c.path.c_str(), c.stop_field, c.bound, &error);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_FALSE(input_replay::recording()) << c.what;
  }
}

TEST_F(InputRecord, AbortLeavesTheIncompleteMarkerOnly) {
  std::string error;
  ASSERT_TRUE(input_replay::record_begin(at("run.rec").c_str(), 42, 100, &error)) << error;
  EXPECT_TRUE(input_replay::recording());
  // One record per process: a second one is refused while the first runs.
  EXPECT_FALSE(input_replay::record_begin_until_close(at("other.rec").c_str(), 10, &error));
  EXPECT_EQ(error, "invalid input record request");

  input_replay::record_abort();
  EXPECT_FALSE(input_replay::recording());
  EXPECT_FALSE(fs::exists(dir / "run.rec"));
  EXPECT_EQ(slurp(dir / "run.rec.incomplete"), "schema = \"orvandale.native-render-replay/v2\"\ncomplete = false\n");

  // A marker left by an earlier run is replaced, and aborting twice is harmless.
  std::ofstream(dir / "again.rec.incomplete") << "stale stale stale stale stale stale stale stale";
  ASSERT_TRUE(input_replay::record_begin_until_close(at("again.rec").c_str(), 10, &error)) << error;
  input_replay::record_abort();
  input_replay::record_abort();
  EXPECT_EQ(slurp(dir / "again.rec.incomplete"), "schema = \"orvandale.native-render-replay/v2\"\ncomplete = false\n");

  // The recorder's marker is what a replay reader refuses.
  EXPECT_FALSE(input_replay::load(at("again.rec.incomplete").c_str(), &error));
  EXPECT_EQ(error, "incomplete input replay");
  EXPECT_FALSE(input_replay::active());
}

}  // namespace
