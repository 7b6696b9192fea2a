// The seal: a valid compositor commit (a pass, draws, an edge, UI nodes,
// a glyph run and its placements over pinned resources) is sealed, and each
// case changes one thing of it and states the seal's answer; a refused seal
// must end the commit failed with everything released. Then the semantic
// digest: equal content gives equal digests, and each single change of a
// header field or a record of any part family gives another.
#include <functional>

#include "commit_fixture.h"

using namespace commit_test;
using namespace od_render_commits;

namespace {

// Takes source commits from begin through the appends to the seal, and checks the seal's answer,
// the order of sorted UI records and the digest left in the header. Data travels as one Parts
// value: valid_parts makes it, a table row edits it, and build turns it into an open commit, so an
// edit has to come before build to reach the seal. Seal rows then look at how the commit ended.
// Digest rows go through digest_of, which seals, reads the digest and retires, so that several
// commits can be made from the same Parts.
struct Parts : CommitLists {
  SourceCommitIdentity id = identity();
  SourceCommitSourceKey key = source_key();
  SemanticDisplayDescriptor display = commit_test::display();
  // An interval of 0, like a scene generation of 0, is accepted by begin and refused with 1 at the
  // seal, so a row can set it here and still get through build.
  uint32_t interval = 1;
  uint8_t discontinuity = 0, continuity = 1;
};

// The identities rows look up through ref_of. The tables also use 0x99 for a target that is not
// listed and 0xB9 for an added texture, so a new identity must stay clear of both.
constexpr uint64_t kTarget = 0xA1, kSide = 0xA2, kTexture = 0xB1, kPalette = 0xB2, kFont = 0xF1;

// Rows edit the result by position: passes[0] is the final pass, draws[1] the textured draw,
// nodes[0] the root that owns the run, placements[2] the last glyph. Reordering entries here would
// change what those rows test without any compile error.
Parts valid_parts() {
  Parts p;
  const ResourceSnapshotRef target = surface(kTarget), side = surface(kSide, 64, 64), tex = texture(kTexture),
                            pal = palette(kPalette), f = font(kFont);
  p.resources = {target, side, tex, pal, f};
  p.passes = {pass(0, target.ref, true)};
  SourceCommitDraw textured = textured_draw(tex.ref, pal.ref);
  // The flat draw has order 0, so 1 keeps the keys rising in append order; keys that go back are
  // answered 5.
  textured.order.order = 1;
  p.draws = {flat_draw(), textured};
  p.edges = {edge(side.ref, target.ref)};
  UiNode root = ui_node(1);
  // The font is indexed and takes its palette from the node that owns the run, here node 1.
  // Without it the seal answers 4.
  root.palette = pal.ref;
  // The child follows its parent both in the list and by layer, 0 then 1, because a parent that
  // comes later is answered 5.
  p.nodes = {root, ui_node(2, 1, 1)};
  p.runs = {glyph_run(10, 1, f.ref, 0, 3)};
  // The three placements fill exactly the range of run 10, which starts at 0 and counts 3. One
  // placement more would be covered by no run, one fewer would leave the run reaching past the
  // end.
  for (uint32_t i = 0; i < 3; ++i) p.placements.push_back(placement(10, i));
  return p;
}

// Begins and fills a commit from the parts (every append must succeed).
uint64_t build(const Parts& p) {
  uint64_t h = 0;
  // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
  EXPECT_EQ(od_render_source_commit_begin(&p.id, &p.key, &p.display, p.interval, p.discontinuity, p.continuity, &h),
            0u);
  append_lists(h, p);
  return h;
}

uint64_t digest_of(const Parts& p) {
  uint64_t out = 0;
  const uint64_t h = build(p);
  // This check keeps the digest rows honest. If a changed commit were refused, hdr could stay
  // zeroed and its digest of 0 would differ from the reference, which would look like a digest
  // that moved.
  EXPECT_EQ(od_render_source_commit_seal(h, &out), 0u);
  SourceCommitHeader hdr{};
  EXPECT_EQ(od_render_source_commit_header_copy(out, &hdr), 0u);
  // The digest is already copied into hdr, so the commit can go; left sealed, it would make
  // expect_all_released fail.
  od_render_source_commit_retire(out);
  return hdr.semantic_digest;
}

// An empty change does not mean "nothing changed": it marks the row that seals with a null out
// pointer. The row for the valid commit therefore carries a lambda with an empty body.
struct SealCase {
  const char* name;
  std::function<void(Parts&)> change;
  uint32_t code;
};

// A ref pairs the identity with a generation, so rows copy it from the list instead of writing it
// out. An identity that is not listed gives an empty ref, which reads as an absent resource, so a
// mistyped id would quietly test another rule.
ResourceRef ref_of(const Parts& p, uint64_t id) {
  for (const ResourceSnapshotRef& r : p.resources)
    if (r.ref.identity_id == id) return r.ref;
  return ResourceRef{};
}

// Answer 1 is for header fields, a commit without passes and the null out pointer; 4 for bad
// references, ranges and records; 5 for order and dependencies. A missing pass gives 4 on an edge
// but 5 on a node or run. Some rows sit on a limit: y 0xFFFFFFF0 plus height 240 wraps to 224 in
// 32 bits, which would seem to fit the target, and an edge 32 wide misses its destination at -32
// but covers one column at -31.
const SealCase kSealCases[] = {
    {"the valid commit", [](Parts&) {}, 0},
    {"no passes", [](Parts& p) { p.passes.clear(), p.draws.clear(), p.edges.clear(), p.nodes.clear(), p.runs.clear(), p.placements.clear(); }, 1},
    {"no scene generation", [](Parts& p) { p.id.scene_generation = 0; }, 1},
    {"no source interval", [](Parts& p) { p.interval = 0; }, 1},
    {"the only pass has no target", [](Parts& p) { p.passes[0].target = ResourceRef{}; }, 4},
    {"a target that is not listed", [](Parts& p) { p.passes[0].target = ResourceRef{0x99, 1}; }, 4},
    {"a target of the wrong kind", [](Parts& p) { p.passes[0].target = ref_of(p, kTexture); }, 4},
    {"a pass beyond its target", [](Parts& p) { p.passes[0].x = 1; }, 4},
    {"a pass whose sums leave 32 bits", [](Parts& p) { p.passes[0].y = 0xFFFFFFF0u; }, 4},
    {"two final passes", [](Parts& p) { p.passes.push_back(pass(1, p.passes[0].target, true)); }, 4},
    {"no final pass", [](Parts& p) { p.passes[0].final_pass = 0; }, 4},
    {"a final pass not stored", [](Parts& p) { p.passes[0].stored_target = 0; }, 4},
    {"a pass depending on itself", [](Parts& p) { p.passes[0].dependency_mask = 1; }, 5},
    {"a pass depending on a later one",
     [](Parts& p) {
       p.passes.push_back(pass(1, p.passes[0].target, false));
       // Bit 1 names pass 1, which was appended behind pass 0 and so comes too late for it.
       p.passes[0].dependency_mask = 2;
     },
     5},
    {"a pass depending on an earlier one",
     [](Parts& p) {
       p.passes.insert(p.passes.begin(), pass(1, p.passes[0].target, false));
       // Mask bits go by pass id, not by list position. passes[1] is now the pass with id 0, and
       // mask 2 (bit 1) names id 1 at the front. Read as positions, the same mask would make the
       // pass depend on itself and be refused.
       p.passes[1].dependency_mask = 2;
     },
     0},
    {"draws of pass 1, then pass 0",
     [](Parts& p) {
       p.passes.push_back(pass(1, p.passes[0].target, false));
       // The draws now run (pass 1, order 0), then (pass 0, order 1). The order term rises, but
       // the pass ranks above it, so the key as a whole goes back.
       p.draws[0].order.pass_id = 1;
     },
     5},
    {"draws with equal order keys", [](Parts& p) { p.draws[1].order = p.draws[0].order; }, 0},
    {"a draw whose later term goes back", [](Parts& p) { p.draws[0].order.tie = 1, p.draws[1].order = p.draws[0].order, p.draws[1].order.tie = 0; }, 5},
    {"a textured draw without its palette", [](Parts& p) { p.draws[1].palette = ResourceRef{}; }, 4},
    {"a 15-bit textured draw needs no palette",
     [](Parts& p) {
       RenderMaterial& m = p.draws[1].primitive.material;
       // Page word and depth are set together for the 15-bit form, whose texels are colours and
       // not palette indices. That is why the palette can be dropped here, while the 4-bit draw in
       // the row above is refused without one.
       m.texture_page = 0x105, m.color_depth = 2;
       p.draws[1].palette = ResourceRef{};
     },
     0},
    {"a texture that is not listed", [](Parts& p) { p.draws[1].texture.generation += 7; }, 4},
    {"a palette of the wrong kind", [](Parts& p) { p.draws[1].palette = ref_of(p, kTexture); }, 4},
    {"an absent texture with a generation", [](Parts& p) { p.draws[0].texture = ResourceRef{0, 3}; }, 4},
    {"an edge on a missing pass", [](Parts& p) { p.edges[0].pass_id = 3; }, 4},
    {"an edge from a texture of mode 2", [](Parts& p) { p.edges[0].source = ref_of(p, kTexture), p.edges[0].mode = 2; }, 4},
    {"an edge from a texture of mode 1", [](Parts& p) { p.edges[0].source = ref_of(p, kTexture); }, 0},
    {"an edge beyond its source", [](Parts& p) { p.edges[0].source_x = 40; }, 4},
    {"an edge placed right of its destination", [](Parts& p) { p.edges[0].destination_x = 320; }, 4},
    {"an edge wholly left of its destination", [](Parts& p) { p.edges[0].destination_x = -32; }, 4},
    {"an edge reaching in from the left", [](Parts& p) { p.edges[0].destination_x = -31; }, 0},
    {"an auxiliary that is not a palette", [](Parts& p) { p.edges[0].auxiliary = ref_of(p, kTexture); }, 4},
    {"glyph runs without nodes", [](Parts& p) { p.nodes.clear(); }, 4},
    {"a placement no run covers", [](Parts& p) { p.placements.push_back(placement(10, 2)); }, 4},
    {"a placement covered by two runs",
     [](Parts& p) {
       // Run 10 covers placements 0 to 2 and this run starts at 2 with a count of 1, so placement
       // 2 falls in both.
       UiGlyphRun second = glyph_run(11, 1, p.runs[0].font, 2, 1);
       p.runs.push_back(second);
     },
     4},
    {"a placement of another run", [](Parts& p) { p.placements[1].run_id = 11; }, 4},
    {"a repeated glyph on the same layer", [](Parts& p) { p.placements[1].glyph_index = 0, p.placements[1].glyph_key = 'A'; }, 4},
    {"a repeated glyph on the other layer",
     [](Parts& p) { p.placements[1].glyph_index = 0, p.placements[1].glyph_key = 'A', p.placements[1].layer = 1; },
     0},
    {"a repeated glyph index with another key", [](Parts& p) { p.placements[1].glyph_index = 0, p.placements[1].layer = 1; }, 4},
    {"a placement's atlas x off its u", [](Parts& p) { p.placements[2].atlas_x += 1; }, 4},
    {"a placement beyond the font", [](Parts& p) { p.placements[2].u_end = 65ull << 16; }, 4},
    {"a palette row the palette lacks", [](Parts& p) { p.placements[0].palette_index = 1; }, 4},
    {"an indexed font without the node's palette", [](Parts& p) { p.nodes[0].palette = ResourceRef{}; }, 4},
    {"a run whose semantics key differs from its node's", [](Parts& p) { p.runs[0].owner_key += 1; }, 4},
    {"a run of a missing node", [](Parts& p) { p.runs[0].node_id = 5; }, 4},
    {"a run on a missing pass", [](Parts& p) { p.runs[0].order.pass_id = 4; }, 5},
    {"a run past the placements", [](Parts& p) { p.runs[0].placement_count = 4; }, 4},
    {"a node whose parent comes later", [](Parts& p) { std::swap(p.nodes[0], p.nodes[1]); p.nodes[0].order.layer = 0, p.nodes[1].order.layer = 1; }, 5},
    {"a first node with a parent", [](Parts& p) { p.nodes[0].parent_id = 9; }, 5},
    {"a node on a missing pass", [](Parts& p) { p.nodes[1].order.pass_id = 2; }, 5},
    {"a repeated node id", [](Parts& p) { p.nodes[1].id = 1, p.nodes[1].parent_id = 0; }, 4},
    {"a mask without mode 9", [](Parts& p) { p.nodes[1].mask = ref_of(p, kPalette); }, 4},
    {"mode 9 without a mask", [](Parts& p) { p.nodes[1].mode = 9; }, 4},
    {"a sized node of width 0", [](Parts& p) { p.nodes[1].width = 0; }, 4},
    {"a node owner above 12", [](Parts& p) { p.nodes[1].owner = 13; }, 4},
    {"a node's must-be-zero word", [](Parts& p) { p.nodes[1].reserved = 1; }, 4},
    {"a null out handle", nullptr, 1},
};

class SealCases : public CommitTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(SealCases, AnswerAndEnd) {
  const SealCase& c = kSealCases[GetParam()];
  SCOPED_TRACE(c.name);
  Parts p = valid_parts();
  // Calling an empty std::function throws, so the null out pointer row has to skip this step.
  if (c.change) c.change(p);
  const uint64_t h = build(p);
  uint64_t out = 0;
  EXPECT_EQ(od_render_source_commit_seal(h, c.change ? &out : nullptr), c.code);
  SourceCommitHeader hdr{};
  if (c.code == 0) {
    EXPECT_EQ(out, h);
    EXPECT_EQ(od_render_source_commit_header_copy(h, &hdr), 0u);
    EXPECT_EQ(hdr.state, OD_RENDER_COMMIT_SEALED);
    EXPECT_NE(hdr.semantic_digest, 0u);
    // A commit takes one seal: a second one is answered 2, whether the first succeeded or, as
    // below, failed.
    EXPECT_EQ(od_render_source_commit_seal(h, &out), 2u);
    od_render_source_commit_retire(h);
  } else {
    // The state is read from the lane itself, because the public header copy answers 1 for a
    // failed commit.
    EXPECT_EQ(lane_of(h).header.state, OD_RENDER_COMMIT_FAILED);
    EXPECT_EQ(od_render_source_commit_header_copy(h, &hdr), 1u);
    EXPECT_EQ(od_render_source_commit_seal(h, &out), 2u);
  }
  // The refused branch calls no retire, so this shows that the failed seal did the releasing. p is
  // still in scope, so the refs in its lists must not count as uses.
  expect_all_released();
}

// The range ends at the table's size, so a new row runs without further edits.
INSTANTIATE_TEST_SUITE_P(Seal, SealCases, ::testing::Range<size_t>(0, std::size(kSealCases)));

using SealTest = CommitTest;

TEST_F(SealTest, UiRecordsComeOutSortedAndStable) {
  Parts p = valid_parts();
  p.nodes.clear();
  // Appended in any order; ids 4 and 5 share a key and keep their order.
  const int32_t layers[] = {3, 1, 2, 1, 0};
  for (int i = 0; i < 5; ++i) {
    // Parent 0 leaves the nodes free to sort by layer alone; a child that sorted ahead of its
    // parent would be refused with 5.
    UiNode n = ui_node(uint64_t(i + 1), 0, layers[i]);
    n.palette = ref_of(p, kPalette);
    p.nodes.push_back(n);
  }
  UiGlyphRun late = glyph_run(12, 1, p.runs[0].font, 2, 1);
  late.order.layer = 1;
  // Run 10 gives up placement 2 to run 12, since a placement covered twice is refused. These edits
  // must come before the insert, after which runs[0] is run 12.
  p.runs[0].placement_count = 2;
  p.runs[0].glyph_count = p.runs[0].glyph_floor = 2;
  p.runs.insert(p.runs.begin(), late);
  p.placements[2].run_id = 12;
  // Glyph indices count within their run: glyph 2 of run 10 becomes glyph 0 of run 12, which holds
  // a single glyph.
  p.placements[2].glyph_index = 0;
  const uint64_t h = build(p);
  uint64_t out = 0;
  ASSERT_EQ(od_render_source_commit_seal(h, &out), 0u);
  // Layers 3, 1, 2, 1, 0 belong to ids 1 to 5. Sorted they read 0, 1, 1, 2, 3, which gives 5, then
  // 2 before 4 as appended, then 3 and 1.
  const uint64_t order[] = {5, 2, 4, 3, 1};
  for (uint64_t i = 0; i < 5; ++i) {
    UiNode n;
    ASSERT_EQ(od_render_source_commit_ui_node_copy(h, i, &n), 0u);
    EXPECT_EQ(n.id, order[i]) << i;
  }
  UiGlyphRun r;
  ASSERT_EQ(od_render_source_commit_ui_glyph_run_copy(h, 0, &r), 0u);
  // Run 12 was appended first but has layer 1, so the sort has to move run 10 ahead of it.
  EXPECT_EQ(r.id, 10u);
}

// The reset must follow build, whose appends need the resources to be there. The answer 4 shows
// that the seal checks the pinned resources again and does not rely on the appends having
// succeeded.
TEST_F(SealTest, AResourceNoLongerHeldFailsTheSeal) {
  Parts p = valid_parts();
  const uint64_t h = build(p);
  // The repository forgets every entry; the identity comes back as a new
  // generation, which is not the one the commit pinned.
  od_render_resource_repository_reset();
  surface(kTarget);
  uint64_t out = 0;
  EXPECT_EQ(od_render_source_commit_seal(h, &out), 4u);
  EXPECT_EQ(lane_of(h).header.state, OD_RENDER_COMMIT_FAILED);
}

// ---- The semantic digest ------------------------------------------------------

struct DigestCase {
  const char* name;
  // The change must leave a commit that still seals, because digest_of expects answer 0.
  std::function<void(Parts&)> change;
};

// Rows keep to values the seal accepts: height 200 stays within the 240 of the target, the added
// pass is not final, and slot 1 comes with a slot count of 2. Where a value has a flag beside it,
// as with has_binding and indexed, the row sets both.
const DigestCase kDigestCases[] = {
    {"epoch", [](Parts& p) { p.id.epoch += 1; }},
    {"source sequence", [](Parts& p) { p.id.source_sequence += 1; }},
    {"guest vblank", [](Parts& p) { p.id.guest_vblank += 1; }},
    {"guest cycle", [](Parts& p) { p.id.guest_cycle += 1; }},
    {"scene generation", [](Parts& p) { p.id.scene_generation += 1; }},
    {"source key profile", [](Parts& p) { p.key.profile += 1; }},
    {"source key identity word", [](Parts& p) { p.key.identity_words[1] += 1; }},
    {"source key word", [](Parts& p) { p.key.key_words[0] += 1; }},
    {"source key kind", [](Parts& p) { p.key.kind += 1; }},
    {"display width", [](Parts& p) { p.display.width += 1; }},
    {"display vram y", [](Parts& p) { p.display.vram_y += 1; }},
    {"display aspect", [](Parts& p) { p.display.aspect_y += 1; }},
    {"display 24-bit flag", [](Parts& p) { p.display.is_24bit = 1; }},
    {"display interlace", [](Parts& p) { p.display.interlaced = 1; }},
    {"display disabled", [](Parts& p) { p.display.display_disabled = 1; }},
    {"display side margin", [](Parts& p) { p.display.side_margin = 8; }},
    {"display rate", [](Parts& p) { p.display.frames_per_second = 60; }},
    {"display scale", [](Parts& p) { p.display.resolution_scale = 3; }},
    {"display trailing word", [](Parts& p) { p.display.depth_plane = 1; }},
    {"source interval", [](Parts& p) { p.interval = 2; }},
    {"discontinuity", [](Parts& p) { p.discontinuity = 1; }},
    {"source continuity", [](Parts& p) { p.continuity = 0; }},
    {"pass load operation", [](Parts& p) { p.passes[0].load_op = 2; }},
    {"pass height", [](Parts& p) { p.passes[0].height = 200; }},
    {"another pass", [](Parts& p) { p.passes.push_back(pass(1, p.passes[0].target, false)); }},
    {"draw order tie", [](Parts& p) { p.draws[1].order.tie = 1; }},
    {"draw binding", [](Parts& p) { p.draws[0].has_binding = 1, p.draws[0].binding[2] = 5; }},
    {"draw primitive index", [](Parts& p) { p.draws[0].primitive_index += 1; }},
    {"draw identity pair", [](Parts& p) { p.draws[0].identity_pair = 1; }},
    {"draw material dither", [](Parts& p) { p.draws[0].primitive.material.dither = 1; }},
    {"draw material window", [](Parts& p) { p.draws[0].primitive.material.window_offset_y = 2; }},
    {"draw vertex view z", [](Parts& p) { p.draws[0].primitive.triangles[0].vertices[2].view_z = 77; }},
    {"draw vertex corner identity", [](Parts& p) { p.draws[0].primitive.triangles[0].vertices[1].corner_identity = 1; }},
    {"draw vertex texel", [](Parts& p) { p.draws[1].primitive.triangles[0].vertices[0].u = 1 << 16; }},
    {"draw classification", [](Parts& p) { p.draws[0].classification = 1; }},
    {"draw index", [](Parts& p) { p.draws[0].indexed = 1, p.draws[0].index = 5; }},
    {"draw HD key", [](Parts& p) { p.draws[0].hd_key.palette_hash = 3; }},
    {"draw wave entry", [](Parts& p) { p.draws[0].wave_entry = 4; }},
    {"draw primitive word", [](Parts& p) { p.draws[0].primitive.reserved = 0x602; }},
    {"a second triangle",
     [](Parts& p) {
       RenderPrimitive& q = p.draws[0].primitive;
       q.triangle_count = 2;
       q.triangles[1] = q.triangles[0];
       // Each triangle carries the total of its primitive as well as its own position, so going
       // from one to two means updating the first triangle too.
       q.triangles[0].count = q.triangles[1].count = 2;
       // The copy brought over the first triangle's index, so the second needs its own.
       q.triangles[1].index = 1;
     }},
    {"another resource", [](Parts& p) { p.resources.push_back(texture(0xB9)); }},
    {"edge carried byte", [](Parts& p) { p.edges[0].carried_bytes[2] = 1; }},
    {"edge destination", [](Parts& p) { p.edges[0].destination_y = 4; }},
    {"edge slot", [](Parts& p) { p.edges[0].slot_count = 2, p.edges[0].slot = 1; }},
    {"node tint", [](Parts& p) { p.nodes[1].tint = 0xFF; }},
    {"node clip", [](Parts& p) { p.nodes[1].clip_height = 3; }},
    {"node bar value", [](Parts& p) { p.nodes[1].bar_value = 3; }},
    {"node visible", [](Parts& p) { p.nodes[1].visible = 1; }},
    {"run kind", [](Parts& p) { p.runs[0].kind = 2; }},
    {"run visible glyphs", [](Parts& p) { p.runs[0].glyph_floor = 2; }},
    {"placement tint", [](Parts& p) { p.placements[1].tint = 1; }},
    {"placement y", [](Parts& p) { p.placements[1].y = 1; }},
};

class DigestCases : public CommitTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DigestCases, OneChangeMovesTheDigest) {
  const DigestCase& c = kDigestCases[GetParam()];
  SCOPED_TRACE(c.name);
  // valid_parts is called once and changed is copied from its result, so both commits name the
  // same resource generations and differ just by the row's edit.
  const Parts base = valid_parts();
  const uint64_t reference = digest_of(base);
  // The repeat comes from a separate commit, so anything tied to one particular commit, such as
  // its handle, must stay out of the digest.
  EXPECT_EQ(digest_of(base), reference);
  Parts changed = base;
  c.change(changed);
  EXPECT_NE(digest_of(changed), reference);
  expect_all_released();
}

INSTANTIATE_TEST_SUITE_P(Digest, DigestCases, ::testing::Range<size_t>(0, std::size(kDigestCases)));

}  // namespace
