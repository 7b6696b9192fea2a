// The full-screen zoom on the guest image holding the fixture variant
// image: the initializer through the real local producer authentication,
// the colour routine, the cutover's quads against the runtime's GTE, the
// write-back and linking, the resolver, the code watches and invalidation.
#include "field_zoom_fixture.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/producers/field_effects/field_zoom_internal.h"
#include "runtime/gpu/gpu.h"

using namespace field_zoom_test;

namespace {

// Runs the initializer with the fixture's default arguments, which give the semi-transparent
// command 0x2E, then reads the result back through the snapshot, the counters and the watch list.
TEST_F(FieldZoom, TheLocalProducerBuildsTheSourceAndRegistersItsWatches) {
  ASSERT_TRUE(initialize());
  EXPECT_TRUE(od_field_zoom_source_valid());
  const FieldZoomTemplateContractSnapshot s = snapshot();
  EXPECT_EQ(s.command, 0x2E);
  EXPECT_EQ(s.contract_complete, 1);
  // The source is named by the packet write inside the initializer's loop, not by the routine's
  // entry. The resolver test expects this same PC as the interpolation id of a replayed draw.
  EXPECT_EQ(s.template_pc, 0x800A6884u);
  EXPECT_EQ(s.counters.semi_transparent_commits, 1u);
  EXPECT_EQ(s.counters.initializer_commits, 1u);
  od_field_zoom_register_resource_watches(record_watch);
  ASSERT_EQ(g_watches.size(), 10u);
  // The ten watches go quad by quad, the set 0 packet before the set 1 packet, 40 bytes each.
  // Index 1 is therefore quad 0 of set 1, at +40, and index 9 is quad 4 of set 1, at 4 * 80 + 40 =
  // 360.
  EXPECT_EQ(g_watches[1], std::make_pair(0x800B1274u + 40, 40u));
  EXPECT_EQ(g_watches[9], std::make_pair(0x800B1274u + 320 + 40, 40u));
  // The next effect's initializer builds a new source generation.
  const uint64_t first = snapshot().source_generation;
  // A second run over a live source has to succeed as well. The generation must rise, because an
  // entry recorded under the earlier source is told apart by it (reason 75 in the reject test).
  ASSERT_TRUE(initialize());
  EXPECT_GT(snapshot().source_generation, first);
}

// Each row runs one sequence, states whether a source is left at its end, and may then look
// further in check.
TEST_F(FieldZoom, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(FieldZoom&)> run;
    bool source;
    // Rows without a check of their own get a function that does nothing, because calling an empty
    // std::function throws.
    std::function<void(FieldZoom&)> check = [](FieldZoom&) {};
  };
  const Case cases[] = {
      {"an initializer with a0 != a1", [](FieldZoom& t) { EXPECT_FALSE(t.initialize(1, 0)); }, false},
      {"an unlisted caller", [](FieldZoom& t) { EXPECT_FALSE(t.initialize(1, 1, 0x800A5000u)); }, false},
      {"a commit with another token",
       [](FieldZoom& t) {
         // This complete run leaves a valid source. The false expected at the end therefore shows
         // that the mismatched run after it also drops what was already built.
         t.initialize();
         PsxCpuContext& c = t.image.context();
         c.gpr[29] = kInitSp;
         c.gpr[31] = kInitCaller;
         od_field_zoom_observe_initializer_begin(&c, 2, 5);
         // The initializer's frame is 104 bytes, so its commit is seen with r29 that far below the
         // value at its entry. Here the frame is right and only the token differs, 5 at the begin
         // and 6 at the commit.
         c.gpr[29] = kInitSp - 104;
         od_field_zoom_observe_initializer_commit(&c, 6);
       },
       false},
      {"a commit in another frame",
       [](FieldZoom& t) {
         PsxCpuContext& c = t.image.context();
         c.gpr[29] = kInitSp;
         c.gpr[31] = kInitCaller;
         // Equal arguments are the valid opaque form, so the refusal cannot come from them.
         c.gpr[4] = c.gpr[5] = 0;
         od_field_zoom_observe_initializer_begin(&c, 2, 5);
         c.gpr[29] = kInitSp - 96;
         // The return address is stored where a frame at this stack pointer would hold it, at
         // +100. That leaves the frame size, 96 instead of 104, as what is wrong.
         t.image.put32(c.gpr[29] + 100, kInitCaller);
         od_field_zoom_observe_initializer_commit(&c, 5);
       },
       false},
      {"an opaque initializer", [](FieldZoom& t) { EXPECT_TRUE(t.initialize(0, 0)); }, true,
       [](FieldZoom& t) {
         EXPECT_EQ(t.snapshot().command, 0x2C);
         EXPECT_EQ(t.snapshot().counters.semi_transparent_commits, 0u);
       }},
      {"a colour commit inside the loop changes nothing",
       [](FieldZoom& t) {
         t.initialize();
         // The index arguments 0 and 1 are those that drop the source in the next row. With the
         // commit inside the loop they are not acted on: the source stays and no colour commit is
         // counted.
         t.colour(0x40, 0, 1, 4);
       },
       true, [](FieldZoom& t) { EXPECT_EQ(t.snapshot().counters.colour_commits, 0u); }},
      {"a colour commit with a changed buffer index", [](FieldZoom& t) {
         t.initialize();
         t.colour(0x40, 0, 1);
       },
       false},
      {"a colour commit", [](FieldZoom& t) {
         t.initialize();
         t.colour(0x40, 0, 0);
       },
       true, [](FieldZoom& t) { EXPECT_EQ(t.snapshot().counters.colour_commits, 1u); }},
      {"a cutover without an entry, scene not open", [](FieldZoom& t) {
         // Without a recorded entry the cutover answers 0 and the source is dropped, but while the
         // scene is not open this is not counted as a rejection. The next row differs only in
         // g.open and gets reason 74, both counted and forwarded.
         t.initialize();
         EXPECT_EQ(t.cutover(4096), 0);
       },
       false, [](FieldZoom& t) {
         EXPECT_EQ(t.snapshot().counters.rejections, 0u);
         EXPECT_TRUE(g.rejects.empty());
       }},
      {"a cutover without an entry, scene open and unproven", [](FieldZoom& t) {
         t.initialize();
         g.open = true;
         EXPECT_EQ(t.cutover(4096), 0);
       },
       false, [](FieldZoom& t) {
         EXPECT_EQ(t.snapshot().counters.last_rejection, 74u);
         EXPECT_EQ(g.rejects, std::vector<uint32_t>{74});
       }},
      {"a scene boundary keeps the source for the next proof", [](FieldZoom& t) {
         t.initialize();
         od_render_invalidation_event e{};
         e.kind = OD_INVALIDATION_SCENE_BOUNDARY;
         od_field_zoom_handle_invalidation(&e, nullptr);
         // The proof changes between the initializer and the entry. The source survives the
         // boundary and takes the new proof from the entry, which the cutover in this row's check
         // confirms by answering 1.
         t.proof = 99;  // adopted by the entry
         t.entry();
       },
       true, [](FieldZoom& t) { EXPECT_EQ(t.cutover(4096), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework calls SetUp once per test, so each row rebuilds the fixture by hand. Tearing
    // down first keeps the calls paired: the first TearDown closes the framework's SetUp, and the
    // framework's own TearDown closes the last row.
    TearDown();
    SetUp();
    c.run(*this);
    EXPECT_EQ(od_field_zoom_source_valid(), c.source);
    // The check comes after the source has been read, because a check may run a cutover of its
    // own.
    c.check(*this);
  }
}

// A scale of 4096 is 1.0 with 12 fraction bits. The quads are then staged from the positions
// already in the packets, and no projected corners are written back.
TEST_F(FieldZoom, UnitScaleKeepsTheTemplatesAndLeavesThePacketPositions) {
  ASSERT_TRUE(initialize());
  // Changing the colour of set 1 alone gives the two sets different greys, so the 0x80 expected
  // below can only come from set 0.
  colour(0x60, 0, 0);  // set 1 takes grey 0x60
  entry();
  ASSERT_EQ(cutover(4096), 1);
  // The comparison is strictly greater than the packet's start because linking rewrites the first
  // word, the list header. The other nine words of each set 0 packet must stay untouched.
  for (const GuestWrite& w : image.journal())
    for (uint32_t k = 0; k < 5; ++k)
      EXPECT_FALSE(w.address > kQuad + 80 * k && w.address < kQuad + 80 * k + 40) << std::hex << w.address;
  ASSERT_EQ(g.staged.size(), 5u);
  // Positions are 16.16 fixed point. Each quad is 64 pixels wide, so quad 2 runs from x = 128 to
  // 192 and its corner 1 is at 192; five such quads span 320 pixels.
  const RenderVertex& v = g.staged[2].primitive.triangles[0].vertices[1];
  EXPECT_EQ(v.x, (64 * 2 + 64) << 16);
  EXPECT_EQ(g.staged[2].primitive.triangles[1].vertices[2].y, 223 << 16);
  EXPECT_EQ(g.staged[0].primitive.material.texture_page, 0x11B + 32);
  EXPECT_EQ(g.staged[0].primitive.triangles[0].vertices[0].r, 0x80) << "buffer 0 draws set 0";
  // Each quad linked behind its mode packet; the walk ends.
  const std::vector<uint32_t> chain = walk();
  ASSERT_EQ(chain.size(), 10u);
  // Each new pair is linked in front of the earlier ones, so the walk meets quad 4 first and quad
  // 0 last. Mode packets are 24 bytes apart, while quads are 80 apart because the packets of both
  // sets lie side by side.
  EXPECT_EQ(chain[0], kMode + 24 * 4);
  EXPECT_EQ(chain[1], kQuad + 80 * 4);
  EXPECT_EQ(chain[9], kQuad);
  // The header's top byte counts the words after it: a 40-byte packet is one header word and nine
  // command words.
  EXPECT_EQ(image.get32(kQuad) >> 24, 9u);
  // The cutover stands in for part of the guest routine, so it leaves the scale in the routine's
  // 136-byte frame, sets the address where the guest goes on and clears r2.
  EXPECT_EQ(image.get32(kDrawSp - 136 + 76), 4096u);
  EXPECT_EQ(image.context().pending_pc, 0x800A6608u);
  EXPECT_EQ(image.context().gpr[2], 0u);
  EXPECT_EQ(snapshot().counters.native_primitives, 5u);
}

// Another scale: the corners are the runtime GTE's projection of the
// template points with the scaled matrix; packets and templates take them.
TEST_F(FieldZoom, ScaledQuadsEqualTheGuestProjection) {
  // With buffer index 1 the packets of set 1 are drawn, hence the + 40 in the addresses read
  // below.
  ASSERT_TRUE(initialize());
  put_buffer(1);
  entry();
  ASSERT_EQ(cutover(2048), 1);
  ScratchGte gte(image.context());
  const int16_t half[3][3] = {{0x800, 0, 0}, {0, 0x800, 0}, {0, 0, 0x800}};
  const int32_t translation[3] = {0, 0, 300};
  gte.matrix(half, translation);
  for (int32_t k = 0; k < 5; ++k)
    for (int j = 0; j < 4; ++j) {
      // Template points of quad k run from x = 32k - 80 to 32k - 48 and from y = -56 to 56. Quad 0
      // covers -80 to -48 and quad 4 covers 48 to 80, so the strip is centred and scales about its
      // middle.
      const Vec3 p = {int16_t(32 * k - ((j & 1) ? 48 : 80)), int16_t(j < 2 ? -56 : 56), 0};
      const uint32_t expected = gte.rtps(p);
      // Corner words start at +8, after the header and the colour, and are 8 bytes apart because a
      // texture word follows each.
      EXPECT_EQ(image.get32(kQuad + 40 + 80 * k + 8 + 8 * j), expected) << k << "," << j;
    }
  // The resolver replays the remembered corners of set 1.
  EXPECT_EQ(resolve(kQuad + 40), 1);
  EXPECT_EQ(walk().size(), 10u);
}

// A tilted guest matrix gives each corner its own depth. The staged corners
// carry the guest's RTPT (corners 0-2) and RTPS (corner 3) depths of the
// scaled template points (the native depth, 20.12, floors to SZ), the
// packets their screen words. The zoom links into one fixed entry, so no
// ordering index comes from the average depth.
TEST_F(FieldZoom, ScaledDepthsEqualTheGuestRtpt) {
  ASSERT_TRUE(initialize());
  entry();
  PsxCpuContext& c = image.context();
  const uint32_t sp = kDrawSp - 136;
  // This sets by hand what the cutover checks: the stack pointer 136 below the entry's, the return
  // address, the scale in r2 and the caller's address saved at +132. A mismatch in the frame or in
  // either address is refused with 76, 78 or 79.
  c.gpr[29] = sp, c.gpr[31] = 0x800A6444u, c.gpr[2] = 2048;
  image.put32(sp + 132, kDrawCaller);
  const int16_t tilt[3][3] = {{0x1000, 0, 0}, {0, 3547, -2048}, {0, 2048, 3547}};  // 30 degrees about x
  const int32_t translation[3] = {0, 0, 300};
  // The matrix is stored row by row, two 16-bit elements to a word with the earlier one in the low
  // half. The word at +48 thus holds 3547 and -2048 from the middle row; the uint16_t cast keeps
  // the sign bits in the upper half only. The translation follows at +60.
  image.put32(sp + 40, 0x1000);
  image.put32(sp + 44, 0);
  image.put32(sp + 48, uint32_t(uint16_t(-2048)) << 16 | 3547);
  image.put32(sp + 52, 2048u << 16);
  image.put32(sp + 56, 3547);
  for (uint32_t i = 0; i < 3; ++i) image.put32(sp + 60 + 4 * i, uint32_t(translation[i]));
  od_host_3d_configure_native_view(1, 0);
  const uint8_t answer = od_field_zoom_cutover(&c, 0x800A6608u, &kServices);
  // The view setting is global and is put back before the assertion, because a failed ASSERT
  // leaves the test at once and would carry the setting into later tests.
  od_host_3d_configure_native_view(0, 0);
  ASSERT_EQ(answer, 1);
  ASSERT_EQ(g.staged.size(), 5u);
  int16_t half[3][3];
  // The scale is applied in 32 bits, since the product does not fit in 16, and the shift rounds
  // down: 3547 * 2048 >> 12 is 1773, and -2048 becomes -1024.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) half[i][j] = int16_t(int32_t(tilt[i][j]) * 2048 >> 12);
  ScratchGte gte(c);
  gte.matrix(half, translation);
  for (int32_t k = 0; k < 5; ++k) {
    Vec3 v[4];
    for (int j = 0; j < 4; ++j) v[j] = {int16_t(32 * k - ((j & 1) ? 48 : 80)), int16_t(j < 2 ? -56 : 56), 0};
    uint32_t screen[4];
    uint16_t depth[4];
    gte.rtpt(v, screen, depth);
    screen[3] = gte.rtps(v[3]);
    // Register 19 holds the newest entry of the GTE's depth queue, so it must be read straight
    // after the RTPS of corner 3.
    depth[3] = uint16_t(gte.context().gte_data[19]);
    // The scaled factor of y in the depth is 1024, so the upper row lies at 300 - 56 / 4 = 286 and
    // the lower row at 314.
    EXPECT_NE(depth[0], depth[2]) << "the tilt separates the rows";
    const RenderPrimitive& p = g.staged[k].primitive;
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(testing::Message() << "quad " << k << ", corner " << j);
      // The first triangle holds corners 0 to 2; corner 3 is the last vertex of the second
      // triangle.
      const RenderVertex& corner = j < 3 ? p.triangles[0].vertices[j] : p.triangles[1].vertices[2];
      EXPECT_EQ(corner.view_depth_valid, 1);
      EXPECT_EQ(corner.view_depth >> 12, depth[j]);
      EXPECT_EQ(image.get32(kQuad + 80 * k + 8 + 8 * j), screen[j]);
    }
  }
}

TEST_F(FieldZoom, ResolverTakesTheTenPacketsAndCountsReplays) {
  ASSERT_TRUE(initialize());
  for (uint32_t set = 0; set < 2; ++set)
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(resolve(kQuad + 40 * set + 80 * k), 1) << set << k;
  // A replayed draw is named by the boundary generation, the template PC
  // and its quad, so the frames' interpolation pairs it with itself.
  GpuSemanticDraw d{};
  ASSERT_EQ(resolve(kQuad + 40 + 80 * 3, &d), 1);
  EXPECT_EQ(d.interpolation_identity_set, 1);
  EXPECT_EQ(d.interpolation_scene, 0x77u);
  EXPECT_EQ(d.interpolation_id, 0x800A6884u);
  EXPECT_EQ(d.interpolation_index, 3u);
  // Only the exact start of a packet is accepted. These three try an address inside the first
  // packet, the one just past the last (5 * 80 = 400) and one a packet's length before the first.
  EXPECT_EQ(resolve(kQuad + 4), 0);
  EXPECT_EQ(resolve(kQuad + 400), 0);
  EXPECT_EQ(resolve(kQuad - 40), 0);
  EXPECT_EQ(snapshot().counters.replay_invocations, 2u);
  // Eleven resolves have succeeded by now, but ten primitives are counted: the second replay of
  // quad 3 in set 1 adds nothing.
  EXPECT_EQ(snapshot().counters.replay_primitives, 10u);
  // This packet resolved at the start of the test, so the refusal now comes from the binding
  // answer alone.
  g.binding = 0;
  EXPECT_EQ(resolve(kQuad), 0);
}

// The composition's binding check, through the resolver registry over the
// composition's resolver table, as the GPU's miss reaches it: a replayed
// packet of the local producer's source resolves when DMA of any of the
// three kinds brought it in this scene (the registry gives a miss asked
// without an active visual the scene serial + 1); each failed condition
// refuses it once.
struct Authority {
  uint64_t scene_serial = 7;  // the token the fixture's initializer ran under
  uint64_t zoom_proof = 0;    // slot 8's proof of the zoom routine, 0 none
};
// The service functions below capture nothing, so they read their answers from this global, which
// a row can change after the composition has been configured.
Authority g_authority;

// The entries are matched to the struct's members by position, so their order has to follow its
// declaration. Only the status and the proof lookup by PC answer from g_authority.
const od_render_authority_services kAuthority = {
    [](od_render_authority_status* out) {
      *out = od_render_authority_status{};
      out->mode = 2;
      out->scene_serial = g_authority.scene_serial;
    },
    [](AuthSceneSnapshot*) { return false; },
    [](uint64_t, AuthenticatedIrItem*) { return false; },
    [](uint32_t, uint32_t, uint32_t, const RenderPrimitive*) { return 0; },
    [](const od_render_field_boundary_target*, const od_render_boundary_source*) { return false; },
    nullptr,
    [](void*) { return false; },
    [](uint32_t pc, od_render_authority_proof_record* out) {
      *out = od_render_authority_proof_record{};
      // The mask removes the segment bits, so the cached, uncached and physical forms of the
      // routine's address compare equal. A zero handle is reported as no proof.
      out->handle = (pc & 0x1FFFFFFFu) == (OD_RENDER_FIELD_ZOOM_PC & 0x1FFFFFFFu) ? g_authority.zoom_proof : 0;
      return out->handle != 0;
    },
    nullptr,
    [](uint32_t, uint32_t, od_render_authority_proof_record*) { return false; },
    [](uint32_t) { return false; },
    nullptr,
    []() { return false; },
    [](uint64_t) { return false; },
    []() {},
    []() { return true; },
    []() -> uint64_t { return 1; },
    [](uint32_t) -> uint32_t { return 0; },
};

TEST_F(FieldZoom, TheCompositionsBindingCheckResolvesDmaPacketsOfThisScene) {
  // The request names the first command word, four bytes past the packet's header, by its physical
  // address.
  const uint32_t command = (kQuad & 0x1FFFFFFFu) + 40 + 4;  // template 0 of set 1
  struct Case {
    const char* name;
    uint32_t source_kind;
    uint32_t source_base;  // command - 4 is the list node's header
    uint64_t visual;       // the request's visual scene, 0 none
    std::function<void(FieldZoom&)> change;
    bool resolved;
  } cases[] = {
      {"DMA block", GPU_GP0_SOURCE_DMA_BLOCK, 0x1000, 0, nullptr, true},
      {"DMA list, the packet after its node's header", GPU_GP0_SOURCE_DMA_LIST, command - 4, 0, nullptr, true},
      {"DMA burst", GPU_GP0_SOURCE_DMA_BURST, 0x1000, 0, nullptr, true},
      {"the authority's proof where the local producer's is gone", GPU_GP0_SOURCE_DMA_BLOCK, 0x1000, 0,
       [](FieldZoom& t) {
         // The authority is given the very proof the fixture works with, and the local producer's
         // is cleared, so the binding can rest on the authority alone. The later row with proof +
         // 1 shows that the values must match.
         g_authority.zoom_proof = t.proof;
         od_render_local_producer_auth_clear_kind(3);
       },
       true},
      {"a packet the CPU wrote", GPU_GP0_SOURCE_CPU, 0x1000, 0, nullptr, false},
      {"a list packet away from its node's header", GPU_GP0_SOURCE_DMA_LIST, command - 8, 0, nullptr, false},
      {"an active visual of another scene", GPU_GP0_SOURCE_DMA_BLOCK, 0x1000, 9, nullptr, false},
      {"another proof than the authority's, the local producer's gone", GPU_GP0_SOURCE_DMA_BLOCK, 0x1000, 0,
       [](FieldZoom& t) {
         g_authority.zoom_proof = t.proof + 1;
         od_render_local_producer_auth_clear_kind(3);
       },
       false},
      {"the local producer's proof of an earlier scene serial", GPU_GP0_SOURCE_DMA_BLOCK, 0x1000, 0,
       [](FieldZoom&) { g_authority.scene_serial = 8; }, false},
      {"no zoom source", GPU_GP0_SOURCE_DMA_BLOCK, 0x1000, 0,
       [](FieldZoom&) { od_field_zoom_reset_source_and_invocation(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    od_render_runtime_composition_forget();
    od_render_local_producer_auth_unregister(3, composition_local_producer_ops(3));
    // The answers return to serial 7 before the composition is configured and the initializer
    // runs. A row's change comes after both, so it alters what the resolve sees and not how the
    // source was built.
    g_authority = Authority{};
    ASSERT_TRUE(od_render_runtime_composition_configure(&kAuthority));
    ASSERT_TRUE(initialize());
    if (c.change) c.change(*this);
    GuestRenderNativeStreamMissRequest r{};
    r.command_id = command;
    r.source_base = c.source_base;
    r.gp0_source_kind = c.source_kind;
    r.opcode = 0x2E;
    // Opcode and length describe the packet the default initializer built: command 0x2E and nine
    // words, the header not counted.
    r.word_count = 9;
    r.visual.scene_id = c.visual;
    GuestRenderNativeStreamVisualId visual{};
    GpuSemanticDraw draw{};
    EXPECT_EQ(od_render_resolver_registry_resolve(&r, &visual, &draw), c.resolved);
    if (c.resolved) {
      EXPECT_EQ(draw.interpolation_id, OD_FIELD_ZOOM_TEMPLATE_PC);
    }
    od_render_runtime_composition_forget();
  }
}

// Reason 54 needs the matrix capture, the scaling or the projection to
// refuse, which they do only for inputs the frame checks before them
// exclude. Reason 80 needs an entry the entry check would not have
// recorded: the row plants one in the family's state.
TEST_F(FieldZoom, EveryReachableRejectReasonOnce) {
  struct Case {
    const char* name;
    std::function<void(FieldZoom&)> setup;
    uint32_t reason;
    // The defaults are the values that pass, so a row overrides just what it tests. The row for 80
    // also sets saved_ra to the caller it plants; otherwise the saved address would differ from
    // the entry's, which is the condition for 79.
    uint32_t sp = kDrawSp - 136, ra = 0x800A6444u, saved_ra = kDrawCaller;
  };
  const Case cases[] = {
      {"a buffer index of 2", [](FieldZoom& t) { t.image.put32(0x800ADB08u, 2); }, 53},
      {"a drawing area whose left edge lies right of its right edge",
       [](FieldZoom&) {
         // The left edge becomes 200 and the right edge 100, an area with no pixels.
         gpu_write_gp0(0xE3000000u | 200u);
         gpu_write_gp0(0xE4000000u | 239u << 10 | 100u);
       },
       55},
      {"staging refused", [](FieldZoom&) { g.available = false; }, 56},
      {"staging refused with a status",
       [](FieldZoom&) {
         g.open = true;
         g.stage = false;
         g.stage_status = 11;
       },
       11},
      {"no 32-bit store", [](FieldZoom& t) { t.image.remove(MemoryFunction::kStore32); }, 71},
      {"no source while open",
       [](FieldZoom&) {
         od_field_zoom_reset_source_and_invocation();
         g.open = true;
       },
       73},
      {"no entry while open",
       [](FieldZoom&) {
         od_field_zoom_reset_pending();
         g.open = true;
       },
       74},
      {"an entry of an earlier source",
       [](FieldZoom& t) {
         PsxCpuContext& c = t.image.context();
         c.gpr[29] = kInitSp;
         c.gpr[31] = kInitCaller;
         // A second initializer run after the entry builds a newer source. The source itself is
         // valid, as asserted at the end of this row, so 75 concerns the recorded entry's age.
         od_field_zoom_observe_initializer_begin(&c, 2, t.proof);
         c.gpr[29] = kInitSp - 104;
         t.image.put32(kInitSp - 104 + 100, kInitCaller);
         od_field_zoom_observe_initializer_commit(&c, t.proof);
         ASSERT_TRUE(od_field_zoom_source_valid());
       },
       75},
      {"another frame", [](FieldZoom&) {}, 76, kDrawSp - 128},
      {"a stack below RAM",
       [](FieldZoom& t) {
         PsxCpuContext& c = t.image.context();
         c.gpr[29] = 0x80000040u;
         // The entry is observed again with this low stack pointer so that the frame comparison
         // (76) passes. The frame then starts at 0x80000040 - 136 = 0x7FFFFFB8, below the start of
         // RAM.
         c.gpr[31] = kDrawCaller;
         od_field_zoom_observe_entry(&c, 2, t.proof);
       },
       77, 0x80000040u - 136},
      {"another return address", [](FieldZoom&) {}, 78, kDrawSp - 136, 0x800A6448u},
      {"another saved return address", [](FieldZoom&) {}, 79, kDrawSp - 136, 0x800A6444u, kDrawCaller + 8},
      {"an entry of an unlisted caller", [](FieldZoom&) { field_zoom::state().pending.entry.ra = 0x800A5000u; }, 80,
       kDrawSp - 136, 0x800A6444u, 0x800A5000u},
  };
  // The drawing area is GPU state that the row for 55 changes, so it is read once here and written
  // back after each cutover, before the expectations.
  GpuDrawState area;
  gpu_get_draw_state(&area);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(initialize());
    entry();
    c.setup(*this);
    PsxCpuContext& ctx = image.context();
    ctx.gpr[29] = c.sp;
    ctx.gpr[31] = c.ra;
    ctx.gpr[2] = 4096;
    if (c.reason != 77) image.put32(c.sp + 132, c.saved_ra);
    // Clearing the records after all preparation means the empty journal below speaks for the
    // cutover alone: a refused one has written nothing to guest memory.
    image.clear_records();
    EXPECT_EQ(od_field_zoom_cutover(&ctx, 0x800A6608u, &kServices), 0);
    gpu_write_gp0(0xE3000000u | uint32_t(area.draw_top) << 10 | area.draw_left);
    gpu_write_gp0(0xE4000000u | uint32_t(area.draw_bottom) << 10 | area.draw_right);
    EXPECT_EQ(snapshot().counters.last_rejection, c.reason);
    EXPECT_EQ(snapshot().counters.rejections, 1u);
    EXPECT_EQ(g.rejects.size(), g.open ? 1u : 0u) << "forwarded only while open and unproven";
    EXPECT_FALSE(od_field_zoom_source_valid());
    EXPECT_TRUE(image.journal().empty());
    if (!g.open) {
      EXPECT_EQ(od_render_submission_pre_scene_blocker(), c.reason) << "pre-scene staging blocked";
    }
    image.restore(MemoryFunction::kStore32);
  }
  // Missing services give the same reason as a missing 32-bit store. The last row left 80, so the
  // 71 read next comes from this call.
  od_field_zoom_cutover(&image.context(), 0, nullptr);
  EXPECT_EQ(snapshot().counters.last_rejection, 71u);
}

TEST_F(FieldZoom, CodeWatchesAndInvalidation) {
  g_watches.clear();
  od_field_zoom_register_code_watches(record_watch);
  ASSERT_EQ(g_watches.size(), 33u);
  EXPECT_EQ(g_watches[0], std::make_pair(0x0003F738u, 376u));
  EXPECT_EQ(g_watches[11], std::make_pair(0x00078EF8u, 8u));
  EXPECT_EQ(g_watches[32], std::make_pair(0x000ABCA4u, 8u));
  MutationClassification m;
  // The last watch covers 0x000ABCA4 to 0x000ABCAB. A write to its second word is classified,
  // while the one at 0x800ABCAC starts just past its end and is not.
  EXPECT_TRUE(od_field_zoom_classify_code_write(0x800ABCA8u, 4, &m));
  EXPECT_EQ(m.mask, 0x04u);
  EXPECT_FALSE(od_field_zoom_classify_code_write(0x800ABCACu, 4, &m));

  struct Case {
    const char* name;
    uint32_t kind, address, classification;
    // An index into the event's flags to set to 1, or -1 for none.
    int flag;
    bool keeps;
  };
  const Case cases[] = {
      {"cold hook off", 0, 0, 0, -1, false},
      {"scene boundary", 1, 0, 0, -1, true},
      {"a watched packet written", 2, kQuad + 8, 0, 5, false},
      {"a code write of mask 0x04", 2, 0x80043A1Cu, 0x04, -1, false},
      {"a code write of flag 7", 2, 0x80043A1Cu, 0, 7, false},
      {"another code write", 2, 0x80043A1Cu, 0x08, 0, true},
      {"loader mismatch", 3, 0, 0, -1, false},
      {"candidate change over the packets", 4, kQuad + 80 * 2, 0, -1, false},
      {"candidate change elsewhere", 4, 0x80100000u, 0, -1, true},
      {"authority reject", 5, 0, 0, -1, true},
      {"full reset", 6, 0, 0, -1, false},
  };
  for (const Case& c : cases) {
    // Each row needs a live source of its own, because the row before it may have dropped it.
    od_field_zoom_reset();
    ASSERT_TRUE(initialize()) << c.name;
    od_render_invalidation_event e{};
    e.kind = c.kind;
    e.address = c.address;
    e.length = 4;
    e.classification = c.classification;
    // Three rows write the same code address and differ only here and in the classification. Mask
    // 0x04 or flag 7 drops the source, while mask 0x08 with flag 0 keeps it, so the classification
    // decides and not the address.
    if (c.flag >= 0) e.flags[c.flag] = 1;
    od_field_zoom_handle_invalidation(&e, nullptr);
    EXPECT_EQ(od_field_zoom_source_valid(), c.keeps) << c.name;
  }
}

}  // namespace
