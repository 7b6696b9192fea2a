// Native work's commit lifecycle: configuration, the publication check, the
// wait through the host, opening, appending, flushing, publishing, draining
// and cancelling (see native_work.h).
#include <algorithm>

#include "game/native_render/native_work/native_work_internal.h"

namespace od_render_native_work {

// The one record that all functions here share. It holds at most one open commit and one sealed
// commit awaiting publication: a pending sealed commit is published before another is opened or
// sealed.
State g_state;

// Keeps the first failure, so the callers further out that also fail do not hide its cause. It
// returns false so that a check can report and leave in one statement.
bool fail(const char* stage, uint32_t code) {
  if (!g_state.failure_stage) {
    g_state.failure_stage = stage;
    g_state.failure_code = code;
  }
  return false;
}

// The flush and drain entry points do not call this, so a failure recorded earlier is still
// visible after them.
void clear_failure() {
  g_state.failure_stage = nullptr;
  g_state.failure_code = 0;
}

namespace {

void forget_counts() { g_state.operations = g_state.uploads = g_state.coverages = 0; }

// Queue full or no free lane: the host lets presentation run.
bool wait() {
  if (!configured()) return fail("disabled");
  // Checked on both sides of the callback: before it, so as not to wait on a publication that can
  // no longer progress, and after it, because the state may have changed meanwhile.
  if (!publication_check()) return false;
  if (!g_state.services.wait) return fail("wait-unavailable");
  if (!g_state.services.wait(g_state.services.user)) return fail("host-wait");
  return publication_check();
}

bool publish_sealed() {
  State& s = g_state;
  while (s.sealed_pending) {
    if (!publication_check()) return false;
    const uint8_t r = od_render_source_queue_publish(s.sealed_handle);
    if (r == 0) {
      // Cleared before notify, so the callback already sees the commit as handed over.
      s.sealed_pending = false;
      forget_counts();
      s.services.notify(s.services.user);
      return publication_check();
    }
    // Result 9 is the one that is waited out and tried again. Any other failure leaves
    // sealed_pending set, so a later call tries the same handle again.
    if (r != 9) return fail("queue-publish", r);
    if (!wait()) return false;
  }
  return true;
}

bool display_valid(const NativeWorkDescription& d) {
  const SemanticDisplayDescriptor& v = d.display;
  if (v.vram_x > 1023 || v.vram_y > 511) return false;
  // A disabled display still needs a valid VRAM position, but its size and aspect are not looked
  // at.
  if (v.display_disabled) return true;
  return v.width >= 1 && v.width <= 1024 && v.height >= 1 && v.height <= 512 && v.aspect_x && v.aspect_y;
}

bool describe(NativeWorkDescription* out) {
  *out = NativeWorkDescription{};
  return g_state.services.describe(out) != 0;
}

}  // namespace

// Refreshes the presentation figures that raise_cycle and drain read, then ties the work to the
// current epoch.
bool publication_check() {
  State& s = g_state;
  PresentationDiagnostics& d = s.presentation;
  od_render_semantic_presentation_diagnostics(&d);
  if (!d.publication_open) return fail("publication-closed");
  if (d.epoch_terminal) return fail("epoch-exhausted");
  if (d.publication_blocked) return fail("compiler-lane-blocked");
  // Once an epoch is adopted, a change of epoch fails every check until cancel_pending sets the
  // stored one to 0; the next check then adopts the new one.
  if (s.collector_epoch && s.collector_epoch != d.epoch) return fail("collector-epoch-mismatch");
  // The largest cycle has meaning only within its epoch, so it starts again from 0.
  if (d.epoch != s.cycle_epoch) {
    s.cycle_epoch = d.epoch;
    s.maximum_cycle = 0;
  }
  s.collector_epoch = d.epoch;
  return true;
}

// Uses the guest cycle of the latest publication_check, so callers run that first. A smaller cycle
// never lowers the maximum.
void raise_cycle(uint64_t cycle) {
  g_state.maximum_cycle = std::max({g_state.maximum_cycle, cycle, g_state.presentation.guest_cycle});
}

bool ensure_open(uint64_t cycle) {
  State& s = g_state;
  if (!configured()) return fail("disabled");
  if (!publication_check() || !publish_sealed()) return false;
  raise_cycle(cycle);
  if (s.open) return true;
  // After each wait the round starts over with a fresh description and identity, since time may
  // have passed on both.
  for (;;) {
    NativeWorkDescription d;
    if (!describe(&d)) return fail("describe");
    SourceCommitIdentity id{};
    if (uint8_t r = od_render_timeline_next_work_identity(d.scene_generation, s.maximum_cycle, &id))
      return fail("begin-identity", r);
    if (id.epoch != s.collector_epoch) return fail("begin-epoch");
    if (!od_render_source_queue_has_capacity()) {
      if (!wait()) return false;
      continue;
    }
    uint64_t handle = 0;
    const uint32_t r = od_render_source_commit_begin(&id, &d.source_key, &d.display, d.frame_span, d.discontinuity,
                                                     0, &handle);
    if (r == OD_RENDER_COMMIT_CAPACITY) {
      if (!wait()) return false;
      continue;
    }
    if (r) return fail("commit-begin", r);
    if (uint32_t w = od_render_source_commit_set_native_work(handle, 0)) {
      // The handle is not in the state yet, so cancel_pending could not reach this commit; it has
      // to be cancelled here.
      od_render_source_commit_cancel(handle);
      return fail("commit-native-work", w);
    }
    s.open = true;
    s.open_handle = handle;
    s.open_scene_generation = d.scene_generation;
    return true;
  }
}

bool append(const SourceCommitNativeOperation& op) {
  State& s = g_state;
  uint32_t r = od_render_source_commit_append_native_operation(s.open_handle, &op);
  // A full commit is flushed and the operation tried once more in a new one. If the commit holds
  // nothing, flushing would gain no room, so the refusal is reported as a failure.
  if (r == OD_RENDER_COMMIT_CAPACITY && (s.operations || s.coverages)) {
    if (!flush(false, s.maximum_cycle) || !ensure_open(s.maximum_cycle)) return false;
    r = od_render_source_commit_append_native_operation(s.open_handle, &op);
  }
  if (r) return fail("append-operation", r);
  ++s.operations;
  if (op.kind == OD_RENDER_NATIVE_VRAM_UPLOAD) ++s.uploads;
  // The operation is already in the commit and counted when this fails.
  if (s.services.service && !s.services.service(s.services.user)) return fail("host-service");
  return true;
}

bool flush(bool boundary, uint64_t cycle) {
  State& s = g_state;
  if (!configured()) return fail("disabled");
  if (!publication_check()) return false;
  raise_cycle(cycle);
  if (s.sealed_pending) {
    if (!publish_sealed()) return false;
    // A sealed commit left by an earlier attempt was just published. If it carried the boundary,
    // this request is done; otherwise a boundary commit must still follow it.
    if (!boundary || s.last_seal_boundary) return true;
  } else if (!s.open && !boundary) {
    return true;
  }
  // A boundary with nothing open still opens an empty commit, which carries the frame's display.
  if (!s.open && !ensure_open(cycle)) return false;
  if (boundary) {
    NativeWorkDescription d;
    if (!describe(&d)) return fail("boundary-describe");
    // The commit was begun for one scene generation, so a boundary in another is refused, and the
    // commit stays open.
    if (d.scene_generation != s.open_scene_generation || !display_valid(d)) return fail("boundary-display");
    if (uint32_t r = od_render_source_commit_set_native_display(s.open_handle, &d.display))
      return fail("commit-display", r);
  }
  if (uint32_t r = od_render_source_commit_set_native_work(s.open_handle, boundary)) return fail("seal-native-work", r);
  SourceCommitIdentity id{};
  // The identity is taken again because the largest cycle may have grown since the commit was
  // opened.
  if (uint8_t r = od_render_timeline_next_work_identity(s.open_scene_generation, s.maximum_cycle, &id))
    return fail("seal-identity", r);
  if (uint32_t r = od_render_source_commit_set_native_identity(s.open_handle, &id)) return fail("commit-identity", r);
  uint64_t sealed = 0;
  const uint32_t r = od_render_source_commit_seal(s.open_handle, &sealed);
  // Sealing ends the open commit whether it succeeds or not, so the handle must not be used again.
  s.open = false;
  if (r) {
    // The refused seal ended the commit: its counts go with it.
    forget_counts();
    return fail("commit-seal", r);
  }
  // Recorded before publishing, so if the wait fails the next call can resume with this handle.
  s.sealed_pending = true;
  s.sealed_handle = sealed;
  s.last_seal_boundary = boundary;
  return publish_sealed();
}

bool drain(uint64_t cycle) {
  if (!flush(false, cycle)) return false;
  // Configuration is tested on every round because the wait callback may have turned native work
  // off.
  while (configured()) {
    if (!publication_check()) return false;
    if (g_state.presentation.source_queue_count == 0 && !g_state.presentation.worker_active) return true;
    if (!wait()) return false;
  }
  return fail("disabled");
}

void cancel_pending() {
  State& s = g_state;
  if (s.open) od_render_source_commit_cancel(s.open_handle);
  // A sealed commit is past cancelling and is retired instead. The services, the failure record
  // and the cycle maximum are kept.
  if (s.sealed_pending) od_render_source_commit_retire(s.sealed_handle);
  s.open = s.sealed_pending = s.last_seal_boundary = false;
  s.open_handle = s.sealed_handle = 0;
  s.open_scene_generation = 0;
  s.collector_epoch = 0;
  forget_counts();
}

}  // namespace od_render_native_work

using namespace od_render_native_work;

int od_render_native_work_configure(const NativeWorkHostServices* services) {
  clear_failure();
  if (!services) {
    g_state.services = NativeWorkHostServices{};
    return 1;
  }
  // A refused table leaves the previous services in force, though the failure record is already
  // cleared.
  if (!services->describe || !services->notify) return 0;
  g_state.services = *services;
  return 1;
}

int od_render_native_work_enabled(void) { return configured(); }

void od_render_native_work_set_hd_texture_hooks(const OdRenderHdTextureHooks* hooks) {
  g_state.hooks = hooks ? *hooks : OdRenderHdTextureHooks{};
}

// Never null: without hooks it points to a table of null functions, so callers test the function
// they need. Later changes show through the same pointer.
const OdRenderHdTextureHooks* od_render_native_work_hd_texture_hooks(void) { return &g_state.hooks; }

void od_render_native_work_snapshot(NativeWorkSnapshot* out) {
  if (!out) return;
  const State& s = g_state;
  *out = NativeWorkSnapshot{s.operations,    s.uploads,       s.open,       s.sealed_pending,
                            s.failure_stage, s.failure_code, s.cycle_epoch, s.maximum_cycle};
}

int od_render_native_work_flush(uint8_t source_boundary, uint64_t cycle) { return flush(source_boundary != 0, cycle); }

int od_render_native_work_drain(uint64_t cycle) { return drain(cycle); }

void od_render_native_work_cancel_pending(void) { cancel_pending(); }

int od_render_native_work_operation(const SourceCommitNativeOperation* operation, uint64_t cycle) {
  clear_failure();
  if (!operation) return 0;
  // Opening comes first because append uses the open handle. A null operation returns 0 above
  // without recording a stage.
  return ensure_open(cycle) && append(*operation);
}
