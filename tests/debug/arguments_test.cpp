// Arguments that commands must refuse, over loopback: a path that is not a
// valid JSON string, a path outside the debug output folder however it is
// spelt, and a number of the wrong type or text. Each request gets one
// reply, the refusal naming the argument, and changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "debug/debug_server.h"
#include "debug/output_files.h"
#include "debug_fixture.h"
#include "runtime/core/cpu_context.h"

namespace {

using debug_fixture::error;
using debug_fixture::serve;

std::string bad_number(int id, const std::string& key) { return error(id, "invalid number for " + key); }

class DebugArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  void TearDown() override { debug_server_set_cpu(nullptr); }
};

TEST_F(DebugArguments, EachRefusalIsTheOneReplyAndNamesTheArgument) {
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
      // Numbers of the wrong type or text.
      {R"({"cmd":"read_ram","id":1,"addr":"80001000","len":"abc"})", bad_number(1, "len")},
      {R"({"cmd":"read_ram","id":1,"addr":"80001000","len":1.5})", bad_number(1, "len")},
      {R"({"cmd":"read_ram","id":1,"addr":"80001000","len":1e9})", bad_number(1, "len")},
      {R"({"cmd":"read_ram","id":1,"addr":"80001000","len":null})", bad_number(1, "len")},
      {R"({"cmd":"read_ram","id":1,"addr":"zz","len":4})", bad_number(1, "addr")},
      {R"({"cmd":"write_ram","id":1,"addr":"80001000","val":"zz"})", bad_number(1, "val")},
      {R"({"cmd":"mem_words","id":1,"addr":"80001000","count":1.5})", bad_number(1, "count")},
      {R"({"cmd":"dump_buffer","id":1,"x":"abc"})", bad_number(1, "x")},
      {R"({"cmd":"display_ring_get","id":1,"frame":1.5,"path":"x.png"})", bad_number(1, "frame")},
      {R"({"cmd":"ws_census","id":1,"start":"x","end":1})", bad_number(1, "start")},
      {R"({"cmd":"ws_dbg_stretch","id":1,"clut":"zz"})", bad_number(1, "clut")},
      {R"({"cmd":"cyc_watch","id":1,"pc":"zz"})", bad_number(1, "pc")},
      {R"({"cmd":"fntrace_dump","id":1,"seq_lo":-1})", bad_number(1, "seq_lo")},
      {R"({"cmd":"devtrace_dump","id":1,"cyc_lo":"soon"})", bad_number(1, "cyc_lo")},
      {R"({"cmd":"native_semantic_last","id":1,"command_id":"x"})", bad_number(1, "command_id")},
      {R"({"cmd":"overlay_dump","id":1,"lo":"zz"})", bad_number(1, "lo")},
      {R"({"cmd":"callret_watch","id":1,"disarm":"yes"})", bad_number(1, "disarm")},
      {R"({"cmd":"pgxp","id":1,"tolerance":"abc"})", bad_number(1, "tolerance")},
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

// A command that would apply some arguments before reading a bad one
// leaves everything as it was: what its status command says stays the same.
TEST_F(DebugArguments, ARefusedRequestChangesNothing) {
  PsxCpuContext ctx;
  psx_cpu_context_reset(&ctx);
  debug_server_set_cpu(&ctx);
  const struct {
    const char* setup;  // a request that sets the state up first, or null
    const char* refused;
    const char* key;
    const char* status;
  } cases[] = {
      {nullptr, R"({"cmd":"insn_freeze","id":1,"addr":"80010000","nth":"x"})", "nth", "insn_freeze_status"},
      {nullptr, R"({"cmd":"ws_dbg_stretch","id":1,"mode":3,"pct":50,"lo":"zz"})", "lo", "ws_dbg_stretch"},
      {nullptr, R"({"cmd":"ws_backdrop_stretch","id":1,"thresh":77,"mode":"x"})", "mode", "ws_backdrop_stretch"},
      {nullptr, R"({"cmd":"pgxp","id":1,"geometry":1,"texture":1,"tolerance":"abc"})", "tolerance", "pgxp"},
      {nullptr, R"({"cmd":"press","id":1,"buttons":16,"frames":"x"})", "frames", "pad_status"},
      {nullptr, R"({"cmd":"set_input","id":1,"buttons":"20","ry":"x"})", "ry", "pad_status"},
      {nullptr, R"({"cmd":"fn_filter","id":1,"lo":"100","hi":"zz"})", "hi", "fn_stats"},
      {nullptr, R"({"cmd":"dirty_insn_gate","id":1,"lo":"10","hi":"zz"})", "hi", "dirty_insn_gate"},
      {nullptr, R"({"cmd":"s3_smear_watch","id":1,"lo":"10","excl":"zz"})", "excl", "s3_smear_watch"},
      {R"({"cmd":"pc_probe_arm","pcs":"0x80010000"})", R"({"cmd":"pc_probe_arm","id":1,"n":4,"nd_intro":"x"})",
       "nd_intro", "pc_probe_dump"},
      {nullptr, R"({"cmd":"call_func","id":1,"addr":"80010000","a0":"1","a2":"zz"})", "a2", "get_registers"},
  };
  for (const auto& c : cases) {
    if (c.setup) serve(c.setup);
    const std::string before = serve(c.status).text;
    EXPECT_EQ(serve(c.refused).text, bad_number(1, c.key)) << c.refused;
    EXPECT_EQ(serve(c.status).text, before) << c.refused;
  }
}

}  // namespace
