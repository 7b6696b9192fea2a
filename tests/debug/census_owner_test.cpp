// The census dump through a recording double of its owner: the window and
// the opened file's path reach the owner, the rows it writes land in the
// named file, and a failed dump leaves an existing file untouched and no new
// one behind.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"

namespace fs = std::filesystem;

namespace {

int32_t s_start, s_end, s_result;
std::string s_path;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Opens and truncates the path as the owner does, then writes one row.
extern "C" int32_t __wrap_gpu_ws_census_dump(int32_t start, int32_t end, const char* path) {
  s_start = start, s_end = end, s_path = path ? path : "";
  if (s_result < 0) return s_result;
  FILE* f = fopen(path, "wb");
  if (!f) return -1;
  fprintf(f, "row,%d,%d\n", start, end);
  fclose(f);
  return s_result;
}

namespace {

using debug_fixture::error;
using debug_fixture::serve;

class DebugCensusOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    s_start = s_end = -1, s_result = 1, s_path.clear();
    fs::remove(file());
  }
  void TearDown() override { fs::remove(file()); }

  // One file a case: ctest runs the cases as parallel processes in one
  // working folder, and a shared name let one case's set-up remove the
  // other's file between its dump and its read.
  static std::string file() {
    return std::string("census_owner_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
  }
  static std::string request(int start, int end) {
    return R"({"cmd":"ws_census","id":1,"start":)" + std::to_string(start) + R"(,"end":)" + std::to_string(end) +
           R"(,"out":")" + file() + "\"}";
  }
};

TEST_F(DebugCensusOwner, TheOwnerWritesTheNamedFile) {
  {
    std::ofstream old(file());
    old << "an older and much longer census than the new one\n";
  }
  EXPECT_EQ(serve(request(3, 7)).text, "{\"id\":1,\"ok\":true,\"rows\":1,\"path\":\"" + file() + "\",\"seq\":0}\n");
  EXPECT_EQ(s_start, 3);
  EXPECT_EQ(s_end, 7);
  EXPECT_EQ(s_path.rfind("/proc/self/fd/", 0), 0u) << s_path;
  EXPECT_EQ(read_file(file().c_str()), "row,3,7\n");
}

TEST_F(DebugCensusOwner, AFailedDumpKeepsAnOldFileAndLeavesNoNewOne) {
  s_result = -1;
  const std::string failed = error(1, "census dump: cannot open file");
  EXPECT_EQ(serve(request(0, 9)).text, failed);
  EXPECT_FALSE(fs::exists(file()));
  {
    std::ofstream old(file());
    old << "kept\n";
  }
  EXPECT_EQ(serve(request(0, 9)).text, failed);
  EXPECT_EQ(read_file(file().c_str()), "kept\n");
}

}  // namespace
