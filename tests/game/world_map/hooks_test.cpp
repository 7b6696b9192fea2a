// The shared world hook state: the code-write classification, the watch
// registration, the invalidation table (kind x family bits x pending) with
// its reason letters, the scene boundary; the execution sites; the read
// adapters.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "game/world_map/terrain/terrain_shadow.h"
#include "game/world_map/world_execution.h"
#include "game/world_map/world_hooks.h"
#include "game/world_map/world_readers.h"

namespace {

TEST(WorldHooks, ClassifiesCodeWrites) {
  struct Case {
    uint32_t address, length, mask;
  };
  const Case cases[] = {
      {0x80073B00, 4, 0x20},    // ends at 0x80073B04: the tail of the 332-byte row at 0x800739B8
      {0x80073B00, 0, 0},       // nothing written
      {0x80089C70, 16, 0x40},   // both effects rows around 0x80089C78
      {0x00089C70, 16, 0x40},   // KUSEG form
      {0xA0089C70, 16, 0x40},   // KSEG1 form
      {0x80071B50, 0x100, 0x20},
      {0x80071A90, 0xC4, 0x60},  // effects row through the first horizon word at 0x80071B50
      {0x80071AB0, 4, 0},        // just past the 32-byte effects row
      {0x80071AAC, 4, 0x40},     // its last word
      {0x80010000, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.length);
    MutationClassification out;
    std::memset(&out, 0xAA, sizeof out);
    EXPECT_EQ(od_render_world_simple_classify_code_write(c.address, c.length, &out), c.mask != 0);
    EXPECT_EQ(out.mask, c.mask);
    const uint8_t touched = c.mask != 0;
    for (int b = 0; b < 12; ++b) EXPECT_EQ(out.flags[b], (b <= 2 || b >= 8) ? touched : 0) << b;
  }
  EXPECT_TRUE(od_render_world_simple_classify_code_write(0x80073B00, 4, nullptr));
}

std::vector<std::pair<uint32_t, uint32_t>> g_watches;

TEST(WorldHooks, RegistersHorizonThenEffectsWatches) {
  g_watches.clear();
  od_render_world_simple_register_code_watches([](uint32_t a, uint32_t l) { g_watches.push_back({a, l}); });
  ASSERT_EQ(g_watches.size(), 21u);
  EXPECT_EQ(g_watches[0], (std::pair<uint32_t, uint32_t>{0x00071B50, 24}));
  EXPECT_EQ(g_watches[11], (std::pair<uint32_t, uint32_t>{0x0004A92C, 104}));
  EXPECT_EQ(g_watches[12], (std::pair<uint32_t, uint32_t>{0x00071A90, 32}));
  EXPECT_EQ(g_watches[20], (std::pair<uint32_t, uint32_t>{0x0009B040, 320}));
  od_render_world_simple_register_code_watches(nullptr);
}

void set_pending(bool horizon, bool effects) {
  od_render_world_simple_reset();
  od_render_world_horizon_hook_state()->counters.pending = horizon;
  od_render_world_horizon_hook_state()->counters.shadow_begins = 5;
  od_render_world_effects_hook_state()->counters.pending = effects;
  od_render_world_effects_hook_state()->counters.compares = 6;
}

od_render_invalidation_event event(uint32_t kind, uint32_t families, bool all_code) {
  od_render_invalidation_event e{};
  e.kind = kind;
  e.classification = families;
  e.flags[7] = all_code;
  return e;
}

TEST(WorldHooks, InvalidationByKindAndFamily) {
  // What each element's pending work becomes: '-' untouched, 'c' cleared,
  // or the boundary letter (cleared and blocked); and whether the semantic
  // shadows were invalidated (seen on the terrain shadow's count).
  struct Case {
    uint32_t kind, families;
    bool all_code;
    char horizon, effects;
    bool shadows;
  };
  const Case cases[] = {
      {0, 0, false, 'c', 'c', true},
      {1, 0, false, 'b', 'h', true},
      {2, 0, true, 'c', 'i', true},
      {2, 0x20, false, 'c', '-', true},
      {2, 0x60, false, 'c', 'i', true},
      {2, 0x420, false, 'c', 'x', true},  // effects cleared without a letter
      {2, 0x400, false, 'x', 'x', true},
      {2, 0x440, false, 'x', 'i', true},
      {2, 0x40, false, '-', 'i', true},
      {2, 0x10, false, '-', '-', true},  // the sky's code alone
      {2, 0, false, '-', '-', false},
      {3, 0, false, 'x', 'x', false},
      {4, 0x60, true, '-', '-', false},
      {5, 0x60, true, '-', '-', false},
  };
  for (const Case& c : cases) {
    for (bool pending : {true, false}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " families " << std::hex << c.families << " pending "
                                      << pending);
      set_pending(pending, pending);
      od_render_invalidation_event e = event(c.kind, c.families, c.all_code);
      od_render_world_simple_handle_invalidation(&e, nullptr);
      WorldHorizonSnapshot h;
      WorldEffectsSnapshot f;
      od_render_world_horizon_snapshot(&h);
      od_render_world_effects_snapshot(&f);
      EXPECT_EQ(h.shadow_begins, 5u);  // the counters survive
      EXPECT_EQ(f.compares, 6u);
      // Without pending work nothing changes.
      const bool h_touched = pending && c.horizon != '-';
      const bool f_touched = pending && c.effects != '-';
      EXPECT_EQ(h.pending, pending && !h_touched);
      EXPECT_EQ(f.pending, pending && !f_touched);
      const bool h_letter = h_touched && c.horizon != 'x' && (c.kind == 1 || c.kind == 2);
      const bool f_letter = f_touched && c.effects != 'x' && (c.kind == 1 || c.kind == 2);
      EXPECT_EQ(h.blocked, h_letter);
      EXPECT_EQ(f.blocked, f_letter);
      EXPECT_EQ(h.last_reason, h_letter ? uint32_t(c.horizon) : 0u);
      EXPECT_EQ(f.last_reason, f_letter ? uint32_t(c.effects) : 0u);
      WorldTerrainWaterSnapshot t{};
      od_world_terrain_water_shadow_snapshot(&t);
      EXPECT_EQ(t.lifecycle_invalidations, c.shadows ? 1u : 0u);
    }
  }
  // Kind 6 resets the counters too.
  set_pending(true, true);
  od_render_invalidation_event e = event(6, 0, false);
  od_render_world_simple_handle_invalidation(&e, nullptr);
  WorldHorizonSnapshot h;
  od_render_world_horizon_snapshot(&h);
  EXPECT_EQ(h.shadow_begins, 0u);
  od_render_world_simple_handle_invalidation(nullptr, nullptr);
}

TEST(WorldHooks, SceneBoundaryKeepsTheFirstReason) {
  set_pending(true, true);
  od_render_world_simple_scene_boundary();
  WorldHorizonSnapshot h;
  WorldEffectsSnapshot f;
  od_render_world_horizon_snapshot(&h);
  od_render_world_effects_snapshot(&f);
  EXPECT_EQ(h.last_reason, uint32_t('b'));
  EXPECT_EQ(f.last_reason, uint32_t('h'));
  EXPECT_EQ(h.blocked, 1);
  EXPECT_EQ(f.pending, 0);
  // Pending again: a code write does not overwrite 'b'.
  od_render_world_horizon_hook_state()->counters.pending = 1;
  od_render_invalidation_event e = event(2, 0x20, false);
  od_render_world_simple_handle_invalidation(&e, nullptr);
  od_render_world_horizon_snapshot(&h);
  EXPECT_EQ(h.last_reason, uint32_t('b'));
  // Held effects primitives without pending: dropped, no letter, not blocked.
  od_render_world_simple_reset();
  od_render_world_effects_hook_state()->native_primitive_count = 4;
  od_render_world_simple_scene_boundary();
  EXPECT_EQ(od_render_world_effects_hook_state()->native_primitive_count, 0u);
  od_render_world_effects_snapshot(&f);
  EXPECT_EQ(f.blocked, 0);
  EXPECT_EQ(f.last_reason, 0u);
}

TEST(WorldExecution, CountsSitesInsideWorldFrames) {
  od_render_world_execution_reset();
  WorldExecutionSnapshot s;
  struct Step {
    bool active;
    uint32_t pc, word;
  };
  const Step steps[] = {
      {true, 0x80073B04, 0x27BDFFC0},   // before any frame start: not counted
      {true, 0x80071A58, 0x3C02800A},   // frame start
      {true, 0x80073B04, 0x27BDFFC0},   // horizon (7)
      {true, 0xA00737EC, 0x27BDFFB8},   // sky (8), KSEG1
      {true, 0x800737EC, 0x27BDFFB9},   // a different word: ignored
      {false, 0x800740B8, 0x27BDFFC8},  // authority off: ignored
      {true, 0x00071A58, 0x3C02800B},   // a frame start with another word stops counting
      {true, 0x800740B8, 0x27BDFFC8},
      {true, 0x80071A58, 0x3C02800A},
      {true, 0x800983A0, 0x27BDFF90},   // world drawing entry (0)
  };
  for (const Step& st : steps) od_render_world_execution_observe(st.active, st.pc, st.word);
  od_render_world_execution_snapshot(&s);
  EXPECT_EQ(s.frames, 2u);
  EXPECT_EQ(s.site_counts[7], 1u);
  EXPECT_EQ(s.site_counts[8], 1u);
  EXPECT_EQ(s.site_counts[9], 0u);
  EXPECT_EQ(s.site_counts[0], 1u);
  EXPECT_EQ(s.seen_mask, (1u << 0) | (1u << 7) | (1u << 8));
  EXPECT_EQ(s.saturated, 0);
  // Other kinds keep it; kind 6 resets it.
  od_render_invalidation_event e = event(1, 0, false);
  od_render_world_execution_handle_invalidation(&e, nullptr);
  od_render_world_execution_snapshot(&s);
  EXPECT_EQ(s.frames, 2u);
  e.kind = 6;
  od_render_world_execution_handle_invalidation(&e, nullptr);
  od_render_world_execution_snapshot(&s);
  EXPECT_EQ(s.frames, 0u);
  od_render_world_execution_observe(true, 0x80073B04, 0x27BDFFC0);
  od_render_world_execution_snapshot(&s);
  EXPECT_EQ(s.site_counts[7], 0u);  // the frame flag went with the reset
}

TEST(WorldExecution, AuthorizesTheTenSites) {
  EXPECT_TRUE(od_render_world_execution_site_authorized(0x800983A0, 0x27BDFF90));
  EXPECT_TRUE(od_render_world_execution_site_authorized(0x000740B8, 0x27BDFFC8));
  EXPECT_FALSE(od_render_world_execution_site_authorized(0x800740B8, 0x27BDFFC0));
  EXPECT_FALSE(od_render_world_execution_site_authorized(0x80071A58, 0x3C02800A));
}

// A guest of 64 words at 0x80001000.
uint32_t g_ram[64];
uint32_t load32(uint32_t a) { return g_ram[(a & 0xFF) / 4]; }
uint32_t load16(uint32_t a) { return (g_ram[(a & 0xFF) / 4] >> (8 * (a & 2))) & 0xFFFF; }
uint32_t load8(uint32_t a) { return (g_ram[(a & 0xFF) / 4] >> (8 * (a & 3))) & 0xFF; }
std::vector<std::vector<uint32_t>> g_checks;
bool range(uint32_t address, uint32_t length, uint32_t alignment, bool scratchpad) {
  g_checks.push_back({address, length, alignment, scratchpad});
  return address >= 0x80001000 && address + length <= 0x80001100 && address % alignment == 0;
}

TEST(WorldReaders, CheckedAndPlainReads) {
  g_ram[1] = 0x11223344;
  PsxCpuContext ctx{};
  ctx.load32 = load32;
  ctx.load16 = load16;
  ctx.load8 = load8;
  WorldReadRecord record{&ctx, range};
  WorldSourceReader source = od_world_source_reader(&record, 7);
  WorldGuestReader guest = od_world_guest_reader(&record, 7);
  EXPECT_EQ(source.sequence, 7u);
  EXPECT_EQ(guest.valid, 1);
  uint32_t w = 0;
  uint16_t h = 0;
  uint8_t b = 0;
  g_checks.clear();
  EXPECT_TRUE(source.read32(source.user, 0x80001004, &w));
  EXPECT_EQ(w, 0x11223344u);
  EXPECT_TRUE(source.read16(source.user, 0x80001006, &h));
  EXPECT_EQ(h, 0x1122u);
  EXPECT_TRUE(guest.read8(guest.user, 0x80001005, &b));
  EXPECT_EQ(b, 0x33u);
  EXPECT_EQ(g_checks, (std::vector<std::vector<uint32_t>>{
                          {0x80001004, 4, 4, 1}, {0x80001006, 2, 2, 1}, {0x80001005, 1, 1, 1}}));
  EXPECT_FALSE(source.read32(source.user, 0x80001006, &w));  // misaligned: the check refuses
  EXPECT_FALSE(source.read32(source.user, 0x80001004, nullptr));
  EXPECT_FALSE(source.read32(nullptr, 0x80001004, &w));
  ctx.load32 = nullptr;
  EXPECT_FALSE(source.read32(source.user, 0x80001004, &w));
  EXPECT_TRUE(od_world_read32_plain(load32, 0x80001004, &w));
  EXPECT_FALSE(od_world_read32_plain(nullptr, 0x80001004, &w));
  EXPECT_TRUE(od_world_read16_plain(load16, 0x90001006, &h));  // no check
  // Ranges: kinds 0 and 1, word aligned, no scratchpad.
  g_checks.clear();
  EXPECT_TRUE(guest.range(guest.user, 0, 0x80001000, 64));
  EXPECT_TRUE(guest.range(guest.user, 1, 0x80001000, 64));
  EXPECT_FALSE(guest.range(guest.user, 2, 0x80001000, 64));
  EXPECT_EQ(g_checks.size(), 2u);
  EXPECT_EQ(g_checks[0], (std::vector<uint32_t>{0x80001000, 64, 4, 0}));
}

}  // namespace
