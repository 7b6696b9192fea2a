// Fonts for the UI tests: an atlas imported under a capability of the
// fixture catalogue, and a glyph table of three 8-pixel glyphs.
#pragma once

#include <vector>

#include "resources_fixture.h"

namespace resources_test {

constexpr uint64_t kAtlasScope = 0xA7;

struct Atlas {
  std::vector<uint8_t> data;
  CapabilityRef capability;
  ResourceRef ref;
  uint64_t holder;  // the fonts' owner scope
};

// A 64 x 32 one-byte-per-pixel atlas: persistent (class 2, owner capability
// of image 0) or scene-scoped (class 3, importer capability of image 1).
Atlas make_atlas(uint64_t id, uint32_t scope_kind, uint64_t holder, uint8_t seed = 1,
                 uint32_t owner_scope = kAtlasScope);
std::vector<UiGlyph> glyphs();  // codes 'A', 'B', 'C', advance 8
UiFontImport font(uint64_t font_id, uint64_t revision, const Atlas& atlas, const std::vector<UiGlyph>& table,
                  uint32_t scope_kind = OD_RENDER_UI_PERSISTENT);

}  // namespace resources_test
