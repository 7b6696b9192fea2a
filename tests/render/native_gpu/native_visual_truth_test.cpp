// The visual-truth check in child processes (its switch is read once per
// process): guest references captured from the emulated GPU's VRAM, paired
// with sealed commits and compared with the native picture after compile;
// the record ring, the failure list and the switch's values.
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "gl_test_context.h"
#include "render/native_gpu/compile/native_compile_source.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/diagnostics/native_capture.h"
#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/diagnostics/native_visual_truth.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "runtime/gpu/gpu.h"

using namespace commit_test;

namespace {

// Drives the emulated GPU and the native renderer with the same picture and checks what the
// comparison records. The path is: set up the guest display and VRAM, capture a guest reference,
// seal a native commit, capture its source, compile it, then read the record. The capture has to
// come before the source is captured, because that step pairs the two. Both sides carry this
// vblank and kCycle, which lets them match. Each test body runs in a forked child with its own
// renderer, services and records.
constexpr uint64_t kVblank = 51;

class VisualTruth : public CommitTest {
 protected:
  // Runs body in a child process with PSX_NATIVE_VISUAL_TRUTH set to value
  // (null: unset), with the renderer and services started there; true when
  // every expectation of the child held.
  bool child(const char* value, const std::function<void()>& body) {
    // Anything still buffered at the fork would be copied into the child and printed twice.
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      if (value) setenv("PSX_NATIVE_VISUAL_TRUTH", value, 1);
      else unsetenv("PSX_NATIVE_VISUAL_TRUTH");
      std::string error;
      EXPECT_TRUE(gl_test::start(1, &error, 320, 240)) << error;
      GlNativeCompileServices compile{};
      GlNativePresentServices present{};
      EXPECT_EQ(gl_renderer_native_init_services(&compile, &present), 1);
      body();
      gl_renderer_native_shutdown();
      gl_test::stop();
      fflush(stdout);
      // _exit leaves without running the exit handlers inherited from the parent. Expectation
      // failures live in the child's memory, so the exit code carries them across; a failed ASSERT
      // merely returns from body, and the shutdown above still runs.
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has not exited normally, so a crash counts as a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

// The guest shows 368 x 240 15-bit pixels from VRAM x 900 (wrapping to
// column 0 after 1023); its texels are a pattern.
uint16_t pattern(uint32_t x, uint32_t y) { return uint16_t((x * 7 + y * 131) & 0x7FFF); }

// The display start, mode and a horizontal range of 2,576 dots (368
// pixels at the 368 mode's divider of 7, 644 at 640's divider of 4).
void show_guest_display(uint32_t x, uint32_t mode) {
  gpu_write_gp1(0x06000000u | 0x200u | (0x200u + 2576u) << 12);
  gpu_write_gp1(0x05000000u | x);
  gpu_write_gp1(0x08000000u | mode);
  gpu_write_gp1(0x03000000u);
}

void fill_guest_vram() {
  uint16_t* vram = gpu_get_vram_ptr();
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 1024; ++x) vram[y * 1024 + x] = pattern(x, y);
}

// A native commit of the same frame that uploads the shown texels.
uint64_t native_frame(uint64_t sequence, uint16_t height = 240) {
  // The height reaches only the descriptor; the uploads below stay 240 rows high. That lets a
  // caller produce a size mismatch with unchanged texels.
  SemanticDisplayDescriptor d = display();
  d.width = 368, d.height = height, d.vram_x = 900, d.resolution_scale = 1;
  const SourceCommitIdentity id{kEpoch, sequence, kVblank, kCycle, kScene};
  const SourceCommitSourceKey key = source_key();
  uint64_t h = 0, sealed = 0;
  EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &h), 0u);
  EXPECT_EQ(od_render_source_commit_set_native_work(h, 1), 0u);
  // The shown span split where VRAM wraps: 900 + 124 = 1024, and the remaining 368 - 124 = 244
  // columns start again at 0.
  const struct {
    uint16_t x, w;
  } parts[] = {{900, 124}, {0, 244}};
  for (const auto& p : parts) {
    std::vector<uint16_t> px(size_t(p.w) * 240);
    for (uint32_t y = 0; y < 240; ++y)
      for (uint32_t x = 0; x < p.w; ++x) px[y * p.w + x] = pattern(p.x + x, y);
    SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_UPLOAD, p.x, 0, p.w, 240);
    op.pixels = upload_pixels(px, p.w, 240);
    EXPECT_EQ(od_render_source_commit_append_native_operation(h, &op), 0u);
  }
  EXPECT_EQ(od_render_source_commit_seal(h, &sealed), 0u);
  return sealed;
}

void pair_and_compile(uint64_t sealed) {
  SourceCommitHeader h{};
  ASSERT_EQ(od_render_source_commit_header_copy(sealed, &h), 0u);
  EXPECT_EQ(gl_renderer_native_capture_source(sealed, &h), 1);
  GlNativeCompileResult r{};
  GlNativeHandle compiled = 0;
  int result = 3;
  // Result 3 means the compile isn't finished, so it is asked again after a millisecond. The cap
  // of 30,000 tries makes a stuck compile fail the test after about half a minute or more instead
  // of hanging it.
  for (int i = 0; i < 30000 && result == 3; ++i) {
    result = gl_renderer_native_compile_source(sealed, &r, &compiled, 0);
    if (result == 3) SDL_Delay(1);
  }
  EXPECT_EQ(result, 1);
}

// The argument is the record's place in the order of pairing, counted from 0, not the commit's
// sequence: native_frame(1) is found at record(0).
GlNativeGuestReference record(uint64_t sequence) {
  GlNativeGuestReference r{};
  EXPECT_EQ(gl_renderer_native_guest_reference_get(sequence, &r), 1);
  return r;
}

void compares_with_the_guests_frame() {
    show_guest_display(900, 0x40);  // 368 wide, 15-bit
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 368);
    ASSERT_EQ(info.height, 240);
    fill_guest_vram();
    {
      SCOPED_TRACE("an identical picture matches");
      EXPECT_EQ(gl_renderer_native_capture_guest_reference(kVblank, kCycle), 1);
      pair_and_compile(native_frame(1));
      const GlNativeGuestReference r = record(0);
      EXPECT_EQ(r.matched, 1);
      EXPECT_EQ(r.flags, 0u);
      EXPECT_EQ(r.difference_count, 0u);
      EXPECT_EQ(r.guest_digest, r.native_digest);
      EXPECT_EQ(r.guest_width, 368u);
    }
    {
      SCOPED_TRACE("three differing pixels");
      uint16_t* vram = gpu_get_vram_ptr();
      const uint32_t spots[3][2] = {{2, 3}, {10, 3}, {5, 7}};
      // Flipping the five low bits changes the texel whatever its value, so each spot is sure to
      // differ. Spot (2, 3) is VRAM column 902, row 3.
      for (const auto& s : spots) vram[s[1] * 1024 + 900 + s[0]] ^= 0x1F;
      EXPECT_EQ(gl_renderer_native_capture_guest_reference(kVblank, kCycle), 1);
      pair_and_compile(native_frame(2));
      const GlNativeGuestReference r = record(1);
      EXPECT_EQ(r.matched, 0);
      EXPECT_EQ(r.flags, 16u);
      EXPECT_EQ(r.difference_count, 3u);
      EXPECT_EQ(r.stored_differences, 3);
      // The box is left, top, right, bottom, with both ends included: x runs over 2, 10 and 5, y
      // over 3, 3 and 7, giving 2, 3, 10, 7.
      EXPECT_EQ(r.box[0], 2u);
      EXPECT_EQ(r.box[1], 3u);
      EXPECT_EQ(r.box[2], 10u);
      EXPECT_EQ(r.box[3], 7u);
      EXPECT_EQ(r.difference_x[2], 5);
      EXPECT_EQ(r.difference_y[2], 7);
      // Puts the pattern back, so the next case differs from the guest in height alone.
      fill_guest_vram();
    }
    {
      SCOPED_TRACE("another height: flag 4");
      EXPECT_EQ(gl_renderer_native_capture_guest_reference(kVblank, kCycle), 1);
      pair_and_compile(native_frame(3, 239));
      const GlNativeGuestReference r = record(2);
      EXPECT_EQ(r.flags, 4u);
      EXPECT_EQ(r.difference_count, 0u);
    }
    // The second and third comparisons failed; the matching first one is not counted.
    EXPECT_EQ(gl_renderer_native_guest_reference_failure_total(), 2u);
    {
      SCOPED_TRACE("a capture while the display is off drops the pending picture");
      EXPECT_EQ(gl_renderer_native_capture_guest_reference(kVblank, kCycle), 1);
      // Turns the display off while the capture just made is still unpaired. The next capture
      // returns 0 and clears it, without counting a failure.
      gpu_write_gp1(0x03000001u);
      EXPECT_EQ(gl_renderer_native_capture_guest_reference(kVblank + 1, kCycle), 0);
      SDL_LockMutex(g_nsv.mutex);
      EXPECT_EQ(g_guest.pending.pending, 0);
      EXPECT_EQ(g_guest.capture_failures, 0u);
      SDL_UnlockMutex(g_nsv.mutex);
    }
}

TEST_F(VisualTruth, ComparesTheNativePictureWithTheGuestsFrame) {
  EXPECT_TRUE(child("1", compares_with_the_guests_frame));
}

// The 24-bit capture reads each row as 2,048 bytes: pixels whose last byte
// falls past it are 0.
TEST_F(VisualTruth, A24BitCaptureStopsAtTheRowsEnd) {
  EXPECT_TRUE(child("1", [] {
    show_guest_display(512, 0x03 | 0x10);  // 640 wide, 24-bit
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 640);
    ASSERT_EQ(info.is_24bit, 1);
    fill_guest_vram();
    EXPECT_EQ(gl_renderer_native_capture_guest_reference(kVblank, kCycle), 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(gpu_get_vram_ptr());
    std::vector<uint32_t> expect(size_t(info.width) * info.height);
    for (int32_t y = 0; y < info.height; ++y)
      for (uint32_t j = 0; j < 640; ++j) {
        // Column 512 is byte 1024 of the row. Pixel 340 starts at 2044 and ends at 2046, so it is
        // read; pixel 341 starts at 2047 and would end at 2049, so it and the rest are 0, alpha
        // included.
        const uint32_t b = 1024 + 3 * j;
        const uint8_t* row = bytes + size_t(y) * 2048;
        expect[y * 640 + j] = b + 2 >= 2048 ? 0 : (row[b] | row[b + 1] << 8 | row[b + 2] << 16 | 0xFF000000u);
      }
    SDL_LockMutex(g_nsv.mutex);
    EXPECT_EQ(g_guest.pending.digest, native_image_digest(expect.data(), expect.size() * 4));
    EXPECT_EQ(g_guest.pending.width, 640u);
    SDL_UnlockMutex(g_nsv.mutex);
  }));
}

TEST_F(VisualTruth, RingAndFailureList) {
  EXPECT_TRUE(child("1", [] {
    // Seventeen failed comparisons (no picture) list sixteen.
    NativeSourceCopy* copy = static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy)));
    copy->target_width = 4, copy->target_height = 2;
    const uint32_t picture[8] = {};
    for (uint64_t s = 0; s < 17; ++s) {
      const uint64_t id[4] = {kEpoch, s + 1, kVblank, kCycle};
      SDL_LockMutex(g_nsv.mutex);
      // Pairs with no guest picture captured beforehand, so the record gets flag 1 and its
      // comparison fails.
      native_guest_reference_pair(id, kScene, 0);
      SDL_UnlockMutex(g_nsv.mutex);
      // The same identity as the pair above, with the sequence moving on each round, so each
      // comparison belongs to the record just made.
      copy->header.identity = SourceCommitIdentity{kEpoch, s + 1, kVblank, kCycle, kScene};
      native_visual_truth_compare(copy, picture, 1);
    }
    EXPECT_EQ(gl_renderer_native_guest_reference_failure_total(), 17u);
    uint64_t sequence = 0;
    GlNativeGuestReference r{};
    EXPECT_EQ(gl_renderer_native_guest_reference_failure_get(15, &sequence, &r), 1);
    // The list keeps the first sixteen failures while the total counts on to 17. Entry 15 gives
    // the record's index, 15, although its source sequence is 16.
    EXPECT_EQ(sequence, 15u);
    EXPECT_EQ(r.flags, 1u);
    EXPECT_EQ(gl_renderer_native_guest_reference_failure_get(16, &sequence, &r), 0);
    // 300 records: the first 44 are overwritten.
    for (uint64_t s = 17; s < 300; ++s) {
      const uint64_t id[4] = {kEpoch, s + 1, kVblank, kCycle};
      SDL_LockMutex(g_nsv.mutex);
      native_guest_reference_pair(id, kScene, 0);
      SDL_UnlockMutex(g_nsv.mutex);
    }
    EXPECT_EQ(gl_renderer_native_guest_reference_total(), 300u);
    // The ring holds 300 - 44 = 256 records, so indexes 44 to 299 can be read. Index 0 has been
    // overwritten and 300 isn't written yet.
    EXPECT_EQ(gl_renderer_native_guest_reference_get(0, &r), 0);
    EXPECT_EQ(gl_renderer_native_guest_reference_get(299, &r), 1);
    EXPECT_EQ(r.source_sequence, 300u);
    EXPECT_EQ(gl_renderer_native_guest_reference_get(300, &r), 0);
    free(copy);
  }));
}

TEST_F(VisualTruth, OnlyAOneTurnsItOn) {
  for (const char* value : {static_cast<const char*>(nullptr), "0", "yes"}) {
    SCOPED_TRACE(value ? value : "unset");
    EXPECT_TRUE(child(value, [] {
      // The display is switched on here, so the capture's 0 below comes from the switch and not
      // from a blank display.
      show_guest_display(0, 0x01);
      EXPECT_EQ(gl_renderer_native_guest_reference_enabled(), 0);
      EXPECT_EQ(gl_renderer_native_capture_guest_reference(kVblank, kCycle), 0);
      EXPECT_EQ(gl_renderer_native_guest_reference_total(), 0u);
      EXPECT_EQ(gl_renderer_native_guest_reference_failure_total(), 0u);
    }));
  }
}

}  // namespace
