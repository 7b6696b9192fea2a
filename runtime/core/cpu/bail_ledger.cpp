// Diagnostics of dispatch bails: the ledger of (site, wild PC) pairs where a
// nested dispatch lost its return, with the first bail latched apart, and
// the return-address tripwire that latches the first time r31 became 1.
//
// The ledger is an open-addressed table of 1024 slots probed 16 deep from a
// multiplicative hash of the pair; a pair that finds neither its slot nor a
// free one in those 16 is counted on its home slot, so the table never
// grows and never loses a count. Guest thread only.
#include <stddef.h>

#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/scheduler.h"

namespace {

constexpr uint32_t kSlots = 1024;
constexpr uint32_t kProbes = 16;

struct BailSlot {
  uint32_t site_ra, wild_pc, site_sp, guest_sp;
  uint64_t count;
  uint32_t first_frame;
  uint8_t used;
};

struct BailLedger {
  int first_latched;
  uint32_t first_site_ra, first_wild_pc, first_site_sp, first_guest_sp, first_frame, first_in_exc;
  BailSlot slots[kSlots];
  uint32_t distinct;
};
BailLedger s_bail;

struct RaTripwire {
  uint32_t latched, site, pc, prev_ra, frame, in_exc, sp;
};
RaTripwire s_ra_tw;

uint32_t frame_now() { return uint32_t(psx_core::host_frame_count()); }

template <class T>
void put(T* out, T value) {
  if (out) *out = value;
}

}  // namespace

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
  if (!s_bail.first_latched) {
    s_bail.first_latched = 1;
    s_bail.first_site_ra = site_ra;
    s_bail.first_wild_pc = wild_pc;
    s_bail.first_site_sp = site_sp;
    s_bail.first_guest_sp = guest_sp;
    s_bail.first_frame = frame_now();
    s_bail.first_in_exc = psx_get_in_exception();
  }
  const uint32_t home = ((site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) & (kSlots - 1);
  for (uint32_t i = 0; i < kProbes; ++i) {
    BailSlot& s = s_bail.slots[(home + i) & (kSlots - 1)];
    if (s.used && s.site_ra == site_ra && s.wild_pc == wild_pc) {
      ++s.count;
      return;
    }
    if (!s.used) {
      s = BailSlot{site_ra, wild_pc, site_sp, guest_sp, 1, frame_now(), 1};
      ++s_bail.distinct;
      return;
    }
  }
  ++s_bail.slots[home].count;
}

uint32_t psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                             uint64_t* count, uint32_t* distinct) {
  const BailSlot* top = nullptr;
  for (const BailSlot& s : s_bail.slots)
    if (s.used && (!top || s.count > top->count)) top = &s;
  put(site_ra, top ? top->site_ra : 0u);
  put(wild_pc, top ? top->wild_pc : 0u);
  put(site_sp, top ? top->site_sp : 0u);
  put(guest_sp, top ? top->guest_sp : 0u);
  put(count, top ? top->count : uint64_t(0));
  put(distinct, s_bail.distinct);
  return s_bail.distinct;
}

int psx_bail_first(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* frame) {
  put(site_ra, s_bail.first_site_ra);
  put(wild_pc, s_bail.first_wild_pc);
  put(frame, s_bail.first_frame);
  return s_bail.first_latched;
}

void psx_ra_tripwire(PsxCpuContext* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site) {
  if (s_ra_tw.latched || ctx->gpr[31] != 1 || prev_ra == 1) return;
  s_ra_tw = RaTripwire{1, site, pc, prev_ra, frame_now(), psx_get_in_exception(), ctx->gpr[29]};
}

int psx_ra_tripwire_get(uint32_t* site, uint32_t* pc, uint32_t* prev_ra, uint32_t* frame) {
  put(site, s_ra_tw.site);
  put(pc, s_ra_tw.pc);
  put(prev_ra, s_ra_tw.prev_ra);
  put(frame, s_ra_tw.frame);
  return int(s_ra_tw.latched);
}
