// The savestate sections of the surface graph ("ODSG") and the UI fonts
// ("ODUI"): round trips into a new owner scope, and a small fixture for each
// refusal, made by editing a written section, with the check that a refused
// restore leaves entries, uses, capability slots and the live graph or fonts
// as they were.
#include <cstring>
#include <functional>

#include "game/native_render/resources/section_bytes.h"
#include "ui_fixture.h"

using namespace resources_test;
using namespace od_render_sections;

namespace {

// Sections are written under the old scope and restored into the new one, so a restored
// owner_scope still reading 0x6A would show that the scope was copied from the bytes. Both are
// nonzero because a restore into scope 0 is refused with 1.
constexpr uint64_t kOldScope = 0x6A, kNewScope = 0x6B;

// request.data points into this object's own vector. Moving the struct hands over the heap buffer
// and keeps the pointer good, but a copy would still point at the first object's bytes, and
// resizing data can leave the pointer dangling.
struct SurfaceBytes {
  std::vector<uint8_t> data;
  SurfacePublishRequest request{};
};

// Makes a 16 by 8 surface of two bytes a pixel, so 256 bytes of data and a 32-byte row in the
// descriptor. Callers vary the id and the seed to keep identities and contents apart between
// publications.
SurfaceBytes surface(uint64_t id, uint32_t kind, const CapabilityRef& cap, uint8_t seed) {
  SurfaceBytes s;
  s.data = bytes(16 * 8 * 2, seed);
  SurfacePublishRequest& r = s.request;
  r.identity = identity(id);
  r.kind = kind;
  r.format = OD_RENDER_SURFACE_16BIT;
  r.capability = cap;
  r.owner_scope = kOldScope;
  r.width = 16;
  r.height = 8;
  r.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_16BIT, 16, 8, 32, 0, 0, 0, 0, 0, 0, 0, 0};
  r.data = s.data.data();
  r.size = s.data.size();
  return s;
}

// Makes an edge that copies a 4 by 4 rectangle. The carried fields get mostly distinct nonzero
// values, so a field dropped or swapped by the section shows up in the round trip's memcmp. The
// destination starts at column -1, which makes the section carry a negative coordinate as well as
// a rectangle that hangs over the left edge.
SurfaceEdge edge(const ResourceRef& from, const ResourceRef& to, uint32_t pass) {
  SurfaceEdge e{};
  e.source = from;
  e.destination = to;
  e.mode = 2;
  e.pass_id = pass;
  e.carried_words[1] = 0xABCD;
  e.carried_half = 0x1234;
  e.source_x = 2;
  e.source_width = e.source_height = 4;
  e.destination_x = -1;
  e.destination_width = e.destination_height = 4;
  e.layout[0] = 2, e.layout[1] = 3, e.layout[2] = 1;
  e.carried_bytes[3] = 9;
  e.code_a = 2;
  e.code_b = 3;
  e.flags[0] = 1, e.flags[2] = 1;
  e.slot = 1;
  e.slot_count = 2;
  return e;
}

// What a refused restore must leave alone.
struct State {
  uint64_t entries, with_uses, active_caps, caps;
  SurfaceGraphSnapshot graph;
  uint32_t fonts_answering;
  // The snapshot is compared byte for byte, counters included, so a refused restore may not even
  // add to the graph's rejections or publications.
  bool operator==(const State& o) const {
    return entries == o.entries && with_uses == o.with_uses && active_caps == o.active_caps && caps == o.caps &&
           std::memcmp(&graph, &o.graph, sizeof graph) == 0 && fonts_answering == o.fonts_answering;
  }
};

// Counts the successful one-glyph runs over font ids 1 to 3, asked with both owner and routine
// pairs, so the answer lies between 0 and 6. It stands in for a snapshot of the live fonts: a font
// lost, added or given another owner changes the count.
uint32_t fonts_answering() {
  const uint32_t codes[1] = {'A'};
  uint32_t n = 0;
  for (uint64_t id = 1; id <= 3; ++id) {
    for (int kind = 0; kind < 2; ++kind) {
      UiGlyphRunRequest r{id, 1, kind ? kOwnerB : kOwnerA, kind ? kRoutineB : kRoutineA, 0x51, codes, 1, 1, 0, 0, 0, 0, 0};
      UiGlyphRunResult out;
      n += od_render_glyph_run_build(&r, &out) == 0;
    }
  }
  return n;
}

// The members are initialized in order, so the repository figures are read before the glyph runs
// are tried. The graph starts zeroed and is filled last, which gives operator== defined bytes to
// compare.
State state() {
  const RepositoryDiagnostics d = diagnostics();
  State s{d.entries_in_use, d.entries_with_uses, d.active_capabilities, d.capabilities_in_use, {}, fonts_answering()};
  od_render_surface_graph_snapshot(&s.graph);
  return s;
}

// Asks for the size first and passes exactly that size to the write. The size is not zero even for
// an empty graph, which still has its header. The checks are EXPECT because gtest's ASSERT macros
// need a function that returns void.
std::vector<uint8_t> write_graph() {
  const uint64_t size = od_render_surface_graph_checkpoint_size();
  std::vector<uint8_t> out(size);
  EXPECT_NE(size, 0u);
  EXPECT_EQ(od_render_surface_graph_checkpoint_write(out.data(), size), 0);
  return out;
}

using Checkpoints = Resources;

// Three publications (ambient, owner and importer capabilities; two under
// one owner capability) and two edges.
void build_graph(std::vector<SurfaceBytes>& keep, SurfacePublication p[4]) {
  // Both capabilities are registered for class 3 under the old scope; the importer's is validated
  // again with class 3 under the new scope after the round trip.
  const CapabilityRef owner = registered(owner_desc(0x81, 3, kOldScope));
  const CapabilityRef importer = registered(importer_desc(0x82, 3, kOldScope));
  keep.push_back(surface(0xA, 5, ambient(), 1));
  keep.push_back(surface(0xB, 4, owner, 2));
  keep.push_back(surface(0xC, 4, importer, 3));
  keep.push_back(surface(0xD, 4, owner, 4));
  // The requests point into keep, so the caller's vector has to live until the publishing is done.
  // A failing ASSERT here leaves this helper only, and the calling test would run on with a partly
  // filled p.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(od_render_surface_graph_publish(&keep[i].request, &p[i]), 0);
  // Both edges leave publication 0, one for publication 1 and one for publication 2. Publication 3
  // has no edge, so the section also holds a node that nothing refers to.
  const SurfaceEdge e1 = edge(p[0].resource, p[1].resource, 1), e2 = edge(p[0].resource, p[2].resource, 2);
  ASSERT_EQ(od_render_surface_graph_append_edge(&e1), 0);
  ASSERT_EQ(od_render_surface_graph_append_edge(&e2), 0);
}

TEST_F(Checkpoints, SurfaceGraphRoundTrip) {
  std::vector<SurfaceBytes> keep;
  SurfacePublication before[4];
  build_graph(keep, before);
  const std::vector<uint8_t> section = write_graph();
  // A 32-byte header, then 380 bytes of record and 256 of pixels for each publication, then 128
  // bytes an edge: 32 + 2544 + 256 = 2832. The offsets in SurfaceGraphRefusals rest on this
  // layout.
  EXPECT_EQ(section.size(), 32 + 4 * (380 + 256) + 2 * 128u);
  SurfaceEdge edges_before[2];
  uint32_t n = 0;
  ASSERT_EQ(od_render_surface_graph_copy_edges(edges_before, 2, &n), 0);

  // With the graph and the repository both emptied, the restore has only the section to work from,
  // and the saved capabilities are no longer live, so new ones have to be made.
  od_render_surface_graph_reset();
  od_render_resource_repository_reset();
  ASSERT_EQ(od_render_surface_graph_checkpoint_validate(section.data(), section.size(), kNewScope), 0);
  ASSERT_EQ(od_render_surface_graph_checkpoint_restore(section.data(), section.size(), kNewScope), 0);

  SurfaceGraphSnapshot s{};
  od_render_surface_graph_snapshot(&s);
  EXPECT_EQ(s.nodes, 4u);
  EXPECT_EQ(s.edges, 2u);
  EXPECT_EQ(s.restored, 1u);
  // Restored nodes do not count as publications: the four nodes are there, but the counter stays
  // at 0 and only restored goes up.
  EXPECT_EQ(s.publications, 0u);
  SurfacePublication after[4];
  ASSERT_EQ(od_render_surface_graph_copy_publications(after, 4, &n), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::memcmp(&after[i].identity, &before[i].identity, 32), 0) << i;
    EXPECT_EQ(after[i].digest, before[i].digest) << i;
    EXPECT_EQ(after[i].kind, before[i].kind) << i;
    EXPECT_EQ(after[i].owner_scope, kNewScope) << i;
    // Identity, digest and kind survive the trip, but a ResourceRef does not. The restored entries
    // have new generations, so a reference held from before the save must be looked up again
    // through the identity.
    EXPECT_NE(after[i].resource.generation, before[i].resource.generation) << i;
    EXPECT_EQ(after[i].capability.kind, before[i].capability.kind) << i;
  }
  EXPECT_EQ(after[0].capability.ambient, 1);
  EXPECT_NE(after[1].capability.capability_id, before[1].capability.capability_id);
  // One saved capability, one restored capability for both its publications.
  EXPECT_EQ(after[1].capability.capability_id, after[3].capability.capability_id);
  EXPECT_EQ(od_render_resource_capability_validate(&after[2].capability, 3, kNewScope, nullptr), 0);
  // Four publications need two capabilities: one owner capability shared by publications 1 and 3,
  // and the importer's. The ambient reference of publication 0 takes no slot.
  EXPECT_EQ(diagnostics().active_capabilities, 2u);
  SurfaceEdge edges_after[2];
  ASSERT_EQ(od_render_surface_graph_copy_edges(edges_after, 2, &n), 0);
  for (int i = 0; i < 2; ++i) {
    // The references are the one part of an edge that may change. Taking them from the restored
    // edge lets memcmp hold everything else to the saved values, and the source generation is then
    // checked on its own against the restored publication 0.
    SurfaceEdge expect = edges_before[i];
    expect.source = edges_after[i].source;
    expect.destination = edges_after[i].destination;
    EXPECT_EQ(std::memcmp(&expect, &edges_after[i], sizeof expect), 0) << i;
    EXPECT_EQ(edges_after[i].source.generation, after[0].resource.generation);
  }

  // An empty graph is a header alone and restores as empty.
  od_render_surface_graph_reset();
  const std::vector<uint8_t> empty = write_graph();
  EXPECT_EQ(empty.size(), 32u);
  ASSERT_EQ(od_render_surface_graph_checkpoint_restore(empty.data(), empty.size(), kNewScope), 0);
  od_render_surface_graph_snapshot(&s);
  EXPECT_EQ(s.nodes + s.edges + s.publications + s.rejections, 0u);
  EXPECT_EQ(s.restored, 1u);
}

TEST_F(Checkpoints, SurfaceGraphRefusals) {
  std::vector<SurfaceBytes> keep;
  SurfacePublication p[4];
  build_graph(keep, p);
  const std::vector<uint8_t> good = write_graph();
  // Offsets into the section: publication 0 at 32, publication 1 at 32 + 636 = 668, and the edges
  // at 32 + 2544 = 2576. The 256 bytes of pixels begin 380 bytes into a publication. A change to
  // the record sizes or the surface size moves every edit below.
  const size_t pub0 = 32, pub1 = pub0 + 380 + 256, edges = 32 + 4 * (380 + 256);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    // Restore and validate have their own expected codes because they differ for the changed
    // capability record: validate answers 6 and restore 5. The other edits give 6 from both.
    int restore, validate;
  } cases[] = {
      {"a total one byte short", [](std::vector<uint8_t>& s) { put64(&s[8], s.size() - 1); }, 6, 6},
      {"the magic", [](std::vector<uint8_t>& s) { s[3] = 'X'; }, 6, 6},
      {"version 5", [](std::vector<uint8_t>& s) { put32(&s[4], 5); }, 6, 6},
      {"the reserved word", [](std::vector<uint8_t>& s) { s[24] = 1; }, 6, 6},
      {"129 publications", [](std::vector<uint8_t>& s) { put32(&s[16], 129); }, 6, 6},
      {"a byte of a publication's data", [&](std::vector<uint8_t>& s) { s[pub1 + 380 + 7] ^= 1; }, 6, 6},
      {"a size of 2^64 - 1", [&](std::vector<uint8_t>& s) { put64(&s[pub0 + 124], ~uint64_t(0)); }, 6, 6},
      {"a size one past the section", [&](std::vector<uint8_t>& s) { put64(&s[pub0 + 124], s.size()); }, 6, 6},
      {"state 1", [&](std::vector<uint8_t>& s) { put32(&s[pub0 + 112], 1); }, 6, 6},
      {"an ambient publication with a record byte", [&](std::vector<uint8_t>& s) { s[pub0 + 156 + 3] = 1; }, 6, 6},
      {"a changed capability record", [&](std::vector<uint8_t>& s) { s[pub1 + 156 + 50] ^= 1; }, 5, 6},
      {"two publications of one identity",
       [&](std::vector<uint8_t>& s) { std::memcpy(&s[pub1], &s[pub0], 32); }, 6, 6},
      {"an edge with bytes 38..39 set", [&](std::vector<uint8_t>& s) { s[edges + 38] = 1; }, 6, 6},
      {"an edge flags word of 16", [&](std::vector<uint8_t>& s) { put32(&s[edges + 116], 16); }, 6, 6},
      {"an edge to an identity no publication has", [&](std::vector<uint8_t>& s) { put64(&s[edges + 8], 0x99); }, 6,
       6},
      {"an edge past its destination", [&](std::vector<uint8_t>& s) { put32(&s[edges + 56], 16); }, 6, 6},
      {"a byte after the edges",
       [](std::vector<uint8_t>& s) {
         s.push_back(0);
         // The stored total is raised along with the size, so the total agrees and the stray byte
         // itself is what gets refused.
         put64(&s[8], s.size());
       },
       6, 6},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> s = good;
    c.edit(s);
    // The state is taken with the original graph still live, and one comparison after both calls
    // covers validate as well as restore.
    const State before = state();
    EXPECT_EQ(od_render_surface_graph_checkpoint_validate(s.data(), s.size(), kNewScope), c.validate) << c.name;
    EXPECT_EQ(od_render_surface_graph_checkpoint_restore(s.data(), s.size(), kNewScope), c.restore) << c.name;
    EXPECT_EQ(state(), before) << c.name;
  }
  // Bad arguments answer 1, not the 6 of a bad section: 31 bytes cannot hold the 32-byte header,
  // and 0 is no scope.
  EXPECT_EQ(od_render_surface_graph_checkpoint_restore(good.data(), 31, kNewScope), 1);
  EXPECT_EQ(od_render_surface_graph_checkpoint_restore(good.data(), good.size(), 0), 1);

  // A restore already running.
  ASSERT_EQ(od_render_resource_capability_restore_begin(), 1);
  // The test itself holds the capability restore open, so the section's restore cannot begin its
  // own and answers 3. The cancel afterwards closes the one the test began.
  EXPECT_EQ(od_render_surface_graph_checkpoint_restore(good.data(), good.size(), kNewScope), 3);
  od_render_resource_capability_restore_cancel();
}

TEST_F(Checkpoints, SharedMovieFrame) {
  // A graph of one kind 5 surface; the movie section stages its frame first.
  SurfaceBytes a = surface(0xA, 5, ambient(), 1);
  SurfacePublication pa{};
  ASSERT_EQ(od_render_surface_graph_publish(&a.request, &pa), 0);
  const std::vector<uint8_t> section = write_graph();
  const State before = state();
  // The differing frame runs first and the equal one second. Both passes must end in the state
  // taken before the loop, so the refusal may leave nothing behind for the second pass.
  for (int same : {0, 1}) {
    ASSERT_EQ(od_render_resource_capability_restore_begin(), 1);
    std::vector<uint8_t> frame = a.data;
    if (!same) frame[5] ^= 1;
    ResourceImport in = import_of(0xA, frame, ambient(), 3, kNewScope, OD_RENDER_IMPORT_NATIVE, 5);
    // The frame is staged with the descriptor of the published surface. In the first pass, then,
    // the flipped byte is the difference that makes the prepare answer 5.
    in.descriptor = a.request.descriptor;
    ResourceRef shared{};
    ASSERT_EQ(od_render_resource_restore_stage(&in, &shared), 0);
    SurfaceGraphStaging* staging = nullptr;
    const int code = od_render_surface_graph_checkpoint_prepare_with_shared_resources(
        section.data(), section.size(), kNewScope, &shared, 1, &staging);
    if (same) {
      ASSERT_EQ(code, 0);
      od_render_surface_graph_checkpoint_cancel(staging);  // the shared frame is the movie section's to cancel
      ResourceView v;
      EXPECT_EQ(od_render_resource_view(shared.identity_id, shared.generation, &v), 0);
    } else {
      // A frame with the saved identity but other bytes is refused. No staging comes back, so this
      // branch has nothing to cancel in the graph.
      EXPECT_EQ(code, 5);
      EXPECT_EQ(staging, nullptr);
    }
    // The test staged the frame, so the test cancels it in both branches, before it closes the
    // capability restore that it also began.
    od_render_resource_restore_cancel(shared.identity_id, shared.generation);
    od_render_resource_capability_restore_cancel();
    EXPECT_EQ(state(), before) << same;
  }
}

std::vector<uint8_t> write_fonts() {
  const uint64_t size = od_render_ui_resources_checkpoint_size();
  std::vector<uint8_t> out(size);
  EXPECT_NE(size, 0u);
  EXPECT_EQ(od_render_ui_resources_checkpoint_write(out.data(), size), 0);
  return out;
}

// A persistent and a scene-scoped font.
void build_fonts() {
  // The scene is set before the scene-scoped font is imported. The end of FontRefusals shows what
  // happens to such a font on a restore with no scene set.
  od_render_ui_resources_scene_boundary(kAtlasScope);
  const Atlas p = make_atlas(0x31, OD_RENDER_UI_PERSISTENT, 0x51);
  const Atlas s = make_atlas(0x32, OD_RENDER_UI_SCENE_SCOPED, 0x51, 2);
  const std::vector<UiGlyph> g = glyphs();
  const UiFontImport fp = font(1, 1, p, g), fs = font(2, 1, s, g, OD_RENDER_UI_SCENE_SCOPED);
  ASSERT_EQ(od_render_font_import(&fp), 0);
  ASSERT_EQ(od_render_font_import(&fs), 0);
}

// Builds a three-glyph run and returns its digest, which the round trip compares in place of the
// font's fields. Font 1 is asked with the A owner and routine and any other id with the B pair, so
// the restored ownership is tested too.
uint64_t run_digest(uint64_t font_id) {
  const uint32_t codes[3] = {'C', 'A', 'B'};
  const bool persistent = font_id == 1;
  UiGlyphRunRequest r{font_id, 1, persistent ? kOwnerA : kOwnerB, persistent ? kRoutineA : kRoutineB, 0x51, codes, 3,
                      3, 10, 20, 12, 5, 1};
  UiGlyphRunResult out;
  EXPECT_EQ(od_render_glyph_run_build(&r, &out), 0);
  return out.digest;
}

TEST_F(Checkpoints, FontsRoundTrip) {
  build_fonts();
  const uint64_t d1 = run_digest(1), d2 = run_digest(2);
  const std::vector<uint8_t> section = write_fonts();
  // A 24-byte header, then for each font a 424-byte record, three glyphs of 20 bytes and a 64 * 32
  // byte atlas: 24 + 2 * 2532 = 5088.
  EXPECT_EQ(section.size(), 24 + 2 * (424 + 3 * 20 + 64 * 32u));
  od_render_ui_resources_reset();
  od_render_resource_repository_reset();
  od_render_ui_resources_scene_boundary(0x1234);  // the scene the load happens in
  ASSERT_EQ(od_render_ui_resources_checkpoint_validate(section.data(), section.size()), 0);
  ASSERT_EQ(od_render_ui_resources_checkpoint_restore(section.data(), section.size()), 0);
  EXPECT_EQ(run_digest(1), d1);
  EXPECT_EQ(run_digest(2), d2);
  // Both atlases are held again after the restore, one entry in use for each font.
  EXPECT_EQ(diagnostics().entries_with_uses, 2u);

  // No fonts: a header alone.
  od_render_ui_resources_reset();
  const std::vector<uint8_t> empty = write_fonts();
  EXPECT_EQ(empty.size(), 24u);
  EXPECT_EQ(od_render_ui_resources_checkpoint_restore(empty.data(), empty.size()), 0);
  EXPECT_EQ(fonts_answering(), 0u);
}

TEST_F(Checkpoints, FontRefusals) {
  build_fonts();
  const std::vector<uint8_t> good = write_fonts();
  // The first font record is at 24, its glyphs at 448 and its atlas at 448 + 60 = 508; the second
  // font starts at 24 + 2532 = 2556. The second glyph's code is therefore at glyphs0 + 20.
  const size_t f0 = 24, f1 = 24 + 424 + 60 + 2048, glyphs0 = f0 + 424;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    int code;
  } cases[] = {
      {"a total one byte long", [](std::vector<uint8_t>& s) { put64(&s[8], s.size() + 1); }, 6},
      {"version 6 with fonts", [](std::vector<uint8_t>& s) { put32(&s[4], 6); }, 6},
      {"nine fonts", [](std::vector<uint8_t>& s) { put32(&s[16], 9); }, 6},
      {"a routine the catalogue does not name for the owner",
       [&](std::vector<uint8_t>& s) { put32(&s[f0 + 24], kRoutineB2); }, 6},
      {"two records of one font id", [&](std::vector<uint8_t>& s) { put64(&s[f1], 1); }, 6},
      {"two glyphs of one code", [&](std::vector<uint8_t>& s) { put32(&s[glyphs0 + 20], 'A'); }, 6},
      {"a glyph reserved half word", [&](std::vector<uint8_t>& s) { s[glyphs0 + 18] = 1; }, 6},
      {"a glyph outside the atlas", [&](std::vector<uint8_t>& s) { put16(&s[glyphs0 + 6], 30); }, 6},
      {"an atlas size of 2^64 - 1", [&](std::vector<uint8_t>& s) { put64(&s[f0 + 116], ~uint64_t(0)); }, 6},
      {"an atlas byte", [&](std::vector<uint8_t>& s) { s[glyphs0 + 60 + 9] ^= 1; }, 6},
      {"line height 0", [&](std::vector<uint8_t>& s) { put32(&s[f0 + 36], 0); }, 6},
      {"a changed capability record", [&](std::vector<uint8_t>& s) { s[f0 + 148 + 40] ^= 1; }, 6},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> s = good;
    c.edit(s);
    const State before = state();
    EXPECT_EQ(od_render_ui_resources_checkpoint_validate(s.data(), s.size()), c.code) << c.name;
    EXPECT_EQ(od_render_ui_resources_checkpoint_restore(s.data(), s.size()), c.code) << c.name;
    EXPECT_EQ(state(), before) << c.name;
  }
  // One byte less than the header is a bad argument, 1, where a damaged section of full length
  // gives 6.
  EXPECT_EQ(od_render_ui_resources_checkpoint_restore(good.data(), 23), 1);

  // A scene-scoped font while no UI scene is set: refused, nothing changed.
  od_render_ui_resources_reset();
  // The state is taken after the reset, so it holds no fonts. The section is the unedited one,
  // which makes the missing scene the reason for the 1, and the persistent font in the same
  // section must not come in alone.
  const State before = state();
  EXPECT_EQ(od_render_ui_resources_checkpoint_restore(good.data(), good.size()), 1);
  EXPECT_EQ(state(), before);
}

}  // namespace
