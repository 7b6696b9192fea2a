// The native savestate chunk "ODCP" over the real VRAM journal, VRAM
// resources, movie publisher, surface graph, UI resources and repository:
// its header refusals and failure stages, the fault injection, cancel, the
// two commits and the movie frame that is the native target.
#include <cstring>
#include <functional>

#include "checkpoint_fixture.h"
#include "game/authority/frames/native_checkpoint.h"
#include "game/authority/render_authority_state.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/movie_publisher.h"
#include "game/native_render/vram/vram_journal.h"

using namespace checkpoint_test;

namespace {

// The presentation's own epoch, a separate counter from the epoch in the authority state that the
// other tests read.
uint64_t presentation_epoch() {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  return d.epoch;
}

TEST_F(NativeCheckpoint, WritesTheHeaderAndTheSectionsInOrder) {
  const Sections sections = write_sections();
  const std::vector<uint8_t> chunk = write_chunk();
  ASSERT_FALSE(chunk.empty());
  // The magic is followed by version 6 as a little-endian 32-bit number.
  EXPECT_EQ(std::memcmp(chunk.data(), "ODCP\x06\0\0\0", 8), 0);
  EXPECT_EQ(get64(&chunk[8]), chunk.size());
  // The sections lie one after another behind the header without padding. Their sizes are at bytes
  // 16, 24, 32, 40 and 48, the journal's first and the UI resources' last.
  size_t at = OD_RENDER_CHECKPOINT_HEADER;
  for (int i = 0; i < 5; ++i) {
    // Asserted before the compare, so a wrong size ends the test instead of letting memcmp run
    // past the chunk.
    ASSERT_EQ(get64(&chunk[16 + 8 * i]), sections.bytes[i].size()) << i;
    EXPECT_EQ(std::memcmp(&chunk[at], sections.bytes[i].data(), sections.bytes[i].size()), 0) << i;
    at += sections.bytes[i].size();
  }
  EXPECT_EQ(get64(&chunk[56]), 0u);  // no native target resource

  // One byte too many is refused too: the length has to be exactly what the chunk needs.
  std::vector<uint8_t> other(chunk.size() + 1);
  EXPECT_FALSE(psx_od_render_auth_checkpoint_write(other.data(), other.size()));
  EXPECT_FALSE(psx_od_render_auth_checkpoint_write(nullptr, chunk.size()));
}

// Each edit works on a fresh copy of a good chunk, so the stage belongs to that edit alone. Stages
// 1 and 2 come from the header, before a section is unpacked. The journal starts at byte 64, so
// changing byte 67 damages its contents (6). Flag 1 passes the header checks but fails at 11,
// because the chunk holds no movie frame for the target.
TEST_F(NativeCheckpoint, RefusedChunksNameTheirStage) {
  const std::vector<uint8_t> good = write_chunk();
  ASSERT_FALSE(good.empty());
  const uint64_t ui_size = get64(&good[48]);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    uint32_t stage;  // 0: accepted
  } cases[] = {
      {"63 bytes", [](std::vector<uint8_t>& c) { c.resize(63); }, 1},
      {"version 5", [](std::vector<uint8_t>& c) { c[4] = 5; }, 1},
      {"the magic", [](std::vector<uint8_t>& c) { c[3] = 'Q'; }, 1},
      {"a total one more than the length", [](std::vector<uint8_t>& c) { put64(&c[8], c.size() + 1); }, 2},
      {"flag 2", [](std::vector<uint8_t>& c) { c[56] = 2; }, 2},
      {"a flag byte beyond the first", [](std::vector<uint8_t>& c) { c[60] = 1; }, 2},
      {"sizes one byte short of the total", [&](std::vector<uint8_t>& c) { put64(&c[48], ui_size - 1); }, 2},
      {"a journal size past the chunk", [](std::vector<uint8_t>& c) { put64(&c[16], c.size()); }, 2},
      {"a damaged journal", [](std::vector<uint8_t>& c) { c[64 + 3] ^= 1; }, 6},
      {"flag 1 without a movie frame", [](std::vector<uint8_t>& c) { c[56] = 1; }, 11},
      {"flag 0 without a movie frame", [](std::vector<uint8_t>&) {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> chunk = good;
    c.edit(chunk);
    const Sections before = write_sections();
    // A non-null value that points at no real staging: prepare has to overwrite it with null when
    // it refuses, or the cancel below would be handed a bad pointer.
    OdRenderCheckpointStaging* staging = reinterpret_cast<OdRenderCheckpointStaging*>(&chunk);
    const bool ok = psx_od_render_auth_checkpoint_prepare(chunk.data(), chunk.size(), &staging);
    EXPECT_EQ(ok, c.stage == 0) << c.name;
    EXPECT_EQ(psx_od_render_auth_checkpoint_failure_stage(), c.stage) << c.name;
    EXPECT_EQ(staging != nullptr, ok) << c.name;
    // Runs for refused rows as well, where staging is null, so cancel has to accept null.
    psx_od_render_auth_checkpoint_cancel(staging);
    // Nothing is held and nothing changed.
    EXPECT_NE(psx_od_render_auth_checkpoint_size(), 0u) << c.name;
    EXPECT_TRUE(write_sections() == before) << c.name;
  }

  OdRenderCheckpointStaging* staging = nullptr;
  EXPECT_FALSE(psx_od_render_auth_checkpoint_prepare(nullptr, good.size(), &staging));
  EXPECT_EQ(psx_od_render_auth_checkpoint_failure_stage(), 1u);
  EXPECT_FALSE(psx_od_render_auth_checkpoint_prepare(good.data(), good.size(), nullptr));
  // A null output is refused without naming a stage. Stage 0 by itself therefore does not prove
  // success; the returned bool has to be checked as well.
  EXPECT_EQ(psx_od_render_auth_checkpoint_failure_stage(), 0u);
}

// Some steps share a stage: faults 3, 5 and 6 all end at 12, while fault 4 ends at 13. A stage
// therefore narrows down where a restore failed, but does not always name one step.
TEST_F(NativeCheckpoint, EachInjectedFaultFailsItsStepOnce) {
  const std::vector<uint8_t> chunk = write_chunk();
  ASSERT_FALSE(chunk.empty());
  const struct {
    uint32_t fault, stage;
  } cases[] = {{1, 9}, {2, 10}, {3, 12}, {4, 13}, {5, 12}, {6, 12}};
  for (const auto& c : cases) {
    const Sections before = write_sections();
    // A prepare may fail after it has staged resources. The counts of entries and capabilities
    // show whether it gave them back, which the section bytes need not reveal.
    RepositoryDiagnostics repository_before{};
    od_render_resource_repository_diagnostics(&repository_before);
    psx_od_render_auth_runtime_test_fail_checkpoint_restore(c.fault);
    OdRenderCheckpointStaging* staging = nullptr;
    EXPECT_FALSE(psx_od_render_auth_checkpoint_prepare(chunk.data(), chunk.size(), &staging)) << c.fault;
    EXPECT_EQ(psx_od_render_auth_checkpoint_failure_stage(), c.stage) << c.fault;
    EXPECT_TRUE(write_sections() == before) << c.fault;
    RepositoryDiagnostics repository_after{};
    od_render_resource_repository_diagnostics(&repository_after);
    EXPECT_EQ(repository_after.entries_in_use, repository_before.entries_in_use) << c.fault;
    EXPECT_EQ(repository_after.active_capabilities, repository_before.active_capabilities) << c.fault;

    // The same chunk now prepares, so the fault is used up by one attempt and does not have to be
    // switched off.
    ASSERT_TRUE(psx_od_render_auth_checkpoint_prepare(chunk.data(), chunk.size(), &staging)) << c.fault;
    // A prepared restore holds the authority lock, so it is cancelled before the next row begins.
    psx_od_render_auth_checkpoint_cancel(staging);
  }
}

TEST_F(NativeCheckpoint, CommitRestoresTheSavedSections) {
  const std::vector<uint8_t> chunk = write_chunk();
  ASSERT_FALSE(chunk.empty());
  SurfaceGraphSnapshot saved{};
  od_render_surface_graph_snapshot(&saved);
  // Read before the reset, because the restored generation is measured against it further down.
  VramJournalSnapshot journal_before{};
  od_render_vram_journal_snapshot(&journal_before);
  // Empties the live graph and journal, so that matching values afterwards must have come from the
  // chunk.
  od_render_surface_graph_reset();
  od_render_vram_journal_reset();
  // Read after the resets, so the step of one below belongs to the restore alone.
  const uint64_t epoch = od_render_auth_state().epoch;

  ASSERT_TRUE(psx_od_render_auth_checkpoint_restore(chunk.data(), chunk.size()));
  EXPECT_EQ(psx_od_render_auth_checkpoint_failure_stage(), 0u);
  SurfaceGraphSnapshot restored{};
  od_render_surface_graph_snapshot(&restored);
  EXPECT_EQ(restored.nodes, saved.nodes);
  EXPECT_EQ(restored.restored, 1u);
  VramJournalSnapshot journal{};
  od_render_vram_journal_snapshot(&journal);
  EXPECT_EQ(journal.written_texels, 8u);
  EXPECT_EQ(journal.content_generation, journal_before.content_generation + 1);
  // The restore is a scene boundary: a new epoch owns what came back.
  EXPECT_EQ(od_render_auth_state().epoch, epoch + 1);
  EXPECT_EQ(od_render_auth_state().skip_next_restore_invalidation, 0);

  // The restored journal saves again as the saved texels and bitmaps; only
  // its generation (bytes 16 to 23 of the section) moved on.
  const std::vector<uint8_t> again = write_chunk();
  ASSERT_EQ(again.size(), chunk.size());
  // Skips the first 24 bytes of the journal section, since the generation in bytes 16 to 23 is
  // expected to differ. It is checked on its own below.
  const size_t section = OD_RENDER_CHECKPOINT_HEADER, rest = 24;
  EXPECT_EQ(std::memcmp(&again[section + rest], &chunk[section + rest], get64(&chunk[16]) - rest), 0);
  EXPECT_EQ(get64(&again[section + 16]), journal_before.content_generation + 1);
}

TEST_F(NativeCheckpoint, BootRestoreCommitInvalidatesTheTimelineFirst) {
  const std::vector<uint8_t> chunk = write_chunk();
  ASSERT_FALSE(chunk.empty());
  const uint64_t epoch = presentation_epoch();
  OdRenderCheckpointStaging* staging = nullptr;
  // Prepare by itself leaves the live state alone; the commit that follows makes the change and
  // uses up the staging.
  ASSERT_TRUE(psx_od_render_auth_checkpoint_prepare(chunk.data(), chunk.size(), &staging));
  psx_od_render_auth_checkpoint_commit_boot_restore(staging);
  EXPECT_GT(presentation_epoch(), epoch);
  // The whole-VRAM event that follows the load keeps what the chunk restored.
  EXPECT_EQ(od_render_auth_state().skip_next_restore_invalidation, 1);
  VramJournalSnapshot journal{};
  od_render_vram_journal_snapshot(&journal);
  EXPECT_EQ(journal.written_texels, 8u);

  // The chunk is only read, so it can be prepared again after a commit.
  ASSERT_TRUE(psx_od_render_auth_checkpoint_prepare(chunk.data(), chunk.size(), &staging));
  psx_od_render_auth_checkpoint_commit(staging);
  EXPECT_EQ(od_render_auth_state().skip_next_restore_invalidation, 0);
}

// A published 4 x 2 movie frame, acquired and made the native target.
ResourceRef movie_frame_as_native_target() {
  ResourceCapabilityDesc d{};
  d.kind = OD_RENDER_CAPABILITY_IMPORTER;
  d.holder = 0x40;
  d.authority_level = 2;
  d.lifetime_class = 4;
  d.owner_scope = 0x5C0FE;
  d.access = 4;
  d.importer_artifact.image_size = 0x1000;
  d.importer_artifact.image_digest[0] = 1;
  CapabilityRef cap{};
  // Non-fatal checks throughout, because gtest's fatal assertions cannot be used in a function
  // that returns a value.
  EXPECT_EQ(od_render_resource_capability_register(&d, &cap), 0);
  MovieFrameRequest r{};
  r.resource_id = 0xF11A;
  r.owner_kind = 1;
  // The request names the capability just registered and repeats its owner scope, so the two have
  // to be changed together.
  r.holder = cap.holder;
  r.capability_id = cap.capability_id;
  r.owner_scope = 0x5C0FE;
  r.width = 4;
  r.height = 2;
  r.strip_count = 1;
  // 4 x 2 pixels at two bytes each make 16 bytes, and the single strip written below supplies all
  // of them.
  r.frame_bytes = 16;
  const std::vector<uint8_t> bytes(16, 0x5A);
  uint32_t token = 0;
  MovieFramePublication p{};
  // The token ties the three steps together: begin hands it out, the strip is written under it,
  // and publish turns it into the resource the reference names.
  EXPECT_EQ(od_render_movie_frame_begin(&r, &token), 0);
  EXPECT_EQ(od_render_movie_frame_write_strip(token, 0, 0, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(od_render_movie_frame_publish(token, &p), 0);
  ResourceView view{};
  EXPECT_EQ(od_render_resource_view(p.ref.identity_id, p.ref.generation, &view), 0);
  // The frame is acquired before it is adopted, with the digest its view reports, so the native
  // target has a hold on the resource that its release can give up.
  EXPECT_EQ(od_render_resource_acquire_current(p.ref.identity_id, p.ref.generation, view.digest, nullptr), 0);
  od_render_auth_adopt_native_target_resource(p.ref, view.digest);
  return p.ref;
}

TEST_F(NativeCheckpoint, TheNativeTargetMovieFrameComesBackWithTheChunk) {
  const ResourceRef frame = movie_frame_as_native_target();
  ASSERT_TRUE(od_render_auth_native_target_resource(nullptr, nullptr));
  const std::vector<uint8_t> chunk = write_chunk();
  ASSERT_FALSE(chunk.empty());
  EXPECT_EQ(chunk[56], 1);

  // Drops the live target first, so the one found after the restore must come from the chunk.
  od_render_auth_release_native_target_resource();
  ASSERT_TRUE(psx_od_render_auth_checkpoint_restore(chunk.data(), chunk.size()));
  ResourceRef target{};
  ASSERT_TRUE(od_render_auth_native_target_resource(&target, nullptr));
  // A reference kept from before the restore no longer names the target, so callers have to ask
  // for it again.
  EXPECT_NE(target.generation, frame.generation);  // the restored publication
}

}  // namespace
