// GTE command dispatch: the one routine behind gte_execute, gte_execute_at
// and gte_execute_at_tier. It counts and attributes the command, builds the
// working record from the CPU record, runs the command with FLAG cleared
// first and summarised last, writes every register back in canonical form
// and hands the command's busy time to the GTE timing of the guest core.
//
// A word whose opcode names no command is executed without effect on any
// register: it is counted (gte_get_unknown_command_stats) and charged the
// busy time of its opcode, and the guest goes on.
//
// Module state: the executed-command count, the replay window (inside which
// commands are neither counted nor attributed nor traced into the side
// channels) and the origin of the command being executed. Guest thread only.
#include <cstring>

#include "runtime/core/cpu/stalls.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_arith.h"
#include "runtime/devices/gte/gte_attribution.h"
#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/gte/gte_state.h"
#include "runtime/devices/gte/gte_words.h"

namespace Corvane::GTE {
namespace {

enum Opcode : uint32_t {
  kRTPS = 0x01, kNCLIP = 0x06, kOP = 0x0C, kDPCS = 0x10, kINTPL = 0x11, kMVMVA = 0x12, kNCDS = 0x13,
  kCDP = 0x14, kNCDT = 0x16, kNCCS = 0x1B, kCC = 0x1C, kNCS = 0x1E, kNCT = 0x20, kSQR = 0x28,
  kDPCL = 0x29, kDPCT = 0x2A, kAVSZ3 = 0x2D, kAVSZ4 = 0x2E, kRTPT = 0x30, kGPF = 0x3D, kGPL = 0x3E,
  kNCCT = 0x3F,
};

struct DispatchState {
  uint64_t exec_count;
  bool replaying;
  uint32_t saved_last_caller;  // restored when the replay ends
  GteCommandOrigin origin;
  uint64_t unknown_count;
  uint32_t unknown_last_command;
  uint32_t unknown_last_pc;
};
DispatchState s_dispatch;

// The register groups the commands read or write.
constexpr uint32_t kProjecting = kGroupVertex | kGroupScreen | kGroupDepth | kGroupProjection;
constexpr uint32_t kDepthCueing = kGroupColour | kGroupLighting;
constexpr uint32_t kLighting = kGroupVertex | kGroupColour | kGroupLighting;

// One command on a record holding its groups, written back in canonical
// form. Instantiated per command, so each copy moves only what it needs.
template <uint32_t Groups, typename Command>
inline void run_on(PsxCpuContext* ctx, Command command) {
  GTEState s;
#ifndef NDEBUG
  std::memset(&s, 0xA5, sizeof s);  // a command that reads outside its groups reads this
#endif
  words::load_state(&s, ctx->gte_data, ctx->gte_ctrl, Groups);
  s.FLAG = 0;
  command(&s);
  flag_summarise(&s);
  words::store_state(&s, ctx->gte_data, ctx->gte_ctrl, Groups);
}

// Runs a known command; false for a word that names none.
bool run(PsxCpuContext* ctx, uint32_t w) {
  switch (w & 0x3F) {
    case kRTPS: run_on<kProjecting>(ctx, [w](GTEState* s) { gte_rtps_internal(s, s->V[0], true, w); }); break;
    case kRTPT:
      run_on<kProjecting>(ctx, [w](GTEState* s) {
        gte_rtps_internal(s, s->V[0], false, w);
        gte_rtps_internal(s, s->V[1], false, w);
        gte_rtps_internal(s, s->V[2], true, w);
      });
      break;
    case kNCLIP:
      run_on<kGroupScreen>(ctx, [w](GTEState* s) {
        gte_nclip(s, w);
        if (PSX_UNLIKELY(g_gte_side_channels & kSideNclipFilter)) s->MAC[0] = gte_side_nclip_filter(s);
      });
      break;
    case kAVSZ3: run_on<kGroupDepth | kGroupProjection>(ctx, [](GTEState* s) { gte_avsz3(s); }); break;
    case kAVSZ4: run_on<kGroupDepth | kGroupProjection>(ctx, [](GTEState* s) { gte_avsz4(s); }); break;
    case kOP: run_on<kGroupProjection>(ctx, [w](GTEState* s) { gte_op(s, w); }); break;
    case kSQR: run_on<0>(ctx, [w](GTEState* s) { gte_sqr(s, w); }); break;
    case kGPF: run_on<kGroupColour>(ctx, [w](GTEState* s) { gte_gpf(s, w); }); break;
    case kGPL: run_on<kGroupColour>(ctx, [w](GTEState* s) { gte_gpl(s, w); }); break;
    case kDPCS: run_on<kDepthCueing>(ctx, [w](GTEState* s) { gte_dpcs(s, w); }); break;
    case kDPCT: run_on<kDepthCueing>(ctx, [w](GTEState* s) { gte_dpct(s, w); }); break;
    case kDPCL: run_on<kDepthCueing>(ctx, [w](GTEState* s) { gte_dpcl(s, w); }); break;
    case kINTPL: run_on<kDepthCueing>(ctx, [w](GTEState* s) { gte_intpl(s, w); }); break;
    case kCC: run_on<kDepthCueing>(ctx, [w](GTEState* s) { gte_cc(s, w); }); break;
    case kCDP: run_on<kDepthCueing>(ctx, [w](GTEState* s) { gte_cdp(s, w); }); break;
    case kNCS: run_on<kLighting>(ctx, [w](GTEState* s) { gte_ncs_internal(s, s->V[0], w); }); break;
    case kNCT:
      run_on<kLighting>(ctx, [w](GTEState* s) {
        for (int i = 0; i < 3; ++i) gte_ncs_internal(s, s->V[i], w);
      });
      break;
    case kNCCS: run_on<kLighting>(ctx, [w](GTEState* s) { gte_nccs_internal(s, s->V[0], w); }); break;
    case kNCCT: run_on<kLighting>(ctx, [w](GTEState* s) { gte_ncct(s, w); }); break;
    case kNCDS: run_on<kLighting>(ctx, [w](GTEState* s) { gte_ncds_internal(s, s->V[0], w); }); break;
    case kNCDT: run_on<kLighting>(ctx, [w](GTEState* s) { gte_ncdt(s, w); }); break;
    case kMVMVA: run_on<kGroupAll>(ctx, [w](GTEState* s) { gte_mvmva(s, w); }); break;
    default: return false;
  }
  return true;
}

void execute(PsxCpuContext* ctx, uint32_t command, uint32_t pc, bool pc_known, uint32_t tier) {
  DispatchState& d = s_dispatch;
  const uint32_t ra = ctx->gpr[31];
  if (PSX_LIKELY(!d.replaying)) {
    ++d.exec_count;
    if (PSX_UNLIKELY(gte_attribution_enabled())) {
      const GteAttributionExecution e{pc_known ? pc : 0, ra, pc_known, ra != 0, command, 1};
      gte_attribution_record_execute_in_tier(&e, tier);
    }
  }
  d.origin = GteCommandOrigin{pc, ra, pc_known};

  const uint32_t op = command & 0x3F;
  if (PSX_UNLIKELY(g_gte_side_channels & kSideProjectionCount) && !d.replaying && (op == kRTPS || op == kRTPT))
    gte_side_note_projections(op == kRTPS ? 1 : 3);

  if (PSX_UNLIKELY(!run(ctx, command))) {
    ++d.unknown_count;
    d.unknown_last_command = command;
    d.unknown_last_pc = pc;
  }
  psx_gte_set(ctx, psx_gte_cmd_latency(command));
}

}  // namespace

const GteCommandOrigin* gte_current_origin() { return &s_dispatch.origin; }
bool gte_replaying() { return s_dispatch.replaying; }

}  // namespace Corvane::GTE

using Corvane::GTE::s_dispatch;

void gte_execute(PsxCpuContext* ctx, uint32_t command) {
  // No guest PC: the pending PC stands in for attribution layers that need
  // one, marked as unknown.
  Corvane::GTE::execute(ctx, command, ctx->pending_pc, false, 0);
}

void gte_execute_at(PsxCpuContext* ctx, uint32_t command, uint32_t pc) {
  Corvane::GTE::execute(ctx, command, pc, true, 1);
}

void gte_execute_at_tier(PsxCpuContext* ctx, uint32_t command, uint32_t pc, uint32_t tier) {
  Corvane::GTE::execute(ctx, command, pc, true, tier);
}

uint64_t gte_get_exec_count(void) { return s_dispatch.exec_count; }

int gte_replay_side_effects_begin(void) {
  if (s_dispatch.replaying) return 0;
  s_dispatch.saved_last_caller = s_dispatch.origin.last_caller;
  s_dispatch.replaying = true;
  Corvane::GTE::gte_side_replay_begin();
  return 1;
}

void gte_replay_side_effects_end(void) {
  if (!s_dispatch.replaying) return;
  Corvane::GTE::gte_side_replay_end();
  s_dispatch.replaying = false;
  s_dispatch.origin.last_caller = s_dispatch.saved_last_caller;
}

void gte_get_unknown_command_stats(uint64_t* count, uint32_t* last_command, uint32_t* last_pc) {
  if (count) *count = s_dispatch.unknown_count;
  if (last_command) *last_command = s_dispatch.unknown_last_command;
  if (last_pc) *last_pc = s_dispatch.unknown_last_pc;
}
