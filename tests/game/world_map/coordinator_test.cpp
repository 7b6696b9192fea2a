// The world coordinator: every route of its four groups in every KSEG form
// and mode, against recording doubles of the producer operations; the
// cutover and prepare protocols, the frame hand-offs and the flags.
#include <gtest/gtest.h>

#include <string>

#include "coordinator_doubles.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_models_hook_table.h"

namespace {

using coordinator_doubles::log;
using coordinator_doubles::names;

// A recording WorldCoordinatorServices: each slot logs "svc.<name>".
struct Recorder {
  // SetUp puts these defaults back before each test, so a test changes just the answer it is
  // about.
  uint32_t readiness = 0;
  // True lets both hand-offs succeed; false plays the refusal.
  bool finalize = true;
  bool complete = true;
  // Comes back as the value of the "clouds_margin" entry in the arguments test.
  int32_t margin = 53;
};
// Global because the service lambdas capture nothing. They read it when called, so a test may
// change an answer after the table is built.
Recorder g_svc;

// Writes to the log directly and not through note(), so hooks and answers have no effect on "svc."
// names. Sharing one log with the doubles lets a test check the order between the two.
void svc(const char* name) { log().calls.push_back({std::string("svc.") + name, nullptr, -1}); }

// The slots not set here stay null from the value initialization.
WorldCoordinatorServices recording_services() {
  WorldCoordinatorServices s{};
  s.native_readiness = [] { svc("readiness"); return g_svc.readiness; };
  s.horizontal_margin = [] { svc("margin"); return g_svc.margin; };
  s.standalone_abort = [] { svc("abort"); };
  s.standalone_finalize = [] { svc("finalize"); return g_svc.finalize; };
  s.complete_source_frame = [] { svc("complete"); return g_svc.complete; };
  return s;
}

std::vector<int> g_exchanges;
// Phase 2 gets 7 back, a value the coordinator can only have from here. Seeing 7 passed in later
// proves that it restored the earlier phase.
int exchange(int phase) {
  g_exchanges.push_back(phase);
  return phase == 2 ? 7 : 0;
}

class Coordinator : public ::testing::Test {
 protected:
  // The coordinator keeps its state between tests, so fallback or a held producer guard must not
  // leak in from the test before.
  void SetUp() override {
    coordinator_doubles::reset();
    g_svc = Recorder{};
    g_exchanges.clear();
    od_render_world_coordinator_reset();
    od_render_world_coordinator_set_exec_phase_exchange(exchange);
    services_ = recording_services();
  }
  // A coordinator reset leaves the exchange function installed, as the last test checks, so it has
  // to be taken out by hand.
  void TearDown() override { od_render_world_coordinator_set_exec_phase_exchange(nullptr); }
  // Modes are 0 for neither, 1 for shadow and 2 for cutover. Results as the tests use them: 0 no
  // route, 1 a route was run, 2 a cutover producer accepted, 3 a refusal or a frame in fallback.
  int route(uint32_t pc, uint32_t word, uint32_t mode, uint64_t sequence = 9) {
    return od_render_world_coordinator_observe_route(&ctx_, pc, word, mode, sequence, &submission_, &services_);
  }
  bool called(const std::string& name) const { return count(name) > 0; }
  // Compares whole names, so a prefix or a part of a name counts nothing.
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& c : log().calls) n += c.name == name;
    return n;
  }

  PsxCpuContext ctx_{};
  // Only its address matters: the arguments test looks for that pointer in the log.
  int submission_ = 0;
  WorldCoordinatorServices services_{};
};

// Names the forwarder table a producer should receive. None means that the pointer is not
// compared.
enum class Table { None, Producer, Actor, Sky, Repository, Models };

const void* table_of(Table t) {
  switch (t) {
    case Table::Producer: return od_render_world_producer_services();
    case Table::Actor: return od_render_world_actor_services();
    case Table::Sky: return od_render_world_sky_services();
    case Table::Repository: return od_render_world_model_repository_services();
    case Table::Models: return od_render_world_models_hook_services();
    case Table::None: return nullptr;
  }
  // Reached only by a value outside the enumeration, since the switch covers each enumerator.
  return nullptr;
}

// One row per route site: the operation each mode reaches (empty: none)
// and the result with every producer answering true.
struct Row {
  // The pc is written in its 0x80000000 form and the test derives the others. The word is the
  // instruction expected there; a route needs both to match.
  uint32_t pc, word;
  // Indexed by mode, like result. The two are independent: the terrain entry in mode 0 notes the
  // entry and still answers 0.
  const char* op[3];
  int result[3];
  Table table;
};

// Joins string literals, so P("sky_cutover") is "od_render_world_sky_cutover". Names logged
// without that prefix are written in full.
#define P(x) "od_render_world_" x
// Take 0x8009932C: mode 0 only notes the entry and gives 0, mode 1 begins the shadow and gives 1,
// mode 2 cuts over and gives 2. A row names one operation even where a route calls more:
// 0x8003F994 also finishes the sprite copy, which the arguments test covers.
const Row kRows[] = {
    // Every mode.
    {0x8002C8CC, 0x27BDFFD0, {"repository_initializer_begin", "repository_initializer_begin", "repository_initializer_begin"}, {1, 1, 1}, Table::Repository},
    {0x8002CB4C, 0x03E00008, {"repository_initializer_finish", "repository_initializer_finish", "repository_initializer_finish"}, {1, 1, 1}, Table::Repository},
    {0x8003F968, 0x1080000A, {"sprite_begin_packet_copy", "sprite_begin_packet_copy", "sprite_begin_packet_copy"}, {1, 1, 1}, Table::None},
    {0x8003F994, 0x03E00008, {"repository_finish_packet_copy", "repository_finish_packet_copy", "repository_finish_packet_copy"}, {1, 1, 1}, Table::Repository},
    {0x8002CAA4, 0x3C028006, {"repository_initializer_success", "repository_initializer_success", "repository_initializer_success"}, {1, 1, 1}, Table::None},
    {0x8004A1AC, 0xE8B60000, {"repository_color_writes", "repository_color_writes", "repository_color_writes"}, {1, 1, 1}, Table::Repository},
    {0x8004A1E8, 0xE9360000, {"repository_color_writes", "repository_color_writes", "repository_color_writes"}, {1, 1, 1}, Table::Repository},
    {0x8004A274, 0xE8D60000, {"repository_color_writes", "repository_color_writes", "repository_color_writes"}, {1, 1, 1}, Table::Repository},
    {0x8004A2B8, 0xE9560000, {"repository_color_writes", "repository_color_writes", "repository_color_writes"}, {1, 1, 1}, Table::Repository},
    {0x80085CDC, 0x3C02800A, {P("actor_context_begin"), P("actor_context_begin"), P("actor_context_begin")}, {1, 1, 1}, Table::Actor},
    {0x80085F38, 0x8FBF0020, {P("actor_context_finish"), P("actor_context_finish"), P("actor_context_finish")}, {1, 1, 1}, Table::Actor},
    // Cutover sites and the shadow routes at the same sites.
    {0x8001E2B4, 0x02002021, {"", "", P("actor_prepare")}, {0, 0, 1}, Table::Actor},
    {0x8001E2E0, 0x8FBF0018, {"", "", P("actor_commit")}, {0, 0, 1}, Table::Actor},
    {0x8009932C, 0x27BDFFC8, {P("terrain_water_note_entry"), P("terrain_water_shadow_begin"), P("terrain_water_cutover")}, {0, 1, 2}, Table::Producer},
    {0x800747DC, 0x3C02800A, {"", P("entity_shadows_shadow_begin"), P("entity_shadows_cutover")}, {0, 1, 2}, Table::Producer},
    {0x8008615C, 0x27BDFFD8, {"", P("decorations_shadow_outer_begin"), P("decorations_cutover")}, {0, 1, 2}, Table::Producer},
    {0x800848F4, 0x24020800, {"", "", P("models_prepare")}, {0, 0, 1}, Table::Models},
    {0x80084CD0, 0x8FBF0038, {"", "", P("models_commit")}, {0, 0, 1}, Table::Models},
    {0x80086798, 0x3C02800A, {"", "od_world_clouds_shadow_begin", P("clouds_prepare")}, {0, 1, 1}, Table::None},
    {0x800876DC, 0x8FBF004C, {"", "od_world_clouds_shadow_finish", P("clouds_commit")}, {0, 1, 1}, Table::None},
    {0x8007412C, 0x266400B8, {"", "", P("minimap_cutover")}, {0, 0, 2}, Table::Producer},
    {0x80073B04, 0x27BDFFC0, {P("horizon_shadow_begin"), P("horizon_shadow_begin"), P("horizon_cutover")}, {1, 1, 2}, Table::Producer},
    {0x80089C78, 0x27BDFFB0, {P("effects_shadow_begin"), P("effects_shadow_begin"), P("effects_cutover")}, {1, 1, 2}, Table::Producer},
    {0x800737EC, 0x27BDFFB8, {"", "", P("sky_cutover")}, {0, 0, 2}, Table::Sky},
    // Shadow routes only.
    {0x800996D4, 0x8FBF0034, {"", P("terrain_water_shadow_finish"), ""}, {0, 1, 0}, Table::None},
    {0x80074E24, 0x8FBF0064, {"", P("entity_shadows_shadow_finish"), ""}, {0, 1, 0}, Table::None},
    {0x80074C84, 0x8ECC0000, {"", P("entity_shadows_shadow_observe_transform"), ""}, {0, 1, 0}, Table::None},
    {0x80099BFC, 0x27BDFFF8, {"", P("decorations_shadow_helper_begin"), ""}, {0, 1, 0}, Table::None},
    {0x80099E78, 0x8FB10008, {"", P("decorations_shadow_helper_finish"), ""}, {0, 1, 0}, Table::None},
    {0x800863BC, 0x8FBF0024, {"", P("decorations_shadow_outer_finish"), ""}, {0, 1, 0}, Table::None},
    {0x80086E3C, 0x8E2202D4, {"", "od_world_clouds_shadow_observe_anchor", ""}, {0, 1, 0}, Table::None},
    {0x800740B8, 0x27BDFFC8, {"", P("minimap_shadow_begin"), ""}, {0, 1, 0}, Table::Producer},
    {0x80074564, 0x8FBF0030, {"", P("minimap_shadow_finish"), ""}, {0, 1, 0}, Table::None},
    // Closing routes.
    {0x8008A294, 0x8FBF004C, {P("effects_shadow_finish"), P("effects_shadow_finish"), P("effects_shadow_finish")}, {1, 1, 1}, Table::None},
    {0x80073E0C, 0x8FBF003C, {P("horizon_shadow_finish"), P("horizon_shadow_finish"), P("horizon_shadow_finish")}, {1, 1, 1}, Table::None},
};
#undef P

TEST_F(Coordinator, EveryRouteInEveryFormAndMode) {
  for (const Row& r : kRows) {
    for (uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
      for (uint32_t mode = 0; mode < 3; ++mode) {
        // Keeps the low 29 bits and puts the segment on top: 0x8009932C becomes 0x0009932C,
        // 0x8009932C and 0xA009932C, three views of the same physical address.
        const uint32_t pc = (r.pc & 0x1FFFFFFFu) | segment;
        SCOPED_TRACE(testing::Message() << std::hex << pc << " mode " << mode);
        coordinator_doubles::reset();
        // The reset above emptied the answers, so they are set on each pass. Without them a
        // cutover would be refused and answer 3 where the row expects 2.
        for (const char* name : {"od_render_world_actor_context_active", "od_render_world_actor_pending_valid",
                                 "od_render_world_actor_prepare", "od_render_world_actor_commit",
                                 "od_render_world_terrain_water_cutover", "od_render_world_entity_shadows_cutover",
                                 "od_render_world_decorations_cutover", "od_render_world_models_prepare",
                                 "od_render_world_models_commit", "od_render_world_minimap_cutover",
                                 "od_render_world_horizon_cutover", "od_render_world_effects_cutover",
                                 "od_render_world_sky_cutover"})
          log().answers[name] = true;
        // Drops what the previous pass left behind; a fallback still set would turn some results
        // into 3.
        od_render_world_coordinator_reset();
        EXPECT_EQ(route(pc, r.word, mode), r.result[mode]);
        const std::string op = r.op[mode];
        if (op.empty()) {
          // Asking about the actor context or its pending work changes nothing, so these two
          // queries may appear. Any other entry, a service call included, means that the route did
          // something in a mode that has none.
          for (const auto& c : log().calls)
            EXPECT_TRUE(c.name == "od_render_world_actor_context_active" ||
                        c.name == "od_render_world_actor_pending_valid")
                << c.name;
        } else {
          // An assertion ends the whole test here, so the rows after a failing one are not run.
          ASSERT_TRUE(called(op)) << names();
          if (r.table != Table::None) {
            for (const auto& c : log().calls) {
              // The double for the terrain entry note gets no table and logs null, although its
              // row names the producer table for the other two modes.
              if (c.name == op && op != "od_render_world_terrain_water_note_entry") {
                EXPECT_EQ(c.table, table_of(r.table));
              }
            }
          }
        }
        // A changed word is no route.
        coordinator_doubles::reset();
        // Flips bit 8, so 0x27BDFFC8 becomes 0x27BDFEC8. A mismatch must leave no trace at all:
        // not even the actor queries, and no fallback that would spoil the rest of the frame.
        EXPECT_EQ(route(pc, r.word ^ 0x00000100u, mode), 0);
        EXPECT_EQ(names(), "");
        EXPECT_FALSE(od_render_world_coordinator_fallback());
      }
    }
  }
  // The word belongs to known sites but the pc to none, so a matching word alone is not enough.
  EXPECT_EQ(route(0x80012345, 0x27BDFFC8, 2), 0);
  // The terrain entry with another frame size is not the routine.
  for (uint32_t mode = 0; mode < 3; ++mode) EXPECT_EQ(route(0x8009932C, 0x27BDFFC0, mode), 0) << mode;
}

TEST_F(Coordinator, ShadowFlagsAndArgumentsHandedOn) {
  // The horizon begin learns whether the mode is shadow; the clouds shadow
  // begin gets the sequence plus one and the margin.
  route(0x80073B04, 0x27BDFFC0, 0);
  route(0x80073B04, 0x27BDFFC0, 1);
  route(0x80086798, 0x3C02800A, 1, 41);
  route(0x8003F994, 0x03E00008, 2);
  const auto& c = log().calls;
  // Guards the fixed indexes below. Entries 0 and 1 are the horizon begins, 2 to 4 come from the
  // clouds route, and the packet copy route adds the rest.
  ASSERT_GE(c.size(), 6u);
  EXPECT_EQ(c[0].value, 0);
  EXPECT_EQ(c[1].value, 1);
  EXPECT_EQ(c[2].name, "svc.margin");
  // 41 was passed as the sequence, and 41 + 1 arrives.
  EXPECT_EQ(c[3].value, 42);
  EXPECT_EQ(c[4].value, 53);
  EXPECT_EQ(c.back().name, "sprite_finish_packet_copy");
  EXPECT_EQ(c.back().table, &submission_);
  EXPECT_EQ(c.back().value, 2);
}

TEST_F(Coordinator, ReentryIsRefused) {
  // Holding the guard by hand puts the coordinator in the state it has while a producer runs.
  ASSERT_TRUE(od_render_world_actor_services()->try_acquire_producer());
  EXPECT_EQ(route(0x800737EC, 0x27BDFFB8, 2), 3);
  EXPECT_TRUE(od_render_world_coordinator_fallback());
  // The refusal drops the staged work and never reaches the producer. No phase is exchanged
  // either, so the guard is tested before the exchange.
  EXPECT_EQ(names(), "svc.abort");
  EXPECT_TRUE(g_exchanges.empty());
  od_render_world_actor_services()->release_producer();
}

TEST_F(Coordinator, ReentryFromInsideAProducer) {
  // The producer's own work reaches another world cutover site.
  log().on["od_render_world_terrain_water_cutover"] = [&] { EXPECT_EQ(route(0x800737EC, 0x27BDFFB8, 2), 3); };
  log().answers["od_render_world_terrain_water_cutover"] = true;
  // The inner refusal sets fallback and aborts, yet the outer cutover still reports its own
  // producer's success.
  EXPECT_EQ(route(0x8009932C, 0x27BDFFC8, 2), 2);
  EXPECT_FALSE(called("od_render_world_sky_cutover"));
  // One abort, from the inner route; the outer one adds none.
  EXPECT_EQ(count("svc.abort"), 1);
  // The guard is free again once the outer route returns.
  EXPECT_FALSE(od_render_world_coordinator_in_producer());
}

TEST_F(Coordinator, TerrainCutoverClearsFallbackAndExchangesThePhase) {
  // A boundary with false puts the coordinator in fallback, and one with true clears it. The tests
  // below use this as their switch.
  od_render_world_coordinator_scene_boundary(false);
  ASSERT_TRUE(od_render_world_coordinator_fallback());
  // These checks have to run inside the producer call: once the route returns, the guard is
  // already released.
  log().on["od_render_world_terrain_water_cutover"] = [] {
    EXPECT_FALSE(od_render_world_coordinator_fallback());
    EXPECT_TRUE(od_render_world_coordinator_in_producer());
  };
  EXPECT_EQ(route(0x8009932C, 0x27BDFFC8, 2), 3);  // the producer refuses
  EXPECT_EQ(names(), "od_render_world_terrain_water_note_entry od_render_world_terrain_water_cutover");
  // Phase 2 goes in before the producer, and the 7 it returned goes back afterwards, even though
  // this producer refused.
  EXPECT_EQ(g_exchanges, (std::vector<int>{2, 7}));
  EXPECT_FALSE(od_render_world_coordinator_in_producer());
  // The entry is noted before the guard refuses.
  coordinator_doubles::reset();
  ASSERT_TRUE(od_render_world_actor_services()->try_acquire_producer());
  EXPECT_EQ(route(0x8009932C, 0x27BDFFC8, 2), 3);
  // The entry note comes first even when the guard is held, and the cutover itself is not called.
  EXPECT_EQ(names(), "od_render_world_terrain_water_note_entry svc.abort");
  od_render_world_actor_services()->release_producer();
}

TEST_F(Coordinator, PrepareProtocol) {
  struct Case {
    bool fallback_before;
    bool answer;
    int result;
    // Compared as the full, ordered list, so an extra call fails as well as a missing one. A
    // producer that refuses leads to clearing the pending work without an abort. When fallback was
    // set beforehand, the producer is not asked, although it would accept; the staged work is
    // aborted and then the pending work cleared.
    const char* calls;
    bool fallback_after;
  };
  const Case cases[] = {
      {false, true, 1, "od_render_world_models_prepare", false},
      {false, false, 3, "od_render_world_models_prepare od_render_world_models_clear_pending", true},
      {true, true, 3, "svc.abort od_render_world_models_clear_pending", true},
  };
  for (const Case& c : cases) {
    coordinator_doubles::reset();
    od_render_world_coordinator_reset();
    if (c.fallback_before) od_render_world_coordinator_scene_boundary(false);
    log().answers["od_render_world_models_prepare"] = c.answer;
    EXPECT_EQ(route(0x800848F4, 0x24020800, 2), c.result);
    EXPECT_EQ(names(), c.calls);
    EXPECT_EQ(od_render_world_coordinator_fallback(), c.fallback_after);
    // Unlike a terrain cutover, a prepare leaves the execution phase alone.
    EXPECT_TRUE(g_exchanges.empty());
  }
}

// A mode-2 frame through terrain, the models' prepare and an actor prepare
// to the hand-off: the models hook, answering as the real one does (a
// complete table or a refusal), leaves the frame native, so the actor
// prepare runs and the hand-off finalizes instead of abandoning the
// terrain's staged draws.
TEST_F(Coordinator, ModelsPrepareKeepsTheFrameNative) {
  // The models prepare is left out of this list because the hook below computes its answer.
  for (const char* name : {"od_render_world_terrain_water_cutover", "od_render_world_actor_context_active",
                           "od_render_world_actor_prepare"})
    log().answers[name] = true;
  // Relies on the order inside note(): calls.back() is already this call, and the answer written
  // here is read right afterwards. The cast holds because this route hands on the models hook
  // table. One null slot among those tested makes the answer false, which would put the frame in
  // fallback.
  log().on["od_render_world_models_prepare"] = [] {
    const auto* t = static_cast<const WorldModelsHookServices*>(log().calls.back().table);
    log().answers["od_render_world_models_prepare"] =
        t && t->read_context && t->permission && t->token && t->readable && t->stack_check && t->anchor_scene &&
        t->ordering_depth && t->forward && t->guest_emission && t->native_emission && t->rejection_notice;
  };
  // The three routes share one coordinator state with no reset between them, so a refusal in an
  // earlier step would show in the hand-off at the end.
  EXPECT_EQ(route(0x8009932C, 0x27BDFFC8, 2), 2);
  EXPECT_EQ(route(0x800848F4, 0x24020800, 2), 1);
  EXPECT_EQ(route(0x8001E2B4, 0x02002021, 2), 1);
  EXPECT_FALSE(od_render_world_coordinator_fallback());
  od_render_world_coordinator_before_gpu_submission(&services_);
  EXPECT_TRUE(called("svc.finalize")) << names();
  EXPECT_FALSE(called("svc.abort")) << names();
  EXPECT_FALSE(called("od_render_world_models_clear_pending"));
}

TEST_F(Coordinator, ActorRoutesNeedAnActiveContext) {
  // No answer is set, so the context reads as inactive: the route answers 0 and asks nothing
  // further.
  EXPECT_EQ(route(0x8001E2B4, 0x02002021, 2), 0);
  EXPECT_EQ(names(), "od_render_world_actor_context_active");
  log().answers["od_render_world_actor_context_active"] = true;
  EXPECT_EQ(route(0x8001E2E0, 0x8FBF0018, 2), 0);  // nothing pending
  log().answers["od_render_world_actor_pending_valid"] = true;
  // Context and pending work are both there now, but the commit has no answer set and so refuses.
  // That gives 3 without setting fallback, which is why the context's end just below still answers
  // 1.
  EXPECT_EQ(route(0x8001E2E0, 0x8FBF0018, 2), 3);  // the commit refuses
  EXPECT_TRUE(called("od_render_world_actor_commit"));
  // The context's end answers 3 once fallback is set.
  EXPECT_EQ(route(0x80085F38, 0x8FBF0020, 2), 1);
  od_render_world_actor_services()->set_fallback();
  EXPECT_EQ(route(0x80085F38, 0x8FBF0020, 2), 3);
}

TEST_F(Coordinator, CloudsAnswerFromFallback) {
  od_render_world_coordinator_scene_boundary(false);
  // The clouds doubles return nothing, so the result comes from the fallback flag. The prepare is
  // called even though the frame is already in fallback.
  EXPECT_EQ(route(0x80086798, 0x3C02800A, 2), 3);
  EXPECT_TRUE(called("od_render_world_clouds_prepare"));
  od_render_world_coordinator_scene_boundary(true);
  // Fallback is clear when the route starts and set only inside the commit. Answer 3 therefore
  // shows that the flag is read after the producer has run.
  log().on["od_render_world_clouds_commit"] = [] { od_render_world_actor_services()->set_fallback(); };
  EXPECT_EQ(route(0x800876DC, 0x8FBF004C, 2), 3);
  od_render_world_coordinator_scene_boundary(true);
  // Mode 1 goes to the shadow finish and not to the commit, so the hook stays idle and the answer
  // is 1.
  EXPECT_EQ(route(0x800876DC, 0x8FBF004C, 1), 1);
}

TEST_F(Coordinator, EffectsEpilogueAfterARefusedCutover) {
  // With no answer set the cutover reads false, which is the refusal.
  EXPECT_EQ(route(0x80089C78, 0x27BDFFB0, 2), 3);
  // The closing route does not depend on how the entry went: it runs the shadow finish and answers
  // 1 in cutover mode too.
  EXPECT_EQ(route(0x8008A294, 0x8FBF004C, 2), 1);
  EXPECT_TRUE(called("od_render_world_effects_shadow_finish"));
}

TEST_F(Coordinator, HandOffBeforeSubmission) {
  struct Case {
    // The two inputs: whether the frame is already in fallback, and what the finalize slot
    // answers. In fallback the slot is not called, so its answer has no effect there.
    bool fallback, finalize;
    const char* calls;
    bool fallback_after;
  };
  const Case cases[] = {
      {false, true, "svc.finalize", false},
      {false, false, "svc.finalize", true},  // no abort yet
      {true, true, "svc.abort", true},
  };
  for (const Case& c : cases) {
    coordinator_doubles::reset();
    od_render_world_coordinator_reset();
    if (c.fallback) od_render_world_coordinator_scene_boundary(false);
    g_svc.finalize = c.finalize;
    od_render_world_coordinator_before_gpu_submission(&services_);
    EXPECT_EQ(names(), c.calls);
    EXPECT_EQ(od_render_world_coordinator_fallback(), c.fallback_after);
  }
  // A failed finalize makes the next hand-off abort.
  od_render_world_coordinator_reset();
  // The first hand-off only sets fallback. The log is then emptied, so the abort seen below
  // belongs to the second one alone.
  g_svc.finalize = false;
  od_render_world_coordinator_before_gpu_submission(&services_);
  coordinator_doubles::reset();
  od_render_world_coordinator_before_gpu_submission(&services_);
  EXPECT_EQ(names(), "svc.abort");
  // Missing services or slot: fallback, nothing called.
  od_render_world_coordinator_reset();
  od_render_world_coordinator_before_gpu_submission(nullptr);
  EXPECT_TRUE(od_render_world_coordinator_fallback());
}

TEST_F(Coordinator, HandOffAtSourceFrameCompletion) {
  struct Case {
    // A missing completion slot counts like one that answers false. Both set fallback and abort
    // within the same call, whereas a failed finalize leaves the abort to the next hand-off.
    bool fallback, has_slot, complete;
    const char* calls;
    bool fallback_after;
  };
  const Case cases[] = {
      {false, true, true, "svc.complete", false},
      {false, true, false, "svc.complete svc.abort", true},
      {false, false, false, "svc.abort", true},
      {true, true, true, "svc.abort", true},
  };
  for (const Case& c : cases) {
    coordinator_doubles::reset();
    od_render_world_coordinator_reset();
    if (c.fallback) od_render_world_coordinator_scene_boundary(false);
    g_svc.complete = c.complete;
    // Works on a copy, so clearing the slot for one case does not carry over to the next.
    WorldCoordinatorServices s = services_;
    if (!c.has_slot) s.complete_source_frame = nullptr;
    od_render_world_coordinator_complete_gpu_source_frame(&s);
    EXPECT_EQ(names(), c.calls);
    EXPECT_EQ(od_render_world_coordinator_fallback(), c.fallback_after);
  }
  od_render_world_coordinator_reset();
  coordinator_doubles::reset();
  // Without a table there is no abort slot to call, so fallback is all that can change.
  od_render_world_coordinator_complete_gpu_source_frame(nullptr);
  EXPECT_TRUE(od_render_world_coordinator_fallback());
  EXPECT_EQ(names(), "");
}

TEST_F(Coordinator, DisableBoundaryAndReset) {
  // Fallback and the guard are both set first, so that disable has something to clear in each.
  od_render_world_coordinator_scene_boundary(false);
  ASSERT_TRUE(od_render_world_actor_services()->try_acquire_producer());
  od_render_world_coordinator_disable(&services_);
  EXPECT_EQ(names(), "svc.abort");
  EXPECT_FALSE(od_render_world_coordinator_fallback());
  EXPECT_FALSE(od_render_world_coordinator_in_producer());
  // Taking the guard succeeds again, which proves that disable released it. The boundary below
  // then has to release it once more.
  ASSERT_TRUE(od_render_world_actor_services()->try_acquire_producer());
  od_render_world_coordinator_scene_boundary(true);
  EXPECT_FALSE(od_render_world_coordinator_in_producer());
  EXPECT_FALSE(od_render_world_coordinator_fallback());
  od_render_world_coordinator_scene_boundary(false);
  od_render_world_coordinator_reset();
  EXPECT_FALSE(od_render_world_coordinator_fallback());
  // Reset clears the frame's state but keeps the installed exchange function.
  EXPECT_EQ(od_render_world_coordinator_exec_phase_exchange(), &exchange);
}

}  // namespace
