// The geometry capture record taking a published item's read-back copies:
// the armed commit gives every image and its operations, a commit in the
// VBlanks before the named one its display image only, and nothing else
// moves (the item keeps what did not).
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "render/native_gpu/motion/native_geometry_capture.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

constexpr uint64_t kImageBytes = 8 * 4 * 4;  // an 8 x 4 RGBA read-back

// Equal VBlanks give equal identities and different ones differ in three fields, so a test names a
// commit by its VBlank alone.
SourceCommitIdentity identity_at(uint64_t vblank) { return SourceCommitIdentity{7, 100 + vblank, vblank, vblank * 1000, 3}; }

// An item with GPU phases as the worker leaves it after its fence: a
// read-back copy of the display image and of each phase, and operations.
struct CapturedItem {
  NativeWorkItem item{};
  std::vector<uint8_t> base;  // what the display image read back as

  // Makes phases + 1 copies, the display image at index 0 and the phases after it. Each starts
  // from a different byte and has its own hash, so a swapped image shows. The buffers come from
  // malloc and calloc because their ownership can pass to the capture record, and whatever stays
  // is freed below.
  CapturedItem(SourceCommitIdentity id, uint32_t phases) {
    item.identity = id;
    item.gpu_phases = 1;
    item.endpoint.phase_count = phases;
    for (uint32_t l = 0; l <= phases; ++l) {
      auto* pixels = static_cast<uint8_t*>(malloc(kImageBytes));
      for (uint64_t i = 0; i < kImageBytes; ++i) pixels[i] = uint8_t(i * 7 + l * 31);
      item.results.capture[l] = pixels;
      item.results.capture_size[l] = kImageBytes;
      item.results.hash[l] = 0x1000 + l;
    }
    // A separate copy is needed for comparing later, as a successful take leaves capture[0] null.
    base.assign(item.results.capture[0], item.results.capture[0] + kImageBytes);
    item.op_count = 3;
    item.op_capacity = 4;
    item.ops = static_cast<NativeWorkOp*>(calloc(4, sizeof(NativeWorkOp)));
    for (uint32_t i = 0; i < 3; ++i) item.ops[i].kind = i + 1;
  }
  // Frees what the item still owns. Pointers that a take has moved out are null, and free()
  // ignores those.
  ~CapturedItem() {
    for (uint8_t* p : item.results.capture) free(p);
    free(item.ops);
  }
};

// The capture record and the geometry_frame switch are shared by the whole process, so each test
// starts from a cleared record and puts the switch back afterwards.
class GeometryCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_frame_ = g_nsv.switches.geometry_frame;
    native_geometry_capture_clear();
  }
  void TearDown() override {
    native_geometry_capture_clear();
    g_nsv.switches.geometry_frame = saved_frame_;
  }
  static void arm(const SourceCommitIdentity& id, uint32_t phases) {
    NativeCorrespondence tables{};
    // A failed ASSERT here leaves only this helper, and the calling test runs on. The 5 is the
    // operation count that the first test expects to find unchanged in op_count.
    ASSERT_TRUE(native_geometry_capture_arm(nullptr, nullptr, id, identity_at(0), &tables, phases, 5, 240));
  }
  uint64_t saved_frame_ = 0;
};

TEST_F(GeometryCapture, TheArmedCommitGivesItsImagesAndOperations) {
  g_nsv.switches.geometry_frame = 40;
  arm(identity_at(40), 2);
  CapturedItem it(identity_at(40), 2);
  ASSERT_TRUE(native_geometry_capture_take(&it.item, true));

  const NativeGeometryCapture* g = native_geometry_capture();
  // One display image and two phases.
  ASSERT_EQ(g->image_count, 3u);
  ASSERT_NE(g->image[0].pixels, nullptr);
  ASSERT_EQ(g->image[0].size, kImageBytes);
  EXPECT_EQ(memcmp(g->image[0].pixels, it.base.data(), kImageBytes), 0) << "the display image as it read back";
  for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(g->image[l].digest, 0x1000u + l) << l;
  ASSERT_NE(g->ops, nullptr);
  // op_total follows the item's three operations, while op_count keeps the 5 given at arming.
  EXPECT_EQ(g->op_total, 3u);
  EXPECT_EQ(g->ops[2].kind, 3u);
  EXPECT_EQ(g->frame_image.pixels, nullptr);
  EXPECT_EQ(g->op_count, 5u) << "the count at arming stays";
  // The item no longer owns what moved, so its release frees nothing twice.
  for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(it.item.results.capture[l], nullptr);
  EXPECT_EQ(it.item.ops, nullptr);
  EXPECT_EQ(it.item.op_capacity, 0u);

  // Filled once: a second publication of the same identity keeps its own.
  CapturedItem again(identity_at(40), 2);
  // The refused item keeps its buffers, and its own destructor frees them.
  EXPECT_FALSE(native_geometry_capture_take(&again.item, true));
  EXPECT_NE(again.item.results.capture[0], nullptr);
  EXPECT_NE(again.item.ops, nullptr);
}

TEST_F(GeometryCapture, ACommitJustBeforeTheNamedFrameGivesItsDisplayImage) {
  struct Case {
    const char* what;
    uint64_t vblank;
    bool presents;
    bool gpu_phases;
    bool taken;
  };
  // With frame 40 named and nothing armed, the VBlanks accepted are 24..39: 40 - 16 = 24 is the
  // first inside and 23 just misses. The last two cases use 39, which would be taken, so that the
  // missing endpoint or phases alone explain the refusal.
  const Case cases[] = {
      {"one VBlank before", 39, true, true, true},
      {"sixteen VBlanks before", 24, true, true, true},
      {"seventeen VBlanks before", 23, true, true, false},
      {"the named VBlank itself", 40, true, true, false},
      {"no endpoint", 39, false, true, false},
      {"no GPU phases", 39, true, false, false},
  };
  for (const Case& c : cases) {
    // Without this a frame image taken by one case would still be there when the next expects
    // none.
    native_geometry_capture_clear();
    g_nsv.switches.geometry_frame = 40;
    CapturedItem it(identity_at(c.vblank), 1);
    it.item.gpu_phases = c.gpu_phases;
    EXPECT_EQ(native_geometry_capture_take(&it.item, c.presents), c.taken) << c.what;
    const NativeGeometryCapture* g = native_geometry_capture();
    // These hold for taken and refused cases alike: without arming, only the display image can
    // move, and the operations and phase copies stay with the item.
    EXPECT_EQ(g->image_count, 0u) << c.what;
    EXPECT_EQ(g->ops, nullptr) << c.what;
    EXPECT_NE(it.item.ops, nullptr) << c.what;
    EXPECT_NE(it.item.results.capture[1], nullptr) << c.what << ": the phase copy stays with the item";
    if (!c.taken) {
      EXPECT_EQ(g->frame_image.pixels, nullptr) << c.what;
      EXPECT_NE(it.item.results.capture[0], nullptr) << c.what;
      continue;
    }
    ASSERT_NE(g->frame_image.pixels, nullptr) << c.what;
    EXPECT_EQ(g->frame_image.size, kImageBytes) << c.what;
    EXPECT_EQ(g->frame_image.digest, 0x1000u) << c.what;
    EXPECT_EQ(memcmp(g->frame_image.pixels, it.base.data(), kImageBytes), 0) << c.what;
    EXPECT_EQ(g->frame_identity.guest_vblank, c.vblank) << c.what;
    EXPECT_EQ(it.item.results.capture[0], nullptr) << c.what;
  }
}

TEST_F(GeometryCapture, TheFrameImageOutlivesArmingAndOnlyTheArmedIdentityFills) {
  g_nsv.switches.geometry_frame = 40;
  CapturedItem before(identity_at(38), 0);
  ASSERT_TRUE(native_geometry_capture_take(&before.item, true));
  CapturedItem later(identity_at(39), 0);
  // The second take replaces the image of VBlank 38, so the record ends up with the commit closest
  // to the named frame.
  ASSERT_TRUE(native_geometry_capture_take(&later.item, true));
  EXPECT_EQ(native_geometry_capture()->frame_identity.guest_vblank, 39u) << "the newest commit before the frame";

  arm(identity_at(40), 1);
  EXPECT_NE(native_geometry_capture()->frame_image.pixels, nullptr) << "arming keeps the frame image";
  CapturedItem other(identity_at(41), 1);
  // VBlank 41 is neither the armed identity nor before frame 40, so nothing moves.
  EXPECT_FALSE(native_geometry_capture_take(&other.item, true)) << "another commit than the armed one";
  EXPECT_EQ(native_geometry_capture()->image_count, 0u);
  EXPECT_NE(other.item.results.capture[0], nullptr);

  native_geometry_capture_clear();
  const NativeGeometryCapture* g = native_geometry_capture();
  // Clearing drops the arming and the frame image together.
  EXPECT_EQ(g->armed, 0u);
  EXPECT_EQ(g->frame_image.pixels, nullptr);
}

}  // namespace
