/*
 * Stands in for the GL side of presentation with scripted callbacks, and builds the source commits
 * that the tests feed to it. The service tables carry the FakeServices object as their user
 * pointer, so the compile and present callbacks share one set of scripts, counters and live
 * handles under its mutex. Handles are recorded when issued and erased when released, which lets
 * all_released() report both leaks and double releases. PresentationTest adds a claimed
 * presentation lifecycle and helpers that seal a commit or publish it to the source queue.
 */
#include "presentation_fixture.h"

namespace presentation_test {

using namespace od_render::presentation;

namespace {

FakeServices* self(void* user) { return static_cast<FakeServices*>(user); }

// Callers hold the fake's mutex. A script of {0, 1} with fallback 1 answers 0, then 1, then 1 from
// there on.
template <typename T>
T take(std::deque<T>& script, T fallback) {
  if (script.empty()) return fallback;
  const T v = script.front();
  script.pop_front();
  return v;
}

uint32_t compile(uint64_t commit, GlNativeCompileResult* out, uint64_t* fence, void* user) {
  FakeServices* f = self(user);
  // Runs before the lock is taken, so the hook may call back into the fake; the mutex is not
  // recursive.
  if (f->during_compile) f->during_compile(commit);
  std::lock_guard<std::mutex> l(f->mutex);
  ++f->compiles;
  const uint32_t r = take(f->compile_results, 1u);
  // A scripted failure leaves the result and the fence untouched and issues no handles.
  if (r != 1) return r;
  SourceCommitHeader h{};
  if (od_render_source_commit_header_copy(commit, &h)) return 4;
  *out = endpoint_for(h, ++f->next_handle);
  *fence = ++f->next_handle;
  // Edits come before the handles are recorded, so the tracked ones are those the caller receives;
  // a handle edited to 0 is not tracked. The lock is held here, so the hook must not take it.
  if (f->edit) f->edit(*out, *fence);
  if (*fence) f->fences.insert(*fence);
  if (out->endpoint) f->endpoints.insert(out->endpoint);
  return r;
}

uint32_t compile_status(uint64_t fence, void* user) {
  // A hook replaces the script altogether: it runs without the lock and its polls are not counted.
  if (self(user)->compile_status_hook) return self(user)->compile_status_hook(fence);
  std::lock_guard<std::mutex> l(self(user)->mutex);
  ++self(user)->status_polls;
  return take(self(user)->fence_statuses, 1u);
}

void release_handle(uint64_t fence, void* user) {
  std::lock_guard<std::mutex> l(self(user)->mutex);
  // Serves compile and present fences alike. A handle that was never issued counts as a double
  // release too.
  if (!self(user)->fences.erase(fence)) ++self(user)->double_releases;
}

void release_endpoint(const GlNativeCompileResult* e, void* user) {
  std::lock_guard<std::mutex> l(self(user)->mutex);
  if (!self(user)->endpoints.erase(e->endpoint)) ++self(user)->double_releases;
}

uint32_t completion_status(uint64_t fence, void* user) {
  if (self(user)->completion_status_hook) return self(user)->completion_status_hook(fence);
  std::lock_guard<std::mutex> l(self(user)->mutex);
  return take(self(user)->completion_statuses, 1u);
}

uint8_t present(const GlNativeCompileResult* e, uint64_t n, uint64_t d, uint64_t* fence, void* user) {
  FakeServices* f = self(user);
  if (f->on_present) f->on_present(*e);
  std::lock_guard<std::mutex> l(f->mutex);
  ++f->composes;
  f->alphas.emplace_back(n, d);
  // The attempt and its alpha are already recorded, so failed composes count as well; they issue
  // no fence.
  if (!take(f->compose_results, true)) return 0;
  *fence = ++f->next_handle;
  f->fences.insert(*fence);
  return 1;
}

void swap(void* user) {
  std::lock_guard<std::mutex> l(self(user)->mutex);
  ++self(user)->swaps;
}

uint64_t tick(void* user) {
  std::lock_guard<std::mutex> l(self(user)->mutex);
  return self(user)->tick_ns;
}

}  // namespace

// The table points back at this object, which must outlive its use.
GlNativeCompileServices FakeServices::compile_table() {
  return GlNativeCompileServices{compile, compile_status, release_handle, release_endpoint, this};
}

GlNativePresentServices FakeServices::present_table(bool with_tick) {
  GlNativePresentServices p{};
  p.status = completion_status;
  p.present = present;
  p.swap = swap;
  p.release = release_handle;
  p.user = this;
  p.generation = 1;
  p.tick = with_tick ? tick : nullptr;
  return p;
}

// Uses the same callbacks as present_table(), so both feed the same counters, but is tied to an
// owner instead of a generation.
PresenterServices FakeServices::presenter(uint64_t owner, bool with_tick) {
  PresenterServices p{};
  p.status = completion_status;
  p.present = present;
  p.swap = swap;
  p.release = release_handle;
  p.user = this;
  p.owner = owner;
  p.tick = with_tick ? tick : nullptr;
  return p;
}

bool FakeServices::all_released() {
  std::lock_guard<std::mutex> l(mutex);
  return fences.empty() && endpoints.empty() && !double_releases;
}

// The identity, digest and size are copied from the commit header so that the endpoint matches its
// commit; a test spoils single fields through the edit hook.
GlNativeCompileResult endpoint_for(const SourceCommitHeader& h, GlNativeHandle handle) {
  GlNativeCompileResult e{};
  e.endpoint = handle;
  e.epoch = h.identity.epoch;
  e.source_sequence = h.identity.source_sequence;
  e.guest_vblank = h.identity.guest_vblank;
  e.guest_cycle = h.identity.guest_cycle;
  e.scene_generation = h.identity.scene_generation;
  e.semantic_digest = h.semantic_digest;
  e.width = h.display.width;
  e.height = h.display.height;
  e.format = 1;
  e.backend_generation = 1;
  return e;
}

PresentationDiagnostics diagnostics() {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  return d;
}

PresentationTraceEvent last_trace() {
  PresentationTraceEvent e{};
  const uint64_t total = od_render_presentation_trace_total();
  // With an empty trace, total - 1 would wrap around, so the zeroed event is returned instead.
  if (total) od_render_presentation_trace_get(total - 1, &e);
  return e;
}

// Returns a pointer into the live slot array, not a copy, so its contents change as presentation
// goes on.
PresentationSlot* slot_of(uint64_t sequence) {
  for (PresentationSlot& s : state().slots)
    if (s.state != kFree && s.identity.source_sequence == sequence) return &s;
  return nullptr;
}

void PresentationTest::SetUp() {
  CommitTest::SetUp();
  od_render_semantic_presentation_reset();
  ASSERT_EQ(od_render_presentation_lifecycle_claim_open(kOwner), 0);
  target_ = commit_test::surface(0xA1);
}

void PresentationTest::TearDown() {
  // Presentation is reset before the base fixture is torn down, the reverse of the set-up order.
  od_render_semantic_presentation_reset();
  CommitTest::TearDown();
}

uint64_t PresentationTest::sealed(const SourceCommitIdentity& id, uint16_t fps) {
  const SourceCommitSourceKey key = commit_test::source_key();
  SemanticDisplayDescriptor d = commit_test::display();
  d.frames_per_second = fps;
  uint64_t h = 0, out = 0;
  const SourceCommitPass p = commit_test::pass(0, target_.ref, true);
  // These calls return 0 on success, so the chain stops at the first failure and the caller gets
  // 0. The target is appended as a resource before the pass that refers to it.
  if (od_render_source_commit_begin(&id, &key, &d, 1, 0, 1, &h) ||
      od_render_source_commit_append_resource(h, &target_) || od_render_source_commit_append_pass(h, &p) ||
      od_render_source_commit_seal(h, &out))
    return 0;
  return out;
}

// The source boundary must come before the identity is drawn from the timeline. Returns the commit
// handle, or 0 if a step fails; a commit that the queue refuses is retired here, so the caller has
// nothing to clean up.
uint64_t PresentationTest::publish(uint64_t vblank, uint16_t fps) {
  if (od_render_timeline_source_boundary(vblank, cycle_of(vblank)) != 0) return 0;
  SourceCommitIdentity id{};
  if (od_render_timeline_next_identity(commit_test::kScene, &id) != 0) return 0;
  const uint64_t h = sealed(id, fps);
  if (!h) return 0;
  if (od_render_source_queue_publish(h) != 0) {
    od_render_source_commit_retire(h);
    return 0;
  }
  return h;
}

}  // namespace presentation_test
