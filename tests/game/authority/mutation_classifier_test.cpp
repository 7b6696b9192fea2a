// The mutation classifier with fixture sources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/authority/invalidation/mutation_classifier.h"

namespace {

// Each fixture source sets its own flag byte and counts its calls.
uint32_t g_calls[4];
// A classify callback gets no pointer to its own source, so each index needs a function of its
// own. Source 2, for example, sets flags[2] and mask bit 10 (0x400).
template <int N>
bool classify(uint32_t, uint32_t, MutationClassification* out) {
  ++g_calls[N];
  out->flags[N] = 1;
  out->mask |= 1u << (8 + N);
  return true;
}

std::vector<std::pair<uint32_t, uint32_t>> g_host_ranges;
void host_a(uint32_t address, uint32_t length) { g_host_ranges.push_back({address, length}); }
// The added bit marks ranges that came through this callback. No range the fixture sources name
// has it, not even the scratchpad's 0x1F800000.
void host_b(uint32_t address, uint32_t length) { g_host_ranges.push_back({address | 0x40000000u, length}); }

// Masks the KSEG0 address down to the physical 0x10000, the form in which the other watches name
// their ranges too.
void watch_ram(MutationWatchCallback cb) { cb(0x80010000u & 0x1FFFFFFFu, 0x100); }
// Ends at 0x200100, 0x100 bytes past the 2 MB of RAM. The rows below expect such a source to be
// consulted on every write, as the scratchpad one is.
void watch_past_ram(MutationWatchCallback cb) { cb(0x001FFF00u, 0x200); }
void watch_scratchpad(MutationWatchCallback cb) {
  cb(0, 0);  // ignored
  cb(0x1F800000u, 0x400);
}

const MutationSource kFixture[] = {
    {classify<0>, watch_ram, 1},
    {classify<1>, watch_past_ram, 1},
    {classify<2>, watch_scratchpad, 1},
    {classify<3>, watch_ram, 0},  // not page-indexed: global
};

// Clears first, so a test does not inherit the sources of the test before it.
void install(std::initializer_list<int> which) {
  od_render_mutation_classifier_clear_sources();
  for (int i : which) ASSERT_TRUE(od_render_mutation_classifier_register_source(&kFixture[i]));
}

MutationClassification classify_write(uint32_t address, uint32_t length, const MutationFacadeFlags* facade = nullptr) {
  std::memset(g_calls, 0, sizeof g_calls);
  MutationClassification out;
  // Filled with 0xEE so that the classifier has to clear the result itself: the sources OR into
  // the mask, and any leftover bits would show up there.
  std::memset(&out, 0xEE, sizeof out);
  od_render_mutation_classify(address, length, facade, &out);
  return out;
}

// Source 0 alone depends on the page, so a row expects 0xF when its watched page is touched and
// 0xE otherwise. The spanning write at 0x8000FFFE ends at 0x80010002 and so reaches that page with
// its last two bytes.
TEST(MutationClassifier, ConsultsTheSourcesOfTheTouchedPages) {
  struct Row {
    const char* what;
    uint32_t address, length;
    uint32_t consulted;  // bit per fixture source
  };
  const Row rows[] = {
      {"watched page", 0x80010010u, 4, 0xF},
      {"KSEG1 form of the page", 0xA0010010u, 4, 0xF},
      {"write of length 0", 0x80010010u, 0, 0xE},
      {"another page", 0x80020000u, 4, 0xE},
      {"write spanning into the page", 0x8000FFFEu, 4, 0xF},
      {"at 0x80200000", 0x80200000u, 4, 0xE},
      {"reaching past RAM from the last page", 0x801FFFFCu, 0x100, 0xE},
  };
  install({0, 1, 2, 3});
  for (const Row& row : rows) {
    const MutationClassification r = classify_write(row.address, row.length);
    for (int i = 0; i < 4; ++i) {
      // A consulted source is called exactly once for a write, and the others not at all.
      EXPECT_EQ(g_calls[i], (row.consulted >> i) & 1) << row.what << " source " << i;
      EXPECT_EQ(r.flags[i], (row.consulted >> i) & 1) << row.what;
    }
    EXPECT_EQ(r.mask, row.consulted << 8) << row.what;
  }
}

TEST(MutationClassifier, FacadeFlagsAddTheirBytes) {
  // Source 0 does not watch the page written below, so the flags and the mask come from the facade
  // alone.
  install({0});
  struct Row {
    MutationFacadeFlags facade;
    std::vector<int> bytes;
    uint32_t mask;
  };
  const Row rows[] = {
      {{1, 0, 0, 0}, {2, 3, 7, 9, 10}, 0x800},
      {{0, 1, 0, 0}, {8, 9}, 0},
      {{0, 0, 1, 0}, {11}, 0},
      {{0, 0, 0, 1}, {5}, 0},
      {{0, 0, 0, 0}, {}, 0},
  };
  for (const Row& row : rows) {
    const MutationClassification r = classify_write(0x80100000u, 4, &row.facade);
    uint8_t want[12] = {};
    for (int b : row.bytes) want[b] = 1;
    // Comparing all twelve bytes also catches a flag that should have stayed clear.
    EXPECT_EQ(0, std::memcmp(r.flags, want, 12));
    EXPECT_EQ(r.mask, row.mask);
  }
  const MutationClassification none = classify_write(0x80100000u, 4);
  EXPECT_EQ(none.mask, 0u);
  EXPECT_EQ(od_render_mutation_executable_overlaps(0x80100000u, 4), 0);
  od_render_mutation_classify(0, 4, nullptr, nullptr);  // a null out does nothing
}

TEST(MutationClassifier, RegistrationStopsAtSixteen) {
  od_render_mutation_classifier_clear_sources();
  // Registering the same source again takes another place each time, so sixteen copies fill the
  // table.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(od_render_mutation_classifier_register_source(&kFixture[3])) << i;
  EXPECT_FALSE(od_render_mutation_classifier_register_source(&kFixture[3]));
  classify_write(0x80010000u, 4);
  EXPECT_EQ(g_calls[3], 16u);  // the first sixteen stay registered
  EXPECT_FALSE(od_render_mutation_classifier_register_source(nullptr));
  // Makes room again, so the refusal below is due to the missing function and not to a full table.
  od_render_mutation_classifier_clear_sources();
  const MutationSource no_classify{nullptr, watch_ram, 1};
  EXPECT_FALSE(od_render_mutation_classifier_register_source(&no_classify));
}

TEST(MutationClassifier, HostWatchesAreRegisteredOncePerCallback) {
  // Forgets any callback left installed, since installing the same one again would report nothing.
  od_render_mutation_register_watches(nullptr);
  install({0, 1, 2});
  g_host_ranges.clear();
  od_render_mutation_register_watches(host_a);
  const size_t once = g_host_ranges.size();
  // Sources 0 and 1 name one range each and source 2 names two, one of them empty.
  EXPECT_EQ(once, 4u);  // the host sees every range a source names, empty ones too
  od_render_mutation_register_watches(host_a);
  EXPECT_EQ(g_host_ranges.size(), once);
  od_render_mutation_register_watches(host_b);
  EXPECT_EQ(g_host_ranges.size(), 2 * once);
  EXPECT_EQ(g_host_ranges.back().first & 0x40000000u, 0x40000000u);
  // A source registered later meets the installed callback at once.
  ASSERT_TRUE(od_render_mutation_classifier_register_source(&kFixture[3]));
  EXPECT_EQ(g_host_ranges.size(), 2 * once);  // watch_ram was already called with host_b
  // Uninstalls the host, so registrations in later tests do not add to g_host_ranges.
  od_render_mutation_register_watches(nullptr);
}

}  // namespace
