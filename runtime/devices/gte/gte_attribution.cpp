// GTE execution attribution (see gte_attribution.h). Two open-addressing
// tables keyed by context (producer key, tier) and by site (context plus PC,
// return address and command word), probed linearly from a hash of the key;
// the hash only picks table positions, since snapshots sort their output.
#include "runtime/devices/gte/gte_attribution.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <tuple>

// Counts GTE executions in two tables, one entry per context and one per site within a context.
// Recording reads this switch without the lock, then under the lock builds a site key around the
// open producer and current tier, finds a slot in each table, and commits only when both slots and
// every counter have room. A producer bracket or a tier call sets what later records are filed
// under. Once blocked, records, new producers and tier changes are refused until a reset, while
// snapshots still work.
PSX_DEFINE uint8_t g_gte_attribution_enabled = 0;

namespace {

constexpr uint32_t kContextCapacity = 4096;
constexpr uint32_t kSiteCapacity = 16384;
constexpr uint64_t kCountMax = UINT64_MAX;

struct ContextEntry {
  // Zero marks a free slot, which also ends a probe. Entries are never removed singly, so a chain
  // has no holes and a key cannot lie beyond the first free slot.
  uint8_t used;
  GteAttributionContextKey key;
  uint64_t count;
};
struct SiteEntry {
  uint8_t used;
  GteAttributionSiteKey key;
  uint64_t count;
};

struct AttributionState {
  std::mutex lock;
  ContextEntry contexts[kContextCapacity];
  SiteEntry sites[kSiteCapacity];
  GteAttributionSummary summary;
  bool producer_active;
  GteAttributionProducer producer;
  // Outlives the producer that set it: ending a producer leaves its tier current.
  uint32_t tier;
};
AttributionState s_attr;

// Relaxed is enough because the switch publishes no other data; the tables are ordered by the
// mutex.
void set_switch(uint8_t on) { __atomic_store_n(&g_gte_attribution_enabled, on, __ATOMIC_RELAXED); }

uint64_t splitmix64(uint64_t x) {
  // Without this addition a zero field would hash to zero, as the steps below map 0 to 0.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
// Folds a field into h. The old h feeds the result, so the order of the fields matters and must be
// the same for every lookup.
void mix(uint64_t& h, uint64_t field) {
  uint64_t k = splitmix64(field);
  h ^= h * 64 + k + h / 4 + 0x9E3779B97F4A7C15ull;
}

// Gives references into k, so the key must outlive the tuple. Comparing field by field keeps
// struct padding out of equality, and the field order is also the snapshot's sort order.
auto tie_context(const GteAttributionContextKey& k) {
  return std::tie(k.producer_active, k.tier, k.key_part1, k.key_part2, k.word);
}
auto tie_site(const GteAttributionSiteKey& k) {
  return std::tuple_cat(tie_context(k.context), std::tie(k.pc_known, k.return_address_known, k.pc, k.return_address,
                                                         k.command_present, k.command));
}

// Returns false so that a failing record can block and return in one statement.
bool block(uint32_t reason) {
  s_attr.summary.blocked = 1;
  s_attr.summary.overflow_reason = reason;
  return false;
}

// Counts one execution under the lock; false when the state is (or becomes)
// blocked.
bool record_locked(const GteAttributionExecution* e, const uint32_t* tier) {
  GteAttributionSummary& sum = s_attr.summary;
  if (sum.blocked) return false;
  // Replaces the current tier even inside a producer: after a begin with tier 2, a record in tier
  // 1 files this execution and later ones under tier 1.
  if (tier) s_attr.tier = *tier;

  // Zeroed first, so all executions outside a producer share one context per tier.
  GteAttributionSiteKey site{};
  GteAttributionContextKey& ctx = site.context;
  if (s_attr.producer_active) {
    ctx.key_part1 = s_attr.producer.key_part1;
    ctx.key_part2 = s_attr.producer.key_part2;
    ctx.word = s_attr.producer.word;
    ctx.producer_active = 1;
  }
  ctx.tier = s_attr.tier;
  site.pc_known = e->pc_known ? 1 : 0;
  site.return_address_known = e->return_address_known ? 1 : 0;
  // An unknown PC is stored as 0 whatever the caller passed, so such executions do not split into
  // separate sites.
  site.pc = site.pc_known ? e->pc : 0;
  site.return_address = site.return_address_known ? e->return_address : 0;
  site.command_present = e->command_present ? 1 : 0;
  site.command = site.command_present ? e->command : 0;

  uint64_t h = 0;
  for (uint64_t f : {ctx.key_part1, ctx.key_part2, (uint64_t)ctx.word, (uint64_t)ctx.tier, (uint64_t)ctx.producer_active})
    mix(h, f);
  ContextEntry* ce = nullptr;
  // Visits each slot at most once, wrapping from 4095 to 0; ce stays null only when the table is
  // full and lacks this key.
  for (uint32_t i = 0, slot = (uint32_t)(h % kContextCapacity); i < kContextCapacity;
       ++i, slot = (slot + 1) % kContextCapacity) {
    ContextEntry& c = s_attr.contexts[slot];
    if (!c.used || tie_context(c.key) == tie_context(ctx)) {
      ce = &c;
      break;
    }
  }
  // h carries on from the context hash, so the same PC under two contexts normally starts at
  // different slots.
  for (uint64_t f : {(uint64_t)site.pc, (uint64_t)site.return_address, (uint64_t)site.pc_known,
                     (uint64_t)site.return_address_known, (uint64_t)site.command, (uint64_t)site.command_present})
    mix(h, f);
  SiteEntry* se = nullptr;
  for (uint32_t i = 0, slot = (uint32_t)(h % kSiteCapacity); i < kSiteCapacity; ++i, slot = (slot + 1) % kSiteCapacity) {
    SiteEntry& c = s_attr.sites[slot];
    if (!c.used || tie_site(c.key) == tie_site(site)) {
      se = &c;
      break;
    }
  }
  // When neither table has room, contexts are given as the reason. Nothing has been written yet,
  // so the refused execution leaves no half-made entry.
  if (!se) return block(ce ? GTE_ATTRIBUTION_OVERFLOW_SITES : GTE_ATTRIBUTION_OVERFLOW_CONTEXTS);
  if (!ce) return block(GTE_ATTRIBUTION_OVERFLOW_CONTEXTS);

  uint64_t& side = ctx.producer_active ? sum.inside_producer : sum.outside_producer;
  // The entry points admit tiers 0 to 3 only; the mask keeps the index within the four counters.
  uint64_t& by_tier = sum.tier_counts[ctx.tier & 3];
  const uint64_t ce_count = ce->used ? ce->count : 0, se_count = se->used ? se->count : 0;
  // All five counters are tested before any moves, so total stays equal to inside plus outside and
  // to the sum of the tiers.
  if (sum.total == kCountMax || side == kCountMax || by_tier == kCountMax || ce_count == kCountMax ||
      se_count == kCountMax)
    return block(GTE_ATTRIBUTION_OVERFLOW_COUNTER);

  if (!ce->used) {
    *ce = ContextEntry{1, ctx, 0};
    ++sum.contexts_used;
  }
  if (!se->used) {
    *se = SiteEntry{1, site, 0};
    ++sum.sites_used;
  }
  ++sum.total;
  ++side;
  ++by_tier;
  ++ce->count;
  ++se->count;
  return true;
}

// While disabled this reports OK without counting, and the given tier does not become current.
int record(const GteAttributionExecution* e, const uint32_t* tier) {
  if (!gte_attribution_enabled()) return GTE_ATTRIBUTION_OK;
  std::lock_guard<std::mutex> g(s_attr.lock);
  return record_locked(e, tier) ? GTE_ATTRIBUTION_OK : GTE_ATTRIBUTION_BLOCKED;
}

}  // namespace

// Touches only the switch: counts, producer and any block survive being turned off and on again.
void gte_attribution_set_enabled(uint32_t enabled) {
  std::lock_guard<std::mutex> g(s_attr.lock);
  set_switch((uint8_t)enabled);
}

void gte_attribution_reset(void) {
  std::lock_guard<std::mutex> g(s_attr.lock);
  std::fill(std::begin(s_attr.contexts), std::end(s_attr.contexts), ContextEntry{});
  std::fill(std::begin(s_attr.sites), std::end(s_attr.sites), SiteEntry{});
  s_attr.summary = GteAttributionSummary{};
  // An open producer is dropped, so its later end call returns WRONG_STATE.
  s_attr.producer_active = false;
  s_attr.producer = GteAttributionProducer{};
  s_attr.tier = 0;
  set_switch(1);
}

int gte_attribution_producer_begin(const GteAttributionProducer* producer) {
  // Tier 0 is valid for plain executions but refused for a producer.
  if (!producer || producer->tier < 1 || producer->tier > 3) return GTE_ATTRIBUTION_BAD_ARGUMENT;
  std::lock_guard<std::mutex> g(s_attr.lock);
  if (s_attr.summary.blocked) return GTE_ATTRIBUTION_BLOCKED;
  if (s_attr.producer_active) return GTE_ATTRIBUTION_WRONG_STATE;
  s_attr.producer = *producer;
  s_attr.producer_active = true;
  s_attr.tier = producer->tier;
  return GTE_ATTRIBUTION_OK;
}

int gte_attribution_producer_end(void) {
  std::lock_guard<std::mutex> g(s_attr.lock);
  if (!s_attr.producer_active) return GTE_ATTRIBUTION_WRONG_STATE;
  // Closes the producer even when blocked; the result then tells the caller that its counts are
  // incomplete.
  s_attr.producer_active = false;
  s_attr.producer = GteAttributionProducer{};
  return s_attr.summary.blocked ? GTE_ATTRIBUTION_BLOCKED : GTE_ATTRIBUTION_OK;
}

int gte_attribution_set_execution_tier(uint32_t tier) {
  if (tier > 3) return GTE_ATTRIBUTION_BAD_ARGUMENT;
  std::lock_guard<std::mutex> g(s_attr.lock);
  if (s_attr.summary.blocked) return GTE_ATTRIBUTION_BLOCKED;
  if (s_attr.producer_active) return GTE_ATTRIBUTION_WRONG_STATE;
  s_attr.tier = tier;
  return GTE_ATTRIBUTION_OK;
}

int gte_attribution_record_execute(const GteAttributionExecution* execution) {
  if (!execution) return GTE_ATTRIBUTION_BAD_ARGUMENT;
  return record(execution, nullptr);
}

int gte_attribution_record_execute_in_tier(const GteAttributionExecution* execution, uint32_t tier) {
  if (!execution || tier > 3) return GTE_ATTRIBUTION_BAD_ARGUMENT;
  return record(execution, &tier);
}

uint64_t gte_attribution_total_count(void) {
  std::lock_guard<std::mutex> g(s_attr.lock);
  return s_attr.summary.total;
}

uint32_t gte_attribution_context_capacity(void) { return kContextCapacity; }
uint32_t gte_attribution_site_capacity(void) { return kSiteCapacity; }

int gte_attribution_snapshot(GteAttributionSummary* summary, GteAttributionContextCounter* contexts,
                             uint32_t context_capacity, GteAttributionSiteCounter* sites, uint32_t site_capacity) {
  if (!summary) return GTE_ATTRIBUTION_BAD_ARGUMENT;
  uint64_t n_contexts, n_sites;
  {
    std::lock_guard<std::mutex> g(s_attr.lock);
    *summary = s_attr.summary;
    // The stored summary never holds the producer and tier fields, so they are filled from the
    // live state here.
    summary->producer_active = s_attr.producer_active ? 1 : 0;
    summary->producer_key_part1 = s_attr.producer.key_part1;
    summary->producer_key_part2 = s_attr.producer.key_part2;
    summary->producer_word = s_attr.producer.word;
    summary->current_tier = s_attr.tier;
    n_contexts = summary->contexts_used;
    n_sites = summary->sites_used;
    // Checked after the summary is filled, so a caller can pass null arrays with zero capacities,
    // read the used counts and call again. More entries may have appeared by then; the capacity
    // functions give sizes that always suffice.
    if (context_capacity < n_contexts || site_capacity < n_sites || (n_contexts && !contexts) || (n_sites && !sites))
      return GTE_ATTRIBUTION_TOO_SMALL;
    uint64_t j = 0;
    for (const ContextEntry& c : s_attr.contexts)
      if (c.used) contexts[j++] = GteAttributionContextCounter{c.key, c.count};
    j = 0;
    for (const SiteEntry& c : s_attr.sites)
      if (c.used) sites[j++] = GteAttributionSiteCounter{c.key, c.count};
  }
  // Sorts the caller's copies after the lock is released, so recording does not wait for it.
  std::sort(contexts, contexts + n_contexts, [](const auto& a, const auto& b) {
    return tie_context(a.key) < tie_context(b.key);
  });
  std::sort(sites, sites + n_sites, [](const auto& a, const auto& b) { return tie_site(a.key) < tie_site(b.key); });
  return GTE_ATTRIBUTION_OK;
}
