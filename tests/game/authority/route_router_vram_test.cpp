// The router's VRAM routes on synthetic guest RAM with the real VRAM
// resources: the TIM contract routes and their diagnostics, the pending
// upload across a scene change, the multi-region upload, the world
// image/CLUT routes and the UI owner streams. The composition is configured
// with the test's authority services; slot 8 proves PCs with a capability
// registered for the scene.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/authority/authority_build.h"
#include "game/authority/routing/route_router.h"
#include "game/native_render/resources/ui_resources.h"
#include "game/native_render/vram/vram_resources.h"
#include "game/producers/fixture/guest_image.h"
#include "route_authority_double.h"

// The test's UI owner catalogue: one row of the build's game identity over
// the UI stream routines, one row of another identity over the same range.
static UiOwnerCatalogRow catalogue_row(uint8_t salt) {
  // The third and fourth values span 0x8002B000 up to but not including 0x8002D000. UiOwnerStreams
  // relies on that end: 0x8002D000 is the first PC it treats as outside the catalogue.
  UiOwnerCatalogRow row = {1, 0x8002BC10u, 0x8002B000u, 0x2000u, 0x5A5Au, {}};
  std::memcpy(row.image_digest, od_render_game_identity, 32);
  // A salt of 0 leaves the build's digest intact. 0xFF inverts the first byte, so that row can
  // never equal the build's identity, whatever the digest is.
  row.image_digest[0] ^= salt;
  return row;
}
// The row with the foreign identity comes first, so a lookup that went by address range alone
// would stop at the wrong row. The count below must be kept in step with this list by hand.
extern "C" const UiOwnerCatalogRow od_render_ui_owner_catalog[] = {catalogue_row(0xFF), catalogue_row(0)};
extern "C" const uint32_t od_render_ui_owner_catalog_count = 2;

// Records every region upload; answers 0 without uploading while
// g_regions_fake is set (VRAM is 1,024 pixels wide, the region walk is not).
struct Region {
  // The 16-bit coordinates are widened here, which lets the tests compare them with unsigned sums.
  // texels is the guest address handed to the upload, not the data behind it.
  uint32_t x, y, width, height, texels;
};
// Shared between the wrapper below and the tests. SetUp empties the list and clears the fake flag,
// so a test that calls SetUp again starts counting from zero.
static std::vector<Region> g_regions;
static bool g_regions_fake = false;
// The __real_ and __wrap_ pair belongs to the linker's symbol wrapping: calls to the plain name
// from other objects arrive at __wrap_, and __real_ reaches the genuine function. The test must be
// linked with that option for this symbol.
extern "C" int __real_od_render_vram_resources_upload_region(const PsxCpuContext*, uint32_t, uint64_t, uint16_t,
                                                             uint16_t, uint16_t, uint16_t, uint32_t,
                                                             const VramCaptureSource*);
extern "C" int __wrap_od_render_vram_resources_upload_region(const PsxCpuContext* ctx, uint32_t kind, uint64_t scope,
                                                             uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                                             uint32_t texels, const VramCaptureSource* source) {
  // The record is made before the fake flag is looked at, so faked and real uploads count alike in
  // MultiRegionUploadWalksTheRegionList.
  g_regions.push_back({x, y, w, h, texels});
  if (g_regions_fake) return 0;
  return __real_od_render_vram_resources_upload_region(ctx, kind, scope, x, y, w, h, texels, source);
}

namespace {

using producer_fixture::GuestImage;

constexpr uint64_t kSerial = 7;
constexpr uint32_t kRoutePc = 0x80070F4Cu;
// The two areas lie 64 KiB apart. The largest image used here, 16 x 16 texels of two bytes, takes
// 512 bytes, and the RECT takes eight.
constexpr uint32_t kRect = 0x80100000u, kTexels = 0x80110000u;

// The default PC is one that set_serial proves. A test passes another PC to reach a route with its
// own proof, or one that has none.
uint32_t route(PsxCpuContext* ctx, uint32_t family, uint32_t detail, uint32_t pc = kRoutePc) {
  const od_render_route_event e = {family, detail, pc, 0, 0};
  return od_render_route_router(ctx, &e);
}

// The arrays in the result are indexed by the route's detail less 15: 0 is the begin, 1 the CLUT
// upload, 2 the image upload and 3 the commit.
od_render_tim_route_diagnostics tim() {
  od_render_tim_route_diagnostics d{};
  od_render_runtime_composition_tim_route_diagnostics(&d);
  return d;
}

bool pending() {
  od_render_pending_vram_upload p{};
  od_render_pending_vram_upload_snapshot(&p);
  return p.pending;
}

VramResourcesSnapshot vram() {
  VramResourcesSnapshot s{};
  od_render_vram_resources_snapshot(&s);
  return s;
}

// A failed lookup gives 0, so comparing the result with the digest of the expected texels checks
// both that the rectangle is resident and that its contents match.
uint64_t resident_digest(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  VramResourcePublication p{};
  return od_render_vram_resources_lookup(kind, x, y, w, h, &p) ? p.digest : 0;
}

struct RouterVram : ::testing::Test {
  GuestImage ram;
  // This reference binds to the context inside ram, so ram has to be declared before it: members
  // are initialised in declaration order.
  PsxCpuContext& ctx = ram.context();

  // The table-driven tests also call this directly for a fresh state per case, without a TearDown
  // between. It leaves guest RAM and registers alone, so those carry over from one case to the
  // next and each case must write what it depends on.
  void SetUp() override {
    route_double::reset();
    ASSERT_TRUE(route_double::configure());
    od_render_runtime_composition_reset();
    route_double::authority().status.mode = 2;
    set_serial(kSerial);
    g_regions.clear();
    g_regions_fake = false;
  }
  void TearDown() override {
    od_render_runtime_composition_reset();
    route_double::reset();
  }

  // A scene's serial, and slot 8 proving the route PCs with a capability
  // registered for it.
  void set_serial(uint64_t serial) {
    // The status and the capability's owner_scope get the same serial. The scene boundary test
    // changes the status alone, which leaves the capability belonging to the earlier scene.
    route_double::authority().status.scene_serial = serial;
    ResourceCapabilityDesc d{};
    d.kind = OD_RENDER_CAPABILITY_OWNER;
    d.holder = 0xC0DE;
    d.authority_level = 4;
    d.lifetime_class = 3;
    d.owner_scope = serial;
    d.artifact.image_base = 0x8006FAF0u;
    d.artifact.image_size = 0x3FAFE;
    d.artifact.image_digest[0] = 1;
    d.access = 1;
    CapabilityRef ref{};
    // A fatal assertion in a helper returns from the helper only. The test would then go on
    // without the proofs stored below.
    ASSERT_EQ(od_render_resource_capability_register(&d, &ref), 0);
    const od_render_authority_proof_record proof = {0x1001, ref.kind, ref.holder, ref.capability_id, ref.ambient};
    // Proofs are keyed by the address without its segment bits: 0x80070F4C is stored under
    // 0x00070F4C. A PC missing from this list has no proof here.
    for (uint32_t pc : {kRoutePc, 0x80070F80u, 0x80074F30u, 0x80074FECu, 0x80075018u})
      route_double::authority().proofs[pc & 0x1FFFFFFFu] = proof;
  }

  // A RECT at a0 and w x h texels at a1; returns the texels.
  std::vector<uint16_t> guest_image(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t seed) {
    const int16_t rect[4] = {x, y, w, h};
    for (int i = 0; i < 4; ++i) ram.put16(kRect + 2 * uint32_t(i), uint16_t(rect[i]));
    std::vector<uint16_t> t(size_t(w) * size_t(h));
    for (size_t i = 0; i < t.size(); ++i) {
      // The sum is cut to 16 bits. Different seeds give different first texels, so a digest tells
      // the images of one test apart.
      t[i] = uint16_t(seed + 7 * i);
      ram.put16(kTexels + 2 * uint32_t(i), t[i]);
    }
    // Each call writes over the same guest addresses and registers. An upload therefore has to
    // take its texels during its own route call, or the next call would change them.
    ctx.gpr[4] = kRect;
    ctx.gpr[5] = kTexels;
    return t;
  }
};

uint64_t digest(const std::vector<uint16_t>& t) { return od_render_resource_digest(t.data(), t.size() * 2); }

// The begin sees texels of seed 1 and the image upload sees seed 5 for the same rectangle. The
// resident image must carry seed 5, so the begin contributes no texels.
TEST_F(RouterVram, TimRoutesLeaveOneTextureAndOneClutOfTheGuestsTexels) {
  guest_image(640, 0, 16, 16, 1);
  EXPECT_EQ(route(&ctx, 12, 15), 1u);
  EXPECT_TRUE(pending());
  const std::vector<uint16_t> clut = guest_image(0, 480, 16, 1, 3);
  EXPECT_EQ(route(&ctx, 12, 16), 1u);
  const std::vector<uint16_t> image = guest_image(640, 0, 16, 16, 5);
  EXPECT_EQ(route(&ctx, 12, 17), 1u);
  EXPECT_EQ(route(&ctx, 12, 18), 1u);
  EXPECT_FALSE(pending());

  EXPECT_EQ(vram().resident_count, 2u);
  EXPECT_EQ(resident_digest(OD_RENDER_VRAM_IMAGE, 640, 0, 16, 16), digest(image));
  EXPECT_EQ(resident_digest(OD_RENDER_VRAM_CLUT, 0, 480, 16, 1), digest(clut));
  const od_render_tim_route_diagnostics d = tim();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.attempts[i], 1u) << i;
    EXPECT_EQ(d.proven[i], 1u) << i;
    EXPECT_EQ(d.succeeded[i], 1u) << i;
    EXPECT_EQ(d.last_code[i], 0u) << i;
    EXPECT_EQ(d.last_state[i], OD_RENDER_TIM_DONE) << i;
  }
}

// A refused route still answers 1, as the event was handled; the refusal shows in the diagnostics.
// The refused begins leave code 1, the refused uploads and commit code 2.
TEST_F(RouterVram, TimRouteRefusals) {
  struct Case {
    const char* what;
    void (*setup)(RouterVram&);
    uint32_t kind, code, state;
  } cases[] = {
      {"begin without a proof", [](RouterVram&) { route_double::authority().proofs.clear(); }, 15, 1,
       OD_RENDER_TIM_NO_PROOF},
      {"upload with nothing pending", [](RouterVram&) {}, 17, 2, OD_RENDER_TIM_NOT_PENDING},
      {"upload without a proof", [](RouterVram&) { route_double::authority().proofs.clear(); }, 16, 2,
       OD_RENDER_TIM_NO_PROOF},
      {"commit with nothing pending", [](RouterVram&) {}, 18, 2, OD_RENDER_TIM_NOT_PENDING},
      {"begin refused by the VRAM resources (shadow mode)",
       [](RouterVram&) { route_double::authority().status.mode = 1; }, 15, 1, OD_RENDER_TIM_FAILED},
  };
  for (const Case& c : cases) {
    SetUp();
    guest_image(640, 0, 16, 16, 1);
    // The spoiling step must follow SetUp, which puts the proofs and mode 2 back.
    c.setup(*this);
    EXPECT_EQ(route(&ctx, 12, c.kind), 1u) << c.what;
    const od_render_tim_route_diagnostics d = tim();
    // Detail 17, for instance, lands in entry 2.
    EXPECT_EQ(d.attempts[c.kind - 15], 1u) << c.what;
    EXPECT_EQ(d.succeeded[c.kind - 15], 0u) << c.what;
    EXPECT_EQ(d.last_code[c.kind - 15], c.code) << c.what;
    EXPECT_EQ(d.last_state[c.kind - 15], c.state) << c.what;
    EXPECT_FALSE(pending()) << c.what;
  }
}

TEST_F(RouterVram, AnUploadAfterASceneBoundaryClosesTheStaleUpload) {
  guest_image(640, 0, 16, 16, 1);
  ASSERT_EQ(route(&ctx, 12, 15), 1u);
  ASSERT_TRUE(pending());
  route_double::authority().status.scene_serial = kSerial + 1;  // same proof, next scene
  guest_image(640, 0, 16, 16, 2);
  // The proof still names the capability scoped to serial 7 while the status says 8, so the upload
  // is not carried out and the transfer left by the begin is closed.
  EXPECT_EQ(route(&ctx, 12, 17), 1u);
  EXPECT_FALSE(pending());
  EXPECT_EQ(tim().last_code[2], 2u);
  EXPECT_EQ(tim().last_state[2], OD_RENDER_TIM_NOT_PENDING);
  EXPECT_FALSE(vram().capture_active) << "the close released the transfer";
  EXPECT_EQ(vram().resident_count, 0u);
  // A begin under the new scene's capability works again.
  set_serial(kSerial + 1);
  // The RECT and registers from the second guest_image call still stand, so only the capability
  // has changed since the refused upload.
  EXPECT_EQ(route(&ctx, 12, 15), 1u);
  EXPECT_TRUE(pending());
  EXPECT_EQ(tim().last_state[0], OD_RENDER_TIM_DONE);
}

TEST_F(RouterVram, MultiRegionUploadWalksTheRegionList) {
  constexpr uint32_t kList = 0x80120000u;
  struct Case {
    uint32_t count;
    bool fake;
    size_t uploads;
    bool still_pending;
  } cases[] = {{0, false, 0, false}, {1, false, 1, true}, {64, true, 64, true}, {65, true, 0, false}};
  // A list of 64 regions is the longest one walked. Counts 0 and 65 upload nothing and close the
  // transfer, so the count is judged before the first region is uploaded.
  for (const Case& c : cases) {
    SetUp();
    g_regions_fake = c.fake;
    ram.put32(kList, c.count);
    // Each region: an offset to a 4 x 2 header, then its texels.
    for (uint32_t i = 1; i <= c.count; ++i) {
      // The offset words for 65 regions end at kList + 0x107, below the first header at kList +
      // 0x120. A header and its eight texels take 20 bytes of each 32-byte step, so the regions do
      // not overlap.
      const uint32_t offset = 0x100 + 0x20 * i;
      ram.put32(kList + 4 * i, offset);
      ram.put16(kList + offset, 4);
      ram.put16(kList + offset + 2, 2);
    }
    // a0 carries the list, a1 the x and a2 the y of the first region.
    ctx.gpr[4] = kList;
    ctx.gpr[5] = 256;
    ctx.gpr[6] = 16;
    ASSERT_EQ(route(&ctx, 12, 19), 1u) << c.count;  // image begin
    ASSERT_TRUE(pending());
    EXPECT_EQ(route(&ctx, 12, 20, 0x80070F80u), 1u) << c.count;
    ASSERT_EQ(g_regions.size(), c.uploads) << c.count;
    for (size_t i = 0; i < g_regions.size(); ++i) {
      // Regions are placed 64 apart whatever their own width. The 64th lands at x = 256 + 64 * 63
      // = 4288, far beyond VRAM, which is why that case fakes the upload.
      EXPECT_EQ(g_regions[i].x, 256 + 64 * i) << c.count;
      EXPECT_EQ(g_regions[i].y, 16u);
      EXPECT_EQ(g_regions[i].width, 4u);
      EXPECT_EQ(g_regions[i].height, 2u);
      // The texels start right after the four-byte header; for the first region that is kList +
      // 0x124.
      EXPECT_EQ(g_regions[i].texels, kList + 0x100 + 0x20 * (i + 1) + 4);
    }
    EXPECT_EQ(pending(), c.still_pending) << c.count;
  }
  // The one real region commits into a resident image.
  SetUp();
  ram.put32(kList, 1);
  ram.put32(kList + 4, 0x40);
  ram.put16(kList + 0x40, 4);
  ram.put16(kList + 0x42, 2);
  std::vector<uint16_t> texels(8);
  // The assignment inside the argument stores one value on both sides, in the host copy for the
  // digest and in guest RAM for the upload.
  for (uint32_t i = 0; i < 8; ++i) ram.put16(kList + 0x44 + 2 * i, texels[i] = uint16_t(0x100 + i));
  ctx.gpr[4] = kList;
  ctx.gpr[5] = 256;
  ctx.gpr[6] = 16;
  route(&ctx, 12, 19);
  route(&ctx, 12, 20, 0x80070F80u);
  route(&ctx, 12, 21);
  EXPECT_FALSE(pending());
  EXPECT_EQ(resident_digest(OD_RENDER_VRAM_IMAGE, 256, 16, 4, 2), digest(texels));
}

TEST_F(RouterVram, WorldClutAndImageRoutes) {
  // Details 32 begin, 33 upload, 34 commit of a CLUT; 38, 39, 40 of an image.
  const std::vector<uint16_t> clut = guest_image(0, 481, 16, 1, 9);
  // Each step arrives from a PC of its own, and set_serial has proven all three.
  EXPECT_EQ(route(&ctx, 6, 32, 0x80074F30u), 1u);
  EXPECT_EQ(route(&ctx, 6, 33, 0x80074FECu), 1u);
  EXPECT_EQ(route(&ctx, 6, 34, 0x80075018u), 1u);
  EXPECT_EQ(resident_digest(OD_RENDER_VRAM_CLUT, 0, 481, 16, 1), digest(clut));
  const std::vector<uint16_t> image = guest_image(512, 0, 8, 8, 4);
  route(&ctx, 6, 38, 0x80074F30u);
  route(&ctx, 6, 39, 0x80074FECu);
  route(&ctx, 6, 40, 0x80075018u);
  EXPECT_EQ(resident_digest(OD_RENDER_VRAM_IMAGE, 512, 0, 8, 8), digest(image));
  // An unproven route closes what a begin opened.
  route(&ctx, 6, 38, 0x80074F30u);
  ASSERT_TRUE(pending());
  // set_serial stores no proof for 0x80099000, although it lies inside the artifact range
  // registered there, 0x8006FAF0 to 0x800AF5EE. The range alone does not prove a PC.
  route(&ctx, 6, 39, 0x80099000u);
  EXPECT_FALSE(pending());
}

TEST_F(RouterVram, UiOwnerStreams) {
  // set_serial proves none of these three PCs; the second catalogue row, with the build's own
  // identity, is what covers them.
  constexpr uint32_t kBegin = 0x8002BC10u, kUpload = 0x8002BE14u, kFinish = 0x8002BE5Cu;
  struct Case {
    const char* what;
    uint32_t r8;
    bool opens;
  } begins[] = {{"image stream", 0x1200, true}, {"CLUT stream", 0x1201, true}, {"other kind", 0x1202, false}};
  for (const Case& c : begins) {
    SetUp();
    // r8 selects the stream at the begin. The route answers 1 for the kind it does not open as
    // well, so pending() is what tells them apart.
    ctx.gpr[8] = c.r8;
    EXPECT_EQ(route(&ctx, 14, 29, kBegin), 1u) << c.what;
    EXPECT_EQ(pending(), c.opens) << c.what;
  }
  // An image stream of two 16 x 4 chunks; a positive r2 keeps it open.
  SetUp();
  ctx.gpr[8] = 0x1200;
  route(&ctx, 14, 29, kBegin);
  const std::vector<uint16_t> top = guest_image(768, 0, 16, 4, 1);
  route(&ctx, 14, 30, kUpload);
  std::vector<uint16_t> bottom = guest_image(768, 4, 16, 4, 2);
  route(&ctx, 14, 30, kUpload);
  ctx.gpr[2] = 1;
  route(&ctx, 14, 31, kFinish);
  EXPECT_TRUE(pending()) << "r2 > 0: the guest loop goes on";
  ctx.gpr[2] = 0;
  route(&ctx, 14, 31, kFinish);
  EXPECT_FALSE(pending());
  // Both chunks are 16 texels wide, so appending the second to the first gives the rows of the 16
  // x 8 image in order: 64 + 64 = 128 texels.
  std::vector<uint16_t> whole = top;
  whole.insert(whole.end(), bottom.begin(), bottom.end());
  EXPECT_EQ(resident_digest(OD_RENDER_VRAM_IMAGE, 768, 0, 16, 8), digest(whole));
  // A PC outside the catalogue's rows closes the stream; no context is observed only.
  route(&ctx, 14, 29, kBegin);
  // r8 still holds 0x1200, so the same begin opens another image stream.
  ASSERT_TRUE(pending());
  EXPECT_EQ(route(nullptr, 14, 30, kUpload), 1u);
  EXPECT_TRUE(pending());
  route(&ctx, 14, 30, 0x8002D000u);
  EXPECT_FALSE(pending());
}

}  // namespace
