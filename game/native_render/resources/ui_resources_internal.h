// The UI fonts' module state and the rules that the fonts and their
// checkpoint share. C++ only, internal to the resources group.
#pragma once

#include <cstdint>

#include "game/native_render/resources/ui_resources.h"

namespace od_render_ui {

struct FontSlot {
  uint64_t font_id;
  uint64_t revision;
  ResourceRef atlas;  // the slot holds one use of it
  uint32_t owner;
  uint32_t routine;
  uint32_t scope_kind;
  uint64_t owner_scope;
  UiGlyph glyphs[OD_RENDER_UI_GLYPHS];
  uint64_t glyph_count;
  int16_t line_height;
  bool in_use;
};

struct Fonts {
  FontSlot slots[OD_RENDER_UI_FONTS];
  uint64_t scene_value;  // 0 after reset
};
Fonts& fonts();

// The descriptor of an atlas of the given size: an image kind with a pitch
// that holds a row and enough rows.
bool atlas_descriptor_ok(const ResourceDescriptor& d, uint64_t size);
// The atlas requirements of a font of this scope kind and owner scope.
bool atlas_ok(const ResourceView& v, uint32_t scope_kind, uint64_t owner_scope);
// Some catalogue row has this owner, routine and artifact (a row without a
// digest matches nothing).
bool catalogue_has(uint32_t owner, uint32_t routine, const ArtifactIdentity& artifact);
// The artifact that stands behind a capability description.
const ArtifactIdentity& capability_artifact(const ResourceCapabilityDesc& d);
// Codes nonzero and unique.
bool codes_unique(const UiGlyph* glyphs, uint64_t count);
void give_back(const FontSlot& slot);

}  // namespace od_render_ui
