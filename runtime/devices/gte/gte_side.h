// The side channels of the GTE: the layers that ride on GTE results beside
// the console's arithmetic. The widescreen projection (projection counter,
// aspect scaling, dome sites and probe), precise vertices (PGXP), native
// provenance, the geometry-correction grid and the precise NCLIP winding.
// The commands call a hook only while its bit of g_gte_side_channels is set
// and, where the hook says so, no replay is open; with the word 0 they run
// the console's arithmetic and nothing else.
//
// Each layer's switches call gte_side_refresh, which derives every bit from
// the layers' own state:
//   projection count  while the widescreen layer counts projections;
//   screen X          while A/B or an enabled dome ratio is not 1/1, or the
//                     dome probe is on;
//   projection record while PGXP, provenance or geometry correction is on;
//   precise NCLIP     while the widescreen layer's precise NCLIP is on;
//   NCLIP filter      while provenance is on with a filter installed;
//   transfers         while PGXP or provenance is on.
// It also derives g_interp_precision_taps, the one word the interpreter
// tests before its precision taps (bit 0 provenance data flow, bit 1 PGXP
// active).
//
// C++ only, internal to the GTE and its layers; guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/devices/gte/gte_state.h"

// Bits of the layers that are on (see Corvane::GTE::GteSideChannel).
PSX_DATA uint32_t g_gte_side_channels;

namespace Corvane::GTE {

enum GteSideChannel : uint32_t {
  kSideProjectionCount = 1u << 0,  // RTPS/RTPT counts for the widescreen frame gate (not in replay)
  kSideScreenX = 1u << 1,          // aspect scaling and dome expansion of projected X
  kSideProjectionRecord = 1u << 2, // per-vertex precise/provenance/grid records (not in replay)
  kSidePreciseNclip = 1u << 3,     // sub-pixel winding test of NCLIP (not in replay)
  kSideNclipFilter = 1u << 4,      // provenance filter of the NCLIP result
  kSideTransfers = 1u << 5,        // SXY writes told to the precise layers (not in replay)
};

// One projected vertex as the precise layers record it: the unclamped 16.16
// screen position, the view-space sums, the offsets at projection time and
// what the console stored.
struct GteProjection {
  int64_t mx, my;       // OFX + IR1*q and OFY + IR2*q
  int64_t s1, s2, s3;   // the three MAC sums before the sf shift
  int32_t ofx, ofy;
  uint32_t sxy2;        // the SXY2 word pushed
  uint16_t h, sz3;
  int16_t sx, sy;       // the saturated screen position
};

// A 16.16 screen position known more precisely than the SXY FIFO holds it.
struct GtePrecisePoint {
  int32_t x, y;
};

void gte_side_refresh();

void gte_side_note_projections(uint32_t count);
// The X numerator IR1*q of a vertex at depth sz3, as the screen layer wants it.
int64_t gte_side_screen_x(int64_t nx, uint16_t sz3);
void gte_side_projected(const GteProjection* p);
// The precise positions of SXY0-SXY2: 1 when all three are known, 0 when
// one is not, -1 when no precise test is made now.
int gte_side_precise_points(const GTEState* s, GtePrecisePoint out[3]);
// The NCLIP result the branch after it should see.
int32_t gte_side_nclip_filter(const GTEState* s);
// reg 12 or 13 (a plain write), 14 (SXY2 and SXYP set) or 15 (the FIFO push).
void gte_side_sxy_written(uint32_t reg, uint32_t value);
// Around a replay of recorded guest code.
void gte_side_replay_begin();
void gte_side_replay_end();

// What the layers tell the refresh and each other.
bool gte_ws_screen_x_wanted();
bool gte_ws_projections_counted();
bool gte_geometry_recording();  // correction on and the grid allocated
void gte_geometry_record(int32_t sx, int32_t sy, int32_t x, int32_t y);
void gte_geometry_advance_epoch();
// Calls visit for every live cell in index order (when recording); returns
// how many there are.
uint32_t gte_geometry_for_each_live(void (*visit)(void* context, uint32_t index, const int32_t cell[3]),
                                    void* context);
void gte_geometry_restore_cell(uint32_t index, int32_t x, int32_t y, uint32_t conflict);
bool gte_precision_speculating();

// The precise winding state of NCLIP forgets its sign (timeline invalidation).
void gte_nclip_precise_forget();
// The precise winding state as the precision section saves it: the raw
// MAC0 of the last NCLIP, its precise sign (0xFF negative, 1 positive,
// 0 zero) and whether that sign is known.
struct GteWindingState {
  int32_t raw_mac0;
  uint8_t sign;
  uint8_t valid;
};
GteWindingState gte_nclip_precise_state();
void gte_nclip_precise_restore(const GteWindingState& w);

}  // namespace Corvane::GTE
