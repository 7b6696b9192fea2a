// Arguments that commands must refuse, over loopback: a path that is not a
// valid JSON string, and a path outside the debug output folder however it
// is spelt. Each request gets one reply, the refusal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "debug/debug_server.h"
#include "debug/output_files.h"
#include "debug_fixture.h"

namespace {

using debug_fixture::error;
using debug_fixture::serve;

class DebugArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
};

TEST_F(DebugArguments, EachRefusalIsTheOneReply) {
  const std::string invalid = error(1, DEBUG_OUTPUT_INVALID), outside = error(1, DEBUG_OUTPUT_OUTSIDE);
  const struct {
    std::string line;
    std::string reply;
  } cases[] = {
      // A broken escape in the path, before the command would go on to
      // answer for the picture as well.
      {R"({"cmd":"screenshot_file","id":1,"path":"a\q.png"})", invalid},
      {R"({"cmd":"screenshot_hires","id":1,"path":"a\q.png"})", invalid},
      {R"({"cmd":"present_shot","id":1,"path":"a\q.png"})", invalid},
      {R"({"cmd":"wide_shot","id":1,"path":"a\q.png"})", invalid},
      {R"({"cmd":"wide_full","id":1,"path":"a\q.png"})", invalid},
      {R"({"cmd":"dump_buffer","id":1,"path":"a\q.png"})", invalid},
      // The census file is a path like every other.
      {R"({"cmd":"ws_census","id":1,"start":0,"end":1,"out":"a\q.csv"})", invalid},
      {R"({"cmd":"ws_census","id":1,"start":0,"end":1,"out":"..\/census.csv"})", outside},
      {R"({"cmd":"ws_census","id":1,"start":0,"end":1,"out":"\u002e\u002e/census.csv"})", outside},
      {R"({"cmd":"ws_census","id":1,"start":0,"end":1,"out":")" + std::string(256, 'c') + "\"}", invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.line).text, c.reply) << c.line.substr(0, 100);
  EXPECT_FALSE(std::filesystem::exists("../census.csv"));
  EXPECT_FALSE(std::filesystem::exists("a\\q.csv"));
}

TEST_F(DebugArguments, AnOutPathIsDecodedBeforeTheCensusFileIsMade) {
  const std::string name = "census_" + std::to_string(getpid()) + ".csv";
  EXPECT_EQ(serve(R"({"cmd":"ws_census","id":2,"start":0,"end":1,"out":"census\u005f)" + name.substr(7) + "\"}").text,
            "{\"id\":2,\"ok\":true,\"rows\":0,\"path\":\"" + name + "\",\"seq\":0}\n");
  EXPECT_TRUE(std::filesystem::exists(name));
  std::filesystem::remove(name);
}

}  // namespace
