// Motion records: publication, the view, watches, invalidation, forgetting,
// pruning and reset, against the real resource repository. Every case ends
// with a reset, after which motion holds no reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/producers/motion/motion_records.h"
#include "resources_fixture.h"

namespace {

// kAuthority is also the scope the fixture's capability is registered for, so changing word 1
// alone gets a publication refused.
constexpr uint64_t kEpoch = 0x70, kAuthority = 0x1A2B, kInterpolation = 0x3D;
constexpr uint64_t kEntity = 0x4745415200000010ull;

// The quaternion and the scales must be set: a zeroed pose is not the identity, and a quaternion
// that is not unit length is refused.
MotionPose identity_pose() {
  MotionPose p{};
  p.rotation[3] = 1;
  p.scale[0] = p.scale[1] = p.scale[2] = 1;
  return p;
}

// A chain-shaped hierarchy of count bindable parts (each the child of the one
// before), 16-bit translations, mode 0.
MotionRecord source(uint32_t count, uint32_t mode = OD_RENDER_MOTION_MODE_HIERARCHY) {
  MotionRecord r{};
  // The requested count is stored even when it exceeds the array, so that a test can offer 65
  // entries.
  r.entry_count = count;
  r.entity_key = kEntity;
  r.source_words[0] = 0x11, r.source_words[1] = 0x12, r.source_words[2] = 0xCA;
  r.mode = mode;
  r.chain = mode == OD_RENDER_MOTION_MODE_CHAIN;
  r.camera_pose = identity_pose();
  r.screen_offset_x = 160, r.screen_offset_y = 120, r.projection_distance = 256;
  r.unit_scale = 1;
  // The second bound keeps a count of 65 from writing past the entry array.
  for (uint32_t i = 0; i < count && i < OD_RENDER_MOTION_MAX_ENTRIES; ++i) {
    MotionEntry& e = r.entries[i];
    // Steps of 0x40 keep the ids distinct; a duplicate is refused.
    e.part_id = 0x80100000u + 0x40 * i;
    e.parent_index = int32_t(i) - 1;
    e.s16_translation = 1;
    e.local_pose = identity_pose();
    e.local_pose.translation[0] = 10.0 * i;
    e.bindable = 1;
    e.guest_rotation[0] = e.guest_rotation[4] = e.guest_rotation[8] = 4096;
    // This is the entry's own offset, not its composed position: entry 2 stores 20, while its
    // chain of poses adds up to 0 + 10 + 20 = 30. The tests here publish and look up records but
    // do not evaluate them.
    e.guest_translation[0] = int32_t(10 * i);
  }
  return r;
}

// Adds a clean motion registry and one registered capability to the repository fixture. Both ends
// reset motion before the repository, since motion holds references into it.
class MotionRecords : public resources_test::Resources {
 protected:
  void SetUp() override {
    od_render_motion_reset();
    Resources::SetUp();
    // Registered for lifetime class 3 and kAuthority, the scope that scope() names by default. A
    // test that revokes it has to register another.
    capability = resources_test::registered(resources_test::importer_desc(0xC0DE, 3, kAuthority));
  }
  void TearDown() override {
    od_render_motion_reset();
    // Motion keeps no reference once reset.
    EXPECT_EQ(resources_test::diagnostics().entries_with_uses, 0u);
    Resources::TearDown();
  }

 public:
  // Public because the case tables call these through a MotionRecords reference, and a test class
  // derived from it cannot reach protected members that way.
  MotionScope scope(uint64_t word0 = kEpoch, uint64_t word1 = kAuthority, uint64_t serial = 1) const {
    MotionScope s{};
    s.capability = capability;
    s.words[0] = word0, s.words[1] = word1, s.words[2] = kInterpolation, s.words[3] = serial;
    return s;
  }
  // Checks the outcome as well, so a caller that expects a refusal passes false. On an expected
  // refusal the handle stays zero.
  od_render_motion_handle publish(const MotionRecord& r, const MotionScope& s, bool expected = true) {
    od_render_motion_handle h{};
    EXPECT_EQ(od_render_motion_publish(&s, &r, &h), expected ? 1 : 0);
    return h;
  }
  // Takes the default scope, whose serial is 1, so publishing the same record twice this way gives
  // identical content.
  od_render_motion_handle publish(const MotionRecord& r, bool expected = true) { return publish(r, scope(), expected); }

  CapabilityRef capability{};
};

// Requires both the return value and a pointer, so a success without a record does not count.
bool resolves(const od_render_motion_handle& h) {
  const MotionRecord* r = nullptr;
  return od_render_motion_view(&r, h) && r;
}

// Zero stands for no holders as well as for a resource that can no longer be viewed.
uint32_t uses(const od_render_motion_handle& h) {
  ResourceView v{};
  return od_render_resource_view(h.ref.identity_id, h.ref.generation, &v) == 0 ? v.use_count : 0;
}

MotionDiagnostics diagnostics() {
  MotionDiagnostics d{};
  od_render_motion_diagnostics(&d);
  return d;
}

// The live authority records, in array order.
std::vector<MotionAuthorityRecord> authority() {
  std::vector<MotionAuthorityRecord> out;
  MotionAuthorityRecord a{};
  // The copy fails past the end of the array, which ends the loop. Retired slots stay in the array
  // with resource_id 0 and are skipped, so an index here is not a slot number.
  for (uint32_t i = 0; motion_records_authority_copy(i, &a); ++i)
    if (a.resource_id) out.push_back(a);
  return out;
}

// The digest is part of the identity: two publications for one entity may share the id but differ
// in content.
bool same(const od_render_motion_handle& a, const od_render_motion_handle& b) {
  return a.ref.identity_id == b.ref.identity_id && a.ref.generation == b.ref.generation && a.digest == b.digest;
}

// All cases run on one fixture. Motion is reset between them, but the repository and its counters
// are not, so a case that looks at a counter compares it with a value it read earlier.
TEST_F(MotionRecords, EdgeCases) {
  struct Case {
    const char* name;
    // An ASSERT inside one of these functions leaves only that function, so the remaining cases
    // still run.
    std::function<void(MotionRecords&)> run;
  };
  const Case cases[] = {
      {"65 entries are refused, 64 publish with the publication's one reference",
       [](MotionRecords& t) {
         t.publish(source(65), false);
         const od_render_motion_handle h = t.publish(source(64));
         EXPECT_TRUE(resolves(h));
         EXPECT_EQ(uses(h), 1u);
         const MotionRecord* r = nullptr;
         ASSERT_TRUE(od_render_motion_view(&r, h));
         EXPECT_EQ(r->format, OD_RENDER_MOTION_FORMAT);
         // The default serial from scope().
         EXPECT_EQ(r->scope_words[3], 1u);
         EXPECT_NE(r->source_words[1], 0x12u);  // tied to the continuity id
       }},
      {"the same content twice gives the same handle and moves only the publication serial",
       [](MotionRecords& t) {
         const od_render_motion_handle a = t.publish(source(3));
         // Read between the two publications, so that equality afterwards proves the second one
         // imported nothing.
         const uint64_t imports = resources_test::diagnostics().commits;
         const uint64_t serial = authority().at(0).publication_serial;
         const od_render_motion_handle b = t.publish(source(3));
         EXPECT_TRUE(same(a, b));
         EXPECT_EQ(resources_test::diagnostics().commits, imports);
         EXPECT_EQ(authority().at(0).publication_serial, serial + 1);
         EXPECT_EQ(uses(a), 1u);
       }},
      {"new scope words 0 or 1 make a second authority record with a new continuity id",
       [](MotionRecords& t) {
         const od_render_motion_handle a = t.publish(source(2));
         const od_render_motion_handle b = t.publish(source(2), t.scope(kEpoch + 1));
         const std::vector<MotionAuthorityRecord> live = authority();
         ASSERT_EQ(live.size(), 2u);
         EXPECT_NE(live[0].continuity_id, live[1].continuity_id);
         // The resource identity depends on the scope as well as on the entity.
         EXPECT_NE(a.ref.identity_id, b.ref.identity_id);
         EXPECT_TRUE(resolves(a));
         EXPECT_EQ(diagnostics().live_records, 2u);
         // Word 1 too: its capability is registered for that scope.
         MotionScope other = t.scope(kEpoch, kAuthority + 1);
         // The fixture's capability covers kAuthority only; with it, this publication would be
         // refused for the wrong reason.
         other.capability = resources_test::registered(resources_test::importer_desc(0xC0DF, 3, kAuthority + 1));
         t.publish(source(2), other);
         EXPECT_EQ(authority().size(), 3u);
       }},
      {"mode 3 without the chain flag and the chain flag in mode 0 are refused",
       [](MotionRecords& t) {
         MotionRecord r = source(3, OD_RENDER_MOTION_MODE_CHAIN);
         // Published unchanged first, so that the flag is the one difference behind the refusal
         // that follows.
         t.publish(r);
         r.chain = 0;
         t.publish(r, false);
         r = source(3);
         r.chain = 1;
         t.publish(r, false);
       }},
      {"a mode-1 entry without the s16 flag is refused; the same record in mode 0 publishes",
       [](MotionRecords& t) {
         MotionRecord r = source(3, OD_RENDER_MOTION_MODE_S16);
         // One entry without the flag is enough to refuse the whole record. Mode 0 has no such
         // demand.
         r.entries[1].s16_translation = 0;
         t.publish(r, false);
         r.mode = OD_RENDER_MOTION_MODE_HIERARCHY;
         t.publish(r);
       }},
      {"the 197th watch fails and a repeated watch succeeds",
       [](MotionRecords& t) {
         const od_render_motion_handle h = t.publish(source(1));
         // The starts are 64 bytes apart and each range is 8 long, so no two touch and each takes
         // a place of its own.
         for (uint32_t i = 0; i < OD_RENDER_MOTION_WATCHES; ++i) ASSERT_TRUE(od_render_motion_watch(0x10000 + 64 * i, 8, h));
         // An address not watched so far, so it would need one more place.
         EXPECT_FALSE(od_render_motion_watch(0x20000, 8, h));
         // Without its segment bits this is 0x10000, which is already watched, so it succeeds
         // although the table is full.
         EXPECT_TRUE(od_render_motion_watch(0x80010000u, 8, h));  // KSEG0 form of the first
         EXPECT_EQ(authority().at(0).range_count, OD_RENDER_MOTION_WATCHES);
       }},
      {"a watch ending at 2 MiB succeeds, one past it fails, and an unknown handle fails",
       [](MotionRecords& t) {
         const od_render_motion_handle h = t.publish(source(1));
         // The end is exclusive: 0x1FFFF0 + 16 = 0x200000 is exactly 2 MiB, and a length of 17
         // goes one byte over.
         EXPECT_TRUE(od_render_motion_watch(0x1FFFF0, 16, h));
         EXPECT_FALSE(od_render_motion_watch(0x1FFFF0, 17, h));
         EXPECT_FALSE(od_render_motion_watch(0x200000, 4, h));
         // An empty range is refused even at a valid address.
         EXPECT_FALSE(od_render_motion_watch(0x1000, 0, h));
         od_render_motion_handle other = h;
         // The id and generation still match, so the digest alone makes the handle unknown.
         ++other.digest;
         EXPECT_FALSE(od_render_motion_watch(0x1000, 4, other));
       }},
      {"a write in a watched page but no watched line retires nothing and notes slot 21; one in the range retires",
       [](MotionRecords& t) {
         const od_render_motion_handle h = t.publish(source(1));
         // Covers 0x1000 up to, but not including, 0x1040.
         ASSERT_TRUE(od_render_motion_watch(0x1000, 0x40, h));
         const uint64_t misses = diagnostics().counters[OD_RENDER_MOTION_NOTE_INVALIDATE_MISS];
         // Physical address 0x1100: the same page as the watch, but 0xC0 bytes beyond its end.
         od_render_motion_invalidate_range(0x80001100u, 4);
         EXPECT_EQ(diagnostics().counters[OD_RENDER_MOTION_NOTE_INVALIDATE_MISS], misses + 1);
         // The note keeps the address as it was passed in, segment bits included.
         EXPECT_EQ(diagnostics().last_values[OD_RENDER_MOTION_NOTE_INVALIDATE_MISS], 0x80001100u);
         EXPECT_EQ(diagnostics().live_records, 1u);
         // Covers 0x103C to 0x1043, so only its first four bytes lie in the watched range. A
         // partial overlap is enough to retire the record.
         od_render_motion_invalidate_range(0x103C, 8);
         EXPECT_EQ(diagnostics().live_records, 0u);
         EXPECT_FALSE(resolves(h));  // retired and its only reference gone
       }},
      {"a replaced handle resolves until its last reference is released",
       [](MotionRecords& t) {
         const od_render_motion_handle a = t.publish(source(2));
         // The test's own reference, which has to be taken before the replacement drops the
         // publication's.
         ASSERT_EQ(od_render_resource_acquire_snapshot(a.ref.identity_id, a.ref.generation, a.digest), 0);
         ASSERT_TRUE(od_render_motion_watch(0x2000, 4, a));
         MotionRecord next = source(2);
         // The content has to change, because identical content would return the same handle
         // again.
         next.entries[1].local_pose.translation[1] = 3;
         const od_render_motion_handle b = t.publish(next, t.scope(kEpoch, kAuthority, 2));
         EXPECT_FALSE(same(a, b));
         EXPECT_EQ(a.ref.identity_id, b.ref.identity_id);  // one identity per entity and scope
         EXPECT_TRUE(resolves(a));
         // What is left is the snapshot reference taken above; the publication's has moved on to
         // the new record.
         EXPECT_EQ(uses(a), 1u);
         EXPECT_EQ(authority().at(0).range_count, 1u);  // the watch carries over
         // Drops the count to zero, and only then does the old handle stop resolving.
         EXPECT_EQ(od_render_resource_release(a.ref.identity_id, a.ref.generation), 0);
         EXPECT_FALSE(resolves(a));
         EXPECT_TRUE(resolves(b));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run(*this);
    // Each case must leave nothing behind for the next one, whatever it published or watched.
    od_render_motion_reset();
    EXPECT_EQ(resources_test::diagnostics().entries_with_uses, 0u);
    EXPECT_EQ(diagnostics().live_records, 0u);
  }
}

// What the publication refuses before it imports anything.
TEST_F(MotionRecords, RefusedSourcesImportNothing) {
  struct Case {
    const char* name;
    // Gets a valid record and scope and breaks one rule, so the refusal can have no other cause.
    std::function<void(MotionRecord&, MotionScope&)> change;
  };
  const Case cases[] = {
      {"ambient capability", [](MotionRecord&, MotionScope& s) { s.capability = resources_test::ambient(); }},
      {"capability of another scope", [](MotionRecord&, MotionScope& s) { s.words[1] = kAuthority + 9; }},
      {"scope word 3 zero", [](MotionRecord&, MotionScope& s) { s.words[3] = 0; }},
      {"entity key zero", [](MotionRecord& r, MotionScope&) { r.entity_key = 0; }},
      {"camera quaternion not unit", [](MotionRecord& r, MotionScope&) { r.camera_pose.rotation[3] = 0.99; }},
      {"H above 65535", [](MotionRecord& r, MotionScope&) { r.projection_distance = 65536; }},
      {"screen offset beyond 16.16", [](MotionRecord& r, MotionScope&) { r.screen_offset_x = 32768; }},
      {"negative wrap period", [](MotionRecord& r, MotionScope&) { r.wrap_period[2] = -1; }},
      {"depth slope above 4", [](MotionRecord& r, MotionScope&) { r.depth_slope = 4.5; }},
      {"parent not earlier", [](MotionRecord& r, MotionScope&) { r.entries[1].parent_index = 1; }},
      {"duplicate part id", [](MotionRecord& r, MotionScope&) { r.entries[2].part_id = r.entries[0].part_id; }},
      {"s16 translation out of range", [](MotionRecord& r, MotionScope&) { r.entries[1].local_pose.translation[2] = 32768; }},
      {"second root in mode 2",
       [](MotionRecord& r, MotionScope&) {
         // source() makes one chain 0, 1, 2 with a single root. Cutting entry 2 loose gives the
         // second root that this mode does not accept.
         r.mode = OD_RENDER_MOTION_MODE_ROOTED;
         r.entries[2].parent_index = -1;
       }},
      {"compensation under a zero parent scale",
       [](MotionRecord& r, MotionScope&) {
         // Entry 0 is the parent of entry 1. A zero on one axis is enough, although the other two
         // scales are 1.
         r.entries[0].local_pose.scale[1] = 0;
         r.entries[1].parent_scale_compensation = 1;
       }},
      {"chain with compensation",
       [](MotionRecord& r, MotionScope&) {
         // Mode and flag are set together, as a mismatch would be refused by itself and hide the
         // rule under test.
         r.mode = OD_RENDER_MOTION_MODE_CHAIN, r.chain = 1;
         r.entries[1].parent_scale_compensation = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionRecord r = source(3);
    MotionScope s = scope();
    c.change(r, s);
    od_render_motion_handle h{};
    EXPECT_EQ(od_render_motion_publish(&s, &r, &h), 0);
    // A refused publication leaves the caller's zeroed handle alone.
    EXPECT_EQ(h.ref.identity_id, 0u);
    // An absolute zero works here because the fixture starts with a clean repository and nothing
    // has been published yet. One wrongly accepted case would also fail those after it.
    EXPECT_EQ(resources_test::diagnostics().commits, 0u);
  }
  // Unbindable entries publish without their guest matrices.
  MotionRecord r = source(2);
  r.entries[1].bindable = 0;
  const od_render_motion_handle h = publish(r);
  const MotionRecord* v = nullptr;
  ASSERT_TRUE(od_render_motion_view(&v, h));
  // source() had filled in a rotation and a translation for this entry, so the zeros show that
  // publication cleared them. Entry 0 stays bindable and keeps its 4096.
  EXPECT_EQ(v->entries[1].guest_rotation[0], 0);
  EXPECT_EQ(v->entries[1].guest_translation[0], 0);
  EXPECT_EQ(v->entries[0].guest_rotation[0], 4096);
}

// Many entities: each publication finds its entity's record again through
// the array's growth, forgotten neighbours and republication; a watch finds
// the record of any live handle, not only the one published last; a record
// with fewer entries than the one built before it is zero past its count.
TEST_F(MotionRecords, ManyEntitiesKeepTheirOwnRecords) {
  constexpr uint32_t kEntities = 1100;  // past two growths of the array
  // Entry counts run through 1 to 5. Going up, the count drops from 5 to 1 at every fifth entity;
  // going down, it mostly falls by one. Both loops therefore build short records after longer
  // ones.
  const auto entity = [](uint32_t i) {
    MotionRecord r = source(1 + i % 5);
    r.entity_key = kEntity + 0x100 * i;
    return r;
  };
  std::vector<od_render_motion_handle> first(kEntities);
  for (uint32_t i = 0; i < kEntities; ++i) first[i] = publish(entity(i));
  EXPECT_GE(motion_records_authority_capacity(), 2048u);
  // Each entity's continuity id, by entity.
  const auto continuity_ids = [&] {
    std::vector<uint64_t> ids(kEntities);
    // Turns a key back into its entity number; at() throws for a key that no entity here has.
    // Entities without a live record keep 0.
    for (const MotionAuthorityRecord& a : authority()) ids.at((a.entity_key - kEntity) / 0x100) = a.continuity_id;
    return ids;
  };
  const std::vector<uint64_t> continuity = continuity_ids();
  // New entity records get rising continuity ids, so an id above this one must have been given out
  // later.
  const uint64_t last_continuity = *std::max_element(continuity.begin(), continuity.end());
  // Splits the entities by i % 3: 0 is forgotten, 1 gets a watch and 2 is left alone. The checks
  // at the end use the same split.
  for (uint32_t i = 0; i < kEntities; i += 3) od_render_motion_forget_entity(entity(i).entity_key);
  // Uses the handles from the first loop, most of them published long before the last one. The
  // starts are 8 bytes apart with 4 bytes each, so no two watches share a range.
  for (uint32_t i = 1; i < kEntities; i += 3) EXPECT_TRUE(od_render_motion_watch(0x4000 + 8 * i, 4, first[i])) << i;

  // Runs from the last entity to the first, so a lookup that relied on publication order would
  // fail. The decrement inside the test ends the loop at 0 without wrapping the unsigned index.
  for (uint32_t i = kEntities; i-- > 0;) {
    const od_render_motion_handle h = publish(entity(i), scope(kEpoch, kAuthority, 2));
    const MotionRecord* r = nullptr;
    ASSERT_TRUE(od_render_motion_view(&r, h)) << i;
    EXPECT_EQ(r->entity_key, entity(i).entity_key);
    // The import takes the publication's digest on trust: it must be the
    // digest of every byte, the cleared tail included.
    EXPECT_EQ(h.digest, od_render_resource_digest(r, sizeof *r)) << i;
    const MotionEntry zero{};
    for (uint32_t e = r->entry_count; e < OD_RENDER_MOTION_MAX_ENTRIES; ++e)
      ASSERT_EQ(std::memcmp(&r->entries[e], &zero, sizeof zero), 0) << i << " entry " << e;
    // Holds for the forgotten entities as well: their continuity id changes, but the resource
    // identity does not.
    EXPECT_EQ(h.ref.identity_id, first[i].ref.identity_id);  // one identity per entity and scope
  }
  const std::vector<uint64_t> again = continuity_ids();
  for (uint32_t i = 0; i < kEntities; ++i) {
    if (i % 3 == 0)
      EXPECT_GT(again[i], last_continuity) << i;  // a new entity record
    else
      EXPECT_EQ(again[i], continuity[i]) << i;
  }
  EXPECT_EQ(diagnostics().live_records, kEntities);
  EXPECT_EQ(authority().size(), kEntities);
  for (const MotionAuthorityRecord& a : authority()) {
    const uint32_t i = uint32_t((a.entity_key - kEntity) / 0x100);
    // Forgetting dropped nothing here, as the forgotten third never had a watch. Each watched
    // record still has its one range after republication.
    EXPECT_EQ(a.range_count, i % 3 == 1 ? 1u : 0u) << i;  // watches carry over
  }
}

// Forgetting, pruning and reset retire records and their references; the
// continuity counter survives a reset, the publication serial does not.
TEST_F(MotionRecords, ForgetPruneAndReset) {
  const od_render_motion_handle a = publish(source(2));
  // The same entity under a second scope, which makes a record of its own.
  publish(source(2), scope(kEpoch + 1));
  MotionRecord other = source(1);
  other.entity_key = kEntity + 1;
  const od_render_motion_handle c = publish(other);
  od_render_motion_forget_entity(kEntity);
  // Three records were live, so forgetting the entity retired it in both scopes and left only the
  // other entity.
  EXPECT_EQ(diagnostics().live_records, 1u);
  EXPECT_FALSE(resolves(a));
  EXPECT_TRUE(resolves(c));

  // A revoked capability takes the resource with it: pruning drops the entity.
  const uint64_t continuity = authority().at(0).continuity_id;
  publish(source(2));
  // Every record still live was published under this capability, so the prune below has to drop
  // them all.
  EXPECT_EQ(od_render_resource_capability_revoke(capability.kind, capability.holder, capability.capability_id,
                                                 capability.ambient),
            0);
  od_render_motion_prune_authority();
  EXPECT_EQ(diagnostics().live_records, 0u);

  // The old capability is revoked, so a fresh one is needed before anything can be published
  // again.
  capability = resources_test::registered(resources_test::importer_desc(0xC0E0, 3, kAuthority));
  publish(source(2));
  od_render_motion_reset();
  // A reset gives up the array itself, not just the records in it.
  EXPECT_EQ(motion_records_authority_capacity(), 0u);
  publish(source(2));
  const std::vector<MotionAuthorityRecord> live = authority();
  ASSERT_EQ(live.size(), 1u);
  // Counts from one again, although an entity was published just before the reset.
  EXPECT_EQ(live[0].publication_serial, 1u);
  // Three entity records have been created since that id was read: before the revocation, before
  // the reset and after it. A counter that kept going is therefore past continuity + 1, while one
  // that restarted would not be.
  EXPECT_GT(live[0].continuity_id, continuity + 1);
}

// The view checks the repository entry and the record's own rules; only a
// valid record is remembered as valid.
TEST_F(MotionRecords, ViewRefusesWhatIsNotAPublishedValidRecord) {
  const od_render_motion_handle good = publish(source(2));
  const MotionRecord* published = nullptr;
  ASSERT_TRUE(od_render_motion_view(&published, good));
  // A private copy of the published bytes, so they can be altered and imported again without
  // touching the repository's own.
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(published),
                             reinterpret_cast<const uint8_t*>(published) + OD_RENDER_MOTION_RECORD_BYTES);
  // Raw native imports of those bytes (or changed ones) under other ids.
  auto import = [&](uint64_t id, const std::vector<uint8_t>& data, const CapabilityRef& c) {
    // These imports bypass the publication and its checks, which is the only way to get an invalid
    // record into the repository. The handle carries the import's own digest, so it matches the
    // bytes and the view has to judge the content.
    ResourceImport in = resources_test::import_of(id, data, c, 3, kAuthority, OD_RENDER_IMPORT_NATIVE);
    ResourceRef ref{};
    EXPECT_EQ(od_render_resource_import_native(&in, &ref), 0);
    return od_render_motion_handle{ref, in.expected_digest};
  };
  std::vector<uint8_t> invalid = bytes;
  // The low byte of the count on a little-endian machine. The other bytes are zero, so the count
  // becomes 65, one above the limit.
  invalid[4] = 65;  // entry count
  // Eight bytes are missing at the end, so only the size gives it away.
  std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 8);
  struct Case {
    const char* name;
    od_render_motion_handle handle;
    bool resolves;
  };
  const od_render_motion_handle copy = import(0x51, bytes, capability);
  od_render_motion_handle wrong_digest = copy;
  // Id and generation still name the valid copy, so this must fail even once that copy is
  // remembered as valid.
  ++wrong_digest.digest;
  const Case cases[] = {
      {"a valid copy", copy, true},
      {"a zero word", od_render_motion_handle{{copy.ref.identity_id, 0}, copy.digest}, false},
      {"another digest", wrong_digest, false},
      {"an invalid record", import(0x52, invalid, capability), false},
      {"a record of another size", import(0x53, shorter, capability), false},
      {"under the ambient capability", import(0x54, bytes, resources_test::ambient()), false},
  };
  for (int pass = 0; pass < 2; ++pass)  // the second pass answers from the cache where it may
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const MotionRecord* r = nullptr;
      EXPECT_EQ(od_render_motion_view(&r, c.handle), c.resolves ? 1 : 0);
      // A refusal must also leave the caller's pointer null.
      EXPECT_EQ(r != nullptr, c.resolves);
    }
  // Even a good handle is refused when there is nowhere to put the result.
  EXPECT_EQ(od_render_motion_view(nullptr, good), 0);
}

TEST_F(MotionRecords, NotesCountBySlotAndIgnoreSlotsAbove25) {
  // Taken first because the fixture or earlier work may have left counts; the checks are relative
  // to it.
  const MotionDiagnostics before = diagnostics();
  // The first slot past the end, which returns 0. A valid slot returns its count including this
  // note, so its result is at least 1.
  EXPECT_EQ(od_render_motion_note(26, 7), 0u);
  EXPECT_EQ(od_render_motion_note(3, 9), before.counters[3] + 1);
  EXPECT_EQ(od_render_motion_note(25, 0xAB), before.counters[25] + 1);
  const MotionDiagnostics after = diagnostics();
  EXPECT_EQ(after.last_values[3], 9u);
  EXPECT_EQ(after.last_values[25], 0xABu);
  // Passes if the call returns: a null destination must be accepted.
  od_render_motion_diagnostics(nullptr);
}

}  // namespace
