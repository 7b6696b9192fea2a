// The fragment runtime's intake, boundary and transactions. Per source
// frame: idle, intake open (the first admitted fragment), prepared
// (finalize), finished, idle again (boundary end); a rejection before
// finalize makes it answer 6, and an invalidation returns to idle from
// anywhere. The generation advances at every finalize, finish, end,
// invalidation and diagnostics reset, so a transaction that spans one of
// them restores nothing.
#include <cstdlib>
#include <cstring>

#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/resources/spin_lock.h"

namespace {

using od_render::SpinGuard;

// Indices into the diagnostics array and so the layout callers read. kResults packs two codes, and
// kIntake and kFlags are filled in when the diagnostics are read rather than counted.
enum Word {
  kReceived,
  kAccepted,
  kKindMismatches,
  kIdentityMismatches,
  kRefusedAuthenticated,
  kCompositorFailures,
  kFinalizeCalls,
  kPrepared0,
  kPrepared1,
  kFinalizeFailures,
  kRejections,
  kGroupField,    // kinds 1 and 2
  kGroupWorld,    // kinds 0 and 5
  kGroupOverlay,  // kinds 3 and 4, authenticated class 4
  kGroupUi,       // kind 6, authenticated class 5
  kIntake,
  kResults,
  kFlags,
};

// Mode 0, left by clear_intake, means that no intake is open.
constexpr uint32_t kModeProduction = 1, kModeAuthenticated = 2;
// Compositor class of each fragment kind.
constexpr uint32_t kClassOfKind[7] = {2, 1, 1, 3, 3, 2, 5};

// Every field a transaction copies.
struct Fields {
  SourceFrameDescriptor boundary;
  uint8_t boundary_set, prepared, finished, intake_open, rejected;
  uint32_t intake_mode, intake_kind, intake_generation;
  int32_t finalize_result;
  uint32_t boundary_class;
  // Part of the copied fields, so a rollback also takes back the counts made since the transaction
  // began.
  uint64_t diagnostics[OD_RENDER_FRAGMENT_DIAGNOSTIC_WORDS];
};

// The generation stays outside Fields, so that restoring a transaction's copy cannot move it
// backwards.
struct Runtime {
  od_render::SpinLock lock;
  uint64_t generation;
  Fields f;
};

Runtime g_runtime;

// A plain increment, so the caller must hold the runtime's lock.
void count(Word w) { ++g_runtime.f.diagnostics[w]; }

// The flag stays until the intake is cleared or a rollback restores an earlier copy. Repeated
// calls in one frame each add to the count.
void reject() {
  g_runtime.f.rejected = 1;
  count(kRejections);
}

// Returns to idle but keeps the diagnostics. It does not advance the generation; its callers do
// that under the same lock.
void clear_intake() {
  Fields& f = g_runtime.f;
  std::memset(&f.boundary, 0, sizeof f.boundary);
  f.boundary_set = f.prepared = f.finished = f.intake_open = f.rejected = 0;
  f.intake_mode = f.intake_kind = f.intake_generation = 0;
  f.finalize_result = 0;
  f.boundary_class = 0;
}

// For an authenticated fragment class 4 or 5 wins over the kind: kind 0 with class 5 counts as
// kGroupUi, while a production fragment of kind 0 counts as kGroupWorld.
Word group_of(uint32_t kind, uint32_t cls, bool authenticated) {
  if (authenticated && cls == 4) return kGroupOverlay;
  if (authenticated && cls == 5) return kGroupUi;
  switch (kind) {
    case 1:
    case 2:
      return kGroupField;
    case 3:
    case 4:
      return kGroupOverlay;
    case 6:
      return kGroupUi;
    default:
      return kGroupWorld;
  }
}

// The intake check of the production paths; true in out_opened when this
// description opened the intake.
int admit(const SourceFrameDescriptor* d, bool* out_opened) {
  Fields& f = g_runtime.f;
  *out_opened = false;
  count(kReceived);
  // Comes before the rejected test, so a bad description answers 1 and counts a rejection even in
  // a frame already rejected.
  if (!d || d->source_key.kind > 6 || !d->scene_generation) {
    reject();
    return 1;
  }
  // Answers without another rejection, so later fragments of a rejected frame raise only the
  // received count.
  if (f.rejected) return 6;
  if (f.intake_open && f.intake_mode == kModeAuthenticated) {
    count(kRefusedAuthenticated);
    reject();
    return 4;
  }
  // The kind is compared before the generation: against an intake of kind 1 and generation 7, kind
  // 2 with generation 8 answers 2, and kind 1 with generation 8 answers 3.
  if (f.intake_open && f.intake_kind != d->source_key.kind) {
    count(kKindMismatches);
    reject();
    return 2;
  }
  if (f.intake_open && f.intake_generation != d->scene_generation) {
    count(kIdentityMismatches);
    reject();
    return 3;
  }
  if (!f.intake_open) {
    f.intake_open = 1;
    f.intake_mode = kModeProduction;
    f.intake_kind = d->source_key.kind;
    f.intake_generation = d->scene_generation;
    // The opening description becomes the frame's boundary and replaces one set earlier through
    // set_boundary_description.
    std::memcpy(&f.boundary, d, sizeof *d);
    f.boundary_set = 1;
    *out_opened = true;
  }
  return 0;
}

int forward(const FragmentKey& key, const FragmentResourceBinding& binding, const SourceFrameDescriptor& d,
            const FragmentContents& fragment, bool authenticated) {
  const int code = od_render_semantic_compositor_upsert(&key, &binding, &d, &fragment);
  // Replaces the low half and keeps the last finalize result in the high half. The compositor's
  // own code can be read only here, as the caller gets 5 for any failure.
  g_runtime.f.diagnostics[kResults] = (g_runtime.f.diagnostics[kResults] & ~0xFFFFFFFFull) | uint32_t(code);
  if (code) {
    count(kCompositorFailures);
    reject();
    return 5;
  }
  count(kAccepted);
  count(group_of(key.kind, key.fragment_class, authenticated));
  return 0;
}

}  // namespace

int od_render_fragment_runtime_ingress_production_adapter(const SourceFrameDescriptor* descriptor) {
  SpinGuard guard(g_runtime.lock);
  bool opened = false;
  const int code = admit(descriptor, &opened);
  // This path hands over no fragment, so just the description that opens the intake counts as
  // accepted; later matching ones count as received.
  if (!code && opened) count(kAccepted);
  return code;
}

int od_render_fragment_runtime_ingress_production_fragment(const SourceFrameDescriptor* d,
                                                           const FragmentContents* fragment) {
  SpinGuard guard(g_runtime.lock);
  bool opened = false;
  if (int code = admit(d, &opened)) return code;
  // Tested after admission, so a null fragment may already have opened the intake that is rejected
  // here.
  if (!fragment) {
    reject();
    return 1;
  }
  const uint32_t kind = d->source_key.kind;
  // The class comes from the table, so a fragment of kind 3 gets class 3. The index is in range
  // because admit refused kinds above 6.
  const FragmentKey key{kind, kClassOfKind[kind], {d->source_key.identity_words[0], d->source_key.identity_words[1]}};
  const FragmentResourceBinding binding{d->scene_generation, {d->source_key.key_words[0], d->source_key.key_words[1]}};
  return forward(key, binding, *d, *fragment, false);
}

int od_render_fragment_runtime_ingress_authenticated_fragment(const SourceFrameDescriptor* d, const FragmentKey* key,
                                                              const FragmentResourceBinding* binding,
                                                              const FragmentContents* fragment) {
  SpinGuard guard(g_runtime.lock);
  Fields& f = g_runtime.f;
  count(kReceived);
  if (!d || !key || !binding || !fragment || !d->scene_generation || d->source_key.kind > 6 ||
      key->kind != d->source_key.kind || binding->scene_generation != d->scene_generation) {
    reject();
    return 1;
  }
  if (f.rejected) return 6;
  // A difference in mode, kind or generation gives the one code 4 here, where the production path
  // tells them apart.
  if (f.intake_open && (f.intake_mode != kModeAuthenticated || f.intake_kind != key->kind ||
                        f.intake_generation != d->scene_generation)) {
    count(kIdentityMismatches);
    reject();
    return 4;
  }
  if (!f.intake_open) {
    f.intake_open = 1;
    f.intake_mode = kModeAuthenticated;
    f.intake_kind = key->kind;
    f.intake_generation = d->scene_generation;
    std::memcpy(&f.boundary, d, sizeof *d);
    f.boundary_set = 1;
  }
  return forward(*key, *binding, *d, *fragment, true);
}

void od_render_fragment_runtime_reject_source_frame(void) {
  SpinGuard guard(g_runtime.lock);
  reject();
}

void od_render_fragment_runtime_set_boundary_description(const SourceFrameDescriptor* d) {
  SpinGuard guard(g_runtime.lock);
  Fields& f = g_runtime.f;
  // The first description stands: a later one is ignored, as is any that comes after finalize.
  if (!d || !d->scene_generation || f.prepared || f.boundary_set) return;
  std::memcpy(&f.boundary, d, sizeof *d);
  f.boundary_set = 1;
}

int od_render_fragment_runtime_finalize_source_frame(void) {
  SpinGuard guard(g_runtime.lock);
  Fields& f = g_runtime.f;
  count(kFinalizeCalls);
  // A repeated call adds to the call count and nothing else; a rejection made after the first call
  // does not change the answer.
  if (f.prepared) return f.finalize_result;
  ++g_runtime.generation;
  f.prepared = 1;
  // A rejected frame keeps this 6 and the compositor is not asked to prepare it.
  int result = 6;
  if (!f.rejected) {
    uint32_t cls = 0;
    result = od_render_semantic_compositor_prepare_boundary(f.boundary_set ? &f.boundary : nullptr, &cls);
    f.boundary_class = cls;
  }
  f.finalize_result = result;
  f.diagnostics[kResults] = (f.diagnostics[kResults] & 0xFFFFFFFFull) | uint64_t(uint32_t(result)) << 32;
  if (result == 0 || result == 1) {
    count(result == 0 ? kPrepared0 : kPrepared1);
    return result;
  }
  count(kFinalizeFailures);
  // Counts once more for a frame rejected earlier: one bad description followed by finalize gives
  // two rejections.
  reject();
  od_render_source_frame_reset();
  return result;
}

void od_render_fragment_runtime_finish_source_frame(uint8_t accepted) {
  SpinGuard guard(g_runtime.lock);
  // The first call decides; a second one with another value has no effect until the intake is
  // cleared.
  if (g_runtime.f.finished) return;
  g_runtime.f.finished = 1;
  ++g_runtime.generation;
  od_render_semantic_compositor_finish_boundary(accepted);
}

void od_render_fragment_runtime_boundary_end(void) {
  SpinGuard guard(g_runtime.lock);
  // A frame nobody finished is closed as not accepted. This must precede clear_intake, which
  // erases the finished flag.
  if (!g_runtime.f.finished) od_render_semantic_compositor_finish_boundary(0);
  clear_intake();
  ++g_runtime.generation;
}

void od_render_fragment_runtime_invalidate_building(void) {
  SpinGuard guard(g_runtime.lock);
  clear_intake();
  ++g_runtime.generation;
  od_render_semantic_compositor_invalidate_building();
}

// Goes further than invalidate_building by also resetting the compositor. The diagnostics survive
// both.
void od_render_fragment_runtime_invalidate(void) {
  SpinGuard guard(g_runtime.lock);
  clear_intake();
  ++g_runtime.generation;
  od_render_semantic_compositor_invalidate_building();
  od_render_semantic_compositor_reset();
}

// Owns the compositor's transaction until commit or rollback ends it and frees this object.
struct FragmentRuntimeTransaction {
  SemanticCompositorTransaction* compositor;
  uint64_t generation;
  Fields fields;
};

int od_render_fragment_runtime_transaction_begin(FragmentRuntimeTransaction** out) {
  if (!out) return 1;
  *out = nullptr;
  // Allocated before the lock is taken, so other threads do not spin during the allocation.
  auto* t = static_cast<FragmentRuntimeTransaction*>(std::malloc(sizeof(FragmentRuntimeTransaction)));
  if (!t) return 5;
  SpinGuard guard(g_runtime.lock);
  t->generation = g_runtime.generation;
  std::memcpy(&t->fields, &g_runtime.f, sizeof t->fields);
  // Begun under the same lock as the copy above, so no call through this runtime can fall between
  // the two snapshots.
  if (od_render_semantic_compositor_transaction_begin(&t->compositor)) {
    std::free(t);
    return 5;
  }
  *out = t;
  return 0;
}

// The runtime's fields already hold the changes, so ending the compositor's transaction is enough.
// The handle is freed and must not be used again.
void od_render_fragment_runtime_transaction_commit(FragmentRuntimeTransaction* t) {
  if (!t) return;
  od_render_semantic_compositor_transaction_commit(t->compositor);
  std::free(t);
}

void od_render_fragment_runtime_transaction_rollback(FragmentRuntimeTransaction* t) {
  if (!t) return;
  {
    SpinGuard guard(g_runtime.lock);
    // Begun at generation 12 and followed by a finalize, a transaction finds 13 here: the
    // compositor's part is ended by a commit and the fields stay as they are. Otherwise the fields
    // are restored only if the compositor reports that it rolled back, which keeps the two in
    // step.
    if (g_runtime.generation != t->generation)
      od_render_semantic_compositor_transaction_commit(t->compositor);  // a boundary passed
    else if (od_render_semantic_compositor_transaction_rollback(t->compositor))
      std::memcpy(&g_runtime.f, &t->fields, sizeof t->fields);
  }
  std::free(t);
}

void od_render_fragment_runtime_reset_diagnostics(void) {
  SpinGuard guard(g_runtime.lock);
  std::memset(g_runtime.f.diagnostics, 0, sizeof g_runtime.f.diagnostics);
  // Without this, rolling back a transaction begun before the reset would bring the old counts
  // back.
  ++g_runtime.generation;
}

void od_render_fragment_runtime_diagnostics(FragmentRuntimeDiagnostics* out) {
  if (!out) return;
  SpinGuard guard(g_runtime.lock);
  const Fields& f = g_runtime.f;
  std::memcpy(out->words, f.diagnostics, sizeof out->words);
  // Overwrites the copied word with the live state: kind 3 with generation 2 reads
  // 0x0000000200000003.
  out->words[kIntake] = f.intake_kind | uint64_t(f.intake_generation) << 32;
  out->words[kFlags] = f.intake_open | uint64_t(f.rejected) << 8 | uint64_t(f.boundary_class) << 32;
}
