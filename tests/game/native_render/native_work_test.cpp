// Native work with fake host services: commits opened on demand, flushed at
// the boundary and published into the source queue, the queue's wait, the
// draws' triangle drop, VRAM events turned into operations (uploads pinned
// as native pixel resources), and every failure's stage name and code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/submission/render_submission.h"

namespace {

using namespace commit_test;

// The scripted side of the host services: the callbacks count their calls here and read their
// answers from it. The answers are read at call time, so a case can change them after SetUp and
// the next call sees the change.
struct FakeHost {
  int describes = 0, waits = 0, notifications = 0, services = 0;
  int waits_allowed = 0;  // wait answers true this many times, then false
  bool service_answer = true;
  NativeWorkDescription description{};
  std::function<void()> on_wait;
};
// describe gets no context pointer, so the callbacks reach the fake through this global. SetUp
// points it at the fixture's host_ and TearDown sets it back to null. The callbacks dereference it
// without a check, so no service may run outside that span.
FakeHost* g_host;

int describe(NativeWorkDescription* out) {
  ++g_host->describes;
  *out = g_host->description;
  return 1;
}
// The call is counted before the comparison: with waits_allowed = 3, calls 1 to 3 answer 1 and the
// fourth answers 0. With the default 0 the first wait is already refused.
int wait(void*) {
  ++g_host->waits;
  // A fresh FakeHost leaves on_wait empty, and calling an empty std::function throws, hence the
  // check.
  if (g_host->on_wait) g_host->on_wait();
  return g_host->waits <= g_host->waits_allowed;
}
void notify(void*) { ++g_host->notifications; }
int service(void*) {
  ++g_host->services;
  return g_host->service_answer;
}

// One string per hook call, so a single vector comparison checks the order, the rectangles and the
// absence of extra calls.
struct HookCalls {
  std::vector<std::string> calls;
} g_hooks;
// Of the pixels, the first word alone is recorded, in decimal: 0x8000 shows up as 32768.
void on_upload(int x, int y, int w, int h, const uint16_t* words) {
  g_hooks.calls.push_back("upload " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                          std::to_string(h) + " " + std::to_string(words[0]));
}
void on_copy(int sx, int sy, int dx, int dy, int w, int h) {
  g_hooks.calls.push_back("copy " + std::to_string(sx) + "," + std::to_string(sy) + " " + std::to_string(dx) + "," +
                          std::to_string(dy) + " " + std::to_string(w) + "x" + std::to_string(h));
}
void on_fill(int x, int y, int w, int h) {
  g_hooks.calls.push_back("fill " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                          std::to_string(h));
}
// Four recognisable words go into the start of the result. FrameOfOperations reads them back from
// the sealed operation's hd_texture, which shows that the resolution travels with the draw.
int resolve(const GpuSemanticDraw*, HdTextureResolve* out) {
  const uint32_t words[4] = {0xAAAA, 0xBBBB, 3, 4};
  std::memcpy(out, words, sizeof words);
  return 1;
}

NativeWorkSnapshot snapshot() {
  NativeWorkSnapshot s{};
  od_render_native_work_snapshot(&s);
  return s;
}

// The stage pointer is null while no failure is recorded. It becomes an empty string here because
// building a std::string from null is undefined, and so that the cases can compare with "".
std::string stage() {
  const char* s = snapshot().failure_stage;
  return s ? s : "";
}

PresentationDiagnostics presentation() {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  return d;
}

// Index 0 is the commit published first. A failed copy is reported by EXPECT, since a function
// that returns a value can't use ASSERT; the caller then goes on with whatever the zeroed header
// holds.
SourceCommitHeader queued_header(uint32_t index) {
  SourceCommitHeader h{};
  EXPECT_EQ(od_render_source_commit_header_copy(od_render_source_queue_peek(index), &h), 0u);
  return h;
}

// The first index picks the commit in the queue, the second the operation within it, in the order
// the operations were appended.
SourceCommitNativeOperation queued_operation(uint32_t commit, uint64_t index) {
  SourceCommitNativeOperation op{};
  EXPECT_EQ(od_render_source_commit_copy_native_operation(od_render_source_queue_peek(commit), index, &op), 0u);
  return op;
}

// The event borrows the vector's storage, so the vector must outlive the call that takes the event
// and must not be resized in between. The count comes from the vector and not from w times h,
// which lets a case send a mismatch.
GpuVramEvent upload_event(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const std::vector<uint16_t>& pixels) {
  GpuVramEvent e{};
  e.kind = GPU_VRAM_EVENT_UPLOAD;
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  e.pixels = pixels.data();
  e.count = pixels.size();
  return e;
}

// A triangle of the draw moved to span width pixels across.
void widen(GpuSemanticTriangle& t, int32_t width) { t.v[1].x = t.v[0].x + (width << 16); }

// Starts a test with an open presentation, a timeline at its first source boundary and a full
// service table over a fresh FakeHost. SetUp and TearDown must work as a repeatable pair, because
// EdgeCases runs them again for every row of its table.
class NativeWork : public CommitTest {
 public:
  void SetUp() override {
    CommitTest::SetUp();
    od_render_semantic_presentation_reset();
    // The same 7 has to be given to the lifecycle's close, as the case of the closed presentation
    // does.
    ASSERT_EQ(od_render_presentation_lifecycle_claim_open(7), 0);
    ASSERT_EQ(od_render_timeline_source_boundary(1, kCycle), 0);
    // The fixture object outlives a single case in EdgeCases, so the counts, the answers and a
    // changed description would leak into the next case without this reset. g_hooks is renewed
    // below for the same reason.
    host_ = FakeHost{};
    host_.description.source_key = source_key();
    host_.description.display = display();
    host_.description.scene_generation = kScene;
    host_.description.frame_span = 1;
    g_host = &host_;
    g_hooks = HookCalls{};
    const NativeWorkHostServices services{describe, wait, notify, &host_, service};
    ASSERT_EQ(od_render_native_work_configure(&services), 1);
  }
  // The open commit is cancelled and the service table removed while g_host is still set. With the
  // pointer cleared first, a service called by either step would dereference null.
  void TearDown() override {
    od_render_native_work_cancel_pending();
    od_render_native_work_configure(nullptr);
    od_render_native_work_set_hd_texture_hooks(nullptr);
    od_render_semantic_presentation_reset();
    g_host = nullptr;
    CommitTest::TearDown();
  }
  // Swaps the table in mid-test and leaves the queued commits alone, so a case can fill the queue
  // first and then take the wait away. The service callback goes too; configure accepts a table
  // without either.
  void configure_without_wait() {
    const NativeWorkHostServices services{describe, nullptr, notify, &host_, nullptr};
    ASSERT_EQ(od_render_native_work_configure(&services), 1);
  }
  // Fills the source queue with boundary commits of one draw each.
  void fill_queue() {
    // The draw opens a commit and the boundary flush seals and queues it, so a round adds one
    // commit. No round may need to wait: waits_allowed is 0 in a fresh host, and the refused wait
    // would fail the round.
    const GpuSemanticDraw draw = semantic_triangle();
    for (uint32_t i = 0; i < OD_RENDER_SOURCE_QUEUE_CAPACITY; ++i) {
      ASSERT_EQ(od_render_native_work_draw(&draw, kCycle + i), 1);
      ASSERT_EQ(od_render_native_work_flush(1, kCycle + i), 1);
    }
    // A fatal failure here leaves just this helper and not the case that called it, so the case's
    // own checks still run afterwards.
    ASSERT_EQ(presentation().source_queue_count, OD_RENDER_SOURCE_QUEUE_CAPACITY);
  }
  FakeHost host_;
};

// A table of small scenarios. A row's function does its own checks, then the loop at the end
// compares the recorded failure stage and code with the row. A new row needs no cleanup, since the
// fixture is rebuilt before it runs.
TEST_F(NativeWork, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(NativeWork&, FakeHost&)> run;
    const char* stage;  // the first failure afterwards ("" none)
    // A number that goes with the stage: the event kind for "event-kind", the commit's own error
    // for "append-operation", 0 for the stages that record none.
    uint32_t code;
  };
  const Case cases[] = {
      {"two boundary flushes with nothing appended publish two empty commits",
       [](NativeWork&, FakeHost& host) {
         // A boundary flush publishes a commit even when nothing was collected. A flush without
         // the boundary flag does not, as the cancel case shows.
         EXPECT_EQ(od_render_native_work_flush(1, kCycle), 1);
         EXPECT_EQ(od_render_native_work_flush(1, kCycle + 5), 1);
         ASSERT_EQ(presentation().source_queue_count, 2u);
         for (uint32_t i = 0; i < 2; ++i) {
           const SourceCommitHeader h = queued_header(i);
           // Sequence numbers start at 1 while queue positions start at 0, hence the + 1.
           EXPECT_EQ(h.identity.source_sequence, i + 1);
           EXPECT_EQ(h.native_work, 1);
           EXPECT_EQ(h.source_boundary, 1);
           EXPECT_EQ(h.native_operation_count, 0u);
           EXPECT_EQ(h.display.width, 320);
         }
         EXPECT_EQ(queued_header(1).identity.guest_cycle, kCycle + 5);
         EXPECT_EQ(host.notifications, 2);
         EXPECT_EQ(snapshot().open, 0);
       },
       "", 0},
      {"a full source queue makes the next commit wait as long as the host lets it",
       [](NativeWork& t, FakeHost& host) {
         t.fill_queue();
         host.waits_allowed = 3;
         // Filling the queue has already called describe, so the check below counts from here.
         const int describes = host.describes;
         const GpuSemanticDraw d = semantic_triangle();
         // No on_wait takes a commit out of the queue, so the granted waits make no room. The
         // answers run true, true, true, false, and the fourth ends the attempt with nothing
         // opened.
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle + 20), 0);
         EXPECT_EQ(host.waits, 4);
         EXPECT_EQ(host.describes, describes + 4) << "described again after every wait";
         EXPECT_EQ(snapshot().open, 0);
       },
       "host-wait", 0},
      {"a full queue without a wait function fails with wait-unavailable",
       [](NativeWork& t, FakeHost&) {
         // The order matters: the queue is filled under the full table, and the flush then meets a
         // full queue with no function to wait with.
         t.fill_queue();
         t.configure_without_wait();
         EXPECT_EQ(od_render_native_work_flush(1, kCycle + 20), 0);
       },
       "wait-unavailable", 0},
      {"a triangle spanning 1024 pixels across is dropped; a draw of only it appends nothing",
       [](NativeWork&, FakeHost&) {
         GpuSemanticDraw d = semantic_triangle(1);
         // The limit applies to the triangle's extent and not to its position: the second corner
         // moves to 1024 pixels right of the first, in 16.16 fixed point.
         widen(d.triangles[0], 1024);
         // The answer 1 doesn't mean that something was appended. The dropped triangle doesn't
         // even open a commit, as the next two checks show.
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 1) << "presentation is usable";
         EXPECT_EQ(snapshot().open, 0);
         EXPECT_EQ(snapshot().operation_count, 0u);
         widen(d.triangles[0], 1023);
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 1);
         EXPECT_EQ(snapshot().operation_count, 1u) << "1023 is still drawn";
       },
       "", 0},
      {"a dropped-only draw answers false once presentation closed",
       [](NativeWork&, FakeHost&) {
         GpuSemanticDraw d = semantic_triangle(1);
         // The vertical limit is lower than the horizontal one: a height of 512 pixels is enough
         // for the drop.
         d.triangles[0].v[2].y = d.triangles[0].v[0].y + (512 << 16);
         // Closing comes before the draw, so the 0 below comes from the closed presentation. With
         // it open, a draw of nothing but dropped triangles answers 1, as in the case before.
         ASSERT_EQ(od_render_presentation_lifecycle_close(7, 1, nullptr), 0);
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 0);
       },
       "publication-closed", 0},
      {"the first of two triangles dropped: the second becomes triangle 0 of 1 with its motion words",
       [](NativeWork&, FakeHost&) {
         GpuSemanticDraw d = semantic_triangle(2);
         // 2000 pixels is past the limit of 1023, so triangle 0 goes and triangle 1 has to move
         // down into its slot.
         widen(d.triangles[0], 2000);
         const GpuSemanticTriangle second = d.triangles[1];
         ASSERT_EQ(od_render_native_work_draw(&d, kCycle), 1);
         ASSERT_EQ(od_render_native_work_flush(1, kCycle), 1);
         const SourceCommitNativeOperation op = queued_operation(0, 0);
         EXPECT_EQ(op.semantic.triangle_count, 1);
         // The survivor came in as index 1 of 2. Its index and count are rewritten to 0 of 1 to
         // agree with the new triangle_count, while its corners stay as they were.
         EXPECT_EQ(op.semantic.triangles[0].index, 0);
         EXPECT_EQ(op.semantic.triangles[0].count, 1);
         EXPECT_EQ(op.semantic.triangles[0].v[2].x, second.v[2].x);
         EXPECT_EQ(op.semantic.triangles[0].v[2].y, second.v[2].y);
         // The slot it left is cleared, so no stale copy of the moved corner stays in the sealed
         // operation.
         EXPECT_EQ(op.semantic.triangles[1].v[0].x, 0);
       },
       "", 0},
      {"draws refused without a stage: null, three triangles, a polygon of none",
       [](NativeWork&, FakeHost&) {
         // These inputs are turned away without recording a failure, so the row expects an empty
         // stage although all three calls answer 0.
         EXPECT_EQ(od_render_native_work_draw(nullptr, kCycle), 0);
         GpuSemanticDraw d = semantic_triangle(2);
         d.triangle_count = 3;
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 0);
         d.triangle_count = 0;
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 0);
       },
       "", 0},
      {"a whole-VRAM restore without a preceding invalidation is refused",
       [](NativeWork&, FakeHost&) {
         const GpuSemanticDraw d = semantic_triangle();
         ASSERT_EQ(od_render_native_work_draw(&d, kCycle), 1);
         std::vector<uint16_t> vram(1024 * 512, 7);
         GpuVramEvent e = upload_event(0, 0, 1024, 512, vram);
         // The helper builds an ordinary upload of 1024 x 512 words; changing the kind alone turns
         // it into a whole-VRAM restore.
         e.kind = GPU_VRAM_EVENT_WHOLE;
         EXPECT_EQ(od_render_native_work_vram_event(&e, kCycle), 0);
       },
       "restore-without-invalidation", 0},
      {"a restore after an invalidation drops the collected work and uploads the whole VRAM",
       [](NativeWork&, FakeHost&) {
         const GpuSemanticDraw d = semantic_triangle();
         ASSERT_EQ(od_render_native_work_draw(&d, kCycle), 1);
         // The invalidation starts a new epoch, and the timeline gets a source boundary in it
         // before the restore arrives. The commit flushed below must carry this epoch and not the
         // one the draw was collected in.
         const uint64_t epoch = od_render_timeline_invalidate(3);
         ASSERT_EQ(od_render_timeline_source_boundary(1, kCycle + 100), 0);
         std::vector<uint16_t> vram(1024 * 512, 7);
         GpuVramEvent e = upload_event(0, 0, 1024, 512, vram);
         e.kind = GPU_VRAM_EVENT_WHOLE;
         ASSERT_EQ(od_render_native_work_vram_event(&e, kCycle + 100), 1);
         EXPECT_EQ(snapshot().operation_count, 1u) << "the draw was cancelled";
         EXPECT_EQ(snapshot().upload_count, 1u);
         ASSERT_EQ(od_render_native_work_flush(1, kCycle + 100), 1);
         EXPECT_EQ(queued_header(0).identity.epoch, epoch);
         const SourceCommitNativeOperation op = queued_operation(0, 0);
         // The restore reaches the commit as an ordinary upload operation that covers the whole of
         // VRAM.
         EXPECT_EQ(op.kind, OD_RENDER_NATIVE_VRAM_UPLOAD);
         EXPECT_EQ(op.width, 1024);
         EXPECT_EQ(op.height, 512);
       },
       "", 0},
      {"an upload of 640 x 480 with 307,199 pixels",
       [](NativeWork&, FakeHost&) {
         // The rectangle needs 640 x 480 = 307,200 words. One word less is refused, so the count
         // has to match the rectangle.
         std::vector<uint16_t> pixels(640 * 480 - 1);
         const GpuVramEvent e = upload_event(0, 0, 640, 480, pixels);
         EXPECT_EQ(od_render_native_work_vram_event(&e, kCycle), 0);
       },
       "upload-input", 0},
      {"the 33rd upload in one commit flushes the commit first",
       [](NativeWork&, FakeHost&) {
         // A 4 x 4 upload needs exactly 16 words. The same event can be sent 33 times because its
         // pixels stay alive for the whole case.
         std::vector<uint16_t> pixels(16, 3);
         const GpuVramEvent e = upload_event(8, 8, 4, 4, pixels);
         for (int i = 0; i < 32; ++i) ASSERT_EQ(od_render_native_work_vram_event(&e, kCycle), 1) << i;
         EXPECT_EQ(snapshot().upload_count, 32u);
         EXPECT_EQ(presentation().source_queue_count, 0u);
         // The open commit already holds 32 uploads, its limit. It is sealed and queued with those
         // 32, and this upload becomes the first of a new commit, which is why the count below is
         // 1 and not 33.
         ASSERT_EQ(od_render_native_work_vram_event(&e, kCycle), 1);
         EXPECT_EQ(snapshot().upload_count, 1u);
         ASSERT_EQ(presentation().source_queue_count, 1u);
         const SourceCommitHeader h = queued_header(0);
         EXPECT_EQ(h.native_operation_count, 32u);
         EXPECT_EQ(h.source_boundary, 0) << "flushed without the boundary flag";
       },
       "", 0},
      {"after configure(null) every operation fails",
       [](NativeWork&, FakeHost&) {
         // Null is a valid argument that switches native work off, unlike a table that lacks a
         // required callback, which is refused.
         ASSERT_EQ(od_render_native_work_configure(nullptr), 1);
         EXPECT_EQ(od_render_native_work_enabled(), 0);
         const GpuSemanticDraw d = semantic_triangle();
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 0);
         EXPECT_EQ(stage(), "disabled");
         const SourceCommitNativeOperation op = semantic_op();
         EXPECT_EQ(od_render_native_work_operation(&op, kCycle), 0);
         EXPECT_EQ(stage(), "disabled");
         EXPECT_EQ(od_render_native_work_flush(1, kCycle), 0);
         EXPECT_EQ(od_render_native_work_drain(kCycle), 0);
         ResourceSnapshotRef out{};
         EXPECT_EQ(od_render_native_work_temporal_coverage(1, nullptr, 0, nullptr, 0, kCycle, &out), 0);
         std::vector<uint16_t> pixels(16);
         const GpuVramEvent e = upload_event(0, 0, 4, 4, pixels);
         // The stage changes with a later failure: it read "disabled" above, and this call
         // replaces it with "event-input", the stage the row expects at the end.
         EXPECT_EQ(od_render_native_work_vram_event(&e, kCycle), 0);
       },
       "event-input", 0},
      {"a table without describe or notify is refused",
       [](NativeWork&, FakeHost& host) {
         // describe and notify are required. wait and service may be null, as
         // configure_without_wait shows.
         const NativeWorkHostServices no_notify{describe, wait, nullptr, &host, nullptr};
         EXPECT_EQ(od_render_native_work_configure(&no_notify), 0);
         const NativeWorkHostServices no_describe{nullptr, wait, notify, &host, nullptr};
         EXPECT_EQ(od_render_native_work_configure(&no_describe), 0);
         EXPECT_EQ(od_render_native_work_enabled(), 1) << "the earlier table stays";
       },
       "", 0},
      {"an unknown event kind records the kind",
       [](NativeWork&, FakeHost&) {
         GpuVramEvent e{};
         // The kind itself becomes the failure code, so the row expects 9.
         e.kind = 9;
         EXPECT_EQ(od_render_native_work_vram_event(&e, kCycle), 0);
       },
       "event-kind", 9},
      {"the host service's false",
       [](NativeWork&, FakeHost& host) {
         host.service_answer = false;
         const GpuSemanticDraw d = semantic_triangle();
         // The host service runs after the append. Its refusal makes the draw answer 0 although
         // the operation is already in the open commit, so a 0 here doesn't mean that nothing was
         // collected.
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 0);
         EXPECT_EQ(snapshot().operation_count, 1u) << "the draw was appended";
       },
       "host-service", 0},
      {"a refused append records the commit's code",
       [](NativeWork&, FakeHost&) {
         // A fill of width 0 and height 4. The commit refuses the empty rectangle, and its own
         // error code is passed on as the failure code.
         SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 0, 4);
         EXPECT_EQ(od_render_native_work_operation(&op, kCycle), 0);
       },
       "append-operation", OD_RENDER_COMMIT_INVALID_CONTENT},
      {"a describe whose display breaks the rules at the boundary",
       [](NativeWork&, FakeHost& host) {
         const GpuSemanticDraw d = semantic_triangle();
         ASSERT_EQ(od_render_native_work_draw(&d, kCycle), 1);
         // Changed after the draw, so the commit opens under a valid description and the fault is
         // met when the boundary flush asks describe again. Setting it earlier would test the
         // opening of the commit instead.
         host.description.display.width = 1025;
         EXPECT_EQ(od_render_native_work_flush(1, kCycle), 0);
       },
       "boundary-display", 0},
      {"another scene generation at the boundary",
       [](NativeWork&, FakeHost& host) {
         const GpuSemanticDraw d = semantic_triangle();
         ASSERT_EQ(od_render_native_work_draw(&d, kCycle), 1);
         // A commit belongs to one scene: it was opened under kScene, and a boundary that reports
         // another generation can't close it.
         host.description.scene_generation = kScene + 1;
         EXPECT_EQ(od_render_native_work_flush(1, kCycle), 0);
       },
       "boundary-display", 0},
      {"a describe of scene generation 0 cannot begin",
       [](NativeWork&, FakeHost& host) {
         // Set before the first draw, so it is the opening of the commit that fails and not the
         // boundary.
         host.description.scene_generation = 0;
         const GpuSemanticDraw d = semantic_triangle();
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 0);
       },
       "begin-identity", 1},
      {"work collected in an epoch that the timeline left",
       [](NativeWork&, FakeHost&) {
         const GpuSemanticDraw d = semantic_triangle();
         ASSERT_EQ(od_render_native_work_draw(&d, kCycle), 1);
         // The open commit now belongs to an epoch that has passed. A further draw is refused
         // rather than mixed into it; a whole-VRAM restore, by contrast, drops the old work and
         // goes on.
         od_render_timeline_invalidate(3);
         EXPECT_EQ(od_render_native_work_draw(&d, kCycle), 0);
       },
       "collector-epoch-mismatch", 0},
      {"cancel forgets the open commit and the counts",
       [](NativeWork&, FakeHost&) {
         const GpuSemanticDraw d = semantic_triangle();
         ASSERT_EQ(od_render_native_work_draw(&d, kCycle), 1);
         od_render_native_work_cancel_pending();
         EXPECT_EQ(snapshot().open, 0);
         EXPECT_EQ(snapshot().operation_count, 0u);
         // With no commit open, a flush without the boundary flag succeeds and queues nothing.
         EXPECT_EQ(od_render_native_work_flush(0, kCycle), 1) << "nothing to flush";
         EXPECT_EQ(presentation().source_queue_count, 0u);
       },
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp before the body, so a row first tears down and then sets up
    // again. The last row's state is left for gtest's own TearDown. Rows that expect an empty
    // stage also show that the rebuild clears the failure of the row before.
    TearDown();
    SetUp();
    c.run(*this, host_);
    EXPECT_EQ(stage(), c.stage);
    EXPECT_EQ(snapshot().failure_code, c.code);
  }
}

// A frame of every kind of operation, published at the boundary: the
// operations in order, the upload's pixels pinned by the commit after the
// repository let go of them, the hooks called with the events' rectangles,
// and the cycle bookkeeping.
TEST_F(NativeWork, FrameOfOperations) {
  // Taken before any work, as the baseline for the check at the end that no capability is left
  // behind.
  const RepositoryDiagnostics before = resources_test::diagnostics();
  const OdRenderHdTextureHooks hooks{resolve, on_upload, on_copy, on_fill};
  od_render_native_work_set_hd_texture_hooks(&hooks);
  const GpuSemanticDraw draw = semantic_triangle(2);
  ASSERT_EQ(od_render_native_work_draw(&draw, kCycle + 10), 1);
  std::vector<uint16_t> pixels(8 * 2);
  // Every word differs, so a shifted or reordered copy would fail the comparison below.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(0x8000 + i);
  const GpuVramEvent up = upload_event(100, 200, 8, 2, pixels);
  ASSERT_EQ(od_render_native_work_vram_event(&up, kCycle + 20), 1);
  GpuVramEvent copy{};
  copy.kind = GPU_VRAM_EVENT_COPY;
  copy.x = 300;
  copy.y = 10;
  copy.w = 16;
  copy.h = 8;
  // The copy's source is packed with x in the low 16 bits and y in the high 16: 5 and 6 here. The
  // event's own x and y are the destination.
  copy.detail32 = 5u | 6u << 16;
  // Bit 1 turns on the mask check, and bit 0 is clear, so the sealed operation has check_mask 1
  // and set_mask 0.
  copy.data1 = 2;  // check mask
  ASSERT_EQ(od_render_native_work_vram_event(&copy, kCycle + 30), 1);
  GpuVramEvent fill{};
  fill.kind = GPU_VRAM_EVENT_FILL;
  fill.x = 16;
  fill.y = 32;
  fill.w = 64;
  fill.h = 2;
  fill.detail32 = 0x1234;
  ASSERT_EQ(od_render_native_work_vram_event(&fill, kCycle + 40), 1);
  GpuVramEvent readback{};
  readback.kind = GPU_VRAM_EVENT_READBACK;
  readback.w = readback.h = 4;
  ASSERT_EQ(od_render_native_work_vram_event(&readback, kCycle + 50), 1) << "no target: nothing";
  // With a target in detail64 the same readback becomes an operation that carries this value; with
  // 0 it was accepted and left nothing behind.
  readback.detail64 = 0xFEED;
  ASSERT_EQ(od_render_native_work_vram_event(&readback, kCycle + 50), 1);
  GpuVramEvent display{};
  display.kind = GPU_VRAM_EVENT_DISPLAY_FRAME;
  ASSERT_EQ(od_render_native_work_vram_event(&display, kCycle + 50), 1);

  const NativeWorkSnapshot s = snapshot();
  // Draw, upload, copy, fill and the readback with a target. The other readback and the display
  // event were accepted without adding an operation, and the host service's count below agrees.
  EXPECT_EQ(s.operation_count, 5u);
  EXPECT_EQ(s.upload_count, 1u);
  EXPECT_EQ(s.open, 1);
  EXPECT_EQ(s.cycle_epoch, presentation().epoch);
  EXPECT_EQ(s.maximum_cycle, kCycle + 50);
  EXPECT_EQ(host_.services, 5);
  EXPECT_EQ(g_hooks.calls, (std::vector<std::string>{"upload 100,200 8x2 32768", "copy 5,6 300,10 16x8",
                                                     "fill 16,32 64x2"}));

  ASSERT_EQ(od_render_native_work_flush(1, kCycle + 60), 1);
  EXPECT_EQ(snapshot().operation_count, 0u);
  ASSERT_EQ(presentation().source_queue_count, 1u);
  const SourceCommitHeader h = queued_header(0);
  EXPECT_EQ(h.native_operation_count, 5u);
  // The commit is stamped with the cycle of the flush, 60, and not with that of its last
  // operation, 50.
  EXPECT_EQ(h.identity.guest_cycle, kCycle + 60);
  EXPECT_EQ(h.identity.scene_generation, kScene);
  EXPECT_EQ(h.source_key.kind, source_key().kind);

  const SourceCommitNativeOperation d = queued_operation(0, 0);
  EXPECT_EQ(d.kind, OD_RENDER_NATIVE_SEMANTIC_DRAW);
  EXPECT_EQ(d.semantic.triangle_count, 2);
  uint32_t hd[4];
  std::memcpy(hd, d.hd_texture, sizeof hd);
  EXPECT_EQ(hd[0], 0xAAAAu) << "the HD resolution is carried";
  EXPECT_EQ(hd[3], 4u);

  const SourceCommitNativeOperation u = queued_operation(0, 1);
  EXPECT_EQ(u.kind, OD_RENDER_NATIVE_VRAM_UPLOAD);
  EXPECT_EQ(u.x, 100);
  EXPECT_EQ(u.y, 200);
  EXPECT_EQ(u.width, 8);
  EXPECT_EQ(u.height, 2);
  ResourceView v{};
  // The generation can still be viewed although it is no longer current, because the queued commit
  // holds it. Without that hold the pixels would be gone before the commit is read.
  ASSERT_EQ(od_render_resource_view(u.pixels.ref.identity_id, u.pixels.ref.generation, &v), 0);
  EXPECT_EQ(v.current, 0) << "the repository's reference was retired";
  EXPECT_EQ(v.kind, OD_RENDER_RESOURCE_VRAM_IMAGE);
  EXPECT_EQ(v.lifetime_class, 4u);
  EXPECT_EQ(v.owner_scope, kScene);
  EXPECT_EQ(v.descriptor.kind, OD_RENDER_DESCRIPTOR_16BIT);
  // The pitch is in bytes: 8 texels of 2 bytes are 16.
  EXPECT_EQ(v.descriptor.pitch, 16u);
  ASSERT_EQ(v.size, pixels.size() * 2);
  EXPECT_EQ(std::memcmp(v.data, pixels.data(), v.size), 0) << "the texels the GPU reported";

  const SourceCommitNativeOperation c = queued_operation(0, 2);
  EXPECT_EQ(c.kind, OD_RENDER_NATIVE_VRAM_COPY);
  EXPECT_EQ(c.source_x, 5);
  EXPECT_EQ(c.source_y, 6);
  EXPECT_EQ(c.x, 300);
  EXPECT_EQ(c.check_mask, 1);
  EXPECT_EQ(c.set_mask, 0);
  EXPECT_EQ(c.semantic.field_wave, 0) << "no field wave runs";
  const SourceCommitNativeOperation f = queued_operation(0, 3);
  EXPECT_EQ(f.kind, OD_RENDER_NATIVE_VRAM_FILL);
  EXPECT_EQ(f.fill, 0x1234);
  EXPECT_EQ(f.width, 64);
  const SourceCommitNativeOperation r = queued_operation(0, 4);
  EXPECT_EQ(r.kind, OD_RENDER_NATIVE_HOST_VRAM);
  EXPECT_EQ(r.host_value, 0xFEEDu);

  // Retiring the commit lets the pixels and their retired capability go.
  od_render_semantic_presentation_reset();
  EXPECT_NE(od_render_resource_view(u.pixels.ref.identity_id, u.pixels.ref.generation, &v), 0);
  EXPECT_EQ(resources_test::diagnostics().active_capabilities, before.active_capabilities);
}

// A mesh draw and a temporal coverage join the open commit; a mid-frame
// flush seals what was collected without the boundary flag.
TEST_F(NativeWork, MeshesCoveragesAndDrain) {
  // The test owns these two references and the coverage's below, and has to release all three
  // itself at the end.
  const ResourceSnapshotRef geometry = mesh_geometry();
  const ResourceSnapshotRef instance = mesh_instance(geometry);
  const GpuSemanticDraw draw = semantic_triangle(2);
  // An empty geometry reference is refused, even with a valid instance.
  EXPECT_EQ(od_render_native_work_mesh(&draw, nullptr, kCycle, instance, ResourceSnapshotRef{}), 0);
  ASSERT_EQ(od_render_native_work_mesh(&draw, nullptr, kCycle, instance, geometry), 1);
  ResourceSnapshotRef coverage{};
  TemporalCoverageComponent component{};
  component.component_id = kComponent;
  component.draw_key = 0x51;
  component.draw_key_word = 0x52;
  component.producer_word = 1;
  // Refused because there is nowhere to put the new coverage's reference, which the caller must
  // later release.
  EXPECT_EQ(od_render_native_work_temporal_coverage(1, &component, 1, nullptr, 0, kCycle + 1, nullptr), 0);
  ASSERT_EQ(od_render_native_work_temporal_coverage(1, &component, 1, nullptr, 0, kCycle + 1, &coverage), 1)
      << stage();
  EXPECT_NE(coverage.ref.identity_id, 0u);
  // The drain seals and queues the collected work first and then waits for the queue to empty. The
  // fake host refuses the wait, so the answer is 0, yet the commit is in the queue.
  ASSERT_EQ(od_render_native_work_drain(kCycle + 2), 0) << "the queue never empties without a worker";
  EXPECT_EQ(stage(), "host-wait");
  ASSERT_EQ(presentation().source_queue_count, 1u);
  const SourceCommitHeader h = queued_header(0);
  EXPECT_EQ(h.source_boundary, 0);
  // Coverages are counted apart from operations: the mesh draw is the one operation, the coverage
  // the one coverage.
  EXPECT_EQ(h.native_operation_count, 1u);
  EXPECT_EQ(h.temporal_coverage_count, 1u);
  const SourceCommitNativeOperation m = queued_operation(0, 0);
  EXPECT_EQ(m.kind, OD_RENDER_NATIVE_MESH_DRAW);
  // The draw came in with two triangles, but a mesh operation carries none of them: its shape
  // comes from the mesh references.
  EXPECT_EQ(m.semantic.triangle_count, 0);
  EXPECT_EQ(m.mesh_instance.ref.identity_id, instance.ref.identity_id);
  od_render_resource_release(coverage.ref.identity_id, coverage.ref.generation);
  od_render_resource_release(geometry.ref.identity_id, geometry.ref.generation);
  od_render_resource_release(instance.ref.identity_id, instance.ref.generation);
}

// The render submission's coverage publication in native work mode: one
// coverage of the open commit, its reference handed to each covered cache
// entry (the temporal binding then gives it, with the component as its
// coverage value), the frame's earlier coverage let go; refusals change
// nothing; outside native work mode nothing is published.
uint64_t submission_token(const GpuSemanticDraw*, uint64_t) { return 7; }

TEST_F(NativeWork, TheSubmissionPublishesTemporalCoverageOfCachedDraws) {
  SubmissionServices services{};
  services.draw_identity = submission_token;
  od_render_submission_reset();
  od_render_submission_configure(&services);
  od_render_submission_set_native_work_mode(true);
  GpuSemanticDraw draw = semantic_triangle();
  // The two words that tie a component to a draw: they must equal the component's draw_key and
  // draw_key_word, or the publication is refused.
  draw.interpolation_scene = 0x51;
  draw.interpolation_id = 0x52;
  ASSERT_TRUE(od_render_submission_command_draw_register(&draw, 0x1000, 1, nullptr));
  ASSERT_TRUE(od_render_submission_command_draw_register(&draw, 0x1010, 2, nullptr));
  TemporalCoverageComponent component{};
  component.component_id = kComponent;
  component.draw_key = 0x51;
  component.draw_key_word = 0x52;
  component.producer_word = 1;
  const CoverageCommand both[] = {{0x1000, kComponent}, {0x1010, kComponent}};
  const auto binding = [&](uint32_t id, CoverageBinding* out) {
    return od_render_submission_temporal_binding(&draw, id, out);
  };

  TemporalCoverageComponent other = component;
  // Same component id, but the key word no longer matches the cached draws' interpolation_id.
  other.draw_key_word = 0x53;
  const CoverageCommand unknown[] = {{0x2000, kComponent}};
  // 0x1002 is not a multiple of 4, so it can't be the address of a command word.
  const CoverageCommand unaligned[] = {{0x1002, kComponent}};
  const CoverageCommand no_component[] = {{0x1000, kComponent + 1}};
  const struct {
    const char* name;
    uint32_t frame;
    const TemporalCoverageComponent* component;
    const CoverageCommand* commands;
  } refusals[] = {
      {"frame 0", 0, &component, both},
      {"a command without an entry", 5, &component, unknown},
      {"an unaligned command", 5, &component, unaligned},
      {"no component of the command's id", 5, &component, no_component},
      {"a component of another draw", 5, &other, both},
  };
  for (const auto& c : refusals) {
    // The publication below passes a command count of 1, so the rows that use both offer its first
    // command alone.
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(od_render_submission_publish_temporal_coverage(c.frame, 1, c.component, 1, nullptr, 0, c.commands, 1));
  }
  EXPECT_FALSE(od_render_submission_publish_temporal_coverage(5, 1, nullptr, 0, nullptr, 0, both, 2)) << "no component";
  CoverageBinding b{};
  // Checked once after all the refusals: had one of them bound the entry before failing, the
  // binding would show here.
  EXPECT_FALSE(binding(0x1000, &b)) << "refusals publish nothing";

  ASSERT_TRUE(od_render_submission_publish_temporal_coverage(5, 1, &component, 1, nullptr, 0, both, 2)) << stage();
  CoverageBinding first{}, second{};
  ASSERT_TRUE(binding(0x1000, &first));
  ASSERT_TRUE(binding(0x1010, &second));
  EXPECT_EQ(first.resource[0], second.resource[0]) << "one coverage for both";
  EXPECT_NE(first.resource[0], 0u);
  EXPECT_EQ(first.coverage, kComponent);
  ResourceView v{};
  ASSERT_EQ(od_render_resource_view(first.resource[0], first.resource[1], &v), 0);
  // 2 + 1 = 3 holders. The count falls when an entry is bound to another coverage, which the
  // second publication below relies on.
  EXPECT_EQ(v.use_count, 3u) << "the two entries' and the open commit's";

  // The same frame again: the first coverage's entries let it go.
  const CoverageCommand one[] = {{0x1000, kComponent}};
  // Frame 5 is published again with one command instead of two, so 0x1010 has to lose its binding
  // although this list doesn't name it.
  ASSERT_TRUE(od_render_submission_publish_temporal_coverage(5, 1, &component, 1, nullptr, 0, one, 1));
  EXPECT_FALSE(binding(0x1010, &second)) << "the earlier coverage of the frame let go";
  ASSERT_TRUE(binding(0x1000, &b));
  // A new coverage may differ in its identity or just in its generation, so a change in either
  // word is enough.
  EXPECT_TRUE(b.resource[0] != first.resource[0] || b.resource[1] != first.resource[1]) << "a new coverage";
  ASSERT_EQ(od_render_resource_view(first.resource[0], first.resource[1], &v), 0);
  // Both entries let go, 3 - 2 = 1. The commit that took the first coverage is still open and
  // keeps it alive.
  EXPECT_EQ(v.use_count, 1u) << "only the commit holds the first coverage";

  od_render_submission_set_native_work_mode(false);
  // Frame 0 and a null command list with a count of 1 would be refused in native work mode. The
  // answer is true here because the arguments are not looked at.
  EXPECT_TRUE(od_render_submission_publish_temporal_coverage(0, 1, nullptr, 0, nullptr, 0, nullptr, 1))
      << "outside native work mode nothing is asked";
  // The fixture's TearDown doesn't touch the submission, so the test has to put back its mode,
  // cache and services itself.
  od_render_submission_reset();
  od_render_submission_configure(nullptr);
}

// The guest's packets resolved as native work resolves them and drawn: the
// one whose command's cache entry a publication covered reaches the sealed
// commit bound to that coverage and its component (the resolved draw keeps
// the packet's address, not the one the registered draw came with); the
// packet of a command nobody registered stays unbound.
uint64_t scene_token(const GpuSemanticDraw*, uint64_t) { return kScene; }

TEST_F(NativeWork, ADrawOfACoveredCommandReachesTheCommitBoundToItsCoverage) {
  SubmissionServices services{};
  services.draw_identity = scene_token;
  od_render_submission_reset();
  od_render_submission_configure(&services);
  od_render_submission_set_native_work_mode(true);
  constexpr uint32_t kCovered = 0x1000, kUnregistered = 0x2000;
  const GpuSemanticDraw registered = semantic_triangle();  // from another source, 0x80100000
  ASSERT_TRUE(od_render_submission_command_draw_register(&registered, kCovered, 1, nullptr));
  TemporalCoverageComponent component{};
  component.component_id = kComponent;
  // Both keys are taken from the registered draw, so the component matches the cache entry
  // whatever values the helper gives.
  component.draw_key = registered.interpolation_scene;
  component.draw_key_word = registered.interpolation_id;
  component.producer_word = 1;
  const CoverageCommand covered[] = {{kCovered, kComponent}};
  ASSERT_TRUE(od_render_submission_publish_temporal_coverage(5, 1, &component, 1, nullptr, 0, covered, 1)) << stage();
  CoverageBinding binding{};
  ASSERT_TRUE(od_render_submission_temporal_binding(&registered, kCovered, &binding));

  for (const uint32_t command : {kCovered, kUnregistered}) {
    GpuSemanticDraw guest = semantic_triangle();
    // The packet carries no identity of its own, so a binding can come only from the cache entry
    // of its command.
    guest.interpolation_scene = 0, guest.interpolation_id = 0, guest.interpolation_identity_set = 0;
    guest.guest_source = command;
    ResolvedCommand r{};
    ASSERT_TRUE(od_render_submission_resolve_command(&host_.description, command, &guest, &r));
    EXPECT_EQ(r.draw.guest_source, command);
    ASSERT_EQ(od_render_native_work_draw(&r.draw, kCycle), 1) << stage();
  }
  ASSERT_EQ(od_render_native_work_flush(1, kCycle), 1) << stage();
  EXPECT_EQ(queued_header(0).temporal_coverage_count, 1u);
  // Operations keep the order of the loop: 0 is the covered command, 1 the unregistered one.
  const TemporalBinding bound = queued_operation(0, 0).temporal, unbound = queued_operation(0, 1).temporal;
  EXPECT_EQ(bound.coverage.ref.identity_id, binding.resource[0]);
  EXPECT_EQ(bound.coverage.ref.generation, binding.resource[1]);
  EXPECT_EQ(bound.coverage.digest, binding.payload);
  EXPECT_EQ(bound.component_id, kComponent);
  // The OR of the three words is 0 only if each of them is 0, so one check covers the whole
  // reference.
  EXPECT_EQ(unbound.coverage.ref.identity_id | unbound.coverage.ref.generation | unbound.coverage.digest, 0u);
  EXPECT_EQ(unbound.component_id, 0u);
  od_render_submission_set_native_work_mode(false);
  od_render_submission_reset();
  od_render_submission_configure(nullptr);
}

}  // namespace
