// Backend translation of primitives and anchors, and submission of a
// finalized IR through the real gr_ front layer over the recording backend,
// with failures injected at each step of the transaction.
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "geometry_fixture.h"
#include "runtime/gpu/recording_backend.h"

using namespace geometry_test;

namespace {

// Each case spoils one thing in a quad the builder accepts, then asks the check, the memo check
// and the translation for the same code. 8 stands for triangle data that contradicts itself, 9 for
// a material value out of range and 10 for a depth, shading or blend mode outside the accepted
// set.
TEST(BackendTranslate, MalformedInvalidAndUnsupported) {
  struct Case {
    const char* name;
    std::function<void(RenderPrimitive&)> change;
    int result;
  } cases[] = {
      {"built quad", [](RenderPrimitive&) {}, 0},
      {"triangle count 0", [](RenderPrimitive& p) { p.triangle_count = 0; }, 8},
      {"a rejected quad's primitive", [](RenderPrimitive& p) { p = RenderPrimitive{}; }, 8},
      {"triangle 1 with index 0", [](RenderPrimitive& p) { p.triangles[1].index = 0; }, 8},
      {"triangle 0 counting 1 of 2", [](RenderPrimitive& p) { p.triangles[0].count = 1; }, 8},
      {"a native position without its flag", [](RenderPrimitive& p) { p.triangles[1].vertices[2].native_y = 1; }, 8},
      {"vertices disagree on the native flag", [](RenderPrimitive& p) { p.triangles[0].vertices[1].native_valid = 1; },
       8},
      {"flat with a second colour", [](RenderPrimitive& p) { p.triangles[1].vertices[1].r = 1; }, 8},
      {"one triangle, the other left as garbage",
       [](RenderPrimitive& p) {
         // triangle_count and triangles[0].count must drop together: the case "triangle 0 counting
         // 1 of 2" shows that a mismatch answers 8. With both at 1, the 0x77 bytes in the second
         // triangle must not influence the answer.
         p.triangle_count = 1;
         p.triangles[0].count = 1;
         std::memset(&p.triangles[1], 0x77, sizeof p.triangles[1]);
       },
       0},
      {"colour depth 3", [](RenderPrimitive& p) { p.material.color_depth = 3; }, 10},
      {"shading 2", [](RenderPrimitive& p) { p.material.shading = 2; }, 10},
      {"semi mode 4", [](RenderPrimitive& p) { p.material.semi_transparency_mode = 4; }, 10},
      {"texture page 0x200", [](RenderPrimitive& p) { p.material.texture_page |= 0x200; }, 9},
      {"area left past right", [](RenderPrimitive& p) { p.material.area_left = 320; }, 9},
      {"CLUT x not a multiple of 16", [](RenderPrimitive& p) { p.material.clut_x = 264; }, 9},
      {"raw texture untextured", [](RenderPrimitive& p) { p.material.raw_texture = 1, p.material.textured = 0; }, 9},
  };
  TranslateMaterialMemo carried{};  // from case to case: each material answered afresh or remembered
  for (const Case& c : cases) {
    RenderPrimitive p = built(rect_quad(1, 2, 3));
    c.change(p);
    // The checks alone answer as the translation, with a memo or without.
    TranslateMaterialMemo fresh{};
    EXPECT_EQ(od_render_backend_translate_check(&p), c.result) << c.name;
    EXPECT_EQ(od_render_backend_translate_check_memo(&p, &fresh), c.result) << c.name;
    // The same memo is asked twice about an unchanged material, so this call may answer from what
    // the previous one stored. Refusals have to survive that as well: shading 2 must answer 10
    // both times.
    EXPECT_EQ(od_render_backend_translate_check_memo(&p, &fresh), c.result) << c.name << " (remembered)";
    EXPECT_EQ(od_render_backend_translate_check_memo(&p, &carried), c.result) << c.name << " (carried)";
    GpuSemanticDraw draw;
    // The 0xCD fill makes the comparison below meaningful: after a refusal the record must have
    // been cleared by the call, not merely left untouched.
    std::memset(&draw, 0xCD, sizeof draw);
    EXPECT_EQ(od_render_backend_translate_primitive(&p, &draw), c.result) << c.name;
    if (c.result) {
      const GpuSemanticDraw zero{};
      EXPECT_EQ(std::memcmp(&draw, &zero, sizeof draw), 0) << c.name;
    }
  }
  // A null primitive has a code of its own, 1, and is not lumped in with the malformed ones that
  // answer 8.
  GpuSemanticDraw draw;
  EXPECT_EQ(od_render_backend_translate_primitive(nullptr, &draw), 1);
}

// A Gouraud quad with a full projective payload and corner identities.
RenderPrimitive payload_primitive() {
  // Shading must become 1 before the corners get different g values, because a flat primitive with
  // a second colour is refused with 8.
  RenderQuad q = rect_quad(-5, 7, 10);
  q.material.shading = 1;
  // 2 << 5 = 0x40 puts the blend mode into the page word as well, in agreement with
  // semi_transparency_mode on the next line. EveryFieldFindsItsPlace then reads both, as texpage
  // and as semi_mode.
  q.material.texture_page |= 2 << 5;
  q.material.semi_transparency_mode = 2;
  q.material.semi_transparent = q.material.dither = q.material.set_mask = 1;
  q.material.window_offset_y = 9;
  for (int i = 0; i < 4; ++i) {
    RenderQuadCorner& c = q.corners[i];
    // g runs from 50 to 53, one value per corner, so a vertex can be told from its neighbours
    // after translation. The identity set further down is derived from it.
    c.g = uint8_t(50 + i);
    // x and y get opposite signs and steps of 1000, for example 2001 and -2001 at corner 2, so
    // exchanged axes or corners show up in the comparison.
    c.native_x = 1000 * i + 1, c.native_y = -1000 * i - 1, c.native_valid = 1;
    // In Q12, 4096 is 1.0, so the corners lie at depths 1.0, 2.0, 3.0 and 4.0.
    c.native_depth_q12 = 4096 * (i + 1);
    c.view_x = 11 * i, c.view_y = 12 * i, c.view_z = 300 + i;
    c.screen_offset_x = 160 << 16, c.screen_offset_y = 120 << 16;
    c.native_margin = 0x40000;
    c.reserved = 0x77;
    c.projection_distance = 0xFFF0;  // beyond int16: carried bit for bit
    c.projection_valid = 1;
  }
  RenderPrimitive p = built(q);
  // This value has to come out as native_tag in the translated draw.
  p.reserved = 0xC0DE;
  for (RenderTriangle& t : p.triangles)
    for (RenderVertex& v : t.vertices) {
      // Depth is twice view_z, for example 600 for a view_z of 300, so a translation that took one
      // for the other would be noticed.
      v.view_depth = v.view_z * 2, v.view_depth_valid = 1;
      // The shift binds tighter than the or, so the upper 32 bits hold 0xABC0 + g and the lower 32
      // hold 0x1234. For g = 50 the upper half is 0xABF2. The translated vertex carries the halves
      // separately, as corner_number and corner_id.
      v.corner_identity = uint64_t(0xABC0 + v.g) << 32 | 0x1234, v.corner_identity_valid = 1;
    }
  return p;
}

// Translates the payload primitive once and compares the outcome field by field. Several targets
// have names unlike their sources, so this test also serves as the map between the two layouts.
TEST(BackendTranslate, EveryFieldFindsItsPlace) {
  const RenderPrimitive p = payload_primitive();
  GpuSemanticDraw d;
  // Asserted rather than expected, since a refusal would leave a cleared draw and make the
  // comparisons below pointless.
  ASSERT_EQ(od_render_backend_translate_primitive(&p, &d), 0);
  const RenderMaterial& m = p.material;
  EXPECT_EQ(d.texpage, m.texture_page);
  EXPECT_EQ(d.page_x, 5); EXPECT_EQ(d.page_y, 1); EXPECT_EQ(d.clut_x, 256); EXPECT_EQ(d.clut_y, 480);
  EXPECT_EQ(d.draw_left, 0); EXPECT_EQ(d.draw_right, 319); EXPECT_EQ(d.draw_bottom, 239);
  EXPECT_EQ(d.offset_x, -8); EXPECT_EQ(d.offset_y, 16);
  EXPECT_EQ(d.depth, 1u); EXPECT_EQ(d.gouraud, 1u); EXPECT_EQ(d.semi_mode, 2u);
  EXPECT_EQ(d.window_offset_y, 9);
  // Three flags are folded into one number: textured 1 + raw texture 0 + semi-transparent 4 = 5. A
  // differing sum tells which flag is wrong.
  EXPECT_EQ(d.textured + d.raw_texture * 2 + d.semi_transparent * 4, 5);
  // Likewise dither 1 + set mask 2 + check mask 0 = 3.
  EXPECT_EQ(d.dither + d.set_mask * 2 + d.check_mask * 4, 3);
  EXPECT_EQ(d.kind, GPU_SEMANTIC_POLYGON);
  EXPECT_EQ(d.native_tag, 0xC0DEu);
  EXPECT_EQ(d.triangle_count, 2);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(d.triangles[t].index, t);
    // count is the size of the whole primitive repeated in both triangles, not the triangle's own
    // position, which is index.
    EXPECT_EQ(d.triangles[t].count, 2);
    for (int k = 0; k < 3; ++k) {
      const RenderVertex& v = p.triangles[t].vertices[k];
      const GpuSemanticVertex& o = d.triangles[t].v[k];
      EXPECT_EQ(o.x, v.x); EXPECT_EQ(o.y, v.y); EXPECT_EQ(o.u, v.u); EXPECT_EQ(o.v, v.v);
      EXPECT_EQ(o.g, v.g);
      // The native position travels in projective_payload and its flag in projective; the depth
      // goes to native_value.
      EXPECT_EQ(o.projective_payload[0], v.native_x);
      EXPECT_EQ(o.projective_payload[1], v.native_y);
      EXPECT_EQ(o.projective, 1);
      EXPECT_EQ(o.native_value, v.native_depth_q12);
      EXPECT_EQ(o.view_x, v.view_x); EXPECT_EQ(o.view_y, v.view_y); EXPECT_EQ(o.view_z, v.view_z);
      EXPECT_EQ(o.ofx, 160 << 16); EXPECT_EQ(o.ofy, 120 << 16);
      // The source here is native_margin, set to 0x40000 for the four corners.
      EXPECT_EQ(o.wide_shift_x, 0x40000);
      EXPECT_EQ(o.reserved, 0x77);
      // The cast compares the 16 bits as such: 0xFFF0 is 65520 unsigned but -16 when read as a
      // signed 16-bit number.
      EXPECT_EQ(uint16_t(o.h), 0xFFF0);
      // in_range carries projection_valid, and sz with sz_nonzero carries view_depth with its own
      // flag.
      EXPECT_EQ(o.in_range, 1);
      EXPECT_EQ(o.sz, v.view_depth); EXPECT_EQ(o.sz_nonzero, 1);
      EXPECT_EQ(o.corner_id, 0x1234u);
      EXPECT_EQ(o.corner_number, 0xABC0u + v.g);
      EXPECT_EQ(o.corner_identity_set, 1);
    }
  }
}

// An anchor joins the primitive's material, one vertex and the caller's id and slot in a single
// record. The test covers the field mapping first, then the refusals, and last the memo form,
// which must match the plain call byte for byte.
TEST(BackendTranslate, Anchors) {
  const RenderPrimitive p = payload_primitive();
  const RenderVertex& corner = p.triangles[1].vertices[2];
  InterpolationAnchor a;
  ASSERT_EQ(od_render_backend_translate_anchor(&p, &corner, 0x5CE7E, 3, &a), 0);
  EXPECT_EQ(a.anchor_id, 0x5CE7Eu);
  EXPECT_EQ(a.anchor_slot, 3u);
  EXPECT_EQ(a.texpage, p.material.texture_page);
  EXPECT_EQ(a.semi_mode, 2u);
  EXPECT_EQ(a.draw_right, 319);
  EXPECT_EQ(a.x, corner.x); EXPECT_EQ(a.g, corner.g);
  EXPECT_EQ(a.native_x, corner.native_x); EXPECT_EQ(a.native_valid, 1);
  EXPECT_EQ(a.native_margin, 0x40000); EXPECT_EQ(a.projection_distance, 0xFFF0);
  EXPECT_EQ(a.view_depth, corner.view_depth);
  EXPECT_EQ(a.corner_identity, corner.corner_identity); EXPECT_EQ(a.corner_identity_valid, 1);

  RenderVertex unprojected = corner;
  // Clearing this flag does not refuse the vertex, unlike clearing the corner identity's flag
  // below. The anchor is still made, with native_x zeroed and the depth kept.
  unprojected.native_valid = 0;
  ASSERT_EQ(od_render_backend_translate_anchor(&p, &unprojected, 1, 1, &a), 0);
  EXPECT_EQ(a.native_x, 0);  // only with its flag
  EXPECT_EQ(a.native_depth_q12, corner.native_depth_q12);

  RenderVertex anonymous = corner;
  // A vertex without a valid corner identity cannot become an anchor and answers 1.
  anonymous.corner_identity_valid = 0;
  RenderPrimitive unsupported = p, invalid = p;
  unsupported.material.shading = 3;
  // 600 lies outside the accepted CLUT rows, so this material answers 9, whereas shading 3 above
  // answers 10.
  invalid.material.clut_y = 600;
  // Code 1 covers what the caller got wrong: a null primitive or vertex, an id or slot of zero, or
  // a vertex without identity. Material faults keep the codes the primitive check gives them, 9
  // and 10.
  struct Case {
    const RenderPrimitive* p;
    const RenderVertex* v;
    uint64_t id;
    uint32_t slot;
    int result;
  } cases[] = {
      {&p, &anonymous, 1, 1, 1}, {&p, &corner, 0, 1, 1},           {&p, &corner, 1, 0, 1},
      {nullptr, &corner, 1, 1, 1}, {&p, nullptr, 1, 1, 1},         {&invalid, &corner, 1, 1, 9},
      {&unsupported, &corner, 1, 1, 10},
  };
  // The memo form answers alike with a fresh memo, the same memo again, one
  // carried from case to case (so the material changes under it) and none,
  // and writes the very anchor the plain call writes.
  TranslateMaterialMemo carried{};
  for (const auto& c : cases) {
    InterpolationAnchor plain, remembered;
    std::memset(&plain, 0xCD, sizeof plain);
    EXPECT_EQ(od_render_backend_translate_anchor(c.p, c.v, c.id, c.slot, &plain), c.result);
    TranslateMaterialMemo fresh{};
    // fresh stands twice in the list so that its second turn meets a memo already filled with this
    // material. The null entry asks for the memo form without a memo.
    for (TranslateMaterialMemo* memo : {&fresh, &fresh, &carried, static_cast<TranslateMaterialMemo*>(nullptr)}) {
      // Filled anew each round with the same byte as plain, so the comparison also holds the
      // refused cases to the same outcome: both forms must leave identical records.
      std::memset(&remembered, 0xCD, sizeof remembered);
      EXPECT_EQ(od_render_backend_translate_anchor_memo(c.p, c.v, c.id, c.slot, memo, &remembered), c.result);
      EXPECT_EQ(std::memcmp(&plain, &remembered, sizeof plain), 0);
    }
  }
  InterpolationAnchor plain, remembered;
  ASSERT_EQ(od_render_backend_translate_anchor(&p, &corner, 1, 1, &plain), 0);
  // The last case put an unsupported material through carried. The valid material must now be
  // accepted, so a remembered refusal may not outlive a change of material.
  ASSERT_EQ(od_render_backend_translate_anchor_memo(&p, &corner, 1, 1, &carried, &remembered), 0);
  EXPECT_EQ(std::memcmp(&plain, &remembered, sizeof plain), 0);
  EXPECT_EQ(od_render_backend_translate_anchor(&p, &corner, 1, 1, nullptr), 1);
  EXPECT_EQ(od_render_backend_translate_anchor_memo(&p, &corner, 1, 1, &carried, nullptr), 1);

  // One memo through two valid materials, the other one also checked
  // through the primitive check in between: each anchor carries its own
  // material (the memo's anchor head follows its material), vertex and
  // identity.
  RenderPrimitive other = p;
  // Both changes keep the material valid: 48 is a multiple of 16, as a CLUT x has to be.
  other.material.clut_x = 48;
  other.material.check_mask = 1;
  // The order exercises a repeated material with a new vertex (slots 1 and 2), a switch (2 to 3),
  // a switch back (3 to 4), and a check of the opposite material just before the anchor (slots 5
  // and 7).
  const struct {
    const RenderPrimitive* p;
    const RenderVertex* v;
    uint32_t slot;
    bool check_other_first;
  } turns[] = {{&p, &corner, 1, false},  {&p, &unprojected, 2, false}, {&other, &corner, 3, false},
               {&p, &corner, 4, false},  {&p, &corner, 5, true},       {&other, &unprojected, 6, false},
               {&other, &corner, 7, true}};
  TranslateMaterialMemo memo{};
  for (const auto& t : turns) {
    if (t.check_other_first) {
      // Picks the material this turn does not use, so the memo holds the wrong one when the anchor
      // is asked for. At slot 5 the memo has just answered for other, yet the anchor must carry
      // p's material.
      const RenderPrimitive* checked = t.p == &p ? &other : &p;
      ASSERT_EQ(od_render_backend_translate_check_memo(checked, &memo), 0);
    }
    // The two records start from different bytes, 0xCD and 0x5A. A byte that neither call wrote
    // would therefore differ, which equal fills could not reveal.
    std::memset(&plain, 0xCD, sizeof plain);
    std::memset(&remembered, 0x5A, sizeof remembered);
    // The id changes with the slot, for example 0x605 for slot 5, so an identity left over from
    // the previous turn would be caught.
    ASSERT_EQ(od_render_backend_translate_anchor(t.p, t.v, 0x600 + t.slot, t.slot, &plain), 0);
    ASSERT_EQ(od_render_backend_translate_anchor_memo(t.p, t.v, 0x600 + t.slot, t.slot, &memo, &remembered), 0);
    EXPECT_EQ(std::memcmp(&plain, &remembered, sizeof plain), 0) << "slot " << t.slot;
  }
}

// A batch translates each vertex as one call would and stops at the first
// vertex refused; a bad material refuses the first vertex.
TEST(BackendTranslate, AnchorBatches) {
  const RenderPrimitive p = payload_primitive();
  // Taken out of order and from both triangles, so the batch has to follow the array it is given,
  // not the primitive's own vertex order.
  RenderVertex vertices[4] = {p.triangles[0].vertices[0], p.triangles[1].vertices[2], p.triangles[1].vertices[1],
                              p.triangles[0].vertices[1]};
  // One vertex without a native position sits between others that have it, so a value carried over
  // from the vertex before would show.
  vertices[1].native_valid = 0;
  for (RenderVertex& v : vertices) v.corner_identity_valid = 1;
  InterpolationAnchor one[4], many[4];
  std::memset(one, 0, sizeof one);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(od_render_backend_translate_anchor(&p, &vertices[i], 7, 2, &one[i]), 0);
  // one starts as zeros and many as 0xCD, so equality also proves that the batch wrote or cleared
  // the whole of each record.
  std::memset(many, 0xCD, sizeof many);
  ASSERT_EQ(od_render_backend_translate_anchors(&p, vertices, 4, 7, 2, many), 0);
  EXPECT_EQ(std::memcmp(one, many, sizeof one), 0);

  vertices[2].corner_identity_valid = 0;
  std::memset(many, 0xCD, sizeof many);
  EXPECT_EQ(od_render_backend_translate_anchors(&p, vertices, 4, 7, 2, many), 1);
  // Records before the refused vertex stay complete and usable; with vertex 2 refused, that means
  // the first two.
  EXPECT_EQ(std::memcmp(one, many, 2 * sizeof one[0]), 0);
  EXPECT_EQ(many[3].anchor_id, 0xCDCDCDCDCDCDCDCDull);  // not reached
  InterpolationAnchor zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&many[2], &zero, sizeof zero), 0);  // the refused vertex's record is cleared
  vertices[2].corner_identity_valid = 1;
  // An id of 0 or a slot of 0 is refused at the first vertex: record 0 is cleared and record 1
  // keeps its 0xCD fill.
  for (const auto& [id, slot] : {std::pair<uint64_t, uint32_t>{0, 2}, {7, 0}}) {
    std::memset(many, 0xCD, sizeof many);
    EXPECT_EQ(od_render_backend_translate_anchors(&p, vertices, 4, id, slot, many), 1);
    EXPECT_EQ(std::memcmp(&many[0], &zero, sizeof zero), 0);
    EXPECT_EQ(many[1].anchor_id, 0xCDCDCDCDCDCDCDCDull);
  }

  RenderPrimitive invalid = p;
  invalid.material.clut_y = 600;
  EXPECT_EQ(od_render_backend_translate_anchors(&invalid, vertices, 2, 7, 2, many), 9);
  EXPECT_EQ(many[0].anchor_id, 0u);
  // An empty batch succeeds before anything else is examined: neither the invalid material nor the
  // two null pointers matter when the count is 0.
  EXPECT_EQ(od_render_backend_translate_anchors(&invalid, nullptr, 0, 7, 2, nullptr), 0);
  EXPECT_EQ(od_render_backend_translate_anchors(&p, nullptr, 1, 7, 2, many), 1);
  EXPECT_EQ(od_render_backend_translate_anchors(&p, vertices, 1, 7, 2, nullptr), 1);
}

// Submission over the recording backend. Replays and draws join the
// backend's log, so the order of everything that happened can be read back.
std::vector<GpuSemanticDraw>& drawn() {
  // Holds copies, since the backend only receives a pointer to the draw. SetUp empties it, because
  // it outlives the individual tests.
  static std::vector<GpuSemanticDraw> d;
  return d;
}

// Zero-based number of the replay call that answers false. -1 matches no call, as the counter
// starts at 0.
int replay_failing_at = -1;
// Besides counting, its address serves as the user pointer that replay() expects to get back.
int replays = 0;

int replay(const RenderIrHeader* h, void* user) {
  EXPECT_EQ(user, &replays);
  gpu_test::recorder().calls.push_back("replay(" + std::to_string(h->position) + ")");
  // The old count is compared and then advanced: with replay_failing_at at 2, the first two calls
  // answer true and the third false. The failing call is counted too.
  return replays++ != replay_failing_at;
}

// Installs the recording backend with its own draw hook, builds finalized scenes and offers a
// target that matches them. The log, the answers and the counters are globals, so SetUp restores
// them; two tests call SetUp and TearDown themselves around each table row.
class Submit : public ::testing::Test {
 protected:
  void SetUp() override {
    GrBackendOps t = gpu_test::recording_table();
    // The lambda captures nothing and reaches its state through drawn() and recorder(). It logs
    // the draw next to the other backend calls and keeps the record for comparison.
    t.draw_semantic = [](uint64_t a, uint64_t b, const GpuSemanticDraw* d) {
      drawn().push_back(*d);
      gpu_test::recorder().calls.push_back("draw_semantic");
      EXPECT_EQ(a, kScene0);
      EXPECT_EQ(b, kScene1);
      // Looked up with find so that asking adds no entry; without an entry the draw succeeds with
      // 0.
      auto it = gpu_test::recorder().answers.find("draw_semantic");
      return it == gpu_test::recorder().answers.end() ? 0 : it->second;
    };
    testing::internal::CaptureStdout();  // the renderer line of the selection
    gpu_test::use(t);
    testing::internal::GetCapturedStdout();
    // Success is 1 for this operation, while the barrier, the draw and the rollback report success
    // with 0. Setting it to 0 is how a case makes validation fail.
    gpu_test::recorder().answers["commit_validate"] = 1;
    drawn().clear();
    replay_failing_at = -1;
    replays = 0;
    // The serial and the scene must agree with what scene() finalizes. The commit expectation has
    // to be non-null, since a target without one is refused with status 1.
    target_ = BackendSubmitTarget{kSerial, reinterpret_cast<const GrPresentRequest*>(&replays), replay, &replays};
  }
  void TearDown() override {
    // Must come before the rollback below: a case may have left the answer at 7, and the closing
    // rollback would then fail as well.
    gpu_test::recorder().answers["rollback"] = 0;
    gr_rollback(kScene0, kScene1);  // closes a transaction a failed rollback left open
    gpu_test::use_software();
  }

  // Compatibility items at 0..compat-1, native ones after them.
  RenderIr* scene(uint32_t compat, uint32_t native, const RenderQuad& q = rect_quad(3, 4, 5)) {
    RenderIr* ir = fresh_ir();
    const uint32_t n = compat + native;
    for (uint32_t i = 0; i < n; ++i) {
      // Addresses step by 16, so item 3 sits at 0x4030. The previous and next links are computed
      // from the same base 0x4000 and have to change with it.
      const uint32_t addr = 0x4000 + 16 * i;
      if (i < compat) {
        const RenderIrHeader h = compatibility_header(i, addr, chain_prev(i, 0x4000), chain_next(i, n, 0x4000), i);
        EXPECT_EQ(od_render_ir_append_compatibility(ir, &h), 0);
      } else {
        const RenderIrNativeRecord r = native_record(q, i, addr, chain_prev(i, 0x4000), chain_next(i, n, 0x4000), i);
        EXPECT_EQ(od_render_ir_append_native(ir, &r), 0);
      }
    }
    // Submission takes only a finalized IR; one without this step is refused with status 3, and
    // one finalized for another serial with status 4.
    EXPECT_EQ(od_render_ir_finalize(ir, kScene0, kScene1, kSerial), 0);
    return ir;
  }

  BackendSubmitTarget target_{};
};

// Three replayed items followed by two native ones, checked through the counters, the full order
// of backend calls and the content of the second draw.
TEST_F(Submit, CommitsCompatibilityAndNativeItemsInOrder) {
  RenderIr* ir = scene(3, 2);
  BackendSubmitResult out{};
  // The result is both returned and written to out; the comparison demands identical bytes. Other
  // tests pass null for out.
  const BackendSubmitResult r = od_render_backend_submit(&out, ir, &target_);
  EXPECT_EQ(std::memcmp(&r, &out, sizeof r), 0);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.items_visited, 5u);
  EXPECT_EQ(r.replayed, 3u);
  EXPECT_EQ(r.drawn, 2u);
  EXPECT_EQ(r.drawn_again, 2u);
  // On success this is the answer of commit_validate, which SetUp put at 1.
  EXPECT_EQ(r.backend_code, 1);
  EXPECT_EQ(r.transaction_begun, 1);
  EXPECT_EQ(r.rollback_attempted, 0);
  EXPECT_EQ(r.failed_item, OD_RENDER_SUBMIT_NO_ITEM);
  EXPECT_EQ(r.detail, 2u);
  // One barrier precedes each item, replayed or drawn, and none follows the last before
  // validation: five items, five barriers.
  const std::string b = "ordering_barrier(1122334455667788,99AABBCCDDEEFF00) ";
  EXPECT_EQ(gpu_test::calls(), "transaction_begin(1122334455667788,99AABBCCDDEEFF00,102030405060708) " + b +
                                   "replay(0) " + b + "replay(1) " + b + "replay(2) " + b + "draw_semantic " + b +
                                   "draw_semantic " + b +
                                   "commit_validate(1122334455667788,99AABBCCDDEEFF00,102030405060708,p)");
  ASSERT_EQ(drawn().size(), 2u);
  RenderIrItem item;
  GpuSemanticDraw expected;
  // Item 4 is the second native item because three compatibility items come first, hence its match
  // with drawn()[1].
  ASSERT_EQ(od_render_ir_item_get(ir, 4, &item), 0);
  ASSERT_EQ(od_render_backend_translate_primitive(&item.primitive, &expected), 0);
  EXPECT_EQ(std::memcmp(&drawn()[1], &expected, sizeof expected), 0);
}

// Lets one step fail after the transaction has begun. Whatever the step, a rollback must be
// attempted and the counters must tell how far submission got.
TEST_F(Submit, FailuresInsideTheTransactionRollBack) {
  struct Case {
    const char* name;
    const char* answer;  // the backend operation that fails
    int value;
    int replay_fails;    // the replay that answers false, or -1
    uint32_t status, detail, failed_item;
    // visited includes the failing item, the other two counters do not. When the third replay
    // fails, visited is 3 and replayed 2; when the first draw fails, visited is 4, replayed 3 and
    // drawn 0.
    uint64_t visited, replayed, drawn;
    // Agrees with the rollback's answer, not with that of the failed step: the barrier answers 7,
    // yet 0 is expected here because the rollback worked.
    int backend_code;
    uint8_t rollback_ok;
  } cases[] = {
      {"replay of the third item", "", 0, 2, 14, 5, 2, 3, 2, 0, 0, 1},
      {"first barrier", "ordering_barrier", 7, -1, 13, 8, 0, 1, 0, 0, 0, 1},
      {"draw", "draw_semantic", 9, -1, 15, 8, 3, 4, 3, 0, 0, 1},
      {"commit validation", "commit_validate", 0, -1, 16, 8, OD_RENDER_SUBMIT_NO_ITEM, 5, 3, 2, 0, 1},
      {"validation and rollback", "rollback", 7, -1, 17, 8, OD_RENDER_SUBMIT_NO_ITEM, 5, 3, 2, 7, 0},
  };
  for (const Case& c : cases) {
    // Run by hand for each row, so answers, log and counters from the previous failure do not leak
    // into the next.
    SetUp();
    RenderIr* ir = scene(3, 2);
    if (*c.answer) gpu_test::recorder().answers[c.answer] = c.value;
    // A rollback happens only after a failure, so validation has to fail first for the rollback's
    // own failure to be reached.
    if (!std::strcmp(c.answer, "rollback")) gpu_test::recorder().answers["commit_validate"] = 0;
    replay_failing_at = c.replay_fails;
    const BackendSubmitResult r = od_render_backend_submit(nullptr, ir, &target_);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.detail, c.detail) << c.name;
    EXPECT_EQ(r.failed_item, c.failed_item) << c.name;
    EXPECT_EQ(r.items_visited, c.visited) << c.name;
    EXPECT_EQ(r.replayed, c.replayed) << c.name;
    EXPECT_EQ(r.drawn, c.drawn) << c.name;
    EXPECT_EQ(r.backend_code, c.backend_code) << c.name;
    EXPECT_EQ(r.transaction_begun, 1) << c.name;
    EXPECT_EQ(r.rollback_attempted, 1) << c.name;
    EXPECT_EQ(r.rollback_ok, c.rollback_ok) << c.name;
    EXPECT_NE(gpu_test::calls().find("rollback(1122334455667788,99AABBCCDDEEFF00)"), std::string::npos) << c.name;
    TearDown();
  }
}

// Each row is turned down while target, IR or translation is still being examined. The empty call
// log shows that not even transaction_begin was issued.
TEST_F(Submit, RefusalsBeforeTheTransactionReachNoBackend) {
  RenderIr* ir = nullptr;
  od_render_ir_process_owner(&ir);
  struct Case {
    const char* name;
    // Receives a private copy of the target to spoil and returns the IR to submit.
    std::function<RenderIr*(BackendSubmitTarget&)> prepare;
    uint32_t status, detail, failed_item;
  } cases[] = {
      {"no target", [&](BackendSubmitTarget&) { return scene(1, 1); }, 1, 2, OD_RENDER_SUBMIT_NO_ITEM},
      {"no commit expectation",
       [&](BackendSubmitTarget& t) { return t.commit_expectation = nullptr, scene(1, 1); }, 1, 2,
       OD_RENDER_SUBMIT_NO_ITEM},
      {"not finalized", [&](BackendSubmitTarget&) { return fresh_ir(); }, 3, 2, OD_RENDER_SUBMIT_NO_ITEM},
      {"another VRAM serial", [&](BackendSubmitTarget& t) { return t.vram_serial = 1, scene(1, 1); }, 4, 2,
       OD_RENDER_SUBMIT_NO_ITEM},
      {"compatibility items only", [&](BackendSubmitTarget&) { return scene(5, 0); }, 5, 2, OD_RENDER_SUBMIT_NO_ITEM},
      {"compatibility items without a replay", [&](BackendSubmitTarget& t) { return t.replay = nullptr, scene(1, 1); },
       6, 2, OD_RENDER_SUBMIT_NO_ITEM},
      {"a native item the IR accepts and the translation refuses",
       [&](BackendSubmitTarget&) {
         RenderQuad q = rect_quad(0, 0, 8);
         // Left 300 beyond right 200 is the fault the translation answers with 9; ok below has
         // left 0 and passes the builder.
         q.material.area_left = 300;
         q.material.area_right = 200;  // the quad builder would refuse it; build it by hand
         RenderQuad ok = q;
         ok.material.area_left = 0;
         RenderIr* r = fresh_ir();
         const uint32_t n = 5;
         for (uint32_t i = 0; i < n; ++i) {
           const uint32_t addr = 0x4000 + 16 * i;
           RenderIrNativeRecord rec = native_record(ok, i, addr, chain_prev(i, 0x4000), chain_next(i, n, 0x4000), i);
           // Only the last of five items gets the bad material. The four before it translate, and
           // still nothing may reach the backend, so the items have to be translated before the
           // transaction begins.
           if (i == 4) rec.primitive.material = q.material;
           EXPECT_EQ(od_render_ir_append_native(r, &rec), 0);
         }
         EXPECT_EQ(od_render_ir_finalize(r, kScene0, kScene1, kSerial), 0);
         return r;
       },
       8, 6, 4},
  };
  for (const Case& c : cases) {
    SetUp();
    BackendSubmitTarget t = target_;
    RenderIr* subject = c.prepare(t);
    const BackendSubmitResult r =
        od_render_backend_submit(nullptr, subject, std::strcmp(c.name, "no target") ? &t : nullptr);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.detail, c.detail) << c.name;
    EXPECT_EQ(r.failed_item, c.failed_item) << c.name;
    EXPECT_EQ(r.transaction_begun, 0) << c.name;
    EXPECT_EQ(gpu_test::calls(), "") << c.name;
    EXPECT_EQ(replays, 0) << c.name;
    TearDown();
  }
  EXPECT_EQ(od_render_backend_submit(nullptr, nullptr, &target_).status, 1u);
}

// When the backend refuses to begin, there is nothing to roll back: its code 7 is passed on, and
// the log holds that single call.
TEST_F(Submit, ARefusedBeginIsReported) {
  RenderIr* ir = scene(0, 2);
  gpu_test::recorder().answers["transaction_begin"] = 7;
  const BackendSubmitResult r = od_render_backend_submit(nullptr, ir, &target_);
  EXPECT_EQ(r.status, 12u);
  EXPECT_EQ(r.backend_code, 7);
  EXPECT_EQ(r.transaction_begun, 0);
  EXPECT_EQ(r.rollback_attempted, 0);
  EXPECT_EQ(gpu_test::calls(), "transaction_begin(1122334455667788,99AABBCCDDEEFF00,102030405060708)");
}

}  // namespace
