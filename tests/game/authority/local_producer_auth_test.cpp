// Local producer authentication on synthetic guest RAM holding the fixture
// variant image, with the contracts the variant lookup returns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/authority/fixture_images.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/runtime_variant_internal.h"

namespace {

// Turns a guest address into an offset in 2 MiB of RAM: 0x8007A7F4 becomes 0x7A7F4.
constexpr uint32_t kRamMask = 0x1FFFFF;
// A run's writes and its commit must carry the token it was begun with, and so must later queries.
// The tests use the next value as the wrong one.
constexpr uint64_t kToken = 7;

// One buffer for the whole process, zero-filled on first use. SetUp copies the image over it for
// each test.
std::vector<uint8_t>& ram() {
  static std::vector<uint8_t> bytes(0x200000);
  return bytes;
}

uint32_t load32(uint32_t address) {
  // Rounds down to a word, so an address ending in 2 reads the same word as one ending in 0.
  const uint32_t o = address & kRamMask & ~3u;
  const std::vector<uint8_t>& r = ram();
  // Guest words are little-endian: the lowest address holds the lowest byte.
  return uint32_t(r[o]) | uint32_t(r[o + 1]) << 8 | uint32_t(r[o + 2]) << 16 | uint32_t(r[o + 3]) << 24;
}

// What the callbacks answer and what they saw.
struct Calls {
  // Each callback's answer; true lets the run go on. A test sets one to false to make that step
  // refuse.
  bool preflight = true, begin = true, write = true, commit = true;
  int ends = 0, writes = 0, commits = 0;
  uint64_t begin_generation = 0;
  uint32_t parameter = 0;
} g;

bool preflight(const LocalProducerCall* call, const LocalProducerKind*) {
  g.parameter = call->parameter;
  // At this stage the call must not have a generation yet. A preflight made after the number was
  // assigned would be refused here and fail the run.
  return call->generation == 0 && g.preflight;
}
bool begin(const LocalProducerCall* call, uint32_t, uint32_t, uint64_t generation, uint64_t, const uint8_t*, uint64_t) {
  g.begin_generation = generation;
  // By now the call must carry the same generation as the separate argument, which checks that it
  // was filled in between preflight and begin.
  return call->generation == generation && g.begin;
}
bool write(const LocalProducerCall*, uint32_t) {
  ++g.writes;
  return g.write;
}
bool commit(const LocalProducerCall*, uint64_t, const LocalProducerRecord*) {
  ++g.commits;
  return g.commit;
}
// Counts how often a run was closed, by a commit as well as by an invalidation or by unregistering
// its kind.
void end(const LocalProducerCall*) { ++g.ends; }

// Shared by all three kinds. Unregistering needs the table that was registered, so SetUp and the
// tests pass this same object.
const LocalProducerOps kOps = {preflight, begin, write, commit, end};

// Looks the contract up by PC and by the instruction word now in RAM, so the image must be loaded
// first. On a miss the test is marked failed and a zeroed contract is returned.
RuntimeVariantCutoverContract contract(uint32_t pc) {
  RuntimeVariantCutoverContract c{};
  EXPECT_TRUE(od_render_runtime_variant_native_cutover_contract_lookup(pc, load32(pc), &c)) << std::hex << pc;
  return c;
}

// Loads the image afresh, registers the callbacks for kinds 1 to 3 and restarts the generations,
// because the module's state outlives a single test.
struct LocalProducerFixture : ::testing::Test {
  PsxCpuContext ctx{};

  void SetUp() override {
    od_render_runtime_variant_set_descriptors(nullptr, 0);
    const std::vector<uint8_t> image = authority_fixture::variant_image();
    ASSERT_EQ(image.size(), 0x45004u);
    std::memcpy(ram().data() + (authority_fixture::kLoad & kRamMask), image.data(), image.size());
    ctx.load32 = load32;
    // A kind-6 event drops records and runs and sets the generations back, so the first completed
    // run of each test gets 1.
    od_render_invalidation_event reset{};
    reset.kind = 6;
    od_render_local_producer_auth_handle_invalidation(&reset, nullptr);
    for (uint32_t k = 1; k <= 3; ++k) {
      // The answer is ignored since the kind may not be registered, as before the first test.
      // Without this call, registering a kind that is still taken would fail.
      od_render_local_producer_auth_unregister(k, &kOps);
      ASSERT_TRUE(od_render_local_producer_auth_register(k, &kOps));
    }
    // Last, because the reset and the unregistering above may have called `end`.
    g = Calls{};
  }

  // This and the two helpers below differ only in the step they call. Each fetches the contract
  // for its own PC, so a test can aim a step at the wrong PC.
  bool begin_at(uint32_t pc, uint64_t token = kToken) {
    const RuntimeVariantCutoverContract c = contract(pc);
    return od_render_local_producer_auth_begin(&ctx, &c, token, 2);
  }
  bool write_at(uint32_t pc, uint64_t token = kToken) {
    const RuntimeVariantCutoverContract c = contract(pc);
    return od_render_local_producer_auth_writer(&ctx, &c, token, 2);
  }
  bool commit_at(uint32_t pc, uint64_t token = kToken) {
    const RuntimeVariantCutoverContract c = contract(pc);
    return od_render_local_producer_auth_commit(&ctx, &c, token, 2);
  }
  // A whole kind-1 run; its generation or 0.
  uint64_t kind1_run() {
    // Kind 1 needs exactly two writes, both at the same PC, between begin and commit. The chain
    // stops at the first refusal, so later steps are not tried on a broken run.
    if (!begin_at(0x8007A7F4u) || !write_at(0x8007A9F4u) || !write_at(0x8007A9F4u) || !commit_at(0x8007AA3Cu)) return 0;
    return od_render_local_producer_auth_generation_for_pc(0x8007A7F4u, kToken);
  }
};

TEST_F(LocalProducerFixture, RunsAuthenticateByKind) {
  EXPECT_EQ(kind1_run(), 1u);
  EXPECT_EQ(g.parameter, 44u);
  EXPECT_EQ(g.commits, 1);
  EXPECT_EQ(g.ends, 1);
  EXPECT_FALSE(od_render_local_producer_auth_pending());
  uint64_t one = 1;
  // A record covers the whole routine, not just the PCs used in the run: 0x8007AA40 is its last
  // word. A match also needs the right generation and token.
  EXPECT_TRUE(od_render_local_producer_auth_matches(0x8007AA40u, &one, kToken));
  EXPECT_FALSE(od_render_local_producer_auth_matches(0x8007AA40u, &one, kToken + 1));
  EXPECT_FALSE(od_render_local_producer_auth_matches(0x8007AA44u, &one, kToken));  // past the routine
  EXPECT_FALSE(od_render_local_producer_auth_matches(0x8007AA40u, nullptr, kToken));

  // Kind 3: ten writes.
  ASSERT_TRUE(begin_at(0x800A663Cu));
  // While a run is pending it covers word-aligned PCs of its routine up to 0x800A6920. The next
  // word is outside, and 0x800A6922 is refused for its alignment.
  EXPECT_TRUE(od_render_local_producer_auth_pending_authorizes_pc(0x800A6920u));
  EXPECT_FALSE(od_render_local_producer_auth_pending_authorizes_pc(0x800A6924u));
  EXPECT_FALSE(od_render_local_producer_auth_pending_authorizes_pc(0x800A6922u));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(write_at(0x800A6884u)) << i;
  ASSERT_TRUE(commit_at(0x800A68F0u));
  // All kinds draw from one generation counter, so this run gets 2, while kind 1's record stays
  // valid with 1.
  EXPECT_EQ(od_render_local_producer_auth_generation_for_pc(0x800A663Cu, kToken), 2u);
  EXPECT_EQ(od_render_local_producer_auth_generation_for_pc(0x8007A7F4u, kToken), 1u);
}

TEST_F(LocalProducerFixture, EdgeCases) {
  struct Row {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers and receive the
    // fixture as their argument.
    bool (*run)(LocalProducerFixture&);  // the last call's answer
    bool answer;
    bool pending_after;
  };
  const Row rows[] = {
      {"commit after one of two writes",
       [](LocalProducerFixture& f) { return f.begin_at(0x8007A7F4u) && f.write_at(0x8007A9F4u) && f.commit_at(0x8007AA3Cu); },
       false, false},
      {"a third write",
       [](LocalProducerFixture& f) {
         // One write too many ends the run instead of just being refused: nothing is pending
         // afterwards.
         return f.begin_at(0x8007A7F4u) && f.write_at(0x8007A9F4u) && f.write_at(0x8007A9F4u) &&
                f.write_at(0x8007A9F4u);
       },
       false, false},
      {"a write under another token",
       [](LocalProducerFixture& f) { return f.begin_at(0x8007A7F4u) && f.write_at(0x8007A9F4u, kToken + 1); }, false,
       false},
      {"a write at the other kind's write PC",
       [](LocalProducerFixture& f) { return f.begin_at(0x8007A7F4u) && f.write_at(0x8007AB2Cu); }, false, false},
      {"the write PC's contract as a commit",
       [](LocalProducerFixture& f) {
         // True is the wrong answer for this row, so a failed begin shows up as a failure and is
         // not mistaken for the refused commit.
         if (!f.begin_at(0x8007A7F4u)) return true;
         const RuntimeVariantCutoverContract c = contract(0x8007A9F4u);
         return od_render_local_producer_auth_commit(&f.ctx, &c, kToken, 2);
       },
       false, false},
      {"a begun run", [](LocalProducerFixture& f) { return f.begin_at(0x8007A7F4u); }, true, true},
      {"begin at a write PC", [](LocalProducerFixture& f) { return f.begin_at(0x8007A9F4u); }, false, false},
      {"preflight refuses",
       [](LocalProducerFixture& f) {
         g.preflight = false;
         return f.begin_at(0x8007A7F4u);
       },
       false, false},
      {"begin callback refuses",
       [](LocalProducerFixture& f) {
         g.begin = false;
         return f.begin_at(0x8007A7F4u);
       },
       false, false},
      {"write callback refuses",
       [](LocalProducerFixture& f) {
         g.write = false;
         return f.begin_at(0x8007A7F4u) && f.write_at(0x8007A9F4u);
       },
       false, false},
      {"a context without loads",
       [](LocalProducerFixture& f) {
         f.ctx.load32 = nullptr;
         const bool r = f.begin_at(0x8007A7F4u);
         // The context is shared by all rows, so the loader must come back. The contract lookup
         // reads RAM directly and still succeeds, which leaves the refusal to begin itself.
         f.ctx.load32 = load32;
         return r;
       },
       false, false},
      {"one routine word changed in RAM",
       [](LocalProducerFixture& f) {
         // The byte lies inside the routine but away from the begin PC, so the contract is still
         // found and only the check of the whole routine can refuse. The second XOR flips the same
         // bit back for the later rows.
         ram()[(0x8007A900u & kRamMask)] ^= 0x10;
         const bool r = f.begin_at(0x8007A7F4u);
         ram()[(0x8007A900u & kRamMask)] ^= 0x10;
         return r;
       },
       false, false},
      {"a begin while another run is pending",
       [](LocalProducerFixture& f) { return f.begin_at(0x8007A7F4u) && f.begin_at(0x8007AA44u) && f.write_at(0x8007A9F4u); },
       false, false},
  };
  for (const Row& row : rows) {
    // Drops what the row before left, such as the run that "a begun run" keeps pending. The
    // registrations stay.
    od_render_local_producer_auth_clear();
    g = Calls{};
    EXPECT_EQ(row.run(*this), row.answer) << row.what;
    EXPECT_EQ(od_render_local_producer_auth_pending(), row.pending_after) << row.what;
    if (!row.pending_after) {
      // A failed run must not leave a usable record behind either.
      EXPECT_EQ(od_render_local_producer_auth_generation_for_pc(0x8007A7F4u, kToken), 0u) << row.what;
    }
  }
}

TEST_F(LocalProducerFixture, ALaterRunReplacesTheRecord) {
  const uint64_t first = kind1_run();
  const uint64_t second = kind1_run();
  ASSERT_NE(first, 0u);
  // The number is compared with the first run's, and the older one stops matching as soon as the
  // new record stands.
  EXPECT_EQ(second, first + 1);
  EXPECT_FALSE(od_render_local_producer_auth_matches(0x8007A7F4u, &first, kToken));
  EXPECT_TRUE(od_render_local_producer_auth_matches(0x8007A7F4u, &second, kToken));
  g.commit = false;  // a refused commit clears the record
  EXPECT_EQ(kind1_run(), 0u);
  // The record of the earlier good run is not brought back when a later commit is refused.
  EXPECT_FALSE(od_render_local_producer_auth_matches(0x8007A7F4u, &second, kToken));
}

TEST_F(LocalProducerFixture, InvalidationsClearRecordsAndRuns) {
  struct Row {
    uint32_t kind;
    uint32_t address, length;
    uint8_t byte0;
    // Whether kind 1's finished record survives the event.
    bool keeps;
  };
  // The end of a written range is exclusive: four bytes from 0x8007A7F0 reach 0x8007A7F3, one
  // short of the routine's start at 0x8007A7F4, so the record stays.
  const Row rows[] = {
      {0, 0, 0, 0, false},
      {1, 0, 0, 0, false},
      {3, 0, 0, 0, false},
      {4, 0, 0, 0, true},
      {5, 0, 0, 0, true},
      {2, 0x8007A800u, 4, 0, true},   // byte 0 clear: intact although it overlaps
      {2, 0x8007A800u, 4, 1, false},  // byte 0 set and overlapping
      {2, 0x8007A7F0u, 4, 1, true},   // byte 0 set, just before the routine
      {2, 0x8007A800u, 0, 1, true},   // nothing written
  };
  for (const Row& row : rows) {
    od_render_local_producer_auth_clear();
    ASSERT_NE(kind1_run(), 0u);
    ASSERT_TRUE(begin_at(0x8007AA44u));  // a pending kind-2 run, elsewhere
    od_render_invalidation_event e{};
    e.kind = row.kind;
    e.address = row.address;
    e.length = row.length;
    e.flags[0] = row.byte0;
    // The commit inside `kind1_run` has already called `end` once, so the count starts again to
    // show only what the event does.
    g.ends = 0;
    od_render_local_producer_auth_handle_invalidation(&e, nullptr);
    EXPECT_EQ(od_render_local_producer_auth_generation_for_pc(0x8007A7F4u, kToken) != 0, row.keeps) << row.kind;
    const bool write = row.kind == 2;  // a code write leaves the run elsewhere pending
    EXPECT_EQ(od_render_local_producer_auth_pending(), row.keeps || write) << row.kind;
    // Reads as (keeps or write) ? 0 : 1. Kinds 0, 1 and 3 must close the pending run exactly once;
    // the others must not touch it.
    EXPECT_EQ(g.ends, row.keeps || write ? 0 : 1) << row.kind;
  }
  // Kind 6 also starts the generations again.
  od_render_local_producer_auth_clear();
  // Clearing alone keeps the generation counter running, so after the rows above the number is
  // past 1.
  ASSERT_GT(kind1_run(), 1u);
  od_render_invalidation_event reset{};
  reset.kind = 6;
  od_render_local_producer_auth_handle_invalidation(&reset, nullptr);
  EXPECT_EQ(kind1_run(), 1u);
}

TEST_F(LocalProducerFixture, RegistrationAndClearing) {
  EXPECT_FALSE(od_render_local_producer_auth_register(1, &kOps));  // already registered
  EXPECT_FALSE(od_render_local_producer_auth_register(0, &kOps));
  EXPECT_FALSE(od_render_local_producer_auth_register(4, &kOps));
  EXPECT_FALSE(od_render_local_producer_auth_register(1, nullptr));
  // Differs from the registered table only in having no `end`. That is enough for unregistering to
  // refuse it, yet it is accepted for registration below, so `end` is optional.
  const LocalProducerOps other = {preflight, begin, write, commit, nullptr};
  EXPECT_FALSE(od_render_local_producer_auth_unregister(1, &other));
  const LocalProducerOps no_write = {preflight, begin, nullptr, commit, end};
  // Kind 2 is freed first, so the refusal below is due to the missing write callback and not to
  // the kind being taken.
  ASSERT_TRUE(od_render_local_producer_auth_unregister(2, &kOps));
  EXPECT_FALSE(od_render_local_producer_auth_register(2, &no_write));
  EXPECT_FALSE(begin_at(0x8007AA44u));  // kind 2 has no callbacks now
  ASSERT_TRUE(od_render_local_producer_auth_register(2, &other));

  ASSERT_NE(kind1_run(), 0u);
  ASSERT_TRUE(begin_at(0x800A663Cu));
  // Clears by kind: kind 1's record goes.
  od_render_local_producer_auth_clear_kind(1);
  EXPECT_EQ(od_render_local_producer_auth_generation_for_pc(0x8007A7F4u, kToken), 0u);
  EXPECT_TRUE(od_render_local_producer_auth_pending());  // kind 3's run stays
  // One byte inside kind 3's routine is enough to drop its pending run. Unlike a kind-2 event,
  // this direct call needs no flag byte.
  od_render_local_producer_auth_invalidate(0x800A6700u, 1);
  EXPECT_FALSE(od_render_local_producer_auth_pending());
  ASSERT_TRUE(begin_at(0x800A663Cu));
  g.ends = 0;
  // Unregistering a kind with a run pending closes that run through its `end` callback.
  ASSERT_TRUE(od_render_local_producer_auth_unregister(3, &kOps));
  EXPECT_FALSE(od_render_local_producer_auth_pending());
  EXPECT_EQ(g.ends, 1);
  // Needed for the next SetUp: it unregisters with `kOps` only, which would be refused while
  // `other` holds kind 2, and the registration after it would then fail.
  ASSERT_TRUE(od_render_local_producer_auth_unregister(2, &other));
}

}  // namespace
