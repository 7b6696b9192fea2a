// Part of bench_world_map: the sky, horizon, effects and entity-shadow
// cutovers on the producers' guest image, each alone and the four as one
// frame: the sky's four quads, the horizon's two, the effects with 256
// active records and 15 entity shadows (goals: effects at most 0.3 ms, the
// four together at most 0.5 ms). Staging is a counter; the cutovers'
// stores go to the image.
#include <benchmark/benchmark.h>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/fixture/guest_image.h"
#include "game/world_map/effects/effects.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "game/world_map/horizon/horizon.h"
#include "game/world_map/native_view.h"
#include "game/world_map/world_hooks.h"
#include "game/world_map/world_sky.h"

namespace {

using producer_fixture::GuestImage;

uint64_t g_sequence = 0, g_staged = 0;
NativeViewConfig g_view{};
uint32_t f_ready() { return 0; }
bool f_true() { return true; }
bool f_sequence(uint64_t* out) { return *out = ++g_sequence, true; }
uint64_t f_token() { return 1; }
int32_t f_margin() { return 0; }
const od_native_view* f_view() { return &g_view; }
bool f_range(uint32_t, uint32_t, uint32_t, bool) { return true; }
// Accepts aligned words in RAM or the scratchpad. The mask drops the top three address bits, so
// 0x8009D194 is tested as 0x0009D194. The whole word must fit: the last RAM offset accepted is
// kRamSize - 4. The second test ignores the low ten bits and so covers the 1 KB from 0x1F800000.
bool f_word(uint32_t a) { return a % 4 == 0 && ((a & 0x1FFFFFFFu) + 4 <= GuestImage::kRamSize || (a & 0x1FFFFC00u) == 0x1F800000u); }
bool f_stage(const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) { return ++g_staged, true; }
bool f_temporal(const SubmissionPrimitive*, uint32_t, uint32_t, const TemporalSubmissionItem*) { return ++g_staged, true; }
void f_abort() {}
// The initialisers are positional, so their order must follow the struct's members; several share
// a signature, and swapping those would still compile.
const WorldProducerServices kProducer = {f_ready, f_true, f_sequence, f_token, f_margin, f_view,
                                         f_range, f_stage, f_temporal, f_abort, {}};
const WorldSkyServices kSky = {f_true, f_word, f_stage, f_temporal, f_abort, {}};

// The areas must not overlap. The 256 effect records of 76 bytes at kArray take 0x4C00 bytes and
// end at 0x80124C00, below kBase; the 256 packets of 40 bytes at kBase take 0x2800 and end at
// 0x80132800, below kSlots.
constexpr uint32_t kWork = 0x80100000u, kTable = 0x80110000u, kArray = 0x80120000u, kBase = 0x80130000u;
constexpr uint32_t kSlots = 0x80150000u, kQueue = 0x80160000u, kCell = 0x80170000u;

// Writes a rotation matrix and translation as eight words. The nine matrix halfwords are packed in
// pairs, so 0x1000, which is 1.0 with 12 fraction bits, in words 0, 2 and 4 lands on the diagonal.
// The last three words are the translation, with depth as its z.
void identity(GuestImage& image, uint32_t address, uint32_t depth) {
  image.load({{address, 0, 0, {0x1000, 0, 0x1000, 0, 0x1000, 0, 0, depth}}});
}

// One scene for all three: a camera 1,000 ahead, 256 effects in a grid.
void arrange(GuestImage& image) {
  identity(image, 0x8009C808u, 1000);
  identity(image, 0x8009A180u, 0);
  image.load({{0x800523F0u, 4, 0x10000000u},
              {0x8009BE0Cu, 4, 120},
              {0x8009BCDCu, 4, 256},
              {0x8009BE3Cu, 4, kWork},
              {kWork + 112, 4, kTable},
              {0x8009BDF4u, 4, kArray},
              {0x8009D160u, 4, 16},
              {0x8009D2B4u, 4, 16},
              {0x8009BE1Cu, 4, kBase},
              {0x8009D3D8u, 0, 0, {0x02FFFFFFu, 0xE2000010u, 0}},
              {0x8009D3E4u, 0, 0, {0x02FFFFFFu, 0xE2000000u, 0}}});
  for (uint32_t v = 0; v < 16; ++v) {
    // x alternates between -100 and 100 while y climbs by 12 from -100 to 80. The y sum wraps as
    // unsigned, but its low 16 bits are still the right signed value.
    image.put32(0x8009A280u + 8 * v, uint32_t(uint16_t(v & 1 ? 100 : -100)) | uint32_t(uint16_t(-100 + 12 * v)) << 16);
    image.put32(0x8009A280u + 8 * v + 4, 0);
  }
  // Two quads of four points each that share the edge at x = 0. Each lists its two points at y =
  // -896 first, then the two at -640, left before right.
  const int16_t horizon[8][2] = {{-4096, -896}, {0, -896}, {-4096, -640}, {0, -640},
                                 {0, -896},     {4096, -896}, {0, -640},  {4096, -640}};
  for (uint32_t v = 0; v < 8; ++v) {
    image.put32(0x8009A300u + 8 * v, uint32_t(uint16_t(horizon[v][0])) | uint32_t(uint16_t(horizon[v][1])) << 16);
    image.put32(0x8009A300u + 8 * v + 4, 4032);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    // Fills entries 4 to 7 of both tables, one corner each: bit 0 of i picks x and u, bit 1 picks
    // y and v. For i = 3 the corner is (8, 8) and the coordinates are 0x1010.
    image.put32(0x8009B040u + 8 * (4 + i), uint32_t(uint16_t(i & 1 ? 8 : -8)) | uint32_t(uint16_t(i & 2 ? 8 : -8)) << 16);
    image.put16(0x8009AFF0u + 2 * (4 + i), uint16_t((i & 1 ? 16 : 0) | (i & 2 ? 16 << 8 : 0)));
  }
  for (uint32_t k = 0; k < 256; ++k) {
    const uint32_t r = kArray + 76 * k;
    image.put16(r + 6, 1);
    // Sixteen columns 40 apart, from -320 to 280, with 12 fraction bits. The value is made
    // unsigned before the shift, so column 0 is stored as 0xFFEC0000, which reads back as -320 *
    // 4096. The rows at offset 16 run from 0 to 600 in the same way.
    image.put32(r + 8, uint32_t(int32_t(k % 16) * 40 - 320) << 12);
    image.put32(r + 16, uint32_t(int32_t(k / 16) * 40) << 12);
    image.put32(r + 24, 100);
    image.put32(r + 56, 0x10001000u);
    image.put32(r + 64, 0x00405060u);
    image.put16(r + 72, 0x20);
  }
  // 15 shadows on one sloped cell in front of the camera,
  // one of them turned by the heading.
  image.put32(0x8009D30Cu, kQueue);
  image.put32(0x8009BE14u, kSlots);
  for (uint32_t i = 0; i < 15; ++i) {
    // The first halfword runs from 100 to 660 in steps of 40, and the second stays at 1200. Entry
    // 7 alone gets a nonzero second word.
    image.put32(kQueue + 8 * i, uint32_t(uint16_t(100 + 40 * i)) | uint32_t(1200) << 16);
    image.put32(kQueue + 8 * i + 4, i == 7 ? 2 : 0);
  }
  // All 256 pointers lead to the one cell, so whichever of them a lookup picks, the ground is the
  // same.
  for (uint32_t c = 0; c < 256; ++c) image.put32(0x8009C184u + 4 * c, kCell);
  image.put32(0x8009B254u, 1);
  // A slope along x, so the quads face the level camera.
  for (uint32_t v = 0; v < 324; ++v) image.put32(kCell + 4 * v, 8 * (v % 9));
  for (uint32_t j = 0; j < 16; ++j) {
    const uint32_t a = kSlots + 40 * j;
    image.load({{a, 0, 0, {0x09FFFFFFu, 0x2E484040u, 0, 0x7F92F080u, 0, 0x001EF08Fu, 0, 0xFF80, 0, 0xFF8F}}});
  }
  // The screen offsets have 16 fraction bits, so these put the centre at (160, 120). With H at
  // 256, a point at x = 100 and depth 1000 projects about 25.6 pixels right of it.
  image.set("OFX", 160u << 16);
  image.set("OFY", 120u << 16);
  image.set("H", 256);
}

// The packets and entries the cutovers rewrite, put back each frame.
void reset_packets(GuestImage& image) {
  // Low 24 bits of all ones mark a packet that links to nothing; the top byte is its length in
  // words, 8 here and 9 for the packets below.
  for (uint32_t q = 0; q < 4; ++q) image.put32(0x8009D194u + 72 * q, 0x08FFFFFFu);
  image.put32(0x8009C744u, 0x09FFFFFFu);
  image.put32(0x8009C794u, 0x09FFFFFFu);
  for (uint32_t j = 0; j < 256; ++j) image.put32(kBase + 40 * j, 0x09FFFFFFu);
  for (uint32_t j = 0; j < 16; ++j) image.put32(kSlots + 40 * j, 0x09FFFFFFu);
  // arrange does not set this word, so reset_packets has to run before the first cutover as well
  // as between iterations.
  image.put32(0x8009BE38u, 15);
  image.clear_records();
}

bool sky(GuestImage& image) {
  // The cutovers share one context and each uses its own return address, so each wrapper sets ra
  // just before its call.
  image.set("ra", 0x80071B60u);
  return od_render_world_sky_cutover(&image.context(), &kSky);
}
bool horizon(GuestImage& image) {
  image.set("ra", 0x80071B58u);
  return od_render_world_horizon_cutover(&image.context(), &kProducer);
}
bool effects(GuestImage& image) {
  image.set("ra", 0x80071AA8u);
  return od_render_world_effects_cutover(&image.context(), &kProducer);
}

bool shadows(GuestImage& image) {
  image.set("ra", 0x80071AC0u);
  return od_render_world_entity_shadows_cutover(&image.context(), &kProducer);
}

// The cutover is a template argument, so each one gets its own instantiation to register. The
// image is built once per run, and only the packets are restored between iterations, with the
// timer stopped.
template <bool (*Cutover)(GuestImage&)>
void BM_Cutover(benchmark::State& state) {
  GuestImage image;
  arrange(image);
  for (auto _ : state) {
    state.PauseTiming();
    reset_packets(image);
    state.ResumeTiming();
    if (!Cutover(image)) state.SkipWithError("cutover refused");
  }
  state.counters["staged"] = benchmark::Counter(double(g_staged), benchmark::Counter::kAvgIterations);
  // Cleared after the counter is read, so the next run, of this or another cutover, starts from
  // zero.
  g_staged = 0;
}

void BM_Frame(benchmark::State& state) {
  GuestImage image;
  arrange(image);
  for (auto _ : state) {
    state.PauseTiming();
    reset_packets(image);
    state.ResumeTiming();
    // The calls run left to right and stop at the first refusal, so a later cutover runs only when
    // those before it succeeded.
    if (!sky(image) || !horizon(image) || !effects(image) || !shadows(image)) state.SkipWithError("cutover refused");
  }
}

BENCHMARK(BM_Cutover<sky>)->Name("sky_cutover")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cutover<horizon>)->Name("horizon_cutover")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cutover<effects>)->Name("effects_cutover_256")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cutover<shadows>)->Name("entity_shadows_cutover_15")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Name("sky_horizon_effects_shadows_frame")->Unit(benchmark::kMicrosecond);

}  // namespace
