// The IPS, IPS32 and BPS appliers as tables of patches and what they give.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "launcher/core/patching/rom_patch.h"
#include "patch_fixtures.h"

using namespace patch_fixture;

namespace {

// out stays empty when the applier fails, so a refused case expects an empty result.
struct Applied {
  int result;
  Bytes out;
};

using Applier = int (*)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t**, size_t*);

Applied apply(Applier fn, const Bytes& source, const Bytes& patch) {
  // The start value is not null and not a real block: out is read and freed only after a success,
  // when the applier must have replaced it with memory that free accepts.
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  size_t size = 0;
  const int r = fn(source.data(), source.size(), patch.data(), patch.size(), &out, &size);
  Applied a{r, {}};
  if (r) {
    a.out.assign(out, out + size);
    free(out);
  }
  return a;
}

// The buffer grows with zeros up to the end of the text, so with(source, 12, "!") is the 8 source
// bytes, four zeros and the '!'. An empty text only pads: position 10 gives 10 bytes.
Bytes with(Bytes b, size_t at, const std::string& text) {
  if (b.size() < at + text.size()) b.resize(at + text.size(), 0);
  for (size_t i = 0; i < text.size(); ++i) b[at + i] = uint8_t(text[i]);
  return b;
}

TEST(RomPatch, Ips) {
  const Bytes source = bytes("ABCDEFGH");
  Bytes cut = ips({{2, bytes("xyz")}});
  // The patch is 16 bytes: magic 5, offset 3, size 2, data 3, marker 3. After the cut the size
  // still says 3 but only "xy" follows.
  cut.resize(cut.size() - 4);  // the record's last data byte and the marker
  // In the run near 4 GiB the end is 0xFFFFFF00 + 0xFFFF = 0x10000FEFF. Held in 32 bits it would
  // wrap to 0xFEFF and look small, so the case needs the sum to be made in a wider type.
  struct Case {
    const char* name;
    Bytes source, patch;
    int result;
    Bytes out;
  } cases[] = {
      {"one record", source, ips({{2, bytes("xy")}}), 1, bytes("ABxyEFGH")},
      {"a record cut short", source, cut, 0, {}},
      {"no end marker", source, ips({{0, bytes("z")}}, false), 1, bytes("zBCDEFGH")},
      {"far beyond the end", source, ips({{12, bytes("!")}}), 1, with(source, 12, "!")},
      {"a run", source, ips({{1, {}, 3, 'r'}}), 1, bytes("ArrrEFGH")},
      {"a run of 0 beyond the end", source, ips({{10, {}, 0, 'r'}}), 1, with(source, 10, "")},
      {"an empty source", {}, ips({{1, bytes("a")}}), 1, with({}, 1, "a")},
      {"IPS32 with EEOF", source, ips({{6, bytes("32")}}, true, true), 1, bytes("ABCDEF32")},
      {"nothing after the magic", source, bytes("PATCH"), 0, {}},
      {"too short for a marker", source, bytes("PATCHEO"), 0, {}},
      {"another magic", source, bytes("PATCX" "EOF"), 0, {}},
      {"the limit: an IPS32 run near 4 GiB", source, ips({{0xFFFFFF00u, {}, 0xFFFF, 1}}, true, true), 0, {}},
      {"the limit: 512 MiB and one", {}, ips({{512u << 20, bytes("x")}}, true, true), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Applied a = apply(ips_apply, c.source, c.patch);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.out, c.out);
    // No IPS case here shortens the image: records overwrite bytes or extend it.
    if (a.result) {
      EXPECT_GE(a.out.size(), c.source.size());
    }
  }
  uint8_t* out = nullptr;
  size_t size = 0;
  const Bytes p = ips({{0, bytes("a")}});
  // Each call has one thing missing: the source although its size is 4, the place for the output,
  // then the patch.
  EXPECT_EQ(ips_apply(nullptr, 4, p.data(), p.size(), &out, &size), 0);
  EXPECT_EQ(ips_apply(source.data(), source.size(), p.data(), p.size(), nullptr, &size), 0);
  EXPECT_EQ(ips_apply(source.data(), source.size(), nullptr, 0, &out, &size), 0);
}

TEST(RomPatch, Bps) {
  const Bytes source = bytes("ABCDEFGH");
  struct Case {
    std::string name;
    Bytes source, patch;
    int result;
    Bytes out;
  };
  std::vector<Case> cases;
  // Only the seeds whose name starts with "bps" are taken, with no expected output yet; the two
  // assignments below supply it and must run before other cases are relied on by index.
  for (const Seed& s : seeds())
    if (s.name.rfind("bps", 0) == 0) cases.push_back({s.name, s.source, s.patch, 1, {}});
  cases[0].out = bytes("ABzzFGHHHHHH");
  cases[1].out = bytes("qqqq");
  {
    Bps back(source, 3);
    // This copy ends at source position 8, so the next move of -5 leads to 3.
    back.source_copy(1, 7);   // 'H'
    back.source_copy(2, -5);  // from 3: "DE"
    cases.push_back({"a source copy moved back", source, back.finish(bytes("HDE")), 1, bytes("HDE")});
  }
  {
    Bps meta(source, 2, "<meta/>");
    meta.source_read(2);
    cases.push_back({"metadata is skipped", source, meta.finish(bytes("AB")), 1, bytes("AB")});
  }
  {
    // A wrong patch CRC is refused before the 2^40-byte target is allocated.
    Bps huge(source, uint64_t(1) << 40);
    // finish is const, so both cases come from this one builder and differ only in the patch CRC;
    // with the right CRC the size itself has to be refused.
    huge.source_read(1);
    cases.push_back({"a wrong footer CRC", source, huge.finish(bytes("A"), true), 0, {}});
    cases.push_back({"a target of 2^40 bytes", source, huge.finish(bytes("A")), 0, {}});
  }
  {
    // One byte repeated by a target copy: applied at 4 KiB, refused one
    // byte past the limit before the target is allocated (a missing limit
    // would apply it).
    for (const uint64_t size : {uint64_t(4096), uint64_t(ROM_PATCH_MAX_OUTPUT) + 1}) {
      Bps run({}, size);
      run.target_read(bytes("A"));
      // The copy starts at output byte 0 and reads bytes it has just written, so a single 'A'
      // fills the whole target.
      run.target_copy(size - 1, 0);
      // small serves as the expected result too: 1 for 4096 bytes, 0 for the larger size. The
      // target CRC is right in both, so it cannot be the cause of a refusal.
      const bool small = size == 4096;
      cases.push_back({small ? "a run of 4 KiB" : "a target one past the limit", {},
                       run.finish_with_target_crc(crc32_of_run('A', size)), small, small ? Bytes(size, 'A') : Bytes{}});
    }
  }
  {
    // The same footer fault on a patch that would otherwise apply.
    Bps small(source, 2);
    small.source_read(2);
    cases.push_back({"a wrong patch CRC", source, small.finish(bytes("AB"), true), 0, {}});
  }
  {
    Bps early(source, 4);
    // Two of the four promised bytes are produced; the footer carries the CRC of all four.
    early.source_read(2);
    cases.push_back({"actions that stop early", source, early.finish(bytes("ABCD")), 0, {}});
  }
  {
    Bps extra(source, 2);
    extra.source_read(2);
    // The target is already full after two bytes, which leaves '?' over between the last action
    // and the footer.
    extra.raw(bytes("?"));
    cases.push_back({"a byte before the footer", source, extra.finish(bytes("AB")), 0, {}});
  }
  {
    Bps wrong(source, 2);
    // The actions run cleanly and give "AB", but the footer holds the CRC of "AC", so only the
    // check of the finished output can refuse it.
    wrong.source_read(2);
    cases.push_back({"a wrong target CRC", source, wrong.finish(bytes("AC")), 0, {}});
  }
  {
    Bps outside(source, 2);
    outside.source_copy(2, 7);  // 'H' and one past the end
    cases.push_back({"a source copy leaving the source", source, outside.finish(bytes("H?")), 0, {}});
  }
  {
    Bps ahead({}, 2);
    // One byte is out after this, so offset 0 could be copied but offset 1 is not written yet.
    ahead.target_read(bytes("a"));
    ahead.target_copy(1, 1);  // the byte being written
    cases.push_back({"a target copy of the current byte", {}, ahead.finish(bytes("aa")), 0, {}});
  }
  {
    // Both sources are 8 bytes long, so the size in the header matches and the source CRC has to
    // tell them apart.
    Bps other(bytes("XBCDEFGH"), 1);
    other.source_read(1);
    cases.push_back({"another source", source, other.finish(bytes("X")), 0, {}});
  }
  {
    Bps longer(source, 1);
    // Ten bytes without the top bit and then the closing 0x80 make 11 groups of seven bits, 77 in
    // all, while a 64-bit number never needs more than ten groups.
    longer.raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});
    cases.push_back({"an action number of 11 bytes", source, longer.finish(bytes("A")), 0, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Applied a = apply(bps_apply, c.source, c.patch);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.out, c.out);
  }
  // Guards: the magic, at least 19 bytes, a source unless it is empty.
  const Bytes small = with({}, 18, "");
  EXPECT_EQ(apply(bps_apply, source, with(small, 0, "BPS1")).result, 0);
  EXPECT_EQ(apply(bps_apply, source, with(cases[0].patch, 0, "BPS2")).result, 0);
  uint8_t* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(bps_apply(nullptr, 8, cases[0].patch.data(), cases[0].patch.size(), &out, &size), 0);
}

TEST(RomPatch, FormatAndDispatch) {
  const Bytes source = bytes("ABCDEFGH");
  const Bytes ips_patch = ips({{0, bytes("1")}});
  Bps b(source, 1);
  // The BPS target is the single byte "2", so unlike the IPS cases the output is shorter than the
  // source.
  b.target_read(bytes("2"));
  const Bytes bps_patch = b.finish(bytes("2"));
  struct Case {
    Bytes patch;
    int format, result;
    Bytes out;
  } cases[] = {
      {ips_patch, ROM_PATCH_IPS, 1, bytes("1BCDEFGH")},
      {ips({{0, bytes("3")}}, true, true), ROM_PATCH_IPS32, 1, bytes("3BCDEFGH")},
      {bps_patch, ROM_PATCH_BPS, 1, bytes("2")},
      {bytes("BPS1"), ROM_PATCH_BPS, 0, {}},
      {bytes("PATC"), ROM_PATCH_UNKNOWN, 0, {}},
      {bytes("BPS"), ROM_PATCH_UNKNOWN, 0, {}},
      {bytes("UPS1xxxxxxxxxxxxxxxxxxx"), ROM_PATCH_UNKNOWN, 0, {}},
  };
  // Detection and applying are checked apart: "BPS1" alone is recognised as BPS from its magic,
  // yet applying it fails.
  for (const Case& c : cases) {
    // The label is at most the first five bytes; the minimum keeps the range inside patches of
    // three or four bytes.
    SCOPED_TRACE(std::string(c.patch.begin(), c.patch.begin() + std::min<size_t>(5, c.patch.size())));
    EXPECT_EQ(ips_detect_format(c.patch.data(), c.patch.size()), c.format);
    const Applied a = apply(rom_patch_apply, source, c.patch);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.out, c.out);
  }
  // A null patch is reported as unknown even when its stated size is 8.
  EXPECT_EQ(ips_detect_format(nullptr, 8), ROM_PATCH_UNKNOWN);
}

}  // namespace
