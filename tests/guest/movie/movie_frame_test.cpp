// A movie frame end to end: the movie guest program, translated as the game
// and booted through the test ROM, decodes a macroblock with the MDEC,
// uploads it by DMA and displays it, while the GPU's VRAM-event hook is the
// host's adapter over the authority (as start-up installs it), in the
// native render mode with native work off. The test plays the movie
// routines' part: the standalone movie image and the movie library image
// are noted as candidates (the program's UI owner catalogue names neither,
// so their capabilities stand on the images as the candidates name them),
// the standalone owner starts through its entry point before the decoder's
// upload (with the movie overlay's return address at the stack pointer +
// 48), and the frame-complete entry point runs when the program reads the
// picture back. The upload must be published under its "MD1" key, the
// displayed frame must be published as a movie frame covered exactly by it
// and become the native target resource, and the next native savestate
// chunk must say it holds the native target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/authority_build.h"
#include "game/authority/frames/movie_owner.h"
#include "game/authority/frames/native_checkpoint.h"
#include "game/authority/render_authority.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "guest_harness.h"
#include "host/startup/hooks/hook_adapters.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

constexpr uint32_t kStack = 0x801F0000u;  // the movie routine's frame, below the program's stack
constexpr uint32_t kFrameNumber = 1;

// A translated movie image of this build, as the overlay dispatch notes it.
OdRenderArtifactCandidate movie_image(uint32_t address, uint32_t size, uint32_t digest_index) {
  OdRenderArtifactCandidate c{};
  std::memcpy(c.identity.game_sha256, od_render_game_identity, 32);
  std::memcpy(c.identity.manifest_sha256, od_render_manifest_identity, 32);
  c.entry_pc = c.candidate_pc = c.code_start = c.image_load_address = address;
  c.code_length = c.image_size = size;
  c.present = 1;
  std::memcpy(c.image_code_digest, od_render_overlay_artifact_image_digests[digest_index], 32);
  c.identity_known = c.image_known = 1;
  return c;
}

struct Run {
  GpuVramEvent mdec{};  // the decoder's upload
  int mdec_uploads = 0;
  bool mdec_taken = false;
  bool started = false;
  bool frame_complete = false;
  int movie_frames = 0;
  bool movie_frame_taken = false;
  int refused = 0;
  std::vector<uint8_t> chunk;  // written right after the movie frame
} g_run;

PsxCpuContext routine_context() {
  PsxCpuContext ctx{};
  ctx.gpr[29] = kStack;
  ctx.gpr[4] = kFrameNumber;
  ctx.gpr[7] = OD_RENDER_MOVIE_STANDALONE_WORD;
  ctx.load32 = psx_read_word;
  return ctx;
}

void hook(const GpuVramEvent* e) {
  const bool decoder_upload = e->kind == GPU_VRAM_EVENT_UPLOAD && e->detail32 == 1;
  if (decoder_upload && !g_run.started) {
    PsxCpuContext ctx = routine_context();
    g_run.started = psx_od_render_auth_movie_standalone_start(&ctx);
  }
  const bool taken = psx_host_vram_event(e) != 0;
  g_run.refused += !taken;
  if (decoder_upload) {
    ++g_run.mdec_uploads;
    g_run.mdec = *e;
    g_run.mdec_taken = taken;
  }
  if (e->kind == GPU_VRAM_EVENT_READBACK && g_run.mdec_uploads && !g_run.frame_complete) {
    PsxCpuContext ctx = routine_context();
    g_run.frame_complete = psx_od_render_auth_movie_frame_complete(&ctx);
  }
  if (e->kind == GPU_VRAM_EVENT_DISPLAY_FRAME && e->movie_info && !g_run.movie_frames++) {
    g_run.movie_frame_taken = taken;
    g_run.chunk.resize(psx_od_render_auth_checkpoint_size());
    if (!psx_od_render_auth_checkpoint_write(g_run.chunk.data(), g_run.chunk.size())) g_run.chunk.clear();
  }
}

// The publication under the "MD1" key of a 15-bit MDEC picture at (x, y).
bool md1_publication(uint16_t x, uint16_t y, uint16_t w, uint16_t h, SurfacePublication* out) {
  uint8_t key_bytes[12];
  const uint16_t rect[4] = {x, y, w, h};
  std::memcpy(key_bytes, rect, 8);
  key_bytes[8] = 3;
  std::memcpy(key_bytes + 9, "MD1", 3);
  const uint64_t key = od_render_auth_fnv_key(kOdRenderKeyStart, key_bytes, sizeof key_bytes);
  std::vector<SurfacePublication> all(256);
  uint32_t n = 0;
  if (od_render_surface_graph_copy_publications(all.data(), uint32_t(all.size()), &n) != 0) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (std::memcmp(all[i].identity.bytes, &key, 8) == 0 && std::memcmp(all[i].identity.bytes + 8, key_bytes, 12) == 0) {
      *out = all[i];
      return true;
    }
  return false;
}

TEST(GuestMovie, DecodedFrameBecomesTheNativeTarget) {
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  gpu_init();
  dma_init();
  mdec_init();
  // The native render mode's start-up: RAM provenance tracked (the GPU
  // tells decoder output by it), the host services, the authority in mode 2.
  ASSERT_EQ(ram_provenance_init(memory_get_ram_size()), 1);
  ram_provenance_reset();
  ram_provenance_set_cpu_tracking(1);
  const od_render_host_services host = {psx_host_frame_count, psx_read_word, nullptr, nullptr, nullptr};
  ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
  ASSERT_TRUE(psx_od_render_auth_configure(2, nullptr, nullptr));
  // The fixture's movie images: the standalone movie and the frames' library.
  for (int i : {1, 3}) ASSERT_NE(od_render_overlay_artifact_image_digests[i][0] | od_render_overlay_artifact_image_digests[i][1], 0);
  const OdRenderArtifactCandidate standalone = movie_image(0x8006FAF0u, 0x7453u, 1);
  const OdRenderArtifactCandidate library = movie_image(0x801D3000u, 0x16000u, 3);
  psx_od_render_auth_note_artifact_candidate(&standalone);
  psx_od_render_auth_note_artifact_candidate(&library);
  ASSERT_GE(od_render_auth_candidates_movie_image(0), 0);
  ASSERT_GE(od_render_auth_candidates_movie_image(2), 0);

  gpu_set_vram_event_hook(hook);
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  psx_write_word(kStack + 48, OD_RENDER_MOVIE_STANDALONE_WORD);
  guest::run_from_reset(ctx);
  gpu_set_vram_event_hook(nullptr);

  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    if (line.rfind("PASS movie", 0) == 0) ++passes;
  }
  EXPECT_EQ(passes, 1) << guest::console();
  EXPECT_EQ(g_run.refused, 0);

  // The decoder's upload: a 16 x 16 15-bit picture at (0, 0), taken and
  // published under its "MD1" key with the uploaded pixels.
  OdRenderAuthMovieOwnerDiagnostics d{};
  psx_od_render_auth_movie_owner_diagnostics(&d);
  ASSERT_EQ(g_run.mdec_uploads, 1);
  ASSERT_TRUE(g_run.started) << "start result " << d.start_blocker;
  EXPECT_TRUE(g_run.mdec_taken);
  EXPECT_EQ(g_run.mdec.data0, 3u) << "15-bit decoder output";
  EXPECT_EQ(d.mdec_surface_successes, 1u);
  SurfacePublication md1{};
  ASSERT_TRUE(md1_publication(0, 0, 16, 16, &md1));
  ResourceView upload{};
  ASSERT_EQ(od_render_resource_view(md1.resource.identity_id, md1.resource.generation, &upload), 0);
  ASSERT_EQ(upload.size, 16u * 16u * 2u);
  std::vector<uint16_t> vram(16 * 16);
  for (uint32_t i = 0; i < vram.size(); ++i) vram[i] = gpu_vram_peek(i % 16, i / 16);
  EXPECT_EQ(std::memcmp(upload.data, vram.data(), upload.size), 0);

  // The displayed frame: one movie frame, published, covered by that upload
  // alone and made the native target resource with the picture's pixels.
  EXPECT_TRUE(g_run.frame_complete);
  EXPECT_EQ(d.frame_complete_successes, 1u);
  ASSERT_GE(g_run.movie_frames, 1);
  EXPECT_TRUE(g_run.movie_frame_taken);
  EXPECT_EQ(d.publication_successes, 1u) << "stage " << d.publication_blocker << " code " << d.publication_blocker_detail;
  EXPECT_EQ(d.publication_failures, 0u);
  EXPECT_EQ(d.event_edge_count, 1u) << "covered by the one upload";
  ResourceRef target{};
  uint64_t digest = 0;
  ASSERT_TRUE(od_render_auth_native_target_resource(&target, &digest));
  ResourceView frame{};
  ASSERT_EQ(od_render_resource_view(target.identity_id, target.generation, &frame), 0);
  ASSERT_EQ(frame.size, upload.size);
  EXPECT_EQ(std::memcmp(frame.data, vram.data(), frame.size), 0);
  std::vector<SurfaceEdge> edges(256);
  uint32_t edge_count = 0;
  ASSERT_EQ(od_render_surface_graph_copy_edges(edges.data(), uint32_t(edges.size()), &edge_count), 0);
  int from_upload = 0;
  for (uint32_t i = 0; i < edge_count; ++i) from_upload += edges[i].source.identity_id == md1.resource.identity_id;
  EXPECT_GE(from_upload, 1) << "the frame is built from the MDEC picture";

  // The chunk written after the movie frame carries the native-target flag.
  ASSERT_GT(g_run.chunk.size(), 56u);
  EXPECT_EQ(std::memcmp(g_run.chunk.data(), "ODCP", 4), 0);
  EXPECT_EQ(g_run.chunk[56], 1);
}

}  // namespace
