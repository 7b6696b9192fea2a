// The guest's own scenes of the world map's sky, horizon and effects, laid
// in the console's RAM as each routine finds them at its entry: the camera,
// the element's tables and packets, and an ordering table that the work
// record at 0x8009BE3C names. Each returns the CPU context of the routine's
// entry (sp, ra, GTE OFX 160, OFY 120, H 256, the bus's loads and stores).
#pragma once

#include <cstdint>

#include "runtime/core/cpu_context.h"

namespace element_scenes {

constexpr uint32_t kWork = 0x80100000u, kTable = 0x80110000u, kArray = 0x80120000u, kBase = 0x80130000u;
constexpr uint32_t kSp = 0x801FFE00u;

// Four stacked G4 quads 200 wide, 1,000 ahead: ordering index 250 of 256.
PsxCpuContext sky_scene();
// The two horizon quads 4,032 ahead, heading 0x0205, their drawing-mode
// packets as the game sets them: ordering index 1,008 of 1,024.
PsxCpuContext horizon_scene();
// Two effects 1,000 ahead on a 16-cell map, one in view and one far right
// of it (a temporal candidate): 192 ordering entries.
PsxCpuContext effects_scene();

}  // namespace element_scenes
