// The world routes: the guest sites of the world-map routines, each a
// (pc, instruction word) pair. A prologue word marks a routine's entry, an
// epilogue load of ra its return, other words interior sites; the word
// proves the code at the site is the routine expected. Addresses are the
// KSEG0 forms; matching compares pc in its low 29 bits so the KUSEG and
// KSEG1 forms route alike. Game data of the one build, kept here only.
#include <iterator>

#include "game/world_map/world_coordinator_internal.h"

namespace world_coordinator {
namespace {

constexpr uint32_t kLow29 = 0x1FFFFFFFu;

// Tried first, in every mode: the model repository's observations and the
// actor context.
constexpr Route kEveryMode[] = {
    {0x8002C8CCu, 0x27BDFFD0u, Op::RepositoryInitializerBegin, 0},    // addiu sp, sp, -48
    {0x8002CB4Cu, 0x03E00008u, Op::RepositoryInitializerFinish, 0},   // jr ra
    {0x8003F968u, 0x1080000Au, Op::RepositoryBeginPacketCopy, 0},     // beq a0, zero, +10
    {0x8003F994u, 0x03E00008u, Op::RepositoryFinishPacketCopy, 0},    // jr ra
    {0x8002CAA4u, 0x3C028006u, Op::RepositoryInitializerSuccess, 0},  // lui v0, 0x8006
    {0x8004A1ACu, 0xE8B60000u, Op::RepositoryColorWrites, 0},         // swc2 $22, 0(a1)
    {0x8004A1E8u, 0xE9360000u, Op::RepositoryColorWrites, 0},         // swc2 $22, 0(t1)
    {0x8004A274u, 0xE8D60000u, Op::RepositoryColorWrites, 0},         // swc2 $22, 0(a2)
    {0x8004A2B8u, 0xE9560000u, Op::RepositoryColorWrites, 0},         // swc2 $22, 0(t2)
    {0x80085CDCu, 0x3C02800Au, Op::ActorContextBegin, 0},             // lui v0, 0x800A
    {0x80085F38u, 0x8FBF0020u, Op::ActorContextFinish, 0},            // lw ra, 0x20(sp)
};

// Mode 2: the cutovers and predictions.
constexpr Route kCutover[] = {
    {0x8001E2B4u, 0x02002021u, Op::ActorPrepare, 0},          // addu a0, s0, zero
    {0x8001E2E0u, 0x8FBF0018u, Op::ActorCommit, 0},           // lw ra, 0x18(sp)
    {0x8009932Cu, 0x27BDFFC8u, Op::TerrainCutover, 0},        // addiu sp, sp, -56
    {0x800747DCu, 0x3C02800Au, Op::EntityShadowsCutover, 0},  // lui v0, 0x800A
    {0x8008615Cu, 0x27BDFFD8u, Op::DecorationsCutover, 0},    // addiu sp, sp, -40
    {0x800848F4u, 0x24020800u, Op::ModelsPrepare, 0},         // addiu v0, zero, 0x800
    {0x80084CD0u, 0x8FBF0038u, Op::ModelsCommit, 0},          // lw ra, 0x38(sp)
    {0x80086798u, 0x3C02800Au, Op::CloudsPrepare, 0},         // lui v0, 0x800A
    {0x800876DCu, 0x8FBF004Cu, Op::CloudsCommit, 0},          // lw ra, 0x4C(sp)
    {0x8007412Cu, 0x266400B8u, Op::MinimapCutover, 0},        // addiu a0, s3, 184
    {0x80073B04u, 0x27BDFFC0u, Op::HorizonCutover, 0},        // addiu sp, sp, -64
    {0x80089C78u, 0x27BDFFB0u, Op::EffectsCutover, 0},        // addiu sp, sp, -80
    {0x800737ECu, 0x27BDFFB8u, Op::SkyCutover, 0},            // addiu sp, sp, -72
};

// Every mode but 2: the shadow begins and finishes.
constexpr Route kObservation[] = {
    {0x8009932Cu, 0x27BDFFC8u, Op::TerrainShadowBegin, kMode1},
    {0x8009932Cu, 0x27BDFFC8u, Op::TerrainObserveEntry, kMode0},
    {0x800996D4u, 0x8FBF0034u, Op::TerrainShadowFinish, kMode1},            // lw ra, 0x34(sp)
    {0x800747DCu, 0x3C02800Au, Op::EntityShadowsShadowBegin, kMode1},
    {0x80074E24u, 0x8FBF0064u, Op::EntityShadowsShadowFinish, kMode1},      // lw ra, 0x64(sp)
    {0x80074C84u, 0x8ECC0000u, Op::EntityShadowsObserveTransform, kMode1},  // lw t4, 0(s6)
    {0x8008615Cu, 0x27BDFFD8u, Op::DecorationsOuterBegin, kMode1},
    {0x80099BFCu, 0x27BDFFF8u, Op::DecorationsHelperBegin, kMode1},         // addiu sp, sp, -8
    {0x80099E78u, 0x8FB10008u, Op::DecorationsHelperFinish, kMode1},        // lw s1, 8(sp)
    {0x800863BCu, 0x8FBF0024u, Op::DecorationsOuterFinish, kMode1},         // lw ra, 0x24(sp)
    {0x80086798u, 0x3C02800Au, Op::CloudsShadowBegin, kMode1},
    {0x80086E3Cu, 0x8E2202D4u, Op::CloudsShadowObserveAnchor, kMode1},      // lw v0, 0x2D4(s1)
    {0x800876DCu, 0x8FBF004Cu, Op::CloudsShadowFinish, kMode1},
    {0x800740B8u, 0x27BDFFC8u, Op::MinimapShadowBegin, kMode1},             // addiu sp, sp, -56
    {0x80074564u, 0x8FBF0030u, Op::MinimapShadowFinish, kMode1},            // lw ra, 0x30(sp)
    {0x80073B04u, 0x27BDFFC0u, Op::HorizonShadowBegin, kMode0 | kMode1},
    {0x80089C78u, 0x27BDFFB0u, Op::EffectsShadowBegin, kMode0 | kMode1},
};

// Tried last in every mode (in mode 2 after a cutover route missed).
constexpr Route kClosing[] = {
    {0x8008A294u, 0x8FBF004Cu, Op::EffectsShadowFinish, 0},  // lw ra, 0x4C(sp)
    {0x80073E0Cu, 0x8FBF003Cu, Op::HorizonShadowFinish, 0},  // lw ra, 0x3C(sp)
};

template <unsigned N>
constexpr bool kseg0_forms(const Route (&table)[N]) {
  for (const Route& r : table)
    if ((r.pc & 0xE0000000u) != 0x80000000u) return false;
  return true;
}
static_assert(kseg0_forms(kEveryMode) && kseg0_forms(kCutover) && kseg0_forms(kObservation) &&
                  kseg0_forms(kClosing),
              "world routes are written in their KSEG0 form");

// Most pcs handed in are no world site: a 256-bit set of the sites' word
// indices (pc bits 2 to 9, alike in every segment) turns most of them away
// before any table is searched.
struct SiteSet {
  uint64_t bits[4];
};

template <unsigned N>
constexpr void add_sites(SiteSet& set, const Route (&table)[N]) {
  for (const Route& r : table) {
    const uint32_t i = (r.pc >> 2) & 255;
    set.bits[i >> 6] |= uint64_t{1} << (i & 63);
  }
}

constexpr SiteSet site_set() {
  SiteSet set{};
  add_sites(set, kEveryMode);
  add_sites(set, kCutover);
  add_sites(set, kObservation);
  add_sites(set, kClosing);
  return set;
}

constexpr SiteSet kSites = site_set();

}  // namespace

bool may_be_route(uint32_t pc) {
  const uint32_t i = (pc >> 2) & 255;
  return (kSites.bits[i >> 6] >> (i & 63)) & 1;
}

const Route* routes(Group group, uint32_t* count) {
  switch (group) {
    case Group::EveryMode: *count = std::size(kEveryMode); return kEveryMode;
    case Group::Cutover: *count = std::size(kCutover); return kCutover;
    case Group::Observation: *count = std::size(kObservation); return kObservation;
    case Group::Closing: *count = std::size(kClosing); return kClosing;
  }
  *count = 0;
  return nullptr;
}

const Route* match_route(Group group, uint32_t pc, uint32_t word, uint32_t mode) {
  uint32_t count = 0;
  const Route* table = routes(group, &count);
  const uint32_t p = pc & kLow29;
  for (uint32_t i = 0; i < count; ++i) {
    const Route& r = table[i];
    if ((r.pc & kLow29) != p || r.word != word) continue;
    if (group == Group::Observation && (mode > 1 || !(r.modes & (1u << mode)))) continue;
    return &r;
  }
  return nullptr;
}

}  // namespace world_coordinator
