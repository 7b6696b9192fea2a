// Motion commands over real motion records in the real repository: the
// table's keys, replacement, removal and growth, and the binding of native
// draws that native work itself builds (od_render_native_work_draw) to the
// commands of their guest packets: matched vertices, refinement by the
// static pose, and the two binding checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "game/native_render/geometry/host_3d.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_commands_internal.h"
#include "game/producers/motion/motion_records.h"
#include "motion_native_work.h"
#include "motion_record_fixture.h"

namespace {

using namespace motion_test;

constexpr uint32_t kPacket = 0x80012340;  // the packet word after the tag
constexpr uint32_t kGroup = 0x800A0000, kIndex = 3;

// A quad 200 units wide in the part's plane.
const int16_t kQuad[4][3] = {{-100, -100, 0}, {100, -100, 0}, {-100, 100, 0}, {100, 100, 0}};

MotionCommandTableStats table() {
  MotionCommandTableStats s{};
  motion_commands_stats(&s);
  return s;
}

class MotionCommands : public NativeWorkMotion {
 public:
  void SetUp() override {
    NativeWorkMotion::SetUp();
    record_ = rigid_record(0xB7, {{20, {0, 0, 1000}, -1}, {0, {300, 0, 0}, 0}});
    handle_ = publish(record_, 1);
    ASSERT_NE(handle_.ref.identity_id, 0u);
  }
  void TearDown() override {
    NativeWorkMotion::TearDown();
    EXPECT_EQ(table().capacity, 0u);
  }

  SourceCommitNativeOperation drawn(const GpuSemanticDraw& draw, uint32_t packet = kPacket) {
    return NativeWorkMotion::drawn(draw, packet);
  }
  GpuSemanticDraw quad_draw(uint32_t entry = 0) const {
    return guest_draw(entry_matrix(record_, entry), kQuad, 4, kGroup, kIndex);
  }
  bool register_quad(uint32_t entry = 0, uint32_t address = kPacket) {
    const MotionCommand c = command(handle_, entry, kQuad, 4);
    return od_render_motion_register_command(address, &c, kGroup, kIndex);
  }

  MotionRecord record_{};
  od_render_motion_handle handle_{};
};

TEST_F(MotionCommands, Keys) {
  struct Case {
    uint32_t address;
    uint8_t accepted;
    uint8_t in_bitmap;
  };
  const Case cases[] = {
      {0x80012342, 0, 0},  // unaligned
      {0x80000000, 0, 0},  // physical 0
      {0x80200000, 0, 0},  // past the RAM window, below the second range
      {0x00012340, 1, 1},  // KUSEG form of a RAM address
      {0xA01FFFFC, 1, 1},  // the last RAM word
      {0x80800000, 1, 0},  // the second range: accepted, not in the bitmap
      {0x80BFFFFC, 1, 0},
      {0x80C00000, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(register_quad(0, c.address), c.accepted) << std::hex << c.address;
    EXPECT_EQ(motion_commands_in_page_bitmap(c.address), c.in_bitmap) << std::hex << c.address;
  }
}

TEST_F(MotionCommands, RegistrationReplacesAndRemoves) {
  const uint32_t base = uses(handle_);
  EXPECT_EQ(od_render_motion_register_command(kPacket, nullptr, 0, 0), 1) << "removal without a table";
  EXPECT_EQ(table().capacity, 0u);
  ASSERT_TRUE(register_quad());
  EXPECT_EQ(uses(handle_), base + 1);
  ASSERT_TRUE(register_quad(1));  // the same address again
  EXPECT_EQ(table().live, 1u);
  EXPECT_EQ(uses(handle_), base + 1) << "the first command's reference is released";
  EXPECT_EQ(od_render_motion_register_command(kPacket + 4, nullptr, 0, 0), 1) << "an address never registered";
  EXPECT_EQ(od_render_motion_register_command(kPacket, nullptr, 0, 0), 1);
  EXPECT_EQ(table().live, 0u);
  EXPECT_EQ(uses(handle_), base);

  // Refusals: no resource id, a binding that does not resolve.
  MotionCommand c = command(handle_, 0, kQuad, 4);
  c.binding.motion.ref.identity_id = 0;
  EXPECT_EQ(od_render_motion_register_command(kPacket, &c, kGroup, kIndex), 0);
  c = command(handle_, 2, kQuad, 4);  // past the count
  EXPECT_EQ(od_render_motion_register_command(kPacket, &c, kGroup, kIndex), 0);
  c = command(handle_, 0, kQuad, 4);
  c.binding.motion.digest ^= 1;
  EXPECT_EQ(od_render_motion_register_command(kPacket, &c, kGroup, kIndex), 0);
  EXPECT_EQ(table().live, 0u);
}

// A live key registered again for the same record keeps its place in the
// record's chain (B was linked last, so it leads and A follows it); the
// command and the reference are still replaced.
TEST_F(MotionCommands, ReRegisteringTheSameRecordKeepsItsChain) {
  using od_render_motion_commands::slot_of;
  using od_render_motion_commands::kNoSlot;
  const uint32_t base = uses(handle_);
  ASSERT_TRUE(register_quad(0, kPacket));
  ASSERT_TRUE(register_quad(0, kPacket + 4));
  ASSERT_TRUE(register_quad(1, kPacket));
  const auto* a = slot_of(kPacket);
  const auto* b = slot_of(kPacket + 4);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->command.binding.entry_index, 1u);
  EXPECT_NE(a->record_previous, kNoSlot) << "A still follows B";
  EXPECT_EQ(a->record_next, kNoSlot);
  EXPECT_EQ(b->record_previous, kNoSlot);
  EXPECT_NE(b->record_next, kNoSlot);
  EXPECT_EQ(table().live, 2u);
  EXPECT_EQ(uses(handle_), base + 2);
  od_render_motion_forget_entity(0xB7);
  EXPECT_EQ(table().live, 0u) << "the chain still reaches both";
}

// Three keys whose home is slot 16,382 of the first table (no RAM key's
// home is its last slot): the second takes the last slot, the third wraps
// around to slot 0, and removing the second leaves a removed slot the
// third's probes step over.
TEST_F(MotionCommands, ProbesWrapAroundTheTableEnd) {
  using od_render_motion_commands::slot_of;
  std::vector<uint32_t> keys;
  for (uint32_t key = 4; key < 0x200000 && keys.size() < 3; key += 4)
    if (od_render_motion_commands::home(key, 16384) == 16382) keys.push_back(key);
  ASSERT_EQ(keys.size(), 3u);
  for (uint32_t key : keys) ASSERT_TRUE(register_quad(0, 0x80000000u | key));
  EXPECT_EQ(table().capacity, 16384u);
  ASSERT_TRUE(slot_of(keys[0]) && slot_of(keys[1]) && slot_of(keys[2]));
  EXPECT_EQ(slot_of(keys[1]) - slot_of(keys[0]), 1);
  EXPECT_EQ(slot_of(keys[2]) - slot_of(keys[0]), -16382) << "the third key wrapped to slot 0";
  ASSERT_EQ(od_render_motion_register_command(keys[1], nullptr, 0, 0), 1);
  EXPECT_FALSE(slot_of(keys[1]));
  ASSERT_TRUE(slot_of(keys[2]));
  EXPECT_EQ(motion_commands_in_page_bitmap(keys[2]), 1);
  ASSERT_TRUE(register_quad(1, keys[2]));
  EXPECT_EQ(table().live, 2u) << "the wrapped key is replaced, not registered twice";
  EXPECT_EQ(table().occupied, 3u);
  ASSERT_TRUE(register_quad(0, keys[1]));
  EXPECT_EQ(slot_of(keys[1]) - slot_of(keys[0]), 1) << "the removed slot is taken again";
  EXPECT_EQ(table().occupied, 3u);
  od_render_motion_forget_range(0, 0x200000);
  EXPECT_EQ(table().live, 0u);
}

TEST_F(MotionCommands, ForgettingRangesAndRecords) {
  for (uint32_t i = 0; i < 8; ++i) ASSERT_TRUE(register_quad(0, 0x80010000 + i * 0x1000));
  ASSERT_TRUE(register_quad(0, 0x80800000));
  od_render_motion_forget_range(0x80011000, 0x2000);  // two pages
  EXPECT_EQ(table().live, 7u);
  EXPECT_EQ(motion_commands_in_page_bitmap(0x80011000), 0);
  EXPECT_EQ(motion_commands_in_page_bitmap(0x80013000), 1);
  od_render_motion_forget_range(0x80000000, 0x200000);  // every page: the table walk
  EXPECT_EQ(table().live, 1u) << "the key above 8 MiB is outside the window";
  od_render_motion_forget_entity(0xB7);
  EXPECT_EQ(table().live, 0u) << "the record's commands go with it";
}

// Forgetting a range gives back each of its commands' references, on
// records interleaved in the table; a replaced record whose last holders
// were the commands goes with them.
TEST_F(MotionCommands, ForgettingARangeGivesBackEachReference) {
  const od_render_motion_handle other = publish(rigid_record(0xB8, {{-10, {0, 0, 900}, -1}}), 1);
  ASSERT_NE(other.ref.identity_id, 0u);
  const uint32_t base = uses(handle_), other_base = uses(other);
  const MotionCommand mine = command(handle_, 0, kQuad, 4), theirs = command(other, 0, kQuad, 4);
  const auto address = [](uint32_t i) { return 0x80020000 + 4 * i; };
  for (uint32_t i = 0; i < 40; ++i)
    ASSERT_TRUE(od_render_motion_register_command(address(i), i % 3 ? &mine : &theirs, kGroup, kIndex));
  od_render_motion_forget_range(address(10), 4 * 20);
  uint32_t kept_mine = 0, kept_theirs = 0;
  for (uint32_t i = 0; i < 40; ++i)
    if (i < 10 || i >= 30) ++(i % 3 ? kept_mine : kept_theirs);
  EXPECT_EQ(table().live, kept_mine + kept_theirs);
  EXPECT_EQ(uses(handle_), base + kept_mine);
  EXPECT_EQ(uses(other), other_base + kept_theirs);

  // A new record of the entity: the old one lives on through its commands
  // alone, until they are forgotten.
  const od_render_motion_handle next = publish(rigid_record(0xB7, {{25, {0, 0, 1000}, -1}, {0, {300, 0, 0}, 0}}), 2);
  ASSERT_FALSE(od_render_motion_same_handle(&next, &handle_));
  EXPECT_EQ(uses(handle_), kept_mine);
  od_render_motion_forget_range(0x80020000, 0x1000);
  EXPECT_EQ(table().live, 0u);
  EXPECT_EQ(uses(handle_), 0u);
  const MotionRecord* gone = nullptr;
  EXPECT_FALSE(od_render_motion_view(&gone, handle_));
  EXPECT_EQ(uses(other), other_base);
}

TEST_F(MotionCommands, RetiringARecordTakesOnlyItsCommandsAcrossGrowth) {
  // Two records' commands interleaved, enough of them to double the table
  // twice, then some removed and some handed to the other record: chain
  // heads, middles and tails all change on the way.
  const od_render_motion_handle other = publish(rigid_record(0xB8, {{-10, {0, 0, 900}, -1}}), 1);
  ASSERT_NE(other.ref.identity_id, 0u);
  const uint32_t base = uses(handle_), other_base = uses(other);
  const MotionCommand mine = command(handle_, 0, kQuad, 4), theirs = command(other, 0, kQuad, 4);
  enum Owner { kNone, kMine, kTheirs };
  constexpr uint32_t kCount = 30000;
  std::vector<Owner> owner(kCount, kNone);
  const auto address = [](uint32_t i) { return 0x80000004 + 4 * i; };
  const auto put = [&](uint32_t i, Owner o) {
    const MotionCommand* c = o == kMine ? &mine : o == kTheirs ? &theirs : nullptr;
    ASSERT_TRUE(od_render_motion_register_command(address(i), c, kGroup, kIndex)) << i;
    owner[i] = o;
  };
  for (uint32_t i = 0; i < kCount; ++i) put(i, i % 3 ? kMine : kTheirs);
  for (uint32_t i = 1; i < kCount; i += 7) put(i, kNone);
  for (uint32_t i = 2; i < kCount; i += 11) put(i, owner[i] == kMine ? kTheirs : kMine);
  const auto count = [&](Owner o) { return uint32_t(std::count(owner.begin(), owner.end(), o)); };
  EXPECT_EQ(table().capacity, 65536u);
  EXPECT_EQ(table().live, count(kMine) + count(kTheirs));
  EXPECT_EQ(uses(handle_), base + count(kMine));
  EXPECT_EQ(uses(other), other_base + count(kTheirs));

  od_render_motion_forget_entity(0xB8);
  EXPECT_EQ(table().live, count(kMine)) << "only the retired record's commands go";
  EXPECT_EQ(uses(handle_), base + count(kMine));
  for (uint32_t i = 0; i < kCount; ++i)
    ASSERT_EQ(motion_commands_in_page_bitmap(address(i)), owner[i] == kMine ? 1 : 0) << i;
  od_render_motion_forget_entity(0xB7);
  EXPECT_EQ(table().live, 0u);
  EXPECT_EQ(uses(handle_), 0u) << "the record and every reference on it are gone";
}

// The same registrations as one batch and one call each, in two address
// ranges of one table: every answer, every slot and every reference alike.
TEST_F(MotionCommands, ABatchRegistersAsOneCallEach) {
  using od_render_motion_commands::slot_of;
  const od_render_motion_handle other = publish(rigid_record(0xB8, {{-10, {0, 0, 900}, -1}}), 1);
  ASSERT_NE(other.ref.identity_id, 0u);
  const uint32_t base = uses(handle_), other_base = uses(other);
  MotionCommand past_count = command(handle_, 2, kQuad, 4), bad_digest = command(handle_, 0, kQuad, 4);
  bad_digest.binding.motion.digest ^= 1;
  struct Step {
    uint32_t offset;  // from the range's start
    const MotionCommand* command;
  };
  const MotionCommand mine = command(handle_, 0, kQuad, 4), mine1 = command(handle_, 1, kQuad, 4),
                      theirs = command(other, 0, kQuad, 4);
  const std::vector<Step> steps = {
      {0, &mine},  {4, &mine}, {8, &theirs}, {4, &mine1},  // the same handle again
      {16, &past_count},                                    // the same handle, an entry past the count
      {20, &bad_digest}, {8, &mine},                        // handed to the other record
      {12, nullptr}, {0, nullptr}, {0, &theirs},
      {2, &mine},  // unaligned
      {24, &mine}, {28, &theirs}, {24, &theirs}, {28, &mine}, {32, &mine}};
  constexpr uint32_t kBatched = 0x80040000, kSingle = 0x80050000;
  std::vector<MotionCommandRegistration> batch;
  for (const Step& s : steps) {
    MotionCommandRegistration r{};
    r.guest_address = kBatched + s.offset;
    r.source_address = kGroup + s.offset;
    r.primitive_id = s.offset;
    r.has_command = s.command != nullptr;
    if (s.command) r.command = *s.command;
    batch.push_back(r);
  }
  std::vector<uint8_t> batched(steps.size());
  const uint32_t done = od_render_motion_register_commands(batch.data(), uint32_t(batch.size()), batched.data(), nullptr);
  uint32_t single_done = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const uint8_t one = od_render_motion_register_command(kSingle + steps[i].offset, steps[i].command,
                                                          kGroup + steps[i].offset, steps[i].offset);
    EXPECT_EQ(batched[i], one) << "step " << i;
    single_done += one;
  }
  EXPECT_EQ(done, single_done);
  uint32_t mine_live = 0, theirs_live = 0;
  for (uint32_t offset = 0; offset <= 32; offset += 4) {
    SCOPED_TRACE(offset);
    const auto* a = slot_of(kBatched + offset);
    const auto* b = slot_of(kSingle + offset);
    ASSERT_EQ(a != nullptr, b != nullptr);
    if (!a) continue;
    EXPECT_EQ(std::memcmp(&a->command, &b->command, sizeof a->command), 0);
    EXPECT_EQ(a->interpolation_id, b->interpolation_id);
    EXPECT_EQ(a->group, b->group);
    EXPECT_EQ(a->index, b->index);
    (od_render_motion_same_handle(&a->command.binding.motion, &handle_) ? mine_live : theirs_live) += 2;
  }
  EXPECT_GT(mine_live, 0u);
  EXPECT_GT(theirs_live, 0u);
  EXPECT_EQ(table().live, mine_live + theirs_live);
  EXPECT_EQ(uses(handle_), base + mine_live) << "one reference per live command";
  EXPECT_EQ(uses(other), other_base + theirs_live);
  od_render_motion_forget_range(0x80000000, 0x200000);
}

// A record replaced by a newer one lives while commands hold it. A batch
// handing its last two commands to the newer record ends it there, so a
// third asking for it afterwards is refused, as one call each would be.
TEST_F(MotionCommands, ABatchEndsAReplacedRecordWhereSingleCallsWould) {
  ASSERT_TRUE(register_quad(0, kPacket));
  ASSERT_TRUE(register_quad(0, kPacket + 4));
  const od_render_motion_handle next = publish(record_, 2);
  ASSERT_NE(next.ref.identity_id, 0u);
  ASSERT_FALSE(od_render_motion_same_handle(&next, &handle_));
  ASSERT_EQ(uses(handle_), 2u) << "only the two commands hold the replaced record";
  const uint32_t next_base = uses(next);
  std::vector<MotionCommandRegistration> batch(3);
  const od_render_motion_handle* handles[3] = {&next, &next, &handle_};
  for (uint32_t i = 0; i < 3; ++i) {
    batch[i].guest_address = kPacket + 4 * i;
    batch[i].source_address = kGroup;
    batch[i].primitive_id = kIndex;
    batch[i].has_command = 1;
    batch[i].command = command(*handles[i], 0, kQuad, 4);
  }
  uint8_t results[3] = {};
  EXPECT_EQ(od_render_motion_register_commands(batch.data(), 3, results, nullptr), 2u);
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(results[2], 0) << "the replaced record ended with its last command";
  EXPECT_EQ(uses(next), next_base + 2);
  EXPECT_EQ(table().live, 2u);
  od_render_motion_forget_range(0x80000000, 0x200000);
}

// Commands renewed by their stamps under newer publications of their record
// answer lookups, bindings and reference counts as the same commands
// registered anew beside them do, through a rebuild of the table too. An
// item whose stamp no longer names the address's registration (registered
// again since, removed and registered again, another address's stamp) or
// whose handle is another record's is registered anew, with a new stamp.
TEST_F(MotionCommands, ARenewedCommandAnswersAsOneRegisteredAnew) {
  const od_render_motion_handle other = publish(rigid_record(0xB8, {{-10, {0, 0, 900}, -1}}), 1);
  ASSERT_NE(other.ref.identity_id, 0u);
  constexpr uint32_t kRenewed = 0x80040000, kFresh = 0x80050000, kCount = 6, kOther = 5;
  const auto entry_of = [](uint32_t i) { return i & 1; };
  // Item kOther is first this record's, then the other record's.
  auto batch = [&](const od_render_motion_handle& h, bool first) {
    std::vector<MotionCommandRegistration> b(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
      const bool others = i == kOther && !first;
      b[i].guest_address = kRenewed + 4 * i;
      b[i].source_address = kGroup;
      b[i].primitive_id = kIndex;
      b[i].has_command = 1;
      b[i].command = command(others ? other : h, others ? 0 : entry_of(i), kQuad, 4);
    }
    return b;
  };
  std::vector<uint64_t> stamps(kCount, 0);
  std::vector<MotionCommandRegistration> items = batch(handle_, true);
  ASSERT_EQ(od_render_motion_register_commands(items.data(), kCount, nullptr, stamps.data()), kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_NE(stamps[i], 0u) << i;
    if (i) EXPECT_GT(stamps[i], stamps[i - 1]) << "no two registrations share a stamp";
  }
  ASSERT_TRUE(register_quad(entry_of(2), kRenewed + 8));   // registered again: a new stamp
  ASSERT_TRUE(od_render_motion_register_command(kRenewed + 12, nullptr, 0, 0));
  ASSERT_TRUE(register_quad(entry_of(3), kRenewed + 12));  // removed, then registered again
  stamps[4] = stamps[0];                                   // another address's stamp
  const std::vector<uint64_t> refused = {2, 3, 4, kOther};
  od_render_motion_handle previous = handle_;
  for (uint64_t frame = 2; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    const od_render_motion_handle next = publish(record_, frame);
    ASSERT_EQ(next.ref.identity_id, handle_.ref.identity_id);
    ASSERT_FALSE(od_render_motion_same_handle(&next, &previous));
    const uint32_t next_base = uses(next);
    items = batch(next, false);
    const std::vector<uint64_t> given = stamps;
    uint8_t results[kCount] = {};
    EXPECT_EQ(od_render_motion_register_commands(items.data(), kCount, results, stamps.data()), kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(results[i], 1);
      const bool anew = frame == 2 && std::count(refused.begin(), refused.end(), i);
      if (anew) {
        EXPECT_NE(stamps[i], given[i]);
        EXPECT_GT(stamps[i], given[kCount - 1]) << "a registration anew";
      } else {
        EXPECT_EQ(stamps[i], given[i]) << "renewed";
      }
      const uint32_t fresh = kFresh + 4 * i;
      ASSERT_TRUE(od_render_motion_register_command(fresh, &items[i].command, kGroup, kIndex));
      od_render_motion_commands::FoundCommand a{}, b{};
      ASSERT_TRUE(od_render_motion_commands::find(kRenewed + 4 * i, &a));
      ASSERT_TRUE(od_render_motion_commands::find(fresh, &b));
      EXPECT_EQ(std::memcmp(&a.command, &b.command, sizeof a.command), 0);
      EXPECT_TRUE(od_render_motion_same_handle(&a.command.binding.motion, i == kOther ? &other : &next));
      EXPECT_EQ(a.interpolation_id, b.interpolation_id);
      EXPECT_EQ(a.group, b.group);
      EXPECT_EQ(a.index, b.index);
    }
    EXPECT_EQ(uses(next), next_base + 2 * (kCount - 1)) << "one reference per command";
    EXPECT_EQ(uses(previous), 0u) << "no command holds the replaced record";
    EXPECT_EQ(table().live, 2 * kCount);
    previous = next;
  }
  // Native draws bind to the renewed commands (both entries) as to the
  // fresh ones.
  for (uint32_t i = 0; i < 2; ++i) {
    const SourceCommitNativeOperation x = drawn(quad_draw(entry_of(i)), kRenewed + 4 * i);
    const SourceCommitNativeOperation y = drawn(quad_draw(entry_of(i)), kFresh + 4 * i);
    EXPECT_EQ(x.motion.binding.triangle_count, uint32_t(OD_RENDER_MOTION_BINDING_QUAD)) << "bound";
    EXPECT_EQ(std::memcmp(&x.motion, &y.motion, sizeof x.motion), 0);
    EXPECT_EQ(std::memcmp(x.semantic.triangles, y.semantic.triangles, sizeof x.semantic.triangles), 0);
  }
  // A rebuild at twice the capacity moves the renewed commands with their
  // handles; they renew again afterwards.
  const MotionCommand filler = command(previous, 0, kQuad, 4);
  for (uint32_t i = 0; i < 12300; ++i)
    ASSERT_TRUE(od_render_motion_register_command(0x80100000 + 4 * i, &filler, kGroup, kIndex)) << i;
  ASSERT_EQ(table().capacity, 32768u);
  const od_render_motion_handle last = publish(record_, 5);
  const od_render_motion_handle* const order[2] = {&previous, &last};
  for (const od_render_motion_handle* h : order) {
    if (h == &last) {
      items = batch(last, false);
      const std::vector<uint64_t> given = stamps;
      ASSERT_EQ(od_render_motion_register_commands(items.data(), kCount, nullptr, stamps.data()), kCount);
      EXPECT_EQ(stamps, given) << "all renewed";
    }
    for (uint32_t i = 0; i < kCount; ++i) {
      od_render_motion_commands::FoundCommand a{};
      ASSERT_TRUE(od_render_motion_commands::find(kRenewed + 4 * i, &a));
      EXPECT_TRUE(od_render_motion_same_handle(&a.command.binding.motion, i == kOther ? &other : h)) << i;
    }
  }
  const uint32_t held = uses(last);
  od_render_motion_forget_range(0x80040000, 0x20000);
  EXPECT_EQ(uses(last), held - (kCount - 1)) << "forgetting gives back every renewed reference";
  od_render_motion_forget_range(0x80000000, 0x200000);
  EXPECT_EQ(table().live, 0u);
}

// More records renewed at once than there are cells for their handles: the
// renewals past the last cell are registered anew, with the same answers.
TEST_F(MotionCommands, RenewalsPastTheLastCellRegisterAnew) {
  constexpr uint32_t kRecords = 80;
  std::vector<MotionRecord> records;
  std::vector<od_render_motion_handle> handles;
  std::vector<MotionCommandRegistration> items(kRecords);
  std::vector<uint64_t> stamps(kRecords, 0);
  for (uint32_t k = 0; k < kRecords; ++k) {
    records.push_back(rigid_record(0x1000 + k, {{int(k), {0, 0, 1000}, -1}}));
    handles.push_back(publish(records[k], 1));
    ASSERT_NE(handles[k].ref.identity_id, 0u) << k;
    items[k] = MotionCommandRegistration{kPacket + 4 * k, kGroup, kIndex, 1, command(handles[k], 0, kQuad, 4)};
  }
  ASSERT_EQ(od_render_motion_register_commands(items.data(), kRecords, nullptr, stamps.data()), kRecords);
  std::vector<uint32_t> base(kRecords);
  for (uint32_t round = 2; round <= 3; ++round) {
    const std::vector<uint64_t> given = stamps;
    for (uint32_t k = 0; k < kRecords; ++k) {
      const od_render_motion_handle next = publish(records[k], round);
      ASSERT_FALSE(od_render_motion_same_handle(&next, &handles[k]));
      handles[k] = next;
      base[k] = uses(next);
      items[k].command = command(next, 0, kQuad, 4);
    }
    ASSERT_EQ(od_render_motion_register_commands(items.data(), kRecords, nullptr, stamps.data()), kRecords);
    uint32_t renewed = 0;
    for (uint32_t k = 0; k < kRecords; ++k) {
      SCOPED_TRACE(k);
      if (stamps[k] == given[k]) {
        ++renewed;
      } else {
        EXPECT_GT(stamps[k], *std::max_element(given.begin(), given.end())) << "registered anew";
      }
      od_render_motion_commands::FoundCommand a{};
      ASSERT_TRUE(od_render_motion_commands::find(kPacket + 4 * k, &a));
      EXPECT_EQ(std::memcmp(&a.command, &items[k].command, sizeof a.command), 0);
      EXPECT_EQ(uses(handles[k]), base[k] + 1);
    }
    // 63 cells: the first renewals take them all, then each renewal frees
    // the cell it leaves for the next.
    if (round == 2) EXPECT_EQ(renewed, 63u);
    EXPECT_GT(renewed, 0u);
    EXPECT_LT(renewed, kRecords);
  }
  od_render_motion_forget_range(0x80000000, 0x200000);
  for (uint32_t k = 0; k < kRecords; ++k) EXPECT_EQ(uses(handles[k]), base[k]) << k;
}

// A renewal group (the commands renewed to one binding) takes a newer
// handle of its record at once, answering as each of its commands renewed
// by its stamp would, or refuses and changes nothing: another stamp or
// count, another record, entry or an unresolved handle, a group the newer
// binding has already, and a group a member has left since.
TEST_F(MotionCommands, AGroupIsRenewedWholeOrNotAtAll) {
  const od_render_motion_handle other = publish(rigid_record(0xB8, {{-10, {0, 0, 900}, -1}}), 1);
  constexpr uint32_t kCount = 4, kFresh = 0x80050000;
  std::vector<MotionCommandRegistration> items(kCount);
  std::vector<uint64_t> stamps(kCount, 0);
  auto register_all = [&](const od_render_motion_handle& h) {
    for (uint32_t i = 0; i < kCount; ++i)
      items[i] = MotionCommandRegistration{kPacket + 4 * i, kGroup, kIndex, 1, command(h, 0, kQuad, 4)};
    return od_render_motion_register_commands(items.data(), kCount, nullptr, stamps.data());
  };
  auto binding = [](const od_render_motion_handle& h, uint32_t entry = 0) {
    return MotionBinding{h, entry, OD_RENDER_MOTION_BINDING_QUAD};
  };
  const auto group = [](const MotionBinding& b, uint64_t* m, uint32_t* c) {
    return od_render_motion_renewal_group(&b, m, c);
  };
  const auto renew = [](uint64_t m, uint32_t c, const MotionBinding& b) { return od_render_motion_renew_group(m, c, &b); };
  auto all_answer = [&](const od_render_motion_handle& h) {
    for (uint32_t i = 0; i < kCount; ++i) {
      od_render_motion_commands::FoundCommand a{};
      if (!od_render_motion_commands::find(kPacket + 4 * i, &a) ||
          !od_render_motion_same_handle(&a.command.binding.motion, &h))
        return false;
    }
    return true;
  };
  ASSERT_EQ(register_all(handle_), kCount);
  const od_render_motion_handle first = publish(record_, 2);
  ASSERT_EQ(register_all(first), kCount);  // renewed one by one: the group
  uint64_t members = 0;
  uint32_t count = 0;
  ASSERT_EQ(group(binding(first), &members, &count), 1);
  EXPECT_EQ(count, kCount);
  EXPECT_EQ(group(binding(first, 1), &members, &count), 0) << "no group for entry 1";
  ASSERT_EQ(group(binding(first), &members, &count), 1);

  const od_render_motion_handle next = publish(record_, 3);
  const uint32_t first_uses = uses(first), next_uses = uses(next);
  od_render_motion_handle unresolved = next;
  unresolved.digest ^= 1;
  const struct {
    const char* name;
    uint64_t members;
    uint32_t count;
    MotionBinding binding;
  } refusals[] = {
      {"another stamp", members ^ 1, count, binding(next)},
      {"another count", members, count - 1, binding(next)},
      {"another record", members, count, binding(other)},
      {"another entry", members, count, binding(next, 1)},
      {"an unresolved handle", members, count, binding(unresolved)},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(od_render_motion_renew_group(r.members, r.count, &r.binding), 0);
    EXPECT_TRUE(all_answer(first));
    EXPECT_EQ(uses(first), first_uses);
    EXPECT_EQ(uses(next), next_uses);
  }
  ASSERT_EQ(renew(members, count, binding(next)), 1);
  EXPECT_TRUE(all_answer(next));
  EXPECT_EQ(uses(next), next_uses + kCount) << "one reference per command";
  EXPECT_EQ(uses(first), first_uses - kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    MotionCommand expected = items[i].command;
    expected.binding.motion = next;
    ASSERT_TRUE(od_render_motion_register_command(kFresh + 4 * i, &expected, kGroup, kIndex));
    od_render_motion_commands::FoundCommand a{}, b{};
    ASSERT_TRUE(od_render_motion_commands::find(kPacket + 4 * i, &a));
    ASSERT_TRUE(od_render_motion_commands::find(kFresh + 4 * i, &b));
    EXPECT_EQ(std::memcmp(&a.command, &b.command, sizeof a.command), 0) << i;
    EXPECT_EQ(a.interpolation_id, b.interpolation_id);
    EXPECT_EQ(a.group, b.group);
    EXPECT_EQ(a.index, b.index);
  }
  uint64_t kept = 0;
  ASSERT_EQ(group(binding(next), &kept, &count), 1);
  EXPECT_EQ(kept, members) << "the group keeps its stamp";
  EXPECT_EQ(count, kCount);

  // A group the newer binding has already: one command renewed there first.
  const od_render_motion_handle later = publish(record_, 4);
  std::vector<MotionCommandRegistration> one = {items[0]};
  one[0].command.binding.motion = later;
  uint64_t one_stamp = stamps[0];
  ASSERT_EQ(od_render_motion_register_commands(one.data(), 1, nullptr, &one_stamp), 1u);
  ASSERT_EQ(one_stamp, stamps[0]) << "renewed";
  ASSERT_EQ(group(binding(next), &kept, &count), 1);
  EXPECT_NE(kept, members) << "a member left";
  EXPECT_EQ(renew(members, kCount - 1, binding(later)), 0) << "the old stamp";
  EXPECT_EQ(renew(kept, count, binding(later)), 0) << "later has a group";
  for (uint32_t i = 1; i < kCount; ++i) {
    od_render_motion_commands::FoundCommand a{};
    ASSERT_TRUE(od_render_motion_commands::find(kPacket + 4 * i, &a));
    EXPECT_TRUE(od_render_motion_same_handle(&a.command.binding.motion, &next)) << i;
  }
  od_render_motion_forget_range(0x80000000, 0x200000);
}

TEST_F(MotionCommands, Growth) {
  // 12,288 live commands fit three quarters of 16,384; the next one doubles.
  for (uint32_t i = 0; i < 12288; ++i) ASSERT_TRUE(register_quad(0, 0x80000004 + 4 * i)) << i;
  EXPECT_EQ(table().capacity, 16384u);
  ASSERT_TRUE(register_quad(0, 0x80000004 + 4 * 12288));
  EXPECT_EQ(table().capacity, 32768u);
  EXPECT_EQ(table().live, 12289u);
  EXPECT_EQ(table().occupied, 12289u);
  od_render_motion_forget_range(0x80000000, 0x200000);
  EXPECT_EQ(table().live, 0u);

  // A table mostly of removed slots is rebuilt at its size: 12,288 keys
  // registered, all but one removed, then one more.
  od_render_motion_reset();
  handle_ = publish(record_, 1);
  for (uint32_t i = 0; i < 12288; ++i) ASSERT_TRUE(register_quad(0, 0x80000004 + 4 * i));
  for (uint32_t i = 1; i < 12288; ++i) ASSERT_TRUE(od_render_motion_register_command(0x80000004 + 4 * i, nullptr, 0, 0));
  EXPECT_EQ(table().occupied, 12288u);
  ASSERT_TRUE(register_quad(0, 0x80100000));
  EXPECT_EQ(table().capacity, 16384u);
  EXPECT_EQ(table().occupied, 2u);
  EXPECT_EQ(table().live, 2u);
}

TEST_F(MotionCommands, BindingDraws) {
  struct Case {
    const char* name;
    std::function<void(MotionCommands&)> run;
  };
  const Case cases[] = {
      {"every vertex of a quad bound with its native position",
       [](MotionCommands& t) {
         ASSERT_TRUE(t.register_quad());
         const SourceCommitNativeOperation op = t.drawn(t.quad_draw());
         EXPECT_EQ(op.motion.binding.triangle_count, 2u);
         EXPECT_EQ(op.motion.binding.motion.digest, t.handle_.digest);
         EXPECT_EQ(op.motion.vertex_numbers[5], 3u);
         for (int s = 0; s < 2; ++s)
           for (int k = 0; k < 3; ++k) {
             const GpuSemanticVertex& v = op.semantic.triangles[s].v[k];
             EXPECT_EQ(v.projective, 1);
             EXPECT_NEAR(v.projective_payload[0], v.x, 2 * 65536) << "native near the guest's integer position";
             EXPECT_NEAR(v.projective_payload[1], v.y, 2 * 65536);
             EXPECT_GT(v.native_value, 0);
           }
       }},
      {"a draw matching two of three projections binds those two",
       [](MotionCommands& t) {
         const int16_t tri[3][3] = {{-100, -100, 0}, {100, -100, 0}, {-100, 100, 0}};
         const MotionCommand c = command(t.handle_, 0, tri, 3);
         ASSERT_TRUE(od_render_motion_register_command(kPacket, &c, kGroup, kIndex));
         GpuSemanticDraw d = guest_draw(entry_matrix(t.record_, 0), tri, 3, kGroup, kIndex);
         d.triangles[0].v[2].x += 65536;  // the guest drew it a pixel off
         const SourceCommitNativeOperation op = t.drawn(d);
         EXPECT_EQ(op.motion.binding.triangle_count, 1u);
         EXPECT_EQ(op.semantic.triangles[0].v[0].projective, 1);
         EXPECT_EQ(op.semantic.triangles[0].v[1].projective, 1);
         EXPECT_EQ(op.semantic.triangles[0].v[2].projective, 0);
       }},
      {"a draw of another identity or triangle count stays unbound",
       [](MotionCommands& t) {
         ASSERT_TRUE(t.register_quad());
         GpuSemanticDraw d = t.quad_draw();
         d.interpolation_index += 1;
         EXPECT_EQ(t.drawn(d).motion.binding.motion.ref.identity_id, 0u);
         d = t.quad_draw();
         d.interpolation_scene += 1;
         EXPECT_EQ(t.drawn(d).motion.binding.motion.ref.identity_id, 0u);
         EXPECT_EQ(t.drawn(t.quad_draw(), kPacket + 4).motion.binding.triangle_count, 0u) << "no command there";
       }},
      {"forgetting the entity takes its commands: the draw finds none",
       [](MotionCommands& t) {
         ASSERT_TRUE(t.register_quad());
         od_render_motion_forget_entity(0xB7);
         MotionDiagnostics before{}, after{};
         od_render_motion_diagnostics(&before);
         EXPECT_EQ(t.drawn(t.quad_draw()).motion.binding.triangle_count, 0u);
         od_render_motion_diagnostics(&after);
         EXPECT_EQ(after.counters[OD_RENDER_MOTION_NOTE_BIND_NO_COMMAND],
                   before.counters[OD_RENDER_MOTION_NOTE_BIND_NO_COMMAND] + 1);
         t.handle_ = publish(t.record_, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run(*this);
    od_render_motion_register_command(kPacket, nullptr, 0, 0);
  }
}

// Refinement moves a bound vertex by the difference between the record's
// pose and the guest matrix; mode 2 (and exact-only commands) keep the
// exact projection's native position.
TEST_F(MotionCommands, Refinement) {
  const double nudge = 0.5;  // the pose half a unit right of the guest matrix
  struct Case {
    uint32_t mode;
    uint32_t exact_only;
    bool refined;
  };
  const Case cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, true}, {2, 0, false}};
  // The reference: the guest matrix's own native projection (exact only).
  const MotionRecord exact = rigid_record(0xC1, {{20, {0, 0, 1000}, -1}});
  MotionCommand exact_command = command(publish(exact, 1), 0, kQuad, 4);
  exact_command.exact_only = 1;
  ASSERT_TRUE(od_render_motion_register_command(kPacket, &exact_command, kGroup, kIndex));
  const SourceCommitNativeOperation reference =
      drawn(guest_draw(entry_matrix(exact, 0), kQuad, 4, kGroup, kIndex));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.exact_only);
    const MotionRecord r = rigid_record(0xC2 + c.mode * 2 + c.exact_only, {{20, {0, 0, 1000}, -1}}, c.mode, nudge);
    const od_render_motion_handle h = publish(r, 1);
    ASSERT_NE(h.ref.identity_id, 0u);
    MotionCommand cmd = command(h, 0, kQuad, 4);
    cmd.exact_only = c.exact_only;
    ASSERT_TRUE(od_render_motion_register_command(kPacket, &cmd, kGroup, kIndex));
    const SourceCommitNativeOperation op = drawn(guest_draw(entry_matrix(r, 0), kQuad, 4, kGroup, kIndex));
    ASSERT_EQ(op.motion.binding.triangle_count, 2u);
    for (int k = 0; k < 3; ++k) {
      const GpuSemanticVertex& v = op.semantic.triangles[0].v[k];
      const GpuSemanticVertex& exact_v = reference.semantic.triangles[0].v[k];
      const double moved = (v.projective_payload[0] - exact_v.projective_payload[0]) / 65536.0;
      // Half a unit at depth about 1000 with H 300: about 0.15 pixels.
      if (c.refined) {
        EXPECT_NEAR(moved, nudge * kH / 1000, 0.03) << k;
      } else {
        EXPECT_EQ(v.projective_payload[0], exact_v.projective_payload[0]) << k;
      }
    }
    int32_t x = 100 << 16, y = 50 << 16, depth = 0;
    EXPECT_EQ(od_render_motion_refine_native_vertex(0, kQuad[0], &x, &y, &depth, h), c.mode < 2 ? 1 : 0);
    if (c.mode < 2) {
      EXPECT_NEAR((x - (100 << 16)) / 65536.0, nudge * kH / 1000, 0.03);
    }
  }
}

// A refinement that fails part-way (here the last vertex's native x would
// leave 32 bits) binds nothing and leaves every vertex as the guest drew
// it, the ones refined before the failure included.
TEST_F(MotionCommands, FailedRefinementLeavesTheDraw) {
  const MotionRecord r = rigid_record(0xD1, {{20, {0, 0, 1000}, -1}}, 0, 0.5);
  const od_render_motion_handle h = publish(r, 1);
  GpuSemanticDraw d = guest_draw(entry_matrix(r, 0), kQuad, 4, kGroup, kIndex);
  GpuSemanticVertex& last = d.triangles[1].v[2];
  last.projective = 1;
  last.projective_payload[0] = INT32_MAX - 16, last.projective_payload[1] = 0;
  const SourceCommitNativeOperation unbound = drawn(d);  // no command yet
  const MotionCommand cmd = command(h, 0, kQuad, 4);
  ASSERT_TRUE(od_render_motion_register_command(kPacket, &cmd, kGroup, kIndex));
  MotionDiagnostics before{}, after{};
  od_render_motion_diagnostics(&before);
  const SourceCommitNativeOperation op = drawn(d);
  od_render_motion_diagnostics(&after);
  EXPECT_EQ(after.counters[OD_RENDER_MOTION_NOTE_REFINE_FAILED],
            before.counters[OD_RENDER_MOTION_NOTE_REFINE_FAILED] + 1);
  EXPECT_EQ(op.motion.binding.triangle_count, 0u);
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(s * 3 + k);
      const GpuSemanticVertex &v = op.semantic.triangles[s].v[k], &g = unbound.semantic.triangles[s].v[k];
      EXPECT_EQ(v.projective, g.projective);
      EXPECT_EQ(v.projective_payload[0], g.projective_payload[0]);
      EXPECT_EQ(v.projective_payload[1], g.projective_payload[1]);
      EXPECT_EQ(v.native_value, g.native_value);
    }
}

TEST_F(MotionCommands, BindingChecks) {
  const MotionRecord chain = chain_record(0xC9, 10, 4096, 30);
  const od_render_motion_handle chain_handle = publish(chain, 1);
  ASSERT_NE(chain_handle.ref.identity_id, 0u);
  struct Case {
    const char* name;
    MotionBinding binding;
    uint8_t valid, mesh_valid;
  };
  const od_render_motion_handle none{};
  od_render_motion_handle stale = handle_;
  stale.digest ^= 1;
  const Case cases[] = {
      {"all zero", {none, 0, 0}, 1, 1},
      {"a quad of entry 1", {handle_, 1, 2}, 1, 0},
      {"a triangle of entry 0", {handle_, 0, 1}, 1, 0},
      {"a mesh of entry 0", {handle_, 0, 0}, 0, 1},
      {"entry past the count", {handle_, 2, 1}, 0, 0},
      {"kind 3", {handle_, 0, 3}, 0, 0},
      {"zero resource id with a digest", {{{0, 0}, 5}, 0, 0}, 0, 0},
      {"zero resource id with a kind", {none, 0, 1}, 0, 0},
      {"zero handle with an entry index", {none, 1, 0}, 0, 0},
      {"a digest of other content", {stale, 0, 1}, 0, 0},
      {"a chain's last entry", {chain_handle, 1, 1}, 1, 0},
      {"a chain's root", {chain_handle, 0, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(od_render_motion_binding_valid(&c.binding), c.valid) << c.name;
    EXPECT_EQ(od_render_motion_mesh_binding_valid(&c.binding), c.mesh_valid) << c.name;
  }
  EXPECT_EQ(od_render_motion_binding_valid(nullptr), 0);
  EXPECT_EQ(od_render_motion_mesh_binding_valid(nullptr), 0);
}

}  // namespace
