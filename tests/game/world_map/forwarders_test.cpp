// The producer service tables: every slot reaches the coordinator
// service of its meaning with its arguments unchanged and answers what the
// service answered; with no services, or a missing slot, it answers 0.
#include <gtest/gtest.h>

#include <string>

#include "game/native_render/submission/render_submission.h"

#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_models_hook_table.h"

namespace {

// The name of the last service reached. Tests clear it before a call, so a name found afterwards
// was put there by that call.
std::string g_last;
// The arguments the last service saw.
uint64_t g_args[5];

// Overwrites all five arguments each time. Those a service does not have become 0, so values left
// from an earlier call cannot make a check pass.
void seen(const char* name, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0, uint64_t e = 0) {
  g_last = name;
  g_args[0] = a, g_args[1] = b, g_args[2] = c, g_args[3] = d, g_args[4] = e;
}

// Made-up addresses that are only compared, never read through. A forwarder has to pass them on
// without looking at what they point to.
const SubmissionPrimitive* const kPrimitive = reinterpret_cast<const SubmissionPrimitive*>(0x1000);
const TemporalSubmissionItem* const kItem = reinterpret_cast<const TemporalSubmissionItem*>(0x2000);
const od_native_view* const kView = reinterpret_cast<const od_native_view*>(0x3000);
// The service that answers with this is a lambda without captures, as a function pointer needs, so
// a test sets its answer through a global.
uint32_t g_readiness = 0;

// Gives every service a recorder under its own name. The answers differ from 0 wherever the slot
// table checks them, because 0 is what a forwarder says when it has no service to ask.
WorldCoordinatorServices full_services() {
  WorldCoordinatorServices s{};
  s.motion_source = [](uint32_t pc, void* out) { seen("motion", pc, uintptr_t(out)); return true; };
  s.native_readiness = [] { seen("readiness"); return g_readiness; };
  s.native_cutover_allowed = [] { seen("allowed"); return true; };
  s.next_observation_sequence = [](uint64_t* out) { seen("sequence", uintptr_t(out)); return true; };
  s.observation_token = [] { seen("token"); return uint64_t{0x1234}; };
  s.horizontal_margin = [] { seen("margin"); return int32_t{53}; };
  s.native_view = [] { seen("view"); return kView; };
  s.guest_range_is_valid = [](uint32_t a, uint32_t l, uint32_t al, bool sp) { seen("range", a, l, al, sp); return true; };
  s.stack_address_is_valid = [](uint32_t a) { seen("stack", a); return true; };
  s.word_address_is_valid = [](uint32_t a) { seen("word", a); return true; };
  s.standalone_begin = [](uint64_t v, uint32_t id, uint32_t second) { seen("begin", v, id, second); return true; };
  s.stage_standalone_primitive_identified = [](const SubmissionPrimitive* p, uint32_t a, uint32_t i, uint32_t id,
                                               uint32_t second) {
    seen("stage", uintptr_t(p), a, i, id, second);
    return true;
  };
  s.stage_standalone_primitive_deferred_anchors = [](const SubmissionPrimitive* p, uint32_t a, uint32_t i,
                                                     uint32_t id, uint32_t second) {
    // Takes the same arguments as the plain stage, so only the recorded name can show that a table
    // is wired to the wrong one of the two.
    seen("deferred", uintptr_t(p), a, i, id, second);
    return true;
  };
  s.stage_temporal_primitive_identified = [](const SubmissionPrimitive* p, uint32_t id, uint32_t second,
                                             const TemporalSubmissionItem* item) {
    seen("temporal", uintptr_t(p), id, second, uintptr_t(item));
    return true;
  };
  s.standalone_abort = [] { seen("abort"); };
  s.standalone_finalize = [] { seen("finalize"); return true; };
  s.complete_source_frame = [] { seen("complete"); return true; };
  return s;
}

WorldCoordinatorServices g_services;

// Makes the services current as a route would.
void install(const WorldCoordinatorServices* s) {
  // Observing a route is how the coordinator learns its services. No context or site is given, and
  // a null table leaves it with no services at all.
  od_render_world_coordinator_observe_route(nullptr, 0, 0, 0, 0, nullptr, s);
}

// One call through a table slot: the service it must reach, the arguments
// it must see, and the answer (as a word).
struct Slot {
  // The table name and slot number only label a failure; the call itself picks the function.
  // Arguments left out of a row are 0, which matches what seen() stores for them.
  const char* table;
  int slot;
  uint64_t (*call)();
  const char* service;
  uint64_t args[5];
  uint64_t answer;
};

// Stands in for whatever a service would fill in. The recorders note its address and never write
// to it, so one variable can serve as a sequence number and as a motion scope.
uint64_t g_out;
#define PRODUCER od_render_world_producer_services()
#define ACTOR od_render_world_actor_services()
#define SKY od_render_world_sky_services()
#define MODEL od_render_world_model_services()
#define REPO od_render_world_model_repository_services()
#define HOOK od_render_world_models_hook_services()
const uintptr_t kOut = reinterpret_cast<uintptr_t>(&g_out);

// Match rows by the service column and not by the function's name. The token call of the
// repository and the hook reaches the sequence service, the hook's anchor_scene reaches the
// observation token, and its ordering_depth reaches the horizontal margin. Calls that return
// nothing are given the answer 0. The readiness and fallback calls are left to the tests below,
// since the coordinator's own state decides them.
const Slot kSlots[] = {
    {"producer", 1, [] { return uint64_t(PRODUCER->native_cutover_allowed()); }, "allowed", {}, 1},
    {"producer", 2, [] { return uint64_t(PRODUCER->next_observation_sequence(&g_out)); }, "sequence", {kOut}, 1},
    {"producer", 3, [] { return PRODUCER->observation_token(); }, "token", {}, 0x1234},
    {"producer", 4, [] { return uint64_t(PRODUCER->horizontal_margin()); }, "margin", {}, 53},
    {"producer", 5, [] { return uint64_t(uintptr_t(PRODUCER->native_view())); }, "view", {}, 0x3000},
    {"producer", 6, [] { return uint64_t(PRODUCER->guest_range_is_valid(0x80010000, 12, 4, true)); }, "range", {0x80010000, 12, 4, 1}, 1},
    {"producer", 7, [] { return uint64_t(PRODUCER->stage_standalone_primitive_identified(kPrimitive, 0x8000, 3, 0x63000001, 9)); }, "stage", {0x1000, 0x8000, 3, 0x63000001, 9}, 1},
    {"producer", 8, [] { return uint64_t(PRODUCER->stage_temporal_primitive_identified(kPrimitive, 0x8009932C, 7, kItem)); }, "temporal", {0x1000, 0x8009932C, 7, 0x2000}, 1},
    {"producer", 9, [] { PRODUCER->standalone_abort(); return uint64_t{0}; }, "abort", {}, 0},
    {"actor", 1, [] { return uint64_t(ACTOR->next_observation_sequence(&g_out)); }, "sequence", {kOut}, 1},
    {"actor", 2, [] { return uint64_t(ACTOR->guest_range_is_valid(0x1F800000, 8, 4, false)); }, "range", {0x1F800000, 8, 4, 0}, 1},
    {"actor", 3, [] { return uint64_t(ACTOR->horizontal_margin()); }, "margin", {}, 53},
    {"actor", 4, [] { return uint64_t(ACTOR->standalone_begin(5, 6, 7)); }, "begin", {5, 6, 7}, 1},
    {"actor", 5, [] { return uint64_t(ACTOR->stage_standalone_primitive_identified(kPrimitive, 1, 2, 3, 4)); }, "stage", {0x1000, 1, 2, 3, 4}, 1},
    {"actor", 6, [] { return uint64_t(ACTOR->stage_temporal_primitive_identified(kPrimitive, 1, 2, kItem)); }, "temporal", {0x1000, 1, 2, 0x2000}, 1},
    {"actor", 7, [] { ACTOR->standalone_abort(); return uint64_t{0}; }, "abort", {}, 0},
    {"sky", 0, [] { return uint64_t(SKY->native_cutover_allowed()); }, "allowed", {}, 1},
    {"sky", 1, [] { return uint64_t(SKY->word_address_is_valid(0x80001000)); }, "word", {0x80001000}, 1},
    {"sky", 2, [] { return uint64_t(SKY->stage_standalone_primitive_identified(kPrimitive, 1, 2, 3, 4)); }, "stage", {0x1000, 1, 2, 3, 4}, 1},
    {"sky", 3, [] { return uint64_t(SKY->stage_temporal_primitive_identified(kPrimitive, 1, 2, kItem)); }, "temporal", {0x1000, 1, 2, 0x2000}, 1},
    {"sky", 4, [] { SKY->standalone_abort(); return uint64_t{0}; }, "abort", {}, 0},
    {"model", 0, [] { return uint64_t(MODEL->motion_source(0x800848F4, &g_out)); }, "motion", {0x800848F4, kOut}, 1},
    {"model", 3, [] { return uint64_t(MODEL->next_observation_sequence(&g_out)); }, "sequence", {kOut}, 1},
    {"model", 4, [] { return uint64_t(MODEL->guest_range_is_valid(0x80020000, 64, 4, false)); }, "range", {0x80020000, 64, 4, 0}, 1},
    {"model", 5, [] { return uint64_t(MODEL->stack_address_is_valid(0x801FFF00)); }, "stack", {0x801FFF00}, 1},
    {"model", 6, [] { return MODEL->observation_token(); }, "token", {}, 0x1234},
    {"model", 7, [] { return uint64_t(MODEL->horizontal_margin()); }, "margin", {}, 53},
    {"model", 8, [] { return uint64_t(MODEL->standalone_begin(1, 2, 3)); }, "begin", {1, 2, 3}, 1},
    {"model", 9, [] { return uint64_t(MODEL->stage_standalone_primitive_deferred_anchors(kPrimitive, 1, 2, 3, 4)); }, "deferred", {0x1000, 1, 2, 3, 4}, 1},
    {"model", 10, [] { return uint64_t(MODEL->stage_temporal_primitive_identified(kPrimitive, 1, 2, kItem)); }, "temporal", {0x1000, 1, 2, 0x2000}, 1},
    {"model", 11, [] { MODEL->standalone_abort(); return uint64_t{0}; }, "abort", {}, 0},
    {"repository", 0, [] { return uint64_t(REPO->token(&g_out)); }, "sequence", {kOut}, 1},
    // The range check's fourth argument reaches the service as a byte.
    {"repository", 1, [] { return uint64_t(REPO->readable(0x80030000, 16, 4, 0x100)); }, "range", {0x80030000, 16, 4, 0}, 1},
    {"repository", 1, [] { return uint64_t(REPO->readable(0x80030000, 16, 4, 0x101)); }, "range", {0x80030000, 16, 4, 1}, 1},
    {"repository", 2, [] { return uint64_t(REPO->stack_check(0x801FFF00)); }, "stack", {0x801FFF00}, 1},
    // The world models hook's table, over the models' forwarders.
    {"hook", 0, [] { return uint64_t(HOOK->motion_scope(0x800848F4, reinterpret_cast<MotionScope*>(&g_out))); }, "motion", {0x800848F4, kOut}, 1},
    {"hook", 3, [] { return uint64_t(HOOK->token(&g_out)); }, "sequence", {kOut}, 1},
    {"hook", 4, [] { return uint64_t(HOOK->readable(0x80020000, 64, 4, 0x100)); }, "range", {0x80020000, 64, 4, 0}, 1},
    {"hook", 4, [] { return uint64_t(HOOK->readable(0x1F800000, 8, 4, 1)); }, "range", {0x1F800000, 8, 4, 1}, 1},
    {"hook", 5, [] { return uint64_t(HOOK->stack_check(0x801FFF00)); }, "stack", {0x801FFF00}, 1},
    {"hook", 6, [] { return HOOK->anchor_scene(); }, "token", {}, 0x1234},
    {"hook", 7, [] { return uint64_t(HOOK->ordering_depth(nullptr)); }, "margin", {}, 53},
    {"hook", 11, [] { HOOK->rejection_notice(); return uint64_t{0}; }, "abort", {}, 0},
};

// The coordinator's fallback latch and producer guard are global, so they are reset before each
// test along with the services.
class Forwarders : public ::testing::Test {
 protected:
  void SetUp() override {
    g_services = full_services();
    g_readiness = 0;
    od_render_world_coordinator_reset();
  }
};

TEST_F(Forwarders, EverySlotReachesItsService) {
  // Each row is tried three times: with full services, with a table whose slots are all null, and
  // with no table at all. The forwarders must look up the current services on every call for this
  // to work.
  for (const Slot& s : kSlots) {
    SCOPED_TRACE(testing::Message() << s.table << " slot " << s.slot);
    install(&g_services);
    g_last.clear();
    EXPECT_EQ(s.call(), s.answer);
    EXPECT_EQ(g_last, s.service);
    // All five are compared, so an argument passed in the wrong place shows up as well as one that
    // is lost.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_args[i], s.args[i]) << i;
    // Missing slot: 0, no service reached.
    WorldCoordinatorServices empty{};
    // A table of null slots is not the same as no table: the forwarder has to test the slot itself
    // before calling through it.
    install(&empty);
    g_last.clear();
    EXPECT_EQ(s.call(), 0u);
    EXPECT_EQ(g_last, "");
    install(nullptr);
    EXPECT_EQ(s.call(), 0u);
  }
  // The models' table points at the very same repository table, so both are served by one set of
  // forwarders.
  EXPECT_EQ(MODEL->repository, REPO);
}

TEST_F(Forwarders, ModelsHookEmission) {
  install(&g_services);
  EXPECT_EQ(HOOK->read_context, REPO);
  // Compares the two answers, so the hook's permission has to follow the models' readiness.
  EXPECT_EQ(HOOK->permission(), MODEL->ready());
  // The guest's primitive is staged under its packet, ordering key, model
  // header and primitive id.
  RenderPrimitive p{};
  g_last.clear();
  EXPECT_TRUE(HOOK->guest_emission(&p, 0x80100000, 0x66040000, 0x80120000, 7));
  EXPECT_EQ(g_last, "deferred");
  // The hook is given a RenderPrimitive while the service takes a SubmissionPrimitive, so the
  // address is only required not to be null.
  EXPECT_NE(g_args[0], 0u);
  EXPECT_EQ(g_args[1], 0x80100000u);
  EXPECT_EQ(g_args[2], 0x66040000u);
  EXPECT_EQ(g_args[3], 0x80120000u);
  EXPECT_EQ(g_args[4], 7u);
  // Outside native work mode the guest draws every model primitive.
  g_last.clear();
  // The call succeeds even with a null primitive and reaches no service, so the caller carries on
  // as if the primitive had been taken.
  EXPECT_TRUE(HOOK->native_emission(nullptr, 0x80120000, 7, nullptr));
  EXPECT_EQ(g_last, "");
  // In native work mode the primitive is really wanted, so the same null is refused. The mode is
  // global and is switched off again for the tests that follow.
  od_render_submission_set_native_work_mode(true);
  EXPECT_FALSE(HOOK->native_emission(nullptr, 0x80120000, 7, nullptr));
  od_render_submission_set_native_work_mode(false);
}

// The producers' table answers with a code and the other two with a plain yes or no. Code 0 is
// ready, 1 is fallback, 2 is a missing readiness service, and any other answer of the service
// comes through as it is, 3 here. The fallback case has a service that says ready, which shows
// that the latch wins.
TEST_F(Forwarders, Readiness) {
  struct Case {
    bool fallback, has_slot;
    uint32_t readiness;
    uint32_t code;
    bool ready;
  };
  const Case cases[] = {
      {false, true, 0, 0, true}, {false, true, 3, 3, false}, {true, true, 0, 1, false}, {false, false, 0, 2, false},
  };
  for (const Case& c : cases) {
    // Works on a copy, so that taking the slot away in one case does not carry over to the others.
    WorldCoordinatorServices s = g_services;
    if (!c.has_slot) s.native_readiness = nullptr;
    install(&s);
    // The boundary both sets and clears the latch. The last case depends on that: it follows the
    // fallback case and would answer 1 instead of 2 if the latch were still set.
    od_render_world_coordinator_scene_boundary(!c.fallback);
    g_readiness = c.readiness;
    EXPECT_EQ(PRODUCER->ready(), c.code);
    EXPECT_EQ(ACTOR->ready(), c.ready);
    EXPECT_EQ(MODEL->ready(), c.ready);
  }
}

TEST_F(Forwarders, GuardFallbackAndFail) {
  install(&g_services);
  EXPECT_FALSE(ACTOR->in_producer());
  // One producer at a time holds the guard. A second attempt fails until the first is released,
  // and the repository's abort query is true while it is held.
  EXPECT_TRUE(ACTOR->try_acquire_producer());
  EXPECT_TRUE(ACTOR->in_producer());
  EXPECT_TRUE(REPO->abort_query());
  EXPECT_FALSE(ACTOR->try_acquire_producer());
  ACTOR->release_producer();
  EXPECT_FALSE(od_render_world_coordinator_in_producer());
  EXPECT_FALSE(ACTOR->fallback());
  ACTOR->set_fallback();
  EXPECT_TRUE(ACTOR->fallback());
  // Clears the latch set just above, so the fallback seen after the notice can only come from the
  // notice.
  od_render_world_coordinator_reset();
  g_last.clear();
  REPO->abort_notice();  // fail: fallback, then abort
  EXPECT_TRUE(od_render_world_coordinator_fallback());
  EXPECT_EQ(g_last, "abort");
  // The world models' refused commit: its rejection notice latches
  // fallback, then abandons the standalone submission.
  od_render_world_coordinator_reset();
  // Cleared here so that the abort checked at the end comes from the rejection notice. The reset
  // between the two halves likewise takes away the latch that set_fallback left.
  g_last.clear();
  MODEL->set_fallback();
  EXPECT_TRUE(od_render_world_coordinator_fallback());
  od_render_world_coordinator_reset();
  od_render_world_models_hook_services()->rejection_notice();
  EXPECT_TRUE(od_render_world_coordinator_fallback());
  EXPECT_EQ(g_last, "abort");
}

TEST_F(Forwarders, UnusedSlotsAreNull) {
  // The unused entries pad the tables to a fixed number of slots and must stay null.
  for (const void* p : PRODUCER->unused) EXPECT_EQ(p, nullptr);
  for (const void* p : ACTOR->unused) EXPECT_EQ(p, nullptr);
  for (const void* p : SKY->unused) EXPECT_EQ(p, nullptr);
  for (const void* p : REPO->unused) EXPECT_EQ(p, nullptr);
  // Sizes are counted in pointers, so the check holds for any pointer width. The producers' table,
  // for example, is ten services and two unused slots. A size cannot show two slots being swapped;
  // the slot table above is what catches that.
  EXPECT_EQ(sizeof(WorldCoordinatorServices), 17 * sizeof(void*));
  EXPECT_EQ(sizeof(WorldProducerServices), 12 * sizeof(void*));
  EXPECT_EQ(sizeof(WorldActorServices), 16 * sizeof(void*));
  EXPECT_EQ(sizeof(WorldSkyServices), 8 * sizeof(void*));
  EXPECT_EQ(sizeof(WorldModelServices), 13 * sizeof(void*));
  EXPECT_EQ(sizeof(WorldModelRepositoryServices), 8 * sizeof(void*));
}

}  // namespace
