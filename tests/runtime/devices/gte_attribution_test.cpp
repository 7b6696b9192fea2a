// GTE attribution through its own interface: producers and tiers, sites,
// table exhaustion and snapshots.
#include <vector>

#include <gtest/gtest.h>

#include "runtime/devices/gte/gte_attribution.h"

namespace {

// The recorder keeps its state between tests, so each test begins with a reset and ends with
// recording off. SetUp never calls set_enabled: the tests rely on the reset to turn recording back
// on after the previous TearDown.
class GteAttribution : public ::testing::Test {
 protected:
  void SetUp() override { gte_attribution_reset(); }
  void TearDown() override { gte_attribution_set_enabled(0); }

  // Every field is marked as known, so two executions built here can differ as sites only through
  // pc or command.
  static GteAttributionExecution at(uint32_t pc, uint32_t command = 0x4A180001) {
    return GteAttributionExecution{pc, 0x80001008, 1, 1, command, 1};
  }
  // Passes no arrays, so the snapshot call reports TOO_SMALL once anything is recorded. The result
  // is ignored because the summary is filled in regardless.
  static GteAttributionSummary summary() {
    GteAttributionSummary s;
    gte_attribution_snapshot(&s, nullptr, 0, nullptr, 0);
    return s;
  }
};

TEST_F(GteAttribution, OneContextManySites) {
  // Both run outside a producer at tier 0, so they share one context. Only the PC differs, which
  // gives two sites with 3 and 1 executions.
  const auto a = at(0x80010000), b = at(0x80010010);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gte_attribution_record_execute(&a), GTE_ATTRIBUTION_OK);
  EXPECT_EQ(gte_attribution_record_execute(&b), GTE_ATTRIBUTION_OK);

  GteAttributionSummary s;
  // Sized to exactly what is in use, one context and two sites; one element fewer would make the
  // snapshot fail.
  std::vector<GteAttributionContextCounter> contexts(1);
  std::vector<GteAttributionSiteCounter> sites(2);
  ASSERT_EQ(gte_attribution_snapshot(&s, contexts.data(), 1, sites.data(), 2), GTE_ATTRIBUTION_OK);
  EXPECT_EQ(s.total, 4u);
  EXPECT_EQ(s.outside_producer, 4u);
  EXPECT_EQ(s.tier_counts[0], 4u);
  EXPECT_EQ(s.contexts_used, 1u);
  EXPECT_EQ(s.sites_used, 2u);
  EXPECT_EQ(contexts[0].count, 4u);
  EXPECT_EQ(sites[0].key.pc, 0x80010000u);  // sorted by PC
  EXPECT_EQ(sites[0].count, 3u);
  EXPECT_EQ(sites[1].key.pc, 0x80010010u);
  EXPECT_EQ(sites[1].count, 1u);

  // Unknown fields do not split sites.
  GteAttributionExecution c{0x1234, 0x5678, 0, 0, 0x99, 0};
  EXPECT_EQ(gte_attribution_record_execute(&c), GTE_ATTRIBUTION_OK);
  c.pc = 0x4321;
  c.command = 0x77;
  EXPECT_EQ(gte_attribution_record_execute(&c), GTE_ATTRIBUTION_OK);
  // The two sites of a and b plus a single one for both records of c. Their differing pc and
  // command are marked unknown, so a count of 4 would mean those raw values had reached the key.
  EXPECT_EQ(summary().sites_used, 3u);
}

TEST_F(GteAttribution, ProducersAndTiers) {
  // In order: key part 1, key part 2, word and tier.
  const GteAttributionProducer p{11, 22, 33, 2}, q{44, 55, 66, 3};
  EXPECT_EQ(gte_attribution_producer_begin(nullptr), GTE_ATTRIBUTION_BAD_ARGUMENT);
  // A producer's tier must be 1 to 3. Tier 0, the current tier after a reset, is refused here just
  // like 4.
  const GteAttributionProducer bad{1, 2, 3, 4}, zero{1, 2, 3, 0};
  EXPECT_EQ(gte_attribution_producer_begin(&bad), GTE_ATTRIBUTION_BAD_ARGUMENT);
  EXPECT_EQ(gte_attribution_producer_begin(&zero), GTE_ATTRIBUTION_BAD_ARGUMENT);
  // Also shows that the three refused begins above opened nothing.
  EXPECT_EQ(gte_attribution_producer_end(), GTE_ATTRIBUTION_WRONG_STATE);

  EXPECT_EQ(gte_attribution_set_execution_tier(4), GTE_ATTRIBUTION_BAD_ARGUMENT);
  EXPECT_EQ(summary().current_tier, 0u);
  EXPECT_EQ(gte_attribution_set_execution_tier(1), GTE_ATTRIBUTION_OK);

  ASSERT_EQ(gte_attribution_producer_begin(&p), GTE_ATTRIBUTION_OK);
  EXPECT_EQ(gte_attribution_producer_begin(&q), GTE_ATTRIBUTION_WRONG_STATE);
  // Tier 3 is a valid value; it is refused because the active producer fixes the tier until it
  // ends.
  EXPECT_EQ(gte_attribution_set_execution_tier(3), GTE_ATTRIBUTION_WRONG_STATE);
  const auto e = at(0x80010000);
  gte_attribution_record_execute(&e);
  GteAttributionSummary s = summary();
  EXPECT_EQ(s.producer_active, 1);
  EXPECT_EQ(s.producer_key_part1, 11u);  // the first producer stays
  EXPECT_EQ(s.current_tier, 2u);
  EXPECT_EQ(gte_attribution_producer_end(), GTE_ATTRIBUTION_OK);
  // The same execution at the same tier 2, but now outside the producer, so it lands in a second
  // context.
  gte_attribution_record_execute(&e);

  // Refused arguments count nothing: the totals below stay at one execution inside and one
  // outside.
  EXPECT_EQ(gte_attribution_record_execute_in_tier(&e, 4), GTE_ATTRIBUTION_BAD_ARGUMENT);
  EXPECT_EQ(gte_attribution_record_execute_in_tier(nullptr, 1), GTE_ATTRIBUTION_BAD_ARGUMENT);
  EXPECT_EQ(gte_attribution_record_execute(nullptr), GTE_ATTRIBUTION_BAD_ARGUMENT);

  GteAttributionContextCounter contexts[2];
  GteAttributionSiteCounter sites[2];
  ASSERT_EQ(gte_attribution_snapshot(&s, contexts, 2, sites, 2), GTE_ATTRIBUTION_OK);
  EXPECT_EQ(s.inside_producer, 1u);
  EXPECT_EQ(s.outside_producer, 1u);
  EXPECT_EQ(s.tier_counts[2], 2u);  // the producer's tier stays current after it ends
  // Outside the producer sorts first.
  EXPECT_EQ(contexts[0].key.producer_active, 0);
  // Outside a producer the key is zero; it does not keep the 11 of the producer that has just
  // ended.
  EXPECT_EQ(contexts[0].key.key_part1, 0u);
  EXPECT_EQ(contexts[1].key.producer_active, 1);
  EXPECT_EQ(contexts[1].key.key_part2, 22u);
  EXPECT_EQ(contexts[1].key.word, 33u);
}

TEST_F(GteAttribution, SnapshotRefusesSmallArraysButFillsTheSummary) {
  const auto e = at(0x80010000);
  gte_attribution_record_execute(&e);
  // Zeroed first, so the total of 1 below can only come from the call that returned TOO_SMALL.
  GteAttributionSummary s{};
  GteAttributionSiteCounter site;
  EXPECT_EQ(gte_attribution_snapshot(&s, nullptr, 0, &site, 1), GTE_ATTRIBUTION_TOO_SMALL);
  EXPECT_EQ(s.total, 1u);
  GteAttributionContextCounter context;
  // A null array is too small even when its stated capacity would be enough. Only a missing
  // summary is a bad argument.
  EXPECT_EQ(gte_attribution_snapshot(&s, &context, 1, nullptr, 1), GTE_ATTRIBUTION_TOO_SMALL);
  EXPECT_EQ(gte_attribution_snapshot(nullptr, &context, 1, &site, 1), GTE_ATTRIBUTION_BAD_ARGUMENT);
  EXPECT_EQ(gte_attribution_snapshot(&s, &context, 1, &site, 1), GTE_ATTRIBUTION_OK);
}

TEST_F(GteAttribution, FullContextTableBlocksUntilReset) {
  const auto e = at(0x80010000);
  // Each turn uses a new key and so takes a new context. A site's key includes its context, so a
  // new site is taken as well, and the site table must not run out before the context table.
  for (uint32_t i = 0; i < gte_attribution_context_capacity(); ++i) {
    const GteAttributionProducer p{i, 0, 0, 1};
    ASSERT_EQ(gte_attribution_producer_begin(&p), GTE_ATTRIBUTION_OK);
    ASSERT_EQ(gte_attribution_record_execute(&e), GTE_ATTRIBUTION_OK) << i;
    ASSERT_EQ(gte_attribution_producer_end(), GTE_ATTRIBUTION_OK);
  }
  const GteAttributionProducer extra{99999, 0, 0, 1};
  // Beginning a producer takes no table entry, so it still succeeds; the overflow comes with the
  // first execution recorded under it.
  ASSERT_EQ(gte_attribution_producer_begin(&extra), GTE_ATTRIBUTION_OK);
  EXPECT_EQ(gte_attribution_record_execute(&e), GTE_ATTRIBUTION_BLOCKED);
  EXPECT_EQ(gte_attribution_producer_end(), GTE_ATTRIBUTION_BLOCKED);
  // Blocked: even a known context no longer counts.
  EXPECT_EQ(gte_attribution_record_execute(&e), GTE_ATTRIBUTION_BLOCKED);
  EXPECT_EQ(gte_attribution_producer_begin(&extra), GTE_ATTRIBUTION_BLOCKED);
  EXPECT_EQ(gte_attribution_set_execution_tier(1), GTE_ATTRIBUTION_BLOCKED);
  const GteAttributionSummary s = summary();
  // Refused executions are left out, so the total stops at the capacity.
  EXPECT_EQ(s.total, gte_attribution_context_capacity());
  EXPECT_EQ(s.blocked, 1);
  EXPECT_EQ(s.overflow_reason, (uint32_t)GTE_ATTRIBUTION_OVERFLOW_CONTEXTS);

  gte_attribution_reset();
  EXPECT_EQ(gte_attribution_record_execute(&e), GTE_ATTRIBUTION_OK);
  EXPECT_EQ(summary().blocked, 0);
}

TEST_F(GteAttribution, FullSiteTableBlocksWithItsReason) {
  for (uint32_t i = 0; i < gte_attribution_site_capacity(); ++i) {
    const auto e = at(0x80000000 + 4 * i);
    ASSERT_EQ(gte_attribution_record_execute(&e), GTE_ATTRIBUTION_OK) << i;
  }
  // Has to run before the fresh site: once the recorder is blocked, known entries are refused too.
  const auto repeat = at(0x80000000);
  EXPECT_EQ(gte_attribution_record_execute(&repeat), GTE_ATTRIBUTION_OK);  // known sites still count
  const auto fresh = at(0x90000000);
  EXPECT_EQ(gte_attribution_record_execute(&fresh), GTE_ATTRIBUTION_BLOCKED);
  const GteAttributionSummary s = summary();
  EXPECT_EQ(s.overflow_reason, (uint32_t)GTE_ATTRIBUTION_OVERFLOW_SITES);
  // One per filled site plus the repeat; the refused fresh site adds nothing.
  EXPECT_EQ(s.total, gte_attribution_site_capacity() + 1u);
}

TEST_F(GteAttribution, DisabledRecordsNothing) {
  gte_attribution_set_enabled(0);
  const auto e = at(0x80010000);
  // OK does not prove that an execution was counted, since a disabled recorder returns it as well.
  // The total is what shows it.
  EXPECT_EQ(gte_attribution_record_execute(&e), GTE_ATTRIBUTION_OK);
  EXPECT_EQ(gte_attribution_total_count(), 0u);
  gte_attribution_set_enabled(0x100);  // the low 8 bits decide
  EXPECT_EQ(gte_attribution_record_execute(&e), GTE_ATTRIBUTION_OK);
  EXPECT_EQ(gte_attribution_total_count(), 0u);
}

}  // namespace
