// SPU savestate sections 9 and 10, the refusal of bad sections, replay after
// a load, and the state digests.
#include <vector>

#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuState = SpuTest;

// Several voices at odd pitches (so that saves fall mid-block), with reverb,
// sweeps and noise running.
void start_busy_mix() {
  // The eight blocks form one loop of 224 samples, from the loop start in block 0 to the repeat in
  // block 7, so sample data does not run out in a long render. Filters 0 to 4 all occur, which
  // makes the decoder's history part of what a replay must restore.
  for (int b = 0; b < 8; ++b) {
    std::array<int, 28> n{};
    for (int i = 0; i < 28; ++i) n[i] = ((i * 5 + b * 3) % 15) - 7;
    put(0x1000 + 16 * b, block(b % 9, b % 5, b == 0 ? kLoopStart : b == 7 ? kLoopEnd | kRepeat : 0, n));
  }
  reg(kSpuCnt, kOn | 0x0080 | 0x0001 | 0x2500);
  reg(0x1F801D80, 0x3FFF);
  reg(0x1F801D82, 0xC07A);  // right main volume sweeping
  reg(0x1F801DA2, 0xE000);
  // The address registers in this range get offsets above 0x2BC0 units of 8 bytes, more than the
  // 0x10000 bytes of the work area, so the reverb's slots have to wrap.
  for (uint32_t a = 0x1F801DC0; a <= 0x1F801DFE; a += 2) reg(a, uint16_t(0x1000 + (a & 0xFF) * 37));
  reg(0x1F801D84, 0x3000);
  reg(0x1F801D86, 0x3000);
  reg(0x1F801D98, 0x0055);
  reg(0x1F801D94, 0x0100);
  for (int v = 0; v < 10; ++v) setup_voice(v, 0x1000, uint16_t(0x0A37 + v * 0x321), 0x10F5, 0x5FC4, 0x2800);
  reg(voice_addr(3, 0x2), 0x9013);  // a sweeping voice volume
  key_on(0x3FF);
}

std::vector<uint8_t> section() {
  std::vector<uint8_t> s(spu_snapshot_bytes());
  spu_snapshot_write(s.data());
  return s;
}

// The RAM travels apart from the section, so a full restore needs both: voices decode from it, and
// the reverb and capture buffers write to it.
std::vector<uint8_t> ram() {
  std::vector<uint8_t> r(SPU_RAM_BYTES);
  EXPECT_EQ(spu_ram_copy_out(r.data(), SPU_RAM_BYTES), SPU_RAM_BYTES);
  return r;
}

std::array<uint32_t, 3> digests() {
  std::array<uint32_t, 3> d{};
  spu_snapshot_part_digests(d.data());
  return d;
}

void put_le(std::vector<uint8_t>& s, size_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s[offset + i] = uint8_t(value >> (8 * i));
}

TEST_F(SpuState, SaveThenReplayGivesEqualOutputAndDigests) {
  start_busy_mix();
  // An odd count stops the half-rate reverb between the two frames of a pair, so its phase has to
  // survive the load too.
  render(1001);
  const auto saved = section();
  const auto saved_ram = ram();
  const auto saved_digests = digests();
  const auto first = render(5000);
  const auto after_first = digests();
  // Guards the checks below: if 5,000 frames left the digests unchanged, a load that restored
  // nothing could still pass them.
  EXPECT_NE(saved_digests, after_first);

  ASSERT_EQ(spu_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
  ASSERT_EQ(spu_ram_copy_in(saved_ram.data(), SPU_RAM_BYTES), 1);
  EXPECT_EQ(digests(), saved_digests);
  EXPECT_EQ(section(), saved);
  const auto second = render(5000);
  EXPECT_EQ(first, second);
  EXPECT_EQ(digests(), after_first);
}

TEST_F(SpuState, SectionLayoutAndDigestParts) {
  EXPECT_EQ(spu_snapshot_bytes(), 3120u);
  reg(voice_addr(0, 0x4), 0x1234);
  put(0x1000, constant_block(1, kLoopStart | kLoopEnd | kRepeat));
  setup_voice(2, 0x1000, 0x1000);
  reg(0x1F801DA6, 0x0321);
  key_on(1u << 2);
  auto s = section();
  EXPECT_EQ(s[4], 0x34);  // voice 0 pitch register
  EXPECT_EQ(s[5], 0x12);
  // Registers fill the first 512 bytes, then come 24 voice records of 106 bytes, which puts the
  // global fields at 512 + 24 * 106 = 3056.
  const size_t v2 = 512 + 2 * 106;
  EXPECT_EQ(s[v2 + 0], 1) << "voice 2 active";
  EXPECT_EQ(s[v2 + 4] | s[v2 + 5] << 8, 0x1000) << "current address";
  // An index of 28 is one past the block's last sample: key-on has decoded nothing yet, and the
  // first rendered frame will fetch the block.
  EXPECT_EQ(s[v2 + 74], 28) << "sample index";
  EXPECT_EQ(s[3056] | s[3057] << 8, 0x0321 * 8) << "transfer address";
  EXPECT_EQ(s[3060], 1) << "key-on counter";

  // Each digest covers its own part only.
  auto d0 = digests();
  reg(voice_addr(0, 0x4), 0x1235);
  auto d1 = digests();
  EXPECT_NE(d0[0], d1[0]);
  EXPECT_EQ(d0[1], d1[1]);
  EXPECT_EQ(d0[2], d1[2]);
  reg(0x1F801DA6, 0x0322);
  auto d2 = digests();
  EXPECT_EQ(d1[1], d2[1]);
  EXPECT_NE(d1[2], d2[2]);
}

TEST_F(SpuState, CdRingIsOutsideTheStateAndEmptiedByALoad) {
  start_busy_mix();
  render(300);
  const auto before = digests();
  const auto saved = section();
  std::vector<int16_t> cd(2000, 1234);
  spu_cd_audio_push(cd.data(), 1000);
  EXPECT_EQ(digests(), before);
  EXPECT_EQ(section(), saved);

  // Nothing is rendered between the push and this load, so the 1,000 queued frames can only have
  // been dropped by the load itself.
  ASSERT_EQ(spu_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
  SpuDebugInfo d{};
  ASSERT_EQ(spu_debug_info(&d), 1);
  EXPECT_EQ(d.cd_fill, 0u) << "audio from before the load never plays after it";
}

TEST_F(SpuState, BadSectionsAreRefusedAndChangeNothing) {
  start_busy_mix();
  render(500);
  const auto good = section();
  const size_t v0 = 512, v5 = 512 + 5 * 106;
  // Each case overwrites one field of a good section, so a refusal can be put down to that field.
  // The reverb address limits follow from the base 0xE000 set by start_busy_mix, which starts the
  // work area at 0x70000.
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    int bytes;
  } cases[] = {
      {"voice active flag", v0 + 0, 2, 4},
      {"current address", v0 + 4, 0x80000, 4},
      {"repeat address", v5 + 8, 0xFFFFFFF0u, 4},
      {"sample index above 28", v0 + 74, 29, 4},
      {"negative sample index", v5 + 74, 0xFFFFFFFFu, 4},
      {"pitch counter", v0 + 78, 0x10000, 4},
      {"negative envelope level", v0 + 87, 0x8000, 2},
      {"envelope counter", v0 + 89, 0x8000, 4},
      {"envelope phase", v5 + 93, 4, 1},
      {"voice sweep counter", v0 + 96, 0x8000, 4},
      {"transfer address", 3056, 0x80000, 4},
      {"ENDX beyond voice 23", 3064, 1u << 24, 4},
      {"IRQ flag", 3076, 2, 1},
      {"negative noise timer", 3079, 0xFFFFFFFFu, 4},
      {"odd reverb address", 3083, 0x70001, 4},
      {"reverb address below the work area", 3083, 0x6FFFE, 4},
      {"reverb address past the RAM", 3083, 0x80000, 4},
      {"reverb phase", 3087, 2, 1},
      {"capture index past the buffer", 3104, 0x400, 4},
      {"odd capture index", 3104, 0x101, 4},
      {"main sweep counter", 3110, 0x8000, 4},
  };
  for (const Case& c : cases) {
    auto bad = good;
    put_le(bad, c.offset, c.value, c.bytes);
    EXPECT_EQ(spu_snapshot_read(bad.data(), uint32_t(bad.size())), 0) << c.what;
    // A refused section must leave no partial load behind, so validation has to finish before any
    // state is written. The SPU is not reset between cases.
    EXPECT_EQ(section(), good) << c.what;
  }
  EXPECT_EQ(spu_snapshot_read(good.data(), 3119), 0) << "short section";
  EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);
  EXPECT_EQ(section(), good);
  // Boundary values that a running SPU produces are accepted.
  auto edge = good;
  put_le(edge, v0 + 74, 28, 4);
  // The capture buffers are 0x400 bytes long and written two bytes at a time, so 0x3FE is the last
  // valid index.
  put_le(edge, 3104, 0x3FE, 4);
  EXPECT_EQ(spu_snapshot_read(edge.data(), uint32_t(edge.size())), 1);
}

}  // namespace
}  // namespace spu_test
