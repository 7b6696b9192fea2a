// The savestate round trip through the slot requests on the demo booted
// from its disc, each run in a process of its own, every device digest
// compared:
// - run A asks for a save of slot 0 at VBlank 90, which the next safe point
//   takes (slot file, thumbnail, "savestate: SAVED slot 1 @ pc=..."), goes
//   on to VBlank 150 (digests D), then asks for a load of slot 0: the poll
//   resumes the guest at the loaded PC and the run goes on to the VBlank
//   numbered 150 again, counted from the loaded state;
// - run B queues the load of slot 0 before the guest starts, as
//   PSX_LOAD_SLOT does, so the first safe point loads it, and goes on to
//   VBlank 150: every digest as run A's after its load;
// - run C goes straight on without saving: D at VBlank 150, so taking a
//   save changes nothing.
// - run R has rewind on: its captures change nothing (D at VBlank 150);
//   there its snapshot of VBlank 90 is written to slot 0, chosen in the
//   browser and loaded by the next poll, and the snapshots newer than it
//   are gone; run B from that slot file reaches the same machine at VBlank
//   150 as the rewind load. (Rewind captures at the periodic safe points,
//   a slot save at the first check after its request, so the two capture
//   the demo's wait loop at different cycles.)
// At VBlank 90 the demo streams from the disc, and a load shortens the
// drive's pending read (the post-load boost), so the runs after a load
// differ from D. At VBlank 120 the drive is idle: a save and a load asked
// for together there run in that order in one poll, and at VBlank 180 the
// machine is exactly run C's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/temp_dir.h"
#include "guest_harness.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "state/savestate/boot_state.h"
#include "state/rewind/rewind.h"
#include "state/savestate/savestate.h"
#include "demo_machine.h"
#include "state_fixture.h"

using namespace state_test;
namespace fs = std::filesystem;

namespace {

// What a run does at which VBlank (0: never).
struct Plan {
  int save_at = 0;
  int load_at = 0;            // load slot 0 there (after taking that VBlank's digests)
  bool together = false;      // the load is asked for with the save
  bool load_at_start = false; // queued before the guest starts
  int stop_at = 150;          // counted from the loaded state after a load
  int mark[2] = {150, 0};     // VBlanks whose digests are taken
  bool rewind = false;        // rewind on; load_at loads its snapshot of VBlank 90
};

// What a run reports to the test process.
struct RunRecord {
  int ok;             // the run reached its end as planned
  int vblanks_at_stop;
  uint32_t save_pc;
  Digests first[2];   // at the marks, before any load
  Digests again[2];   // at the marks, counted from the loaded state
  char order[16];     // successful notifications in order: 's' save, 'l' load
  char saved_line[160];
  char error[160];
  // Rewind: the strip's ticks just after the load, whether the ring still
  // holds the loaded tick and the newest tick before the load, and the
  // tick of the first capture asked for after the load.
  uint32_t strip_after_load[64];
  uint32_t strip_count;
  int ring_has_loaded, ring_has_newest;
  uint32_t newest_before, next_due;
};

constexpr int kLoadedAt = 90;  // the count a load at the first safe point resumes at
// A frame is noted before the guest starts, so the snapshot of tick t is
// taken at the first safe point after VBlank t - 1.
constexpr uint32_t kRewindTick = 91;

Plan s_plan;
RunRecord* s_rec;
PsxCpuContext s_ctx;
int s_vblanks;
int s_vblanks_at_save;  // the count the save was taken at, which a load brings back
bool s_loaded;

bool load_planned() { return s_plan.load_at || s_plan.together || s_plan.load_at_start; }

// At the first VBlank after a rewind load: what the strip and ring hold.
void note_rewind_after_load() {
  s_rec->strip_count = psx_rewind_retained();
  for (uint32_t i = 0; i < s_rec->strip_count && i < 64; ++i) psx_rewind_strip_tick(i, &s_rec->strip_after_load[i]);
  s_rec->ring_has_loaded = psx_rewind_has_snapshot(kRewindTick);
  s_rec->ring_has_newest = psx_rewind_has_snapshot(s_rec->newest_before);
}

// Chooses the snapshot of kRewindTick in the browser.
void choose_rewind_snapshot() {
  psx_rewind_toggle();
  uint32_t tick = 0;
  int index = -1;
  for (uint32_t i = 0; psx_rewind_strip_tick(i, &tick); ++i) {
    if (tick == kRewindTick) index = int(i);
    s_rec->newest_before = tick;
  }
  uint64_t size = 0;
  const auto* image = static_cast<const uint8_t*>(psx_rewind_snapshot_image(kRewindTick, &size));
  if (!image || !savestate_write_slot(0, image, size_t(size)))
    std::snprintf(s_rec->error, sizeof s_rec->error, "snapshot of tick %u not written", kRewindTick);
  if (index < 0 || !psx_rewind_move(index - int(psx_rewind_selected())) || !psx_rewind_accept())
    std::snprintf(s_rec->error, sizeof s_rec->error, "no snapshot of tick %u", kRewindTick);
}

void on_vblank() {
  ++s_vblanks;
  if (s_plan.rewind) {
    if (s_loaded && s_rec->strip_count == 0) note_rewind_after_load();
    psx_rewind_note_frame();
    if (s_loaded && !s_rec->next_due && psx_rewind_capture_requested()) s_rec->next_due = psx_rewind_frame();
  }
  if (s_vblanks == s_plan.save_at && !s_loaded) {
    savestate_request_save(0);
    if (s_plan.together) savestate_request_load(0);
  }
  for (int i = 0; i < 2; ++i)
    if (s_vblanks == s_plan.mark[i]) (s_loaded ? s_rec->again[i] : s_rec->first[i]) = digests(s_ctx);
  if (s_vblanks == s_plan.load_at && !s_loaded) {
    if (s_plan.rewind) choose_rewind_snapshot();
    else savestate_request_load(0);
    return;
  }
  if (s_vblanks >= s_plan.stop_at && (s_loaded || !load_planned())) psx_request_stop();
}

void copy_line(char (&out)[160], const std::string& text, const char* begins) {
  const size_t at = text.find(begins);
  if (at == std::string::npos) return;
  std::snprintf(out, sizeof out, "%s", text.substr(at, text.find('\n', at) - at).c_str());
}

// Runs the demo with the plan in a child process, with fresh memory cards.
RunRecord run(const Plan& plan, const fs::path& dir, const char* name) {
  const fs::path cards = dir / (std::string("cards-") + name);
  fs::create_directories(cards);
  RunRecord out{};
  const bool exited = guest::run_in_child(&out, sizeof out, [&](void* record) {
    s_rec = static_cast<RunRecord*>(record);
    s_plan = plan;
    std::string error;
    if (!boot_demo_machine(s_ctx, cards.c_str(), error)) {
      std::snprintf(s_rec->error, sizeof s_rec->error, "%s", error.c_str());
      return;
    }
    savestate_configure((dir / "saves").c_str(), memory_get_bios_checksum(), kEntry, "openbios", 0);
    if (plan.rewind) {
      psx_rewind_set_enabled(1);
      psx_rewind_configure(memory_get_bios_checksum(), kEntry);
      psx_rewind_note_frame();
    }
    testing::internal::CaptureStderr();
    if (plan.load_at_start && !savestate_request_load(0)) std::snprintf(s_rec->error, sizeof s_rec->error, "refused");
    s_vblanks = 0;
    psx_interrupts_set_vblank_host_hook(on_vblank);
    guest::run_from_reset(s_ctx);
    copy_line(s_rec->saved_line, testing::internal::GetCapturedStderr(), "savestate: SAVED");
    s_rec->vblanks_at_stop = s_vblanks;
    s_rec->save_pc = savestate_last_save_pc();
    s_rec->ok = !s_rec->error[0];
    psx_rewind_shutdown();
  });
  if (!exited) std::snprintf(out.error, sizeof out.error, "the run's process failed");
  return out;
}

}  // namespace

// The test's front end: a finished save notes the count it was taken at,
// and a load puts the count back to it.
extern "C" void psx_frontend_on_savestate_notify(int op, int, int ok) {
  if (!ok) return;
  const size_t n = std::strlen(s_rec->order);
  if (n + 1 < sizeof s_rec->order) s_rec->order[n] = op ? 'l' : 's';
  if (op == 0) s_vblanks_at_save = s_vblanks;
}
extern "C" void psx_frontend_on_savestate_loaded(void) {
  s_loaded = true;
  s_vblanks = s_plan.load_at_start ? kLoadedAt : s_plan.rewind ? int(kRewindTick) - 1 : s_vblanks_at_save;
}

// Runs A and C are shared by the cases that compare with them, each made
// once per process when first needed.
class DemoSlots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir = new TempDir; }
  static void TearDownTestSuite() {
    delete dir;
    delete a;
    delete c;
    a = c = nullptr;
  }
  static const RunRecord& run_a() {
    if (!a) {
      Plan plan;
      plan.save_at = 90;
      plan.load_at = 150;
      a = new RunRecord(run(plan, dir->path(), "a"));
    }
    return *a;
  }
  static const RunRecord& run_c() {
    if (!c) {
      Plan plan;
      plan.stop_at = 180;
      plan.mark[1] = 180;
      c = new RunRecord(run(plan, dir->path() / "c", "c"));
    }
    return *c;
  }
  static std::string slot_file(const char* extension) {
    return (dir->path() / "saves/openbios" / ("state_80010000_slot00." + std::string(extension))).string();
  }
  static TempDir* dir;
  static RunRecord *a, *c;
};
TempDir* DemoSlots::dir;
RunRecord *DemoSlots::a, *DemoSlots::c;

TEST_F(DemoSlots, SaveAskedAtVblank90IsTakenAtTheNextSafePointAndChangesNothing) {
  const RunRecord& a = run_a();
  ASSERT_EQ(a.ok, 1) << a.error;
  ASSERT_EQ(run_c().ok, 1) << run_c().error;
  EXPECT_STREQ(a.order, "sl");
  ASSERT_NE(a.save_pc, 0u);
  char line[160];
  std::snprintf(line, sizeof line, "savestate: SAVED slot 1 @ pc=0x%08X -> %s", a.save_pc, slot_file("pst").c_str());
  EXPECT_STREQ(a.saved_line, line);
  EXPECT_GT(fs::file_size(slot_file("pst")), size_t(BOOT_STATE_HEADER_BYTES));
  EXPECT_EQ(fs::file_size(slot_file("thumb")), size_t(SAVESTATE_THUMB_PAIRED_BYTES));
  EXPECT_EQ(differing(a.first[0], run_c().first[0]), "");
}

TEST_F(DemoSlots, LoadAfterTheSaveAndLoadAtTheFirstSafePointResumeTheSameMachine) {
  ASSERT_EQ(run_a().ok, 1) << run_a().error;
  EXPECT_EQ(run_a().vblanks_at_stop, 150);
  Plan b;
  b.load_at_start = true;
  const RunRecord from_start = run(b, dir->path(), "b");
  ASSERT_EQ(from_start.ok, 1) << from_start.error;
  EXPECT_STREQ(from_start.order, "l");
  EXPECT_EQ(differing(from_start.again[0], run_a().again[0]), "");
  EXPECT_TRUE(from_start.again[0] == run_a().again[0]);
}

TEST_F(DemoSlots, SaveAndLoadAskedTogetherRunInThatOrderAndRestoreTheMachineExactly) {
  ASSERT_EQ(run_c().ok, 1) << run_c().error;
  Plan both;
  both.save_at = 120;
  both.together = true;
  both.stop_at = 180;
  both.mark[0] = 180;
  const RunRecord r = run(both, dir->path() / "both", "both");
  ASSERT_EQ(r.ok, 1) << r.error;
  EXPECT_STREQ(r.order, "sl");
  EXPECT_EQ(differing(r.again[0], run_c().first[1]), "");
  EXPECT_TRUE(r.again[0] == run_c().first[1]);
}

TEST_F(DemoSlots, RewindToTheSnapshotOfVblank90ResumesTheMachineOfItsSlotFile) {
  ASSERT_EQ(run_c().ok, 1) << run_c().error;
  Plan r;
  r.rewind = true;
  r.load_at = 150;
  const RunRecord rw = run(r, dir->path() / "rewind", "rewind");
  ASSERT_EQ(rw.ok, 1) << rw.error;
  EXPECT_EQ(differing(rw.first[0], run_c().first[0]), "");
  Plan b;
  b.load_at_start = true;
  const RunRecord from_slot = run(b, dir->path() / "rewind", "rewind-slot");
  ASSERT_EQ(from_slot.ok, 1) << from_slot.error;
  EXPECT_EQ(differing(rw.again[0], from_slot.again[0]), "");
  EXPECT_TRUE(rw.again[0] == from_slot.again[0]);
  // Only the snapshots up to the loaded one stay; the next capture is one
  // interval after it.
  ASSERT_GT(rw.strip_count, 0u);
  EXPECT_EQ(rw.strip_after_load[rw.strip_count - 1], kRewindTick);
  EXPECT_EQ(rw.strip_after_load[0], 1u);
  EXPECT_EQ(rw.ring_has_loaded, 1);
  EXPECT_GT(rw.newest_before, kRewindTick);
  EXPECT_EQ(rw.ring_has_newest, 0);
  EXPECT_EQ(rw.next_due, kRewindTick + 15);
}
