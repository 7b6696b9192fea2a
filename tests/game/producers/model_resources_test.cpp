// Model resources against the real resource repository: the identity, the
// two-step publication with its refusals, retirement, the view and the
// scene boundary. Every case ends with no staged import left in the
// repository.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/producers/model/model_resources.h"
#include "resources_fixture.h"

namespace {

using resources_test::Resources;

// The owner capability is registered with this kind and token and each request repeats them, so
// changing the token alone asks for a scope the capability does not cover.
constexpr uint32_t kAccessKind = 2;
constexpr uint64_t kAccessToken = 0x5C0FE;
constexpr uint64_t kHolder = 0x0DE1;

// A guest model block, the source range within it and the owner capability
// that names the range.
struct Model {
  std::vector<uint8_t> guest = resources_test::bytes(0x100, 3);
  std::vector<uint8_t> derived = resources_test::bytes(0x60, 9);
  ModelResourceSource source{};

  Model() {
    source.owner = kHolder;
    source.kind = OD_RENDER_CAPABILITY_OWNER;
    for (int i = 0; i < 32; ++i) source.content_digest[i] = uint8_t(0xA0 + i);
    // The range is bytes 0x40 to 0xBF of the 0x100-byte block. The slack behind it lets a case
    // shift the source pointer by one byte and still read 0x80 bytes inside the vector.
    source.range_offset = 0x40;
    source.range_length = 0x80;
    source.range_digest = od_render_resource_digest(range(), source.range_length);
    ResourceCapabilityDesc d = resources_test::owner_desc(kHolder, kAccessKind, kAccessToken);
    // The capability must repeat the source: content digest as its identity, offset as its
    // locator, then the length and digest of the range. Begin answers 2 once the source's offset
    // differs from this locator.
    std::memcpy(d.resource_identity.bytes, source.content_digest, 32);
    d.locator = source.range_offset;
    d.resource_size = source.range_length;
    d.resource_digest = source.range_digest;
    const CapabilityRef ref = resources_test::registered(d);
    // The token exists only after registration, so the source is incomplete until here.
    source.token = ref.capability_id;
  }
  const uint8_t* range() const { return guest.data() + 0x40; }

  // The request points into this model's vectors, so the model must outlive it, and a later write
  // to guest shows through source_bytes. The case that rewrites a byte before commit depends on
  // that.
  ModelResourcePublish request() const {
    ModelResourcePublish r{};
    r.source = source;
    r.owner = source.owner;
    r.access_kind = kAccessKind;
    r.access_token = kAccessToken;
    r.source_bytes = range();
    r.source_length = source.range_length;
    r.resource_bytes = derived.data();
    r.resource_length = derived.size();
    r.resource_digest = od_render_resource_digest(derived.data(), derived.size());
    return r;
  }
};

// A refused source fails the test but does not stop it: the id is then taken from whatever the
// identity holds.
uint64_t identity_id(const ModelResourceSource& s) {
  ResourceIdentity id{};
  EXPECT_EQ(od_render_model_resource_identity(&s, &id), 0);
  return od_render_resource_identity_id(&id);
}

// Asks the repository and not the model view, so an import that is staged but not yet committed
// counts as present.
bool repository_has(uint64_t id, uint64_t serial) {
  ResourceView v{};
  return od_render_resource_view(id, serial, &v) == 0;
}

class ModelResources : public Resources {
 protected:
  void SetUp() override {
    Resources::SetUp();
    od_render_model_resources_reset();
  }
  void TearDown() override {
    // Whatever a case leaves pending, reset ends it; no case may leave a
    // staged import of its own behind before that.
    const RepositoryDiagnostics d = resources_test::diagnostics();
    // The counters are cumulative: each staged import must have ended in a commit or a
    // cancellation. The scene boundary case stages two, commits one and leaves the other to the
    // boundary, so 2 == 1 + 1.
    EXPECT_EQ(d.staged_imports, d.commits + d.cancellations) << "a staged import was left behind";
    od_render_model_resources_reset();
    Resources::TearDown();
  }
};

TEST_F(ModelResources, IdentityDependsOnTheRangeNotTheOwner) {
  Model m;
  ModelResourceSource other_owner = m.source, other_offset = m.source;
  // Two holders of the same content share one resource id, while the same content read from 0x44
  // instead of 0x40 is another resource.
  other_owner.owner = kHolder + 1;
  other_owner.token += 5;
  other_offset.range_offset += 4;
  EXPECT_EQ(identity_id(m.source), identity_id(other_owner));
  EXPECT_NE(identity_id(m.source), identity_id(other_offset));

  ResourceIdentity id{};
  ModelResourceSource bad = m.source;
  // ~0 + 0x80 wraps to 0x7F, which would pass for a small, valid end if only the sum were tested.
  bad.range_offset = ~0ull;  // offset + length overflows
  EXPECT_EQ(od_render_model_resource_identity(&bad, &id), 1);
  bad = m.source;
  // The owner does not affect the id, yet a zero one still makes the source invalid.
  bad.owner = 0;
  EXPECT_EQ(od_render_model_resource_identity(&bad, &id), 1);
}

// Begin refuses before anything is staged.
TEST_F(ModelResources, BeginRefusals) {
  Model m;
  struct Case {
    const char* name;
    std::function<void(ModelResourcePublish&)> change;
    int expected;
  };
  // In these cases 1 is a malformed field, 2 a capability that does not cover the request, 3 an
  // owner mismatch, 4 and 5 a digest that fails for the source or the resource bytes. A zero
  // source owner also differs from r.owner but answers 2, so it is caught before the owners are
  // compared.
  const Case cases[] = {
      {"zero source owner", [](ModelResourcePublish& r) { r.source.owner = 0; }, 2},
      {"zero token", [](ModelResourcePublish& r) { r.source.token = 0; }, 1},
      {"kind 3", [](ModelResourcePublish& r) { r.source.kind = 3; }, 1},
      {"source length differs", [](ModelResourcePublish& r) { r.source_length -= 1; }, 1},
      {"access kind 6", [](ModelResourcePublish& r) { r.access_kind = 6; }, 1},
      {"zero access token", [](ModelResourcePublish& r) { r.access_token = 0; }, 1},
      {"owner mismatch", [](ModelResourcePublish& r) { r.owner += 1; }, 3},
      {"capability names another range", [](ModelResourcePublish& r) { r.source.range_offset += 4; }, 2},
      {"capability of another scope", [](ModelResourcePublish& r) { r.access_token += 1; }, 2},
      {"source bytes off their digest", [](ModelResourcePublish& r) { r.source_bytes = (const uint8_t*)r.source_bytes + 1; }, 4},
      {"resource bytes off their digest", [](ModelResourcePublish& r) { r.resource_digest ^= 1; }, 5},
  };
  for (const Case& c : cases) {
    ModelResourcePublish r = m.request();
    c.change(r);
    ModelResourcePending p{};
    EXPECT_EQ(od_render_model_resource_publish_begin(&r, &p), c.expected) << c.name;
  }
  ModelResourcePending p{};
  EXPECT_EQ(od_render_model_resource_publish_begin(nullptr, &p), 2);
  // None of the refused calls may stage anything, not even an import dropped again before
  // returning.
  EXPECT_EQ(resources_test::diagnostics().staged_imports, 0u);
}

TEST_F(ModelResources, BeginTwiceConflicts) {
  Model m;
  const ModelResourcePublish r = m.request();
  ModelResourcePending first{}, second{};
  ASSERT_EQ(od_render_model_resource_publish_begin(&r, &first), 0);
  // The first import is still pending, so the same source is refused. The refusal leaves that
  // import intact, as the successful cancel shows.
  EXPECT_EQ(od_render_model_resource_publish_begin(&r, &second), 8);
  EXPECT_EQ(od_render_model_resource_publish_cancel(&first), 0);
  EXPECT_FALSE(repository_has(first.resource_id, first.serial));
  EXPECT_EQ(od_render_model_resource_publish_cancel(&first), 7);
}

TEST_F(ModelResources, SourceChangedBeforeCommitDropsTheImport) {
  Model m;
  const ModelResourcePublish r = m.request();
  ModelResourcePending p{};
  ASSERT_EQ(od_render_model_resource_publish_begin(&r, &p), 0);
  ASSERT_TRUE(repository_has(p.resource_id, p.serial));
  m.guest[0x40 + 7] ^= 0x55;  // the guest rewrote a byte of the range
  ModelResourceCommitted c{};
  // Commit is handed no bytes: it checks the source range again, and one changed byte is enough to
  // drop the staged import.
  EXPECT_EQ(od_render_model_resource_publish_commit(&c, &p), 4);
  EXPECT_FALSE(repository_has(p.resource_id, p.serial));
  // The failed check used up the slot, so another attempt has to start from begin.
  EXPECT_EQ(od_render_model_resource_publish_commit(&c, &p), 7);
}

TEST_F(ModelResources, CommitViewAndRetire) {
  Model m;
  const ModelResourcePublish r = m.request();
  ModelResourcePending p{};
  ASSERT_EQ(od_render_model_resource_publish_begin(&r, &p), 0);
  // The id follows from the source alone and can be computed before anything is published.
  EXPECT_EQ(p.resource_id, identity_id(m.source));
  EXPECT_EQ(od_render_model_resource_publish_commit(nullptr, &p), 1);  // the slot stays
  ModelResourceCommitted c{};
  ASSERT_EQ(od_render_model_resource_publish_commit(&c, &p), 0);
  EXPECT_EQ(c.resource_id, p.resource_id);
  EXPECT_EQ(c.serial, p.serial);
  EXPECT_EQ(c.resource_digest, r.resource_digest);
  EXPECT_EQ(c.owner, kHolder);

  ModelResourceView v{};
  ASSERT_EQ(od_render_model_resource_view(c.resource_id, c.serial, &v), 0);
  EXPECT_EQ(v.resource.state, OD_RENDER_RESOURCE_PUBLISHED);
  EXPECT_EQ(v.resource.current, 1);
  EXPECT_EQ(v.resource.size, m.derived.size());
  EXPECT_EQ(0, std::memcmp(v.resource.data, m.derived.data(), m.derived.size()));
  EXPECT_EQ(v.kind, 1u);
  EXPECT_EQ(0, std::memcmp(v.content_digest, m.source.content_digest, 32));
  EXPECT_EQ(v.range_offset, 0x40u);
  EXPECT_EQ(v.range_length, 0x80u);
  EXPECT_EQ(v.owner, kHolder);
  EXPECT_EQ(od_render_model_resource_view(c.resource_id, c.serial, nullptr), 1);
  // The serial must match exactly; a neighbouring one is not resolved to the current publication.
  EXPECT_EQ(od_render_model_resource_view(c.resource_id, c.serial + 1, &v), 7);  // repository: not found

  EXPECT_EQ(od_render_model_resource_retire_current(c.resource_id + 1, c.serial), 7);
  // Serial 0 is refused as an invalid argument, whereas an unknown id is merely not found.
  EXPECT_EQ(od_render_model_resource_retire_current(c.resource_id, 0), 1);
  // The view taken above does not keep the resource alive, so its data pointer is no hold on the
  // bytes.
  EXPECT_EQ(od_render_model_resource_retire_current(c.resource_id, c.serial), 0);
  EXPECT_FALSE(repository_has(c.resource_id, c.serial));  // no reference held: freed

  // The record is reused by the next commit of the same source.
  ASSERT_EQ(od_render_model_resource_publish_begin(&r, &p), 0);
  // Commit fills c again, and the view has to be asked with this publication's serial, not the
  // retired one.
  ASSERT_EQ(od_render_model_resource_publish_commit(&c, &p), 0);
  EXPECT_EQ(od_render_model_resource_view(c.resource_id, c.serial, &v), 0);
}

TEST_F(ModelResources, SceneBoundaryEndsPendingPublications) {
  Model m;
  const ModelResourcePublish r = m.request();
  ModelResourcePending committed{}, pending{};
  ModelResourceCommitted c{};
  ASSERT_EQ(od_render_model_resource_publish_begin(&r, &committed), 0);
  ASSERT_EQ(od_render_model_resource_publish_commit(&c, &committed), 0);
  // The source is unchanged, so this import has the same id as the committed one and differs by
  // serial and content. A committed record does not block a new begin; only a pending one does.
  ModelResourcePublish other = r;
  other.resource_bytes = m.guest.data();
  other.resource_length = 0x20;
  other.resource_digest = od_render_resource_digest(m.guest.data(), 0x20);
  ASSERT_EQ(od_render_model_resource_publish_begin(&other, &pending), 0);
  ASSERT_TRUE(repository_has(pending.resource_id, pending.serial));

  od_render_model_resources_scene_boundary();
  EXPECT_FALSE(repository_has(pending.resource_id, pending.serial));
  ModelResourceCommitted out{};
  // The boundary ended the import and its slot together, so neither commit nor cancel finds
  // anything.
  EXPECT_EQ(od_render_model_resource_publish_commit(&out, &pending), 7);
  EXPECT_EQ(od_render_model_resource_publish_cancel(&pending), 7);
  // Committed records are the boundary's to leave alone.
  ModelResourceView v{};
  EXPECT_EQ(od_render_model_resource_view(c.resource_id, c.serial, &v), 0);

  // Reset goes further than the boundary and drops committed records too.
  od_render_model_resources_reset();
  EXPECT_EQ(od_render_model_resource_view(c.resource_id, c.serial, &v), 7);
}

}  // namespace
