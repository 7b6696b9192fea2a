// The scene tracker's VBlank step: which changes of the guest's scene words
// are a new scene, and how reset and fresh reads bear on it.
#include <gtest/gtest.h>
#include <string.h>

#include "game/authority/boundaries/scene_tracker.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"

namespace {

// The guest words the record is read from.
struct SceneWords {
  uint32_t module = 4;  // the game's module word: 4 runs a field
  uint32_t pointer = 0x80100000u;
  uint32_t requested = 2;
  uint32_t active = 9;
  uint32_t aux = 7;
  uint16_t flags = 5;  // field id in bits 0 to 10; bit 10 makes the scene not valid
  uint16_t entry = 0x1234;
};

class SceneTracker : public testing::Test {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    ram = memory_get_ram_ptr();
  }
  void write(const SceneWords& w) {
    word(0x8006FAF0u, w.module);
    word(0x800B0078u, w.pointer);
    word(0x80018088u, w.requested);
    word(0x800592C0u, w.active);
    word(0x800592BCu, w.aux);
    memcpy(ram + 0x6F94E, &w.flags, 2);
    memcpy(ram + 0x6EF64, &w.entry, 2);
  }
  // One VBlank step: how far the generation moved.
  uint32_t step() {
    const uint32_t before = psx_orvandale_scene_generation();
    psx_orvandale_scene_vblank_boundary();
    return psx_orvandale_scene_generation() - before;
  }
  void word(uint32_t guest, uint32_t v) { memcpy(ram + (guest & 0x1FFFFF), &v, 4); }
  uint8_t* ram = nullptr;
};

TEST_F(SceneTracker, OnlyModuleValidityAndFieldChangesAreNewScenes) {
  const SceneWords valid;
  SceneWords not_valid;
  not_valid.flags = 0x405;
  struct Case {
    const char* what;
    SceneWords from;
    void (*change)(SceneWords&);
    uint32_t bumps;
  } cases[] = {
      {"field 5 to 6 while valid", valid, [](SceneWords& w) { w.flags = 6; }, 1},
      {"field 5 to 6 while not valid", not_valid, [](SceneWords& w) { w.flags = 0x406; }, 0},
      {"requested module while not valid", not_valid, [](SceneWords& w) { w.requested = 3; }, 1},
      {"requested module outside a field", [] { SceneWords w; w.module = 5; return w; }(),
       [](SceneWords& w) { w.requested = 3; }, 1},
      {"valid to not valid", valid, [](SceneWords& w) { w.flags = 0x405; }, 1},
      {"a bad scene pointer makes it not valid", valid, [](SceneWords& w) { w.pointer = 0x80100002u; }, 1},
      {"scene pointer moved", valid, [](SceneWords& w) { w.pointer = 0x80100010u; }, 0},
      {"active modules", valid, [](SceneWords& w) { w.active = 1, w.aux = 2; }, 0},
      {"flag bits above bit 10", valid, [](SceneWords& w) { w.flags = 0x0805; }, 0},
      {"entry word", valid, [](SceneWords& w) { w.entry = 0x4321; }, 0},
  };
  for (const Case& c : cases) {
    write(c.from);
    psx_orvandale_scene_reset();
    EXPECT_EQ(step(), 1u) << c.what;  // the first step after a reset always counts
    SceneWords to = c.from;
    c.change(to);
    write(to);
    EXPECT_EQ(step(), c.bumps) << c.what;
    EXPECT_EQ(step(), 0u) << c.what;  // the change was stored
  }
}

TEST_F(SceneTracker, ResetCountsOnceAndReadsChangeNothing) {
  SceneWords w;
  write(w);
  psx_orvandale_scene_reset();
  step();
  const uint32_t generation = psx_orvandale_scene_generation();
  psx_orvandale_scene_reset();
  EXPECT_EQ(psx_orvandale_scene_generation(), generation);  // reset keeps the generation
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(step(), 0u);

  // A fresh read between two steps neither stores nor hides a change.
  w.flags = 6;
  write(w);
  psx_orvandale_scene read;
  psx_orvandale_read_scene(&read);
  EXPECT_EQ(read.field_id, 6u);
  EXPECT_EQ(step(), 1u);
  psx_orvandale_read_scene(nullptr);
  EXPECT_EQ(step(), 0u);
}

}  // namespace
