// The terrain's road through the authority (see terrain_road.h).
#include "terrain_road.h"

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/render_authority.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/guest_render_bridge_seam.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/standalone.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_hooks.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "tests/runtime/gpu/native/dma_frame.h"
#include "tests/runtime/gpu/recording_backend.h"

namespace terrain_road {
namespace {

// ---- The authority's facade: cutover mode, a scene open ------------------

od_render_authority_status g_status{};

// The composition reads the authority's state through this copy, so g_status has to be filled
// before SetUp hands it kFacade.
void status(od_render_authority_status* out) { *out = g_status; }
bool scene_snapshot(AuthSceneSnapshot* out) {
  *out = AuthSceneSnapshot{};
  return true;
}
bool native_item_get(uint64_t, AuthenticatedIrItem*) { return false; }
int append_native_insertion(uint32_t, uint32_t, uint32_t, const RenderPrimitive*) { return 1; }
bool boundary_acceptance(const od_render_field_boundary_target*, const od_render_boundary_source*) { return false; }
// The running scene's source: a profile of the game in scene mode 1, whose
// standalone draws the command-draw cache keeps.
bool boundary_source(od_render_boundary_source* out, uint64_t* serial) {
  *out = od_render_boundary_source{};
  out->profile_id = 1;
  out->digest_prefix[0] = 0x11;
  out->digest_prefix[1] = 0x22;
  out->scene_mode = 1;
  *serial = kSceneSerial;
  return true;
}
bool checkpoint_view(void*) { return false; }
bool proof_lookup(uint32_t, od_render_authority_proof_record* out) {
  *out = {};
  return false;
}
bool artifact_candidate(uint32_t, OdRenderArtifactCandidate*) { return false; }
bool contract_proof(uint32_t, uint32_t, od_render_authority_proof_record*) { return false; }
bool no(uint32_t) { return false; }
bool overlay_artifact_current() { return false; }
bool pending_native_insertion(uint64_t) { return false; }
void abort_unless_no_gates() {}
bool configure_callback() { return true; }
uint64_t frame_counter() { return 40; }
uint32_t read_word(uint32_t) { return 0; }

// Filled by position, so the order must follow od_render_authority_services. Entries of the same
// signature, such as overlay_artifact_current and configure_callback, would swap without a compile
// error.
const od_render_authority_services kFacade = {
    status,      scene_snapshot,  native_item_get,          append_native_insertion,  boundary_acceptance,
    boundary_source, checkpoint_view, proof_lookup,             artifact_candidate,       contract_proof,
    no,          no,              overlay_artifact_current, pending_native_insertion, abort_unless_no_gates,
    configure_callback, frame_counter, read_word};

// Starts from the recording table and replaces two entries. The lambdas capture nothing, because
// the table holds plain function pointers, so what they see goes to received().
GrBackendOps road_table() {
  GrBackendOps t = gpu_test::recording_table();
  t.draw_semantic_temporal_candidate = [](const GpuSemanticDraw* d, const GlSemanticTemporalCandidate* c) {
    received().candidates.push_back(*d);
    received().descriptors.push_back(*c);
    return 0;
  };
  // The batch is noted before the test, so a refused one is listed too and size() already counts
  // it. With refused_from_batch at 2, the calls see sizes 1, 2 and 3, and the third returns 1, a
  // refusal.
  t.record_interpolation_anchors = [](const GpuSemanticAnchor*, uint32_t n) {
    received().batches.push_back(n);
    return received().batches.size() > received().refused_from_batch ? 1 : 0;
  };
  return t;
}

}  // namespace

Received& received() {
  static Received r;
  return r;
}

// The recording table goes in before gpu_init, so the GPU starts on it, and the composition is
// configured last, once memory, DMA, stream and g_status are ready. A failed assertion here skips
// the test body, but TearDown still runs.
void TerrainRoad::SetUp() {
  world_fixture::reset_memory();
  psx_cycles_reset_for_boot();
  // This also puts refused_from_batch back to its maximum, so a test that made the backend refuse
  // does not affect the next one.
  received() = Received{};
  gpu_test::use(road_table());
  gpu_init();
  gpu_test::clear();
  dma_init();
  // Each channel has one nibble, with its enable in bit 3. Channel 2's nibble is 0xB, enabled at
  // priority 3, which send() relies on.
  psx_write_word(dma_frame::kDpcr, 0x0FEDCBA9);
  gpu_native_packet_stream_reset();
  guest_render_native_stream_seam_reset();
  guest_render_bridge_seam_reset();
  guest_render_native_stream_clear();
  guest_render_native_stream_set_enabled(true);
  od_render_world_simple_reset();
  od_render_world_coordinator_reset();

  // The composition installs its submission services: the scene serial
  // names the draws, the boundary generation is the temporal scene.
  od_render_runtime_composition_forget();
  od_render_submission_reset();
  g_status = od_render_authority_status{};
  g_status.mode = 2;
  g_status.scene_serial = kSceneSerial;
  g_status.boundary_generation = kTemporalScene;
  g_status.authority_ready = g_status.scene_open = 1;
  ASSERT_TRUE(od_render_runtime_composition_configure(&kFacade));
  open_scene();
}

void TerrainRoad::TearDown() {
  od_render_submission_standalone_abort();
  od_render_runtime_composition_forget();
  od_render_submission_reset();
  od_render_submission_configure(nullptr);
  guest_render_native_stream_clear();
  guest_render_native_stream_set_enabled(false);
  guest_render_native_stream_seam_reset();
  guest_render_bridge_seam_reset();
  gpu_native_packet_stream_reset();
  gpu_test::use_software();
}

// SetUp opens the first scene. A test that enters a second frame calls this again after sending
// the first.
void TerrainRoad::open_scene() {
  const uint32_t mode = 2;
  ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
}

// Writing the frame resets the guest's packet count, ordering table and context, so stores of an
// earlier entry are gone. True means that the cutover took the routine over.
bool TerrainRoad::enter(world_fixture::Frame& f) {
  f.write();
  return psx_od_render_auth_native_ft4_bypass(&f.ctx, 0x8009932Cu, 0x27BDFFC8u);
}

// Frame::write links 240 entries downwards, so the walk starts at entry 239, 956 bytes above the
// base, and ends at entry 0. The mask turns the address into a physical one in 2 MB of RAM. The
// control word comes last because it starts the transfer.
void TerrainRoad::send(const world_fixture::Frame& f) {
  psx_write_word(dma_frame::kMadr2, (f.ot_base + 4 * 239) & 0x1FFFFFu);
  psx_write_word(dma_frame::kBcr2, 0);
  psx_write_word(dma_frame::kChcr2, dma_frame::kListFromRam);
  dma_advance(20000);
}

}  // namespace terrain_road
