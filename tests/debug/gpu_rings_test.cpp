// The GTE and GP0 recording-ring commands over loopback, through recording
// doubles of the rings' dumps: the system's rings record nothing, so the
// doubles stand for a recorder and the commands must pass the request on and
// print what comes back in the rings' forms.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/gpu_history.h"
#include "support/json_check.h"

namespace {

// Checks what the ring commands ask of the rings and how they print the answer. The __wrap_
// functions take the place of the real dumps through the linker's --wrap option: they note their
// arguments in the file's globals and hand back prepared records. A test fills those globals,
// sends a command, then compares both the noted arguments and the reply. SetUp resets the call,
// the record count and the clamp flag but not the records, so a test must clear the ones it uses.
struct DumpCall {
  // -9 marks an argument the dump does not take or a call that never came. It differs from -1,
  // which the commands pass when the request names no frame.
  int size = 0, count = 0, newest = -9, frame = -9, offset = -9;
};
DumpCall s_call;
GpuGp0RingRecord s_records[64];
// How many records the double claims to have; it must stay within the 64 of s_records, since the
// copy is bounded by this count and the caller's room only.
int s_record_count;
// Whether the dump keeps its answer to the room it was given, as the ring
// does, or overstates it, which the command must not trust.
bool s_dump_clamps;
uint32_t s_asked_frame;

// Repeats one record with commas between and no brackets, as the command adds those: three of
// {"ir":1} give {"ir":1},{"ir":1},{"ir":1}.
int write_records(char* out, int size, int records, const char* record) {
  std::string text;
  for (int i = 0; i < records; ++i) {
    if (i) text += ',';
    text += record;
  }
  snprintf(out, size_t(size), "%s", text.c_str());
  return records;
}

}  // namespace

// Outside the unnamed namespace, because the linker has to find these names. The totals differ,
// 70, 71 and 72, so a command that asks the wrong ring shows in its reply.
extern "C" uint32_t __wrap_gte_rtp_ring_total(void) { return 70; }
extern "C" uint32_t __wrap_gte_latch_total(void) { return 71; }
extern "C" uint32_t __wrap_gte_intpl_ring_total(void) { return 72; }
extern "C" int __wrap_gte_rtp_ring_dump_json(char* out, int size, int count, int newest, int frame) {
  s_call = {size, count, newest, frame, -9};
  return write_records(out, size, 2, R"({"rtp":1})");
}
extern "C" int __wrap_gte_latch_dump_json(char* out, int size, int count) {
  s_call = {size, count, -9, -9, -9};
  return write_records(out, size, 1, R"({"latch":1})");
}
extern "C" int __wrap_gte_intpl_ring_dump_json(char* out, int size, int count, int newest, int frame, int offset) {
  s_call = {size, count, newest, frame, offset};
  return write_records(out, size, 3, R"({"ir":1})");
}
// The number of frames is noted in the count field, so the table below can compare it like the
// others.
extern "C" int __wrap_gte_fstat_dump_json(char* out, int size, int frames) {
  s_call = {size, frames, -9, -9, -9};
  return write_records(out, size, 1, R"({"frame":4})");
}
extern "C" int __wrap_gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, int capacity) {
  s_asked_frame = frame;
  // Copies no more than the caller has room for, even when the returned count is overstated, so
  // the double itself never writes past the buffer.
  const int n = s_record_count < capacity ? s_record_count : capacity;
  memcpy(out, s_records, sizeof(GpuGp0RingRecord) * size_t(n));
  return s_dump_clamps ? n : s_record_count;
}

namespace {

using debug_fixture::serve;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class DebugGpuRings : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    // Back to the markers, so that a command which calls no dump cannot pass on arguments left by
    // an earlier test.
    s_call = DumpCall{};
    s_record_count = 0;
    s_dump_clamps = true;
  }
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
};

TEST_F(DebugGpuRings, GteDumpsPassTheRequestOnAndEmbedTheRecords) {
  // The expected sizes show the rule: room is count times a figure per record, plus 256. The count
  // defaults to 64 and is held to 1 to 512, so 9999 asks for 512 * 720 + 256 bytes and 0 for 720 +
  // 256. A newest of 7 becomes 1, and a negative offset 0.
  const struct {
    const char* request;
    DumpCall call;
    const char* reply;
  } cases[] = {
      {R"({"cmd":"gte_ring_dump","id":1})", {64 * 720 + 256, 64, 1, -1, -9},
       R"({"id":1,"ok":true,"total":70,"emitted":2,"entries":[{"rtp":1},{"rtp":1}]})"},
      {R"({"cmd":"gte_ring_dump","id":2,"count":9999,"newest":0,"frame":12})", {512 * 720 + 256, 512, 0, 12, -9},
       R"({"id":2,"ok":true,"total":70,"emitted":2,)"},
      {R"({"cmd":"gte_latch_dump","id":3,"count":0})", {720 + 256, 1, -9, -9, -9},
       R"({"id":3,"ok":true,"latch_total":71,"emitted":1,"entries":[{"latch":1}]})"},
      {R"({"cmd":"gte_intpl_dump","id":4,"offset":-5,"newest":7,"frame":3})", {64 * 420 + 256, 64, 1, 3, 0},
       R"({"id":4,"ok":true,"total":72,"emitted":3,"offset":0,"entries":[{"ir":1},{"ir":1},{"ir":1}]})"},
      {R"({"cmd":"gte_intpl_dump","id":5,"count":2,"offset":9})", {2 * 420 + 256, 2, 1, -1, 9},
       R"({"id":5,"ok":true,"total":72,"emitted":3,"offset":9,)"},
      {R"({"cmd":"gte_frame_stats","id":6,"frames":600})", {512 * 96 + 256, 512, -9, -9, -9},
       R"({"id":6,"ok":true,"emitted":1,"frames":[{"frame":4}]})"},
  };
  for (const auto& c : cases) {
    const std::string r = ask(c.request);
    // A test for the start of the reply, which lets some rows leave out the entries.
    EXPECT_EQ(r.rfind(c.reply, 0), 0u) << c.request << "\n" << r;
    EXPECT_EQ(s_call.size, c.call.size) << c.request;
    EXPECT_EQ(s_call.count, c.call.count) << c.request;
    EXPECT_EQ(s_call.newest, c.call.newest) << c.request;
    EXPECT_EQ(s_call.frame, c.call.frame) << c.request;
    EXPECT_EQ(s_call.offset, c.call.offset) << c.request;
  }
}

TEST_F(DebugGpuRings, FrameDumpPrintsTheRingsRecords) {
  GpuGp0RingRecord& quad = s_records[0];
  quad = GpuGp0RingRecord{};
  quad.seq = 40, quad.command = 0x2C, quad.word_count = 9, quad.source = 0x801F0000, quad.ot_slot = 17;
  quad.pc = 0x80012340, quad.function = 0x80012300, quad.return_address = 0x80010008;
  // All twelve words are filled though word_count is 9, so the reply must stop at 0x2C000008.
  for (uint32_t k = 0; k < 12; ++k) quad.words[k] = 0x2C000000u + k;
  quad.tpage = 0x0015, quad.clut_x = 320, quad.clut_y = 480, quad.textured = 1, quad.semi_transparent = 1;
  quad.draw.texture_page_x = 320, quad.draw.texture_depth = 1, quad.draw.area_right = 319;
  quad.draw.area_bottom = 239, quad.draw.offset_x = -8, quad.draw.offset_y = 16, quad.draw.mask_check = 1;
  GpuGp0RingRecord& copy = s_records[1];
  copy = GpuGp0RingRecord{};
  copy.seq = 41, copy.command = 0x80, copy.word_count = 20;  // more words than are kept
  copy.source_word = 0x00100020;
  // The zero in third place ends the printed list; 0x55 and what follows must not appear.
  const uint32_t further[6] = {0x00200040, 0x00080010, 0, 0x55, 0x66, 0x77};
  memcpy(copy.further, further, sizeof further);
  s_record_count = 2;

  const std::string r = ask(R"({"cmd":"gpu_frame_dump","id":1,"frame":6,"count":4})");
  EXPECT_EQ(s_asked_frame, 6u);
  // The quad's entry closes right after its draw state: the source word and further words belong
  // to the copy alone. The offset of -8 checks that the sign survives.
  EXPECT_EQ(r.rfind(R"({"id":1,"ok":true,"frame":6,"count":2,"max_words":12,"entries":[{"seq":40,"op":"0x2C","n":9,)"
                    R"("src":"0x801F0000","ot":17,"pc":"0x80012340","func":"0x80012300","ra":"0x80010008","w":[)"
                    R"("0x2C000000","0x2C000001","0x2C000002","0x2C000003","0x2C000004","0x2C000005","0x2C000006",)"
                    R"("0x2C000007","0x2C000008"],"env":{"tpage":"0x0015","clut_x":320,"clut_y":480,"textured":1,)"
                    R"("raw_texture":0,"semi_transparent":1,"shading":0,"draw":{"texture_page_x":320,)"
                    R"("texture_page_y":0,"semi_transparency":0,"texture_depth":1,"dither":0,)"
                    R"("texture_window_mask_x":0,"texture_window_mask_y":0,"texture_window_offset_x":0,)"
                    R"("texture_window_offset_y":0,"draw_area_left":0,"draw_area_top":0,"draw_area_right":319,)"
                    R"("draw_area_bottom":239,"offset_x":-8,"offset_y":16,"mask_set":0,"mask_check":1}}},)",
                    0),
            0u)
      << r;
  // The copy: twelve words at most, then its source word and the words up
  // to the first zero.
  EXPECT_TRUE(has(r, R"({"seq":41,"op":"0x80","n":20,)")) << r;
  // Looks for the word list from the second record on, since the quad has one too, and counts the
  // values up to its closing bracket: 12, not the 20 of word_count.
  const size_t second = r.find("\"w\":[", r.find(R"({"seq":41,)"));
  EXPECT_EQ(debug_fixture::count_of(r.substr(second, r.find(']', second) - second), "\"0x"), 12u);
  EXPECT_TRUE(has(r, R"("mask_check":0}},"csp":"0x00100020","bld":["0x00200040","0x00080010"]}]})")) << r;

  // Room for one record: a dump that claims more is held to that room.
  s_dump_clamps = false;
  // The double now copies one record and returns 2; a command that believed it would print an
  // entry that was never filled.
  const std::string one = ask(R"({"cmd":"gpu_frame_dump","id":2,"frame":6,"count":1})");
  EXPECT_TRUE(has(one, R"("count":1,)")) << one;
  EXPECT_EQ(debug_fixture::count_of(one, "{\"seq\":"), 1u) << one;
  EXPECT_EQ(serve(R"({"cmd":"gpu_frame_dump","id":3,"frame":-1})").text, debug_fixture::error(3, "missing frame"));
}

// Records with every field at its widest run past the average room per
// record; the reply must still be whole JSON.
TEST_F(DebugGpuRings, FrameDumpOfWideRecordsStaysWholeJson) {
  for (GpuGp0RingRecord& e : s_records) {
    e = GpuGp0RingRecord{};
    // Values are chosen for their printed width: 4000000000 has ten digits, as many as a 32-bit
    // number can have. The command stays 0x80, because a copy also prints its source word and
    // further words.
    e.seq = 4000000000u, e.command = 0x80, e.word_count = 255, e.ot_slot = 65535;
    e.source = e.pc = e.function = e.return_address = 0xFFFFFFFFu;
    for (uint32_t& w : e.words) w = 0xFFFFFFFFu;
    e.tpage = e.clut_x = e.clut_y = 65535;
    e.textured = e.raw_texture = e.semi_transparent = e.shading = 255;
    e.draw.texture_page_x = e.draw.texture_page_y = 65535;
    e.draw.semi_transparency = e.draw.texture_depth = e.draw.dither = 255;
    e.draw.window_mask_x = e.draw.window_mask_y = e.draw.window_offset_x = e.draw.window_offset_y = 255;
    e.draw.area_left = e.draw.area_top = e.draw.area_right = e.draw.area_bottom = 65535;
    // With its sign, -32768 is the longest 16-bit value in print.
    e.draw.offset_x = e.draw.offset_y = -32768;
    e.draw.mask_set = e.draw.mask_check = 255;
    e.source_word = 0xFFFFFFFFu;
    // With no zero among them, the further words are printed to the end.
    for (uint32_t& w : e.further) w = 0xFFFFFFFFu;
  }
  s_record_count = 50;
  const std::string r = ask(R"({"cmd":"gpu_frame_dump","id":1,"frame":2,"count":50})");
  // Asks that the array and object are closed, not that all 50 records are there; ask() has
  // already parsed the whole reply.
  EXPECT_EQ(r.substr(r.size() - 3), "]}\n") << r.substr(r.size() - 200);
}

}  // namespace
