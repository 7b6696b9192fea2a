// The UI fonts, glyph runs and the record and scope checks of UI resources
// (see ui_resources.h); the savestate section is ui_resources_checkpoint.cpp
// and the owner catalogue is build data (ui_owner_catalog.cpp).
//
// Module state: eight font slots, each holding one use of its atlas while in
// use, and the UI scene value. Guest thread only.
#include <cstring>

#include "game/native_render/resources/resource_store.h"
#include "game/native_render/resources/ui_resources_internal.h"

using namespace od_render_ui;

namespace od_render_ui {
namespace {
// Keeps imported fonts, lays out text with them and decides whether a resource fits a given UI
// owner. An import takes a use of the atlas, and the slot gives it back when the font is replaced,
// its scene ends or everything is reset. Imports and record checks follow the resource's
// capability to an artifact, which must match a catalogue row for the same owner and routine.
// Building a glyph run finds the slot by font and revision, checks the atlas again and writes only
// to the caller's result.
Fonts s_fonts;
}  // namespace

Fonts& fonts() { return s_fonts; }

bool atlas_descriptor_ok(const ResourceDescriptor& d, uint64_t size) {
  if (!od_render_resource_descriptor_validate(&d) || d.version != 1 || d.kind < 2 || d.kind > 6) return false;
  // Dividing avoids a product of pitch and height that could wrap. With size 1000 and pitch 128
  // there are 7 whole rows, so a height of 8 is refused.
  return d.pitch >= od_render_resources::descriptor_row_bytes(d.kind, d.width) && size / d.pitch >= d.height;
}

// The scope kind selects both the lifetime class and the capability kind, and the capability's
// holder must be the font's owner scope. Import and every glyph run build use this same test.
bool atlas_ok(const ResourceView& v, uint32_t scope_kind, uint64_t owner_scope) {
  const uint32_t class_wanted = scope_kind == OD_RENDER_UI_PERSISTENT ? 2 : 3;
  return v.current && v.kind == OD_RENDER_RESOURCE_UI_FONT && v.state == OD_RENDER_RESOURCE_PUBLISHED &&
         atlas_descriptor_ok(v.descriptor, v.size) && v.lifetime_class == class_wanted &&
         v.capability.kind == scope_kind && v.capability.holder == owner_scope && v.capability.ambient == 0;
}

const ArtifactIdentity& capability_artifact(const ResourceCapabilityDesc& d) {
  return d.kind == OD_RENDER_CAPABILITY_OWNER ? d.artifact : d.importer_artifact;
}

// The image base must match exactly here, unlike in the artifact lookup below. A row whose digest
// is all zero never matches, even against an artifact whose digest is zero too.
bool catalogue_has(uint32_t owner, uint32_t routine, const ArtifactIdentity& a) {
  static const uint8_t kNoDigest[32] = {};
  for (uint32_t i = 0; i < od_render_ui_owner_catalog_count; ++i) {
    const UiOwnerCatalogRow& row = od_render_ui_owner_catalog[i];
    if (row.owner == owner && row.routine == routine && row.image_base == a.image_base &&
        row.image_size == a.image_size && std::memcmp(row.image_digest, kNoDigest, 32) != 0 &&
        std::memcmp(row.image_digest, a.image_digest, 32) == 0)
      return true;
  }
  return false;
}

// Code 0 is refused as well as duplicates. The search is quadratic, so the import bounds the glyph
// count before calling it.
bool codes_unique(const UiGlyph* glyphs, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (glyphs[i].code == 0) return false;
    for (uint64_t j = 0; j < i; ++j)
      if (glyphs[j].code == glyphs[i].code) return false;
  }
  return true;
}

void give_back(const FontSlot& slot) { od_render_resource_release(slot.atlas.identity_id, slot.atlas.generation); }

}  // namespace od_render_ui

namespace {

bool view_of(const ResourceRef& r, ResourceView* v) { return od_render_resource_view(r.identity_id, r.generation, v) == 0; }

// The catalogue match of a resource's capability for (owner, routine).
bool catalogue_match(uint32_t owner, uint32_t routine, const ResourceView& v) {
  ResourceCapabilityDesc d{};
  if (v.capability.kind == OD_RENDER_CAPABILITY_AMBIENT ||
      od_render_resource_capability_validate(&v.capability, v.lifetime_class, v.owner_scope, &d))
    return false;
  return catalogue_has(owner, routine, capability_artifact(d));
}

bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

int od_render_ui_owner_domain_valid(uint32_t owner) { return owner >= 1 && owner <= 12; }

int od_render_ui_owner_catalog_artifact_identity(uint32_t image_base, uint32_t image_size,
                                                 const uint8_t image_digest[32], ArtifactIdentity* out) {
  static const uint8_t kNoDigest[32] = {};
  if (!image_digest || !out || std::memcmp(image_digest, kNoDigest, 32) == 0) return 0;
  for (uint32_t i = 0; i < od_render_ui_owner_catalog_count; ++i) {
    const UiOwnerCatalogRow& row = od_render_ui_owner_catalog[i];
    // The top three address bits are ignored, so 0x80010000 and 0x00010000 find the same row. The
    // result carries the row's own base, which is the form that catalogue_has compares exactly.
    if ((row.image_base & 0x1FFFFFFFu) == (image_base & 0x1FFFFFFFu) && row.image_size == image_size &&
        std::memcmp(row.image_digest, image_digest, 32) == 0) {
      *out = ArtifactIdentity{row.image_base, row.image_size, row.reserved, {}};
      std::memcpy(out->image_digest, row.image_digest, 32);
      return 1;
    }
  }
  return 0;
}

int od_render_ui_resource_scope_valid(const ResourceView* v, uint64_t scope_value, uint64_t holder,
                                      uint64_t digest_prefix) {
  if (!v || !v->current || !v->owner_scope || v->state != OD_RENDER_RESOURCE_PUBLISHED || !scope_value || !holder)
    return 0;
  if (v->lifetime_class != 2 && v->lifetime_class != 3) return 0;
  const CapabilityRef& c = v->capability;
  // Ambient means that all three fields are zero; a zero kind with a holder or an id does not
  // count.
  const bool ambient = c.kind == 0 && c.holder == 0 && c.capability_id == 0;
  if (v->lifetime_class == 3) {
    if (scope_value != v->owner_scope) return 0;
    // In class 3 an ambient resource needs only the matching scope value; the holder was merely
    // tested for being non-zero. Class 2 never accepts an ambient one.
    if (ambient) return 1;
  } else if (ambient) {
    return 0;
  }
  ResourceCapabilityDesc d{};
  if (holder != c.holder || od_render_resource_capability_validate(&c, v->lifetime_class, v->owner_scope, &d))
    return 0;
  if (d.authority_level > (v->lifetime_class == 2 ? 3u : 4u)) return 0;
  if (v->lifetime_class == 3) return 1;
  uint64_t prefix = 0;
  // Byte 0 of the digest ends up lowest: bytes 01 02 03 04 05 06 07 08 give 0x0807060504030201.
  for (int i = 7; i >= 0; --i) prefix = prefix << 8 | d.artifact.image_digest[i];
  return d.artifact.image_size != 0 && digest_prefix != 0 && digest_prefix == prefix;
}

// The order of the tests decides which code a record with several faults gets. The arguments and
// the record's own fields are tested before the resource is looked up.
int od_render_ui_resource_record_validate(const UiResourceRecord* r, uint32_t owner, uint32_t role) {
  if (!r || !od_render_ui_owner_domain_valid(owner) || !od_render_ui_owner_domain_valid(r->owner)) return 8;
  if (!r->owner_scope || !r->routine) return 9;
  if (owner != r->owner) return 10;
  if (role < 1 || role > 6 || role != r->role) return 11;
  if ((r->scope_kind != 1 && r->scope_kind != 2) || (role == 6 && r->scope_kind != 2)) return 12;
  ResourceView v;
  if (!view_of(r->resource, &v) || !v.current) return 5;
  // Role 5 is a font, role 6 a surface and roles 1 to 4 are VRAM images. Role 6 was already
  // limited to scope kind 2 above.
  const uint32_t kind_wanted = role == 5 ? OD_RENDER_RESOURCE_UI_FONT : role == 6 ? OD_RENDER_RESOURCE_SURFACE
                                                                                   : OD_RENDER_RESOURCE_VRAM_IMAGE;
  if (v.kind != kind_wanted) return 11;
  if (v.lifetime_class != (r->scope_kind == OD_RENDER_UI_PERSISTENT ? 2u : 3u)) return 12;
  if (v.capability.kind != r->scope_kind || v.capability.holder != r->owner_scope || v.capability.ambient) return 9;
  if (!catalogue_match(r->owner, r->routine, v)) return 10;
  if (v.state != OD_RENDER_RESOURCE_PUBLISHED) return 5;
  return 0;
}

void od_render_ui_resources_reset(void) {
  Fonts& f = fonts();
  for (FontSlot& slot : f.slots)
    if (slot.in_use) give_back(slot);
  // The uses must be given back first, because this wipes the references along with the scene
  // value.
  std::memset(&f, 0, sizeof f);
}

void od_render_ui_resources_scene_boundary(uint64_t scene_value) {
  Fonts& f = fonts();
  // Persistent fonts keep their slots and their atlas uses across scenes.
  for (FontSlot& slot : f.slots)
    if (slot.in_use && slot.scope_kind == OD_RENDER_UI_SCENE_SCOPED) {
      give_back(slot);
      std::memset(&slot, 0, sizeof slot);
    }
  f.scene_value = scene_value;
}

int od_render_font_import(const UiFontImport* in) {
  if (!in || !in->font_id || !in->revision || !od_render_ui_owner_domain_valid(in->owner) || !in->routine ||
      (in->scope_kind != 1 && in->scope_kind != 2) || !in->owner_scope || !in->glyphs || in->glyph_count < 1 ||
      in->glyph_count > OD_RENDER_UI_GLYPHS || in->line_height <= 0 || !codes_unique(in->glyphs, in->glyph_count))
    return 1;
  const ResourceRef& atlas = in->atlas;
  // The use is taken before the atlas is examined. Every failure from here on must go through fail
  // to return it; on success the slot keeps it.
  if (od_render_resource_retain(atlas.identity_id, atlas.generation)) return 5;
  auto fail = [&](int code) {
    od_render_resource_release(atlas.identity_id, atlas.generation);
    return code;
  };
  ResourceView v;
  if (!view_of(atlas, &v) || !atlas_ok(v, in->scope_kind, in->owner_scope) ||
      !catalogue_match(in->owner, in->routine, v))
    return fail(5);
  for (uint64_t i = 0; i < in->glyph_count; ++i) {
    const UiGlyph& g = in->glyphs[i];
    // The sums are taken in 32 bits. In an atlas 256 wide, a glyph at x 250 with width 8 ends at
    // 258 and is refused.
    if (!g.width || !g.height || uint32_t(g.atlas_x) + g.width > v.descriptor.width ||
        uint32_t(g.atlas_y) + g.height > v.descriptor.height)
      return fail(1);
  }
  Fonts& f = fonts();
  FontSlot* slot = nullptr;
  for (FontSlot& s : f.slots)
    if (s.in_use && s.font_id == in->font_id) slot = &s;
  // A font already present is replaced only by a higher revision; importing the same revision
  // again fails.
  if (slot && in->revision <= slot->revision) return fail(1);
  if (!slot)
    for (FontSlot& s : f.slots)
      if (!s.in_use && !slot) slot = &s;
  if (!slot) return fail(2);
  // The old atlas is given up only once nothing can fail any more, so a refused import leaves the
  // old font usable. If both revisions share an atlas, the use taken above covers it meanwhile.
  if (slot->in_use) give_back(*slot);
  std::memset(slot, 0, sizeof *slot);
  slot->font_id = in->font_id;
  slot->revision = in->revision;
  slot->atlas = atlas;
  slot->owner = in->owner;
  slot->routine = in->routine;
  slot->scope_kind = in->scope_kind;
  slot->owner_scope = in->owner_scope;
  std::memcpy(slot->glyphs, in->glyphs, in->glyph_count * sizeof(UiGlyph));
  slot->glyph_count = in->glyph_count;
  slot->line_height = in->line_height;
  slot->in_use = true;
  return 0;
}

int od_render_glyph_run_build(const UiGlyphRunRequest* r, UiGlyphRunResult* out) {
  if (!r || !out || !r->codes || r->capacity > OD_RENDER_UI_GLYPHS || r->count > r->capacity) return 1;
  const FontSlot* slot = nullptr;
  // The revision must match exactly, so a request made for a replaced font gets 3, not the newer
  // glyphs.
  for (const FontSlot& s : fonts().slots)
    if (s.in_use && s.font_id == r->font_id && s.revision == r->revision) slot = &s;
  if (!slot) return 3;
  if (!od_render_ui_owner_domain_valid(r->owner)) return 8;
  if (!r->owner_scope) return 9;
  if (r->owner != slot->owner || r->routine != slot->routine || r->owner_scope != slot->owner_scope) return 10;
  ResourceView v;
  if (!view_of(slot->atlas, &v) || !atlas_ok(v, slot->scope_kind, slot->owner_scope)) return 5;

  // Earlier errors leave out untouched. Later ones leave it partly filled, so it is meaningful
  // only after a return of 0.
  std::memset(out, 0, sizeof *out);
  out->atlas = slot->atlas;
  out->owner = slot->owner;
  out->routine = slot->routine;
  out->scope_kind = slot->scope_kind;
  out->owner_scope = slot->owner_scope;
  int64_t pen_x = r->origin_x, line_y = r->origin_y, right = r->origin_x;
  for (uint64_t i = 0; i < r->count; ++i) {
    const UiGlyph* g = nullptr;
    for (uint64_t k = 0; k < slot->glyph_count && !g; ++k)
      if (slot->glyphs[k].code == r->codes[i]) g = &slot->glyphs[k];
    if (!g) return 4;
    // A glyph that starts a line is never wrapped, so one wider than the limit is still placed.
    // With origin 10, limit 100 and advance 16, a pen at 90 gives 96 and fits, while a pen at 106
    // gives 112 and wraps.
    if (r->wrap && pen_x != r->origin_x && r->wrap_width > 0 && r->wrap_width < pen_x + g->advance - r->origin_x) {
      pen_x = r->origin_x;
      line_y += slot->line_height;
    }
    const int64_t x = pen_x + g->bearing_x, y = line_y + g->bearing_y;
    if (!fits32(x) || !fits32(y)) return 1;
    out->placements[out->placement_count++] =
        UiGlyphPlacement{g->code, int32_t(x), int32_t(y), g->atlas_x, g->atlas_y, g->width, g->height, r->attribute};
    pen_x += g->advance;
    if (pen_x > right) right = pen_x;
  }
  // Width comes from the furthest pen position, so it counts advances, not bearings or glyph
  // widths. It cannot be negative, because right starts at the origin.
  const int64_t width = right - r->origin_x;
  // The last line counts in full: two lines of height 12 give 24. An empty run has height 0.
  const int64_t height = r->count ? line_y + slot->line_height - r->origin_y : 0;
  if (!fits32(width) || !fits32(height)) return 1;
  out->width = int32_t(width);
  out->height = int32_t(height);
  // Only the placements in use are digested, so equal placements from different atlases give equal
  // digests.
  out->digest = od_render_resource_digest(out->placements, uint64_t(out->placement_count) * sizeof(UiGlyphPlacement));
  return 0;
}
