// The repository under concurrent readers: four reader threads acquire
// snapshots of the current generations, check the digest of the bytes they
// view and release, while this thread imports, commits, replaces and
// invalidates generations of the same identities. At the end every use is
// released, nothing was over-released, and every entry without uses is gone.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "resources_fixture.h"

using namespace resources_test;

namespace {

constexpr uint64_t kScope = 0x7E57;
constexpr int kIdentities = 6;

// The current generation of each identity as the guest thread last set it,
// with its digest (0 while none).
struct Published {
  std::atomic<uint64_t> generation{0};
  std::atomic<uint64_t> digest{0};
};

using RepositoryThreads = Resources;

TEST_F(RepositoryThreads, ReadersAgainstImportsAndInvalidations) {
  Published published[kIdentities];
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> views{0}, bad_digests{0}, release_failures{0};

  auto reader = [&](int seed) {
    uint32_t x = uint32_t(seed) * 2654435761u;
    while (!stop.load(std::memory_order_relaxed)) {
      x = x * 1664525u + 1013904223u;
      const int i = int(x >> 16) % kIdentities;
      const uint64_t id = 0x1000 + uint64_t(i), generation = published[i].generation.load();
      const uint64_t digest = published[i].digest.load();
      if (!generation || od_render_resource_acquire_snapshot(id, generation, digest)) continue;
      ResourceView v;
      if (od_render_resource_view(id, generation, &v) == 0) {
        if (od_render_resource_digest(v.data, v.size) != v.digest || v.digest != digest) ++bad_digests;
        ++views;
      }
      if (od_render_resource_release(id, generation)) ++release_failures;
    }
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) readers.emplace_back(reader, t + 1);

  CapabilityRef cap = registered(owner_desc(0x71, 3, kScope));
  std::vector<uint8_t> data(4096);
  for (int round = 0; round < 3010; ++round) {  // the last invalidation at 2999
    const int i = round % kIdentities;
    for (size_t k = 0; k < data.size(); k += 97) data[k] = uint8_t(round + k);
    const uint64_t id = 0x1000 + uint64_t(i);
    ResourceImport in = import_of(id, data, cap, 3, kScope, round % 3 ? OD_RENDER_IMPORT_NATIVE : OD_RENDER_IMPORT_STAGED);
    ResourceRef r{};
    int code = round % 3 ? od_render_resource_import_native(&in, &r) : od_render_resource_import_begin(&in, &r);
    if (code == 0 && round % 3 == 0) code = od_render_resource_import_commit(r.identity_id, r.generation);
    if (code) {
      ADD_FAILURE() << "import refused with " << code << " in round " << round;
      break;
    }
    published[i].digest.store(in.expected_digest);
    published[i].generation.store(r.generation);
    if (round % 500 == 499) {
      // Everything of class 3 ends; readers keep what they hold.
      for (Published& p : published) p.generation.store(0);
      od_render_resource_invalidate_scene_boundary();
      cap = registered(owner_desc(0x71, 3, kScope));
    }
  }
  // Under load the readers may not have run yet: the last round left every
  // identity published, so let them view before they stop.
  for (int wait = 0; wait < 100000 && views.load() == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  stop = true;
  for (std::thread& t : readers) t.join();

  EXPECT_GT(views.load(), 0u);
  EXPECT_EQ(bad_digests.load(), 0u);
  EXPECT_EQ(release_failures.load(), 0u);
  const RepositoryDiagnostics d = diagnostics();
  EXPECT_EQ(d.over_releases, 0u);
  EXPECT_EQ(d.entries_with_uses, 0u);
  EXPECT_EQ(d.entries_in_use, uint64_t(kIdentities));  // only the current generations remain
}

}  // namespace
