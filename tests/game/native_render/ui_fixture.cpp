/*
 * Builds the atlas and font inputs for UI tests. make_atlas registers a capability, imports the
 * pixels under it and keeps the reference and holder, which font then copies into its request.
 * Both must be given the same scope kind, since it selects the capability and lifetime class in
 * one and the owner and routine in the other.
 */
#include "ui_fixture.h"

namespace resources_test {

Atlas make_atlas(uint64_t id, uint32_t scope_kind, uint64_t holder, uint8_t seed, uint32_t owner_scope) {
  Atlas a;
  a.holder = holder;
  a.data = bytes(64 * 32, seed);
  const uint32_t lifetime_class = scope_kind == OD_RENDER_UI_PERSISTENT ? 2 : 3;
  a.capability = registered(scope_kind == OD_RENDER_UI_PERSISTENT ? owner_desc(holder, 2, owner_scope)
                                                                  : importer_desc(holder, 3, owner_scope));
  ResourceImport in = import_of(id, a.data, a.capability, lifetime_class, owner_scope, OD_RENDER_IMPORT_NATIVE,
                                OD_RENDER_RESOURCE_UI_FONT);
  in.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_8BIT, 64, 32, 64, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(od_render_resource_import_native(&in, &a.ref), 0);
  return a;
}

std::vector<UiGlyph> glyphs() {
  return {UiGlyph{'A', 0, 0, 8, 12, 0, 2, 8, 0}, UiGlyph{'B', 8, 0, 8, 12, 1, 2, 8, 0},
          UiGlyph{'C', 16, 0, 8, 12, -1, 0, 8, 0}};
}

// The result points into table and does not own it, so the caller must keep the vector alive and
// unchanged while the import is used; passing glyphs() directly leaves a dangling pointer after
// the statement.
UiFontImport font(uint64_t font_id, uint64_t revision, const Atlas& atlas, const std::vector<UiGlyph>& table,
                  uint32_t scope_kind) {
  const bool persistent = scope_kind == OD_RENDER_UI_PERSISTENT;
  return UiFontImport{font_id,
                      revision,
                      atlas.ref,
                      persistent ? kOwnerA : kOwnerB,
                      persistent ? kRoutineA : kRoutineB,
                      scope_kind,
                      atlas.holder,
                      table.data(),
                      table.size(),
                      14};
}

}  // namespace resources_test
