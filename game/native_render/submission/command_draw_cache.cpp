// The command draw cache: one entry per command id, found through a direct
// index of one word per lookup slot, recycled before it grows.
#include <cstring>

#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/submission_state.h"

namespace od_render_submission {

namespace {

constexpr uint32_t kFirstCapacity = 8192;
constexpr uint32_t kFirstRecycle = 4096;
constexpr uint32_t kRecycleScan = 256;

// Stamps of registrations: one counter for the process, so that a stamp
// never names a later registration, whatever resets come between.
uint64_t g_stamps = 0;

bool reusable(const CommandDrawEntry& e, uint64_t token) { return e.retired || e.token != token; }

// An entry to take over for a new registration, or count when none.
uint32_t recycle_candidate(State& s, uint64_t token) {
  while (!s.recycle.empty()) {
    const uint32_t i = s.recycle.back();
    s.recycle.pop_back();
    if (i >= s.count) continue;
    s.entries[i].on_recycle = 0;
    if (reusable(s.entries[i], token)) return i;
  }
  for (uint32_t n = 0; n < kRecycleScan && n < s.count; ++n) {
    const uint32_t i = s.cursor % s.count;
    ++s.cursor;
    if (reusable(s.entries[i], token)) return i;
  }
  return s.count;
}

bool grow(State& s) {
  const uint32_t next = next_capacity(uint32_t(s.entries.size()));
  if (next == 0) return false;
  try {
    // The draws first: a failure between the two leaves more draws than
    // entries, which nothing reads.
    s.draws.resize(next);
    s.entries.resize(next);
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

uint32_t next_capacity(uint32_t capacity) {
  if (capacity == 0) return kFirstCapacity;
  if (capacity <= 0xC0000u) return capacity * 2;
  return capacity < OD_RENDER_SUBMISSION_CACHE_MAX ? OD_RENDER_SUBMISSION_CACHE_MAX : 0;
}

State& state() {
  static State s;
  return s;
}

CommandDrawEntry* live_entry(uint32_t id) {
  State& s = state();
  if (s.index.empty()) return nullptr;
  const uint32_t i = s.index[lookup_slot(id)];
  if (i >= s.count || !s.entries[i].valid || s.entries[i].command_id != id) return nullptr;
  return &s.entries[i];
}

void retire(CommandDrawEntry& e) {
  State& s = state();
  e.retired = 1;
  if (e.on_recycle) return;
  if (s.recycle.capacity() == 0) s.recycle.reserve(kFirstRecycle);
  s.recycle.push_back(uint32_t(&e - s.entries.data()));
  e.on_recycle = 1;
}

void release_coverage(CommandDrawEntry& e) {
  if (e.coverage_resource[0] | e.coverage_resource[1])
    od_render_resource_release(e.coverage_resource[0], e.coverage_resource[1]);
  e.coverage_resource[0] = e.coverage_resource[1] = 0;
  e.coverage_payload = e.coverage_value = 0;
  e.coverage_frame = 0;
}

namespace {

// A registration's bookkeeping over an entry whose draw is in place: the
// entry is cleared (it stays on the recycle list it is on), then the
// registration's fields are written.
void renew(State& s, CommandDrawEntry& e, uint32_t id, uint32_t primitive_index, const SubmissionBinding* binding,
           uint64_t token) {
  release_coverage(e);
  const uint8_t listed = e.on_recycle;
  std::memset(&e, 0, sizeof e);
  e.on_recycle = listed;
  if (binding) e.binding = *binding;
  e.has_binding = e.binding.words[0] != 0;
  e.command_id = id;
  e.primitive_index = primitive_index;
  e.valid = 1;
  e.token = token;
  e.sequence = ++s.sequence;
  e.stamp = ++g_stamps;
}

}  // namespace

void release_all_coverage() {
  State& s = state();
  for (uint32_t i = 0; i < s.count; ++i) release_coverage(s.entries[i]);
}

void remove_entries_of_state(uint64_t scene_id, uint64_t state_id) {
  State& s = state();
  for (uint32_t i = 0; i < s.count;) {
    CommandDrawEntry& e = s.entries[i];
    if (!(e.binding.words[0] == scene_id && e.binding.words[1] == state_id)) {
      ++i;
      continue;
    }
    release_coverage(e);
    if (s.index[lookup_slot(e.command_id)] == i) s.index[lookup_slot(e.command_id)] = 0xFFFFFFFFu;
    const uint32_t last = --s.count;
    if (i != last) {
      e = s.entries[last];
      s.draws[i] = s.draws[last];
      s.index[lookup_slot(e.command_id)] = i;
    }
    std::memset(&s.entries[last], 0, sizeof s.entries[last]);
    std::memset(&s.draws[last], 0, sizeof s.draws[last]);
  }
}

void empty_cache() {
  State& s = state();
  release_all_coverage();
  s.count = 0;
  s.recycle.clear();
  s.cursor = 0;
}

}  // namespace od_render_submission

using namespace od_render_submission;

bool od_render_submission_command_id_valid(uint64_t id) {
  return id <= OD_RENDER_SUBMISSION_GUEST_ID_MAX ||
         (id >= OD_RENDER_SUBMISSION_NATIVE_ID_FIRST && id <= OD_RENDER_SUBMISSION_NATIVE_ID_LAST);
}

bool od_render_submission_command_draw_register(const GpuSemanticDraw* draw, uint32_t command_id,
                                                uint32_t primitive_index, const SubmissionBinding* binding) {
  State& s = state();
  if (!draw || !s.configured || !s.services.draw_identity || s.sequence == ~uint64_t{0}) return false;
  const uint64_t token = s.services.draw_identity(draw, 0);
  if (token == 0) return false;
  const uint32_t id = canonical_id(command_id);
  if (s.index.empty()) {
    try {
      s.index.assign(OD_RENDER_SUBMISSION_LOOKUP_SLOTS, 0xFFFFFFFFu);
    } catch (...) {
      return false;
    }
  }
  const uint32_t slot = lookup_slot(id);
  uint32_t i = s.index[slot];
  if (!(i < s.count && s.entries[i].valid && s.entries[i].command_id == id)) {
    if (s.count < s.entries.size()) {
      i = s.count++;
    } else if ((i = recycle_candidate(s, token)) == s.count) {
      if (!grow(s)) return false;
      i = s.count++;
    }
  }
  CommandDrawEntry& e = s.entries[i];
  // A recycled entry gives up the slot of its old id.
  if (e.valid && s.index[lookup_slot(e.command_id)] == i) s.index[lookup_slot(e.command_id)] = 0xFFFFFFFFu;
  s.index[slot] = i;
  s.draws[i] = *draw;
  renew(s, e, id, primitive_index, binding, token);
  return true;
}

bool od_render_submission_native_work_restage(uint32_t command_id, uint64_t* stamp) {
  State& s = state();
  if (!stamp || !*stamp || !s.native_work || !s.configured || !s.services.draw_identity ||
      s.sequence == ~uint64_t{0})
    return false;
  if ((command_id & 3) || s.index.empty()) return false;
  const uint32_t id = canonical_id(command_id);
  const uint32_t i = s.index[lookup_slot(id)];
  if (i >= s.count) return false;
  CommandDrawEntry* e = &s.entries[i];
  if (!e->valid || e->command_id != id || e->stamp != *stamp || e->primitive_index != command_id) return false;
  // The entry holds the very draw of that registration, which native work's
  // staging accepted then and would accept again (its checks read the draw
  // alone); its identity is asked again, as a registration asks it.
  const uint64_t token = s.services.draw_identity(&s.draws[i], 0);
  if (token == 0) return false;
  renew(s, *e, id, command_id, nullptr, token);
  *stamp = e->stamp;
  return true;
}

uint64_t od_render_submission_command_draw_stamp(uint32_t command_id) {
  const CommandDrawEntry* e = live_entry(canonical_id(command_id));
  return e ? e->stamp : 0;
}

bool od_render_submission_command_draw_find(uint32_t command_id, GpuSemanticDraw* out, uint8_t* retired) {
  const CommandDrawEntry* e = live_entry(canonical_id(command_id));
  if (!e) return false;
  if (out) *out = draw_of(*e);
  if (retired) *retired = e->retired;
  return true;
}

uint32_t od_render_submission_command_draw_count(void) { return state().count; }
