// The UI fonts' savestate section "ODUI" version 7 (see ui_resources.h): a
// 24-byte header, then per font a 424-byte record (with its capability's
// checkpoint record and the atlas descriptor), its glyphs and its atlas
// bytes. Loading validates the whole section, the owner catalogue check of
// every font's capability included, stages the atlases and then installs the
// staged fonts or cancels them.
//
// Every size taken from a section is compared with what is left of it, and
// every product and sum is checked for overflow. Guest thread only.
#include <cstdlib>
#include <cstring>

#include "game/native_render/resources/section_bytes.h"
#include "game/native_render/resources/ui_resources_internal.h"

using namespace od_render_ui;
using namespace od_render_sections;

// Holds the outcome of a successful staging parse until the caller hands it to commit or cancel,
// both of which free it. It comes zeroed from prepare, so slots past font_count have in_use false.
// Commit relies on this: it copies the whole slot array over the live fonts, and the zeroed slots
// become free ones.
struct UiResourcesStaging {
  FontSlot slots[OD_RENDER_UI_FONTS];  // each holding one use of its staged atlas
  uint64_t scene_value;
  uint32_t font_count;
  bool scene_scoped;
};

namespace {

constexpr uint32_t kVersion = 7;
constexpr uint64_t kHeaderBytes = 24;
constexpr uint64_t kFontBytes = 424;
constexpr uint64_t kGlyphBytes = 20;

bool view_of(const ResourceRef& r, ResourceView* v) { return od_render_resource_view(r.identity_id, r.generation, v) == 0; }

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Maps anything but persistent to class 3, so parse_font rejects scope kinds other than 1 and 2
// before it compares classes.
uint32_t class_of(uint32_t scope_kind) { return scope_kind == OD_RENDER_UI_PERSISTENT ? 2 : 3; }

// The bytes a slot takes in a section, 0 when its atlas fails the
// requirements or the sum overflows.
uint64_t slot_bytes(const FontSlot& s) {
  ResourceView v;
  if (!view_of(s.atlas, &v) || !atlas_ok(v, s.scope_kind, s.owner_scope)) return 0;
  // A font with 100 glyphs and a 32768-byte atlas takes 424 + 2000 + 32768 = 35192 bytes. Just the
  // atlas size can overflow the sum, as the glyph count is at most 256.
  uint64_t n = kFontBytes + kGlyphBytes * s.glyph_count;
  return __builtin_add_overflow(n, v.size, &n) ? 0 : n;
}

// One font between parsing and staging. It keeps the saved scope beside the new one because the
// saved capability record is checked against the old scope, while the atlas is staged under the
// new one.
struct ParsedFont {
  FontSlot slot;        // as the section holds it
  ResourceIdentity identity;
  uint8_t has_identity;
  uint32_t atlas_class;
  uint64_t atlas_scope;  // as saved
  uint64_t new_scope;    // the scope it is restored under
  uint64_t digest;
  uint64_t size;
  CapabilityRef capability;  // the restored reference when staging, else as saved
  ResourceDescriptor descriptor;
  // Points into the caller's section, not at a copy.
  const uint8_t* data;
};

struct Parse {
  const uint8_t* section;
  uint64_t length;
  uint64_t scene_value;
  bool staging;
  ParsedFont fonts[OD_RENDER_UI_FONTS];
  uint32_t count;
};

// Reads one font in section order: fixed record, glyphs, atlas bytes. When staging, the capability
// is staged before the glyphs and atlas have been checked, so a later failure here leaves it
// staged. Ending the capability restore is left to whoever began it, as
// od_render_ui_resources_checkpoint_restore does.
int parse_font(Parse& x, Reader& r, ParsedFont& f) {
  const uint8_t* h = r.take(kFontBytes);
  if (!h) return 6;
  FontSlot& s = f.slot;
  s.font_id = get64(h);
  s.revision = get64(h + 8);
  s.owner = get32(h + 16);
  s.scope_kind = get32(h + 20);
  s.routine = get32(h + 24);
  s.owner_scope = get64(h + 28);
  const int32_t line_height = int32_t(get32(h + 36));
  s.glyph_count = get32(h + 40);
  const uint64_t atlas_id = get64(h + 44);
  std::memcpy(&f.identity, h + 52, 32);
  f.has_identity = h[84];
  f.atlas_class = get32(h + 88);
  f.atlas_scope = get64(h + 92);
  const uint64_t state = get64(h + 100);
  f.digest = get64(h + 108);
  f.size = get64(h + 116);
  f.capability = CapabilityRef{get32(h + 124), get64(h + 132), get64(h + 140), 0};
  const uint32_t ambient = get32(h + 128);
  uint32_t words[13];
  // The capability record fills bytes 148 to 372 and the descriptor's 13 words the rest: 372 + 13
  // * 4 = 424, the record size.
  for (int i = 0; i < 13; ++i) words[i] = get32(h + 372 + 4 * i);
  std::memcpy(&f.descriptor, words, sizeof words);

  if (!s.font_id || !s.revision || !s.routine || !s.owner_scope || !atlas_id || !f.digest || !f.size) return 6;
  if (!od_render_ui_owner_domain_valid(s.owner) || (s.scope_kind != 1 && s.scope_kind != 2)) return 6;
  // The height is tested as 32 bits before it is narrowed; 65537 would otherwise pass as 1. The
  // glyph bound keeps the loop below inside the slot's 256-entry table.
  if (line_height < 1 || line_height > 32767 || s.glyph_count < 1 || s.glyph_count > OD_RENDER_UI_GLYPHS) return 6;
  if (f.has_identity > 1 || h[85] || h[86] || h[87] || f.atlas_class != class_of(s.scope_kind) || !f.atlas_scope ||
      state != OD_RENDER_RESOURCE_PUBLISHED || !atlas_descriptor_ok(f.descriptor, f.size))
    return 6;
  if (f.capability.kind != s.scope_kind || f.capability.holder != s.owner_scope || ambient) return 6;
  s.line_height = int16_t(line_height);
  // Generation 0 is a placeholder; stage_font replaces the whole reference with the one the
  // repository returns.
  s.atlas = ResourceRef{atlas_id, 0};

  // The capability, and the code image behind it in the catalogue.
  const auto* record = reinterpret_cast<const CapabilityCheckpointRecord*>(h + 148);
  ResourceCapabilityDesc d{};
  // A scene-scoped font saved under scope 7 and loaded with scene value 12 is checked against 7
  // and restored under 12. A persistent font keeps its saved scope.
  f.new_scope = s.scope_kind == OD_RENDER_UI_SCENE_SCOPED ? x.scene_value : f.atlas_scope;
  // Also fills d, from which the catalogue check below takes the artifact, so this has to run
  // first.
  if (od_render_resource_capability_checkpoint_validate(record, &f.capability, f.atlas_class, f.atlas_scope, &d))
    return 6;
  if (x.staging) {
    CapabilityRef fresh{};
    if (od_render_resource_capability_checkpoint_restore_stage(record, &f.capability, f.atlas_class, f.atlas_scope,
                                                               f.new_scope, &fresh) ||
        od_render_resource_capability_validate(&fresh, f.atlas_class, f.new_scope, nullptr))
      return 6;
    f.capability = fresh;
  }
  if (!catalogue_has(s.owner, s.routine, capability_artifact(d))) return 6;
  // An atlas with an identity must have the id that the identity yields. One without must have 32
  // zero bytes there, so stray data is refused.
  if (f.has_identity ? od_render_resource_identity_id(&f.identity) != atlas_id : !all_zero(f.identity.bytes, 32))
    return 6;

  // Glyphs.
  const uint8_t* g = r.take(kGlyphBytes * s.glyph_count);
  if (!g) return 6;
  for (uint64_t i = 0; i < s.glyph_count; ++i, g += kGlyphBytes) {
    UiGlyph& glyph = s.glyphs[i];
    glyph = UiGlyph{get32(g),
                    uint16_t(get16(g + 4)),
                    uint16_t(get16(g + 6)),
                    uint16_t(get16(g + 8)),
                    uint16_t(get16(g + 10)),
                    int16_t(get16(g + 12)),
                    int16_t(get16(g + 14)),
                    int16_t(get16(g + 16)),
                    uint16_t(get16(g + 18))};
    // The sums are 32-bit, so x 65535 plus width 1 gives 65536 and does not wrap to 0. In an atlas
    // 256 wide, a glyph at x 250 may be 6 wide but not 7.
    if (!glyph.width || !glyph.height || glyph.reserved || uint32_t(glyph.atlas_x) + glyph.width > f.descriptor.width ||
        uint32_t(glyph.atlas_y) + glyph.height > f.descriptor.height)
      return 6;
  }
  if (!codes_unique(s.glyphs, s.glyph_count)) return 6;

  f.data = r.take(f.size);
  if (!f.data || od_render_resource_digest(f.data, f.size) != f.digest) return 6;
  return 0;
}

// Reads the header without a length check, so callers must have made sure that length is at least
// 24.
int parse_section(Parse& x) {
  const uint8_t* s = x.section;
  const uint32_t version = get32(s + 4), count = get32(s + 16);
  // Version 6 is accepted just for a section without fonts; its font records are never parsed.
  if (std::memcmp(s, "ODUI", 4) || (version != kVersion && version != 6) || get64(s + 8) != x.length ||
      get32(s + 20) || count > OD_RENDER_UI_FONTS || (version == 6 && count != 0))
    return 6;
  Reader r(s + kHeaderBytes, x.length - kHeaderBytes);
  uint64_t scene_scope = 0;
  for (x.count = 0; x.count < count; ++x.count) {
    ParsedFont& f = x.fonts[x.count];
    if (int code = parse_font(x, r, f)) return code;
    if (f.slot.scope_kind == OD_RENDER_UI_SCENE_SCOPED) {
      // Scene-scoped fonts are all moved to the one new scene value, so they must have shared one
      // scope when saved. Zero can mean "none seen yet" because parse_font refuses a zero atlas
      // scope.
      if (scene_scope && scene_scope != f.atlas_scope) return 6;
      scene_scope = f.atlas_scope;
    }
    for (uint32_t i = 0; i < x.count; ++i)
      if (x.fonts[i].slot.font_id == f.slot.font_id) return 6;
  }
  // Bytes left over after the last font make the section malformed.
  return r.left() == 0 ? 0 : 6;
}

// Undoes stage_font for the slots in use: first the held use, then the staged atlas. Clearing
// in_use keeps a second pass from releasing them again.
void cancel_fonts(FontSlot* slots, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!slots[i].in_use) continue;
    give_back(slots[i]);
    od_render_resource_restore_cancel(slots[i].atlas.identity_id, slots[i].atlas.generation);
    slots[i].in_use = false;
  }
}

// Step 8: one font's atlas staged, a use held; false on any failure.
bool stage_font(const ParsedFont& f, FontSlot& out) {
  const CapabilityRef& c = f.capability;
  if (od_render_resource_capability_restore_stage(f.atlas_class, f.new_scope, c.kind, c.holder, c.capability_id,
                                                  c.ambient))
    return false;
  ResourceImport in{};
  in.identity_id = f.slot.atlas.identity_id;
  in.kind = OD_RENDER_RESOURCE_UI_FONT;
  in.lifetime_class = f.atlas_class;
  in.owner_scope = f.new_scope;
  in.mode = OD_RENDER_IMPORT_NATIVE;
  in.capability = c;
  in.expected_digest = f.digest;
  in.data = f.data;
  in.size = f.size;
  if (f.has_identity) in.identity = f.identity;
  in.descriptor = f.descriptor;
  ResourceRef ref{};
  if (od_render_resource_restore_stage(&in, &ref)) return false;
  // No slot records the atlas yet, so a failed retain has to cancel the staging here.
  if (od_render_resource_retain(ref.identity_id, ref.generation)) {
    od_render_resource_restore_cancel(ref.identity_id, ref.generation);
    return false;
  }
  out = f.slot;
  out.atlas = ref;
  out.in_use = true;
  ResourceView v;
  // The reference may name an atlas that is already current and published, or one newly staged and
  // not yet current; other combinations are refused.
  const bool usable = view_of(ref, &v) &&
                      ((v.current && v.state == OD_RENDER_RESOURCE_PUBLISHED) ||
                       (!v.current && v.state == OD_RENDER_RESOURCE_STAGED)) &&
                      v.kind == OD_RENDER_RESOURCE_UI_FONT && v.lifetime_class == f.atlas_class &&
                      v.owner_scope == f.new_scope && v.capability.kind == f.slot.scope_kind &&
                      v.capability.holder == f.slot.owner_scope && v.capability.ambient == 0;
  // The slot was filled before this test so that cancel_fonts can undo both the use and the
  // staging.
  if (!usable) {
    cancel_fonts(&out, 1);
    return false;
  }
  return true;
}

// Parse with or without staging; on success with staging, *out holds it.
int prepare(const uint8_t* section, uint64_t length, uint64_t scene_value, bool staging, UiResourcesStaging** out) {
  Parse* x = static_cast<Parse*>(std::calloc(1, sizeof(Parse)));
  if (!x) return staging ? 7 : 6;
  x->section = section;
  x->length = length;
  x->scene_value = scene_value;
  x->staging = staging;
  int code = parse_section(*x);
  if (!code && staging) {
    auto* st = static_cast<UiResourcesStaging*>(std::calloc(1, sizeof(UiResourcesStaging)));
    if (!st) code = 7;
    for (uint32_t i = 0; st && i < x->count; ++i) {
      if (!stage_font(x->fonts[i], st->slots[i])) {
        // Cancels fonts 0 to i - 1; stage_font has already cleaned up after font i. Setting st to
        // null then ends the loop.
        cancel_fonts(st->slots, i);
        std::free(st);
        st = nullptr;
        code = 7;
      } else if (x->fonts[i].slot.scope_kind == OD_RENDER_UI_SCENE_SCOPED) {
        st->scene_scoped = true;
      }
    }
    if (st) {
      st->scene_value = scene_value;
      st->font_count = x->count;
      *out = st;
    }
  }
  std::free(x);
  return code;
}

// Scene value 0 means reset, and 1 stands in for it so that parsing has a nonzero scope.
uint64_t current_scene_value() { return fonts().scene_value ? fonts().scene_value : 1; }

}  // namespace

uint64_t od_render_ui_resources_checkpoint_size(void) {
  uint64_t total = kHeaderBytes;
  for (const FontSlot& s : fonts().slots) {
    if (!s.in_use) continue;
    const uint64_t n = slot_bytes(s);
    if (n == 0 || __builtin_add_overflow(total, n, &total)) return 0;
  }
  return total;
}

int od_render_ui_resources_checkpoint_write(uint8_t* out, uint64_t size) {
  // Recomputing the size also rechecks the atlases, and a size of 0 is refused because it signals
  // fonts that cannot be saved.
  if (!out || size == 0 || size != od_render_ui_resources_checkpoint_size()) return 1;
  Writer w(out);
  uint32_t count = 0;
  for (const FontSlot& s : fonts().slots) count += s.in_use;
  w.bytes("ODUI", 4);
  w.u32(kVersion);
  w.u64(size);
  w.u32(count);
  w.u32(0);
  for (const FontSlot& s : fonts().slots) {
    if (!s.in_use) continue;
    ResourceView v;
    if (!view_of(s.atlas, &v) || !atlas_ok(v, s.scope_kind, s.owner_scope)) return 5;
    CapabilityCheckpointRecord record{};
    if (od_render_resource_capability_checkpoint(&v.capability, v.lifetime_class, v.owner_scope, &record)) return 5;
    // The order and widths from here on must match the offsets that parse_font reads; a change to
    // either side needs the other changed and a new version.
    w.u64(s.font_id);
    w.u64(s.revision);
    w.u32(s.owner);
    w.u32(s.scope_kind);
    w.u32(s.routine);
    w.u64(s.owner_scope);
    w.u32(uint32_t(int32_t(s.line_height)));
    w.u32(uint32_t(s.glyph_count));
    w.u64(v.identity_id);
    w.bytes(&v.identity, 32);
    w.u8(v.has_identity);
    w.zeros(3);
    w.u32(v.lifetime_class);
    w.u64(v.owner_scope);
    w.u64(v.state);
    w.u64(v.digest);
    w.u64(v.size);
    w.u32(v.capability.kind);
    w.u32(v.capability.ambient);
    w.u64(v.capability.holder);
    w.u64(v.capability.capability_id);
    w.bytes(record.bytes, sizeof record.bytes);
    uint32_t words[13];
    std::memcpy(words, &v.descriptor, sizeof words);
    for (uint32_t word : words) w.u32(word);
    for (uint64_t i = 0; i < s.glyph_count; ++i) {
      const UiGlyph& g = s.glyphs[i];
      w.u32(g.code);
      w.u16(g.atlas_x);
      w.u16(g.atlas_y);
      w.u16(g.width);
      w.u16(g.height);
      w.u16(uint16_t(g.bearing_x));
      w.u16(uint16_t(g.bearing_y));
      w.u16(uint16_t(g.advance));
      // The reader refuses a nonzero reserved field, so zero is written whatever the slot holds.
      w.u16(0);
    }
    w.bytes(v.data, v.size);  // the slot's own use keeps the bytes in place
  }
  return w.written() == size ? 0 : 6;
}

int od_render_ui_resources_checkpoint_validate(const uint8_t* section, uint64_t length) {
  if (!section || length < kHeaderBytes) return 1;
  return prepare(section, length, current_scene_value(), false, nullptr);
}

int od_render_ui_resources_checkpoint_prepare(const uint8_t* section, uint64_t length, uint64_t scene_value,
                                              UiResourcesStaging** out) {
  if (!out) return 1;
  *out = nullptr;
  if (!section || length < kHeaderBytes || !scene_value) return 1;
  return prepare(section, length, scene_value, true, out);
}

void od_render_ui_resources_checkpoint_commit(UiResourcesStaging* st) {
  if (!st) return;
  // The new atlases are committed before the old uses are given back. An atlas that both an old
  // and a new slot name stays held throughout by the staged slot's use.
  for (uint32_t i = 0; i < st->font_count; ++i)
    od_render_resource_restore_commit(st->slots[i].atlas.identity_id, st->slots[i].atlas.generation);
  Fonts& f = fonts();
  for (FontSlot& slot : f.slots)
    if (slot.in_use) give_back(slot);
  // The uses held by the staging move to the live slots with this copy, so the staging is freed
  // without giving them back.
  std::memcpy(f.slots, st->slots, sizeof f.slots);
  f.scene_value = st->scene_value;
  std::free(st);
}

void od_render_ui_resources_checkpoint_cancel(UiResourcesStaging* st) {
  if (!st) return;
  cancel_fonts(st->slots, st->font_count);
  std::free(st);
}

int od_render_ui_resources_checkpoint_restore(const uint8_t* section, uint64_t length) {
  if (!od_render_resource_capability_restore_begin()) return 7;
  const uint64_t current = fonts().scene_value;
  UiResourcesStaging* st = nullptr;
  int code = !section || length < kHeaderBytes ? 1 : prepare(section, length, current ? current : 1, true, &st);
  if (!code && current == 0 && st->scene_scoped) {
    od_render_ui_resources_checkpoint_cancel(st);
    code = 1;
  }
  // The fonts are already cancelled or were never staged, which leaves just the capability restore
  // to end.
  if (code) {
    od_render_resource_capability_restore_cancel();
    return code;
  }
  od_render_resource_capability_restore_commit();
  od_render_ui_resources_checkpoint_commit(st);
  // Commit stored the value used for parsing, which is 1 after a reset; this puts the 0 back.
  fonts().scene_value = current;
  return 0;
}
