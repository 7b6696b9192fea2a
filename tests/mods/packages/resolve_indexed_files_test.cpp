// Indexed-file slots over plans made by hand with payload files on disk:
// supersession, cycles, composition, duplicates, the size limit and the
// combination with other disc changes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/mod_files.h"

namespace {

using namespace mod_test;
using IndexedFile = ModResolution::IndexedFile;

// Two expected digests that differ. Entries share the first unless a case wants a guard that
// disagrees.
const std::string kStock(64, 'e'), kOtherStock(64, 'f');

// Entries whose payload is `text`, written under `dir` once per text.
struct Entries {
  // Held by reference, so the folder must outlive the helper; in the loop below it does.
  const TempDir& dir;
  // The defaults put each entry into the slot fmt:12 with the same expected digest, so a case
  // names just the property in which its entries differ.
  IndexedFile make(const std::string& package, const std::string& text, const std::string& expected = kStock,
                   std::vector<std::string> supersedes = {}, const std::string& compose = "",
                   const std::string& format = "fmt", uint32_t index = 12) const {
    // The file is named after its text, so two entries with the same text share one file and one
    // digest.
    const fs::path path = dir.write("payload-" + text, text);
    IndexedFile f;
    f.format = format;
    f.index = index;
    // The digest and the size below are the real ones of the file, so the payload passes the check
    // on loading unless a case changes the file afterwards.
    f.sha256 = mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    f.expected_sha256 = expected;
    f.package_id = package;
    f.feature_id = "f";
    f.supersedes = std::move(supersedes);
    f.compose = compose;
    f.path = path;
    f.size = text.size();
    return f;
  }
};

// Shows the loaded bytes, not the path. An entry that is kept but could not be loaded therefore
// ends in a blank, as in "a fmt:12 ".
std::string kept_text(const ModResolution& plan) {
  std::string out;
  for (const IndexedFile& f : plan.indexed_files)
    out += f.package_id + " " + f.format + ":" + std::to_string(f.index) + " " +
           std::string(f.payload.begin(), f.payload.end()) + "\n";
  return out;
}

// `make` gets the helper as well as the plan because its entries need payload files in the folder
// of the running case.
struct SlotCase {
  const char* name;
  std::function<void(const Entries&, ModResolution&)> make;
  std::string kept;
  std::vector<std::string> errors;  // in order, diagnostics' messages included
  std::vector<std::string> diagnostics;
};

TEST(ResolveIndexedFiles, Slots) {
  const std::string slot = "indexed_file:fmt:12";
  // The first two cases swap the entries to show that supersession does not depend on their order.
  // Where two packages bring the same payload, the first entry stays and the second is dropped
  // without an error.
  const std::vector<SlotCase> cases = {
      {"b supersedes a, a first",
       [](const Entries& e, ModResolution& p) { p.indexed_files = {e.make("a", "A"), e.make("b", "B", kStock, {"a"})}; },
       "b fmt:12 B\n", {}, {}},
      {"b supersedes a, b first",
       [](const Entries& e, ModResolution& p) { p.indexed_files = {e.make("b", "B", kStock, {"a"}), e.make("a", "A")}; },
       "b fmt:12 B\n", {}, {}},
      {"different expected digests",
       [](const Entries& e, ModResolution& p) {
         // b claims to supersede a but expects other stock bytes. The guard is decisive: b is
         // refused and a stays.
         p.indexed_files = {e.make("a", "A"), e.make("b", "B", kOtherStock, {"a"})};
       },
       "a fmt:12 A\n", {"b/f has an incompatible guard at " + slot + " with a/f"},
       {"b/f has an incompatible guard at " + slot + " with a/f | " + slot + " | b/f | a/f"}},
      {"a three-way cycle",
       [](const Entries& e, ModResolution& p) {
         // Each entry is superseded by another one, a by c, b by a and c by b, so none is left to
         // keep. The cycle gives an error but no diagnostic, since it does not come down to one
         // pair.
         p.indexed_files = {e.make("a", "A", kStock, {"b"}), e.make("b", "B", kStock, {"c"}),
                            e.make("c", "C", kStock, {"a"})};
       },
       "", {"indexed-file supersession cycle at " + slot}, {}},
      {"mutual supersession, then the compatibility step",
       [](const Entries& e, ModResolution& p) {
         // Two entries that name each other are reported as a pair, not as a cycle. Neither is
         // removed for it, so they go on to the compatibility step, where b collides with a; hence
         // two errors and a kept.
         p.indexed_files = {e.make("a", "A", kStock, {"b"}), e.make("b", "B", kStock, {"a"})};
       },
       "a fmt:12 A\n",
       {"a/f and b/f mutually supersede each other at " + slot, "b/f collides at " + slot + " with a/f"},
       {"a/f and b/f mutually supersede each other at " + slot + " | " + slot + " | a/f | b/f",
        "b/f collides at " + slot + " with a/f | " + slot + " | b/f | a/f"}},
      {"compose ids m, m, n",
       [](const Entries& e, ModResolution& p) {
         // Entries with the same compose id may share a slot, so a and b both stay. c carries
         // another id and is compared with the first one kept, which is why the message names a
         // and not b.
         p.indexed_files = {e.make("a", "A", kStock, {}, "m"), e.make("b", "B", kStock, {}, "m"),
                            e.make("c", "C", kStock, {}, "n")};
       },
       "a fmt:12 A\nb fmt:12 B\n", {"c/f collides at " + slot + " with a/f"},
       {"c/f collides at " + slot + " with a/f | " + slot + " | c/f | a/f"}},
      {"the same payload from two packages",
       [](const Entries& e, ModResolution& p) { p.indexed_files = {e.make("a", "S"), e.make("b", "S")}; },
       "a fmt:12 S\n", {}, {}},
      {"slots regrouped in the order of their first entries",
       [](const Entries& e, ModResolution& p) {
         // Index 2 was seen first, so its entries a and c come before b of index 1, although b
         // stood between them. d has no compose id and cannot join the slot that a opened.
         p.indexed_files = {e.make("a", "A", kStock, {}, "k", "fmt", 2), e.make("b", "B", kStock, {}, "", "fmt", 1),
                            e.make("c", "C", kStock, {}, "k", "fmt", 2), e.make("d", "D", kStock, {}, "", "fmt", 2)};
       },
       "a fmt:2 A\nc fmt:2 C\nb fmt:1 B\n", {"d/f collides at indexed_file:fmt:2 with a/f"},
       {"d/f collides at indexed_file:fmt:2 with a/f | indexed_file:fmt:2 | d/f | a/f"}},
      {"a payload changed after the check",
       [](const Entries& e, ModResolution& p) {
         // The digests are taken here, before the file is changed.
         p.indexed_files = {e.make("a", "A"), e.make("b", "B", kStock, {}, "", "fmt", 1)};
         // The new text is as long as the old one, so the size still fits and the digest alone
         // gives the change away. The entry stays in the plan with an empty payload, and b loads
         // all the same.
         e.dir.write("payload-A", "Z");
       },
       "a fmt:12 \nb fmt:1 B\n", {"a/f: indexed file payload changed after installation"}, {}},
      {"two formats",
       [](const Entries& e, ModResolution& p) {
         // b and c have the same index but different formats, so they do not meet in a slot. Just
         // the first mismatch, a with b, is reported; the third format adds no message.
         p.indexed_files = {e.make("a", "A"), e.make("b", "B", kStock, {}, "", "other", 1),
                            e.make("c", "C", kStock, {}, "", "third", 1)};
       },
       "a fmt:12 A\nb other:1 B\nc third:1 C\n", {"a/f cannot combine indexed-file format fmt with b/f format other"},
       {"a/f cannot combine indexed-file format fmt with b/f format other | indexed_format:fmt:other | a/f | b/f"}},
      {"with a disc_user write",
       [](const Entries& e, ModResolution& p) {
         p.indexed_files = {e.make("a", "A")};
         // The main_exe write stands first and is passed over: the diagnostic names w/y, the
         // disc_user write.
         p.writes = {{ModPatchTarget::MainExe, 0x80010000, {0}, {1}, {}, "m", "x"},
                     {ModPatchTarget::DiscUser, 16, {0}, {1}, {}, "w", "y"}};
         // The derived disc would be refused on its own too, but the disc patch is found first and
         // only one error is given.
         p.derived_discs = {{"vcdiff", "", "", 1, "", "d"}};
       },
       "a fmt:12 A\n", {"indexed-file plans cannot be combined with disc patches, overlays, or derived discs"},
       {"indexed-file plans cannot be combined with disc patches, overlays, or derived discs | indexed_file:disc_patch | "
        "a/f | w/y"}},
      {"with a main_exe write only", [](const Entries& e, ModResolution& p) {
         // A write to the executable does not touch the disc image, so it may stand beside indexed
         // files.
         p.indexed_files = {e.make("a", "A")};
         p.writes = {{ModPatchTarget::MainExe, 0x80010000, {0}, {1}, {}, "m", "x"}};
       },
       "a fmt:12 A\n", {}, {}},
      {"with an overlay",
       [](const Entries& e, ModResolution& p) {
         // The overlay gets the same message as a disc patch; the slot text of the diagnostic,
         // indexed_file:overlay, tells them apart.
         p.indexed_files = {e.make("a", "A")};
         p.overlays = {{ModPatchTarget::DiscRaw, 0, {1}, "", "", "o", "z"}};
       },
       "a fmt:12 A\n", {"indexed-file plans cannot be combined with disc patches, overlays, or derived discs"},
       {"indexed-file plans cannot be combined with disc patches, overlays, or derived discs | indexed_file:overlay | "
        "a/f | o/z"}},
      {"with a derived disc",
       [](const Entries& e, ModResolution& p) {
         p.indexed_files = {e.make("a", "A")};
         // A derived disc has a package but no feature here, and the diagnostic fills the gap with
         // "legacy".
         p.derived_discs = {{"vcdiff", "", "", 1, "", "d"}};
       },
       "a fmt:12 A\n", {"indexed-file plans cannot be combined with disc patches, overlays, or derived discs"},
       {"indexed-file plans cannot be combined with disc patches, overlays, or derived discs | "
        "indexed_file:derived_disc | a/f | d/legacy"}},
  };
  for (const SlotCase& c : cases) {
    TempDir dir;
    ModResolution plan;
    c.make(Entries{dir}, plan);
    // Runs on the hand-made plan directly, without a manager, so nothing but the cross checks can
    // account for the result.
    mod_resolve_cross_checks(plan);
    EXPECT_EQ(kept_text(plan), c.kept) << c.name;
    EXPECT_EQ(plan.errors, c.errors) << c.name;
    EXPECT_EQ(diagnostics_text(plan), c.diagnostics) << c.name;
  }
}

// Three accepted payloads of 200 MiB each in sparse files: the first two
// load, the third is refused by the 512 MiB limit and stays empty.
TEST(ResolveIndexedFiles, TotalPayloadLimit) {
  // 209715200 bytes. Two payloads make 400 MiB and fit under 512, while the third would bring the
  // sum to 600.
  constexpr uint64_t kSize = 200ull << 20;
  // The SHA-256 of 200 MiB of zero bytes.
  const std::string kZeros = "72abf2ca8f36943ebe2e49ca3a51d409ca5f0bfcffab6c9d25643c17c32889da";
  TempDir dir;
  ModResolution plan;
  for (uint32_t i = 0; i < 3; ++i) {
    const fs::path path = dir / ("zeros" + std::to_string(i));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Growing an empty file this way leaves a hole that reads as zeros, so its digest is known and
    // hardly any disk space is used.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
    ::close(fd);
    IndexedFile f;
    f.format = "fmt";
    // An index of its own gives each entry its own slot; in a shared one the equal payloads would
    // be dropped as duplicates and the limit never reached.
    f.index = i;
    f.sha256 = kZeros;
    f.expected_sha256 = kStock;
    f.package_id = "p";
    f.feature_id = "f";
    f.path = path;
    f.size = kSize;
    plan.indexed_files.push_back(f);
  }
  mod_resolve_cross_checks(plan);
  EXPECT_EQ(plan.errors, std::vector<std::string>{"resolved active indexed-file payloads exceed the size limit"});
  // The refused entry is not removed; what marks it is the error and its empty payload.
  ASSERT_EQ(plan.indexed_files.size(), 3u);
  EXPECT_EQ(plan.indexed_files[0].payload.size(), kSize);
  EXPECT_EQ(plan.indexed_files[1].payload.size(), kSize);
  EXPECT_TRUE(plan.indexed_files[2].payload.empty());
}

}  // namespace
