/*
 * Builds repeatable inputs for the resource tests and empties the shared state around each test.
 * Byte images made from an index are hashed into artifacts, and the same artifacts go into the
 * catalogue rows and, by default, the capability descriptions, so the digests on both sides agree.
 * A description becomes a reference by being registered, and an import then carries that reference
 * together with a pointer to the caller's bytes.
 */
#include "resources_fixture.h"

#include <cstring>

#include "runtime/core/util/checksum.h"

namespace {

std::vector<uint8_t> image_bytes(int i) {
  std::vector<uint8_t> b(96 + 32 * i);
  // Image 0 has 96 bytes starting 1, 8, 15 and image 1 has 128 starting 14, 21, 28, so size and
  // digest both differ.
  for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t(k * 7 + i * 13 + 1);
  return b;
}

UiOwnerCatalogRow row(uint32_t owner, uint32_t routine, int image) {
  UiOwnerCatalogRow r{owner, routine, 0, 0, 0, {}};
  // A negative index has no bytes to hash: the digest keeps its zeros and a literal range is used,
  // which contains kRoutineNoDigest.
  if (image >= 0) {
    const ArtifactIdentity a = resources_test::image_artifact(image);
    r.image_base = a.image_base;
    r.image_size = a.image_size;
    std::memcpy(r.image_digest, a.image_digest, 32);
  } else {
    r.image_base = 0x801C5000;
    r.image_size = 0x25908;
  }
  return r;
}

}  // namespace

// The test's catalogue in place of the program's.
const UiOwnerCatalogRow od_render_ui_owner_catalog[] = {
    row(resources_test::kOwnerA, resources_test::kRoutineA, 0),
    row(resources_test::kOwnerB, resources_test::kRoutineB, 1),
    row(resources_test::kOwnerB, resources_test::kRoutineB2, 1),
    row(resources_test::kOwnerNoDigest, resources_test::kRoutineNoDigest, -1),
};
// Must equal the number of rows above.
const uint32_t od_render_ui_owner_catalog_count = 4;

namespace resources_test {

ArtifactIdentity image_artifact(int i) {
  const std::vector<uint8_t> b = image_bytes(i);
  ArtifactIdentity a{i == 0 ? 0x80010000u : 0x801E4000u, uint32_t(b.size()), 0, {}};
  psx_sha256_compute(b.data(), b.size(), a.image_digest);
  return a;
}

ResourceIdentity identity(uint64_t id, uint8_t salt) {
  ResourceIdentity r{};
  // The id goes in lowest byte first; the tail depends only on the salt, so one id with two salts
  // gives two identities.
  for (int i = 0; i < 8; ++i) r.bytes[i] = uint8_t(id >> (8 * i));
  for (int i = 8; i < 32; ++i) r.bytes[i] = uint8_t(i + salt);
  return r;
}

ResourceCapabilityDesc owner_desc(uint64_t holder, uint32_t lifetime_class, uint64_t owner_scope,
                                  const ArtifactIdentity& artifact, uint32_t authority) {
  ResourceCapabilityDesc d{};
  d.kind = OD_RENDER_CAPABILITY_OWNER;
  d.holder = holder;
  d.authority_level = authority;
  d.lifetime_class = lifetime_class;
  d.owner_scope = owner_scope;
  d.artifact = artifact;
  d.access = 1;
  return d;
}

ResourceCapabilityDesc importer_desc(uint64_t holder, uint32_t lifetime_class, uint64_t owner_scope,
                                     const ArtifactIdentity& importer, uint32_t authority) {
  ResourceCapabilityDesc d{};
  d.kind = OD_RENDER_CAPABILITY_IMPORTER;
  d.holder = holder;
  d.authority_level = authority;
  d.lifetime_class = lifetime_class;
  d.owner_scope = owner_scope;
  d.access = 3;
  d.resource_identity = identity(0x1D);
  d.locator = 5 * 1024 + 7;
  d.importer_artifact = importer;
  return d;
}

CapabilityRef registered(const ResourceCapabilityDesc& d) {
  CapabilityRef r{};
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(od_render_resource_capability_register(&d, &r), 0);
  return r;
}

CapabilityRef ambient() { return CapabilityRef{0, 0, 0, 1}; }

std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + seed);
  return b;
}

ResourceImport import_of(uint64_t id, const std::vector<uint8_t>& data, const CapabilityRef& c,
                         uint32_t lifetime_class, uint64_t owner_scope, uint32_t mode, uint32_t kind) {
  ResourceImport in{};
  in.identity_id = id;
  in.kind = kind;
  in.lifetime_class = lifetime_class;
  in.owner_scope = owner_scope;
  in.mode = mode;
  in.capability = c;
  // Only the pointer is stored, so the vector must outlive the use of the import.
  in.data = data.data();
  in.size = data.size();
  in.expected_digest = od_render_resource_digest(data.data(), data.size());
  in.identity = identity(id);
  return in;
}

RepositoryDiagnostics diagnostics() {
  RepositoryDiagnostics d{};
  od_render_resource_repository_diagnostics(&d);
  return d;
}

void Resources::SetUp() {
  // Also done before the test, so that nothing left by earlier code in the process counts.
  od_render_ui_resources_reset();
  od_render_surface_graph_reset();
  od_render_resource_repository_reset();
}

void Resources::TearDown() {
  od_render_ui_resources_reset();
  od_render_surface_graph_reset();
  od_render_resource_repository_reset();
}

}  // namespace resources_test
