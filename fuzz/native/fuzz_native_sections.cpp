// The native layer's savestate section readers ("ODVJ", "ODTO", "ODMW",
// "ODSG", "ODUI") and the render authority's chunk that carries them all
// ("ODCP"): the first byte chooses the reader, the rest is the section.
// Each input is validated and prepared, and a prepared restore is
// cancelled; afterwards the repository holds the same entries and uses and
// the capability store the same capabilities as before (only counters move).
#include <cstdint>
#include <cstdlib>

#include "game/authority/frames/native_checkpoint.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"
#include "game/native_render/vram/movie_publisher.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources.h"

namespace {

constexpr uint64_t kScope = 0x5C0FE;

struct Held {
  uint64_t entries, with_uses, capabilities, capabilities_in_use;
};

Held held() {
  RepositoryDiagnostics d{};
  od_render_resource_repository_diagnostics(&d);
  return Held{d.entries_in_use, d.entries_with_uses, d.active_capabilities, d.capabilities_in_use};
}

// Runs prepare inside a capability restore of its own, then cancels both.
template <class Prepare>
void staged(Prepare prepare) {
  if (!od_render_resource_capability_restore_begin()) return;
  prepare();
  od_render_resource_capability_restore_cancel();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* s = data + 1;
  const uint64_t n = size - 1;
  const Held before = held();
  switch (data[0] % 6) {
    case 0: {
      VramJournalStaging* j = nullptr;
      uint64_t generation = 0;
      if (od_render_vram_journal_checkpoint_prepare(s, n, &j, &generation)) od_render_vram_journal_checkpoint_cancel(j);
      break;
    }
    case 1:
      od_render_vram_resources_checkpoint_validate(s, n, 7, kScope + 1);
      staged([&] {
        VramResourcesStaging* r = nullptr;
        if (od_render_vram_resources_checkpoint_prepare(s, n, 7, kScope + 1, &r) == 0)
          od_render_vram_resources_checkpoint_cancel(r);
      });
      break;
    case 2:
      od_render_movie_publisher_wire_validate(s, n, kScope + 1);
      staged([&] {
        MoviePublisherStaging* m = nullptr;
        if (od_render_movie_publisher_wire_prepare(s, n, kScope + 1, &m) == 0) od_render_movie_publisher_wire_cancel(m);
      });
      break;
    case 3:
      od_render_surface_graph_checkpoint_validate(s, n, kScope + 1);
      staged([&] {
        SurfaceGraphStaging* g = nullptr;
        if (od_render_surface_graph_checkpoint_prepare(s, n, kScope + 1, &g) == 0)
          od_render_surface_graph_checkpoint_cancel(g);
      });
      break;
    case 5: {
      OdRenderCheckpointStaging* c = nullptr;
      if (psx_od_render_auth_checkpoint_prepare(s, n, &c)) psx_od_render_auth_checkpoint_cancel(c);
      break;
    }
    default:
      od_render_ui_resources_checkpoint_validate(s, n);
      staged([&] {
        UiResourcesStaging* u = nullptr;
        if (od_render_ui_resources_checkpoint_prepare(s, n, kScope + 1, &u) == 0)
          od_render_ui_resources_checkpoint_cancel(u);
      });
      break;
  }
  const Held after = held();
  if (after.entries != before.entries || after.with_uses != before.with_uses ||
      after.capabilities != before.capabilities || after.capabilities_in_use != before.capabilities_in_use)
    std::abort();
  return 0;
}
