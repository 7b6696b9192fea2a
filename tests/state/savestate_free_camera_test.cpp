// A savestate round trip on the demo booted from its disc while the free
// camera flies its field (the demo's module word is 4 from its eighth
// frame), in a process of its own. The camera is updated once a VBlank, as
// the host frame does, with W held. The game's own control words are set
// before the field starts; a save asked for while flying is taken by the
// poll, which gives the game its camera back first. The game then changes
// its words and the camera freezes over the new ones; loading the slot
// (whose poll thaws first, writing the new words) must leave in RAM the
// words of the image together with the pose flown up to the save. Flying
// on from the loaded image freezes its words, and disabling gives them back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "config/temp_dir.h"
#include "demo_machine.h"
#include "game/authority/free_camera/free_camera.h"
#include "game/authority/free_camera/free_camera_internal.h"
#include "guest_harness.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/cpu/scheduler.h"
#include "state/savestate/savestate.h"
#include "state_fixture.h"

using namespace state_test;
namespace fc = free_camera;

namespace {

constexpr uint32_t kControl[5] = {0x800AF934, 0x800AF984, 0x800AF988, 0x800AF9D8, 0x800AFA28};
constexpr uint32_t kGameWords[5] = {7, 5, 3, 0x10, 0x55};
constexpr uint32_t kChangedWords[5] = {8, 6, 4, 0x20, 0x66};
constexpr uint32_t kEyeZ = 0x800AF888;

constexpr int kSaveAt = 40, kChangeAt = 50, kLoadAt = 60, kDisableAfterLoad = 5, kStopAfterLoad = 10;
// A run whose load has not completed by then has failed: stop it rather than
// let the demo play on.
constexpr int kGiveUpAt = 200;

struct RunRecord {
  int ok;
  char order[8];                  // 's' save, 'l' load, as notified
  int frozen_before_save;         // the camera held the field when the save was asked for
  uint32_t flying_before_save[5];
  uint32_t at_save[5];            // RAM when the save was taken
  int32_t eye_z_at_save;
  uint32_t after_load[5];         // RAM as the load left it
  int32_t eye_z_after_load;
  int frozen_after_load;
  uint32_t flying_after_load[5];  // the next update
  uint32_t disabled_after_load[5];
  char error[160];
};

RunRecord* s_rec;
PsxCpuContext s_ctx;
int s_vblanks;
int s_loaded_at;  // the VBlank count when the load completed, 0 before
uint64_t s_now;

void read_words(uint32_t (&out)[5]) {
  for (int i = 0; i < 5; ++i) out[i] = fc::read32(kControl[i]);
}

void set_enabled(bool on) {
  psx_free_camera_settings c{};
  psx_free_camera_get_settings(&c);
  c.enabled = on;
  psx_free_camera_set_settings(&c);
}

void on_vblank() {
  ++s_vblanks;
  s_now += 16;
  if (s_vblanks == 1)
    for (int i = 0; i < 5; ++i) fc::write32(kControl[i], kGameWords[i]);
  if (s_loaded_at && s_vblanks == s_loaded_at + 1) {
    read_words(s_rec->after_load);
    s_rec->eye_z_after_load = int32_t(fc::read32(kEyeZ));
    s_rec->frozen_after_load = fc::state().frozen;
  }
  psx_free_camera_update(nullptr, false);
  if (s_vblanks == kSaveAt) {
    s_rec->frozen_before_save = fc::state().frozen;
    read_words(s_rec->flying_before_save);
    if (!savestate_request_save(0)) std::snprintf(s_rec->error, sizeof s_rec->error, "save refused");
  }
  if (s_vblanks == kChangeAt) {
    set_enabled(false);
    for (int i = 0; i < 5; ++i) fc::write32(kControl[i], kChangedWords[i]);
    set_enabled(true);
    psx_free_camera_update(nullptr, false);
  }
  if (s_vblanks == kLoadAt && !s_loaded_at && !savestate_request_load(0))
    std::snprintf(s_rec->error, sizeof s_rec->error, "load refused");
  if (!s_loaded_at && !s_rec->error[0] && s_vblanks > kGiveUpAt)
    std::snprintf(s_rec->error, sizeof s_rec->error, "no load completed by VBlank %d", kGiveUpAt);
  if (s_rec->error[0]) {
    psx_request_stop();
    return;
  }
  if (!s_loaded_at) return;
  if (s_vblanks == s_loaded_at + 1) read_words(s_rec->flying_after_load);
  if (s_vblanks == s_loaded_at + kDisableAfterLoad) {
    set_enabled(false);
    read_words(s_rec->disabled_after_load);
  }
  if (s_vblanks >= s_loaded_at + kStopAfterLoad) psx_request_stop();
}

}  // namespace

extern "C" void psx_frontend_on_savestate_notify(int op, int, int ok) {
  const size_t n = std::strlen(s_rec->order);
  if (ok && n + 1 < sizeof s_rec->order) s_rec->order[n] = op ? 'l' : 's';
  if (ok && op == 0) {
    read_words(s_rec->at_save);
    s_rec->eye_z_at_save = int32_t(fc::read32(kEyeZ));
  }
}
extern "C" void psx_frontend_on_savestate_loaded(void) {
  // The update of this VBlank already ran; the words are read at the next.
  s_loaded_at = s_vblanks;
}

TEST(SavestateFreeCamera, ALoadedSlotHoldsTheGamesControlWordsAndTheFlownPose) {
  TempDir dir;
  RunRecord r{};
  const bool exited = guest::run_in_child(&r, sizeof r, [&](void* record) {
    s_rec = static_cast<RunRecord*>(record);
    std::string error;
    if (!boot_demo_machine(s_ctx, (dir.path() / "cards").c_str(), error)) {
      std::snprintf(s_rec->error, sizeof s_rec->error, "%s", error.c_str());
      return;
    }
    savestate_configure((dir.path() / "saves").c_str(), memory_get_bios_checksum(), kEntry, "openbios", 0);
    fc::HostSeam seam;
    seam.ticks = [] { return s_now; };
    seam.key_held = [](SDL_Scancode code) { return code == SDL_SCANCODE_W; };
    seam.mouse = [](float* x, float* y) {
      *x = *y = 0;
      return SDL_MouseButtonFlags(0);
    };
    seam.has_focus = [](SDL_Window*) { return true; };
    seam.netplay_active = [] { return 0; };
    seam.bindings_available = [] { return 1; };
    fc::set_host_seam(seam);
    s_now = 1000;
    psx_free_camera_init(reinterpret_cast<SDL_Window*>(0x1000));
    set_enabled(true);
    testing::internal::CaptureStderr();
    psx_interrupts_set_vblank_host_hook(on_vblank);
    guest::run_from_reset(s_ctx);
    testing::internal::GetCapturedStderr();
    s_rec->ok = !s_rec->error[0] && s_loaded_at;
  });
  ASSERT_TRUE(exited);
  ASSERT_EQ(r.ok, 1) << r.error;
  EXPECT_STREQ(r.order, "sl");
  ASSERT_EQ(r.frozen_before_save, 4);
  EXPECT_EQ(r.flying_before_save[0], 1u);
  EXPECT_EQ(r.flying_before_save[3], 0x8010u);
  EXPECT_EQ(r.flying_before_save[4], 0u);
  EXPECT_GT(r.eye_z_at_save, 0) << "W flew the eye along +z";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.at_save[i], kGameWords[i]) << "word " << i << ": the save's poll thawed first";
    EXPECT_EQ(r.after_load[i], kGameWords[i]) << "word " << i << " of the loaded image";
    EXPECT_EQ(r.disabled_after_load[i], kGameWords[i]) << "word " << i << " given back after the load";
  }
  EXPECT_EQ(r.eye_z_after_load, r.eye_z_at_save) << "the image holds the pose flown up to the save";
  EXPECT_EQ(r.frozen_after_load, -1) << "the load's poll thawed";
  EXPECT_EQ(r.flying_after_load[0], 1u) << "frozen again from the loaded image";
}
