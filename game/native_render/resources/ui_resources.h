// UI resources: up to eight fonts that the native layer redraws the game's
// menus and text with, each a font atlas image in the resource repository
// and a table of up to 256 glyphs. A glyph run lays a list of glyph codes
// out into placements with a digest, which source commits carry. Every UI
// resource belongs to one of twelve UI owners, trusted only through the UI
// owner catalogue: per owner, the game routines allowed to own UI resources
// and the code image that must stand behind the capability the resource was
// imported under.
//
// No lock of its own: the render authority and the savestate hooks use it
// on the guest thread; the repository calls it makes take the repository
// lock.
//
// Results: 0 success; 1 invalid request (stale revision, glyph outside the
// atlas, coordinate overflow); 2 no free font slot; 3 font not loaded;
// 4 glyph code not in the font; 5 atlas or capability requirements not met;
// 8 owner out of range; 9 missing owner scope or routine, or holder
// mismatch; 10 owner, routine or scope mismatch, or no catalogue row; 11 role
// or resource kind mismatch; 12 scope kind or lifetime class mismatch. A
// failed call leaves the fonts as they were.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/export.h"

#define OD_RENDER_UI_FONTS 8u
#define OD_RENDER_UI_GLYPHS 256u

// Scope kinds.
#define OD_RENDER_UI_PERSISTENT 1u    // atlas class 2, owner capability
#define OD_RENDER_UI_SCENE_SCOPED 2u  // atlas class 3, importer capability; dropped at UI scene boundaries

typedef struct UiGlyph {
  uint32_t code;  // nonzero, unique within a font
  uint16_t atlas_x, atlas_y;
  uint16_t width, height;  // nonzero; inside the atlas
  int16_t bearing_x, bearing_y;
  int16_t advance;
  uint16_t reserved;
} UiGlyph;

typedef struct UiGlyphPlacement {
  uint32_t code;
  int32_t x, y;
  uint16_t atlas_x, atlas_y;
  uint16_t width, height;
  uint32_t attribute;
} UiGlyphPlacement;

PSX_STATIC_ASSERT(sizeof(UiGlyph) == 20, "UiGlyph is 20 bytes");
PSX_STATIC_ASSERT(sizeof(UiGlyphPlacement) == 24, "UiGlyphPlacement is 24 bytes");

// One row of the UI owner catalogue: an owner, a routine allowed to own UI
// resources, and the code image that occupies [image base, + image size)
// when it runs, by its SHA-256.
typedef struct UiOwnerCatalogRow {
  uint32_t owner;
  uint32_t routine;
  uint32_t image_base;
  uint32_t image_size;
  uint32_t reserved;
  uint8_t image_digest[32];
} UiOwnerCatalogRow;

// The catalogue is build data, linked in by its own library (tests link a
// fixture of their own). A row whose digest is all zero matches nothing.
PSX_DATA const UiOwnerCatalogRow od_render_ui_owner_catalog[];
PSX_DATA const uint32_t od_render_ui_owner_catalog_count;

typedef struct UiFontImport {
  uint64_t font_id;   // nonzero
  uint64_t revision;  // nonzero
  ResourceRef atlas;
  uint32_t owner;       // 1..12
  uint32_t routine;     // nonzero
  uint32_t scope_kind;  // 1 or 2
  uint64_t owner_scope;  // nonzero
  const UiGlyph* glyphs;
  uint64_t glyph_count;  // 1..256
  int16_t line_height;   // above 0
} UiFontImport;

typedef struct UiGlyphRunRequest {
  uint64_t font_id;
  uint64_t revision;
  uint32_t owner;
  uint32_t routine;
  uint64_t owner_scope;
  const uint32_t* codes;
  uint64_t capacity;  // <= 256
  uint64_t count;     // <= capacity
  int32_t origin_x, origin_y;
  int32_t wrap_width;
  uint32_t attribute;
  uint8_t wrap;
} UiGlyphRunRequest;

typedef struct UiGlyphRunResult {
  ResourceRef atlas;
  uint32_t owner;
  uint32_t routine;
  uint32_t scope_kind;
  uint64_t owner_scope;
  UiGlyphPlacement placements[OD_RENDER_UI_GLYPHS];
  uint32_t placement_count;
  int32_t width, height;
  uint64_t digest;  // of the placements
} UiGlyphRunResult;

// What a UI node names. Role 5 is a font atlas (resource kind 3), role 6 a
// scene-scoped surface (kind 4), roles 1..4 other UI data (kind 0).
typedef struct UiResourceRecord {
  ResourceRef resource;
  uint32_t owner;
  uint32_t routine;
  uint32_t scope_kind;
  uint32_t role;
  uint64_t owner_scope;
} UiResourceRecord;

PSX_API int od_render_ui_owner_domain_valid(uint32_t owner);
// The catalogue's artifact of a code image (its base matched on the low 29
// bits, so KSEG0 and KSEG1 forms agree); 1 with *out filled, else 0.
PSX_API int od_render_ui_owner_catalog_artifact_identity(uint32_t image_base, uint32_t image_size,
                                                         const uint8_t image_digest[32], ArtifactIdentity* out);
PSX_API int od_render_ui_resource_scope_valid(const ResourceView* view, uint64_t scope_value, uint64_t holder,
                                              uint64_t digest_prefix);
PSX_API int od_render_ui_resource_record_validate(const UiResourceRecord* record, uint32_t owner, uint32_t role);
PSX_API void od_render_ui_resources_reset(void);
PSX_API void od_render_ui_resources_scene_boundary(uint64_t scene_value);
PSX_API int od_render_font_import(const UiFontImport* import);
PSX_API int od_render_glyph_run_build(const UiGlyphRunRequest* request, UiGlyphRunResult* out);

// The "ODUI" v7 savestate section.
// Results: 0; 1 missing argument, size mismatch, a section shorter than its
// header, or (restore) scene-scoped fonts while the scene value is 0; 5 a
// font cannot be written; 6 malformed or untrusted section, or a write of
// another length; 7 staging failed or (restore) a capability restore runs.
typedef struct UiResourcesStaging UiResourcesStaging;
// The section's size; 0 when the fonts cannot be saved now.
PSX_API uint64_t od_render_ui_resources_checkpoint_size(void);
PSX_API int od_render_ui_resources_checkpoint_write(uint8_t* out, uint64_t size);
PSX_API int od_render_ui_resources_checkpoint_validate(const uint8_t* section, uint64_t length);
// scene_value is the owner scope that scene-scoped fonts take.
PSX_API int od_render_ui_resources_checkpoint_prepare(const uint8_t* section, uint64_t length, uint64_t scene_value,
                                                      UiResourcesStaging** out_staging);
// Both consume the staging; null is ignored.
PSX_API void od_render_ui_resources_checkpoint_commit(UiResourcesStaging* staging);
PSX_API void od_render_ui_resources_checkpoint_cancel(UiResourcesStaging* staging);
PSX_API int od_render_ui_resources_checkpoint_restore(const uint8_t* section, uint64_t length);
