// The GTE's decoded working record and the command set that runs on it.
// The dispatcher builds a GTEState from the CPU record for each command, runs
// the command on it and writes every register back in canonical form.
//
// Layout: the fields follow the console's register order with the console's
// widths; each vertex V0-V2 and each matrix row is three consecutive signed
// 16-bit values, so a command that works on a vertex takes a pointer to it.
// IRGB and ORGB have no field (they are derived from IR1-IR3 on write-back).
//
// C++ only; guest thread only.
#pragma once

#include <stdint.h>

namespace Corvane::GTE {

struct GTEState {
  int16_t V[3][3];   // V0, V1, V2: X, Y, Z
  uint32_t SXY[4];   // SXY0, SXY1, SXY2, SXYP (SXYP mirrors SXY2)
  uint16_t SZ[4];    // SZ0 .. SZ3
  uint32_t RGBC;
  uint32_t RGB[3];   // colour FIFO RGB0 .. RGB2
  uint32_t RES1;
  int16_t RT[3][3];  // rotation matrix, row-major
  int32_t TR[3];     // TRX, TRY, TRZ
  int16_t L[3][3];   // light direction matrix
  int32_t BK[3];     // RBK, GBK, BBK
  int16_t LR[3][3];  // light colour matrix (rows R, G, B)
  int32_t FC[3];     // RFC, GFC, BFC
  int32_t OFX, OFY;
  uint16_t H;
  int16_t DQA;
  int32_t DQB;
  int16_t ZSF3, ZSF4;
  int16_t IR[4];     // IR0 .. IR3
  int32_t MAC[4];    // MAC0 .. MAC3
  uint16_t OTZ;
  uint32_t LZCS, LZCR, FLAG;
};

// Transfers on a working record, by the rules of the context transfers
// (register number: low 8 bits; numbers above 31 do nothing or read 0).
void gte_mtc2(GTEState* s, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState* s, uint32_t reg);
void gte_ctc2(GTEState* s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState* s, uint32_t reg);

// The record as the dispatcher builds it from 32 data and 32 control words,
// and the canonical words it writes back. A command reads and writes only
// some groups of registers, so only those travel (IR, MAC, OTZ, RES1, LZCS,
// LZCR and FLAG always do); the fields of other groups are left as they
// were, and their words are brought into canonical form in place. No
// command changes a control register but FLAG, so the store writes no
// control field back.
enum GteRegisterGroup : uint32_t {
  kGroupVertex = 1u << 0,      // V0-V2
  kGroupColour = 1u << 1,      // RGBC, RGB0-RGB2
  kGroupScreen = 1u << 2,      // SXY0-SXYP
  kGroupDepth = 1u << 3,       // SZ0-SZ3
  kGroupProjection = 1u << 4,  // RT, TR, OFX, OFY, H, DQA, DQB, ZSF3, ZSF4
  kGroupLighting = 1u << 5,    // L, BK, LR, FC
  kGroupAll = (1u << 6) - 1,
};
void gte_state_load(GTEState* s, const uint32_t* data, const uint32_t* ctrl, uint32_t groups = kGroupAll);
void gte_state_store(const GTEState* s, uint32_t* data, uint32_t* ctrl, uint32_t groups = kGroupAll);

// Perspective transforms, NCLIP and depth averages. The *_internal and
// gte_nclip forms leave FLAG bit 31 to the caller; the others are complete
// commands (FLAG cleared first, bit 31 summarised last).
void gte_rtps_internal(GTEState* s, const int16_t* v, bool last, uint32_t command);
void gte_rtps(GTEState* s, uint32_t command);
void gte_rtpt(GTEState* s, uint32_t command);
void gte_nclip(GTEState* s, uint32_t command);
void gte_avsz3(GTEState* s);
void gte_avsz4(GTEState* s);

// Lighting, colour and vector math. The one-vertex forms and the commands
// the dispatcher calls leave FLAG to the caller; gte_ncs, gte_nct, gte_nccs,
// gte_ncds, gte_dpcs and gte_intpl are complete commands.
void gte_ncs_internal(GTEState* s, const int16_t* v, uint32_t command);
void gte_nccs_internal(GTEState* s, const int16_t* v, uint32_t command);
void gte_ncds_internal(GTEState* s, const int16_t* v, uint32_t command);
void gte_ncs(GTEState* s, uint32_t command);
void gte_nct(GTEState* s, uint32_t command);
void gte_nccs(GTEState* s, uint32_t command);
void gte_ncct(GTEState* s, uint32_t command);
void gte_ncds(GTEState* s, uint32_t command);
void gte_ncdt(GTEState* s, uint32_t command);
void gte_cc(GTEState* s, uint32_t command);
void gte_cdp(GTEState* s, uint32_t command);
void gte_dpcs(GTEState* s, uint32_t command);
void gte_dpct(GTEState* s, uint32_t command);
void gte_dpcl(GTEState* s, uint32_t command);
void gte_intpl(GTEState* s, uint32_t command);
void gte_mvmva(GTEState* s, uint32_t command);
void gte_op(GTEState* s, uint32_t command);
void gte_sqr(GTEState* s, uint32_t command);
void gte_gpf(GTEState* s, uint32_t command);
void gte_gpl(GTEState* s, uint32_t command);

// The command being executed, for the layers that attribute projections to
// their guest call site: the COP2 instruction's PC, whether it is known, and
// the guest return address (r31) at the time of the command.
struct GteCommandOrigin {
  uint32_t pc;
  uint32_t last_caller;
  bool pc_known;
};
const GteCommandOrigin* gte_current_origin();
// True between gte_replay_side_effects_begin and _end.
bool gte_replaying();

}  // namespace Corvane::GTE
