// UI resources: font import and its atlas, capability and catalogue
// requirements as one table, glyph runs, record and scope checks, and what
// reset and scene boundaries give back.
#include <cstring>
#include <functional>

#include "ui_fixture.h"

using namespace resources_test;

namespace {

using UiResources = Resources;

// Each case starts from one imported font, so the expected counts include that font's use of atlas
// 0x31. Where the second import is refused the count stays 1: font 1 keeps its atlas and the
// refused font takes no use on the other one.
TEST_F(UiResources, FontImports) {
  struct Case {
    const char* name;
    std::function<int()> act;  // after revision 1 of font 1 was imported from atlas 0x31
    // Zero is success. The lambdas return negative numbers when one of their setup steps fails, so
    // a broken setup cannot pass for an expected refusal code.
    int code;
    uint64_t uses_after;  // entries with uses
  } const cases[] = {
      {"revision 2 replaces revision 1",
       [] {
         // The count stays at 1 because font 1 moves its use from atlas 0x31 to atlas 0x32. A use
         // left behind on the old atlas would make it 2.
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_PERSISTENT, 0x51, 2);
         const std::vector<UiGlyph> g = glyphs();
         const UiFontImport f = font(1, 2, a, g);
         return od_render_font_import(&f);
       },
       0, 1},
      {"revision 1 after revision 2",
       [] {
         const std::vector<UiGlyph> g = glyphs();
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_PERSISTENT, 0x51, 2);
         UiFontImport f = font(1, 2, a, g);
         if (od_render_font_import(&f)) return -1;
         // Only the revision goes back; id, atlas and glyphs stay as they were just accepted, so
         // the refusal with 1 comes from the revision order.
         f.revision = 1;
         const int code = od_render_font_import(&f);
         // Revision 2 still answers, revision 1 does not.
         const uint32_t codes[1] = {'A'};
         UiGlyphRunRequest r{1, 2, kOwnerA, kRoutineA, 0x51, codes, 1, 1, 0, 0, 0, 0, 0};
         UiGlyphRunResult out;
         if (od_render_glyph_run_build(&r, &out)) return -2;
         r.revision = 1;
         // Code 3 says that no such font revision is held. The import's own code is passed on only
         // if the lookup agrees; otherwise -3 fails the case.
         return od_render_glyph_run_build(&r, &out) == 3 ? code : -3;
       },
       1, 1},
      {"a ninth font", [] {
         int code = 0;
         const std::vector<UiGlyph> g = glyphs();
         // Font 1 exists already, so ids 2 to 8 bring the table to eight fonts and id 9 is the one
         // refused with 2.
         for (uint64_t i = 2; i <= 9 && code == 0; ++i) {
           // Each font gets an atlas identity of its own, 0x42 to 0x49. Sharing one atlas would
           // leave fewer entries with uses than fonts, and the count of 8 would prove nothing.
           const Atlas a = make_atlas(0x40 + i, OD_RENDER_UI_PERSISTENT, 0x51, uint8_t(i));
           const UiFontImport f = font(i, 1, a, g);
           code = od_render_font_import(&f);
           // A refusal before the ninth font becomes -1, so a table that fills up too early fails
           // the case even if it answers with 2.
           if (code) return i == 9 ? code : -1;
         }
         return code;
       },
       2, 8},
      {"two glyphs with one code", [] {
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_PERSISTENT, 0x51);
         std::vector<UiGlyph> g = glyphs();
         // A second 'A' would make the lookup by code ambiguous. The font id is 2, so the revision
         // held for font 1 plays no part in the refusal.
         g[2].code = 'A';
         const UiFontImport f = font(2, 1, a, g);
         return od_render_font_import(&f);
       },
       1, 1},
      {"a glyph outside the atlas", [] {
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_PERSISTENT, 0x51);
         std::vector<UiGlyph> g = glyphs();
         // Row 20 would be the last that fits, since 20 + 12 = 32 ends exactly at the atlas edge.
         g[1].atlas_y = 21;  // 21 + 12 > 32
         const UiFontImport f = font(2, 1, a, g);
         return od_render_font_import(&f);
       },
       1, 1},
      {"a routine the catalogue does not name for the owner", [] {
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_PERSISTENT, 0x51);
         const std::vector<UiGlyph> g = glyphs();
         UiFontImport f = font(2, 1, a, g);
         // kRoutineB is refused here for its pairing with the owner: font() filled in the owner,
         // and only the routine is replaced.
         f.routine = kRoutineB;
         return od_render_font_import(&f);
       },
       5, 1},
      {"a catalogue row without a digest", [] {
         // The digest is all zero. The catalogue test at the end of the file looks up this same
         // base and size with a zero digest and gets no match.
         ArtifactIdentity none{0x801C5000, 0x25908, 0, {}};
         const std::vector<uint8_t> data = bytes(64 * 32, 3);
         // An importer artifact with a zero digest: registration takes it.
         const CapabilityRef c = registered(importer_desc(0x51, 3, kAtlasScope, none));
         ResourceImport in = import_of(0x33, data, c, 3, kAtlasScope, OD_RENDER_IMPORT_NATIVE,
                                       OD_RENDER_RESOURCE_UI_FONT);
         // 64 by 32 texels at one byte each need 2048 bytes, which is the length of data above.
         in.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_8BIT, 64, 32, 64, 0, 0, 0, 0, 0, 0, 0, 0};
         ResourceRef r{};
         // The resource import has to succeed here, so that the 5 below is the font import's own
         // answer.
         if (od_render_resource_import_native(&in, &r)) return -1;
         const std::vector<UiGlyph> g = glyphs();
         const UiFontImport f{2, 1, r, kOwnerNoDigest, kRoutineNoDigest, 2, 0x51, g.data(), g.size(), 14};
         return od_render_font_import(&f);
       },
       5, 1},
      {"an atlas holder other than the owner scope", [] {
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_PERSISTENT, 0x52);
         const std::vector<UiGlyph> g = glyphs();
         UiFontImport f = font(2, 1, a, g);
         // The atlas is held by 0x52 while the font claims 0x51. The other fields come from font()
         // unchanged.
         f.owner_scope = 0x51;
         return od_render_font_import(&f);
       },
       5, 1},
      {"a persistent font on a scene-scoped atlas", [] {
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_SCENE_SCOPED, 0x51);
         const std::vector<UiGlyph> g = glyphs();
         UiFontImport f = font(2, 1, a, g, OD_RENDER_UI_SCENE_SCOPED);
         // The font is first built to match its atlas and then only its scope kind is changed, so
         // the mismatch of the two kinds is what gets refused. The next case keeps them equal and
         // is accepted.
         f.scope_kind = OD_RENDER_UI_PERSISTENT;
         return od_render_font_import(&f);
       },
       5, 1},
      {"a scene-scoped font", [] {
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_SCENE_SCOPED, 0x51);
         const std::vector<UiGlyph> g = glyphs();
         const UiFontImport f = font(2, 1, a, g, OD_RENDER_UI_SCENE_SCOPED);
         return od_render_font_import(&f);
       },
       0, 2},
      {"owner 13", [] {
         const Atlas a = make_atlas(0x32, OD_RENDER_UI_PERSISTENT, 0x51);
         const std::vector<UiGlyph> g = glyphs();
         UiFontImport f = font(2, 1, a, g);
         // Valid owners run from 1 to 12. The import answers 1 for an owner outside that range,
         // while a glyph run request answers 8.
         f.owner = 13;
         return od_render_font_import(&f);
       },
       1, 1},
  };
  for (const Case& c : cases) {
    // The fonts go first: resetting them gives back their uses while the repository entries they
    // refer to still exist.
    od_render_ui_resources_reset();
    od_render_resource_repository_reset();
    const Atlas first = make_atlas(0x31, OD_RENDER_UI_PERSISTENT, 0x51);
    const std::vector<UiGlyph> g = glyphs();
    const UiFontImport f = font(1, 1, first, g);
    ASSERT_EQ(od_render_font_import(&f), 0) << c.name;
    // act() must run before the diagnostics are read, because the count describes the state it
    // leaves behind.
    EXPECT_EQ(c.act(), c.code) << c.name;
    EXPECT_EQ(diagnostics().entries_with_uses, c.uses_after) << c.name;
  }
}

// One request is changed step by step, so the blocks depend on their order: a field set in one
// block keeps its value in the next until it is set again.
TEST_F(UiResources, GlyphRuns) {
  const Atlas a = make_atlas(0x31, OD_RENDER_UI_PERSISTENT, 0x51);
  const std::vector<UiGlyph> g = glyphs();
  const UiFontImport f = font(1, 1, a, g);
  ASSERT_EQ(od_render_font_import(&f), 0);
  const uint32_t codes[3] = {'A', 'B', 'C'};
  UiGlyphRunRequest r{1, 1, kOwnerA, kRoutineA, 0x51, codes, 3, 3, 100, 50, 0, 0x77, 1};
  UiGlyphRunResult out;

  // Wrap width 0: one line.
  ASSERT_EQ(od_render_glyph_run_build(&r, &out), 0);
  EXPECT_EQ(out.placement_count, 3u);
  // The pen starts at 100, 'A' advances it by 8, and 'B' is drawn 1 to the right of the pen, which
  // gives 109. Three advances of 8 make the width of 24 below.
  EXPECT_EQ(out.placements[1].x, 100 + 8 + 1);
  EXPECT_EQ(out.placements[2].y, 50);
  EXPECT_EQ(out.placements[2].attribute, 0x77u);
  EXPECT_EQ(out.width, 24);
  EXPECT_EQ(out.height, 14);
  // The digest covers the bytes of the three placements in use, not the whole array.
  EXPECT_EQ(out.digest, od_render_resource_digest(out.placements, 3 * sizeof(UiGlyphPlacement)));
  EXPECT_EQ(out.atlas.generation, a.ref.generation);

  // A wrap width below two advances: the second glyph starts a line lower.
  r.wrap_width = 15;
  ASSERT_EQ(od_render_glyph_run_build(&r, &out), 0);
  EXPECT_EQ(out.placements[1].x, 100 + 1);
  EXPECT_EQ(out.placements[1].y, 50 + 14 + 2);
  EXPECT_EQ(out.height, 14 * 3);

  // A code the font lacks: the placements before it stay.
  const uint32_t missing[3] = {'A', 'B', 'Z'};
  r.codes = missing;
  r.wrap = 0;
  // An error does not mean an empty result: the two placements for 'A' and 'B' are still in out,
  // so callers have to look at the code and not at the count.
  EXPECT_EQ(od_render_glyph_run_build(&r, &out), 4);
  EXPECT_EQ(out.placement_count, 2u);

  // No codes: nothing laid out, the digest of nothing.
  r.count = 0;
  ASSERT_EQ(od_render_glyph_run_build(&r, &out), 0);
  EXPECT_EQ(out.width, 0);
  EXPECT_EQ(out.height, 0);
  EXPECT_EQ(out.digest, od_render_resource_digest(nullptr, 0));

  // A pen far to the right cannot leave 32 bits.
  r.count = 3;
  r.codes = codes;
  // On one line the pen goes from INT32_MAX - 10 to INT32_MAX - 2 after 'A', and the advance of
  // 'B' would take it to INT32_MAX + 6. The run is refused instead of wrapping to negative
  // positions.
  r.origin_x = INT32_MAX - 10;
  EXPECT_EQ(od_render_glyph_run_build(&r, &out), 1);

  struct Case {
    std::function<void(UiGlyphRunRequest&)> change;
    // 1 is a malformed request, 3 an unknown font, 8 an owner out of range, 9 a zero scope and 10
    // an owner and routine that do not fit the font. The record checks further down use 8, 9 and
    // 10 in a similar way.
    int code;
  } refusals[] = {
      {[](UiGlyphRunRequest& q) { q.capacity = 257, q.count = 3; }, 1},
      {[](UiGlyphRunRequest& q) { q.count = 4; }, 1},
      {[](UiGlyphRunRequest& q) { q.codes = nullptr; }, 1},
      {[](UiGlyphRunRequest& q) { q.font_id = 2; }, 3},
      {[](UiGlyphRunRequest& q) { q.owner = 13; }, 8},
      {[](UiGlyphRunRequest& q) { q.owner_scope = 0; }, 9},
      {[](UiGlyphRunRequest& q) { q.routine = kRoutineB; }, 10},
      {[](UiGlyphRunRequest& q) { q.owner = kOwnerB; }, 10},
  };
  for (const Case& c : refusals) {
    // A fresh valid request for each row keeps one change from leaking into the next.
    UiGlyphRunRequest q{1, 1, kOwnerA, kRoutineA, 0x51, codes, 3, 3, 0, 0, 0, 0, 0};
    c.change(q);
    EXPECT_EQ(od_render_glyph_run_build(&q, &out), c.code);
  }
  // The atlas retired behind the font's back.
  ASSERT_EQ(od_render_resource_retire_current(a.ref.identity_id, a.ref.generation), 0);
  UiGlyphRunRequest q{1, 1, kOwnerA, kRoutineA, 0x51, codes, 3, 3, 0, 0, 0, 0, 0};
  EXPECT_EQ(od_render_glyph_run_build(&q, &out), 5);
}

TEST_F(UiResources, ResetAndSceneBoundariesGiveBackTheirUses) {
  const Atlas p = make_atlas(0x31, OD_RENDER_UI_PERSISTENT, 0x51);
  const Atlas s = make_atlas(0x32, OD_RENDER_UI_SCENE_SCOPED, 0x51);
  const std::vector<UiGlyph> g = glyphs();
  const UiFontImport fp = font(1, 1, p, g), fs = font(2, 1, s, g, OD_RENDER_UI_SCENE_SCOPED);
  ASSERT_EQ(od_render_font_import(&fp), 0);
  ASSERT_EQ(od_render_font_import(&fs), 0);
  EXPECT_EQ(diagnostics().entries_with_uses, 2u);
  // The boundary drops the scene-scoped font 2 together with its use, and the persistent font 1
  // keeps its own: 2 entries become 1.
  od_render_ui_resources_scene_boundary(7);
  EXPECT_EQ(diagnostics().entries_with_uses, 1u);
  const uint32_t codes[1] = {'A'};
  UiGlyphRunRequest r{2, 1, kOwnerB, kRoutineB, 0x51, codes, 1, 1, 0, 0, 0, 0, 0};
  UiGlyphRunResult out;
  EXPECT_EQ(od_render_glyph_run_build(&r, &out), 3);
  od_render_ui_resources_reset();
  EXPECT_EQ(diagnostics().entries_with_uses, 0u);
}

TEST_F(UiResources, CatalogueArtifactsRecordsAndScopes) {
  ArtifactIdentity out{};
  const ArtifactIdentity image = image_artifact(1);
  // Setting these bits turns a KSEG0 address such as 0x801C5000 into 0xA01C5000, the uncached view
  // of the same memory. The lookup accepts it but returns the base in the catalogue's form.
  EXPECT_EQ(od_render_ui_owner_catalog_artifact_identity(image.image_base | 0xA0000000u, image.image_size,
                                                         image.image_digest, &out),
            1);  // the KSEG1 form
  EXPECT_EQ(out.image_base, image.image_base);
  EXPECT_EQ(od_render_ui_owner_catalog_artifact_identity(image.image_base, image.image_size + 1, image.image_digest,
                                                         &out),
            0);
  const uint8_t zero[32] = {};
  EXPECT_EQ(od_render_ui_owner_catalog_artifact_identity(0x801C5000, 0x25908, zero, &out), 0);  // no digest
  // Adding the two answers checks both ends of the range at once: 0 and 13 are outside, 1 and 12
  // inside.
  EXPECT_EQ(od_render_ui_owner_domain_valid(0) + od_render_ui_owner_domain_valid(13), 0);
  EXPECT_EQ(od_render_ui_owner_domain_valid(1) + od_render_ui_owner_domain_valid(12), 2);

  const Atlas a = make_atlas(0x31, OD_RENDER_UI_PERSISTENT, 0x51);
  const UiResourceRecord good{a.ref, kOwnerA, kRoutineA, OD_RENDER_UI_PERSISTENT, 5, 0x51};
  struct Case {
    // The first argument is the record, the other two are the owner and role the caller expects. A
    // row can thus spoil either side of the comparison.
    std::function<void(UiResourceRecord&, uint32_t&, uint32_t&)> change;
    int code;
  } cases[] = {
      {[](UiResourceRecord&, uint32_t&, uint32_t&) {}, 0},
      {[](UiResourceRecord&, uint32_t& owner, uint32_t&) { owner = 0; }, 8},
      {[](UiResourceRecord& r, uint32_t&, uint32_t&) { r.routine = 0; }, 9},
      {[](UiResourceRecord&, uint32_t& owner, uint32_t&) { owner = 2; }, 10},
      {[](UiResourceRecord&, uint32_t&, uint32_t& role) { role = 4; }, 11},
      {[](UiResourceRecord& r, uint32_t&, uint32_t& role) { r.role = role = 1; }, 11},  // an atlas is no kind 0
      {[](UiResourceRecord& r, uint32_t&, uint32_t&) { r.scope_kind = 3; }, 12},
      {[](UiResourceRecord& r, uint32_t&, uint32_t&) { r.scope_kind = 2; }, 12},
      {[](UiResourceRecord& r, uint32_t&, uint32_t&) { r.owner_scope = 0x52; }, 9},
      {[](UiResourceRecord& r, uint32_t&, uint32_t&) { r.routine = kRoutineB; }, 10},
      {[](UiResourceRecord& r, uint32_t&, uint32_t&) { r.resource.generation += 100; }, 5},
  };
  for (const Case& c : cases) {
    UiResourceRecord r = good;
    uint32_t owner = kOwnerA, role = 5;
    c.change(r, owner, role);
    EXPECT_EQ(od_render_ui_resource_record_validate(&r, owner, role), c.code);
  }

  ResourceView v;
  ASSERT_EQ(od_render_resource_view(a.ref.identity_id, a.ref.generation, &v), 0);
  uint64_t prefix = 0;
  // Packs the first eight digest bytes with byte 0 lowest: bytes 01 02 03 and so on give a value
  // ending in 030201.
  for (int i = 7; i >= 0; --i) prefix = prefix << 8 | image_artifact(0).image_digest[i];
  EXPECT_EQ(od_render_ui_resource_scope_valid(&v, 9, 0x51, prefix), 1);
  // Flipping the lowest bit changes digest byte 0, and one differing bit is enough for a refusal.
  EXPECT_EQ(od_render_ui_resource_scope_valid(&v, 9, 0x51, prefix ^ 1), 0);
  EXPECT_EQ(od_render_ui_resource_scope_valid(&v, 9, 0x52, prefix), 0);
  EXPECT_EQ(od_render_ui_resource_scope_valid(&v, 0, 0x51, prefix), 0);
  const Atlas s = make_atlas(0x32, OD_RENDER_UI_SCENE_SCOPED, 0x51);
  ASSERT_EQ(od_render_resource_view(s.ref.identity_id, s.ref.generation, &v), 0);
  // A scene-scoped resource is tied to the scene it was made for: kAtlasScope passes and the next
  // number does not. A prefix of 0 is accepted here.
  EXPECT_EQ(od_render_ui_resource_scope_valid(&v, kAtlasScope, 0x51, 0), 1);
  EXPECT_EQ(od_render_ui_resource_scope_valid(&v, kAtlasScope + 1, 0x51, 0), 0);
}

}  // namespace
