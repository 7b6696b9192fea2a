// The compositor path on hand-built commit copies: the pass loop's checks
// and blockers, item order, the retained surface cache, surface edges with
// the sampler's wrap, palette, mask and blend rules, and UI nodes and glyph
// runs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include "native_gpu_fixture.h"
#include "render/native_gpu/compositor/native_compositor.h"
#include "render/native_gpu/compositor/native_compositor_sampler.h"
#include "render/native_gpu/compositor/native_ui.h"

namespace {

// Runs small commits through native_compositor_compose and compares the blocker code and single
// pixels of the resulting 8 x 4 picture. Copy is the builder: its helpers append resources,
// passes, edges and nodes to a zeroed commit, compose stores the picture and returns the blocker,
// and px reads the picture back. Blocker 0 means a picture exists; other codes mean there is none.
// Two tests also call the sampler directly, one of them to get expected pixels for whole edges.
// The retained cache is shared between commits, so the Compositor fixture clears it around each
// test.
constexpr uint32_t kW = 8, kH = 4;  // the display

// Red is the lowest byte: rgba(10, 20, 30) is 0xFF1E140A. Alpha defaults to 255, so expected
// pixels that end with alpha 0 must say so.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }
constexpr uint32_t kGray = rgba(64, 64, 64, 0);  // what a loaded target starts as

// A commit copy built by hand, its resources' bytes kept here.
struct Copy {
  // Zeroed memory means that counts start at 0 and fields a test leaves alone read as 0, such as
  // an edge's pass id, which then names pass 0. calloc pairs with free as the deleter.
  std::unique_ptr<NativeSourceCopy, void (*)(void*)> c{
      static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy))), free};
  std::unique_ptr<NativeCompositorViews> views{new NativeCompositorViews{}};
  // Resource entries hold raw pointers into these bytes, so they must live as long as the commit
  // is used.
  std::vector<std::unique_ptr<std::vector<uint8_t>>> data;
  // Owned here: set by compose and freed by the destructor, null while there is no picture.
  uint32_t* picture = nullptr;

  // The parameters are sequence first, then epoch, but the identity takes epoch first. Copy(6, 1)
  // is sequence 6 of epoch 1.
  explicit Copy(uint64_t sequence = 1, uint64_t epoch = 1) {
    c->header.identity = SourceCommitIdentity{epoch, sequence, 10 + sequence, 1000 * sequence, 3};
    SemanticDisplayDescriptor& d = c->header.display;
    d.width = kW, d.height = kH, d.aspect_x = 4, d.aspect_y = 3;
    c->header.source_continuity = 1;
  }
  // The views are released in the body, while the commit and the resource bytes still exist;
  // members are destroyed after it.
  ~Copy() {
    native_compositor_views_release(views.get());
    free(picture);
  }
  // A copied object would free the same picture twice.
  Copy(const Copy&) = delete;

  // A resource of view kind `kind` and pixel format `format`.
  ResourceRef resource(uint32_t kind, uint32_t format, uint32_t w, uint32_t h, std::vector<uint8_t> bytes) {
    // Bytes per row: four per texel for format 2, three for 3, one for 6, half a byte rounded up
    // for 5, and two for the others. A one-texel row of format 5 still takes (1 + 1) / 2 = 1 byte.
    const uint64_t row = format == 2 ? 4ull * w : format == 3 ? 3ull * w : format == 5 ? (w + 1) / 2 : format == 6 ? w : 2ull * w;
    // Short input is padded with zeros, so an empty list gives an all-zero image of the right
    // size.
    bytes.resize(row * h);
    data.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
    // Ids follow the slot, 0x100 for the first resource, 0x101 for the second. Two Copies that add
    // resources in the same order therefore get equal references, which the cache and sampler
    // tests rely on.
    const uint32_t i = c->resources++;
    NativeResourceEntry& e = c->resource[i];
    e.ref.ref = ResourceRef{0x100 + i, 1};
    e.view.identity_id = e.ref.ref.identity_id, e.view.generation = 1;
    e.view.kind = kind;
    e.view.data = data.back()->data();
    e.view.size = data.back()->size();
    e.view.descriptor = ResourceDescriptor{1, format, w, h, uint32_t(row), 0, 0, 0, 0, 0, 0, 0, 0};
    e.view_valid = 1;
    return e.ref.ref;
  }
  ResourceRef target(uint32_t w = kW, uint32_t h = kH) {
    return resource(OD_RENDER_RESOURCE_SURFACE, 2, w, h, std::vector<uint8_t>(4ull * w * h));
  }
  // A target of kGray pixels, loaded by its display pass.
  ResourceRef gray_target() {
    std::vector<uint8_t> px(4ull * kW * kH);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 64;
    const ResourceRef t = resource(OD_RENDER_RESOURCE_SURFACE, 2, kW, kH, px);
    // Load operation 2 starts the pass from the resource's own bytes; the default of 1 clears
    // instead. This adds pass 0 as the display pass, so a test using gray_target must not add
    // another.
    pass(0, t, true, 2);
    return t;
  }
  ResourceRef texture16(uint32_t w, uint32_t h, std::vector<uint16_t> texels) {
    std::vector<uint8_t> b(texels.size() * 2);
    memcpy(b.data(), texels.data(), b.size());
    return resource(OD_RENDER_RESOURCE_VRAM_IMAGE, 4, w, h, b);
  }
  // The entries are laid out as h rows of w 16-bit colours, and a user of the palette selects the
  // row.
  ResourceRef palette(std::vector<uint16_t> entries, uint32_t w, uint32_t h) {
    std::vector<uint8_t> b(entries.size() * 2);
    memcpy(b.data(), entries.data(), b.size());
    return resource(OD_RENDER_RESOURCE_VRAM_PALETTE, 7, w, h, b);
  }
  // Adds a stored pass of the display's size whatever the target's size is, and returns it so a
  // case can spoil one field. Ids are not checked, which lets a case repeat one.
  SourceCommitPass& pass(uint32_t id, const ResourceRef& t, bool display = true, uint32_t load = 1) {
    SourceCommitPass& p = c->pass[c->passes++];
    p = SourceCommitPass{};
    p.pass_id = id, p.target = t, p.width = kW, p.height = kH, p.load_op = load;
    p.stored_target = 1, p.final_pass = display;
    return p;
  }
  // The destination starts at (0, 0) with the source's size, so nothing is scaled until a test
  // changes it. The three layout values are the filter, the horizontal wrap and the vertical wrap;
  // 1 gives nearest sampling and clamping.
  SurfaceEdge& edge(const ResourceRef& src, const ResourceRef& dst, uint32_t mode, uint32_t sw, uint32_t sh) {
    SurfaceEdge& e = c->surface_edge[c->surface_edges++];
    e = SurfaceEdge{};
    e.source = src, e.destination = dst, e.mode = mode;
    e.source_width = sw, e.source_height = sh, e.destination_width = sw, e.destination_height = sh;
    e.layout[0] = 1, e.layout[1] = 1, e.layout[2] = 1;
    return e;
  }
  // The kind goes into the mode field. Ids start at 1 because a parent id of 0 means no parent.
  UiNode& node(uint64_t id, uint64_t parent, uint32_t kind) {
    UiNode& n = c->ui_node[c->ui_nodes++];
    n = UiNode{};
    n.id = id, n.parent_id = parent, n.mode = kind, n.visible = 1;
    n.width = kW, n.height = kH;
    return n;
  }
  // Call it once per Copy: the destructor frees one picture, and a second call would overwrite the
  // pointer to the first.
  uint32_t compose() {
    picture = native_compositor_compose(c.get(), views.get());
    return c->blocker.code;
  }
  // Valid only after compose returned 0, since picture is null otherwise.
  uint32_t px(uint32_t x, uint32_t y) const { return picture[y * kW + x]; }
};

class Compositor : public ::testing::Test {
 protected:
  // A surface kept by one test could otherwise satisfy a load in the next, as resource ids repeat
  // from Copy to Copy.
  void SetUp() override { native_retained_cache_clear(); }
  void TearDown() override { native_retained_cache_clear(); }
};

// Each row breaks one rule of an otherwise valid commit. Repeated ids and forward dependencies
// give 23, a commit without exactly one display pass gives 25, and loading a surface that was not
// stored gives 26.
TEST_F(Compositor, PassLoopBlockers) {
  struct Case {
    const char* name;
    std::function<void(Copy&)> build;
    uint32_t blocker;
  } cases[] = {
      {"one cleared display pass", [](Copy& k) { k.pass(0, k.target()); }, 0},
      {"two passes with one id",
       [](Copy& k) {
         // Only one of the two is a display pass, so the repeated id is what blocks and not the
         // display pass count.
         k.pass(0, k.target(), false);
         k.pass(0, k.target());
       },
       23},
      {"a dependency on a later pass",
       [](Copy& k) {
         // Bit 1 of the mask names pass 1, which comes after pass 0 and so cannot have run yet.
         k.pass(0, k.target()).dependency_mask = 1u << 1;
         k.pass(1, k.target(), false);
       },
       23},
      {"a display pass not stored", [](Copy& k) { k.pass(0, k.target()).stored_target = 0; }, 22},
      {"a display pass of another size", [](Copy& k) { k.pass(0, k.target(16, 8)).width = 16; }, 22},
      {"no display pass", [](Copy& k) { k.pass(0, k.target(), false); }, 25},
      {"two display passes",
       [](Copy& k) {
         k.pass(0, k.target());
         k.pass(1, k.target());
       },
       25},
      {"load operation 3", [](Copy& k) { k.pass(0, k.target(), true, 3); }, 22},
      {"a target that is not a surface",
       [](Copy& k) { k.pass(0, k.resource(OD_RENDER_RESOURCE_VRAM_IMAGE, 2, kW, kH, {})); }, 13},
      {"display turned off",
       [](Copy& k) {
         k.pass(0, k.target());
         k.c->header.display.display_disabled = 1;
       },
       3},
      {"a draw naming no pass",
       [](Copy& k) {
         k.pass(0, k.target());
         k.c->draws = 1;
         k.c->draw[0].order.pass_id = 5;
       },
       22},
      {"an edge whose pass writes elsewhere",
       [](Copy& k) {
         // The edge keeps pass id 0, and pass 0 writes t, but the edge's destination is a second
         // target.
         const ResourceRef t = k.target();
         k.pass(0, t);
         k.edge(t, k.target(), 0, 1, 1);
       },
       22},
      {"load 0 on a target an earlier pass left unstored",
       [](Copy& k) {
         const ResourceRef t = k.target();
         k.pass(0, t, false).stored_target = 0;
         k.pass(1, t, true, 0);
       },
       26},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Copy copy;
    k.build(copy);
    EXPECT_EQ(copy.compose(), k.blocker);
    // The picture and the blocker must agree: a blocked commit hands out no picture.
    EXPECT_EQ(copy.picture != nullptr, k.blocker == 0);
  }
}

// A stored pass reaches the next commit through the retained cache; the
// cached commit itself, or an older one, is stale.
TEST_F(Compositor, RetainedSurfaceCache) {
  {
    // This commit is destroyed before the later ones are built, so what they load has to come from
    // the cache.
    Copy first(5);
    const ResourceRef t = first.target();
    first.pass(0, t);
    first.c->ui_nodes = 1;
    UiNode& bar = first.c->ui_node[0];
    bar = UiNode{};
    bar.id = 1, bar.mode = 5, bar.visible = 1, bar.width = kW, bar.height = kH;
    // A value of 1 out of 1 fills the whole bar, which paints the entire target with the tint.
    bar.bar_value = 1, bar.bar_maximum = 1, bar.tint = rgba(10, 20, 30);
    ASSERT_EQ(first.compose(), 0u);
    // The update follows compose because it takes the surface from the views that compose filled.
    native_retained_cache_update(first.c.get(), first.views.get());
  }
  struct Case {
    uint64_t sequence, epoch;
    uint32_t blocker;
  } cases[] = {{5, 1, 26}, {4, 1, 26}, {6, 1, 0}, {1, 2, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sequence * 10 + k.epoch);
    Copy next(k.sequence, k.epoch);
    next.target();
    // The target is slot 0 again and so has the reference the first commit stored. Load 0 asks for
    // those stored pixels: sequence 6 gets them, while 5 and 4 are not newer than the cached 5 and
    // block with 26.
    next.pass(0, next.c->resource[0].ref.ref, true, 0);
    EXPECT_EQ(next.compose(), k.blocker);
    // Same epoch: the stored pixels; another epoch: the resource's own (zeros).
    if (!k.blocker) EXPECT_EQ(next.px(3, 2), k.epoch == 1 ? rgba(10, 20, 30, 0) : 0u);
  }
}

// Items of one pass with equal order keys run edges, draws, UI nodes,
// glyph runs, then by index: the last one to run owns pixel (1, 1).
TEST_F(Compositor, EqualKeysRunByKindThenIndex) {
  // Bits, so that a case can combine items. The rows drop the last kind one at a time, and the
  // colour underneath shows which kind ran just before it.
  enum { kEdgeItem = 1, kDrawItem = 2, kNodeItem = 4, kGlyphItem = 8, kSecondNode = 16 };
  struct Case {
    uint32_t items;
    uint32_t expect;
  } cases[] = {
      {kEdgeItem | kDrawItem | kNodeItem | kGlyphItem, rgba(255, 255, 255, 0)},
      {kEdgeItem | kDrawItem | kNodeItem, rgba(0, 0, 200, 0)},
      {kEdgeItem | kDrawItem, rgba(0, 248, 0, 0)},
      {kEdgeItem, rgba(248, 0, 0, 255)},
      {kNodeItem | kSecondNode, rgba(0, 200, 0, 0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.items);
    Copy copy;
    const ResourceRef t = copy.target();
    copy.pass(0, t);
    // The edge covers just pixel (1, 1). Texel 0x801F has 31 in its low five bits, giving red 31 *
    // 8 = 248, and its top bit gives alpha 255.
    if (k.items & kEdgeItem) copy.edge(copy.texture16(1, 1, {0x801F}), t, 1, 1, 1).destination_x = 1;
    // Slot 0 is touched even in cases without an edge; surface_edges stays 0 there, so the slot is
    // not read as an edge.
    SurfaceEdge& e = copy.c->surface_edge[0];
    e.destination_y = 1;
    if (k.items & kDrawItem) {
      // A triangle with legs of 40 covers the whole display, whose farthest pixel is (7, 3). Its
      // green of 255 comes out as 248 because the target keeps five bits per channel here.
      FixtureCorner corners[3] = {{0, 0, 0, 0, 0, 255, 0}, {40, 0, 0, 0, 0, 255, 0}, {0, 40, 0, 0, 0, 255, 0}};
      copy.c->draw[copy.c->draws++] = fixture_triangle_draw(corners);
    }
    const auto bar = [&](uint32_t tint) {
      UiNode& n = copy.node(copy.c->ui_nodes + 1, 0, 5);
      n.bar_value = 1, n.bar_maximum = 1, n.tint = tint;
    };
    if (k.items & kNodeItem) bar(rgba(0, 0, 200));
    if (k.items & kSecondNode) bar(rgba(0, 200, 0));
    if (k.items & kGlyphItem) {
      // A glyph run needs an owner node, found through node_id. Kind 0 makes it a plain holder for
      // the run.
      copy.node(50, 0, 0);
      UiGlyphRun& run = copy.c->glyph_run[copy.c->glyph_runs++];
      run = UiGlyphRun{};
      run.id = 7, run.node_id = 50, run.font = copy.resource(OD_RENDER_RESOURCE_UI_FONT, 2, 1, 1, {255, 255, 255, 255});
      run.placement_count = 1, run.glyph_floor = 1, run.glyph_count = 1;
      SourceCommitUiGlyphPlacement& p = copy.c->glyph_placement[copy.c->glyph_placements++];
      p = SourceCommitUiGlyphPlacement{};
      p.run_id = 7, p.width = kW, p.height = kH, p.tint = rgba(255, 255, 255);
      // An end of 1 << 16 spans the one-texel font, so the glyph covers the display in a single
      // colour.
      p.u_end = 1 << 16, p.v_end = 1 << 16;
    }
    ASSERT_EQ(copy.compose(), 0u);
    EXPECT_EQ(copy.px(1, 1), k.expect);
  }
}

// Each case draws one edge over the gray target and looks at pixel (0, 0). Where a blocker is
// expected, the pixel column is not used.
TEST_F(Compositor, SurfaceEdges) {
  struct Case {
    const char* name;
    std::function<void(Copy&, const ResourceRef& target)> build;
    uint32_t blocker;
    uint32_t pixel;  // (0, 0) after the edge
  } cases[] = {
      {"texel 0x801F", [](Copy& k, const ResourceRef& t) { k.edge(k.texture16(1, 1, {0x801F}), t, 0, 1, 1); }, 0,
       rgba(248, 0, 0, 255)},
      {"mode 0 with another destination size",
       [](Copy& k, const ResourceRef& t) { k.edge(k.texture16(1, 1, {0x801F}), t, 0, 1, 1).destination_width = 2; },
       16, 0},
      {"a palette without indexed sampling",
       [](Copy& k, const ResourceRef& t) { k.edge(k.texture16(1, 1, {1}), t, 1, 1, 1).auxiliary = k.palette({1}, 1, 1); },
       16, 0},
      {"an RGB8 movie into a 15-bit display",
       [](Copy& k, const ResourceRef& t) {
         k.edge(k.resource(OD_RENDER_RESOURCE_SURFACE_ATTACHED, 3, 1, 1, {1, 2, 3}), t, 3, 1, 1);
       },
       17, 0},
      {"console texel 0 is transparent",
       [](Copy& k, const ResourceRef& t) { k.edge(k.texture16(1, 1, {0x0000}), t, 1, 1, 1); }, 0, kGray},
      {"blend mode 2 clamps at 0",
       [](Copy& k, const ResourceRef& t) {
         // Mode 2 subtracts in five-bit steps. Gray 64 is 8, and 8 - 31 clamps to 0 for red, while
         // green and blue subtract 0 and stay 64.
         SurfaceEdge& e = k.edge(k.texture16(1, 1, {0x801F}), t, 1, 1, 1);
         e.flags[1] = 1, e.code_b = 2;
       },
       0, rgba(0, 64, 64, 255)},
      {"blend mode 1 clamps at 31",
       [](Copy& k, const ResourceRef& t) {
         // Mode 1 adds: 8 + 31 = 39 clamps to 31, which is 248, and green and blue stay 64.
         SurfaceEdge& e = k.edge(k.texture16(1, 1, {0x801F}), t, 1, 1, 1);
         e.flags[1] = 1, e.code_b = 1;
       },
       0, rgba(248, 64, 64, 255)},
      {"4-bit indexed through a palette row",
       [](Copy& k, const ResourceRef& t) {
         // The low nibble is the first texel, so 0x21 starts with index 1. Entry 1 is 0x001F, red
         // 248 with the top bit clear, hence alpha 0 in the result.
         SurfaceEdge& e = k.edge(k.resource(OD_RENDER_RESOURCE_VRAM_IMAGE, 5, 2, 1, {0x21}), t, 1, 1, 1);
         std::vector<uint16_t> entries(16);
         entries[1] = 0x001F;
         e.auxiliary = k.palette(entries, 16, 1);
         e.flags[0] = 1;
       },
       0, rgba(248, 0, 0, 0)},
      {"8-bit indexed with 4-bit palette depth",
       [](Copy& k, const ResourceRef& t) {
         SurfaceEdge& e = k.edge(k.resource(OD_RENDER_RESOURCE_VRAM_IMAGE, 6, 1, 1, {1}), t, 1, 1, 1);
         e.auxiliary = k.palette({0, 0x1F}, 2, 1);
         e.flags[0] = 1;
       },
       16, 0},
      {"check mask keeps a masked target pixel",
       [](Copy& k, const ResourceRef& t) {
         SurfaceEdge& e = k.edge(k.texture16(1, 1, {0x801F}), t, 1, 1, 1);
         e.flags[3] = 1;
         // Alpha 255 marks the target pixel as masked. The write goes straight into view 0, so
         // that view must have been acquired already, and the pixel must survive both the pass's
         // load and the edge.
         k.views->view[0].pixels[0] = rgba(1, 1, 1, 255);
       },
       0, rgba(1, 1, 1, 255)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Copy copy;
    const ResourceRef t = copy.gray_target();
    // This case needs the target's view before compose would make it. The renderer borrows the
    // Copy's views, so the view acquired here is the one compose goes on to use.
    if (std::string(k.name).find("check mask") != std::string::npos) {
      NativeReferenceRenderer r{};
      native_reference_init(&r, copy.c.get(), nullptr, nullptr);
      r.views = copy.views.get();
      NativeCompositorView* v = nullptr;
      ASSERT_TRUE(native_compositor_view_acquire(&r, &copy.c->resource[0], 13, 0, false, &v));
    }
    k.build(copy, t);
    EXPECT_EQ(copy.compose(), k.blocker);
    if (!k.blocker) EXPECT_EQ(copy.px(0, 0), k.pixel);
  }
}

// For a size of 4, mode 1 clamps, mode 2 repeats and mode 3 mirrors with the edge texel doubled: 4
// gives 3, 5 gives 2 and -1 gives 0.
TEST_F(Compositor, SamplerWrapAndBilinear) {
  struct Wrap {
    int64_t u;
    uint32_t mode;
    int64_t expect;
  } wraps[] = {{4, 3, 3}, {5, 3, 2}, {-1, 3, 0}, {-1, 1, 0}, {9, 1, 3}, {-1, 2, 3}, {6, 2, 2}};
  for (const Wrap& w : wraps) {
    bool ok = false;
    EXPECT_EQ(native_compositor_wrap(w.u, 4, w.mode, &ok), w.expect) << w.u << " mode " << w.mode;
    EXPECT_TRUE(ok);
  }
  // ok starts true to show that the unknown mode 4 clears it.
  bool ok = true;
  native_compositor_wrap(1, 4, 4, &ok);
  EXPECT_FALSE(ok);
  // Half way between a transparent and an opaque texel: half the colour.
  Copy copy;
  const ResourceRef t = copy.target();
  copy.pass(0, t);
  SurfaceEdge& e = copy.edge(copy.texture16(2, 1, {0x0000, 0x801F}), t, 1, 2, 1);
  NativeCompositor c{};
  c.copy = copy.c.get();
  native_reference_init(&c.r, copy.c.get(), nullptr, nullptr);
  c.r.views = copy.views.get();
  NativeSample s{};
  // Slot 1 is the texture, since the target took slot 0. At u = 0.5 both texels weigh one half:
  // red 248 / 2 = 124, and alpha 255 / 2 rounds up to 128. The transparent texel dilutes the
  // result but does not make it transparent.
  ASSERT_TRUE(native_compositor_bilinear(&c, e, &copy.c->resource[1], nullptr, 0.5, 0.0, 0, &s));
  EXPECT_FALSE(s.transparent);
  EXPECT_EQ(s.colour, rgba(124, 0, 0, 128));
}

// A scaled edge writes at every destination pixel what the per-sample
// functions give at its source position: the whole-edge sampler steps the
// same positions, windows, wraps, transparent texels and weights.
TEST_F(Compositor, ScaledEdgesWriteWhatEachSampleGives) {
  struct Case {
    const char* name;
    bool console;  // a 16-bit source with transparent texels, else RGBA
    uint32_t filter, wrap_x, wrap_y;
    uint32_t sw, sh, dw, dh;
    int32_t dx, dy;
    uint8_t window[4];
  } cases[] = {
      {"bilinear down, clamp", true, 2, 1, 1, 11, 7, 8, 4, 0, 0, {}},
      {"bilinear up, mirror and repeat, off the target's corner", true, 2, 3, 2, 3, 2, 11, 6, -2, -1, {}},
      {"bilinear, RGBA source, repeat", false, 2, 2, 2, 5, 3, 8, 4, 0, 0, {}},
      {"nearest down with a texture window", true, 1, 2, 3, 11, 7, 7, 3, 1, 1, {1, 1, 1, 0}},
      {"nearest up, RGBA, mirror", false, 1, 3, 3, 3, 3, 9, 5, -1, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Copy copy;
    const ResourceRef t = copy.target();
    copy.pass(0, t);
    // The source is larger than the edge's rectangle, which starts at (2, 3) and reaches at most
    // column 13 and row 10. Sampling that ignored the rectangle would pick up other texels.
    constexpr uint32_t kSrcW = 16, kSrcH = 12;
    std::vector<uint8_t> bytes(kSrcW * kSrcH * (k.console ? 2 : 4));
    // Neighbouring bytes differ, so a position that is off by one texel shows up as another
    // colour.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 151 + 7);
    if (k.console)  // every fifth texel transparent black
      for (size_t i = 0; i < bytes.size(); i += 10) bytes[i] = bytes[i + 1] = 0;
    const ResourceRef src = copy.resource(OD_RENDER_RESOURCE_VRAM_IMAGE, k.console ? 4 : 2, kSrcW, kSrcH, bytes);
    SurfaceEdge& e = copy.edge(src, t, 1, k.sw, k.sh);
    e.source_x = 2, e.source_y = 3;
    e.destination_width = k.dw, e.destination_height = k.dh, e.destination_x = k.dx, e.destination_y = k.dy;
    e.layout[0] = k.filter, e.layout[1] = k.wrap_x, e.layout[2] = k.wrap_y;
    memcpy(e.carried_bytes, k.window, 4);
    // Taken before compose, so the reference sampling below works from the same edge values.
    const SurfaceEdge edge = e;
    ASSERT_EQ(copy.compose(), 0u);

    Copy ref;  // the same source, sampled one position at a time
    // A placeholder target takes slot 0, which puts the source in slot 1 with the same reference
    // it has in the first Copy.
    ref.resource(OD_RENDER_RESOURCE_SURFACE, 2, kW, kH, {});
    ref.resource(OD_RENDER_RESOURCE_VRAM_IMAGE, k.console ? 4 : 2, kSrcW, kSrcH, bytes);
    NativeCompositor c{};
    c.copy = ref.c.get();
    native_reference_init(&c.r, ref.c.get(), nullptr, nullptr);
    c.r.views = ref.views.get();
    uint32_t differing = 0;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        // With a destination x of -2, display column 0 is column 2 of the edge: the part cut off
        // still counts in the source position.
        const int64_t col = int64_t(x) - k.dx, row = int64_t(y) - k.dy;
        uint32_t expect = 0;
        if (col >= 0 && row >= 0 && col < int64_t(k.dw) && row < int64_t(k.dh)) {
          // Maps pixel centres to texel centres. For 11 texels onto 8 pixels, column 0 gives 0.5 *
          // 1.375 - 0.5 = 0.1875. The nearest filter adds the 0.5 back, which keeps the value
          // positive, so the cast rounds down.
          const double u = (col + 0.5) * (double(k.sw) / k.dw) - 0.5, v = (row + 0.5) * (double(k.sh) / k.dh) - 0.5;
          NativeSample s{};
          const bool ok = k.filter == 1
                              ? native_compositor_sample(&c, edge, &ref.c->resource[1], nullptr, int64_t(u + 0.5),
                                                         int64_t(v + 0.5), 0, &s)
                              : native_compositor_bilinear(&c, edge, &ref.c->resource[1], nullptr, u, v, 0, &s);
          ASSERT_TRUE(ok) << x << ", " << y;
          // The target keeps alpha as a mask bit. A blended alpha of 128 or more from a 16-bit
          // source becomes 255 and less becomes 0, while RGBA sources leave it 0.
          const bool mask = k.console && (s.colour >> 24) >= 128;
          if (!s.transparent) expect = (s.colour & 0xFFFFFFu) | (mask ? 0xFF000000u : 0u);
        }
        // Counted and checked once at the end, so a wrong edge gives one failure and not up to 32.
        differing += copy.px(x, y) != expect;
      }
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(Compositor, UiNodesAndGlyphs) {
  struct Case {
    const char* name;
    std::function<void(Copy&)> build;
    uint32_t blocker;
    uint32_t pixel;  // (1, 1)
    uint32_t corner;  // (6, 3)
  } cases[] = {
      {"a node under an invisible parent",
       [](Copy& k) {
         // The child is visible itself, so the gray result shows that visibility is inherited from
         // the parent.
         k.node(1, 0, 0).visible = 0;
         UiNode& n = k.node(2, 1, 5);
         n.bar_value = 1, n.bar_maximum = 1, n.tint = rgba(255, 0, 0);
       },
       0, kGray, kGray},
      {"a looping parent chain",
       [](Copy& k) {
         // Each node names the other as its parent. The walk up the chain must end with blocker 22
         // and not run forever.
         k.node(1, 2, 0);
         k.node(2, 1, 5).bar_maximum = 1;
       },
       22, 0, 0},
      {"a kind-7 ancestor clips by its layout",
       [](Copy& k) {
         // The box covers columns and rows 0 and 1, so the child's full-size bar reaches (1, 1)
         // but not (6, 3).
         UiNode& box = k.node(1, 0, 7);
         box.width = 2, box.height = 2;
         UiNode& n = k.node(2, 1, 5);
         n.bar_value = 1, n.bar_maximum = 1, n.tint = rgba(255, 0, 0);
       },
       0, rgba(255, 0, 0, 0), kGray},
      {"a full bar past its maximum",
       [](Copy& k) {
         // 9 of 4 is cut to a full bar, so both checked pixels are green and nothing is drawn past
         // the node.
         UiNode& n = k.node(1, 0, 5);
         n.bar_value = 9, n.bar_maximum = 4, n.tint = rgba(0, 255, 0);
       },
       0, rgba(0, 255, 0, 0), rgba(0, 255, 0, 0)},
      {"a bar with maximum 0",
       [](Copy& k) { k.node(1, 0, 5).bar_value = 1; }, 15, 0, 0},
      {"kind 9", [](Copy& k) { k.node(1, 0, 9); }, 24, 0, 0},
      {"a 16-bit image: texel 0 draws nothing, 0x8000 black at the tint's alpha",
       [](Copy& k) {
         // Two texels stretched over eight columns: (1, 1) falls on texel 0 and keeps the gray,
         // (6, 3) falls on 0x8000 and turns black.
         UiNode& n = k.node(1, 0, 1);
         n.image = k.texture16(2, 1, {0x0000, 0x8000});
         n.tint = rgba(255, 255, 255, 255);
       },
       0, kGray, rgba(0, 0, 0, 0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Copy copy;
    copy.gray_target();
    k.build(copy);
    EXPECT_EQ(copy.compose(), k.blocker);
    // A blocked commit has no picture, so px must not be called.
    if (k.blocker) continue;
    EXPECT_EQ(copy.px(1, 1), k.pixel);
    EXPECT_EQ(copy.px(6, 3), k.corner);
  }
}

// A fill bar's tint over the gray target follows
// (tint x a + target x (255 - a) + 127) / 255 per channel at every alpha,
// the target's alpha byte kept.
TEST_F(Compositor, UiBlendAtEveryAlpha) {
  // The alphas are the two ends, their neighbours and values around the middle, where rounding or
  // a shortcut for 0 or 255 would go wrong first.
  for (const uint32_t a : {0u, 1u, 2u, 127u, 128u, 200u, 254u, 255u})
    for (const uint32_t colour : {rgba(255, 0, 200, 0), rgba(1, 254, 64, 0), rgba(255, 255, 255, 0)}) {
      Copy copy;
      copy.gray_target();
      UiNode& n = copy.node(1, 0, 5);
      n.bar_value = 1, n.bar_maximum = 1, n.tint = colour | a << 24;
      ASSERT_EQ(copy.compose(), 0u);
      uint32_t expect = 0;
      // Adding 127 rounds to nearest. For colour 200 at alpha 128: 200 * 128 + 64 * 127 + 127 =
      // 33855, and 33855 / 255 gives 132. The division binds tighter than the shift, and stopping
      // at bit 24 leaves the expected alpha 0.
      for (int s = 0; s < 24; s += 8) expect |= (((colour >> s) & 255u) * a + 64 * (255 - a) + 127) / 255 << s;
      EXPECT_EQ(copy.px(2, 1), expect) << "alpha " << a << " colour " << std::hex << colour;
    }
}

TEST_F(Compositor, GlyphRuns) {
  // A 4-bit atlas of one texel holding index 1; palette rows of 16 entries
  // where entry 16 * row + 1 is a distinct colour.
  struct Case {
    const char* name;
    uint32_t glyph_index, floor, total;
    uint16_t palette_row;
    uint32_t blocker;
    uint32_t pixel;
  } cases[] = {
      {"a visible glyph", 0, 1, 2, 0, 0, rgba(8, 0, 0, 0)},
      {"palette row 2 reads entries 32..47", 0, 1, 2, 2, 0, rgba(24, 0, 0, 0)},
      {"between the visible and the total count: skipped", 1, 1, 2, 0, 0, 0},
      {"at the total count", 2, 1, 2, 0, 22, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Copy copy;
    copy.pass(0, copy.target());
    std::vector<uint16_t> entries(64);
    // Row r holds the value r + 1 in entry 1, which is red 8 * (r + 1): row 0 gives 8 and row 2
    // gives 24.
    for (uint32_t row = 0; row < 4; ++row) entries[row * 16 + 1] = uint16_t(row + 1);
    UiNode& owner = copy.node(1, 0, 0);
    // The palette is set on the owner node, not on the run; the placement only picks the row.
    owner.palette = copy.palette(entries, 16, 4);
    UiGlyphRun& run = copy.c->glyph_run[copy.c->glyph_runs++];
    run = UiGlyphRun{};
    run.id = 3, run.node_id = 1;
    run.font = copy.resource(OD_RENDER_RESOURCE_UI_FONT, 5, 1, 1, {0x01});
    // Indices below the floor are drawn, those from the floor up to the count are skipped without
    // an error, and the count itself blocks with 22. With 1 and 2, index 0 draws, 1 is skipped and
    // 2 blocks.
    run.placement_count = 1, run.glyph_floor = k.floor, run.glyph_count = k.total;
    SourceCommitUiGlyphPlacement& p = copy.c->glyph_placement[copy.c->glyph_placements++];
    p = SourceCommitUiGlyphPlacement{};
    p.run_id = 3, p.width = kW, p.height = kH, p.tint = rgba(255, 255, 255, 255);
    p.u_end = 1 << 16, p.v_end = 1 << 16, p.glyph_index = k.glyph_index, p.palette_index = k.palette_row;
    EXPECT_EQ(copy.compose(), k.blocker);
    if (!k.blocker) EXPECT_EQ(copy.px(1, 1), k.pixel);
  }
}

}  // namespace
