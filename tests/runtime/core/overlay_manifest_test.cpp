// The ".ranges" manifest parser and the shard file-name form: a manifest is
// taken whole or not at all.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/overlays/overlay_manifest.h"

namespace {

const std::string kGame(64, 'A'), kBuild(64, 'B');
const std::string kIdentity = "I " + kGame + " " + kBuild + "\n";
const std::string kFunction = "F 80100010 DEADBEEF\nR 80100010 00000010\n";
constexpr uint32_t kRam = 0x200000;

int parse(const std::string& text, OverlayManifest* m) {
  return overlay_manifest_parse(text.data(), text.size(), kRam, m);
}

TEST(OverlayManifest, RejectionTable) {
  const struct {
    const char* name;
    std::string text;
    int accepted;
  } cases[] = {
      {"baseline", kIdentity + kFunction, 1},
      {"R before the first F is ignored", "R 80100000 00000004\n" + kIdentity + kFunction, 1},
      {"other words are ignored", "Foo 1 2\n# note\n" + kIdentity + kFunction, 1},
      {"a line of 159 bytes", "#" + std::string(158, 'x') + "\n" + kIdentity + kFunction, 1},
      {"two I lines", kIdentity + kIdentity + kFunction, 0},
      {"no I line", kFunction, 0},
      {"R length 0", kIdentity + "F 80100010 DEADBEEF\nR 80100010 00000000\n", 0},
      {"lower-case digest", "I " + std::string(64, 'a') + " " + kBuild + "\n" + kFunction, 0},
      {"a line of 160 bytes", "#" + std::string(159, 'x') + "\n" + kIdentity + kFunction, 0},
      {"a byte of 0x80", "# \x80\n" + kIdentity + kFunction, 0},
      {"a field too long", kIdentity + "F 801000100 DEADBEEF\nR 80100010 00000010\n", 0},
      {"junk after the last field", kIdentity + "F 80100010 DEADBEEF x\nR 80100010 00000010\n", 0},
      {"entry outside its ranges", kIdentity + "F 80100020 DEADBEEF\nR 80100010 00000010\n", 0},
      {"a function without ranges", kIdentity + "F 80100040 00000000\n" + kFunction, 0},
      {"two functions with one entry", kIdentity + kFunction + kFunction, 0},
      {"a range past the end of RAM", kIdentity + "F 801FFFF8 DEADBEEF\nR 801FFFF8 00000010\n", 0},
      {"no function", kIdentity, 0},
  };
  for (const auto& c : cases) {
    OverlayManifest m;
    EXPECT_EQ(parse(c.text, &m), c.accepted) << c.name;
    overlay_manifest_free(&m);
  }
}

TEST(OverlayManifest, RecordsAndOptionalLines) {
  std::string ranges;
  for (int i = 0; i < 16; ++i) {
    char line[40];
    snprintf(line, sizeof line, "R %08X 00000004\n", 0x80100010 + 8 * i);
    ranges += line;
  }
  const std::string text = "# corvane overlay provenance hosted-v1\n" + kIdentity + "P 0123456789ABCDEF\n" +
                           "F 00100010 12345678\n" + ranges;
  OverlayManifest m;
  ASSERT_EQ(parse(text, &m), 1);
  ASSERT_EQ(m.count, 1);
  EXPECT_EQ(m.records[0].entry, 0x80100010u);  // the physical part with bit 31 set
  EXPECT_EQ(m.records[0].crc, 0x12345678u);
  EXPECT_EQ(m.records[0].range_count, 16);
  EXPECT_EQ(m.provenance, 1);
  EXPECT_EQ(m.pair_id, 0x0123456789ABCDEFull);
  EXPECT_EQ(m.identity.game_sha256[0], 0xAA);
  EXPECT_EQ(m.identity.manifest_sha256[31], 0xBB);
  overlay_manifest_free(&m);

  // A 17th range, and a second provenance header.
  EXPECT_EQ(parse(text + "R 80100100 00000004\n", &m), 0);
  overlay_manifest_free(&m);
  ASSERT_EQ(parse("# corvane overlay provenance orphan-v1\n" + text, &m), 1);
  EXPECT_EQ(m.provenance, -1);
  overlay_manifest_free(&m);
}

TEST(OverlayManifest, RecordValidity) {
  OverlayManifestRecord r = {};
  r.present = 1;
  r.entry = 0x80100010;
  r.range_count = 2;
  r.range_start[0] = 0x80100000, r.range_len[0] = 0x10;
  r.range_start[1] = 0x80100010, r.range_len[1] = 0x10;
  EXPECT_EQ(overlay_manifest_record_valid(&r, kRam), 1);
  r.range_start[1] = 0x80100008;  // overlaps the first range
  EXPECT_EQ(overlay_manifest_record_valid(&r, kRam), 0);
  r.range_start[1] = 0x80100010;
  r.entry = 0x8010001E;  // not aligned
  EXPECT_EQ(overlay_manifest_record_valid(&r, kRam), 0);
  r.entry = 0x80100020;  // just past the last word
  EXPECT_EQ(overlay_manifest_record_valid(&r, kRam), 0);
  r.entry = 0x8010001C;
  EXPECT_EQ(overlay_manifest_record_valid(&r, kRam), 1);
}

TEST(OverlayManifest, ShardFileNames) {
  const struct {
    const char* name;
    int ok;
    uint32_t region, hash;
  } cases[] = {
      {"80120000_0badf00d.so", 1, 0x80120000, 0x0BADF00D},
      {"80120000_0BADF00D_00000001.so", 1, 0x80120000, 0x0BADF00D},
      {"80120000_0badf00d.SO", 0, 0, 0},
      {"80120000-0badf00d.so", 0, 0, 0},
      {"8012000_00badf00d.so", 0, 0, 0},
      {"80120000_0badf00d_0000000g.so", 0, 0, 0},
      {"80120000_0badf00d.ranges", 0, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t region = 0, hash = 0;
    EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &hash), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(region, c.region) << c.name;
      EXPECT_EQ(hash, c.hash) << c.name;
    }
  }
}

}  // namespace
