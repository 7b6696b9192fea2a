// The native render layer's savestate chunk (see native_checkpoint.h).
//
// Header, little-endian and read byte by byte: "ODCP", version (u32), the
// total size (u64), the five section sizes (u64 each) and the native-target
// flag (byte 56, bytes 57 to 63 zero); the sections follow at offset 64 in
// the order journal, VRAM resources, movie publisher wire, surface graph,
// UI resources.
#include "game/authority/frames/native_checkpoint.h"

#include <atomic>
#include <new>

#include "game/authority/render_authority_state.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"
#include "game/native_render/vram/movie_publisher.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources.h"

struct OdRenderCheckpointStaging {
  VramJournalStaging* journal;
  VramResourcesStaging* resources;
  MoviePublisherStaging* movie;
  SurfaceGraphStaging* surfaces;
  UiResourcesStaging* ui;
  ResourceRef movie_resource;
  uint64_t has_movie_resource;
  uint64_t journal_generation;  // the live generation + 1
  uint8_t native_target;
  bool capabilities_open;  // the capability restore began
};

namespace {

constexpr uint8_t kMagic[4] = {'O', 'D', 'C', 'P'};
constexpr int kSections = 5;
// The movie publisher's answer when it holds no frame resource.
constexpr int kNoMovieResource = 8;
// A resource that can be a native target.
constexpr uint32_t kMovieFrameKind = 6;

// Read from any thread, also while a prepare holds the authority lock.
std::atomic<uint32_t> s_failure_stage{0};
std::atomic<uint32_t> s_fault{0};

struct Sizes {
  uint64_t section[kSections];
  uint64_t total;
};

// The five section sizes and their total; false when one is 0, the movie
// wire cannot tell, or the sum overflows. The authority lock is held.
bool take_sizes(Sizes& z) {
  z.section[0] = od_render_vram_journal_checkpoint_size();
  z.section[1] = od_render_vram_resources_checkpoint_size();
  if (od_render_movie_publisher_wire_size(&z.section[2]) != 0) return false;
  z.section[3] = od_render_surface_graph_checkpoint_size();
  z.section[4] = od_render_ui_resources_checkpoint_size();
  z.total = OD_RENDER_CHECKPOINT_HEADER;
  for (uint64_t size : z.section) {
    if (size == 0 || z.total + size < z.total) return false;
    z.total += size;
  }
  return true;
}

void put(uint8_t* at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(v >> (8 * i));
}

uint64_t get(const uint8_t* at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

// Whether the authority holds a native target resource the chunk can carry.
bool holds_native_target() {
  ResourceRef ref{};
  uint64_t digest = 0;
  return od_render_auth_native_target_resource(&ref, &digest);
}

// The fault of this step fires once (when it is the one injected).
bool fault_fires(uint32_t step) {
  uint32_t expected = step;
  return s_fault.compare_exchange_strong(expected, OD_RENDER_CHECKPOINT_FAULT_NONE);
}

void clear_faults() {
  s_fault.store(OD_RENDER_CHECKPOINT_FAULT_NONE);
  od_render_resource_restore_fault_inject(0, 0);
}

// Drops every section staging and the capability restore; the authority
// lock stays as it is.
void drop_stagings(OdRenderCheckpointStaging& st) {
  od_render_ui_resources_checkpoint_cancel(st.ui);
  od_render_surface_graph_checkpoint_cancel(st.surfaces);
  if (st.movie) od_render_movie_publisher_wire_cancel(st.movie);
  if (st.resources) od_render_vram_resources_checkpoint_cancel(st.resources);
  if (st.capabilities_open) od_render_resource_capability_restore_cancel();
  if (st.journal) od_render_vram_journal_checkpoint_cancel(st.journal);
  st = OdRenderCheckpointStaging{};
}

// Steps 1 to 3 of a prepare: the header and the section sizes. 0 or the
// failure stage.
uint32_t check_header(const uint8_t* b, uint64_t size, Sizes& z, uint8_t& flag) {
  if (!b || size < OD_RENDER_CHECKPOINT_HEADER || b[0] != kMagic[0] || b[1] != kMagic[1] || b[2] != kMagic[2] ||
      b[3] != kMagic[3] || get(b + 4, 4) != OD_RENDER_CHECKPOINT_VERSION)
    return OD_RENDER_CHECKPOINT_HEADER_BAD;
  const uint64_t flag_word = get(b + 56, 8);
  if (get(b + 8, 8) != size || flag_word > 1) return OD_RENDER_CHECKPOINT_SIZES_BAD;
  flag = uint8_t(flag_word);
  uint64_t left = size - OD_RENDER_CHECKPOINT_HEADER;
  for (int i = 0; i < kSections; ++i) {
    z.section[i] = get(b + 16 + 8 * i, 8);
    if (z.section[i] > left) return OD_RENDER_CHECKPOINT_SIZES_BAD;
    left -= z.section[i];
  }
  // The sizes fit one after the other; together they must fill the chunk.
  return left == 0 ? 0 : OD_RENDER_CHECKPOINT_SIZES_BAD;
}

// Steps 5 to 10, with the authority lock held. 0 or the failure stage.
uint32_t stage_sections(const uint8_t* b, const Sizes& z, OdRenderCheckpointStaging& st) {
  const OdRenderAuthState& s = od_render_auth_state();
  if (s.epoch == UINT64_MAX) return OD_RENDER_CHECKPOINT_EPOCH_FULL;
  VramJournalSnapshot journal{};
  od_render_vram_journal_snapshot(&journal);
  if (journal.content_generation == UINT64_MAX) return OD_RENDER_CHECKPOINT_JOURNAL_FULL;
  st.journal_generation = journal.content_generation + 1;
  const uint64_t restore_generation = s.epoch + 1;
  if (s_fault.load() == OD_RENDER_CHECKPOINT_FAULT_REPOSITORY_1) od_render_resource_restore_fault_inject(1, 0);
  if (s_fault.load() == OD_RENDER_CHECKPOINT_FAULT_REPOSITORY_2) od_render_resource_restore_fault_inject(2, 0);

  const uint8_t* at = b + OD_RENDER_CHECKPOINT_HEADER;
  const uint8_t* section[kSections];
  for (int i = 0; i < kSections; ++i) {
    section[i] = at;
    at += z.section[i];
  }
  uint64_t saved_generation = 0, resources_generation = 0;
  if (!od_render_vram_journal_checkpoint_prepare(section[0], z.section[0], &st.journal, &saved_generation))
    return OD_RENDER_CHECKPOINT_JOURNAL;
  if (!od_render_vram_resources_checkpoint_source_generation(section[1], z.section[1], &resources_generation) ||
      resources_generation != saved_generation)
    return OD_RENDER_CHECKPOINT_GENERATION;
  if (!od_render_resource_capability_restore_begin()) return OD_RENDER_CHECKPOINT_CAPABILITIES;
  st.capabilities_open = true;
  if (od_render_vram_resources_checkpoint_prepare(section[1], z.section[1], st.journal_generation,
                                                  restore_generation, &st.resources) != 0 ||
      fault_fires(OD_RENDER_CHECKPOINT_FAULT_RESOURCES))
    return OD_RENDER_CHECKPOINT_RESOURCES;
  if (od_render_movie_publisher_wire_prepare(section[2], z.section[2], restore_generation, &st.movie) != 0 ||
      fault_fires(OD_RENDER_CHECKPOINT_FAULT_MOVIE))
    return OD_RENDER_CHECKPOINT_MOVIE;
  const int movie = od_render_movie_publisher_checkpoint_resource(st.movie, &st.movie_resource);
  if (movie == 0) st.has_movie_resource = 1;
  else if (movie != kNoMovieResource || st.native_target) return OD_RENDER_CHECKPOINT_MOVIE_RESOURCE;
  if (od_render_surface_graph_checkpoint_prepare_with_shared_resources(
          section[3], z.section[3], restore_generation, st.has_movie_resource ? &st.movie_resource : nullptr,
          st.has_movie_resource ? 1u : 0u, &st.surfaces) != 0 ||
      fault_fires(OD_RENDER_CHECKPOINT_FAULT_SURFACES))
    return OD_RENDER_CHECKPOINT_SURFACES;
  if (od_render_ui_resources_checkpoint_prepare(section[4], z.section[4], restore_generation, &st.ui) != 0 ||
      fault_fires(OD_RENDER_CHECKPOINT_FAULT_UI))
    return OD_RENDER_CHECKPOINT_UI;
  return 0;
}

// Stages 10 to 13 are written only while none is recorded.
void record_failure(uint32_t stage) {
  uint32_t none = 0;
  if (stage < OD_RENDER_CHECKPOINT_MOVIE) s_failure_stage.store(stage);
  else s_failure_stage.compare_exchange_strong(none, stage);
}

// The staged movie frame as the native target, when the chunk says one was
// held and it is still a current frame with content.
void adopt_movie_frame(const OdRenderCheckpointStaging& st) {
  if (st.native_target != 1 || !st.has_movie_resource) return;
  ResourceView view{};
  if (od_render_resource_view(st.movie_resource.identity_id, st.movie_resource.generation, &view) != 0 ||
      view.kind != kMovieFrameKind || view.digest == 0)
    return;
  if (od_render_resource_acquire_current(st.movie_resource.identity_id, st.movie_resource.generation, view.digest,
                                         nullptr) != 0)
    return;
  od_render_auth_adopt_native_target_resource(st.movie_resource, view.digest);
}

void commit(OdRenderCheckpointStaging* st, bool boot_restore) {
  if (!st) return;
  if (boot_restore) od_render_auth_timeline_invalidate_locked(1);
  od_render_auth_release_native_target_resource();
  od_render_auth_scene_boundary_core();
  od_render_resource_capability_restore_commit();
  od_render_vram_journal_checkpoint_commit(st->journal, st->journal_generation);
  od_render_vram_resources_checkpoint_commit(st->resources);
  uint32_t token = 0;
  od_render_movie_publisher_wire_commit(st->movie, &token);
  adopt_movie_frame(*st);
  od_render_surface_graph_checkpoint_commit(st->surfaces);
  od_render_ui_resources_checkpoint_commit(st->ui);
  clear_faults();
  s_failure_stage.store(0);
  od_render_auth_state().skip_next_restore_invalidation = boot_restore ? 1 : 0;
  od_render_auth_unlock();
  delete st;
}

}  // namespace

uint64_t psx_od_render_auth_checkpoint_size(void) {
  od_render_auth_lock();
  Sizes z{};
  const uint64_t size = take_sizes(z) ? z.total : 0;
  od_render_auth_unlock();
  return size;
}

bool psx_od_render_auth_checkpoint_write(void* chunk, uint64_t size) {
  od_render_auth_lock();
  Sizes z{};
  bool ok = chunk && take_sizes(z) && z.total == size;
  if (ok) {
    uint8_t* b = static_cast<uint8_t*>(chunk);
    for (int i = 0; i < 4; ++i) b[i] = kMagic[i];
    put(b + 4, OD_RENDER_CHECKPOINT_VERSION, 4);
    put(b + 8, size, 8);
    for (int i = 0; i < kSections; ++i) put(b + 16 + 8 * i, z.section[i], 8);
    put(b + 56, holds_native_target() ? 1 : 0, 8);
    VramJournalSnapshot journal{};
    od_render_vram_journal_snapshot(&journal);
    uint8_t* at = b + OD_RENDER_CHECKPOINT_HEADER;
    ok = od_render_vram_journal_checkpoint_write(at, z.section[0]) == 1;
    at += z.section[0];
    ok = ok && od_render_vram_resources_checkpoint_write(journal.content_generation, at, z.section[1]) == 0;
    at += z.section[1];
    ok = ok && od_render_movie_publisher_wire_write(at, z.section[2]) == 0;
    at += z.section[2];
    ok = ok && od_render_surface_graph_checkpoint_write(at, z.section[3]) == 0;
    at += z.section[3];
    ok = ok && od_render_ui_resources_checkpoint_write(at, z.section[4]) == 0;
  }
  od_render_auth_unlock();
  return ok;
}

bool psx_od_render_auth_checkpoint_prepare(const void* chunk, uint64_t size, OdRenderCheckpointStaging** out) {
  s_failure_stage.store(0);
  if (!out) return false;
  *out = nullptr;
  const uint8_t* b = static_cast<const uint8_t*>(chunk);
  Sizes z{};
  uint8_t flag = 0;
  if (const uint32_t stage = check_header(b, size, z, flag)) {
    s_failure_stage.store(stage);
    return false;
  }
  OdRenderCheckpointStaging* st = new (std::nothrow) OdRenderCheckpointStaging{};
  if (!st) {
    s_failure_stage.store(OD_RENDER_CHECKPOINT_NO_MEMORY);
    return false;
  }
  st->native_target = flag;
  od_render_auth_lock();
  if (const uint32_t stage = stage_sections(b, z, *st)) {
    drop_stagings(*st);
    clear_faults();
    od_render_auth_unlock();
    delete st;
    record_failure(stage);
    return false;
  }
  *out = st;
  s_failure_stage.store(0);
  return true;
}

void psx_od_render_auth_checkpoint_commit(OdRenderCheckpointStaging* staging) { commit(staging, false); }

void psx_od_render_auth_checkpoint_commit_boot_restore(OdRenderCheckpointStaging* staging) {
  commit(staging, true);
}

void psx_od_render_auth_checkpoint_cancel(OdRenderCheckpointStaging* staging) {
  if (!staging) return;
  drop_stagings(*staging);
  clear_faults();
  od_render_auth_unlock();
  delete staging;
}

bool psx_od_render_auth_checkpoint_restore(const void* chunk, uint64_t size) {
  OdRenderCheckpointStaging* staging = nullptr;
  if (!psx_od_render_auth_checkpoint_prepare(chunk, size, &staging)) return false;
  psx_od_render_auth_checkpoint_commit(staging);
  return true;
}

uint32_t psx_od_render_auth_checkpoint_failure_stage(void) { return s_failure_stage.load(); }

void psx_od_render_auth_runtime_test_fail_checkpoint_restore(uint32_t kind) { s_fault.store(kind); }
