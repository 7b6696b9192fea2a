// The movie publisher: strip frames, transactions, hold and discontinuities,
// the snapshot image with rollback and restore, and the "ODMW" section, over
// the real repository and capability store.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/native_render/vram/movie_publisher.h"
#include "resources_fixture.h"

namespace {

using namespace resources_test;

constexpr uint64_t kScope = 0x3E0, kFrameId = 0xF11A;
// Small enough to work out strip offsets by hand: a 16-bit frame is 4 * 3 * 2 = 24 bytes, so three
// strips take 8 bytes each.
constexpr uint32_t kWidth = 4, kHeight = 3;

MoviePublisherDiagnostics diag() {
  MoviePublisherDiagnostics d{};
  od_render_movie_publisher_diagnostics(&d);
  return d;
}

// False both when the view call fails, as for a cancelled import, and when the view succeeds but
// the resource is not the current one.
bool current(const ResourceRef& r) {
  ResourceView v{};
  return od_render_resource_view(r.identity_id, r.generation, &v) == 0 && v.current;
}

class MoviePublisher : public Resources {
 public:
  // The base fixture comes first because the capability is registered in the store it prepares.
  // EdgeCases also calls this by hand, so it has to work repeatedly after TearDown.
  void SetUp() override {
    Resources::SetUp();
    od_render_movie_publisher_reset();
    ResourceCapabilityDesc d = importer_desc(0x40, 4, kScope);
    // Movie frames need access 4; the last part of RequestsAreRefused shows that a capability left
    // at the fixture's own access is turned down.
    d.access = 4;
    cap = registered(d);
  }
  void TearDown() override {
    // Reverse order of SetUp: the publisher lets go of its state while the repository fixture
    // beneath it is still up.
    od_render_movie_publisher_reset();
    Resources::TearDown();
  }

  // 16-bit pixels (pitch 8, 24 bytes) unless rgb24 (pitch 12, 36 bytes).
  MovieFrameRequest request(uint32_t strips, uint8_t rgb24 = 0) const {
    MovieFrameRequest r{};
    r.resource_id = kFrameId;
    r.owner_kind = 1;
    r.holder = cap.holder;
    r.capability_id = cap.capability_id;
    // Must equal the scope the capability was registered with, or begin refuses the request.
    r.owner_scope = kScope;
    r.source_tag = 0x7A6;
    r.width = kWidth;
    r.height = kHeight;
    r.strip_count = strips;
    r.frame_bytes = uint64_t(kHeight) * kWidth * (rgb24 ? 3 : 2);
    r.rgb24 = rgb24;
    return r;
  }

  // A strip frame written whole in `strips` equal strips and published.
  MovieFramePublication publish(uint32_t strips, uint8_t seed, uint8_t rgb24 = 0) {
    // The strip count has to divide the frame bytes evenly, since the division would otherwise
    // drop a tail that no strip writes. A strip need not end on a row: two strips of an rgb24
    // frame are 18 bytes each with a pitch of 12. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    const MovieFrameRequest r = request(strips, rgb24);
    const std::vector<uint8_t> b = bytes(r.frame_bytes, seed);
    uint32_t token = 0;
    EXPECT_EQ(od_render_movie_frame_begin(&r, &token), 0);
    const uint64_t part = r.frame_bytes / strips;
    for (uint32_t i = 0; i < strips; ++i)
      EXPECT_EQ(od_render_movie_frame_write_strip(token, i, i * part, b.data() + i * part, part), 0);
    MovieFramePublication p{};
    EXPECT_EQ(od_render_movie_frame_publish(token, &p), 0);
    return p;
  }

  // A whole frame through a transaction.
  MovieFramePublication transact(uint8_t seed) {
    // Prepare takes the whole frame at once and already fills the publication, ref and serial
    // included; commit then makes it the current one. No strip frame may be open at either step.
    const MovieFrameRequest r = request(1);
    const std::vector<uint8_t> b = bytes(r.frame_bytes, seed);
    MovieFrameTransaction* t = nullptr;
    MovieFramePublication p{};
    EXPECT_EQ(od_render_movie_frame_transaction_prepare(&r, b.data(), b.size(), &t, &p).code, 0);
    EXPECT_EQ(od_render_movie_frame_transaction_commit(t), 0);
    return p;
  }

  // Asks for the size first and fills a buffer of exactly that size, so the publisher must not
  // change between the two calls. The image goes back through restore or transaction_rollback,
  // neither of which takes an owner scope.
  std::vector<uint8_t> snapshot() {
    uint64_t size = 0;
    EXPECT_EQ(od_render_movie_publisher_snapshot_size(&size), 0);
    std::vector<uint8_t> s(size);
    EXPECT_EQ(od_render_movie_publisher_snapshot(s.data(), s.size()), 0);
    return s;
  }

  // Same two steps as snapshot, but for the section, which is validated and restored against an
  // owner scope given by the caller.
  std::vector<uint8_t> wire() {
    uint64_t size = 0;
    EXPECT_EQ(od_render_movie_publisher_wire_size(&size), 0);
    std::vector<uint8_t> s(size);
    EXPECT_EQ(od_render_movie_publisher_wire_write(s.data(), s.size()), 0);
    return s;
  }

  CapabilityRef cap{};
};

TEST_F(MoviePublisher, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(MoviePublisher&)> run;
  };
  const Case cases[] = {
      {"3 strips published after strips 0 and 2 only: incomplete, still open",
       [](MoviePublisher& t) {
         // Strips 0 and 2 set bits 0 and 2 of the mask, 1 + 4 = 5. The failed publish leaves the
         // token valid and uses up no serial, so after strip 1 fills bytes 8 to 15 the mask is 7
         // and the serial is still 1.
         const MovieFrameRequest r = t.request(3);
         const std::vector<uint8_t> b = bytes(r.frame_bytes, 1);
         uint32_t token = 0;
         ASSERT_EQ(od_render_movie_frame_begin(&r, &token), 0);
         EXPECT_EQ(od_render_movie_frame_write_strip(token, 0, 0, b.data(), 8), 0);
         EXPECT_EQ(od_render_movie_frame_write_strip(token, 2, 16, b.data() + 16, 8), 0);
         MovieFramePublication p{};
         EXPECT_EQ(od_render_movie_frame_publish(token, &p), 5);
         EXPECT_EQ(diag().incomplete_publishes, 1u);
         EXPECT_EQ(diag().observed_frame_open, 1);
         EXPECT_EQ(diag().observed_strip_mask, 5u);
         EXPECT_EQ(od_render_movie_frame_write_strip(token, 1, 8, b.data() + 8, 8), 0);
         EXPECT_EQ(od_render_movie_frame_publish(token, &p), 0);
         EXPECT_EQ(p.serial, 1u);
         EXPECT_EQ(p.strip_mask, 7u);
         EXPECT_TRUE(current(p.ref));
       }},
      {"strip 1 written twice, or bytes another strip covered: 4",
       [](MoviePublisher& t) {
         const MovieFrameRequest r = t.request(3);
         const std::vector<uint8_t> b = bytes(r.frame_bytes, 2);
         uint32_t token = 0;
         ASSERT_EQ(od_render_movie_frame_begin(&r, &token), 0);
         // Strip 1 now holds bytes 8 to 15. Writing index 1 again fails even at the free offset
         // 16, and strip 2 at offset 12 fails because bytes 12 to 15 are taken.
         EXPECT_EQ(od_render_movie_frame_write_strip(token, 1, 8, b.data(), 8), 0);
         EXPECT_EQ(od_render_movie_frame_write_strip(token, 1, 16, b.data(), 8), 4);
         EXPECT_EQ(od_render_movie_frame_write_strip(token, 2, 12, b.data(), 8), 4);
         EXPECT_EQ(od_render_movie_frame_write_strip(token, 2, 20, b.data(), 8), 1);  // past the frame
         EXPECT_EQ(od_render_movie_frame_write_strip(token, 3, 16, b.data(), 8), 1);  // no strip 3
         // A token other than the open frame's gives 3, although the strip and its range would be
         // fine.
         EXPECT_EQ(od_render_movie_frame_write_strip(token + 1, 2, 16, b.data(), 8), 3);
       }},
      {"consecutive publications with another rgb24: reason 4 counted",
       [](MoviePublisher& t) {
         // The first publication has nothing to differ from, so it carries no discontinuity. The
         // third goes from two strips to one but keeps rgb24, which shows that the strip count
         // does not count as a change.
         const MovieFramePublication a = t.publish(1, 3, 0);
         EXPECT_EQ(a.discontinuity, 0);
         const MovieFramePublication b = t.publish(2, 4, 1);
         EXPECT_EQ(b.discontinuity, 1);
         EXPECT_EQ(b.reason, 4u);
         EXPECT_EQ(b.serial, 2u);
         EXPECT_EQ(diag().discontinuities, 1u);
         const MovieFramePublication c = t.publish(1, 5, 1);
         EXPECT_EQ(c.discontinuity, 0);
       }},
      {"a discontinuity while a frame is open cancels it; the next publication carries it",
       [](MoviePublisher& t) {
         const MovieFrameRequest r = t.request(1);
         uint32_t token = 0;
         ASSERT_EQ(od_render_movie_frame_begin(&r, &token), 0);
         // Reason 2 is accepted and cancels the open frame. Reason 6 is refused with 1 and leaves
         // the pending reason at 2.
         EXPECT_EQ(od_render_movie_publisher_note_discontinuity(2), 0);
         EXPECT_EQ(od_render_movie_publisher_note_discontinuity(6), 1);
         EXPECT_EQ(diag().cancelled_frames, 1u);
         EXPECT_EQ(diag().observed_reason, 2u);
         MovieFramePublication p{};
         EXPECT_EQ(od_render_movie_frame_publish(token, &p), 3);
         // The old token is dead, so a new frame is needed. It takes the pending reason with it,
         // which clears the pending flag, and the whole episode counts as one discontinuity.
         p = t.publish(1, 6);
         EXPECT_EQ(p.discontinuity, 1);
         EXPECT_EQ(p.reason, 2u);
         EXPECT_EQ(diag().discontinuities, 1u);
         EXPECT_EQ(diag().observed_discontinuity, 0);
       }},
      {"hold with nothing published is 8; twice re-imports twice",
       [](MoviePublisher& t) {
         MovieFramePublication p{};
         EXPECT_EQ(od_render_movie_frame_hold(&p), 8);
         const MovieFramePublication a = t.publish(1, 7);
         // A hold shows the last frame again: the serial stays that of the publication, and the
         // ref it returns is current. Each successful hold is counted.
         ASSERT_EQ(od_render_movie_frame_hold(&p), 0);
         EXPECT_EQ(p.held, 1);
         EXPECT_EQ(p.serial, a.serial);
         EXPECT_TRUE(current(p.ref));
         ASSERT_EQ(od_render_movie_frame_hold(&p), 0);
         EXPECT_EQ(diag().holds, 2u);
       }},
      {"snapshot size with no frame and no publication is 816",
       [](MoviePublisher&) {
         uint64_t size = 0;
         EXPECT_EQ(od_render_movie_publisher_snapshot_size(&size), 0);
         EXPECT_EQ(size, 816u);
       }},
      {"a section with a frame open and a publication, restored into a new scope",
       [](MoviePublisher& t) {
         const MovieFramePublication a = t.publish(1, 8);
         // Leaves a half-written frame beside a finished publication, so the section has to carry
         // both.
         const MovieFrameRequest r = t.request(2);
         const std::vector<uint8_t> b = bytes(r.frame_bytes, 9);
         uint32_t token = 0;
         ASSERT_EQ(od_render_movie_frame_begin(&r, &token), 0);
         ASSERT_EQ(od_render_movie_frame_write_strip(token, 0, 0, b.data(), 12), 0);
         const std::vector<uint8_t> s = t.wire();
         // After 780 fixed bytes come the 24 bytes of the open frame, 24 coverage bytes, one for
         // each frame byte, and the 24 published bytes: 852 in all.
         EXPECT_EQ(s.size(), 780u + 2 * 24 + 24);
         EXPECT_EQ(od_render_movie_publisher_wire_validate(s.data(), s.size(), kScope + 1), 0);
         uint32_t restored = 0;
         ASSERT_EQ(od_render_movie_publisher_wire_restore(s.data(), s.size(), kScope + 1, &restored), 0);
         // The open frame gets a new token on restore, so a caller must use the returned one.
         EXPECT_NE(restored, token);
         MovieFramePublication held{};
         // The held frame keeps its serial but has a new generation in the new scope, and reports
         // reason 5, the one a section restore leaves pending.
         ASSERT_EQ(od_render_movie_frame_hold(&held), 0);
         EXPECT_EQ(held.serial, a.serial);
         EXPECT_NE(held.ref.generation, a.ref.generation);
         EXPECT_EQ(held.discontinuity, 1);
         EXPECT_EQ(held.reason, 5u);
         ResourceView v{};
         ASSERT_EQ(od_render_resource_view(held.ref.identity_id, held.ref.generation, &v), 0);
         EXPECT_EQ(v.owner_scope, kScope + 1);
         // A hold reports the pending reason without using it up, so the next real publication
         // below carries 5 as well.
         EXPECT_EQ(diag().observed_reason, 5u);
         // The restored frame takes its last strip under the new token.
         EXPECT_EQ(od_render_movie_frame_write_strip(restored, 0, 0, b.data(), 12), 4);
         ASSERT_EQ(od_render_movie_frame_write_strip(restored, 1, 12, b.data() + 12, 12), 0);
         MovieFramePublication p{};
         ASSERT_EQ(od_render_movie_frame_publish(restored, &p), 0);
         EXPECT_EQ(p.serial, a.serial + 1);
         EXPECT_EQ(p.reason, 5u);
         ASSERT_EQ(od_render_resource_view(p.ref.identity_id, p.ref.generation, &v), 0);
         // The first 12 bytes came through the section and the last 12 were written after it, so a
         // match proves that both halves ended up in one frame.
         EXPECT_EQ(std::memcmp(v.data, b.data(), b.size()), 0);
       }},
      {"a transaction committed after a strip frame began is refused, its import cancelled",
       [](MoviePublisher& t) {
         const MovieFrameRequest r = t.request(1);
         const std::vector<uint8_t> b = bytes(r.frame_bytes, 10);
         MovieFrameTransaction* tx = nullptr;
         MovieFramePublication p{};
         // Prepare reports the serial the frame would get, but nothing is published until commit.
         const MovieFramePrepareResult prepared = od_render_movie_frame_transaction_prepare(&r, b.data(), b.size(), &tx, &p);
         ASSERT_EQ(prepared.code, 0);
         EXPECT_EQ(prepared.serial, 1u);
         uint32_t token = 0;
         ASSERT_EQ(od_render_movie_frame_begin(&r, &token), 0);
         const uint64_t cancelled = diagnostics().cancellations;
         // An open strip frame makes commit return 2. The refused commit cancels the import by
         // itself, so the test makes no cancel call of its own, and a view of the ref then fails
         // with 5.
         EXPECT_EQ(od_render_movie_frame_transaction_commit(tx), 2);
         EXPECT_EQ(diagnostics().cancellations, cancelled + 1);
         ResourceView v{};
         EXPECT_EQ(od_render_resource_view(p.ref.identity_id, p.ref.generation, &v), 5);
         // The same after the strip frame came and went: a stale token.
         ASSERT_EQ(od_render_movie_frame_transaction_prepare(&r, b.data(), b.size(), &tx, &p).code, 2);
         ASSERT_EQ(od_render_movie_frame_cancel(token), 0);
         ASSERT_EQ(od_render_movie_frame_transaction_prepare(&r, b.data(), b.size(), &tx, &p).code, 0);
         // No frame is open by the time of the commit, yet beginning and cancelling one has moved
         // the publisher on since the prepare. That gives 3 instead of 2.
         ASSERT_EQ(od_render_movie_frame_begin(&r, &token), 0);
         ASSERT_EQ(od_render_movie_frame_cancel(token), 0);
         EXPECT_EQ(od_render_movie_frame_transaction_commit(tx), 3);
         EXPECT_EQ(diag().frames_published, 0u);
       }},
  };
  // Each case expects fresh counters and serials starting at 1, so the fixture is rebuilt by hand.
  // Going down before up pairs with the SetUp that gtest has already run and the TearDown it runs
  // at the end. A failed ASSERT leaves only that case's lambda, and the loop goes on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.run(*this);
  }
}

TEST_F(MoviePublisher, RequestsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(MovieFrameRequest&)> change;
  };
  // Each change spoils one field of a valid request. 25 bytes do not divide by the height of 3.
  // The height shifted left by 32 does divide by it, but gives rows of exactly 2^32 bytes, one
  // over the limit.
  const Case cases[] = {
      {"resource id 0", [](MovieFrameRequest& r) { r.resource_id = 0; }},
      {"owner kind 3", [](MovieFrameRequest& r) { r.owner_kind = 3; }},
      {"33 strips", [](MovieFrameRequest& r) { r.strip_count = 33; }},
      {"frame bytes not a multiple of the height", [](MovieFrameRequest& r) { r.frame_bytes = 25; }},
      {"a row over 2^32 - 1 bytes", [](MovieFrameRequest& r) { r.frame_bytes = uint64_t(kHeight) << 32; }},
      {"another scope than the capability's", [](MovieFrameRequest& r) { r.owner_scope = kScope + 1; }},
      {"an unknown capability", [](MovieFrameRequest& r) { r.capability_id ^= 1; }},
  };
  for (const Case& c : cases) {
    MovieFrameRequest r = request(1);
    c.change(r);
    uint32_t token = 0;
    EXPECT_EQ(od_render_movie_frame_begin(&r, &token), 1) << c.name;
  }
  // A capability of access 3 does not import movie frames.
  const CapabilityRef other = registered(importer_desc(0x41, 4, kScope));
  MovieFrameRequest r = request(1);
  r.holder = other.holder;
  r.capability_id = other.capability_id;
  uint32_t token = 0;
  EXPECT_EQ(od_render_movie_frame_begin(&r, &token), 1);
  // None of the refused begins may leave a frame open.
  EXPECT_EQ(diag().observed_frame_open, 0);
}

TEST_F(MoviePublisher, RollbackMakesThePreviousPublicationCurrent) {
  const MovieFramePublication a = transact(11);
  // Without this reference the frame could not be brought back once the second transaction
  // replaces it.
  ASSERT_EQ(od_render_resource_retain(a.ref.identity_id, a.ref.generation), 0);  // as the authority holds it
  // Taken while serial 1 is current: this is the state the rollback must return to.
  const std::vector<uint8_t> before = snapshot();
  const MovieFramePublication b = transact(12);
  ASSERT_EQ(b.serial, 2u);
  ASSERT_FALSE(current(a.ref));
  // A previous ref other than the snapshot's, or a ref other than the
  // current publication's, is refused and changes nothing.
  const auto rollback = [&](const MovieFramePublication& now, const ResourceRef& previous) {
    return od_render_movie_publisher_transaction_rollback(before.data(), before.size(), now.ref.identity_id,
                                                          now.ref.generation, previous.identity_id,
                                                          previous.generation, 0);
  };
  // Both refs are checked against the publisher's state. The first call names a generation the
  // snapshot does not hold, and the second names the older frame as the current one; the serial
  // staying at 2 shows that neither took effect.
  EXPECT_EQ(rollback(b, ResourceRef{a.ref.identity_id, a.ref.generation + 7}), 9);
  EXPECT_EQ(rollback(a, a.ref), 9);
  EXPECT_EQ(diag().observed_serial, 2u);
  ASSERT_EQ(rollback(b, a.ref), 0);
  EXPECT_TRUE(current(a.ref));
  EXPECT_FALSE(current(b.ref));
  EXPECT_EQ(diag().observed_serial, 1u);
  // The counters come back from the snapshot too, so the undone transaction is no longer counted.
  EXPECT_EQ(diag().frames_published, 1u);
  MovieFramePublication p{};
  ASSERT_EQ(od_render_movie_frame_hold(&p), 0);
  // The hold returns the first frame under its original generation, so the rollback revived that
  // very resource and did not import a copy.
  EXPECT_EQ(p.ref.generation, a.ref.generation);
  // The serial of the undone transaction is given out again.
  EXPECT_EQ(transact(13).serial, 2u);
}

TEST_F(MoviePublisher, RollbackToNothingRetiresTheTransactionsFrame) {
  // The snapshot is taken before anything is published, so there is no earlier frame to return to,
  // and the previous ref is passed as 0, 0.
  const std::vector<uint8_t> before = snapshot();
  const MovieFramePublication a = transact(14);
  EXPECT_EQ(od_render_movie_publisher_transaction_rollback(before.data(), before.size(), a.ref.identity_id,
                                                           a.ref.generation, 0, 0, 1),
            0);
  EXPECT_FALSE(current(a.ref));
  MovieFramePublication p{};
  // Hold answers as it does on a fresh publisher, with 8.
  EXPECT_EQ(od_render_movie_frame_hold(&p), 8);
  EXPECT_EQ(diag().observed_published, 0);
}

TEST_F(MoviePublisher, SnapshotRestoreKeepsTheOpenFrame) {
  const MovieFramePublication a = publish(1, 15);
  const MovieFrameRequest r = request(2);
  const std::vector<uint8_t> b = bytes(r.frame_bytes, 16);
  uint32_t token = 0;
  ASSERT_EQ(od_render_movie_frame_begin(&r, &token), 0);
  // Only the second half is written, so the coverage in the image has to record which half is
  // still open.
  ASSERT_EQ(od_render_movie_frame_write_strip(token, 1, 12, b.data() + 12, 12), 0);
  const std::vector<uint8_t> image = snapshot();
  // The variable part is the same as in the section: 24 frame bytes, 24 coverage bytes and 24
  // published bytes.
  EXPECT_EQ(image.size(), 812u + 2 * 24 + 24);
  // The frame is closed first, so that an open frame after the restore can only have come from the
  // image.
  ASSERT_EQ(od_render_movie_frame_cancel(token), 0);
  uint32_t restored = 0;
  std::vector<uint8_t> bad = image;
  bad[357] = 0;  // published flag cleared with its bytes still counted
  EXPECT_EQ(od_render_movie_publisher_restore(bad.data(), bad.size(), &restored), 9);
  ASSERT_EQ(od_render_movie_publisher_restore(image.data(), image.size(), &restored), 0);
  ASSERT_NE(restored, 0u);
  // The restored frame accepts strip 0 because the image marks it as unwritten. The byte
  // comparison at the end then shows that strip 1 kept its bytes through the image.
  ASSERT_EQ(od_render_movie_frame_write_strip(restored, 0, 0, b.data(), 12), 0);
  MovieFramePublication p{};
  ASSERT_EQ(od_render_movie_frame_publish(restored, &p), 0);
  EXPECT_EQ(p.serial, a.serial + 1);
  ResourceView v{};
  ASSERT_EQ(od_render_resource_view(p.ref.identity_id, p.ref.generation, &v), 0);
  EXPECT_EQ(std::memcmp(v.data, b.data(), b.size()), 0);
}

// Every malformed section is refused with 9 and leaves the publisher and
// the repository as they were.
TEST_F(MoviePublisher, MalformedSectionsAreRefused) {
  publish(1, 17);
  // With both a publication and an open frame, each part of the section is present and can be
  // damaged.
  const MovieFrameRequest r = request(1);
  uint32_t token = 0;
  ASSERT_EQ(od_render_movie_frame_begin(&r, &token), 0);
  const std::vector<uint8_t> good = wire();
  // Writes eight bytes in little-endian order, the byte order of the section's 64-bit fields.
  const auto put64 = [](std::vector<uint8_t>& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = uint8_t(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  // Each case damages one thing in a fresh copy. In the wrapping case, 2^63 is added to a count of
  // 24 that the length includes twice: 2 * (24 + 2^63) is 48 + 2^64, which in 64 bits is 48 again,
  // so comparing the total length alone would not catch it.
  const Case cases[] = {
      {"magic", [](std::vector<uint8_t>& s) { s[3] = 'X'; }},
      {"version 4", [](std::vector<uint8_t>& s) { s[4] = 4; }},
      {"length field", [&](std::vector<uint8_t>& s) { put64(s, 8, s.size() + 1); }},
      {"publication flags 16", [](std::vector<uint8_t>& s) { s[224] = 16; }},
      {"observed reason without its flag", [](std::vector<uint8_t>& s) { s[328] = 2; }},
      {"publication reason without its flag", [](std::vector<uint8_t>& s) { s[228] = 1; }},
      {"request flags 4", [](std::vector<uint8_t>& s) { s[40 + 64] = 4; }},
      {"P wrapping the length to itself",
       [&](std::vector<uint8_t>& s) { put64(s, 232, 24 + (uint64_t(1) << 63)); }},
      {"a changed published byte", [](std::vector<uint8_t>& s) { s.back() ^= 1; }},
      {"a coverage byte of 2 (digest fixed)",
       [&](std::vector<uint8_t>& s) {
         // The coverage bytes start after the 24 frame bytes and may not hold 2. The digest is
         // computed again over all 24 of them, so the refusal has to come from the value and not
         // from a digest mismatch.
         s[780 + 24] = 2;
         put64(s, 256, od_render_resource_digest(s.data() + 780 + 24, 24));
       }},
      {"a changed capability record", [](std::vector<uint8_t>& s) { s[556 + 40] ^= 1; }},
      {"observed serial", [](std::vector<uint8_t>& s) { s[280] ^= 2; }},
      {"truncated", [](std::vector<uint8_t>& s) { s.resize(779); }},
  };
  // Taken before the loop, so that a resource or capability left behind by any refused call would
  // show up in the comparison below.
  const MoviePublisherDiagnostics d0 = diag();
  const RepositoryDiagnostics r0 = diagnostics();
  for (const Case& c : cases) {
    std::vector<uint8_t> s = good;
    c.change(s);
    EXPECT_EQ(od_render_movie_publisher_wire_validate(s.data(), s.size(), kScope + 1), 9) << c.name;
    uint32_t out = 0;
    EXPECT_EQ(od_render_movie_publisher_wire_restore(s.data(), s.size(), kScope + 1, &out), 9) << c.name;
  }
  const MoviePublisherDiagnostics d1 = diag();
  EXPECT_EQ(d1.discontinuities, d0.discontinuities);
  EXPECT_EQ(d1.observed_serial, d0.observed_serial);
  EXPECT_EQ(d1.observed_frame_open, 1);
  // A restore that succeeds leaves reason 5 pending, so 0 here shows that no refused one got as
  // far as changing the publisher.
  EXPECT_EQ(d1.observed_reason, 0u);
  EXPECT_EQ(diagnostics().entries_in_use, r0.entries_in_use);
  EXPECT_EQ(diagnostics().active_capabilities, r0.active_capabilities);
  // Writing the section again gives the same bytes, which covers the open frame and the
  // publication together.
  EXPECT_EQ(wire(), good);
  // The undamaged section passes for the same scope, so the refusals above were due to the damage.
  // Scope 0 is refused even with a good section.
  EXPECT_EQ(od_render_movie_publisher_wire_validate(good.data(), good.size(), kScope + 1), 0);
  EXPECT_EQ(od_render_movie_publisher_wire_validate(good.data(), good.size(), 0), 9);
}

}  // namespace
