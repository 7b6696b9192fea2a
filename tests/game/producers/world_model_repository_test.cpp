// The world model repository over a small world model written from the
// game's primitive table, with the initializer and copy routines played
// through the coordinator's hooks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/producers/model/model_repository.h"
#include "game/producers/world_models/world_model_template.h"
#include "world_model_world.h"

namespace {

using namespace world_model_test;

// Gives each test an empty repository and a freshly written model. The repository's state is
// global, so it is reset on both sides of a test.
class WorldModelRepository : public ::testing::Test {
 public:
  World world;
  void SetUp() override {
    od_render_world_model_repository_reset();
    // Constructing the temporary clears guest RAM and makes it the bound world. The assignment
    // does not change that binding, so bind must follow or the services would reach a destroyed
    // object, and write_model must come after the clearing.
    world = World();
    world.bind();
    world.write_model();
  }
  void TearDown() override { od_render_world_model_repository_reset(); }

  // Asks with the arguments the initializer was run with, so a refusal comes from the template's
  // state. The buffer must hold as many words as the packet has.
  uint32_t read(const Packet& p, uint32_t* words, uint64_t* serial = nullptr) {
    uint64_t s = 0;
    return od_render_world_model_repository_read_packet_template(&world.ctx, kHeader, kArea, p.address, p.source,
                                                                 p.type, words, uint32_t(p.words.size()),
                                                                 serial ? serial : &s);
  }
  // Looks at the current packet list, which write_model replaces; a test that rewrites the model
  // has to keep the old list to ask about the old templates.
  bool all_templates_present() {
    for (const Packet& p : world.packets)
      if (!od_render_world_model_repository_find_template(p.address)) return false;
    return true;
  }
};

TEST_F(WorldModelRepository, TheInitializerMakesTemplatesOfThePacketsItWrote) {
  world.run_initializer();
  ASSERT_EQ(world.packets.size(), 5u);
  for (const Packet& p : world.packets) {
    uint32_t words[13] = {};
    ASSERT_EQ(read(p, words), 1u) << std::hex << p.address;
    for (size_t i = 0; i < p.words.size(); ++i) EXPECT_EQ(words[i], p.words[i]) << i;
  }
  // Successful reads leave no failure code behind.
  EXPECT_EQ(od_render_world_model_repository_template_read_failure(), 0u);
  const auto* t = od_render_world_model_repository_find_template(world.packets[2].address);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->primitive_index, 2u);
  // Templates keep addresses without the segment bits, so the guest address is masked before
  // comparing.
  EXPECT_EQ(t->source, world.packets[2].source & 0x1FFFFFFF);  // past the material words
}

// Each case runs the initializer twice: once plainly, to have templates to lose, and once with the
// case's change. What is checked is whether the first run's templates survive the second.
TEST_F(WorldModelRepository, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(World&)> setup;  // before the second initializer call
    std::function<void(World&)> before_return;
    bool templates_kept;
  } cases[] = {
      {"a caller outside the five invalidates everything", [](World& w) { w.caller = 0x80021000; }, nullptr, false},
      {"zero groups with no success and the pointer at the area start",
       [](World& w) {
         // Without groups the area size becomes 0 and no packet is played, so the final packet
         // pointer equals the area start.
         w.groups.clear();
         w.write_model();
       },
       nullptr, true},
      {"zero groups with a success record",
       [](World& w) {
         w.groups.clear();
         w.write_model();
         // Has to follow write_model, which stores the computed size of 0 in this same header
         // field.
         poke32(kHeader + 52, 16);  // an area without groups
       },
       [](World& w) {
         // This runs after the packet pointer was set to the area's end and before the finish
         // hook. The registers are those run_initializer fills for a packet, here with the
         // descriptor of type 0, so a success is reported though no group calls for one.
         poke32(kPacketPointer, kArea);
         w.ctx.gpr[2] = 1;
         w.ctx.gpr[17] = 0x8004FE50;
         w.ctx.gpr[19] = 0x8002CDCC;
         od_render_world_model_repository_observe_initializer_success(&w.ctx);
       },
       false},
      {"a colour store before the packet pointer",
       nullptr,
       [](World& w) {
         poke32(kPacketPointer, kArea + 64);
         // The store is 56 bytes below the pointer set above, so it cannot belong to the packet
         // being written.
         w.ctx.gpr[5] = kArea + 8;
         od_render_world_model_repository_observe_color_writes(&w.ctx, 0x8004A1AC, &w.services);
       },
       false},
      {"a lit type-0 packet without its colour record",
       [](World& w) {
         w.groups = {{0, 1}};
         w.write_model();
         // The packet is still written and reported as a success, but the colour hook is not
         // called for it.
         w.store_colours = false;
       },
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework runs this only once per test, so the loop calls it to undo the previous case's
    // caller, groups and colour setting.
    SetUp();
    world.run_initializer();  // the first call's templates
    ASSERT_TRUE(all_templates_present());
    // Copied because a case may rebuild the packet list.
    const std::vector<Packet> first = world.packets;
    if (c.setup) c.setup(world);
    // A failed second call forgets the first call's templates too.
    world.run_initializer(c.before_return);
    bool kept = true;
    // In the case that expects survival the second run writes no packets, so what is found here
    // can only come from the first.
    for (const Packet& p : first) kept = kept && od_render_world_model_repository_find_template(p.address);
    EXPECT_EQ(kept, c.templates_kept);
  }
}

// A copy is accepted when its destination starts where its source ends. Accepted copies add
// templates at the new addresses and leave the old ones usable as a source for the next.
TEST_F(WorldModelRepository, CopiesMoveTemplatesAndOnlyAFollowingDestinationIsAccepted) {
  world.run_initializer();
  const uint32_t n = world.area_size;
  world.run_copy(kArea + n, kArea, n);
  WorldModelRepositorySnapshot snap{};
  od_render_world_model_repository_snapshot(&snap);
  EXPECT_EQ(snap.copy_stage, OD_WORLD_MODEL_COPY_DONE);
  EXPECT_EQ(snap.completed_copies, 1u);
  EXPECT_EQ(snap.templates_copied, 5u);
  for (const Packet& p : world.packets) {
    const auto* t = od_render_world_model_repository_find_template(p.address + n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->area_base, (kArea + n) & 0x1FFFFFFF);
    EXPECT_EQ(t->words[0], p.words[0]);
  }
  // 64 more copies down the buffer: all applied, 64 listed.
  for (uint32_t k = 1; k <= 64; ++k) world.run_copy(kArea + (k + 1) * n, kArea + k * n, n);
  od_render_world_model_repository_snapshot(&snap);
  EXPECT_EQ(snap.completed_copies, 64u);
  // The last copy of the loop, k = 64, goes from 64 to 65 lengths past the area start. Finding it
  // shows that the full list did not stop copies from being applied.
  EXPECT_NE(od_render_world_model_repository_find_template(kArea + 65 * n), nullptr);
  // A destination that does not follow its source.
  world.run_copy(kArea + 100 * n, kArea, n);
  // The refused copy drops the templates at the source as well, and the list of copies with them.
  EXPECT_EQ(od_render_world_model_repository_find_template(kArea), nullptr);
  od_render_world_model_repository_snapshot(&snap);
  EXPECT_EQ(snap.completed_copies, 0u);
}

// From the second row on, a row spoils one argument and keeps the others valid, so the code tells
// which check refused. The first asks for 14 words, which is turned down as a bad argument.
TEST_F(WorldModelRepository, ReadFailureCodes) {
  world.run_initializer();
  const Packet p = world.packets[0];
  // A template answers only to the context whose initializer made it.
  PsxCpuContext other{};
  struct Case {
    const char* name;
    const PsxCpuContext* ctx;
    uint32_t header, area, packet, source;
    uint8_t type;
    uint32_t count;
    uint32_t code;
  } cases[] = {
      {"arguments", &world.ctx, kHeader, kArea, p.address, p.source, p.type, 14, 1},
      {"no template", &world.ctx, kHeader, kArea, 0x80190000, p.source, p.type, 8, 2},
      {"context", &other, kHeader, kArea, p.address, p.source, p.type, 8, 5},
      {"header", &world.ctx, kHeader + 4, kArea, p.address, p.source, p.type, 8, 6},
      {"area", &world.ctx, kHeader, kArea + 4, p.address, p.source, p.type, 8, 7},
      {"type", &world.ctx, kHeader, kArea, p.address, p.source, 2, 8, 8},
      {"word count", &world.ctx, kHeader, kArea, p.address, p.source, p.type, 7, 9},
      {"source", &world.ctx, kHeader, kArea, p.address, p.source + 4, p.type, 8, 10},
  };
  uint32_t words[13];
  uint64_t serial;
  for (const Case& c : cases) {
    EXPECT_EQ(od_render_world_model_repository_read_packet_template(c.ctx, c.header, c.area, c.packet, c.source,
                                                                    c.type, words, c.count, &serial),
              0u)
        << c.name;
    EXPECT_EQ(od_render_world_model_repository_template_read_failure(), c.code) << c.name;
  }
  // The first miss is recorded once, and clearing the code does not rearm it.
  WorldModelRepositorySnapshot snap{};
  od_render_world_model_repository_snapshot(&snap);
  // The loop has a single miss, at 0x80190000, recorded here without its segment bits.
  EXPECT_EQ(snap.first_miss_packet, 0x190000u);
  od_render_world_model_repository_clear_template_read_failure();
  od_render_world_model_repository_read_packet_template(&world.ctx, kHeader, kArea, 0x80191000, p.source, p.type, words,
                                                        8, &serial);
  od_render_world_model_repository_snapshot(&snap);
  EXPECT_EQ(snap.first_miss_packet, 0x190000u);

  // Stale (3) after a new initializer over the area begins, no serial (4)
  // is never made by the repository itself.
  world.ctx.gpr[4] = kHeader, world.ctx.gpr[5] = kArea, world.ctx.gpr[6] = 1;
  world.ctx.gpr[29] = kStack, world.ctx.gpr[31] = kCaller;
  // Begun and deliberately not finished, so the read below meets a template whose area is being
  // written again.
  od_render_world_model_repository_initializer_begin(&world.ctx, true, &world.services);
  EXPECT_EQ(read(p, words), 0u);
  EXPECT_EQ(od_render_world_model_repository_template_read_failure(), 3u);
}

TEST_F(WorldModelRepository, UpdatesAndInvalidationEvents) {
  world.run_initializer();
  const Packet& p = world.packets[1];
  uint32_t words[13];
  uint64_t serial = 0;
  ASSERT_EQ(read(p, words, &serial), 1u);
  // The other entries stay 0, so a word changed outside the mask would show up as a zero.
  uint32_t changed[8] = {};
  changed[2] = 0xABCD;
  EXPECT_EQ(od_render_world_model_repository_update_template_words(p.address, &world.ctx, serial, changed, 8, 0x4),
            1u);
  // A serial other than the template's refuses the update.
  EXPECT_EQ(od_render_world_model_repository_update_template_words(p.address, &world.ctx, serial + 1, changed, 8, 4),
            0u);
  // Bit 8 would be a ninth word, beyond the 8 given, and the update is refused whole.
  EXPECT_EQ(od_render_world_model_repository_update_template_words(p.address, &world.ctx, serial, changed, 8, 0x100),
            0u);
  ASSERT_EQ(read(p, words), 1u);
  EXPECT_EQ(words[2], 0xABCDu);
  // Mask 0x4 selects word 2 alone, so word 3 keeps the packet's value although the update held 0
  // for it.
  EXPECT_EQ(words[3], p.words[3]);

  // Mask 0x40 alone drops only an observation in progress.
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_GUEST_WRITE;
  e.classification = 0x40;
  od_render_world_model_repository_handle_invalidation(&e, nullptr);
  EXPECT_TRUE(all_templates_present());
  world.ctx.gpr[4] = kHeader + 0x1000, world.ctx.gpr[5] = 0x80080000;  // an initializer elsewhere
  poke32(kHeader + 0x1000 + 52, 0);
  od_render_world_model_repository_initializer_begin(&world.ctx, true, &world.services);
  // The same event as before, now with an initializer open: the finished templates of the other
  // area go too.
  od_render_world_model_repository_handle_invalidation(&e, nullptr);
  EXPECT_FALSE(all_templates_present());

  // Model data or code: everything, model repository templates included.
  world.run_initializer();
  ModelPacketTemplate mt{};
  mt.valid = 1;
  mt.packet_address = 0x80100000;
  // Stored directly in the other repository, to show that the event reaches beyond this one.
  ASSERT_EQ(od_render_model_repository_store_template(&mt), 1);
  e.classification = 0x200;
  od_render_world_model_repository_handle_invalidation(&e, nullptr);
  EXPECT_FALSE(all_templates_present());
  EXPECT_EQ(od_render_model_repository_packet_template_present(0x80100000), 0);
}

}  // namespace
