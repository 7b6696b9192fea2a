// What the replay and the record observe each VBlank, read from the
// emulation: the game's scene and the disc loader's state.
#include "game/authority/boundaries/scene_tracker.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "state/replay/input_replay.h"

namespace input_replay {

Snapshot scene_now() {
  psx_orvandale_scene scene;
  psx_orvandale_read_scene(&scene);
  Snapshot s;
  s.scene_word = scene.scene_data_address;
  s.requested_module = scene.requested_module;
  s.active_module = scene.active_module;
  s.scene_aux_word = scene.active_module_aux;
  s.raw_id = scene.field_flags;
  s.field_id = scene.field_id;
  s.game_progress = scene.valid ? scene.field_entry_word : 0;
  s.context_valid = scene.valid != 0;
  return s;
}

LoaderState loader_now() {
  CdromDebugSnapshot cd{};
  cdrom_debug_snapshot(&cd);
  LoaderState l;
  l.cd_has_disc = uint32_t(cd.disc_present != 0);
  l.cd_reading = uint32_t(cd.reading != 0);
  l.cd_sector_available = uint32_t(cd.data_available != 0);
  l.cd_pending_pending = uint32_t(cd.second_pending != 0);
  l.cd_pending_cmd = cd.second_cmd;
  l.cd_queued_cmd = cd.queued_cmd;
  // The loader's activity: initialised, overlays registered, lazy lookups
  // missed and whether a lazy load was attempted.
  int initialised = 0, attempted = 0;
  int32_t registered = 0, misses = 0, regions = 0;
  uint32_t crc = 0;
  overlay_loader_get_status(&initialised, &registered, &misses, nullptr, 0, nullptr, 0, nullptr, 0, &regions, &crc,
                            &attempted);
  l.loader_active = uint32_t(initialised != 0);
  l.loader_registered = uint32_t(registered);
  l.loader_regions_checked = uint32_t(misses);
  l.loader_file_found = uint32_t(attempted != 0);
  return l;
}

}  // namespace input_replay
