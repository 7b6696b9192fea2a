// The frame timings, the sprite cards and the producer-phase commands over
// loopback, through recording doubles of the renderer's timing aggregate and
// primitive split, the authority's card copy and the native GPU services'
// producer records that hand back fixture records.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "game/authority/composition/runtime_composition_snapshots.h"
#include "render/native_gpu/diagnostics/native_producer_diag.h"
#include "render/gl/targets/gl_readback.h"
#include "support/json_check.h"

namespace {

// The aggregates by selector: 4:3 frames, wide frames, all frames.
GlPerfAggregate s_aggregate[3];
// Shares its index with s_aggregate and is what the aggregate double returns, apart from the
// samples field inside the record.
int s_samples[3];
// More cards than the 64 a single request may ask for, so the upper limit can be seen to cut the
// list.
ModelSpriteCard s_cards[80];
// The capacity is written by the double, so a test can check how the command turned its count
// argument into a buffer size.
uint32_t s_card_count, s_card_capacity;
// What the primitive split was handed and the share it gives back.
double s_split_canon, s_split_ratio;
// The producer records the doubles hand back and what they were asked.
GlSemanticProducerDiag s_producer_diag;
GlSemanticProducerItem s_producer_items[4];
// The total is set apart from the number of items handed back, so a reply can report 40 in total
// while it lists 4.
uint64_t s_producer_item_count, s_producer_total, s_producer_frame;
uint32_t s_asked_producer;
// The arguments of the latest items call, kept to show how the command clamps and defaults its
// window.
struct {
  int64_t frame;
  uint64_t offset, capacity;
} s_items_call;

}  // namespace

extern "C" void __wrap_gl_renderer_semantic_producer_diag(uint32_t producer, GlSemanticProducerDiag* out) {
  // Noted before the copy, so the test can check the value parsed from the request's producer
  // text.
  s_asked_producer = producer;
  if (out) *out = s_producer_diag;
}

extern "C" uint64_t __wrap_gl_renderer_semantic_producer_items(uint32_t, int64_t frame, uint64_t offset,
                                                              GlSemanticProducerItem* out, uint64_t capacity,
                                                              uint64_t* total, uint64_t* frame_used) {
  s_items_call = {frame, offset, capacity};
  // The smaller of the two bounds both arrays: the fixture holds at most 4 items, and the caller's
  // buffer may take fewer.
  const uint64_t n = s_producer_item_count < capacity ? s_producer_item_count : capacity;
  for (uint64_t i = 0; i < n; ++i) out[i] = s_producer_items[i];
  *total = s_producer_total;
  *frame_used = s_producer_frame;
  return n;
}

extern "C" uint64_t __wrap_gl_renderer_perf_prim_split(double* ratio, double canonical_scene_gpu_ms) {
  // Keeps the canonical time it is handed, which shows what the command derived before asking for
  // the split.
  s_split_canon = canonical_scene_gpu_ms;
  if (ratio) *ratio = s_split_ratio;
  return 0;
}

extern "C" int __wrap_gl_renderer_perf_aggregate(int selector, GlPerfAggregate* out) {
  // Any negative selector means all frames (2), 1 means wide frames, and everything else falls to
  // the 4:3 slot 0.
  const int k = selector < 0 ? 2 : selector == 1 ? 1 : 0;
  if (out) *out = s_aggregate[k];
  return s_samples[k];
}

extern "C" uint32_t __wrap_psx_od_render_auth_sprite_cards(ModelSpriteCard* out, uint32_t capacity) {
  s_card_capacity = capacity;
  // Copies no more than the caller has room for: 80 cards against a capacity of 2 writes and
  // returns 2.
  const uint32_t n = s_card_count < capacity ? s_card_count : capacity;
  for (uint32_t i = 0; i < n; ++i) out[i] = s_cards[i];
  return n;
}

namespace {

using debug_fixture::serve;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class DebugNativeRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    // The comma joins both assignments into the loop's single statement, so each slot loses its
    // record and its sample count together.
    for (int k = 0; k < 3; ++k) s_aggregate[k] = GlPerfAggregate{}, s_samples[k] = 0;
    s_card_count = s_card_capacity = 0;
    // A canonical time of -1 differs from the 1.75 expected later, so a split that was never
    // called cannot pass for one that was.
    s_split_canon = -1.0, s_split_ratio = 0.0;
    s_producer_diag = GlSemanticProducerDiag{};
    s_producer_item_count = s_producer_total = s_producer_frame = 0;
    // These start values differ from the frame -1, offset 0 and capacity 2048 expected later, so
    // the checks hold only if the items double was really called.
    s_asked_producer = 0, s_items_call = {-9, 99, 0};
  }
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
};

TEST_F(DebugNativeRecords, FramePerfWithoutSamplesFails) {
  // SetUp left all three sample counts at 0, and the command answers that with an error instead of
  // a reply full of zeros.
  EXPECT_EQ(serve(R"({"cmd":"frame_perf","id":1})").text,
            debug_fixture::error(1, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)"));
}

TEST_F(DebugNativeRecords, FramePerfDerivesItsValuesWithTheirDecimals) {
  // Slot 2 is all frames, 1 the wide ones and 0 the 4:3 ones, so 12 is the sum of 8 and 4.
  s_samples[2] = 12, s_samples[1] = 8, s_samples[0] = 4;
  GlPerfAggregate& all = s_aggregate[2];
  all.samples = 12, all.total_ms_avg = 16.6667, all.total_ms_max = 20.5, all.scene_gpu_ms_avg = 2.25;
  // Primitive averages are printed without decimals, so 499.6 must come out as 500.
  all.prims_avg = 499.6;
  // A reference into the double's array: later writes through it show up in the next reply.
  GlPerfAggregate& wide = s_aggregate[1];
  // These give the derived values: 2.5 ms over 500 primitives is 5 us each, and 2.5 less 0.75 ms
  // of mirror time leaves 1.75 ms canonical.
  wide.samples = 8, wide.scene_gpu_ms_avg = 2.5, wide.prims_avg = 500, wide.mirror_gpu_ms_avg = 0.75;
  // 0.75 ms over 3 passes is 250 us a pass. 41.25 is exact in binary, and its tie at one decimal
  // rounds to the even digit, 41.2.
  wide.mirror_passes_avg = 3, wide.batches_avg = 41.25, wide.wide_sets_avg = 2, wide.fbo_creates_avg = 0.25;
  GlPerfAggregate& narrow = s_aggregate[0];
  narrow.samples = 4, narrow.scene_gpu_ms_avg = 1.5;  // no primitives: per_prim_us 0
  s_split_ratio = 0.25;

  const std::string r = ask(R"({"cmd":"frame_perf","id":2})");
  // The split is handed the wide frames' canonical time.
  EXPECT_DOUBLE_EQ(s_split_canon, 1.75);
  EXPECT_EQ(r.rfind("{\"id\":2,\"ok\":true,\"samples\":12,\"wide_frames\":8,\"frames_4_3\":4,\"tex_frac\":0.250,", 0),
            0u)
      << r;
  EXPECT_TRUE(has(r, ",\"batch_diag\":[")) << r;
  EXPECT_TRUE(has(r, "\"all\":{\"total_ms_avg\":16.667,\"total_ms_max\":20.500,\"emu_cpu_ms_avg\":0.000,"
                     "\"present_wall_ms_avg\":0.000,\"scene_gpu_ms_avg\":2.250,\"scene_gpu_ms_max\":0.000,"
                     "\"present_gpu_ms_avg\":0.000,\"present_gpu_ms_max\":0.000,\"prims_avg\":500},"))
      << r;
  EXPECT_TRUE(has(r, "\"wide_16_9\":{\"n\":8,\"total_ms_avg\":0.000,\"emu_cpu_ms_avg\":0.000,\"scene_gpu_ms_avg\":2.500,"
                     "\"scene_gpu_ms_max\":0.000,\"present_gpu_ms_avg\":0.000,\"prims_avg\":500,\"per_prim_us\":5.000,"
                     "\"mirror_gpu_ms_avg\":0.750,\"mirror_gpu_ms_max\":0.000,\"canon_gpu_ms_avg\":1.750,"
                     "\"mirror_passes_avg\":3.0,\"mirror_pass_us\":250.000,\"cpu_flush_ms_avg\":0.000,"
                     "\"cpu_wide_ms_avg\":0.000,\"batches_avg\":41.2,\"wide_sets_avg\":2.0,\"fbo_creates_avg\":0.25},"))
      << r;
  // The 4:3 group has no mirror or wide-set members, and its closing braces and newline pin the
  // end of the reply.
  EXPECT_TRUE(has(r, "\"a4_3\":{\"n\":4,\"total_ms_avg\":0.000,\"emu_cpu_ms_avg\":0.000,\"scene_gpu_ms_avg\":1.500,"
                     "\"scene_gpu_ms_max\":0.000,\"present_gpu_ms_avg\":0.000,\"prims_avg\":0,\"per_prim_us\":0.000,"
                     "\"cpu_flush_ms_avg\":0.000,\"batches_avg\":0.0}}\n"))
      << r;

  // A mirror pass costlier than the scene leaves no canonical time, and no
  // passes no per-pass time.
  wide.mirror_gpu_ms_avg = 3.0, wide.mirror_passes_avg = 0;
  // 2.5 less 3.0 ms would be -0.5, which is held at 0.000; with 0 passes the per-pass time is
  // 0.000 instead of the result of a division by zero.
  const std::string clamped = ask(R"({"cmd":"frame_perf","id":3})");
  EXPECT_TRUE(has(clamped, "\"canon_gpu_ms_avg\":0.000,\"mirror_passes_avg\":0.0,\"mirror_pass_us\":0.000,"))
      << clamped;
}

TEST_F(DebugNativeRecords, SpriteCardsListTheAuthoritysCards) {
  EXPECT_EQ(ask(R"({"cmd":"native_sprite_cards","id":1})"), "{\"id\":1,\"ok\":true,\"cards\":[]}\n");
  // Without a count the command offers room for 64 cards, even when there are none to list.
  EXPECT_EQ(s_card_capacity, 64u);
  for (uint32_t i = 0; i < 80; ++i) {
    s_cards[i] = ModelSpriteCard{};
    s_cards[i].sequence = i + 1;
    s_cards[i].object = 0x80100000u + i;
    // The step of 20 gives the second card 0x80200014, so the reply shows that each card prints
    // its own descriptor.
    s_cards[i].part = 0x80200000u + 20 * i;
    for (int k = 0; k < 6; ++k) {
      // Coordinates are k times 65536 with y negated, and the reply prints them raw: vertex 1 is
      // 65536,-65536, not 1,-1.
      s_cards[i].x[k] = int32_t(k) << 16, s_cards[i].y[k] = -(int32_t(k) << 16);
      s_cards[i].u[k] = 8 * k, s_cards[i].v[k] = 16 * k;
    }
  }
  s_card_count = 80;
  const std::string two = ask(R"({"cmd":"native_sprite_cards","id":2,"count":2})");
  // The count reaches the authority as the capacity, so the copy itself is limited and not just
  // the printing.
  EXPECT_EQ(s_card_capacity, 2u);
  EXPECT_EQ(two,
            "{\"id\":2,\"ok\":true,\"cards\":[{\"seq\":1,\"sprite\":\"0x80100000\",\"descriptor\":\"0x80200000\","
            "\"v\":[[0,0,0,0],[65536,-65536,8,16],[131072,-131072,16,32],[196608,-196608,24,48],"
            "[262144,-262144,32,64],[327680,-327680,40,80]]},{\"seq\":2,\"sprite\":\"0x80100001\","
            "\"descriptor\":\"0x80200014\",\"v\":[[0,0,0,0],[65536,-65536,8,16],[131072,-131072,16,32],"
            "[196608,-196608,24,48],[262144,-262144,32,64],[327680,-327680,40,80]]}]}\n");
  // The count is kept to 1..64.
  EXPECT_EQ(debug_fixture::count_of(ask(R"({"cmd":"native_sprite_cards","id":3,"count":500})"), "{\"seq\":"), 64u);
  // A count of 0 is raised to 1 here, whereas native_pipeline_diag takes 0 as a request for empty
  // lists.
  ask(R"({"cmd":"native_sprite_cards","id":4,"count":0})");
  EXPECT_EQ(s_card_capacity, 1u);
}

// The native GPU services' per-producer records as the doubles fill them.
TEST_F(DebugNativeRecords, ProducerPhaseCommandsPrintTheOwnersRecords) {
  for (const char* cmd : {"native_producer_phase_diag", "native_producer_phase_items"})
    EXPECT_EQ(serve(std::string(R"({"cmd":")") + cmd + R"(","id":1})").text,
              debug_fixture::error(1, "producer required"))
        << cmd;
  s_producer_diag = GlSemanticProducerDiag{};
  s_producer_diag.semantics = 11, s_producer_diag.retired_skipped_capacity = 12;
  // Both values are too large for a signed 32-bit integer, so a narrower print format would show
  // up as a wrong number.
  s_producer_diag.max_midpoint_delta_fixed = 1ull << 40, s_producer_diag.max_midpoint_primitive = 4000000000u;
  // The producer is read as hexadecimal without a prefix and printed back with 0x.
  const std::string diag = ask(R"({"cmd":"native_producer_phase_diag","id":2,"producer":"80001000"})");
  EXPECT_EQ(s_asked_producer, 0x80001000u);
  EXPECT_EQ(diag.rfind("{\"id\":2,\"ok\":true,\"producer\":\"0x80001000\",\"semantics\":11,\"midpoint_semantics\":0,", 0),
            0u)
      << diag;
  EXPECT_TRUE(has(diag, ",\"retired_skipped_capacity\":12,\"max_midpoint_delta_fixed\":1099511627776,"
                        "\"max_midpoint_primitive\":4000000000}\n"))
      << diag;

  // Match and fallback codes 1..9 have names, any other is "unknown".
  const uint32_t codes[4] = {0, 1, 9, 10};
  for (int i = 0; i < 4; ++i) {
    s_producer_items[i] = GlSemanticProducerItem{};
    s_producer_items[i].scene = 77, s_producer_items[i].producer = 0x80001000u, s_producer_items[i].primitive = i;
    // Fallback runs through the codes backwards, so item 1 pairs match 1 with fallback 9 and a
    // swap of the two members would be seen.
    s_producer_items[i].match = codes[i], s_producer_items[i].fallback = codes[3 - i];
    s_producer_items[i].midpoint_bounds[3] = -7;
  }
  s_producer_item_count = 4, s_producer_total = 40, s_producer_frame = 77;
  // Out-of-range arguments are clamped: offset -5 becomes 0 and count 9999 becomes 2048. No frame
  // is given, so the double is asked for -1 and the reply prints the frame it reports, 77.
  const std::string items =
      ask(R"({"cmd":"native_producer_phase_items","id":3,"producer":"80001000","offset":-5,"count":9999})");
  EXPECT_EQ(s_items_call.capacity, 2048u);
  EXPECT_EQ(s_items_call.offset, 0u);
  EXPECT_EQ(s_items_call.frame, -1);
  EXPECT_EQ(items.rfind("{\"id\":3,\"ok\":true,\"producer\":\"0x80001000\",\"frame\":77,\"offset\":0,\"total\":40,"
                        "\"items\":[{\"scene\":77,\"producer\":\"0x80001000\",\"primitive\":0,",
                        0),
            0u)
      << items;
  // The last item's bounds keep their sign, and emitted counts the 4 items listed, not the total
  // of 40.
  EXPECT_TRUE(has(items, ",\"midpoint_bounds\":[0,0,0,-7]}],\"emitted\":4}\n")) << items;
  // Names for codes 0, 1, 9 and 10 in turn: both ends of the named range and the first code
  // outside it on either side.
  const char* const names[4] = {"unknown", "identity", "unkeyed", "unknown"};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(has(items, std::string("\"primitive\":") + std::to_string(i)) &&
                has(items, std::string("\"match\":\"") + names[i] + "\",\"fallback\":\"" + names[3 - i] + "\""))
        << i << "\n" << items;

  // The window: count kept to 1..2048, the offset and frame passed on.
  ask(R"({"cmd":"native_producer_phase_items","id":4,"producer":"1","offset":7,"count":0,"frame":5})");
  // Count 0 is raised to 1, while the in-range offset 7 and the explicit frame 5 arrive unchanged.
  EXPECT_EQ(s_items_call.capacity, 1u);
  EXPECT_EQ(s_items_call.offset, 7u);
  EXPECT_EQ(s_items_call.frame, 5);
}

}  // namespace
