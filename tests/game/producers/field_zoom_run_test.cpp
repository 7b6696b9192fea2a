// The full-screen zoom's initializer as the guest runs it: the fixture
// variant image's routine at 0x800A663C, interpreted in the console's RAM,
// raises the local producer authentication at its three contract PCs (its
// entry, the packet write its loop makes ten times through r18, its
// commit) before their instruction, as the cold hook path does. The zoom's
// local producer builds its source from the run; a run with the zoom's
// arguments refused, or of code that is not the proven routine, builds
// nothing, as does a run whose packet write the writer sees at another
// address, and the routine still returns to its caller.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/authority/fixture_images.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/composition/runtime_composition_tables.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/runtime_variant_internal.h"
#include "game/producers/field_effects/field_zoom.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"

namespace {

constexpr uint32_t kEntry = 0x800A663Cu, kWrite = 0x800A6884u, kCommit = 0x800A68F0u;
constexpr uint32_t kCaller = 0x800A5898u, kSp = 0x801FFE00u;
constexpr uint64_t kToken = 7;

class ZoomInitializerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    const std::vector<uint8_t> variant = authority_fixture::variant_image();
    ASSERT_FALSE(variant.empty());
    std::memcpy(g_psx_ram + (authority_fixture::kLoad & 0x1FFFFFu), variant.data(), variant.size());
    od_render_runtime_variant_set_descriptors(nullptr, 0);
    od_render_invalidation_event reset{};
    reset.kind = OD_INVALIDATION_RESET;
    od_render_local_producer_auth_handle_invalidation(&reset, nullptr);
    od_render_local_producer_auth_unregister(3, composition_local_producer_ops(3));
    ASSERT_TRUE(od_render_local_producer_auth_register(3, composition_local_producer_ops(3)));
    od_field_zoom_reset();
    od_field_zoom_counters_reset();
    psx_cpu_context_reset(&ctx);
  }
  void TearDown() override {
    od_field_zoom_reset();
    od_render_local_producer_auth_unregister(3, composition_local_producer_ops(3));
  }

  // Interprets the routine from its entry until it returns to the caller.
  // Returns what the registry's commit answered.
  bool run(uint32_t a0, uint32_t a1) {
    ctx.gpr[4] = a0, ctx.gpr[5] = a1, ctx.gpr[29] = kSp, ctx.gpr[31] = kCaller;
    bool committed = false;
    uint32_t pc = kEntry;
    interp_note_block_start();
    for (int n = 0; n < 1000 && pc != kCaller; ++n) {
      RuntimeVariantCutoverContract c{};
      if (od_render_runtime_variant_native_cutover_contract_lookup(pc, psx_read_word(pc), &c)) {
        if (pc == kEntry) od_render_local_producer_auth_begin(&ctx, &c, kToken, 2);
        if (pc == kWrite) {
          through.push_back(ctx.gpr[18]);
          // A bent write: the writer sees another r18; the guest's store
          // still goes where the routine meant it.
          const uint32_t r18 = ctx.gpr[18];
          if (through.size() == bent_write + 1) ctx.gpr[18] = bent_r18;
          od_render_local_producer_auth_writer(&ctx, &c, kToken, 2);
          ctx.gpr[18] = r18;
        }
        if (pc == kCommit) committed = od_render_local_producer_auth_commit(&ctx, &c, kToken, 2);
      }
      uint32_t next = 0;
      if (interp_step(&ctx, pc, &next)) next = ctx.pending_pc, ctx.pending_pc = 0;
      pc = next;
    }
    EXPECT_EQ(pc, kCaller) << "the routine returned";
    EXPECT_EQ(ctx.gpr[29], kSp) << "its frame popped";
    return committed;
  }

  PsxCpuContext ctx;
  std::vector<uint32_t> through;  // r18 at each write
  size_t bent_write = SIZE_MAX;   // the write whose r18 the writer sees as bent_r18
  uint32_t bent_r18 = 0;
};

// r18 at write i of the routine.
constexpr uint32_t write_address(uint32_t i) { return 0x800B129Cu + 16 * ((i & 1) + 5 * (i >> 1)); }

TEST_F(ZoomInitializerRun, TheGuestsRunBuildsTheSource) {
  struct Case {
    const char* name;
    uint32_t a0, a1;
    bool patched;  // one word of the routine changed
    bool built;
    uint8_t command;
    size_t bent_write = SIZE_MAX;
    uint32_t bent_r18 = 0;
  };
  const Case cases[] = {
      {"semi-transparent", 1, 1, false, true, 0x2E},
      {"opaque", 0, 0, false, true, 0x2C},
      {"a0 and a1 apart", 1, 0, false, false, 0},
      {"a routine that is not the proven one", 1, 1, true, false, 0},
      {"the fourth write four bytes off", 1, 1, false, false, 0, 3, write_address(3) + 4},
      {"the fourth write at the third's address", 1, 1, false, false, 0, 3, write_address(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    through.clear();
    bent_write = c.bent_write, bent_r18 = c.bent_r18;
    if (c.patched) psx_write_word(kCommit - 4, 0x00000021u);  // a no-op for one of the nops before the commit
    EXPECT_EQ(run(c.a0, c.a1), c.built);
    EXPECT_EQ(od_field_zoom_source_valid(), c.built);
    // The routine's ten writes go through r18 at the zoom's packet words,
    // two to each quad packet of set 1, whatever the zoom made of them.
    ASSERT_EQ(through.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
      const uint32_t expected = write_address(i);
      EXPECT_EQ(through[i], expected) << i;
      EXPECT_NE(psx_read_word(expected + 4), 0u) << "written by the guest, " << i;
    }
    if (!c.built) continue;
    FieldZoomTemplateContractSnapshot s;
    od_field_zoom_template_contract_snapshot(&s);
    EXPECT_EQ(s.command, c.command);
    EXPECT_EQ(s.counters.initializer_begins, 1u);
    EXPECT_EQ(s.counters.initializer_commits, 1u);
    EXPECT_EQ(s.template_pc, kWrite);
    EXPECT_NE(od_render_local_producer_auth_generation_for_pc(kEntry, kToken), 0u);
  }
}

}  // namespace
