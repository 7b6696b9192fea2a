// Shared set-up of the resource tests: the test's own UI owner catalogue
// (small byte images made here, their SHA-256 as digests), capabilities and
// imports built from a few fields, and a clean repository, graph and font
// set per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"

namespace resources_test {

// Catalogue rows of the fixture: image 0 (owner 1, routine 0x80033558,
// base 0x80010000), image 1 (owner 5, routines 0x801E5924 and 0x80073538,
// base 0x801E4000), and a row of owner 7 whose image has no digest.
constexpr uint32_t kOwnerA = 1, kRoutineA = 0x80033558;
constexpr uint32_t kOwnerB = 5, kRoutineB = 0x801E5924, kRoutineB2 = 0x80073538;
constexpr uint32_t kOwnerNoDigest = 7, kRoutineNoDigest = 0x801C62A8;
// The artifact of fixture image i (0 or 1), as the catalogue holds it.
ArtifactIdentity image_artifact(int i);

ResourceIdentity identity(uint64_t id, uint8_t salt = 0);

// Descriptions: an owner capability (kind 1) for an artifact, an importer
// capability (kind 2) whose importer artifact is given.
ResourceCapabilityDesc owner_desc(uint64_t holder, uint32_t lifetime_class, uint64_t owner_scope,
                                  const ArtifactIdentity& artifact = image_artifact(0), uint32_t authority = 2);
ResourceCapabilityDesc importer_desc(uint64_t holder, uint32_t lifetime_class, uint64_t owner_scope,
                                     const ArtifactIdentity& importer = image_artifact(1), uint32_t authority = 2);
CapabilityRef registered(const ResourceCapabilityDesc& d);
CapabilityRef ambient();

// An import of bytes (kept alive by the caller) with the digest filled in.
ResourceImport import_of(uint64_t id, const std::vector<uint8_t>& bytes, const CapabilityRef& c,
                         uint32_t lifetime_class = 2, uint64_t owner_scope = 0x5C0FE, uint32_t mode = 1,
                         uint32_t kind = 2);
std::vector<uint8_t> bytes(size_t n, uint8_t seed);

RepositoryDiagnostics diagnostics();

// The results of calls made in order (a braced list is evaluated left to
// right), ORed.
inline int all(std::initializer_list<int> codes) {
  int r = 0;
  for (int c : codes) r |= c;
  return r;
}

// Everything back to empty.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace resources_test
