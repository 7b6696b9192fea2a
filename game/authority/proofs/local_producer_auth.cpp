// Local producer authentication (see local_producer_auth.h). The routine's
// digest is taken over the words the CPU context's load function returns,
// each fed as four little-endian bytes, so it equals the SHA-256 of the
// routine's bytes in guest RAM.
#include "game/authority/proofs/local_producer_auth.h"

#include <cstring>

#include "runtime/core/util/checksum.h"

namespace {

// Proves that a registered guest routine ran from its entry through its expected writes to its
// commit, with code matching the contract's digest. Begin hashes the routine and opens the single
// pending run, the writer counts steps, and commit turns the run into a record for its kind, which
// later lookups find by pc and token. A wrong step ends the run, and reported changes to the code
// drop both run and records. Addresses are compared after this mask, so 0x8007A7F4 and 0x0007A7F4
// are the same place.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// Row 0 is empty.
constexpr LocalProducerKind kKinds[OD_RENDER_LOCAL_PRODUCER_KINDS + 1] = {
    {},
    {0x8007A7F4u, 0x8007A9F4u, 0x8007AA3Cu, 2, 44, 11, 12, 13},
    {0x8007AA44u, 0x8007AB2Cu, 0x8007AB64u, 2, 46, 11, 12, 13},
    {0x800A663Cu, 0x800A6884u, 0x800A68F0u, 10, 0, 7, 14, 8},
};

// The one run between begin and commit. Its digest is the one measured at begin, and writes counts
// the accepted writer calls, which also numbers the next one from 0.
struct PendingRun {
  uint64_t generation;
  uint64_t token;
  uint32_t routine_start;
  uint32_t routine_length;
  uint8_t digest[32];
  uint32_t kind;
  bool pending;
  uint32_t writes;
  // For the end callback's call record.
  PsxCpuContext* ctx;
  uint32_t contract_pc;
  uint32_t caller_value;
};

struct Auth {
  LocalProducerOps ops[OD_RENDER_LOCAL_PRODUCER_KINDS + 1];
  bool registered[OD_RENDER_LOCAL_PRODUCER_KINDS + 1];
  PendingRun run;
  LocalProducerRecord records[OD_RENDER_LOCAL_PRODUCER_KINDS + 1];
  // Generation the next run takes. It starts at 1, so generation 0 can mean that there is no
  // record.
  uint64_t counter = 1;
};

Auth s_auth;

uint32_t phys(uint32_t address) { return address & kPhys; }

LocalProducerCall call_of(PsxCpuContext* ctx, uint64_t generation, uint64_t token, uint32_t pc, uint32_t kind,
                          uint32_t caller) {
  return LocalProducerCall{ctx, generation, token, pc, kKinds[kind].parameter, caller};
}

// Ends the pending run (its end callback) and clears it.
void end_pending() {
  PendingRun& r = s_auth.run;
  if (!r.pending) return;
  const LocalProducerOps& ops = s_auth.ops[r.kind];
  const LocalProducerCall call = call_of(r.ctx, r.generation, r.token, r.contract_pc, r.kind, r.caller_value);
  r = PendingRun{};
  if (ops.end) ops.end(&call);
}

// Half-open ranges in 64 bits, so ranges that only touch do not overlap: 4 bytes at 0x100 miss a
// routine starting at 0x104.
bool overlaps(uint32_t address, uint32_t length, uint32_t start, uint32_t size) {
  const uint64_t a = phys(address), s = phys(start);
  return a < s + size && s < a + length;
}

// The whole word must lie inside: for start 0x1000 and length 8, pc 0x1000 and 0x1004 pass and
// 0x1008 does not.
bool holds_word(uint32_t start, uint32_t length, uint32_t pc) {
  const uint64_t p = phys(pc), s = phys(start);
  return length && pc % 4 == 0 && p >= s && p + 4 <= s + length;
}

// The pending run is the contract's routine, under this token.
bool pending_is(const RuntimeVariantCutoverContract* c, uint64_t token) {
  const PendingRun& r = s_auth.run;
  return r.pending && c && phys(c->routine_start) == phys(r.routine_start) && c->routine_length == r.routine_length &&
         std::memcmp(c->routine_sha256, r.digest, 32) == 0 && r.token == token;
}

// Needs a usable load32 and a length that is a multiple of 4, both checked by begin; an odd tail
// would otherwise pull in bytes past the routine.
bool routine_digest(const PsxCpuContext* ctx, uint32_t start, uint32_t length, uint8_t out[32]) {
  PsxSha256Context sha;
  psx_sha256_init(&sha);
  for (uint32_t offset = 0; offset < length; offset += 4) {
    const uint32_t word = ctx->load32(start + offset);
    const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    psx_sha256_update(&sha, bytes, 4);
  }
  psx_sha256_final(&sha, out);
  return true;
}

const LocalProducerRecord* record_for(uint32_t pc, uint64_t token) {
  for (uint32_t k = 1; k <= OD_RENDER_LOCAL_PRODUCER_KINDS; ++k) {
    const LocalProducerRecord& r = s_auth.records[k];
    if (r.valid && r.generation && r.token == token && holds_word(r.routine_start, r.routine_length, pc)) return &r;
  }
  return nullptr;
}

// The counter is left alone, so runs begun afterwards get generations not used before.
void clear_all() {
  end_pending();
  std::memset(s_auth.records, 0, sizeof s_auth.records);
}

}  // namespace

const LocalProducerKind* od_render_local_producer_auth_kind(uint32_t kind) {
  return kind >= 1 && kind <= OD_RENDER_LOCAL_PRODUCER_KINDS ? &kKinds[kind] : nullptr;
}

// Copies the callbacks. The end callback may be null, the other four are required, and a kind that
// is taken must be unregistered first.
bool od_render_local_producer_auth_register(uint32_t kind, const LocalProducerOps* ops) {
  if (kind < 1 || kind > OD_RENDER_LOCAL_PRODUCER_KINDS || !ops) return false;
  if (!ops->preflight || !ops->begin || !ops->write || !ops->commit) return false;
  if (kKinds[kind].entry_pc == 0 || s_auth.registered[kind]) return false;
  s_auth.ops[kind] = *ops;
  s_auth.registered[kind] = true;
  return true;
}

bool od_render_local_producer_auth_unregister(uint32_t kind, const LocalProducerOps* ops) {
  if (kind < 1 || kind > OD_RENDER_LOCAL_PRODUCER_KINDS || !ops || !s_auth.registered[kind]) return false;
  const LocalProducerOps& mine = s_auth.ops[kind];
  // Only the holder of the same five callbacks can unregister the kind.
  if (mine.preflight != ops->preflight || mine.begin != ops->begin || mine.write != ops->write ||
      mine.commit != ops->commit || mine.end != ops->end)
    return false;
  // Runs before the callbacks are cleared, since end_pending still needs the end callback.
  if (s_auth.run.pending && s_auth.run.kind == kind) end_pending();
  s_auth.ops[kind] = LocalProducerOps{};
  s_auth.registered[kind] = false;
  s_auth.records[kind] = LocalProducerRecord{};
  return true;
}

// Drops any earlier run first, even if this begin then fails. The kind is found by the entry pc
// among the registered ones, and the code is hashed only after the preflight callback agrees.
bool od_render_local_producer_auth_begin(PsxCpuContext* ctx, const RuntimeVariantCutoverContract* contract,
                                         uint64_t token, uint32_t caller_value) {
  end_pending();
  if (!contract) return false;
  uint32_t kind = 0;
  for (uint32_t k = 1; k <= OD_RENDER_LOCAL_PRODUCER_KINDS && !kind; ++k)
    if (s_auth.registered[k] && phys(contract->pc) == phys(kKinds[k].entry_pc)) kind = k;
  if (!kind) return false;
  const LocalProducerKind& row = kKinds[kind];
  if (contract->kind != row.entry_contract_kind) return false;
  const LocalProducerOps& ops = s_auth.ops[kind];
  LocalProducerCall call = call_of(ctx, 0, token, contract->pc, kind, caller_value);
  if (!ops.preflight(&call, &row)) return false;
  // At UINT64_MAX no more runs start, which keeps the counter from wrapping to 0.
  if (s_auth.counter == 0 || s_auth.counter == UINT64_MAX || !ctx || !ctx->load32) return false;
  const uint32_t start = contract->routine_start, length = contract->routine_length;
  if (length == 0 || start % 4 || length % 4) return false;
  uint8_t digest[32];
  routine_digest(ctx, start, length, digest);
  if (std::memcmp(digest, contract->routine_sha256, 32) != 0) return false;
  PendingRun& r = s_auth.run;
  // The run is pending before the begin callback is called, so queries from within it see the run.
  // The generation is spent even if the callback refuses: with the counter at 5 the run takes 5
  // and the next one 6.
  r = PendingRun{s_auth.counter++, token, start, length, {}, kind, true, 0, ctx, contract->pc, caller_value};
  std::memcpy(r.digest, digest, 32);
  call.generation = r.generation;
  if (ops.begin(&call, kind, contract->pc, r.generation, token, r.digest, token)) return true;
  // A begin callback that refuses is still followed by the end callback; a refusal in preflight is
  // not.
  end_pending();
  return false;
}

bool od_render_local_producer_auth_writer(PsxCpuContext* ctx, const RuntimeVariantCutoverContract* contract,
                                          uint64_t token, uint32_t caller_value) {
  PendingRun& r = s_auth.run;
  if (!r.pending) return false;
  const LocalProducerKind& row = kKinds[r.kind];
  // A write too many fails like a wrong pc or token. With two expected writes, the counts 0 and 1
  // pass, a third call ends the run.
  bool ok = pending_is(contract, token) && contract->kind == row.write_contract_kind &&
            phys(contract->pc) == phys(row.write_pc) && r.writes < row.writes;
  if (ok) {
    const LocalProducerCall call = call_of(ctx, r.generation, token, contract->pc, r.kind, caller_value);
    ok = s_auth.ops[r.kind].write(&call, r.writes);
  }
  if (!ok) {
    end_pending();
    return false;
  }
  ++r.writes;
  return true;
}

bool od_render_local_producer_auth_commit(PsxCpuContext* ctx, const RuntimeVariantCutoverContract* contract,
                                          uint64_t token, uint32_t caller_value) {
  PendingRun& r = s_auth.run;
  if (!r.pending) return false;
  const uint32_t kind = r.kind;
  const LocalProducerKind& row = kKinds[kind];
  // The count must match exactly, so a run with a write missing cannot commit.
  bool ok = pending_is(contract, token) && contract->kind == row.commit_contract_kind &&
            phys(contract->pc) == phys(row.commit_pc) && r.writes == row.writes;
  if (ok) {
    // Stored before the callback because the callback receives the record table. If it refuses,
    // the kind is left without a record, even if it had one before; a commit failing the checks
    // above leaves the older record in place.
    s_auth.records[kind] = LocalProducerRecord{r.generation, r.token, r.routine_start, r.routine_length, 1};
    const LocalProducerCall call = call_of(ctx, r.generation, token, contract->pc, kind, caller_value);
    ok = s_auth.ops[kind].commit(&call, r.generation, s_auth.records);
    if (!ok) s_auth.records[kind] = LocalProducerRecord{};
  }
  // The run ends whether or not the commit succeeded, so a failed commit cannot be tried again
  // without a new begin.
  end_pending();
  return ok;
}

bool od_render_local_producer_auth_pending(void) { return s_auth.run.pending; }

// Speaks for the run still in progress and asks for no token; the two lookups below see committed
// records only.
bool od_render_local_producer_auth_pending_authorizes_pc(uint32_t pc) {
  const PendingRun& r = s_auth.run;
  return r.pending && holds_word(r.routine_start, r.routine_length, pc);
}

uint64_t od_render_local_producer_auth_generation_for_pc(uint32_t pc, uint64_t token) {
  const LocalProducerRecord* r = record_for(pc, token);
  return r ? r->generation : 0;
}

bool od_render_local_producer_auth_matches(uint32_t pc, const uint64_t* generation, uint64_t token) {
  if (!generation) return false;
  const LocalProducerRecord* r = record_for(pc, token);
  return r && r->generation == *generation;
}

void od_render_local_producer_auth_clear_kind(uint32_t kind) {
  if (kind < 1 || kind > OD_RENDER_LOCAL_PRODUCER_KINDS) return;
  if (s_auth.run.pending && s_auth.run.kind == kind) end_pending();
  s_auth.records[kind] = LocalProducerRecord{};
}

// Tests the pending run and each record on their own, as a record from an earlier run can cover
// the same routine. Kinds whose routines lie outside the range keep their proofs.
void od_render_local_producer_auth_invalidate(uint32_t address, uint32_t length) {
  if (length == 0) return;
  const PendingRun& r = s_auth.run;
  if (r.pending && overlaps(address, length, r.routine_start, r.routine_length)) end_pending();
  for (LocalProducerRecord& rec : s_auth.records)
    if (rec.valid && overlaps(address, length, rec.routine_start, rec.routine_length)) rec = LocalProducerRecord{};
}

void od_render_local_producer_auth_clear(void) { clear_all(); }

void od_render_local_producer_auth_handle_invalidation(const od_render_invalidation_event* event,
                                                       const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    case 0:
    case 1:
    case 3: clear_all(); break;
    // The records go before the counter restarts, so none from the old numbering can meet a new
    // generation. This also allows runs again after the counter has reached its end.
    case 6:
      clear_all();
      s_auth.counter = 1;
      break;
    case 2:
      // Without the first flag the event changes nothing here; with it, only proofs overlapping
      // the range are dropped.
      if (event->flags[0]) od_render_local_producer_auth_invalidate(event->address, event->length);
      break;
    default: break;
  }
}
