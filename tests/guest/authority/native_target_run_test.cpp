// The native target end to end: the authority fixture's main program,
// translated with its bypass site at the drawing-environment routine, runs
// from reset in native work mode with start-up's authority setup. It builds
// two drawing-environment packets with the routine and sends each by DMA;
// the second has its drawing offset moved by the guest after the routine.
// The routine's entry reaches the native target through the facade and the
// composition's dispatch; the GPU's native-work environment hook (the
// host's adapter, behind a recorder) hands native work one VRAM-region
// operation with the routine's rectangle for the first packet and none for
// the second. The run is a child process of its own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "authority_symbols.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "guest_harness.h"
#include "host/run/native/native_work_setup.h"
#include "host/startup/hooks/hook_adapters.h"
#include "host/startup/hooks/native_authority.h"
#include "runtime/core/time/clock.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

// One call of the environment hook: the command's address and the native
// work operations it added.
struct HookCall {
  int64_t address;
  uint64_t added;
};

struct TargetRun {
  int setup;  // machine, program, mode control, authority and native work
  int passed;
  uint32_t calls;
  HookCall call[4];
  uint32_t operations;  // in the flushed commit
  SourceCommitNativeOperation operation[4];
};
TargetRun* g_run;

uint64_t operations() {
  NativeWorkSnapshot s{};
  od_render_native_work_snapshot(&s);
  return s.operation_count;
}

int environment_hook(int64_t address, const GpuGp0Source* source) {
  const uint64_t before = operations();
  const int answer = psx_host_native_work_environment(address, source);
  if (g_run->calls < 4) g_run->call[g_run->calls] = {address, operations() - before};
  ++g_run->calls;
  return answer;
}

int describe(NativeWorkDescription* out) {
  out->source_key = SourceCommitSourceKey{1, {0, 0}, {0, 0}, 0};
  out->display.width = 320;
  out->display.height = 240;
  out->display.aspect_x = 4;
  out->display.aspect_y = 3;
  out->scene_generation = 1;
  out->frame_span = 1;
  return 1;
}
int no_wait(void*) { return 0; }
void no_notify(void*) {}

bool passed() {
  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    if (line.rfind("FAIL", 0) == 0) return false;
    passes += line.rfind("PASS authority", 0) == 0;
  }
  return passes == 1;
}

void run_child(TargetRun& out) {
  unsetenv("PSX_FORCE_INTERP");
  g_run = &out;
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) return;
  gpu_init();
  dma_init();
  if (!guest::sideload_exe(GUEST_EXE, error)) return;
  if (!host_native_mode_control_init(false, false)) return;
  if (host_native_authority_setup(2) != -1) return;
  psx_od_render_auth_set_native_work_mode(1);
  od_render_semantic_presentation_reset();
  if (od_render_presentation_lifecycle_claim_open(11) != 0) return;
  if (od_render_timeline_source_boundary(1, psx_get_cycle_count()) != 0) return;
  const NativeWorkHostServices services{describe, no_wait, no_notify, nullptr, nullptr};
  if (od_render_native_work_configure(&services) != 1) return;
  out.setup = 1;
  gpu_set_native_work_environment_hook(environment_hook);
  guest::run_from_reset(ctx);
  gpu_set_native_work_environment_hook(nullptr);
  out.passed = passed();
  if (!od_render_native_work_flush(0, psx_get_cycle_count())) return;
  SourceCommitHeader h{};
  if (od_render_source_commit_header_copy(od_render_source_queue_peek(0), &h) != 0) return;
  out.operations = h.native_operation_count;
  for (uint32_t i = 0; i < h.native_operation_count && i < 4; ++i)
    od_render_source_commit_copy_native_operation(od_render_source_queue_peek(0), i, &out.operation[i]);
}

TEST(GuestNativeTarget, TheRoutinesPacketReachesNativeWorkAsOneTargetAndTheMovedOneNot) {
  static TargetRun r;
  r = TargetRun{};
  ASSERT_TRUE(guest::run_in_child(&r, sizeof r, [](void* record) { run_child(*static_cast<TargetRun*>(record)); }));
  ASSERT_EQ(r.setup, 1);
  EXPECT_EQ(r.passed, 1) << "the program's PASS line";

  // One E3 word per packet reaches the hook, at the packet's first GP0 word.
  ASSERT_EQ(r.calls, 2u);
  EXPECT_EQ(r.call[0].address, int64_t((AUTHORITY_PACKET + 4) & 0x1FFFFC));
  EXPECT_EQ(r.call[0].added, 1u) << "the routine's packet is a target";
  EXPECT_EQ(r.call[1].address, int64_t((AUTHORITY_MOVED_PACKET + 4) & 0x1FFFFC));
  EXPECT_EQ(r.call[1].added, 0u) << "the moved offset no longer matches the routine's words";

  ASSERT_EQ(r.operations, 1u);
  const SourceCommitNativeOperation& op = r.operation[0];
  EXPECT_EQ(op.kind, OD_RENDER_NATIVE_VRAM_REGION);
  EXPECT_EQ(op.x, 0u);
  EXPECT_EQ(op.y, 0u);
  EXPECT_EQ(op.width, 320u);
  EXPECT_EQ(op.height, 240u);
}

}  // namespace
