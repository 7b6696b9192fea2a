// Render transactions (render_transaction.h): preparation of one command
// list against its staged draws, the run inside a renderer transaction,
// the ending with rollback and original replay, the deferred candidate of a
// GPUSTAT abort, and present and swap.
#include "game/native_render/bridge/render_transaction.h"

#include <string.h>

#include "game/native_render/bridge/native_stream_internal.h"
#include "runtime/gpu/render/gr_backend.h"

// Runs one command list through checkpoint begin, renderer transaction and per-command drawing,
// then waits for present and swap to commit it or for an abort to undo it. The public functions
// are steps of one state machine held in static storage: prepare copies and checks the caller's
// data, run draws it, finish handles the endings that must roll the renderer back. Materials are
// gathered along the way but handed to the caller only at an ending: the rendered ones after a
// commit, those of the original replay after an abort. A GPUSTAT abort can park the rendered
// result, which must be sealed and then begun again before it can be presented.
PSX_DEFINE uint32_t g_guest_render_transaction_deferred_active = 0;

namespace {

// Stands for "no neighbour" at both ends of the command chain, which is why a command or draw that
// uses it as its own id is rejected.
constexpr uint64_t kNone = UINT64_MAX;
constexpr uint32_t kCommands = GUEST_RENDER_TRANSACTION_COMMANDS;
constexpr uint32_t kWords = GUEST_RENDER_TRANSACTION_WORDS;
constexpr uint32_t kDraws = GUEST_RENDER_TRANSACTION_DRAWS;
constexpr uint32_t kMaterial = GUEST_RENDER_TRANSACTION_MATERIAL_BYTES;
// Must stay a power of two, since probing wraps with kIdSlots - 1 as a mask, and larger than the
// most ids a set can hold: 2 * 4096 = 8192 slots leave at least half of them empty.
constexpr uint32_t kIdSlots = 2 * kCommands;

// The usual path is kIdle, kExecuting, kExecuted, kCommitted and back to kIdle; an ending by
// failure or abort stops at kEnded, from which a new transaction may also start. The order
// matters: staging tests the range kExecuting to kAborting, and the snapshot indexes a table with
// these values.
enum State : uint32_t { kIdle, kExecuting, kExecuted, kCommitted, kAborting, kEnded };

// These numbers leave through the public functions, so they must keep their values. From execute,
// kOk means drawn and waiting for present, not committed.
enum Result : uint32_t {
  kOk = 0, kCommittedResult = 1, kAborted = 2, kInvalid = 3, kWrongState = 4, kCapacity = 5, kLayout = 6,
  kIndex = 7, kChain = 8, kNoMatch = 9, kAmbiguous = 10, kVisual = 11, kSerial = 12, kRenderer = 13,
  kOriginalRefused = 14, kNativeRefused = 15, kSwap = 16, kBeginRefused = 17, kRollbackFailed = 18,
  kCommitFailed = 19, kReplayFailed = 20, kSaturated = 21, kRendererRollback = 22,
};

using Callbacks = GuestRenderTransactionCallbacks;

// Holds the command by value, so a record stays usable after s_commands has been overwritten by
// another list.
struct Issued {
  GuestRenderTransactionCommand command;
  uint8_t material[kMaterial];
};

// Only the first count records are meaningful. Emptying a set just zeroes count and leaves the
// records in place, which finish relies on.
struct Materials {
  Issued records[kDraws];
  uint64_t count;
};

// The flags record what has been begun and so must be undone: tx_open calls for gr_rollback,
// checkpoint_begun for the caller's checkpoint_rollback. replay_started and resuming keep the
// original replay from running twice for the same list.
struct Module {
  uint32_t state, reason, result, renderer_status, rollback_status;
  GuestRenderTransactionCommandList list;
  // The VRAM serial the present must find: the list's, or the one its own
  // run reached (its fills, uploads, copies and original draws counted).
  uint64_t present_serial;
  Callbacks cb;
  uint64_t draw_count, bound;
  bool tx_open, checkpoint_begun, replay_started, resuming;
  // Totals that outlive single transactions; reset_module carries them over.
  uint64_t committed, committed_draws;
};
Module s_tx;
// prepare copies the caller's commands and words here and points s_tx.list at the copies, so the
// later replay doesn't depend on the caller's arrays.
GuestRenderTransactionCommand s_commands[kCommands];
uint32_t s_words[kWords];
GuestRenderTransactionDraw s_draws[kDraws];
int32_t s_binding[kCommands];  // the bound draw of each command, -1 none
// s_issued gathers the materials of the transaction's own drawing, s_replay those reported during
// the original replay. An ending hands out at most one of the two.
Materials s_issued, s_replay;

// Command ids: open addressing over positions, emptied by a new generation.
struct IdSlot {
  // A slot counts as filled only when its generation equals the set's; otherwise its id and
  // position are leftovers.
  uint64_t id;
  uint32_t position_plus_one;
  uint32_t generation;
};
struct IdSet {
  IdSlot slots[kIdSlots];
  uint32_t generation;
};
// The generation starts at 1 so that the zeroed slots, with generation 0, read as empty.
IdSet s_ids = {{}, 1};          // the list's commands
IdSet s_pending_ids = {{}, 1};  // the pending builder's draws

// Draws staged ahead of their list, all of one visual. The ids are meaningful only while count is
// not zero.
struct Pending {
  uint64_t scene_id, state_id;
  GuestRenderTransactionDraw draws[kDraws];
  uint64_t count;
};
Pending s_pending;

// A rendered result kept after a GPUSTAT abort. It owns the renderer's handle and both material
// sets: issued goes out if the result commits later, replay if it is dropped.
struct Deferred {
  uint32_t state;  // 0 none, 1 captured, 2 sealed
  uint64_t handle;
  uint64_t scene_id, state_id, serial;
  uint64_t draw_count;
  // The callbacks of the aborted transaction, used again when the candidate is dropped or resumed,
  // so their user pointers must stay valid for as long as it is held.
  Callbacks cb;
  Materials issued, replay;
};
Deferred s_deferred;

uint64_t id_hash(uint64_t x) { return native_stream::hash_command(x); }

void id_clear(IdSet& set) {
  // Raising the generation empties the set without touching its slots. When the counter wraps to 0
  // the slots are really wiped, as old ones could otherwise match a reused generation.
  if (++set.generation == 0) {
    memset(set.slots, 0, sizeof set.slots);
    set.generation = 1;
  }
}

// False when the id is already there. A set never holds more than 4,096 of
// its 8,192 slots, so probing ends.
bool id_insert(IdSet& set, uint64_t id, uint32_t position) {
  for (uint32_t at = uint32_t(id_hash(id)) & (kIdSlots - 1);; at = (at + 1) & (kIdSlots - 1)) {
    IdSlot& s = set.slots[at];
    // The first slot of another generation ends the probe: ids are not removed one by one, so a
    // present id can't lie beyond such a gap.
    if (s.generation != set.generation) {
      s = IdSlot{id, position + 1, set.generation};
      return true;
    }
    if (s.id == id) return false;
  }
}

// Gives the position stored by id_insert, or -1. The same hash and step must be used in both, or
// ids already inserted would not be found.
int64_t id_find(const IdSet& set, uint64_t id) {
  for (uint32_t at = uint32_t(id_hash(id)) & (kIdSlots - 1);; at = (at + 1) & (kIdSlots - 1)) {
    const IdSlot& s = set.slots[at];
    if (s.generation != set.generation) return -1;
    if (s.id == id) return int64_t(s.position_plus_one) - 1;
  }
}

// Must follow each change of s_deferred.state to or from 0. The flag is 1 while a candidate is
// captured or sealed, and returns to 0 when it is released or resumed.
void set_deferred_flag() { g_guest_render_transaction_deferred_active = s_deferred.state != 0; }

void release_materials(const Callbacks& cb, const Materials& m) {
  if (!cb.material) return;
  for (uint64_t i = 0; i < m.count; ++i) cb.material(&m.records[i].command, m.records[i].material, cb.material_user);
}

// Drops the candidate. The guest keeps the original replay's picture, so the replay's materials
// are delivered now, having been held back at the abort; the issued ones are forgotten.
void release_deferred() {
  if (s_deferred.state == 0) {
    set_deferred_flag();
    return;
  }
  release_materials(s_deferred.cb, s_deferred.replay);
  if (s_deferred.handle) gr_deferred_candidate_discard(s_deferred.handle);
  s_deferred.state = 0;
  s_deferred.handle = 0;
  s_deferred.issued.count = s_deferred.replay.count = 0;
  set_deferred_flag();
}

void clear_pending() {
  id_clear(s_pending_ids);
  s_pending.count = 0;
  s_pending.scene_id = s_pending.state_id = 0;
}

// Reads the visual from s_tx.list, so it has to run before reset_module clears it. Draws staged
// for another visual are kept.
void clear_pending_of_visual() {
  if (s_pending.count && s_pending.scene_id == s_tx.list.scene_id && s_pending.state_id == s_tx.list.state_id)
    clear_pending();
}

// Forgets the transaction, keeping the ending's record and the totals.
void reset_module() {
  const uint64_t committed = s_tx.committed, committed_draws = s_tx.committed_draws;
  const uint32_t renderer = s_tx.renderer_status, rollback = s_tx.rollback_status;
  s_tx = Module{};
  s_tx.committed = committed;
  s_tx.committed_draws = committed_draws;
  s_tx.renderer_status = renderer;
  s_tx.rollback_status = rollback;
  // Only the counts are cleared; finish still copies the records after this, using counts it saved
  // beforehand.
  s_issued.count = s_replay.count = 0;
}

// Comes after reset_module, which would otherwise wipe the state, reason and result recorded here.
uint32_t end_with(uint32_t state, uint32_t reason, uint32_t result) {
  s_tx.state = state;
  s_tx.reason = reason;
  s_tx.result = result;
  return result;
}

bool push_issued(const GuestRenderTransactionCommand& command, const uint8_t* material) {
  if (s_issued.count == kDraws) return false;
  Issued& r = s_issued.records[s_issued.count++];
  r.command = command;
  memcpy(r.material, material, kMaterial);
  return true;
}

bool same_visual(uint64_t scene, uint64_t state) {
  return scene == s_tx.list.scene_id && state == s_tx.list.state_id;
}

bool draw_record_valid(const GuestRenderTransactionDraw& d) {
  // Equal sides mean that the draw has both a matcher and a command id, or neither; exactly one is
  // required.
  if ((d.matcher != nullptr) == (d.has_command_id != 0)) return false;
  if (d.has_command_id && d.command_id == kNone) return false;
  return native_stream::draw_valid(&d.draw, 1023);
}

// The ending of a transaction that ran (or was aborted): rollback, the
// checkpoint restored, the original replay, and the deferred candidate.
uint32_t finish(uint32_t reason, uint32_t result) {
  uint64_t candidate = 0;
  // The capture comes before gr_rollback, while the renderer transaction is still open. A resumed
  // transaction is not captured again, and a failed capture only means an ordinary abort.
  if (reason == GUEST_RENDER_OBSERVE_GPUSTAT && !s_tx.resuming && s_tx.tx_open &&
      gr_deferred_candidate_capture(s_tx.list.scene_id, s_tx.list.state_id, &candidate) != 0)
    candidate = 0;
  // While the callbacks below run, this state makes execute and staging answer kWrongState, and
  // together with replay_started it opens the capture of replay materials.
  s_tx.state = kAborting;
  s_tx.reason = reason;
  // Copies, because reset_module clears s_tx while the list and the callbacks are still needed.
  // The copied pointers lead to the static arrays and stay valid.
  const GuestRenderTransactionCommandList list = s_tx.list;
  const Callbacks cb = s_tx.cb;
  if (s_tx.tx_open) {
    s_tx.tx_open = false;
    const int rolled = gr_rollback(list.scene_id, list.state_id);
    if (rolled != 0) {
      s_tx.renderer_status = uint32_t(rolled);
      clear_pending_of_visual();
      if (candidate) gr_deferred_candidate_discard(candidate);
      reset_module();
      return end_with(kEnded, GUEST_RENDER_OBSERVE_BACKEND_ROLLBACK_FAILURE, kRendererRollback);
    }
  }
  bool rolled_back = true;
  // The checkpoint goes back before the replay, so that the original commands start from the state
  // the list began with. If checkpoint_begin was refused there is nothing to restore, yet the
  // replay still runs.
  if (s_tx.checkpoint_begun) {
    rolled_back = cb.checkpoint_rollback(list.scene_id, list.state_id, list.vram_serial, cb.checkpoint_user);
    s_tx.rollback_status = rolled_back ? 0 : 1;
    s_tx.checkpoint_begun = false;
  }
  bool replayed = true;
  // A resumed transaction has no command list any more, and its list was replayed at the first
  // abort, so replaying is skipped.
  if (!s_tx.replay_started && !s_tx.resuming) {
    s_tx.replay_started = true;
    const GuestRenderTransactionReplay replay = {list.scene_id, list.state_id, list.vram_serial, list.list_base,
                                                 list.commands,  list.command_count, list.words, list.word_count};
    replayed = cb.original_replay(&replay, cb.original_replay_user);
  }
  const uint64_t draws = s_tx.bound;
  clear_pending_of_visual();
  const uint64_t issued = s_issued.count, replay_count = s_replay.count;
  reset_module();
  s_tx.state = kEnded;
  // A candidate is kept only if both the restore and the replay succeeded. The replay's materials
  // are then not delivered here but wait in s_deferred, since the candidate may still commit and
  // deliver the issued ones instead.
  if (candidate && rolled_back && replayed) {
    release_deferred();
    s_deferred.state = 1;
    s_deferred.handle = candidate;
    s_deferred.scene_id = list.scene_id;
    s_deferred.state_id = list.state_id;
    s_deferred.serial = list.vram_serial;
    s_deferred.draw_count = draws;
    s_deferred.cb = cb;
    memcpy(s_deferred.issued.records, s_issued.records, issued * sizeof(Issued));
    s_deferred.issued.count = issued;
    memcpy(s_deferred.replay.records, s_replay.records, replay_count * sizeof(Issued));
    s_deferred.replay.count = replay_count;
    set_deferred_flag();
    return end_with(kEnded, reason, result);
  }
  if (candidate) gr_deferred_candidate_discard(candidate);
  if (!rolled_back) return end_with(kEnded, GUEST_RENDER_OBSERVE_CHECKPOINT_ROLLBACK_FAILURE, kRollbackFailed);
  if (!replayed) return end_with(kEnded, reason, kReplayFailed);
  // reset_module has zeroed the count but left the records, so the saved count is put back for the
  // delivery. For a resumed transaction these are the materials of the first abort's replay.
  Materials& kept = s_replay;
  kept.count = replay_count;
  release_materials(cb, kept);
  kept.count = 0;
  return end_with(kEnded, reason, result);
}

// Draws the prepared list and leaves the transaction open for present. Each failure goes through
// finish, which undoes whatever the flags say has begun and replays the list the original way.
uint32_t run() {
  Module& t = s_tx;
  const GuestRenderTransactionCommandList& l = t.list;
  t.state = kExecuting;
  if (!t.cb.checkpoint_begin(l.scene_id, l.state_id, l.vram_serial, t.cb.checkpoint_user, false))
    return finish(GUEST_RENDER_OBSERVE_CHECKPOINT_BEGIN_FAILURE, kBeginRefused);
  // Set only after the callback accepted, as finish calls checkpoint_rollback on the strength of
  // it; tx_open follows the same rule for the renderer.
  t.checkpoint_begun = true;
  if (const int r = gr_transaction_begin(l.scene_id, l.state_id, l.vram_serial)) {
    t.renderer_status = uint32_t(r);
    return finish(GUEST_RENDER_OBSERVE_BACKEND_FAILURE, kRenderer);
  }
  t.tx_open = true;
  for (uint64_t i = 0; i < l.command_count; ++i) {
    // One barrier comes before each command and one after the loop, so three commands give four
    // barriers, whether they are drawn natively or not.
    if (const int r = gr_ordering_barrier(l.scene_id, l.state_id)) {
      t.renderer_status = uint32_t(r);
      return finish(GUEST_RENDER_OBSERVE_BACKEND_FAILURE, kRenderer);
    }
    const GuestRenderTransactionCommand& c = s_commands[i];
    const uint32_t* words = s_words + c.word_offset;
    // A command without a bound draw goes to the caller. It adds a material record only if the
    // callback sets produced; one that draws nothing can leave it false.
    if (s_binding[i] < 0) {
      uint8_t material[kMaterial] = {};
      bool produced = false;
      if (!t.cb.original_command(&c, words, c.word_count, material, &produced, t.cb.original_command_user))
        return finish(GUEST_RENDER_OBSERVE_COMPATIBILITY_FAILURE, kOriginalRefused);
      if (produced && !push_issued(c, material)) return finish(GUEST_RENDER_OBSERVE_BACKEND_FAILURE, kCapacity);
      continue;
    }
    const GpuSemanticDraw& draw = s_draws[s_binding[i]].draw;
    // The caller handles the command's own effects first and may refuse; only then is the draw
    // given to the renderer.
    if (!t.cb.native_command(&c, words, c.word_count, t.cb.native_command_user))
      return finish(GUEST_RENDER_OBSERVE_TARGET_SIDE_EFFECTS_FAILURE, kNativeRefused);
    if (const int r = gr_draw_semantic(l.scene_id, l.state_id, &draw)) {
      t.renderer_status = uint32_t(r);
      return finish(GUEST_RENDER_OBSERVE_BACKEND_FAILURE, kRenderer);
    }
    // Copies the first kMaterial bytes of the draw, so the material fields must stay at the front
    // of GpuSemanticDraw.
    if (!push_issued(c, reinterpret_cast<const uint8_t*>(&draw)))
      return finish(GUEST_RENDER_OBSERVE_BACKEND_FAILURE, kCapacity);
  }
  if (const int r = gr_ordering_barrier(l.scene_id, l.state_id)) {
    t.renderer_status = uint32_t(r);
    return finish(GUEST_RENDER_OBSERVE_BACKEND_FAILURE, kRenderer);
  }
  t.state = kExecuted;
  // The default for a run that changes no serial; guest_render_transaction_note_run_serial may
  // replace it before present.
  t.present_serial = l.vram_serial;
  t.result = kOk;
  return kOk;
}

// Checks that the commands form one unbroken chain and that their words fill the word array
// without gaps or overlap. It also fills s_ids, which bind_draws looks up afterwards.
uint32_t check_commands(const GuestRenderTransactionCommandList& l) {
  id_clear(s_ids);
  uint64_t offset = 0;
  for (uint64_t i = 0; i < l.command_count; ++i) {
    const GuestRenderTransactionCommand& c = s_commands[i];
    if (c.kind > 2 || c.list_base != l.list_base || c.command_id == kNone) return kInvalid;
    if (c.index != i) return kIndex;
    const uint64_t previous = i ? s_commands[i - 1].command_id : kNone;
    const uint64_t next = i + 1 < l.command_count ? s_commands[i + 1].command_id : kNone;
    if (c.previous_id != previous || c.next_id != next) return kChain;
    // With word counts 3 and 2 the offsets must be 0 and 3 and the list's word_count 5. offset
    // never passes word_count, so the subtraction can't wrap, and comparing against the remainder
    // avoids an overflowing sum.
    if (!c.word_count || c.word_offset != offset || c.word_count > l.word_count - offset) return kLayout;
    if (!id_insert(s_ids, c.command_id, uint32_t(i))) return kChain;
    offset += c.word_count;
  }
  return offset == l.word_count ? kOk : kLayout;
}

// Gives each command at most one draw. Staged draws whose command is not in this list are skipped
// when pending is true, as long as one binds; with draws passed directly, each must find its
// command.
uint32_t bind_draws(bool pending) {
  for (uint64_t i = 0; i < s_tx.list.command_count; ++i) s_binding[i] = -1;
  uint64_t bound = 0;
  for (uint64_t d = 0; d < s_tx.draw_count; ++d) {
    const GuestRenderTransactionDraw& draw = s_draws[d];
    if (!draw_record_valid(draw)) return kInvalid;
    int64_t match = -1;
    uint64_t matches = 0;
    if (draw.has_command_id) {
      match = id_find(s_ids, draw.command_id);
      matches = match >= 0;
    } else {
      // The scan goes on after the first hit, because a matcher that accepts two commands has to
      // be reported as ambiguous.
      for (uint64_t i = 0; i < s_tx.list.command_count; ++i)
        if (draw.matcher(&s_commands[i])) {
          if (matches++ == 0) match = int64_t(i);
        }
    }
    if (matches == 0) {
      if (pending) continue;
      return kNoMatch;
    }
    // Also catches two draws aimed at the same command, such as a matcher and an exact id that
    // both pick command 5.
    if (matches > 1 || s_binding[match] >= 0) return kAmbiguous;
    s_binding[match] = int32_t(d);
    ++bound;
  }
  if (pending && bound == 0) return kNoMatch;
  s_tx.bound = bound;
  return kOk;
}

// Preparation of both forms; a failure leaves the module idle.
uint32_t prepare(const GuestRenderTransactionCommandList* l, const GuestRenderTransactionDraw* draws,
                 uint64_t draw_count, uint64_t scene, uint64_t state, uint64_t serial, const Callbacks& cb,
                 bool pending) {
  uint32_t r = kOk;
  if (!l || !l->commands || !l->words || !l->command_count || !l->word_count || !draws || !draw_count ||
      !cb.native_command || !cb.material || !cb.checkpoint_begin || !cb.checkpoint_rollback || !cb.checkpoint_commit || !cb.original_replay) {
    r = kInvalid;
  } else if (l->word_count > kWords || l->command_count > kCommands || draw_count > kDraws) {
    r = kCapacity;
  } else if (!l->complete) {
    r = kLayout;
  }
  // Clears the previous transaction even when the request has already failed the checks above; its
  // totals and last renderer and rollback status stay.
  reset_module();
  if (r == kOk) {
    memcpy(s_commands, l->commands, l->command_count * sizeof *s_commands);
    memcpy(s_words, l->words, l->word_count * sizeof *s_words);
    // The pending path passes s_draws itself, already filled, and memcpy must not be given
    // overlapping ranges.
    if (draws != s_draws) memcpy(s_draws, draws, draw_count * sizeof *s_draws);
    s_tx.list = *l;
    s_tx.list.commands = s_commands;
    s_tx.list.words = s_words;
    s_tx.cb = cb;
    s_tx.draw_count = draw_count;
    r = check_commands(*l);
  }
  // The order of the checks decides which code the caller sees: a broken list is reported before a
  // wrong visual, that before a wrong serial, and binding comes last.
  if (r == kOk && (l->scene_id == 0 || scene != l->scene_id || state != l->state_id)) r = kVisual;
  if (r == kOk && serial != l->vram_serial) r = kSerial;
  if (r == kOk) r = bind_draws(pending);
  // Only known after binding: if 10 commands have 10 bound draws, original_command may be null;
  // with 9 it is required.
  if (r == kOk && s_tx.bound < l->command_count && !cb.original_command) r = kInvalid;
  if (r == kOk) return kOk;
  reset_module();
  return end_with(kIdle, 0, r);
}

}  // namespace

GuestRenderTransactionStageResult guest_render_transaction_stage_exact(uint64_t scene_id, uint64_t state_id,
                                                                       uint64_t command_id,
                                                                       const GpuSemanticDraw* draw) {
  // Staging starts a new picture, so a parked candidate is given up first, even if the staging
  // itself then fails.
  release_deferred();
  if (s_tx.state >= kExecuting && s_tx.state <= kAborting) {
    // Each refusal here also throws away the draws staged so far, so a caller never runs a partly
    // staged set and has to stage again from the first draw.
    clear_pending();
    return {kWrongState, 0};
  }
  if (scene_id == 0 || command_id == kNone || !draw || !native_stream::draw_valid(draw, 1023)) {
    clear_pending();
    return {kInvalid, 0};
  }
  Pending& p = s_pending;
  if (p.count && (p.scene_id != scene_id || p.state_id != state_id)) {
    clear_pending();
    return {kVisual, 0};
  }
  if (p.count == kDraws) {
    clear_pending();
    return {kCapacity, 0};
  }
  if (!id_insert(s_pending_ids, command_id, uint32_t(p.count))) {
    clear_pending();
    return {kAmbiguous, 0};
  }
  p.scene_id = scene_id;
  p.state_id = state_id;
  GuestRenderTransactionDraw& d = p.draws[p.count];
  // Leaves matcher null, which draw_record_valid requires of a draw with a command id, and clears
  // what an earlier staging left in the record.
  memset(&d, 0, sizeof d);
  d.draw = *draw;
  d.has_command_id = 1;
  d.command_id = command_id;
  // The offset uses the count before the increment: 0 for the first draw, one record size for the
  // second.
  return {kOk, p.count++ * sizeof(GuestRenderTransactionDraw)};
}

uint32_t guest_render_transaction_pending_snapshot(GuestRenderTransactionPending* out) {
  if (!out) return kInvalid;
  *out = GuestRenderTransactionPending{s_pending.scene_id, s_pending.state_id, s_pending.count};
  return kOk;
}

void guest_render_transaction_clear_pending(void) { clear_pending(); }

namespace {
bool can_start() { return s_tx.state == kIdle || s_tx.state == kEnded; }
}  // namespace

uint32_t guest_render_transaction_execute(const GuestRenderTransactionRequest* request) {
  release_deferred();
  if (!request) return kInvalid;
  if (!can_start()) return kWrongState;
  const uint32_t r = prepare(request->list, request->draws, request->draw_count, request->scene_id,
                             request->state_id, request->vram_serial, request->callbacks, false);
  return r == kOk ? run() : r;
}

uint32_t guest_render_transaction_execute_pending(const GuestRenderTransactionPendingRequest* request) {
  release_deferred();
  if (!request) return kInvalid;
  if (!can_start() || s_pending.count == 0) return kWrongState;
  // The staged draws are copied, not consumed; they go away at the transaction's ending through
  // clear_pending_of_visual.
  memcpy(s_draws, s_pending.draws, s_pending.count * sizeof *s_draws);
  const uint32_t r = prepare(request->list, s_draws, s_pending.count, request->scene_id, request->state_id,
                             request->vram_serial, request->callbacks, true);
  if (r == kOk) return run();
  // After these results the draws stay staged, for instance when the list holds none of their
  // commands and a later one may. An ambiguous match or a wrong visual or serial drops them if
  // they belong to the list's visual.
  const bool keep = r == kInvalid || r == kCapacity || r == kLayout || r == kIndex || r == kChain || r == kNoMatch;
  if (!keep && request->list && s_pending.scene_id == request->list->scene_id &&
      s_pending.state_id == request->list->state_id)
    clear_pending();
  return r;
}

// Applies only between a finished run and its present. finish may return another code than
// kAborted when the restore or the replay fails. Reason 20 is refused here, being set by finish
// itself.
uint32_t guest_render_transaction_abort_before_observation(uint32_t reason) {
  if (s_tx.state != kExecuted) return kWrongState;
  if (reason < 1 || reason > 19) return kInvalid;
  return finish(reason, kAborted);
}

uint32_t guest_render_transaction_note_run_serial(uint64_t vram_serial) {
  // A resumed transaction already has its present serial from begin_deferred, which must not be
  // replaced.
  if (s_tx.state != kExecuted || s_tx.resuming) return kWrongState;
  s_tx.present_serial = vram_serial;
  return kOk;
}

uint32_t guest_render_transaction_seal_deferred_retry(uint64_t vram_serial) {
  if (s_deferred.state != 1) return kWrongState;
  // Sealing belongs right after the abort, while the module still stands at kEnded. Once another
  // state is reached the candidate is given up.
  if (s_tx.state != kEnded) {
    release_deferred();
    return kWrongState;
  }
  // Replaces the list's serial with the one the caller gives after the replay. If 20 is sealed,
  // begin_deferred accepts 20 and drops the candidate at 21.
  s_deferred.serial = vram_serial;
  s_deferred.state = 2;
  return kOk;
}

uint32_t guest_render_transaction_deferred_snapshot(GuestRenderTransactionDeferred* out) {
  if (!out) return kInvalid;
  const Deferred& d = s_deferred;
  *out = GuestRenderTransactionDeferred{d.scene_id, d.state_id, d.serial, d.draw_count, uint8_t(d.state == 2)};
  // Releasing a candidate leaves its ids and serial in place, so they are blanked here to avoid
  // reporting a dropped one.
  if (d.state == 0) *out = GuestRenderTransactionDeferred{};
  return kOk;
}

void guest_render_transaction_invalidate_deferred(void) { release_deferred(); }

uint32_t guest_render_transaction_begin_deferred(uint64_t scene_id, uint64_t state_id, uint64_t vram_serial) {
  Deferred& d = s_deferred;
  // A candidate that is captured but not yet sealed is refused without being released; the later
  // mismatches do release it.
  if (d.state != 2) return kWrongState;
  if (!can_start()) {
    release_deferred();
    return kWrongState;
  }
  if (d.scene_id != scene_id || d.state_id != state_id) {
    release_deferred();
    return kVisual;
  }
  if (d.serial != vram_serial) {
    release_deferred();
    return kSerial;
  }
  const uint64_t handle = d.handle;
  reset_module();
  Module& t = s_tx;
  // Only the visual and serial are filled in. The commands stay null and their count 0, as the
  // drawing is already done.
  t.list.scene_id = scene_id;
  t.list.state_id = state_id;
  t.list.vram_serial = vram_serial;
  t.bound = d.draw_count;
  t.cb = d.cb;
  memcpy(s_issued.records, d.issued.records, d.issued.count * sizeof(Issued));
  s_issued.count = d.issued.count;
  memcpy(s_replay.records, d.replay.records, d.replay.count * sizeof(Issued));
  s_replay.count = d.replay.count;
  // From here the local handle is the only owner, so a later release_deferred can't discard it a
  // second time. Each failure path below has to discard it instead.
  d.state = 0;
  d.handle = 0;
  set_deferred_flag();
  t.resuming = true;
  t.state = kExecuting;
  const Callbacks cb = t.cb;
  if (!cb.checkpoint_begin || !cb.checkpoint_rollback || !cb.checkpoint_begin(scene_id, state_id, vram_serial, cb.checkpoint_user, true)) {
    gr_deferred_candidate_discard(handle);
    // The picture stays that of the earlier original replay, so its materials are delivered. This
    // must precede reset_module, which zeroes the count of s_replay.
    release_materials(cb, s_replay);
    reset_module();
    return end_with(kEnded, GUEST_RENDER_OBSERVE_CHECKPOINT_BEGIN_FAILURE, kBeginRefused);
  }
  t.checkpoint_begun = true;
  const int r = gr_deferred_transaction_begin(scene_id, state_id, vram_serial, handle);
  if (r == 0) {
    t.tx_open = true;
    // Joins the normal path where a run would have ended: present, then a post-swap call.
    t.state = kExecuted;
    t.present_serial = vram_serial;
    t.result = kOk;
    return kOk;
  }
  t.renderer_status = uint32_t(r);
  const bool rolled_back = cb.checkpoint_rollback(scene_id, state_id, vram_serial, cb.checkpoint_user);
  gr_deferred_candidate_discard(handle);
  // When the checkpoint can't be restored, no materials are handed out, as in finish.
  if (!rolled_back) {
    reset_module();
    return end_with(kEnded, GUEST_RENDER_OBSERVE_CHECKPOINT_ROLLBACK_FAILURE, kRollbackFailed);
  }
  release_materials(cb, s_replay);
  reset_module();
  return end_with(kEnded, GUEST_RENDER_OBSERVE_BACKEND_FAILURE, kRenderer);
}

uint32_t guest_render_transaction_present(uint64_t scene_id, uint64_t state_id, uint64_t vram_serial,
                                          const GrPresentRequest* present) {
  if (s_tx.state != kExecuted) return kWrongState;
  // A missing request leaves the transaction waiting, so present can be called again; a wrong
  // visual or serial ends it with rollback and replay.
  if (!present) return kInvalid;
  if (!same_visual(scene_id, state_id)) return finish(GUEST_RENDER_OBSERVE_VISUAL_ID_CHANGED, kVisual);
  // If the list began at serial 10 and its run was noted as 14, a present with 14 passes and one
  // with 15 ends the transaction.
  if (vram_serial != s_tx.present_serial) return finish(GUEST_RENDER_OBSERVE_VRAM_SERIAL_CHANGED, kSerial);
  // The renderer checks the serial its transaction began with.
  const int r = gr_commit_validate(scene_id, state_id, s_tx.list.vram_serial, present);
  s_tx.renderer_status = uint32_t(r);
  // Success is 1 here, not 0 as with the other renderer calls. tx_open is still set on failure, so
  // finish rolls the renderer back.
  if (r != 1) return finish(GUEST_RENDER_OBSERVE_BACKEND_FAILURE, kRenderer);
  // The renderer's part is over, but the caller's checkpoint stays open until one of the two
  // post-swap functions closes it.
  s_tx.tx_open = false;
  s_tx.state = kCommitted;
  s_tx.result = kCommittedResult;
  return kCommittedResult;
}

uint32_t guest_render_transaction_post_swap_success(void) {
  Module& t = s_tx;
  if (t.state != kCommitted) return kWrongState;
  const GuestRenderTransactionCommandList l = t.list;
  const Callbacks cb = t.cb;
  if (cb.checkpoint_commit(l.scene_id, l.state_id, l.vram_serial, cb.checkpoint_user)) {
    t.checkpoint_begun = false;
    // Committed drawing is what the guest now has, so the issued materials are delivered;
    // reset_module then drops any replay materials a resumed transaction carried.
    release_materials(cb, s_issued);
    uint32_t result = kOk;
    // Both totals stop together: if either would pass UINT64_MAX neither changes, and the commit
    // itself still stands under kSaturated.
    if (t.committed == UINT64_MAX || t.committed_draws > UINT64_MAX - t.bound) {
      result = kSaturated;
    } else {
      ++t.committed;
      t.committed_draws += t.bound;
    }
    clear_pending_of_visual();
    reset_module();
    return end_with(kIdle, 0, result);
  }
  bool rolled_back = true;
  if (t.checkpoint_begun) rolled_back = cb.checkpoint_rollback(l.scene_id, l.state_id, l.vram_serial, cb.checkpoint_user);
  // The original replay of the first abort is valid again after the restore, so its materials go
  // out. A transaction that was not resumed has none.
  if (t.resuming && rolled_back) release_materials(cb, s_replay);
  clear_pending_of_visual();
  reset_module();
  s_tx.renderer_status = 8;
  if (!rolled_back) return end_with(kEnded, GUEST_RENDER_OBSERVE_CHECKPOINT_ROLLBACK_FAILURE, kRollbackFailed);
  return end_with(kEnded, GUEST_RENDER_OBSERVE_CHECKPOINT_COMMIT_FAILURE, kCommitFailed);
}

uint32_t guest_render_transaction_post_swap_failure(bool rollback_handled) {
  Module& t = s_tx;
  if (t.state != kCommitted) return kWrongState;
  const GuestRenderTransactionCommandList l = t.list;
  const Callbacks cb = t.cb;
  bool ran = false, rolled_back = true;
  // With rollback_handled the caller has already restored the checkpoint, and calling the callback
  // again would restore it twice. The rollback then counts as successful for the materials below.
  if (!rollback_handled && t.checkpoint_begun) {
    ran = true;
    rolled_back = cb.checkpoint_rollback(l.scene_id, l.state_id, l.vram_serial, cb.checkpoint_user);
  }
  if (t.resuming && rolled_back) release_materials(cb, s_replay);
  clear_pending_of_visual();
  reset_module();
  s_tx.renderer_status = 8;
  if (ran && !rolled_back) return end_with(kEnded, GUEST_RENDER_OBSERVE_CHECKPOINT_ROLLBACK_FAILURE, kRollbackFailed);
  return end_with(kEnded, GUEST_RENDER_OBSERVE_BACKEND_PRESENT_FAILURE, kSwap);
}

bool guest_render_transaction_replay_material_capture_active(void) {
  // True only inside the original_replay callback of a first abort and the rest of that ending, so
  // ordinary drawing at other times is not recorded.
  return s_tx.state == kAborting && s_tx.replay_started && !s_tx.resuming;
}

// Called by the replay for each material it produces. The data is copied, and false means that it
// was not recorded, because no replay is running or the store is full.
bool guest_render_transaction_note_replay_material(const GuestRenderTransactionCommand* command,
                                                   const uint8_t* material) {
  if (!command || !material || !guest_render_transaction_replay_material_capture_active() ||
      s_replay.count == kDraws)
    return false;
  Issued& r = s_replay.records[s_replay.count++];
  r.command = *command;
  memcpy(r.material, material, kMaterial);
  return true;
}

uint32_t guest_render_transaction_snapshot(GuestRenderTransactionSnapshot* out) {
  if (!out) return kInvalid;
  // Indexed by State, so the two must change together. Executing, executed and aborting all appear
  // as active.
  static const uint32_t kReported[] = {GUEST_RENDER_TX_IDLE,   GUEST_RENDER_TX_ACTIVE,    GUEST_RENDER_TX_ACTIVE,
                                       GUEST_RENDER_TX_COMMITTED, GUEST_RENDER_TX_ACTIVE, GUEST_RENDER_TX_FINISHED};
  const Module& t = s_tx;
  *out = GuestRenderTransactionSnapshot{kReported[t.state], t.reason,          t.result,
                                        t.renderer_status,  t.rollback_status, t.list.scene_id,
                                        t.list.state_id,    t.list.vram_serial, t.list.command_count,
                                        t.bound,            t.committed,       t.committed_draws};
  return kOk;
}

// The address never changes and is never null, but the contents are live: after an ending the list
// is blank, with null commands and a count of 0.
const GuestRenderTransactionCommandList* guest_render_transaction_process_owner(void) { return &s_tx.list; }

uint32_t guest_render_transaction_command_capacity(void) { return kCommands; }
uint32_t guest_render_transaction_word_capacity(void) { return kWords; }
uint32_t guest_render_transaction_binding_capacity(void) { return kDraws; }
uint32_t guest_render_transaction_pending_capacity(void) { return kDraws; }

const char* guest_render_transaction_observation_reason_name(uint32_t reason) {
  // Indexed by GuestRenderObservationReason, so the names must keep its order. Reason 20 is the
  // last entry, and 21 or more gives "unknown".
  static const char* const kNames[] = {"none",
                                       "gp1",
                                       "gpustat",
                                       "gpuread",
                                       "dma2_gpu_to_ram_c0",
                                       "delayed_completion",
                                       "irq",
                                       "late_mmio",
                                       "second_list",
                                       "late_command",
                                       "visual_id_changed",
                                       "vram_serial_changed",
                                       "compatibility_failure",
                                       "target_side_effects_failure",
                                       "backend_failure",
                                       "backend_present_failure",
                                       "checkpoint_begin_failure",
                                       "checkpoint_rollback_failure",
                                       "checkpoint_commit_failure",
                                       "caller_abort",
                                       "backend_rollback_failure"};
  return reason < sizeof kNames / sizeof *kNames ? kNames[reason] : "unknown";
}
