// The static overlay dispatch on two overlay images that share one load
// address: the code in RAM chooses the translation, labels resume inside a
// function, every segment form dispatches, and the four queries.
#include "runtime/core/util/checksum.h"
#include "runtime/core/overlay_static.h"
#include "translated_fixture.h"

namespace {

class OverlayDispatch : public fixture::EdgeMachine {
 protected:
  void load(const char* image) { fixture::poke(0x100000, fixture::file_bytes(image)); }
  struct Stats {
    uint64_t checks, hits, variant_misses, address_misses;
  };
  Stats stats() {
    Stats s;
    psx_overlay_static_get_stats(&s.checks, &s.hits, &s.variant_misses, &s.address_misses);
    return s;
  }
};

TEST_F(OverlayDispatch, TheCodeInRamChoosesTheImage) {
  const struct {
    const char* image;
    uint32_t v0;  // ovl_second's constant
  } cases[] = {{EDGE_OVL_A_IMAGE, 0x41}, {EDGE_OVL_B_IMAGE, 0x42}};
  for (const auto& c : cases) {
    load(c.image);
    const Stats before = stats();
    ctx.gpr[31] = 0x80011110;
    ctx.pending_pc = 0;  // as the dispatcher leaves it
    EXPECT_EQ(psx_overlay_dispatch(&ctx, 0x80100040), 1);
    EXPECT_EQ(ctx.gpr[2], c.v0);
    const Stats after = stats();
    EXPECT_EQ(after.checks - before.checks, 2u);  // both candidates tested
    EXPECT_EQ(after.variant_misses - before.variant_misses, 1u);
    EXPECT_EQ(after.hits - before.hits, 1u);
  }
  // Neither image's code: refused, one variant miss per candidate.
  fixture::poke(0x100040, {0, 0, 0, 0});
  const Stats before = stats();
  EXPECT_EQ(psx_overlay_dispatch(&ctx, 0x80100040), 0);
  EXPECT_EQ(stats().variant_misses - before.variant_misses, 2u);
}

TEST_F(OverlayDispatch, ResumeLabelIsStoredAndEntryIsNot) {
  load(EDGE_OVL_A_IMAGE);
  ctx.gpr[2] = 5;
  ctx.gpr[24] = 0x80011110;
  EXPECT_EQ(psx_overlay_dispatch(&ctx, 0x8010000C), 1);  // after ovl_first's call
  EXPECT_EQ(ctx.gpr[2], 6u);
  EXPECT_EQ(ctx.pending_pc, 0x80011110u);
  ctx.gpr[31] = 0x80011110;
  ctx.pending_pc = 0;
  EXPECT_EQ(psx_overlay_dispatch(&ctx, 0x80100000), 1);  // ovl_first's entry: it calls ovl_second
  EXPECT_EQ(ctx.pending_pc, 0x80100040u);
}

TEST_F(OverlayDispatch, SegmentFormsAndMisses) {
  load(EDGE_OVL_A_IMAGE);
  for (uint32_t a : {0x80100040u, 0xA0100040u, 0x00100040u}) {
    ctx.gpr[2] = 0;
    ctx.pending_pc = 0;
    EXPECT_EQ(psx_overlay_dispatch(&ctx, a), 1) << std::hex << a;
    EXPECT_EQ(ctx.gpr[2], 0x41u) << std::hex << a;
  }
  for (uint32_t a : {0x80100044u, 0x80100100u, 0x80200000u}) {  // no case, past the last band
    const Stats before = stats();
    EXPECT_EQ(psx_overlay_dispatch(&ctx, a), 0) << std::hex << a;
    EXPECT_EQ(stats().address_misses - before.address_misses, 1u) << std::hex << a;
  }
}

TEST_F(OverlayDispatch, QueriesRunNothing) {
  load(EDGE_OVL_A_IMAGE);
  const Stats before = stats();
  ctx.gpr[2] = 0;
  EXPECT_EQ(psx_overlay_static_can_dispatch(0x80100040), 1);
  EXPECT_EQ(psx_overlay_static_can_dispatch(0x80100044), 0);
  EXPECT_EQ(stats().hits, before.hits);
  EXPECT_EQ(ctx.gpr[2], 0u);
  EXPECT_EQ(psx_overlay_static_image_known(0x80100004), 1);
  fixture::poke(0x100004, {0, 0, 0, 0});
  EXPECT_EQ(psx_overlay_static_image_known(0x80100004), 0);
  // Where translated code lies, whatever RAM holds there now; the gap
  // between the two functions is the image's, but no code.
  for (const auto& [address, inside] : {std::pair{0xA0100004u, 1}, {0x80100044u, 1}, {0x80100014u, 0}, {0x800FFFFCu, 0}})
    EXPECT_EQ(psx_overlay_static_code_at(address), inside) << std::hex << address;
}

TEST_F(OverlayDispatch, CodeWriteOverlapsByImageDigest) {
  const std::vector<uint8_t> a = fixture::file_bytes(EDGE_OVL_A_IMAGE);
  uint8_t d[32];
  psx_sha256_compute(a.data(), a.size(), d);
  uint64_t digest[4] = {};
  for (int i = 0; i < 32; ++i) digest[i / 8] |= uint64_t(d[i]) << (8 * (i % 8));
  const uint32_t size = uint32_t(a.size());
  struct Case {
    uint32_t address, length, result;
  } cases[] = {
      {0x80100040, 4, 1}, {0x00100000, 1, 1},  // inside the compiled code
      {0x80100040, 0, 0},                      // an empty write never overlaps
      {0x80100400, 4, 0}, {0x800FFFFC, 4, 0},  // beside it
  };
  for (const Case& c : cases)
    EXPECT_EQ(psx_overlay_static_artifact_code_write_overlaps(digest, 0x100000, size, c.address, c.length), c.result)
        << std::hex << c.address;
  digest[0] ^= 1;
  EXPECT_EQ(psx_overlay_static_artifact_code_write_overlaps(digest, 0x100000, size, 0x80100040, 4), 0xFFFFFFFFu);
}

}  // namespace
