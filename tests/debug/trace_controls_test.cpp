// The translation, parity-trace, device-trace and renderer-performance
// commands over loopback, with a translation folder written by the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "debug_fixture.h"
#include "json_server_test.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "support/json_check.h"

namespace fs = std::filesystem;

namespace {

using debug_fixture::serve;

// Sends control commands to the debug server and compares the replies, mostly to the last
// character. The translation test writes a small folder, loads it in-process and then has the
// server reload it; the switch test walks a table of requests whose order matters, because each
// reply shows the state that earlier ones left.
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class DebugTraceControls : public debug_fixture::JsonServerTest {};

TEST_F(DebugTraceControls, XlateAnswersStatsAndReloadsTheFolder) {
  // The variable is removed so that a language set in the caller's environment cannot take part;
  // the test expects the "en" passed below.
  unsetenv("PSX_LANG");
  char name[] = "debug_xlate_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path base = fs::absolute(name);
  fs::create_directories(base / "translations");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the folder is loaded.
  std::ofstream(base / "translations" / "a.toml") << "[[entry]]\nsrc_hex = \"82a0\"\nen = \"A\"\n";
  testing::internal::CaptureStderr();
  text_xlate_init(base.c_str(), "en");
  const std::string stats = ask(R"({"cmd":"xlate","id":1})");
  EXPECT_TRUE(has(stats, "{\"id\":1,\"ok\":true,\"xlate\":{\"lang\":\"en\",\"apply\":true,")) << stats;
  EXPECT_TRUE(has(stats, "\"table_entries\":1,")) << stats;
  // A second entry appears on reload.
  std::ofstream(base / "translations" / "b.toml") << "[[entry]]\nsrc_hex = \"82a2\"\nen = \"B\"\n";
  const std::string reload = ask(R"({"cmd":"xlate","id":2,"sub":"reload"})");
  testing::internal::GetCapturedStderr();
  // The reload counts the folder afresh: one entry from each file makes 2, where adding to the
  // loaded table would give 3.
  EXPECT_EQ(reload, "{\"id\":2,\"ok\":true,\"xlate\":{\"reloaded\":true,\"entries\":2}}\n");
  fs::remove_all(base);
}

TEST_F(DebugTraceControls, ParityAndDeviceTraceSwitches) {
  // The trace is switched off first, so "armed":1 in the first reply can only come from the
  // request.
  parity_trace_arm(0);
  // Any positive arm value reads back as 1, as the 2 shows, and -5 reads back as 0. Request 6
  // names no arm value and reports the 1 that request 5 set, so the rows cannot be reordered
  // freely.
  const struct {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"cmd":"parity_ctl","id":1,"arm":1,"reset":1})", "{\"id\":1,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}"},
      {R"({"cmd":"parity_ctl","id":2,"arm":2})", "{\"id\":2,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}"},
      {R"({"cmd":"parity_ctl","id":3,"arm":0})", "{\"id\":3,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}"},
      {R"({"cmd":"parity_ctl","id":4,"arm":-5})", "{\"id\":4,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}"},
      {R"({"cmd":"devtrace_ctl","id":5,"arm":1,"reset":1})", "{\"id\":5,\"ok\":true,\"armed\":1,\"total\":0}"},
      {R"({"cmd":"devtrace_ctl","id":6})", "{\"id\":6,\"ok\":true,\"armed\":1,\"total\":0}"},
      {R"({"cmd":"devtrace_ctl","id":7,"arm":0})", "{\"id\":7,\"ok\":true,\"armed\":0,\"total\":0}"},
      {R"({"cmd":"vk_perf","id":8})", "{\"id\":8,\"ok\":true,\"vk_perf\":[]}"},
      {R"({"cmd":"vk_perf","id":9,"count":100000})", "{\"id\":9,\"ok\":true,\"vk_perf\":[]}"},
  };
  // The control replies carry their own newline: an empty line follows.
  for (const auto& c : cases) {
    const bool own_newline = std::string(c.request).find("_ctl") != std::string::npos;
    EXPECT_EQ(serve(c.request).text, std::string(c.reply) + (own_newline ? "\n\n" : "\n")) << c.request;
  }
}

}  // namespace
