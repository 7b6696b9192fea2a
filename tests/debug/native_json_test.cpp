// The native JSON writers' limits and the native commands built on them:
// motion rejects with escaped reasons through a recording double, the last
// consumed command, and the motion record's absence.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "debug/commands/native_json.h"
#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "game/native_render/bridge/native_stream.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "support/json_check.h"

namespace {

// Checks the JSON text of the native writers, first by calling them on text blocks of chosen sizes
// and then through server commands whose data comes from doubles. When room runs out, the
// primitive and guest-reference writers leave the text as it was, and the trace writer adds
// nothing past its limit. The consumed-command double answers from the two statics here, so a test
// must set both before its request.
GpuSemanticDraw s_consumed;
uint64_t s_consumed_id = 0;

}  // namespace

extern "C" {
uint64_t __wrap_gl_renderer_native_motion_rejects(GlNativeMotionReject* out, uint64_t capacity, uint64_t* total) {
  // One reason holds quotes and the other a backslash, the characters that would break the reply
  // if they were copied unescaped.
  static const char* const kReasons[] = {"stale \"entity\"", "no\\source"};
  // The double hands out two events at most and never more than the caller has room for, while the
  // total of 42 shows that the reply takes it separately from the list length.
  const uint64_t n = capacity < 2 ? capacity : 2;
  // The last id number packs two values: its upper half comes back as producer_id 0x80012345, its
  // lower half as draw_index 3.
  for (uint64_t i = 0; i < n; ++i)
    out[i] = GlNativeMotionReject{40 + i, kReasons[i], {7, 8, uint64_t(0x80012345) << 32 | 3}};
  *total = 42;
  return n;
}
bool __wrap_guest_render_native_stream_last_consumed_command(uint64_t command_id,
                                                             GuestRenderNativeStreamVisualId* visual,
                                                             GpuSemanticDraw* draw) {
  // For another id the outputs stay untouched, and the command answers "found":false.
  if (command_id != s_consumed_id) return false;
  *visual = GuestRenderNativeStreamVisualId{5, 6};
  *draw = s_consumed;
  return true;
}
}

namespace {

using debug_fixture::count_of;
using debug_fixture::error;
using debug_fixture::serve;

GpuSemanticDraw triangle_pair() {
  GpuSemanticDraw d{};
  d.kind = GPU_SEMANTIC_POLYGON;
  d.triangle_count = 2;
  for (int t = 0; t < 2; ++t) {
    d.triangles[t].index = uint8_t(t);
    d.triangles[t].count = 2;
    // The six vertices get x values 0 to 5, shifted up by 16 bits, so each can be told apart in
    // the text; the last is 5 << 16 = 327680.
    for (int k = 0; k < 3; ++k) d.triangles[t].v[k].x = (t * 3 + k) << 16;
  }
  d.texpage = 0x1F;
  d.clut_x = -1;  // printed as its 16 bits
  return d;
}

TEST(DebugNativeJson, PrimitiveWriterListsItsVerticesOrNothing) {
  GpuSemanticDraw d = triangle_pair();
  DebugTextBlock big(16384);
  ASSERT_EQ(debug_json_native_primitive(big, "current", d), 1);
  const std::string text = big.text;
  EXPECT_TRUE(test_support::valid_json("{" + text + "}")) << text;
  EXPECT_EQ(count_of(text, "[327680,0,"), 1u);  // the sixth vertex
  // Six vertices leave five joints between brackets.
  EXPECT_EQ(count_of(text, "],["), 5u);
  EXPECT_NE(text.find("\"tpage\":31,\"clut\":[65535,0],"), std::string::npos) << text;
  // A line lists its two ends.
  d.kind = GPU_SEMANTIC_LINE;
  d.line_count = 1;
  DebugTextBlock line(16384);
  // The kind decides what is listed: the triangles are still filled in, yet only the two ends of
  // the line appear, with one joint.
  ASSERT_EQ(debug_json_native_primitive(line, "l", d), 1);
  EXPECT_EQ(count_of(line.text, "],["), 1u);
  // An object that does not fit leaves the text as it was.
  DebugTextBlock small(300);
  small.add("{\"x\":1,");
  // A fresh pair is passed because d has become a line by now, which would need less room.
  EXPECT_EQ(debug_json_native_primitive(small, "current", triangle_pair()), 0);
  EXPECT_STREQ(small.text, "{\"x\":1,");
}

TEST(DebugNativeJson, TraceAndGuestReferenceLimits) {
  PresentationTraceEvent e{};
  e.sequence = 9;
  e.endpoint.valid = 1;
  // The block is larger than the trace limit, so the stop checked below comes from the limit and
  // not from a full block.
  DebugTextBlock t(70000);
  // The flag marks the first record: the second call must put a comma before its object, or the
  // two would not form a valid array.
  debug_json_trace_record(t, e, true);
  debug_json_trace_record(t, e, false);
  EXPECT_TRUE(test_support::valid_json("[" + std::string(t.text) + "]")) << t.text;
  EXPECT_EQ(count_of(t.text, "{\"sequence\":9,"), 2u);
  // Past 65,535 characters nothing more is written.
  while (t.length <= kDebugTraceTextLimit) t.add("x");
  const size_t before = t.length;
  debug_json_trace_record(t, e, false);
  EXPECT_EQ(t.length, before);

  GlNativeGuestReference r{};
  r.stored_differences = 200;  // more than the record holds: its 8 samples
  // Index 7 is the last sample the record holds, so finding 33 right before the closing brackets
  // shows that the list reaches it and ends there.
  r.difference_x[7] = 33;
  r.valid = 1;
  DebugTextBlock g(kDebugGuestReferenceBlock);
  ASSERT_TRUE(debug_json_guest_reference(g, 4, r, true));
  EXPECT_TRUE(test_support::valid_json(g.text)) << g.text;
  EXPECT_EQ(count_of(g.text, "\"0x00000000\"]"), 8u);
  EXPECT_NE(std::string(g.text).find("[33,0,\"0x00000000\",\"0x00000000\"]]}"), std::string::npos);
  DebugTextBlock tight(400);
  tight.add("[");
  // A failed write must also keep the bracket already in the block, so the caller can still close
  // its text.
  EXPECT_FALSE(debug_json_guest_reference(tight, 4, r, true));
  EXPECT_STREQ(tight.text, "[");
}

class DebugNativeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
};

TEST_F(DebugNativeCommands, MotionRejectsEscapeTheOwnersReasons) {
  const std::string r = serve(R"({"cmd":"native_motion_rejects","id":1})").text;
  EXPECT_TRUE(test_support::valid_json(r)) << r;
  // The whole reply is compared, which fixes the member order, the escapes and the split of the
  // packed id.
  EXPECT_EQ(r, "{\"id\":1,\"ok\":true,\"total\":42,\"events\":[{\"sequence\":40,\"reason\":\"stale \\\"entity\\\"\","
               "\"entity_id\":7,\"source_update\":8,\"draw_index\":3,\"producer_id\":\"0x80012345\"},{\"sequence\":41,"
               "\"reason\":\"no\\\\source\",\"entity_id\":7,\"source_update\":8,\"draw_index\":3,"
               "\"producer_id\":\"0x80012345\"}]}\n");
}

TEST_F(DebugNativeCommands, SemanticLastAndMotionRecord) {
  s_consumed = triangle_pair();
  // This is 4660 in decimal, the form used by the bare number in the last lookup.
  s_consumed_id = 0x1234;
  EXPECT_EQ(serve(R"({"cmd":"native_semantic_last","id":1})").text, error(1, "missing command_id"));
  EXPECT_EQ(serve(R"({"cmd":"native_semantic_last","id":2,"command_id":"0x99"})").text,
            "{\"id\":2,\"ok\":true,\"found\":false}\n\n");
  const std::string r = serve(R"({"cmd":"native_semantic_last","id":3,"command_id":"0x1234"})").text;
  EXPECT_TRUE(test_support::valid_json(r)) << r;
  EXPECT_EQ(r.rfind("{\"id\":3,\"ok\":true,\"found\":true,\"command_id\":\"0x1234\",\"visual\":[5,6],\"topology\":0,", 0),
            0u)
      << r;
  EXPECT_EQ(count_of(r, "{\"split\":["), 2u);
  // The second triangle has index 1 and count 2, shown as its split, and starts at vertex 3: 3 <<
  // 16 = 196608.
  EXPECT_NE(r.find("{\"split\":[1,2],\"vertices\":[[196608,"), std::string::npos);
  // A bare decimal id is the same command.
  EXPECT_NE(serve(R"({"cmd":"native_semantic_last","id":4,"command_id":4660})").text.find("\"found\":true,\"command_id\":\"0x1234\""),
            std::string::npos);
  EXPECT_EQ(serve(R"({"cmd":"native_last_motion_diag","id":5})").text, "{\"id\":5,\"ok\":true,\"valid\":false}\n");
}

}  // namespace
