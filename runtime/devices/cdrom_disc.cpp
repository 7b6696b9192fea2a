// The drive's disc and lid. A disc change opens the lid; it closes again by a
// drive event 67,737,600 guest cycles (two seconds) later. Emulation thread only.
#include "runtime/devices/cdrom_disc.h"

#include <cstdint>

#include "runtime/disc/iso_access.h"

namespace {

constexpr uint64_t kLidCloseCycles = 67737600;

struct CdromDisc {
  IsoReader* image = nullptr;
  int subq_replacements = 0;    // the image carries SBI subchannel replacements
  int lid_open = 0;
  uint64_t lid_close_cycles = 0;  // cycles until the lid-close event
};

CdromDisc s_disc;

}  // namespace

int cdrom_swap_disc(const char* path) {
  if (!path || !*path) return 0;
  IsoReader* next = iso_open(path);
  if (!next) return 0;
  iso_close(s_disc.image);
  s_disc.image = next;
  s_disc.subq_replacements = iso_has_subq_replacements(next);
  s_disc.lid_open = 1;
  s_disc.lid_close_cycles = kLidCloseCycles;
  return 1;
}
