// The world map trees on the world fixture: the cutover's cases, the
// whole-frame read budget, the shadow pass with its differences and
// refusals, and the two modes checked against each other by replaying the
// cutover's stores between the four shadow sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/world_map/decorations/decorations.h"
#include "game/world_map/world_coverage.h"
#include "game/world_map/world_readers.h"
#include "runtime/gpu/gpu.h"
#include "coverage_recording.h"
#include "world_fixture.h"

namespace {

using world_fixture::TreeScene;

// Collects what the cutover hands to the services. It is one global because the services are plain
// function pointers without a context argument; the Scene constructor replaces it whole, so counts
// and lists start empty in each scene.
struct Fake {
  uint64_t sequence = 0;
  // One entry per staged tree. Drawn trees arrive through f_stage and carry a packet address and
  // index; candidates arrive through f_temporal, have temporal set, leave packet and index at 0
  // and bring their descriptor. The kind is read from the reserved field of the primitive.
  struct Staged {
    bool temporal;
    uint32_t packet, index, id, second, kind;
    TemporalSubmissionItem descriptor;
  };
  std::vector<Staged> staged;
  std::vector<RenderPrimitive> primitives;  // as staged, in order
  int aborts = 0;
  int32_t margin = 0;
};
Fake g_fake;

uint32_t f_ready() { return 0; }
bool f_true() { return true; }
// The comma operator makes this store the next number, beginning with 1 in a fresh scene, and then
// answer true.
bool f_sequence(uint64_t* out) { return *out = ++g_fake.sequence, true; }
uint64_t f_token() { return 7; }
int32_t f_margin() { return g_fake.margin; }
const od_native_view* f_view() { return nullptr; }
// Accepts a range in the 2 MB of RAM or, if asked, in the 1 KB scratchpad. The mask drops the
// segment bits, so 0x80100000 and 0x00100000 are the same place. The RAM sum is taken in 64 bits
// so that a huge length cannot wrap round to a small end address. An alignment of 0 skips the
// alignment test.
bool f_range(uint32_t a, uint32_t length, uint32_t alignment, bool scratchpad) {
  if (alignment && a % alignment) return false;
  const uint32_t physical = a & 0x1FFFFFFFu;
  if (scratchpad && physical >= 0x1F800000u && physical + length <= 0x1F800400u) return true;
  return uint64_t(physical) + length <= (2u << 20);
}
// Appends to both lists, as f_temporal does, so entry i of staged and entry i of primitives are
// the same tree. The tests that compare primitives rely on this.
bool f_stage(const SubmissionPrimitive* p, uint32_t packet, uint32_t index, uint32_t id, uint32_t second) {
  g_fake.staged.push_back({false, packet, index, id, second, p->primitive.reserved, {}});
  g_fake.primitives.push_back(p->primitive);
  return true;
}
bool f_temporal(const SubmissionPrimitive* p, uint32_t id, uint32_t second, const TemporalSubmissionItem* t) {
  g_fake.staged.push_back({true, 0, 0, id, second, p->primitive.reserved, *t});
  g_fake.primitives.push_back(p->primitive);
  return true;
}
void f_abort() { ++g_fake.aborts; }
// The entries are matched to the members by position, so their order here matters: several of
// these functions have the same type and would compile in each other's place.
const WorldProducerServices kServices = {f_ready, f_true,  f_sequence, f_token,    f_margin, f_view,
                                         f_range, f_stage, f_temporal, f_abort, {}};

// Guest memory, the fake and the shadow state are global, so building a scene wipes what the last
// one left. Tests fill in the fields first and then call write() to put them into guest memory.
// Two scenes alive together would share one memory.
struct Scene : TreeScene {
  Scene() {
    world_fixture::reset_memory();
    g_fake = Fake{};
    od_world_decorations_shadow_reset();
  }
  // Counts the entries with a packet; the rest of staged are the candidates, which is why the
  // tests take staged.size() minus this.
  size_t drawn() const {
    size_t n = 0;
    for (const auto& s : g_fake.staged) n += !s.temporal;
    return n;
  }
};

WorldDecorationsSnapshot snapshot() {
  WorldDecorationsSnapshot s;
  od_world_decorations_shadow_snapshot(&s);
  return s;
}

// --- Cutover ---------------------------------------------------------------

TEST(WorldDecorationsCutover, NoVisibleGroupWritesTheScratchpadAndClearsTheCountsLowHalf) {
  Scene s;
  // The high half is given a pattern so that the check below can tell a 16-bit store from a 32-bit
  // one: 0xABCD0123 must become 0xABCD0000, with only the low half set to the count of 0.
  s.packet_count = 0xABCD0123u;
  s.angle = 512;
  s.write();
  ASSERT_TRUE(od_render_world_decorations_cutover(&s.ctx, &kServices));
  EXPECT_TRUE(g_fake.staged.empty());
  EXPECT_EQ(world_fixture::read32(0x8009BE04u), 0xABCD0000u);
  EXPECT_EQ(s.ctx.pending_pc, 0x80071AB8u);
  // Corner 0 (-24, -72, 0), the camera's first word, fade palette 15.
  EXPECT_EQ(world_fixture::read32(0x1F800000u), 0xFFB8FFE8u);
  EXPECT_EQ(world_fixture::read32(0x1F800028u), 0x00001000u);
  // Each fade palette lies one CLUT row below the one before, and a row is 64 in the CLUT word:
  // palette 15 gives 0x7C0F + 960 = 0x7FCF.
  EXPECT_EQ(world_fixture::read32(0x1F800084u) >> 16, 0x7C0Fu + 64 * 15);
  // The billboard matrix is the auxiliary matrix turned by the angle.
  const uint32_t b0 = world_fixture::read32(0x1F800048u);
  EXPECT_NE(b0, 0x00001000u);
}

TEST(WorldDecorationsCutover, DrawnTreesReplaceTheirSlotsAndLinkByBaseDepth) {
  Scene s;
  s.show(0, 0, 1);
  // Depths 1000 and 1000 meet in one ordering entry while 2000 falls in another, so the chain
  // checked below has exactly two links.
  s.groups[1] = {s.ahead(0, 1000), s.ahead(40, 1000), s.ahead(0, 2000)};
  s.write();
  ASSERT_TRUE(od_render_world_decorations_cutover(&s.ctx, &kServices));
  ASSERT_EQ(s.drawn(), 3u);
  const auto& first = g_fake.staged[0];
  EXPECT_EQ(first.packet, s.slot(0));
  EXPECT_EQ(first.index, 0x65000000u | ((s.slot(0) >> 2) & 0x7FFFFu));
  EXPECT_EQ(first.id, 0x8008615Cu);
  // A tree's identity is its grid cell times 512 plus its place in the group's list. The cell
  // shown by show(0, 0, 1) is 2 * 9 + 2 = 20, so its trees count up from 10240. A list holds at
  // most 512 trees, which keeps the identities of two cells apart.
  EXPECT_EQ(first.second, (2u * 9 + 2) * 512 + 0);
  EXPECT_EQ(first.kind, 0x602u);
  EXPECT_EQ(world_fixture::read32(0x8009BE04u), 3u);
  // Trees 0 and 1 share an ordering index: the entry holds the second slot,
  // whose tag links to the first, whose tag links to the entry as it was.
  const uint32_t depth = 1000;
  // 1000 >> 4 is 62, so the entry lies 248 bytes into the table, and before the frame it points to
  // entry 61. The tag's top byte, 9, is the number of packet words after the tag; the low 24 bits
  // are the link.
  const uint32_t entry = s.ot_base + 4 * (depth >> 4);
  EXPECT_EQ(world_fixture::read32(entry), s.slot(1) & 0xFFFFFFu);
  EXPECT_EQ(world_fixture::read32(s.slot(1)), 0x09000000u | (s.slot(0) & 0xFFFFFFu));
  EXPECT_EQ(world_fixture::read32(s.slot(0)), 0x09000000u | ((s.ot_base + 4 * ((depth >> 4) - 1)) & 0xFFFFFFu));
  // The CLUT of a tree 1,000 deep (order depth 250): fade palette 0.
  EXPECT_EQ(world_fixture::read32(s.slot(0) + 12), 0x7C0F4000u);
}

TEST(WorldDecorationsCutover, CasesOfTheBuild) {
  // A case gives the number of drawn trees first and then the number of candidates. Together they
  // account for each tree the case expects to be staged, so a tree that is neither drawn nor kept
  // shows up as a wrong count.
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    size_t drawn, candidates;
    std::function<void(Scene&)> check;
  };
  // The side cases take 160 * 1000 / 256 = 625 units as the distance from the screen's centre to
  // its edge at depth 1000. A tree at -645 has its middle about 5 pixels outside, near enough for
  // one corner to reach in; one at +655 is far enough out that its near corners, 24 units from the
  // middle, stay outside too.
  const std::vector<Case> cases = {
      // A map of 8 cells is 16,384 units wide: 16,394 units east is 10 east.
      {"a tree 16,384 or more units east is drawn one map width west",
       [](Scene& s) {
         s.map_width = 8;
         s.groups[1] = {s.ahead(16384 + 10, 1000)};
       },
       1, 0, nullptr},
      {"a tree 16,383 units east is not wrapped",
       [](Scene& s) {
         s.map_width = 8;
         s.groups[1] = {s.ahead(16383, 1000)};
       },
       0, 1, nullptr},
      {"a tree 17,384 units ahead is drawn 1,000 ahead on a map 8 cells deep",
       [](Scene& s) {
         s.map_depth = 8;
         s.groups[1] = {s.ahead(0, 1000 + 16384)};
       },
       1, 0, nullptr},
      {"the 513th drawable tree ends the frame",
       [](Scene& s) {
         // Columns repeat every 32 trees, from -64 to 60, and depths run from 1000 to 1511, so all
         // 512 are on screen and nearer than 3584. They use up the 512 packet slots.
         for (int i = 0; i < 512; ++i) s.groups[1].push_back(s.ahead((i % 32) * 4 - 64, 1000 + i));
         // This is the tree too many. The expected counts of 512 and 0 show that it ends the frame
         // without becoming a candidate, while the cutover still succeeds.
         s.groups[2] = {s.ahead(0, 1000)};
         s.show(0, 1, 2);
       },
       512, 0, nullptr},
      {"a base corner at 3584 makes a candidate on screen",
       [](Scene& s) { s.groups[1] = {s.ahead(0, 3584), s.ahead(0, 3583)}; }, 1, 1, nullptr},
      {"a tree partly inside the widened range stays drawn",
       [](Scene& s) {
         // Corner 0 and 2 left of the screen, corner 1 just inside.
         s.groups[1] = {s.ahead(-(160 * 1000 / 256) - 20, 1000)};
       },
       1, 0, nullptr},
      {"a tree whose corners 0 to 2 are all right of the screen is a candidate",
       [](Scene& s) { s.groups[1] = {s.ahead(160 * 1000 / 256 + 30, 1000)}; }, 0, 1, nullptr},
      {"a tree above the screen (negative y counts as above 215) is a candidate",
       [](Scene& s) { s.groups[1] = {s.ahead(0, 1000, -600)}; }, 0, 1, nullptr},
      {"a tree below the screen is a candidate",
       [](Scene& s) { s.groups[1] = {s.ahead(0, 1000, 500)}; }, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene in each round resets memory and the fake, so no case sees the packets or counts
    // of the one before.
    Scene s;
    s.show(0, 0, 1);
    c.setup(s);
    s.write();
    ASSERT_TRUE(od_render_world_decorations_cutover(&s.ctx, &kServices));
    EXPECT_EQ(s.drawn(), c.drawn);
    EXPECT_EQ(g_fake.staged.size() - s.drawn(), c.candidates);
    if (c.check) c.check(s);
  }
}

// Changing one bit in the first, a middle or the last fade palette is enough: the cutover refuses
// before its first store, and a direct capture of the group names the cause as bad data.
TEST(WorldDecorationsCutover, ChangedFadePaletteFailsEveryCapture) {
  for (int k : {0, 7, 15}) {
    SCOPED_TRACE(k);
    Scene s;
    s.show(0, 0, 1);
    s.groups[1] = {s.ahead(0, 1000)};
    s.palettes[k] ^= 1;
    s.write();
    EXPECT_FALSE(od_render_world_decorations_cutover(&s.ctx, &kServices));
    EXPECT_TRUE(world_fixture::journal().empty());
    DecorationCaptureRequest request = od_world_decorations_request(&s.ctx, 1, nullptr, 0);
    GpuDrawState draw{};
    draw.draw_right = 319;
    draw.draw_bottom = 239;
    request = od_world_decorations_request(&s.ctx, 1, &draw, 0);
    // These three fields narrow the request to a single group, using the same return address, list
    // and count that the group routine has in its registers in the shadow pass.
    request.routine = 0x8008639Cu;
    request.list = s.list(1);
    request.count = 1;
    WorldReadRecord record{&s.ctx, f_range};
    const WorldSourceReader reader = od_world_source_reader(&record, 1);
    static DecorationCapture capture;
    EXPECT_EQ(od_world_decorations_source_capture(&request, &reader, &capture), OD_WORLD_DECORATIONS_DATA);
  }
}

// The largest frame possible: 5 by 5 cells, each with a full list, make 25 * 512 = 12,800 trees.
// With the trees all behind the camera, none is drawn and the candidate array is filled to its
// last place.
TEST(WorldDecorationsCutover, TwentyFiveFullGroupsUseTheWholeFrameBudget) {
  Scene s;
  for (uint32_t g = 0; g < 25; ++g) {
    s.show(g / 5, g % 5, uint16_t(g + 1));
    for (int i = 0; i < 512; ++i) s.groups[g + 1].push_back(s.ahead(0, -1000));  // behind the camera
  }
  s.write();
  GpuDrawState draw{};
  draw.draw_right = 319;
  draw.draw_bottom = 239;
  const DecorationCaptureRequest request = od_world_decorations_request(&s.ctx, 1, &draw, 0);
  WorldReadRecord record{&s.ctx, f_range};
  const WorldSourceReader reader = od_world_source_reader(&record, 1);
  // Sized to the two limits passed to the prepare call, 512 packets and 12,800 trees. Being static
  // keeps these large arrays off the stack.
  static DecorationRecord drawn[512], candidates[12800];
  DecorationPlan plan;
  ASSERT_EQ(od_world_decorations_native_prepare_temporal(&request, &reader, drawn, 512, candidates, 12800, &plan), 0);
  // Exact totals, not upper bounds: reading a word twice fails here even if the plan comes out the
  // same. A deliberate change to how trees are read has to update both numbers.
  EXPECT_EQ(plan.reads, 25747u);
  EXPECT_EQ(plan.bytes_read, 102850u);
  EXPECT_EQ(plan.drawn_count, 0u);
  EXPECT_EQ(plan.candidate_count, 12800u);
}

TEST(WorldDecorationsCutover, RefusalsLeaveGuestMemoryUntouched) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
  };
  // Each change spoils one thing the cutover checks. The ordering entry is number 62, the one a
  // tree at depth 1000 links into, so the check must reach the entries in use. The group table at
  // 0x801FFC00 has only 1,024 bytes left before the end of RAM.
  const std::vector<Case> cases = {
      {"wrong return address", [](Scene& s) { s.ctx.gpr[31] = 0x80071AC0u; }},
      {"buffer index 2", [](Scene&) { world_fixture::write32(0x8009D7F0u, 2); }},
      {"a slot's colour word", [](Scene& s) { world_fixture::write32(s.slot(0) + 4, 0x2E808080u); }},
      {"an ordering entry with a stray top byte",
       [](Scene& s) { world_fixture::write32(s.ot_base + 4 * (1000 >> 4), 0x10000000u); }},
      {"a group table outside RAM", [](Scene&) { world_fixture::write32(0x8009C7ECu, 0x801FFC00u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.show(0, 0, 1);
    s.groups[1] = {s.ahead(0, 1000)};
    s.write();
    // The change comes after write(), which would otherwise put the good value back.
    c.change(s);
    EXPECT_FALSE(od_render_world_decorations_cutover(&s.ctx, &kServices));
    // An empty journal means not even the scratchpad was written, so the game's own routine could
    // still run on the memory as it was.
    EXPECT_TRUE(world_fixture::journal().empty());
    EXPECT_TRUE(g_fake.staged.empty());
  }
}

// The anchor batches sent to the backend while recording (the test links
// with --wrap for gr_record_interpolation_anchors).
bool g_recording_anchors = false;
// One element per call, so the split into batches can be compared as well as the anchors
// themselves.
std::vector<std::vector<InterpolationAnchor>> g_anchor_batches;

}  // namespace

extern "C" int __real_gr_record_interpolation_anchors(const GpuSemanticAnchor*, uint32_t);
// This stands outside the unnamed namespace because the linker can bind calls to it only if it has
// external linkage. The anchors are copied, and 0 is returned without reaching the real recorder.
extern "C" int __wrap_gr_record_interpolation_anchors(const GpuSemanticAnchor* anchors, uint32_t count) {
  if (!g_recording_anchors) return __real_gr_record_interpolation_anchors(anchors, count);
  g_anchor_batches.emplace_back(anchors, anchors + count);
  return 0;
}

namespace {

// The anchors of the staged primitives as their translated draws give
// them: every vertex of every triangle under the tree's corner identity,
// once per batch of 256.
std::vector<std::vector<InterpolationAnchor>> translated_anchor_batches() {
  // Starts with one empty batch so that back() is valid for the first vertex; if nothing was
  // staged, that batch is removed at the end.
  std::vector<std::vector<InterpolationAnchor>> batches(1);
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < g_fake.staged.size(); ++i) {
    GpuSemanticDraw d;
    EXPECT_EQ(od_render_backend_translate_primitive(&g_fake.primitives[i], &d), OD_RENDER_TRANSLATE_OK);
    od_render_semantic_set_corner_identities(&d, 0x8008615Cu, g_fake.staged[i].second);
    for (uint32_t t = 0; t < d.triangle_count; ++t)
      for (const GpuSemanticVertex& v : d.triangles[t].v) {
        // The key joins corner number and corner id. A quad's two triangles have six vertices but
        // share two corners, so each tree adds four anchors.
        const uint64_t key = uint64_t(v.corner_number) << 32 | v.corner_id;
        // The search comes before the test for a full batch, so a repeated corner never opens a
        // new batch. The keys are cleared with each new batch: a corner is unique within its batch
        // only.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        if (batches.back().size() == 256) {
          batches.emplace_back();
          keys.clear();
        }
        keys.push_back(key);
        batches.back().emplace_back();
        // The 7 is the token that f_token gives the cutover; with another number the bytes could
        // not match.
        world_coverage::vertex_anchor(d, v, 7, 0x8008615Cu, batches.back().back());
      }
  }
  if (batches.back().empty()) batches.pop_back();
  return batches;
}

// Drawn trees and candidates, more than one batch of anchors: the batches
// hold byte for byte what the translated draws give, in staging order.
TEST(WorldDecorationsCutover, AnchorBatchesEqualTheTranslatedDraws) {
  Scene s;
  s.show(0, 0, 1);
  s.show(1, 1, 2);
  // Group 1 spreads its 60 trees over 20 columns from -70 to 63 and depths from 900 to 1667, all
  // in view. Group 2 gives only candidates: every third tree lies beyond depth 3584 and the others
  // behind the camera.
  for (int i = 0; i < 60; ++i) {
    s.groups[1].push_back(s.ahead(7 * (i % 20) - 70, 900 + 13 * i, int16_t(i % 5 - 2)));
    s.groups[2].push_back(i % 3 ? s.ahead(5 * i - 150, -800) : s.ahead(3 * i - 90, 3700 + i));
  }
  s.write();
  g_anchor_batches.clear();
  // The flag is on for this one call only, and it is cleared before the first assertion, so a
  // failing test cannot leave later tests recording.
  g_recording_anchors = true;
  const bool replaced = od_render_world_decorations_cutover(&s.ctx, &kServices);
  g_recording_anchors = false;
  ASSERT_TRUE(replaced);
  ASSERT_GT(s.drawn(), 40u);
  ASSERT_GT(g_fake.staged.size() - s.drawn(), 40u);
  const auto expected = translated_anchor_batches();
  // 120 trees with four corners give up to 480 anchors: 256 for the first 64 trees and the
  // remainder in a second batch. Since 256 is a multiple of 4, no tree is split between the two.
  ASSERT_EQ(expected.size(), 2u);
  ASSERT_EQ(g_anchor_batches.size(), expected.size());
  for (size_t b = 0; b < expected.size(); ++b) {
    SCOPED_TRACE(b);
    ASSERT_EQ(g_anchor_batches[b].size(), expected[b].size());
    for (size_t i = 0; i < expected[b].size(); ++i)
      EXPECT_EQ(std::memcmp(&g_anchor_batches[b][i], &expected[b][i], sizeof(InterpolationAnchor)), 0) << "anchor " << i;
  }
}

// --- Native work mode --------------------------------------------------------

}  // namespace

// The coverage publications, recorded (coverage_recording.h).
namespace {
using coverage_recording::NativeWork;
using coverage_recording::Publication;
// References to the recording's own objects, not copies: start() clears the same vector that the
// tests read here.
std::vector<Publication>& g_publications = coverage_recording::publications;
bool& g_publish_answer = coverage_recording::answer;
}  // namespace

namespace {

// Two drawn trees and a candidate: a component per tree, its four corners
// anchored, and each drawn tree's command under its own component.
TEST(WorldDecorationsNativeWork, EveryTreeIsAComponentAndEveryDrawnTreeACommand) {
  // Declared before the scene, so native work mode is on before anything is built and is switched
  // off last, also when an assertion leaves the test early.
  NativeWork mode;
  Scene s;
  s.show(0, 0, 1);
  s.groups[1] = {s.ahead(0, 1000), s.ahead(40, 1500), s.ahead(0, 3600)};
  s.write();
  ASSERT_TRUE(od_render_world_decorations_cutover(&s.ctx, &kServices));
  ASSERT_EQ(s.drawn(), 2u);
  ASSERT_EQ(g_publications.size(), 1u);
  const Publication& p = g_publications[0];
  EXPECT_EQ(p.frame, 0x8008615Cu);
  EXPECT_EQ(p.kind, 1u);
  ASSERT_EQ(p.components.size(), 3u);
  // The identity of the cell's first tree, 20 * 512 = 10240. The component ids carry the identity
  // plus 1 in their low word, here 10241 to 10243.
  const uint32_t grid = (2u * 9 + 2) * 512;
  // Components follow the staging order, drawn trees before candidates, so tree t has primitive t,
  // component t and anchors 4 * t to 4 * t + 3.
  for (uint32_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const TemporalCoverageComponent& c = p.components[t];
    EXPECT_EQ(c.component_id, 0x5452454500000000ull | (grid + t + 1));
    EXPECT_NE(c.producer_word, 0u);
    EXPECT_EQ(c.draw_key, 0x5CE0E0001ull);
    EXPECT_EQ(c.draw_key_word, 0x8008615Cu);
    // The tree's corners as its translated draw gives them.
    GpuSemanticDraw d;
    ASSERT_EQ(od_render_backend_translate_primitive(&g_fake.primitives[t], &d), OD_RENDER_TRANSLATE_OK);
    // Triangle 0 gives corners 0 to 2. The first two vertices of triangle 1 repeat corners already
    // taken, so only its third is new and becomes corner 3.
    const GpuSemanticVertex* corners[4] = {&d.triangles[0].v[0], &d.triangles[0].v[1], &d.triangles[0].v[2],
                                           &d.triangles[1].v[2]};
    for (uint32_t k = 0; k < 4; ++k) {
      const TemporalCoverageAnchor& a = p.anchors[4 * t + k];
      const GpuSemanticVertex& v = *corners[k];
      EXPECT_EQ(a.position[0], v.x);
      EXPECT_EQ(a.position[1], v.y);
      // The second half of the position is the native one where the vertex has it, and otherwise
      // repeats the screen position, so it is filled either way.
      EXPECT_EQ(a.position[2], v.projective ? v.projective_payload[0] : v.x);
      EXPECT_EQ(a.position[3], v.projective ? v.projective_payload[1] : v.y);
      EXPECT_EQ(a.depth, uint16_t(v.sz_nonzero ? v.sz : 0));
      EXPECT_EQ(a.value[0], 0x8008615Cu);
      // Corner numbers run on through all trees: corner 2 of the second tree is 4 * 10241 + 2 =
      // 40966.
      EXPECT_EQ(a.value[1], 4 * (grid + t) + k);
      EXPECT_EQ(a.component_id, c.component_id);
      EXPECT_EQ(a.publication, 0x5CE0E0001ull);
      EXPECT_EQ(a.key, 0x8008615Cu);
      EXPECT_EQ(a.sub_key, 4 * (grid + t) + k) << "corner " << k;
      EXPECT_EQ(a.present, 1);
      EXPECT_EQ(a.position_valid, 1);
    }
  }
  EXPECT_NE(p.components[0].producer_word, p.components[1].producer_word) << "each tree's position";
  ASSERT_EQ(p.anchors.size(), 12u);
  ASSERT_EQ(p.commands.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    // A command is named by the packet's physical address plus 4, the word just after the tag.
    EXPECT_EQ(p.commands[i].command_id, (s.slot(i) & 0x1FFFFFu) + 4);
    EXPECT_EQ(p.commands[i].component_id, p.components[i].component_id);
  }
  EXPECT_EQ(world_fixture::read32(0x8009BE04u), 2u);
}

// The cutover keeps its trees in its own form and builds each primitive
// again as it stages it: in both modes the staged items and, in native work
// mode, the published coverage equal byte for byte what the whole-frame
// prepare's records give (drawn trees, then candidates; wrapped trees,
// every fade palette, trees on and off screen, behind and past the depth).
TEST(WorldDecorationsNativeWork, StagedItemsAndCoverageEqualThePreparedRecords) {
  for (const bool native_work : {false, true}) {
    SCOPED_TRACE(native_work ? "native work" : "outside native work");
    // An optional lets the same loop body run with and without the mode, and its destructor ends
    // the mode at the close of the round.
    std::optional<NativeWork> mode;
    if (native_work) mode.emplace();
    Scene s;
    s.map_width = s.map_depth = 8;
    s.show(0, 0, 1);
    s.show(2, 3, 2);
    // Group 1 runs from depth 300 to 3825 and crosses the limit of 3584 at i = 44, which gives
    // 3600. Group 2 takes turns: wrapped in x, behind the camera, close around the limit (3562 to
    // 3606), and wrapped in depth, where 16384 + 400 + 30 * i comes back to 400 + 30 * i.
    for (int i = 0; i < 48; ++i) {
      s.groups[1].push_back(s.ahead(11 * (i % 16) - 88, 300 + 75 * i, int16_t(3 * (i % 7) - 9)));
      s.groups[2].push_back(i % 4 == 0   ? s.ahead(16384 + 9 * i, 900 + 20 * i)
                            : i % 4 == 1 ? s.ahead(5 * i - 120, -700)
                            : i % 4 == 2 ? s.ahead(0, 3560 + i)
                                         : s.ahead(6 * i - 150, 16384 + 400 + 30 * i));
    }
    s.write();
    GpuDrawState draw{};
    gpu_get_draw_state(&draw);  // what the cutover builds under
    const DecorationCaptureRequest request = od_world_decorations_request(&s.ctx, 1, &draw, 0);
    WorldReadRecord record{&s.ctx, f_range};
    const WorldSourceReader reader = od_world_source_reader(&record, 1);
    static DecorationRecord drawn[512], candidates[12800];
    DecorationPlan plan;
    // Prepared before the cutover runs, so that both work from the same guest memory; the cutover
    // then overwrites packet slots, ordering entries and the packet count.
    ASSERT_EQ(od_world_decorations_native_prepare_temporal(&request, &reader, drawn, 512, candidates, 12800, &plan),
              0);
    ASSERT_GT(plan.drawn_count, 20u);
    ASSERT_GT(plan.candidate_count, 20u);
    ASSERT_TRUE(od_render_world_decorations_cutover(&s.ctx, &kServices));
    const uint32_t trees = plan.drawn_count + plan.candidate_count;
    ASSERT_EQ(g_fake.staged.size(), trees);
    world_coverage::Publication expected;
    // Room for one component and four anchors per tree, but commands for the drawn trees only.
    ASSERT_TRUE(expected.allocate(trees, 4 * trees, plan.drawn_count));
    for (uint32_t i = 0; i < trees; ++i) {
      SCOPED_TRACE(i);
      const bool is_drawn = i < plan.drawn_count;
      const DecorationRecord& r = is_drawn ? drawn[i] : candidates[i - plan.drawn_count];
      RenderPrimitive primitive = r.primitive;
      // The staged primitive carries its kind in this field and the record does not, so it is set
      // on a copy before the bytes are compared.
      primitive.reserved = 0x602;
      EXPECT_EQ(std::memcmp(&g_fake.primitives[i], &primitive, sizeof primitive), 0);
      EXPECT_EQ(g_fake.staged[i].temporal, !is_drawn);
      EXPECT_EQ(g_fake.staged[i].second, r.identity);
      const uint64_t id = 0x5452454500000000ull | (r.identity + 1);
      const int16_t position[3] = {r.tree.x, r.tree.y, r.tree.z};
      expected.add_component(id, od_render_resource_digest(position, sizeof position), 0x5CE0E0001ull, 0x8008615Cu);
      // Triangle and vertex of the four distinct corners, in corner order: the published anchors
      // are compared as one block, so another order would fail.
      for (const auto& [t, k] : {std::pair{0u, 0u}, {0u, 1u}, {0u, 2u}, {1u, 2u}}) {
        uint8_t set = 0;
        const uint64_t corner = world_coverage::corner_identity(r.primitive, t, k, 0x8008615Cu, r.identity, &set);
        expected.add_vertex_anchor(r.primitive.triangles[t].vertices[k], corner, set, 0x8008615Cu, id,
                                   0x5CE0E0001ull);
      }
      if (is_drawn) expected.add_command(s.slot(i), id);
    }
    // Without the recording, publish() would go to the real submission, so this round ends after
    // the staged items.
    if (!native_work) continue;
    ASSERT_EQ(g_publications.size(), 1u);
    // The expected coverage goes through the same wrapped call and is therefore recorded second:
    // entry 0 is the cutover's, entry 1 the one built here. References into the vector are taken
    // only afterwards, because growing it may move its elements.
    ASSERT_TRUE(expected.publish(0x8008615Cu));
    ASSERT_EQ(g_publications.size(), 2u);
    const Publication &got = g_publications[0], &want = g_publications[1];
    ASSERT_EQ(got.components.size(), want.components.size());
    ASSERT_EQ(got.anchors.size(), want.anchors.size());
    ASSERT_EQ(got.commands.size(), want.commands.size());
    EXPECT_EQ(std::memcmp(got.components.data(), want.components.data(),
                          want.components.size() * sizeof(TemporalCoverageComponent)),
              0);
    EXPECT_EQ(std::memcmp(got.anchors.data(), want.anchors.data(), want.anchors.size() * sizeof(TemporalCoverageAnchor)),
              0);
    for (size_t i = 0; i < want.commands.size(); ++i) {
      EXPECT_EQ(got.commands[i].command_id, want.commands[i].command_id);
      EXPECT_EQ(got.commands[i].component_id, want.commands[i].component_id);
    }
  }
}

// A frame without a tree publishes no coverage and is replaced as outside
// native work mode.
// A corner published from its vertex carries the bytes of the same corner
// published from its translated anchor: native and not (a stale native
// position behind a cleared flag), with a view depth and without, its
// identity set and not.
TEST(WorldDecorationsNativeWork, AVertexAnchorEqualsTheAnchorOfItsTranslatedCorner) {
  NativeWork mode;
  RenderPrimitive p{};
  p.material.texture_page = 0x1E, p.material.page_x = 14, p.material.page_y = 0, p.material.textured = 1;
  RenderVertex vertices[4] = {};
  // The four vertices cover every pairing of the two flags: even ones are native and odd ones are
  // not, and the last two have a view depth. Values are set even where the flag is clear, so code
  // that ignores a flag gives different bytes. The depths from 100700 up no longer fit in 16 bits.
  for (int k = 0; k < 4; ++k) {
    RenderVertex& v = vertices[k];
    v.x = -0x10000 * k - 3, v.y = 0x20000 * k + 5;
    v.native_x = 0x12345 + k, v.native_y = -0x54321 - k;
    v.native_valid = uint8_t(k % 2 ? 0 : 2);
    v.view_depth = 700 + 100000 * k;
    v.view_depth_valid = uint8_t(k >= 2);
  }
  // One identity needs more than 32 bits, one is zero with its set flag clear, and one has its
  // whole upper half filled, so a cut or sign-extended identity shows.
  const uint64_t identities[4] = {0x123456789ull, 0, 0xFFFFFFFF00000001ull, 42};
  const uint8_t sets[4] = {1, 0, 3, 1};
  world_coverage::Publication by_anchor, by_vertex;
  ASSERT_TRUE(by_anchor.allocate(1, 4, 0));
  ASSERT_TRUE(by_vertex.allocate(1, 4, 0));
  for (int k = 0; k < 4; ++k) {
    InterpolationAnchor a;
    // Only this route is given 0x77. Since the other route must produce equal bytes without it,
    // that number has no place in a published anchor.
    world_coverage::translated_anchor_head(p, 0x77, 0x8008615Cu, a);
    world_coverage::translated_anchor_vertex_identified(vertices[k], identities[k], sets[k], a);
    by_anchor.add_anchor(a, 0x5452454500000001ull, 0x5CE0E0001ull);
    by_vertex.add_vertex_anchor(vertices[k], identities[k], sets[k], 0x8008615Cu, 0x5452454500000001ull,
                                0x5CE0E0001ull);
  }
  // The order fixes the indices below: 0 is the route through the translated anchor, 1 the direct
  // one.
  ASSERT_TRUE(by_anchor.publish(0x8008615Cu));
  ASSERT_TRUE(by_vertex.publish(0x8008615Cu));
  ASSERT_EQ(g_publications.size(), 2u);
  ASSERT_EQ(g_publications[0].anchors.size(), 4u);
  ASSERT_EQ(g_publications[1].anchors.size(), 4u);
  for (size_t k = 0; k < 4; ++k)
    EXPECT_EQ(std::memcmp(&g_publications[0].anchors[k], &g_publications[1].anchors[k], sizeof(TemporalCoverageAnchor)),
              0)
        << "corner " << k;
  EXPECT_EQ(g_publications[1].anchors[1].position[2], vertices[1].x) << "not native: the screen position";
  EXPECT_EQ(g_publications[1].anchors[0].position[2], vertices[0].native_x);
}

TEST(WorldDecorationsNativeWork, NoTreePublishesNothing) {
  NativeWork mode;
  Scene s;
  s.packet_count = 0xABCD0123u;
  s.write();
  ASSERT_TRUE(od_render_world_decorations_cutover(&s.ctx, &kServices));
  // Success with an empty list: with no tree the cutover skips the publication call altogether,
  // yet still writes the count's low half and sets the return address.
  EXPECT_TRUE(g_publications.empty());
  EXPECT_EQ(g_fake.aborts, 0);
  EXPECT_EQ(world_fixture::read32(0x8009BE04u), 0xABCD0000u);
  EXPECT_EQ(s.ctx.pending_pc, 0x80071AB8u);
}

TEST(WorldDecorationsNativeWork, ARefusedPublicationAbortsBeforeAnyGuestStore) {
  NativeWork mode;
  // Set after the mode is constructed, because start() puts the answer back to true.
  g_publish_answer = false;
  Scene s;
  s.show(0, 0, 1);
  s.groups[1] = {s.ahead(0, 1000)};
  s.write();
  EXPECT_FALSE(od_render_world_decorations_cutover(&s.ctx, &kServices));
  // A refused publication is still recorded, so this shows that the cutover asked exactly once. It
  // also places the publication ahead of the first guest store, the last point where giving up
  // leaves memory as it was.
  EXPECT_EQ(g_publications.size(), 1u);
  EXPECT_EQ(g_fake.aborts, 1);
  EXPECT_TRUE(world_fixture::journal().empty());
}

// --- Shadow pass -----------------------------------------------------------

// The registers at the four sites, as the routines hold them.
struct Pass {
  // Registers 4 to 7 are the arguments, 29 the stack pointer and 31 the return address, by the
  // MIPS convention. Each step sets only the registers listed in it, so a test can spoil another
  // one beforehand and the step will carry it along.
  Scene& s;
  // Packets drawn so far in the pass. It chooses the slot a group starts at and grows only in
  // group_finish, so during a group it is still the number from before that group.
  uint32_t predicted = 0;
  // The result is dropped. Tests in which this step should fail look at the snapshot instead.
  void outer_begin() {
    s.ctx.gpr[29] = s.sp;
    GpuDrawState draw{};
    draw.draw_right = 319;
    draw.draw_bottom = 239;
    od_world_decorations_shadow_outer_begin(&s.ctx, 5, &draw, 0);
  }
  // A count_override of 0 means the list's real length, so this parameter cannot ask for an empty
  // list.
  int group_begin(uint16_t group, uint32_t count_override = 0) {
    s.ctx.gpr[29] = s.sp - 40;
    s.ctx.gpr[31] = 0x8008639Cu;
    s.ctx.gpr[4] = s.list(group);
    s.ctx.gpr[5] = count_override ? count_override : uint32_t(s.groups[group].size());
    s.ctx.gpr[6] = s.ot_base;
    s.ctx.gpr[7] = s.slot(predicted);
    return od_world_decorations_shadow_helper_begin(&s.ctx);
  }
  // The count is advanced first, because at this site the registers already hold the next free
  // slot and the new total. The stack is 8 bytes lower than at the group's beginning.
  int group_finish(uint32_t drawn) {
    predicted += drawn;
    s.ctx.gpr[29] = s.sp - 48;
    s.ctx.gpr[7] = s.slot(predicted);
    s.ctx.gpr[16] = predicted;
    return od_world_decorations_shadow_helper_finish(&s.ctx);
  }
  int outer_finish() {
    s.ctx.gpr[29] = s.sp - 40;
    s.ctx.gpr[31] = 0x80071AB8u;
    s.ctx.gpr[16] = 5;
    return od_world_decorations_shadow_outer_finish(&s.ctx);
  }
};

TEST(WorldDecorationsShadow, GroupsThatDrawNothingCompleteClean) {
  Scene s;
  // Trees behind the camera or at depth 5000 draw nothing, so both groups are captured but there
  // is no packet to compare. No cell shows these groups; the pass follows the calls it is given.
  s.groups[1] = {s.ahead(0, -1000), s.ahead(0, 5000)};
  s.groups[2] = {s.ahead(0, -500)};
  s.write();
  Pass p{s};
  p.outer_begin();
  EXPECT_EQ(p.group_begin(1), 0);
  EXPECT_EQ(p.group_finish(0), 0);
  EXPECT_EQ(p.group_begin(2), 0);
  EXPECT_EQ(p.group_finish(0), 0);
  EXPECT_EQ(p.outer_finish(), 0);
  const WorldDecorationsSnapshot n = snapshot();
  EXPECT_EQ(n.outer_clean, 1u);
  EXPECT_EQ(n.group_clean, 2u);
  EXPECT_EQ(n.trees_compared, 0u);
  EXPECT_EQ(n.captures, 2u);
  EXPECT_EQ(n.state, OD_WORLD_DECORATIONS_IDLE);
  EXPECT_FALSE(n.first_recorded);
}

TEST(WorldDecorationsShadow, PacketCountDifferingAtGroupBeginIsRecordedAndGoesOn) {
  Scene s;
  s.groups[1] = {s.ahead(0, -1000)};
  s.write();
  Pass p{s};
  p.outer_begin();
  // The pass expects 0 packets here and finds 3. The count is put back before the finish, so
  // exactly one difference is recorded, and it marks both the group and the outer pass. A
  // difference does not block the shadow, unlike the failures in the next test.
  world_fixture::write32(0x8009BE04u, 3);
  EXPECT_EQ(p.group_begin(1), 0);
  world_fixture::write32(0x8009BE04u, 0);
  EXPECT_EQ(p.group_finish(0), 0);
  EXPECT_EQ(p.outer_finish(), 0);
  const WorldDecorationsSnapshot n = snapshot();
  EXPECT_EQ(n.first_kind, OD_WORLD_DECORATIONS_DIFF_COUNT);
  EXPECT_EQ(n.count_differences, 1u);
  EXPECT_EQ(n.group_differing, 1u);
  EXPECT_EQ(n.outer_differing, 1u);
  EXPECT_FALSE(n.blocked);
}

TEST(WorldDecorationsShadow, ReasonsFromOneChangeEach) {
  struct Case {
    const char* name;
    // Where the failing step returns nothing, the lambda answers 3 itself; in those cases the
    // reason and state in the snapshot do the real checking.
    std::function<int(Scene&, Pass&)> run;  // the failing step's result
    uint32_t reason;
  };
  const std::vector<Case> cases = {
      {"a list of 513 entries", [](Scene&, Pass& p) { p.outer_begin(); return p.group_begin(1, 513); }, 9},
      {"group begin without a pass", [](Scene&, Pass& p) { return p.group_begin(1); }, 4},
      {"group begin during a group",
       [](Scene&, Pass& p) { p.outer_begin(); p.group_begin(1); return p.group_begin(1); }, 5},
      {"group finish without a group", [](Scene&, Pass& p) { p.outer_begin(); return p.group_finish(0); }, 6},
      {"outer finish during a group",
       [](Scene&, Pass& p) { p.outer_begin(); p.group_begin(1); return p.outer_finish(); }, 7},
      {"outer finish without a pass", [](Scene&, Pass& p) { return p.outer_finish(); }, 8},
      {"outer begin twice", [](Scene&, Pass& p) { p.outer_begin(); p.outer_begin(); return 3; }, 3},
      {"wrong outer return address",
       [](Scene& s, Pass& p) { s.ctx.gpr[31] = 0x80071AC0u; p.outer_begin(); return 3; }, 12},
      {"a misaligned outer stack", [](Scene& s, Pass& p) { s.sp += 2; p.outer_begin(); return 3; }, 13},
      {"wrong group return address",
       [](Scene& s, Pass& p) {
         // The registers are set by hand because group_begin would write the correct return
         // address over the wrong one.
         p.outer_begin();
         s.ctx.gpr[31] = 0x80086000u;
         s.ctx.gpr[29] = s.sp - 40;
         s.ctx.gpr[4] = s.list(1);
         s.ctx.gpr[5] = 1;
         return od_world_decorations_shadow_helper_begin(&s.ctx);
       },
       15},
      {"wrong group stack",
       [](Scene& s, Pass& p) {
         p.outer_begin();
         s.sp -= 8;  // the group sees sp - 48
         return p.group_begin(1);
       },
       16},
      {"buffer index above 1",
       [](Scene&, Pass& p) { world_fixture::write32(0x8009D7F0u, 2); p.outer_begin(); return 3; }, 18},
      {"packet count above 512",
       [](Scene&, Pass& p) { p.outer_begin(); world_fixture::write32(0x8009BE04u, 513); return p.group_begin(1); },
       19},
      {"a packet area outside RAM",
       [](Scene&, Pass& p) { world_fixture::write32(0x8009D7E8u, 0x801FF000u); p.outer_begin(); return 3; }, 20},
      {"a bad frame record",
       [](Scene&, Pass& p) { p.outer_begin(); world_fixture::write32(0x8009BE3Cu, 0x801D0002u); return p.group_begin(1); },
       21},
      {"a bad ordering-table base",
       [](Scene& s, Pass& p) {
         // Spoiled only after the outer begin has accepted the frame, so the failure belongs to
         // the group, which reads the base again.
         p.outer_begin();
         world_fixture::write32(s.frame_record + 112, 0x801FE000u);
         return p.group_begin(1);
       },
       22},
      {"a group capture failing",
       [](Scene&, Pass& p) { p.outer_begin(); world_fixture::write16(0x8009D478u, 0); return p.group_begin(1); }, 23},
      {"invalidated during a pass",
       [](Scene&, Pass& p) { p.outer_begin(); od_world_decorations_shadow_lifecycle_invalidate(); return 3; }, 2},
      {"blocked by request", [](Scene&, Pass&) { od_world_decorations_shadow_lifecycle_block(); return 3; }, 1},
      {"a missing read function",
       [](Scene& s, Pass& p) { s.ctx.load16 = nullptr; p.outer_begin(); return 3; }, 9},
      {"another context in the pass",
       [](Scene& s, Pass& p) {
         p.outer_begin();
         // The copy has the right registers and the same contents. It differs only in being
         // another object, so this shows that a pass is tied to the context it began with.
         PsxCpuContext other = s.ctx;
         other.gpr[29] = s.sp - 40;
         other.gpr[31] = 0x8008639Cu;
         return od_world_decorations_shadow_helper_begin(&other);
       },
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.groups[1] = {s.ahead(0, 1000)};
    s.write();
    Pass p{s};
    EXPECT_EQ(c.run(s, p), 3);
    const WorldDecorationsSnapshot n = snapshot();
    EXPECT_EQ(n.reason, c.reason);
    EXPECT_EQ(n.state, OD_WORLD_DECORATIONS_FAILED);
    EXPECT_TRUE(n.blocked);
    // Blocked until reset: the next outer begin only answers 3.
    EXPECT_EQ(od_world_decorations_shadow_outer_begin(&s.ctx, 9, nullptr, 0), 3);
    EXPECT_EQ(snapshot().reason, c.reason);
  }
}

TEST(WorldDecorationsShadow, NativeCutoverIsRefusedWhilePassIsActive) {
  Scene s;
  s.write();
  Pass p{s};
  // Accepted while no pass is running, and counted as one cutover with 3 trees. The second call is
  // refused and must not count, so the totals stay at 1 and 3.
  EXPECT_TRUE(od_world_decorations_shadow_record_native_cutover(3));
  p.outer_begin();
  EXPECT_FALSE(od_world_decorations_shadow_record_native_cutover(3));
  const WorldDecorationsSnapshot n = snapshot();
  EXPECT_EQ(n.native_cutovers, 1u);
  EXPECT_EQ(n.native_trees, 3u);
}

// --- The two modes checked against each other --------------------------------

// Group g's trees: `per` drawable trees, some sharing ordering indices
// within and across groups.
void two_group_scene(Scene& s) {
  // Six trees are drawn, three in each group, since the one at -100 is behind the camera. Three of
  // them are at depth 1000 and share ordering entry 62: slots 0 and 1 from group 1 and slot 3 from
  // group 2, so the second group links onto a chain the first one left.
  s.show(0, 0, 1);
  s.show(1, 3, 2);
  s.groups[1] = {s.ahead(0, 1000), s.ahead(30, 1000), s.ahead(-40, 1500), s.ahead(0, -100)};
  s.groups[2] = {s.ahead(10, 1000), s.ahead(0, 2500), s.ahead(500, 800)};
}

struct Replay {
  std::vector<world_fixture::Store> stores;  // the cutover's slot and entry stores, 7 per drawn tree
  uint32_t drawn[2];
};

// Runs the cutover in a scene of its own and returns copies of the stores, because the next scene
// to be built resets the memory and the journal.
Replay cutover_stores() {
  Scene s;
  two_group_scene(s);
  s.write();
  EXPECT_TRUE(od_render_world_decorations_cutover(&s.ctx, &kServices));
  Replay r{};
  r.drawn[0] = r.drawn[1] = 0;
  // Dividing the identity by 512 gives back the grid cell: cell 20 is the first group, and any
  // other cell is the second.
  for (const auto& st : g_fake.staged)
    if (!st.temporal) ++r.drawn[st.second / 512 == (2 * 9 + 2) ? 0 : 1];
  const auto& journal = world_fixture::journal();
  // The scratchpad's 44 stores, then 7 per tree and the count.
  r.stores.assign(journal.begin() + 44, journal.end() - 1);
  EXPECT_EQ(r.stores.size(), 7u * (r.drawn[0] + r.drawn[1]));
  return r;
}

void apply(const world_fixture::Store& st) {
  if (st.size == 4)
    world_fixture::write32(st.address, st.value);
  else
    world_fixture::write16(st.address, uint16_t(st.value));
}

// Runs the shadow pass over the scene with the cutover's stores replayed
// group by group; flip changes guest memory before the group's finish.
WorldDecorationsSnapshot replayed_pass(const std::function<void(Scene&)>& flip) {
  // Must come before the scene below: both use the same guest memory, and the pass has to begin on
  // memory without the cutover's results.
  const Replay r = cutover_stores();
  Scene s;
  two_group_scene(s);
  s.write();
  Pass p{s};
  p.outer_begin();
  // Runs on through both groups, because the stores are in drawing order: the first 21 belong to
  // group 1 and the next 21 to group 2.
  size_t next = 0;
  const uint16_t groups[2] = {1, 2};
  for (int g = 0; g < 2; ++g) {
    EXPECT_EQ(p.group_begin(groups[g]), 0);
    for (uint32_t t = 0; t < r.drawn[g]; ++t) {
      for (int k = 0; k < 7; ++k) apply(r.stores[next++]);
      // The count grows with each tree as if the game's routine were drawing. In group 2 the pass
      // has already counted 3, so its first tree writes 4.
      world_fixture::write32(0x8009BE04u, p.predicted + t + 1);
    }
    // Changed after the last store of group 2 and before its finish, so the comparison there sees
    // it while group 1 has already passed.
    if (g == 1 && flip) flip(s);
    // Answers 0 even after a flip: a difference is only recorded, and the pass goes on to its end.
    EXPECT_EQ(p.group_finish(r.drawn[g]), 0);
  }
  EXPECT_EQ(p.outer_finish(), 0);
  return snapshot();
}

TEST(WorldDecorationsCrossCheck, CutoverStoresReplayedBetweenTheSitesMatch) {
  const WorldDecorationsSnapshot n = replayed_pass(nullptr);
  EXPECT_FALSE(n.first_recorded) << std::hex << n.first_kind << " at " << n.first_code;
  EXPECT_EQ(n.outer_clean, 1u);
  EXPECT_EQ(n.group_clean, 2u);
  // All six trees, three from each group, must be compared and matched; comparing fewer would also
  // leave the pass without differences.
  EXPECT_EQ(n.trees_compared, 6u);
  EXPECT_EQ(n.trees_matched, 6u);
  EXPECT_GT(n.entries_matched, 0u);
  EXPECT_EQ(n.entries_differing, 0u);
}

TEST(WorldDecorationsCrossCheck, OneFlippedWordReportsItsKind) {
  struct Case {
    const char* name;
    uint32_t kind;
    std::function<void(Scene&)> flip;
  };
  // Group 2's first drawn tree sits in slot 3.
  const std::vector<Case> cases = {
      {"an XY word", OD_WORLD_DECORATIONS_DIFF_XY,
       [](Scene& s) { world_fixture::write32(s.slot(3) + 16, world_fixture::read32(s.slot(3) + 16) + 1); }},
      {"a static word", OD_WORLD_DECORATIONS_DIFF_STATIC,
       [](Scene& s) { world_fixture::write32(s.slot(3) + 20, 0x001F401Fu); }},
      {"a tag", OD_WORLD_DECORATIONS_DIFF_TAG,
       [](Scene& s) { world_fixture::write32(s.slot(3), world_fixture::read32(s.slot(3)) ^ 4); }},
      {"an ordering entry", OD_WORLD_DECORATIONS_DIFF_ENTRY,
       [](Scene& s) {
         // 2500 >> 4 is 156, an entry that only the second tree of group 2 links into, so the
         // change touches no other tree's chain.
         const uint32_t e = s.ot_base + 4 * (2500 >> 4);
         world_fixture::write32(e, world_fixture::read32(e) ^ 8);
       }},
      {"the count", OD_WORLD_DECORATIONS_DIFF_COUNT, [](Scene&) { world_fixture::write32(0x8009BE04u, 9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorldDecorationsSnapshot n = replayed_pass(c.flip);
    EXPECT_TRUE(n.first_recorded);
    EXPECT_EQ(n.first_kind, c.kind);
    // Only the group with the changed word counts as differing, and the outer pass counts once
    // with it.
    EXPECT_EQ(n.group_differing, 1u);
    EXPECT_EQ(n.outer_differing, 1u);
  }
}

}  // namespace
