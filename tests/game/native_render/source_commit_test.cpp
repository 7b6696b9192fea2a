// Source commit lanes: handles and generations, states and read references,
// the lifecycle operations, the appends with their capacities and the copy
// readers. Each case is one scenario; every refusal is checked to leave the
// commit exactly as it was.
#include <functional>

#include "commit_fixture.h"

using namespace commit_test;
using namespace od_render_commits;

namespace {

// Runs a call that must be refused with code and leave the lane alone.
void expect_refused(uint64_t handle, uint32_t code, const std::function<uint32_t()>& call) {
  // The whole lane is compared and not just the answer, so a call that changes something before
  // refusing is caught. The call runs once, between the two images.
  const LaneImage before = lane_image(handle);
  EXPECT_EQ(call(), code);
  EXPECT_TRUE(lane_image(handle) == before);
}

bool valid(uint64_t handle) {
  SourceCommitHeader h;
  // The header pointer is good, so an invalid argument can only mean the handle. A building commit
  // answers with another code and therefore counts as valid.
  return od_render_source_commit_header_copy(handle, &h) != OD_RENDER_COMMIT_INVALID_ARGUMENT;
}

uint64_t sealed_commit() {
  const uint64_t h = begin_with_pass();
  uint64_t out = 0;
  EXPECT_EQ(od_render_source_commit_seal(h, &out), 0u);
  // The handle to use afterwards is the one the seal writes.
  return out;
}

struct Case {
  const char* name;
  std::function<void()> run;
};

// The index in this table becomes the test's name, so inserting or moving an entry renames the
// cases after it.
const Case kCases[] = {
    {"a seventeenth commit finds no lane until one ends",
     [] {
       uint64_t h[16];
       for (uint64_t& x : h) x = begin_compositor();
       // The low half of a handle is the lane index and the high half its generation. Lanes are
       // taken from the lowest free index, which other cases rely on.
       for (int i = 0; i < 16; ++i) EXPECT_EQ(uint32_t(h[i]), uint32_t(i));
       const SourceCommitIdentity id = identity();
       const SourceCommitSourceKey key = source_key();
       const SemanticDisplayDescriptor d = display();
       uint64_t extra = 0xDEAD;
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 0, &extra), 3u);
       // The output is written only on success; the marker value is still there after the refusal.
       EXPECT_EQ(extra, 0xDEADu);
       od_render_source_commit_cancel(h[5]);
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 0, &extra), 0u);
       // The cancelled lane 5 is the only free one. Its generation is one higher, so the old h[5]
       // cannot name the new commit.
       EXPECT_EQ(uint32_t(extra), 5u);
       EXPECT_EQ(extra >> 32, (h[5] >> 32) + 1);
     }},
    {"a failed lane allocation uses no lane and the next begin allocates",
     [] {
       // Makes the very next allocation fail, once. Lanes are allocated when first used, so this
       // hits lane 0 in the first begin and leaves the second one alone.
       test_fail_allocation_after(0);
       const SourceCommitIdentity id = identity();
       const SourceCommitSourceKey key = source_key();
       const SemanticDisplayDescriptor d = display();
       uint64_t h = 0;
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 0, &h), 3u);
       EXPECT_EQ(g_commits.lanes[0], nullptr);
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 0, &h), 0u);
       EXPECT_EQ(uint32_t(h), 0u);
       EXPECT_NE(g_commits.lanes[0], nullptr);
     }},
    {"begin refuses null records, a zero epoch or sequence and a scale above 8",
     [] {
       const SourceCommitSourceKey key = source_key();
       SemanticDisplayDescriptor d = display();
       uint64_t h = 0;
       SourceCommitIdentity id = identity();
       EXPECT_EQ(od_render_source_commit_begin(nullptr, &key, &d, 1, 0, 0, &h), 1u);
       EXPECT_EQ(od_render_source_commit_begin(&id, nullptr, &d, 1, 0, 0, &h), 1u);
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, nullptr, 1, 0, 0, &h), 1u);
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 0, nullptr), 1u);
       // One field is spoiled at a time and the identity is rebuilt before the next, so each
       // refusal has a single cause.
       id.epoch = 0;
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 0, &h), 1u);
       id = identity();
       id.source_sequence = 0;
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 0, &h), 1u);
       id = identity();
       d.resolution_scale = 9;
       EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 0, &h), 1u);
       // The arguments are checked before a lane is allocated.
       for (const Lane* l : g_commits.lanes) EXPECT_EQ(l, nullptr);
     }},
    {"the flags: continuity only without a discontinuity; native work clears it",
     [] {
       const SourceCommitIdentity id = identity();
       const SourceCommitSourceKey key = source_key();
       const SemanticDisplayDescriptor d = display();
       uint64_t a = 0, b = 0;
       ASSERT_EQ(od_render_source_commit_begin(&id, &key, &d, 2, 0, 1, &a), 0u);
       // Differs from the first call only in the discontinuity argument. The same last argument of
       // 1 gives continuity in a but not in b.
       ASSERT_EQ(od_render_source_commit_begin(&id, &key, &d, 2, 1, 1, &b), 0u);
       EXPECT_EQ(lane_of(a).header.source_continuity, 1);
       EXPECT_EQ(lane_of(a).header.source_boundary, 1);
       EXPECT_EQ(lane_of(b).header.discontinuity, 1);
       EXPECT_EQ(lane_of(b).header.source_continuity, 0);
       // The second argument becomes the source boundary flag, while the call itself marks native
       // work and ends continuity. That is why passing 1 below brings back only the boundary.
       EXPECT_EQ(od_render_source_commit_set_native_work(a, 0), 0u);
       EXPECT_EQ(lane_of(a).header.native_work, 1);
       EXPECT_EQ(lane_of(a).header.source_continuity, 0);
       EXPECT_EQ(lane_of(a).header.source_boundary, 0);
       EXPECT_EQ(od_render_source_commit_set_native_work(a, 1), 0u);
       EXPECT_EQ(lane_of(a).header.source_boundary, 1);
     }},
    {"a generation of all ones advances to 1 and the old handle stays refused",
     [] {
       // The lane does not exist yet: the saved generation is what begin gives to it.
       test_set_lane_generation(0, 0xFFFFFFFFu);
       const uint64_t h = begin_compositor();
       EXPECT_EQ(h >> 32, 0xFFFFFFFFu);
       od_render_source_commit_cancel(h);
       // The step after all ones skips 0 and lands on 1.
       EXPECT_EQ(lane_of(h).generation, 1u);
       const uint64_t again = begin_compositor();
       EXPECT_EQ(again, handle_of(0, 1));
       // The old handle still names lane 0, but its generation is all ones and the lane's is 1.
       EXPECT_EQ(od_render_source_commit_set_native_work(h, 1), 2u);
       EXPECT_EQ(od_render_source_commit_set_native_work(again, 1), 0u);
     }},
    {"a saved generation of 0 is raised to 1 at begin",
     [] {
       test_set_lane_generation(0, 0);
       // No handle with generation 0 is given out, even when that is the saved value.
       EXPECT_EQ(begin_compositor(), handle_of(0, 1));
     }},
    {"retire with two readers keeps the commit readable until the second release",
     [] {
       const uint64_t h = sealed_commit();
       ASSERT_EQ(od_render_source_commit_acquire_read(h), 0u);
       ASSERT_EQ(od_render_source_commit_acquire_read(h), 0u);
       // With readers present the retirement is only noted: copies still work and new readers are
       // turned away, until the count falls to zero.
       EXPECT_EQ(od_render_source_commit_retire(h), 0u);
       SourceCommitHeader hdr;
       EXPECT_EQ(od_render_source_commit_header_copy(h, &hdr), 0u);
       expect_refused(h, 2, [h] { return od_render_source_commit_acquire_read(h); });
       EXPECT_EQ(od_render_source_commit_release_read(h), 0u);
       EXPECT_EQ(od_render_source_commit_header_copy(h, &hdr), 0u);
       EXPECT_EQ(od_render_source_commit_release_read(h), 0u);
       // The last release, not the retire, ends the commit and makes the handle stale. The lane
       // itself remains, so its final state can still be read through the index.
       EXPECT_FALSE(valid(h));
       EXPECT_EQ(lane_of(h).header.state, OD_RENDER_COMMIT_RETIRED);
       expect_all_released();
     }},
    {"retire twice answers 0 then 2; a building commit cannot be retired",
     [] {
       const uint64_t building = begin_compositor();
       expect_refused(building, 2, [building] { return od_render_source_commit_retire(building); });
       const uint64_t h = sealed_commit();
       EXPECT_EQ(od_render_source_commit_retire(h), 0u);
       // No reader held the commit, so the first retire already ended it and the handle is out of
       // date.
       EXPECT_EQ(od_render_source_commit_retire(h), 2u);
     }},
    {"a queued commit is retired and read like a sealed one; queueing twice is refused",
     [] {
       const uint64_t h = sealed_commit();
       // Queueing is an optional step after the seal: the cases above retire and read commits that
       // were never queued.
       EXPECT_EQ(od_render_source_commit_mark_queued(h), 0u);
       expect_refused(h, 2, [h] { return od_render_source_commit_mark_queued(h); });
       EXPECT_EQ(od_render_source_commit_acquire_read(h), 0u);
       EXPECT_EQ(od_render_source_commit_release_read(h), 0u);
       EXPECT_EQ(od_render_source_commit_retire(h), 0u);
       EXPECT_FALSE(valid(h));
     }},
    {"release_read without a reference answers 2",
     [] {
       const uint64_t h = sealed_commit();
       expect_refused(h, 2, [h] { return od_render_source_commit_release_read(h); });
     }},
    {"the header of a building commit is not copied; an index equal to the count answers 8",
     [] {
       const uint64_t building = begin_with_pass();
       SourceCommitHeader hdr;
       // The answer is 2, wrong state, and not 1, so a caller can tell a live builder from a bad
       // handle.
       EXPECT_EQ(od_render_source_commit_header_copy(building, &hdr), 2u);
       SourceCommitPass p;
       EXPECT_EQ(od_render_source_commit_pass_copy(building, 0, &p), 2u);
       const uint64_t h = sealed_commit();
       EXPECT_EQ(od_render_source_commit_header_copy(h, nullptr), 1u);
       EXPECT_EQ(od_render_source_commit_pass_copy(h, 0, &p), 0u);
       // The commit has one pass and no draws, so index 1 is past the end for passes and index 0
       // already is for draws.
       EXPECT_EQ(od_render_source_commit_pass_copy(h, 1, &p), 8u);
       SourceCommitDraw d;
       EXPECT_EQ(od_render_source_commit_draw_copy(h, 0, &d), 8u);
       // Flips the lowest generation bit, leaving the lane index right. The next line does the
       // opposite: this commit is in lane 1, and setting bit 4 asks for lane 17, past the last
       // one.
       EXPECT_EQ(od_render_source_commit_header_copy(h ^ (1ull << 32), &hdr), 1u);
       EXPECT_EQ(od_render_source_commit_header_copy(h | 16, &hdr), 1u);
     }},
    {"reset keeps a commit being read until its last release and ends every other",
     [] {
       const uint64_t read = sealed_commit();
       const uint64_t other = sealed_commit();
       const uint64_t building = begin_with_pass();
       ASSERT_EQ(od_render_source_commit_acquire_read(read), 0u);
       // Three states meet the reset: sealed with a reader, sealed without, and building. Only the
       // first is still needed by someone.
       od_render_source_commit_reset();
       EXPECT_TRUE(valid(read));
       EXPECT_FALSE(valid(other));
       EXPECT_FALSE(valid(building));
       EXPECT_EQ(g_commits.lanes[uint32_t(other)], nullptr);
       // The commit kept for its reader behaves like a retired one, so nobody new can join.
       EXPECT_EQ(od_render_source_commit_acquire_read(read), 2u);
       EXPECT_EQ(od_render_source_commit_release_read(read), 0u);
       EXPECT_FALSE(valid(read));
       expect_all_released();
       // The freed lanes come back with later generations (lane 0 first,
       // free again since its last release).
       EXPECT_EQ(uint32_t(begin_compositor()), uint32_t(read));
       const uint64_t again = begin_compositor();
       EXPECT_EQ(uint32_t(again), uint32_t(other));
       // The lane's memory was freed, yet the generation went on counting. If it started over, the
       // old handle could match the new commit.
       EXPECT_GT(again >> 32, other >> 32);
     }},
    {"set_native_work follows a resource but not a pass",
     [] {
       const ResourceSnapshotRef t = texture(0xB1);
       const uint64_t a = begin_compositor();
       ASSERT_EQ(od_render_source_commit_append_resource(a, &t), 0u);
       EXPECT_EQ(od_render_source_commit_set_native_work(a, 1), 0u);
       const uint64_t b = begin_with_pass();
       // Once a pass is recorded the commit can no longer be turned into native work; a resource
       // alone does not stop it.
       expect_refused(b, 2, [b] { return od_render_source_commit_set_native_work(b, 1); });
     }},
    {"a repeated pass id answers 1 and the 33rd pass 3",
     [] {
       const ResourceSnapshotRef t = surface(0xA2);
       const uint64_t h = begin_compositor();
       // Fills 31 of 32 places with ids 0 to 30. One place stays free so that the bad passes below
       // are refused for their own faults (1) and not because the list is full (3).
       for (uint32_t i = 0; i < 31; ++i) {
         const SourceCommitPass p = pass(i, t.ref, false);
         ASSERT_EQ(od_render_source_commit_append_pass(h, &p), 0u);
       }
       SourceCommitPass bad = pass(3, t.ref, false);
       expect_refused(h, 1, [&] { return od_render_source_commit_append_pass(h, &bad); });
       bad = pass(40, t.ref, false);
       expect_refused(h, 1, [&] { return od_render_source_commit_append_pass(h, &bad); });
       // Id 31 is in range and unused, so only the zero height is at fault.
       bad = pass(31, t.ref, false);
       bad.height = 0;
       expect_refused(h, 1, [&] { return od_render_source_commit_append_pass(h, &bad); });
       expect_refused(h, 1, [&] { return od_render_source_commit_append_pass(h, nullptr); });
       const SourceCommitPass last = pass(31, t.ref, false);
       ASSERT_EQ(od_render_source_commit_append_pass(h, &last), 0u);
       // Every id is taken by now: the full list is what refuses it.
       expect_refused(h, 3, [&] { return od_render_source_commit_append_pass(h, &last); });
     }},
    {"a failed reallocation of the draw array answers 3 and keeps the 2048 draws",
     [] {
       const uint64_t h = begin_with_pass();
       const SourceCommitDraw d = flat_draw();
       // Exactly fills the first allocation, so the next append has to grow the array.
       for (int i = 0; i < 2048; ++i) ASSERT_EQ(od_render_source_commit_append_draw(h, &d), 0u);
       EXPECT_EQ(lane_of(h).draw_capacity, 2048u);
       test_fail_allocation_after(0);
       // The failed growth must leave the old array, its draws and its capacity in place; the same
       // append then succeeds and doubles the capacity to 4096.
       expect_refused(h, 3, [&] { return od_render_source_commit_append_draw(h, &d); });
       EXPECT_EQ(lane_of(h).draw_capacity, 2048u);
       EXPECT_EQ(od_render_source_commit_append_draw(h, &d), 0u);
       EXPECT_EQ(lane_of(h).draw_capacity, 4096u);
       // The retry above was draw number 2049, so this loop brings the count to 4096, the limit.
       // The refusal after it comes from that limit and not from a failed allocation.
       for (int i = 2049; i < 4096; ++i) ASSERT_EQ(od_render_source_commit_append_draw(h, &d), 0u);
       expect_refused(h, 3, [&] { return od_render_source_commit_append_draw(h, &d); });
     }},
    {"draws need a known pass and the draw rules",
     [] {
       const uint64_t h = begin_with_pass();
       // Names pass 1, while the commit has only pass 0. Unlike the other appends, a draw answers
       // 4 for a bad record, a null one included.
       SourceCommitDraw d = flat_draw(1);
       expect_refused(h, 4, [&] { return od_render_source_commit_append_draw(h, &d); });
       d = flat_draw();
       d.primitive.triangles[0].vertices[1].r = 1;  // flat but two colours
       expect_refused(h, 4, [&] { return od_render_source_commit_append_draw(h, &d); });
       expect_refused(h, 4, [&] { return od_render_source_commit_append_draw(h, nullptr); });
     }},
    {"appends check the handle, state and path first",
     [] {
       const uint64_t native = begin_native();
       const SourceCommitPass p = pass(0, ResourceRef{1, 1}, true);
       const SourceCommitDraw d = flat_draw();
       const UiNode n = ui_node(1);
       expect_refused(native, 2, [&] { return od_render_source_commit_append_pass(native, &p); });
       expect_refused(native, 2, [&] { return od_render_source_commit_append_draw(native, &d); });
       expect_refused(native, 2, [&] { return od_render_source_commit_append_ui_node(native, &n); });
       // A null record would be 1 by itself; the 2 shows that the path is checked before the
       // record.
       expect_refused(native, 2, [&] { return od_render_source_commit_append_pass(native, nullptr); });
       // The reverse direction: a commit on the compositor path takes neither native operations
       // nor a native display.
       const uint64_t compositor = begin_compositor();
       const SourceCommitNativeOperation op = semantic_op();
       expect_refused(compositor, 2, [&] { return od_render_source_commit_append_native_operation(compositor, &op); });
       const SemanticDisplayDescriptor disp = display();
       expect_refused(compositor, 2, [&] { return od_render_source_commit_set_native_display(compositor, &disp); });
       const uint64_t sealed = sealed_commit();
       const ResourceSnapshotRef t = texture(0xB2);
       expect_refused(sealed, 2, [&] { return od_render_source_commit_append_resource(sealed, &t); });
     }},
    {"a resource the repository refuses leaves the list unchanged",
     [] {
       const ResourceSnapshotRef t = texture(0xB3);
       const uint64_t h = begin_compositor();
       // Another digest for a known resource is answered 4, while generation 0 names no resource
       // and is answered 1. The use count of 0 below shows that neither attempt kept a reference.
       ResourceSnapshotRef wrong = t;
       wrong.digest ^= 1;
       expect_refused(h, 4, [&] { return od_render_source_commit_append_resource(h, &wrong); });
       wrong = t;
       wrong.ref.generation = 0;
       expect_refused(h, 1, [&] { return od_render_source_commit_append_resource(h, &wrong); });
       EXPECT_EQ(uses_of(t), 0u);
       // Repeats are not merged here: the same texture fills all 256 places and takes 256
       // references, which the cancel gives back one for one.
       for (int i = 0; i < 256; ++i) ASSERT_EQ(od_render_source_commit_append_resource(h, &t), 0u);
       EXPECT_EQ(uses_of(t), 256u);
       expect_refused(h, 3, [&] { return od_render_source_commit_append_resource(h, &t); });
       od_render_source_commit_cancel(h);
       EXPECT_EQ(uses_of(t), 0u);
     }},
    {"surface edges: the record rules answer 1, a same-surface step back 5, the 65th 3",
     [] {
       const uint64_t h = begin_with_pass();
       const ResourceRef a{0xA1, 4}, b{0xA1, 5};
       SurfaceEdge e = edge(a, b);
       // One above the largest signed 32-bit value. Each edge that follows is built anew, so only
       // the field set next to it is wrong.
       e.source_x = 0x80000000u;
       expect_refused(h, 1, [&] { return od_render_source_commit_append_surface_edge(h, &e); });
       e = edge(a, b);
       e.slot = 1;
       expect_refused(h, 1, [&] { return od_render_source_commit_append_surface_edge(h, &e); });
       e = edge(a, b);
       e.layout[0] = 3;
       expect_refused(h, 1, [&] { return od_render_source_commit_append_surface_edge(h, &e); });
       // With mode 2 the two ends are generations of one surface and must go forward: 5 to 4 is
       // refused with 5, while 4 to 5 below is accepted.
       e = edge(b, a);
       e.mode = 2;
       expect_refused(h, 5, [&] { return od_render_source_commit_append_surface_edge(h, &e); });
       e = edge(a, b);
       e.mode = 2;
       // The same edge is accepted 64 times, so duplicates are not refused and only the length of
       // the list counts.
       for (int i = 0; i < 64; ++i) ASSERT_EQ(od_render_source_commit_append_surface_edge(h, &e), 0u);
       expect_refused(h, 3, [&] { return od_render_source_commit_append_surface_edge(h, &e); });
     }},
    {"UI appends are checked at the seal; only null and a full list are refused",
     [] {
       const uint64_t h = begin_with_pass();
       // An empty node is accepted, since its content is not looked at yet; that lets one record
       // fill the list.
       UiNode n{};
       for (int i = 0; i < 256; ++i) ASSERT_EQ(od_render_source_commit_append_ui_node(h, &n), 0u);
       expect_refused(h, 3, [&] { return od_render_source_commit_append_ui_node(h, &n); });
       expect_refused(h, 1, [&] { return od_render_source_commit_append_ui_glyph_run(h, nullptr); });
       const SourceCommitUiGlyphPlacement p{};
       for (int i = 0; i < 4096; ++i) ASSERT_EQ(od_render_source_commit_append_ui_glyph_placement(h, &p), 0u);
       expect_refused(h, 3, [&] { return od_render_source_commit_append_ui_glyph_placement(h, &p); });
     }},
    {"native display and identity: the path, null, the scale, the epoch and the order",
     [] {
       const uint64_t h = begin_native();
       SemanticDisplayDescriptor d = display();
       d.resolution_scale = 9;
       expect_refused(h, 1, [&] { return od_render_source_commit_set_native_display(h, &d); });
       expect_refused(h, 1, [&] { return od_render_source_commit_set_native_display(h, nullptr); });
       // 8 is the largest scale accepted. The width is changed as well, so the check on the header
       // proves that the new display was stored.
       d.resolution_scale = 8;
       d.width = 640;
       EXPECT_EQ(od_render_source_commit_set_native_display(h, &d), 0u);
       EXPECT_EQ(lane_of(h).header.display.width, 640);
       SourceCommitIdentity id = identity();
       // Another epoch has its own answer, 6. The other mismatches below are within the epoch and
       // answer 5.
       id.epoch += 1;
       expect_refused(h, 6, [&] { return od_render_source_commit_set_native_identity(h, &id); });
       id = identity();
       id.scene_generation += 1;
       expect_refused(h, 5, [&] { return od_render_source_commit_set_native_identity(h, &id); });
       id = identity(2);
       expect_refused(h, 5, [&] { return od_render_source_commit_set_native_identity(h, &id); });
       // One cycle earlier than at the start is enough to be refused. The blank counter follows
       // the same rule: neither may go back.
       id = identity(1, kCycle - 1);
       expect_refused(h, 5, [&] { return od_render_source_commit_set_native_identity(h, &id); });
       id = identity();
       id.guest_vblank -= 1;
       expect_refused(h, 5, [&] { return od_render_source_commit_set_native_identity(h, &id); });
       expect_refused(h, 1, [&] { return od_render_source_commit_set_native_identity(h, nullptr); });
       // Cycle and blank counter both go forward and the rest is unchanged, so the identity is
       // replaced.
       id = identity(1, kCycle + 500);
       id.guest_vblank += 1;
       EXPECT_EQ(od_render_source_commit_set_native_identity(h, &id), 0u);
       EXPECT_EQ(lane_of(h).header.identity.guest_cycle, kCycle + 500);
     }},
    {"cancel_builders ends only building commits",
     [] {
       const uint64_t sealed = sealed_commit();
       const uint64_t a = begin_with_pass();
       const uint64_t b = begin_native();
       // Ends builders of both paths, compositor and native.
       od_render_source_commit_cancel_builders();
       EXPECT_TRUE(valid(sealed));
       EXPECT_FALSE(valid(a));
       EXPECT_FALSE(valid(b));
       EXPECT_EQ(lane_of(a).header.state, OD_RENDER_COMMIT_CANCELLED);
       od_render_source_commit_cancel(sealed);  // ignored: not building
       EXPECT_TRUE(valid(sealed));
     }},
};

// Each index runs as a test of its own, so the set-up and tear-down of CommitTest surround every
// case.
class SourceCommitCases : public CommitTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(SourceCommitCases, Runs) {
  // The generated test name holds just a number, so the trace is what puts the case's sentence
  // into a failure message.
  SCOPED_TRACE(kCases[GetParam()].name);
  kCases[GetParam()].run();
}

// The range follows the size of the table, so a new case needs no change here. Test names may hold
// only letters, digits and underscores, which is why the sentences are not used as names.
INSTANTIATE_TEST_SUITE_P(EdgeCases, SourceCommitCases, ::testing::Range<size_t>(0, std::size(kCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return "case" + std::to_string(info.param); });

}  // namespace
