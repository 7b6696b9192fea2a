// Native savestates end to end: the vram guest program runs through the
// test ROM with the host's VRAM-event adapter over the authority as the
// GPU's hook, in the native render mode with native work off and the
// checkpoint table start-up installs in that mode. In a first child process
// the program is saved in the middle of its run, at the VBlank it waits for
// after its copies;
// section 17 must carry the "ODCP" chunk. A second child, forked from the
// untouched test process, starts the machine anew and loads the state: each
// native section written again must give the saved bytes but for the words
// the restore stamps anew (generations and the movie publisher's
// discontinuity mark), and the same
// state with one section size of its chunk changed must be refused with the
// loader's message and leave the machine and the native sections as they
// were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/authority/frames/native_checkpoint.h"
#include "game/authority/render_authority.h"
#include "game/authority/composition/runtime_composition.h"
#include "guest_harness.h"
#include "host/startup/hooks/hook_adapters.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_vblank.h"
#include "state/savestate/boot_state.h"
#include "state/savestate/resume_pc.h"
#include "state/state_fixture.h"

namespace {

constexpr uint32_t kBiosId = 0x7E57B105u, kEntry = 0x80010000u;
constexpr size_t kImageCapacity = 8u << 20;
constexpr uint64_t kChunkSections = 5;  // journal, VRAM resources, movie publisher, surface graph, UI resources
const char* const kSectionNames[kChunkSections] = {"journal", "VRAM resources", "movie publisher", "surface graph",
                                                   "UI resources"};

// The words a restore stamps anew instead of taking them from the state:
// the journal's content generation (the live one + 1), the VRAM resources'
// scope (the restore generation) and journal generation, and the movie
// publisher's discontinuity mark (frame token, flags, reason, count and the
// observed flags and reason).
struct Restamped {
  uint32_t section, offset, width;
};
constexpr Restamped kRestamped[] = {{0, 16, 8}, {1, 16, 8}, {1, 24, 8}, {2, 16, 4},
                                    {2, 20, 4}, {2, 36, 4}, {2, 312, 8}, {2, 324, 4}, {2, 328, 4}};

uint64_t get64(const uint8_t* b) {
  uint64_t v = 0;
  std::memcpy(&v, b, 8);
  return v;
}

// The machine as start-up brings it up in the native render mode.
void native_machine(PsxCpuContext& ctx) {
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) _exit(10);
  gpu_init();
  dma_init();
  if (!ram_provenance_init(memory_get_ram_size())) _exit(11);
  ram_provenance_reset();
  ram_provenance_set_cpu_tracking(1);
  const od_render_host_services host = {psx_host_frame_count, psx_read_word, nullptr, nullptr, nullptr};
  if (!od_render_runtime_configure_host_services(&host) || !psx_od_render_auth_configure(2, nullptr, nullptr)) _exit(12);
  const BootStateNativeCheckpointHooks hooks = host_checkpoint_hooks(true);
  boot_state_set_native_checkpoint_hooks(&hooks);
}

std::vector<uint8_t> native_chunk() {
  std::vector<uint8_t> chunk(psx_od_render_auth_checkpoint_size());
  if (chunk.empty() || !psx_od_render_auth_checkpoint_write(chunk.data(), chunk.size())) chunk.clear();
  return chunk;
}

// The saving child's record.
struct Saved {
  uint32_t passes, fails, refused, copies;
  uint64_t size;
  uint8_t image[kImageCapacity];
};

PsxCpuContext g_ctx;
Saved* g_saved = nullptr;

void hook(const GpuVramEvent* e) {
  if (!psx_host_vram_event(e)) ++g_saved->refused;
  g_saved->copies += e->kind == GPU_VRAM_EVENT_COPY;
}

// The host's frame at the VBlank the program waits for after its copies.
void save_at_vblank() {
  if (!g_saved->copies || g_saved->size) return;
  uint8_t* buffer = nullptr;
  size_t length = 0;
  PsxCpuContext at = g_ctx;  // resuming where a slot save would
  at.pending_pc = state_pick_resume_pc(&g_ctx, 0, false).chosen;
  if (boot_state_save_buffer_raw(&at, kBiosId, kEntry, &buffer, &length) != 1 || length > kImageCapacity) return;
  std::memcpy(g_saved->image, buffer, length);
  g_saved->size = length;
  std::free(buffer);
}

// The loading child's record.
struct Loaded {
  int32_t damaged_result, result;
  char damaged_error[96];
  char error[96];
  uint8_t damaged_machine_unchanged, damaged_native_unchanged;
  uint8_t chunk_sizes_equal;
  uint8_t section_equal[kChunkSections];
  uint64_t fresh_generation, journal_generation, resources_journal_generation;
  uint32_t publisher_reason;
  uint64_t saved_discontinuities, publisher_discontinuities;
};

TEST(GuestVramSavestate, MidRunStateLoadsIntoAFreshProcess) {
  std::vector<uint8_t> saved_record(sizeof(Saved));
  ASSERT_TRUE(guest::run_in_child(saved_record.data(), saved_record.size(), [](void* record) {
    g_saved = static_cast<Saved*>(record);
    native_machine(g_ctx);
    gpu_set_vram_event_hook(hook);
    gpu_set_vblank_callback(save_at_vblank);
    std::string error;
    if (!guest::sideload_exe(GUEST_EXE, error)) _exit(13);
    guest::run_from_reset(g_ctx);
    gpu_set_vram_event_hook(nullptr);
    gpu_set_vblank_callback(nullptr);
    for (const std::string& line : guest::console_lines()) {
      g_saved->passes += line.rfind("PASS vram", 0) == 0;
      g_saved->fails += line.rfind("FAIL", 0) == 0;
    }
  }));
  const Saved& saved = *reinterpret_cast<const Saved*>(saved_record.data());
  EXPECT_EQ(saved.passes, 1u);
  EXPECT_EQ(saved.fails, 0u);
  EXPECT_EQ(saved.refused, 0u) << "the authority takes every event";
  ASSERT_GE(saved.copies, 2u);
  ASSERT_GT(saved.size, 0u) << "the writer saved at the VBlank after the copies";

  const std::vector<uint8_t> image(saved.image, saved.image + saved.size);
  state_test::Image parts(image);
  const state_test::Image::Section* native = parts.get(BOOT_STATE_SECTION_NATIVE_CHECKPOINT);
  ASSERT_NE(native, nullptr);
  ASSERT_EQ(native->flags, 0u);
  const std::vector<uint8_t> chunk = native->payload;
  ASSERT_GE(chunk.size(), uint64_t(OD_RENDER_CHECKPOINT_HEADER));
  ASSERT_EQ(std::memcmp(chunk.data(), "ODCP", 4), 0);
  EXPECT_EQ(state_test::get32(chunk, 4), OD_RENDER_CHECKPOINT_VERSION);
  ASSERT_GT(get64(&chunk[16]), 131072u) << "a journal with written texels";

  // The same state with the UI resources' size one larger.
  state_test::Image damaged_parts(image);
  state_test::put64(damaged_parts.get(BOOT_STATE_SECTION_NATIVE_CHECKPOINT)->payload, 48, get64(&chunk[48]) + 1);
  const std::vector<uint8_t> damaged = damaged_parts.bytes();

  Loaded loaded{};
  ASSERT_TRUE(guest::run_in_child(&loaded, sizeof loaded, [&](void* record) {
    Loaded& out = *static_cast<Loaded*>(record);
    PsxCpuContext ctx;
    native_machine(ctx);
    const state_test::Digests machine = state_test::digests(ctx);
    const std::vector<uint8_t> fresh = native_chunk();
    out.damaged_result = boot_state_load_buffer(damaged.data(), damaged.size(), kBiosId, kEntry, &ctx);
    std::snprintf(out.damaged_error, sizeof out.damaged_error, "%s", boot_state_last_load_error());
    out.damaged_machine_unchanged = state_test::differing(machine, state_test::digests(ctx)).empty();
    out.damaged_native_unchanged = !fresh.empty() && native_chunk() == fresh;

    out.result = boot_state_load_buffer(image.data(), image.size(), kBiosId, kEntry, &ctx);
    std::snprintf(out.error, sizeof out.error, "%s", boot_state_last_load_error());
    std::vector<uint8_t> again = native_chunk();
    if (again.size() != chunk.size()) return;
    out.chunk_sizes_equal = std::memcmp(&again[8], &chunk[8], 48) == 0;
    std::vector<uint8_t> saved_copy = chunk;
    uint64_t at = OD_RENDER_CHECKPOINT_HEADER, start[kChunkSections];
    for (uint64_t i = 0; i < kChunkSections; ++i) {
      start[i] = at;
      at += get64(&chunk[16 + 8 * i]);
    }
    out.fresh_generation = get64(&fresh[start[0] + 16]);
    out.journal_generation = get64(&again[start[0] + 16]);
    out.resources_journal_generation = get64(&again[start[1] + 24]);
    out.publisher_reason = again[start[2] + 36];
    out.saved_discontinuities = get64(&chunk[start[2] + 312]);
    out.publisher_discontinuities = get64(&again[start[2] + 312]);
    for (const Restamped& f : kRestamped) {
      std::memset(&saved_copy[start[f.section] + f.offset], 0, f.width);
      std::memset(&again[start[f.section] + f.offset], 0, f.width);
    }
    for (uint64_t i = 0; i < kChunkSections; ++i)
      out.section_equal[i] = std::memcmp(&again[start[i]], &saved_copy[start[i]], get64(&chunk[16 + 8 * i])) == 0;
  }));
  EXPECT_EQ(loaded.damaged_result, 0);
  EXPECT_STREQ(loaded.damaged_error, "Could not restore the state's renderer resources");
  EXPECT_TRUE(loaded.damaged_machine_unchanged);
  EXPECT_TRUE(loaded.damaged_native_unchanged);
  EXPECT_EQ(loaded.result, 1) << loaded.error;
  EXPECT_TRUE(loaded.chunk_sizes_equal);
  for (uint64_t i = 0; i < kChunkSections; ++i)
    EXPECT_TRUE(loaded.section_equal[i]) << kSectionNames[i] << " written again differs from the saved bytes";
  EXPECT_EQ(loaded.journal_generation, loaded.fresh_generation + 1) << "the live generation + 1";
  EXPECT_EQ(loaded.resources_journal_generation, loaded.journal_generation);
  EXPECT_EQ(loaded.publisher_reason, 5u) << "a restore is a discontinuity";
  EXPECT_EQ(loaded.publisher_discontinuities, loaded.saved_discontinuities + 1);
}

}  // namespace
