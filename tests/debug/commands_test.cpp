// The control, pad-input and memory commands over loopback, on guest memory
// over a zeroed ROM: their request forms, clamps, reply texts and errors.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>

#include <string>

#include "debug/commands/commands.h"
#include "debug/debug_server.h"
#include "debug/protocol/reply.h"
#include "debug/input_override.h"
#include "debug_fixture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "support/json_check.h"

namespace {

using debug_fixture::serve;
using debug_fixture::error;
using test_support::valid_json;

// The whole reply of a command that has nothing to report but success. Requests sent without an id
// are answered with id 0, hence the ok(0) in the tests below.
std::string ok(int id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":true}\n"; }
// The text of a member's value up to the next comma or brace.
std::string member(const std::string& reply, const std::string& key) {
  // Finds the first occurrence of the key, nested or not.
  const size_t at = reply.find("\"" + key + "\":");
  if (at == std::string::npos) return "";
  // The 3 covers the key's two quotes and the colon. Quotes around a string value are kept, so
  // callers compare with "\"0x80010020\"". An array or object value would be cut at its first
  // comma.
  const size_t start = at + key.size() + 3;
  return reply.substr(start, reply.find_first_of(",}", start) - start);
}

// The pad override and the input route are process-wide and outlast a test, so both are cleared
// before each one. The lockstep window and the CPU pointer are not reset here; the tests that set
// them put them back themselves.
class DebugCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    serve("clear_input");
    serve("input_route_clear");
  }
};

TEST_F(DebugCommands, EveryStatusCommandAnswersJson) {
  for (const char* cmd : {"idle_skip", "lockstep", "lockstep_func", "latency", "game_options",
                          "input_replay_status", "savestate_status", "turbo_state", "pad_status",
                          "input_route_status", "kernel_bless"}) {
    const std::string line = std::string(R"({"cmd":")") + cmd + R"(","id":41})";
    const std::string r = serve(line).text;
    EXPECT_TRUE(valid_json(r)) << cmd << ": " << r;
    // rfind with position 0 can match only at the start, so this is a prefix test: the id must be
    // echoed and come first, followed by success.
    EXPECT_EQ(r.rfind("{\"id\":41,\"ok\":true", 0), 0u) << cmd << ": " << r;
  }
  // The full texts below pin values from before any replay, save or turbo change. A test that
  // altered that state earlier in the same process would break them. Note that last_op reads
  // "save" although nothing has been saved.
  EXPECT_EQ(serve(R"({"cmd":"input_replay_status","id":1})").text,
            R"({"id":1,"ok":true,"input_replay":{"active":false,"guest_vblank_callbacks":0,"vblank_latches":0}})"
            "\n");
  EXPECT_EQ(serve(R"({"cmd":"savestate_status","id":1})").text,
            R"({"id":1,"ok":true,"generation":0,"pending":0,"last_ok":0,"last_op":"save","last_slot":0,)"
            R"("load_completed":false,"load_failed":false,"save_failed":false,"last_save_pc":"0x00000000",)"
            R"("native_checkpoint_failure_stage":0})"
            "\n");
  EXPECT_EQ(serve(R"({"cmd":"turbo_state","id":2})").text, "{\"id\":2,\"ok\":true,\"enabled\":0}\n");
}

TEST_F(DebugCommands, RemovedRunControlCommandsSaySo) {
  const struct {
    const char* cmd;
    const char* message;
  } cases[] = {
      {"pause",
       "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
       "synthesizing a snapshot"},
      {"continue", "continue is removed (pause is removed; nothing to resume)"},
      {"step",
       "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
       "synchronously"},
      {"run_to_frame",
       "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead"},
  };
  // The id stands before cmd here, unlike in most requests in these tests, so the reply also shows
  // that member order does not matter. The names are still recognised and answered with an error
  // that carries the id.
  for (const auto& c : cases)
    EXPECT_EQ(serve(std::string(R"({"id":6,"cmd":")") + c.cmd + "\"}").text, error(6, c.message));
}

TEST_F(DebugCommands, IdleSkipStoresOnlyZeroOrOne) {
  // The cases share this flag and build on each other. From 1, the value 2 and a missing enable
  // both leave it alone; 0 then clears it, which is what lets the last case show that a quoted "1"
  // really stores 1.
  g_idle_skip_enabled = 1;
  const struct {
    const char* line;
    int enabled;
  } cases[] = {
      {R"({"cmd":"idle_skip","enable":2})", 1},
      {R"({"cmd":"idle_skip"})", 1},
      {R"({"cmd":"idle_skip","enable":0})", 0},
      {R"({"cmd":"idle_skip","enable":"1"})", 1},
  };
  for (const auto& c : cases) {
    const std::string r = serve(c.line).text;
    EXPECT_EQ(member(r, "enabled"), std::to_string(c.enabled)) << c.line;
    EXPECT_EQ(g_idle_skip_enabled, c.enabled) << c.line;
  }
}

TEST_F(DebugCommands, LockstepWindowNeedsBothBounds) {
  // A known window to start from: a request with lo alone must leave [3,9] as it is, without
  // taking over the 100.
  ls_set_window(3, 9);
  std::string r = serve(R"({"cmd":"lockstep","lo":100})").text;
  EXPECT_NE(r.find("\"window\":[3,9]"), std::string::npos) << r;
  r = serve(R"({"cmd":"lockstep","lo":100,"hi":200})").text;
  EXPECT_NE(r.find("\"window\":[100,200]"), std::string::npos) << r;
  EXPECT_TRUE(valid_json(r)) << r;
  // The window outlives the test, so it is put back to zero for later ones.
  ls_set_window(0, 0);
}

TEST_F(DebugCommands, LatencyWithRawAddsTheFrames) {
  const std::string plain = serve(R"({"cmd":"latency","id":3})").text;
  EXPECT_EQ(plain.rfind(R"({"id":3,"ok":true,"summary":{)", 0), 0u) << plain;
  // The closing brace in the searched text ties the match to a member that follows the summary
  // object, so a member named frames inside the summary would not count.
  EXPECT_EQ(plain.find("},\"frames\":"), std::string::npos) << plain;
  const std::string raw = serve(R"({"cmd":"latency","id":3,"raw":1,"count":5})").text;
  EXPECT_NE(raw.find("},\"frames\":"), std::string::npos) << raw;
  EXPECT_TRUE(valid_json(raw)) << raw;
}

TEST_F(DebugCommands, RegistersNeedTheCpuRecord) {
  // Holds only while no record is registered, which is why the test clears the pointer again
  // below.
  EXPECT_EQ(serve(R"({"cmd":"get_registers","id":8})").text, error(8, "no cpu"));
  PsxCpuContext ctx;
  psx_cpu_context_reset(&ctx);
  // A different value in each register, so a swapped or shifted one would show: r1 is 0x1000 and
  // r31, the last, is 0x1F000.
  for (int r = 0; r < 32; ++r) ctx.gpr[r] = 0x1000u * uint32_t(r);
  ctx.pending_pc = 0x80010020;
  ctx.cop0[PSX_COP0_SR] = 0x40000401;
  debug_server_set_cpu(&ctx);
  const std::string r = serve(R"({"cmd":"get_registers","id":8})").text;
  // The record is a local of this test. The server's pointer to it is cleared as soon as the reply
  // is in, before the function can return and leave it dangling.
  debug_server_set_cpu(nullptr);
  EXPECT_TRUE(valid_json(r)) << r;
  EXPECT_NE(r.find(R"("gpr":["0x00000000","0x00001000",)"), std::string::npos) << r;
  EXPECT_NE(r.find(R"("0x0001F000"],"hi")"), std::string::npos) << r;
  EXPECT_EQ(member(r, "cop0_sr"), "\"0x40000401\"");
  EXPECT_EQ(member(r, "pc"), "\"0x80010020\"");
}

TEST_F(DebugCommands, ReadRamClampsItsLength) {
  for (uint32_t i = 0; i < 4; ++i) psx_write_byte(0x80001000 + i, uint8_t(0xA0 + i));
  // An unquoted address is read as decimal: 2147487744 is 0x80001000. A length of 0 or none
  // becomes 1, and 3000000 is cut to 2097152, the 2 MiB of main RAM. Lengths that are negative or
  // too large for 32 bits are refused, not clamped.
  const struct {
    const char* line;
    std::string want;  // the reply, or its "len" member when it starts with '='
  } cases[] = {
      {R"({"cmd":"read_ram","id":1,"addr":"80001000","len":4})",
       R"({"id":1,"ok":true,"addr":"0x80001000","len":4,"hex":"a0a1a2a3"})"
       "\n"},
      {R"({"cmd":"read_ram","id":1,"addr":"80001001"})",
       R"({"id":1,"ok":true,"addr":"0x80001001","len":1,"hex":"a1"})"
       "\n"},
      {R"({"cmd":"read_ram","id":1,"addr":2147487744,"len":0})",
       R"({"id":1,"ok":true,"addr":"0x80001000","len":1,"hex":"a0"})"
       "\n"},
      {R"({"cmd":"read_ram","id":1,"addr":"80000000","len":3000000})", "=2097152"},
      // Lengths that the 32-bit form would wrap to -1, and one below 0.
      {R"({"cmd":"read_ram","id":1,"addr":"80001000","len":4294967295})", error(1, "len out of range")},
      {R"({"cmd":"read_ram","id":1,"addr":"80001000","len":-16})", error(1, "len out of range")},
      {R"({"cmd":"read_ram","id":1,"len":4})", error(1, "missing addr")},
  };
  for (const auto& c : cases) {
    const std::string r = serve(c.line).text;
    // The clamped reply carries 2 MiB of data as hex, so its length member is compared in place of
    // the full text.
    if (c.want[0] == '=')
      EXPECT_EQ(member(r, "len"), c.want.substr(1)) << c.line;
    else
      EXPECT_EQ(r, c.want) << c.line;
  }
  // dump_ram must give the same reply as read_ram, byte for byte, so both requests use the same
  // id.
  const std::string read = serve(R"({"cmd":"read_ram","id":4,"addr":"80001000","len":4})").text;
  EXPECT_EQ(serve(R"({"cmd":"dump_ram","id":4,"addr":"80001000","len":4})").text, read);
}

TEST_F(DebugCommands, WriteRamErrors) {
  const uint32_t a = 0x80002000;
  // Digit pairs are written as they are parsed, so "00zz" fails but has already stored its first
  // byte, the low one of the little-endian word: 0xAAAAAA00. "DEADbeef" goes out as DE AD BE EF
  // and reads back as 0xEFBEADDE. A val writes a single byte: of 0x1B2 only B2 lands, at offset 1,
  // giving 0xAAAAB2AA.
  const struct {
    std::string line;
    std::string reply;
    uint32_t word_after;  // the word at a, which starts as 0xAAAAAAAA
  } cases[] = {
      {R"({"cmd":"write_ram","id":1,"addr":"80002000","hex":"123"})",
       error(1, "hex length must be even and at least 2"), 0xAAAAAAAA},
      {R"({"cmd":"write_ram","id":1,"addr":"80002000","hex":"0g"})", error(1, "non-hex character in hex"),
       0xAAAAAAAA},
      {R"({"cmd":"write_ram","id":1,"addr":"80002000","hex":"00zz"})", error(1, "non-hex character in hex"),
       0xAAAAAA00},
      {R"({"cmd":"write_ram","id":1,"addr":"80002000","hex":""})",
       error(1, "hex length must be even and at least 2"), 0xAAAAAAAA},
      {R"({"cmd":"write_ram","id":1,"hex":"00"})", error(1, "missing addr"), 0xAAAAAAAA},
      {R"({"cmd":"write_ram","id":1,"addr":"80002000"})", error(1, "missing val"), 0xAAAAAAAA},
      {R"({"cmd":"write_ram","id":1,"addr":"80002000","hex":"DEADbeef"})", ok(1), 0xEFBEADDE},
      {R"({"cmd":"write_ram","id":1,"addr":"80002001","val":"1B2"})", ok(1), 0xAAAAB2AA},
      {R"({"cmd":"write_ram","id":1,"addr":"80002000","hex":")" + std::string(8000, '1') + "\"}", ok(1),
       0x11111111},
  };
  for (const auto& c : cases) {
    // Refilled for each case, since a failed write may have changed part of the word.
    psx_write_word(a, 0xAAAAAAAA);
    EXPECT_EQ(serve(c.line).text, c.reply) << c.line.substr(0, 80);
    EXPECT_EQ(psx_read_word(a), c.word_after) << c.line.substr(0, 80);
  }
}

// A request line holds at most 8,191 characters, so the longest hex texts
// reach the handler only from inside the program.
TEST_F(DebugCommands, WriteRamRefusesMoreThan4096Bytes) {
  psx_write_word(0x80002000, 0xAAAAAAAA);
  // 8192 digits are 4096 bytes, the most allowed, with the last one landing at 0x80002FFF. 8194
  // digits are one byte over.
  for (size_t digits : {size_t(8192), size_t(8194)}) {
    // The accepted round leaves 0x11 here, so it must be cleared for the refused round to show
    // that nothing was written.
    psx_write_byte(0x80002FFF, 0);
    const std::string line = R"({"cmd":"write_ram","id":1,"addr":"80002000","hex":")" + std::string(digits, '1') + "\"}";
    // The handler is called directly, without a socket. Begin and end bracket the call, and the
    // text is then read from the reply buffer by its length.
    debug_reply_begin();
    debug_cmd_write_ram(1, line.c_str());
    debug_reply_end();
    EXPECT_EQ(std::string(debug_reply().data, debug_reply().length),
              digits == 8192 ? ok(1) : error(1, "hex too long (max 0x1000 bytes)"));
    // Excess length is found before the first write, unlike a bad digit, so the refused request
    // leaves this byte at 0. The byte after it must stay 0 in both rounds.
    EXPECT_EQ(psx_read_byte(0x80002FFF), digits == 8192 ? 0x11u : 0x00u);
    EXPECT_EQ(psx_read_byte(0x80003000), 0u);
  }
}

TEST_F(DebugCommands, MemWordsClampsItsCount) {
  psx_write_word(0x80003000, 0x12345678);
  const struct {
    const char* line;
    int words;
  } cases[] = {
      {R"({"cmd":"mem_words","addr":"80003000","count":1000})", 256},
      {R"({"cmd":"mem_words","addr":"80003000","count":0})", 1},
      {R"({"cmd":"mem_words","addr":"80003000"})", 16},
  };
  for (const auto& c : cases) {
    const std::string r = serve(c.line).text;
    EXPECT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(r.rfind(R"({"id":0,"ok":true,"addr":"0x80003000","words":["0x12345678")", 0), 0u) << r;
    size_t words = 0;
    // The search starts at "words" so that the quoted addr member ahead of it is not counted. Each
    // further "0x after a quote is one word.
    for (size_t at = r.find("\"0x", r.find("words")); at != std::string::npos; at = r.find("\"0x", at + 1)) ++words;
    EXPECT_EQ(words, size_t(c.words)) << c.line;
  }
  EXPECT_EQ(serve(R"({"cmd":"mem_words","id":2})").text, error(2, "missing addr"));
}

TEST_F(DebugCommands, SetInputReadsItsButtonsInTheHexForm) {
  const struct {
    const char* line;
    int32_t buttons;
  } cases[] = {
      {R"({"cmd":"set_input","buttons":65534})", 0xFFFE},   // a bare number is decimal
      {R"({"cmd":"set_input","buttons":"FFFE"})", 0xFFFE},  // a quoted one hexadecimal
      {R"({"cmd":"set_input","buttons":"0xFFBF"})", 0xFFBF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serve(c.line).text, ok(0)) << c.line;
    // Read three times because a set_input value stays in force, whereas press uses up one of its
    // frames at each read.
    for (int read = 0; read < 3; ++read) EXPECT_EQ(debug_server_get_input_override(), c.buttons) << c.line;
  }
  EXPECT_EQ(serve(R"({"cmd":"set_input","id":3})").text, error(3, "missing buttons"));
}

TEST_F(DebugCommands, PressCountsItsFramesDown) {
  // The getter itself does the counting: two frames give the mask twice, and the third read
  // returns -1 for no override.
  EXPECT_EQ(serve(R"({"cmd":"press","buttons":"0xFFFE","frames":2})").text, ok(0));
  EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
  EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
  EXPECT_EQ(debug_server_get_input_override(), -1);
  uint8_t axes[4] = {};
  EXPECT_EQ(debug_server_get_axis_override(axes), 0);

  // 300 is cut to 255, but the negative -5 counts as not given and becomes the centre, 128, rather
  // than 0. The right stick is not named and is centred too. One named axis is enough to make the
  // override valid.
  EXPECT_EQ(serve(R"({"cmd":"press","buttons":65535,"lx":300,"ly":-5})").text, ok(0));
  ASSERT_EQ(debug_server_get_axis_override(axes), 1);
  EXPECT_EQ(axes[0], 255);
  EXPECT_EQ(axes[1], 128);
  EXPECT_EQ(axes[2], 128);
  EXPECT_EQ(axes[3], 128);
  EXPECT_EQ(serve(R"({"cmd":"press","id":4})").text, error(4, "missing buttons"));
  // A negative mask gets the same error as an absent one.
  EXPECT_EQ(serve(R"({"cmd":"press","id":4,"buttons":-2})").text, error(4, "missing buttons"));

  const std::string status = serve("pad_status").text;
  EXPECT_TRUE(valid_json(status)) << status;
  EXPECT_EQ(status.substr(status.size() - 2), "\n\n");  // the reply's own newline and the append's
  // Still in force: since the last press only the axes have been read, and that does not use up
  // its frame.
  EXPECT_EQ(member(status, "override"), "65535");
  EXPECT_NE(status.find("\"override_axes\":[255,128,128,128],\"override_axes_valid\":true"), std::string::npos)
      << status;

  // One command drops buttons and axes together, and the status goes back to centred sticks marked
  // as not valid.
  EXPECT_EQ(serve("clear_input").text, ok(0));
  EXPECT_EQ(debug_server_get_input_override(), -1);
  EXPECT_EQ(debug_server_get_axis_override(axes), 0);
  EXPECT_NE(serve("pad_status").text.find("\"override_axes\":[128,128,128,128],\"override_axes_valid\":false"),
            std::string::npos);
}

TEST_F(DebugCommands, InputRouteCommands) {
  // The route is planted straight in the shared state. A step is a frame count and a button mask,
  // and route_remaining has to start as the first step's count.
  DebugInputOverride& in = debug_input_override();
  in.route[0] = InputRouteStep{2, 0x0010};
  in.route[1] = InputRouteStep{1, 0x0020};
  in.route_steps = 2;
  in.route_remaining = 2;
  in.route_active = 1;
  EXPECT_EQ(serve("input_route_status").text,
            "{\"id\":0,\"ok\":true,\"active\":true,\"steps\":2,\"index\":0,\"remaining\":2}\n\n");
  // Each read uses one frame: the first mask twice, the second once, then -1 when the route is
  // over.
  for (int32_t want : {0x0010, 0x0010, 0x0020, -1}) EXPECT_EQ(debug_server_get_input_override(), want);
  // The finished route still has its steps, so resetting the active flag, index and remaining
  // count is enough to run it again.
  in.route_active = 1;
  in.route_index = 0;
  in.route_remaining = 2;
  EXPECT_EQ(serve("input_route_stop").text, ok(0));
  // Stopping ends playback and zeroes the remaining count but keeps the two steps. Clearing is
  // what drops them.
  EXPECT_EQ(serve("input_route_status").text,
            "{\"id\":0,\"ok\":true,\"active\":false,\"steps\":2,\"index\":0,\"remaining\":0}\n\n");
  EXPECT_EQ(serve("input_route_clear").text, ok(0));
  EXPECT_EQ(in.route_steps, 0u);
}

TEST_F(DebugCommands, QuitAnswersThenAsksSdlToQuit) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
  // Empties the queue first, so the quit event found below can only have been queued after this
  // point.
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  EXPECT_EQ(serve(R"({"cmd":"quit","id":12})").text, ok(12));
  SDL_PumpEvents();
  SDL_Event e;
  // Takes one event off the queue, looking at the quit type alone, so other events SDL has queued
  // do not disturb the check.
  ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_QUIT, SDL_EVENT_QUIT), 1);
  EXPECT_EQ(e.type, SDL_EVENT_QUIT);
  // The command also records where the exit came from, for the crash trace.
  EXPECT_STREQ(psx_crash_trace_exit_origin(), "tcp_quit");
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
