// The resident text producer (see resident_text.h).
#include "game/producers/resident_text/resident_text.h"

#include <cstring>
#include <initializer_list>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "runtime/gpu/gpu.h"

namespace {

// Follows the guest's text routines and keeps a snapshot of what they set up, together with a copy
// of the font. A routed event is matched against a table, applied to a working copy and committed
// only if its handler accepts it. The font character routine is handled apart: its entry computes
// the glyph quad, and its return stages that quad for submission if stack pointer and return
// address still match. Both paths need mode 2 and an authorised PC. Invalidation events clear the
// state, and writes to the watched code or the loaded font also drop the font copy.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
constexpr uint32_t kFontEntry = 0x800370DCu;
// Both sites are recognised by address and instruction word together, so other code loaded at the
// same address is not mistaken for the routine. The return word below is the MIPS jump to ra.
constexpr uint32_t kFontEntryWord = 0x3C068006u;
constexpr uint32_t kFontReturn = 0x800372C4u;
constexpr uint32_t kFontReturnWord = 0x03E00008u;
constexpr uint32_t kCursorPointer = 0x80059394u;  // holds the text cursor record's address
// The capture reads the cursor record up to its last v-base byte, at
// +210 + 0x30 for a large glyph: 259 bytes from the record's start.
constexpr uint32_t kCursorRecordSpan = 210 + 0x30 + 1;
constexpr uint32_t kGlyphTranslation = 0x01010000u;
constexpr uint32_t kObjectBytes = 144;
// load_font refuses a table whose first seven halfwords differ from these, so glyph_of can rely on
// them once a font is present.
constexpr uint16_t kFontHeader[7] = {314, 14, 254, 5236, 81, 0, 16};

enum Gpr { kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kS0 = 16, kSp = 29, kRa = 31 };

// The text routes of family 16: route id, guest PC, word, proving entry PC;
// the row is the index.
struct TextRow {
  uint32_t route_id, pc, word, proving_pc;
};
// The index found here selects the case in handle_row and the slot in row_counts, so the order
// must not change. Where the proving PC differs from the row's own, the row lies inside a routine
// and is authorised through that routine's entry.
constexpr TextRow kRows[OD_RESIDENT_TEXT_ROWS] = {
    {0x2E, 0x80032F54u, 0x27BDFFC8u, 0x80032F54u},  // 0 text open
    {0x2F, 0x800334D8u, 0x3C048006u, 0x800334D8u},  // 1 font reset
    {0x30, 0x80033558u, 0x27BDFFE8u, 0x80033558u},  // 2 font load
    {0x31, 0x80033DF0u, 0x27BDFFB8u, 0x80033DF0u},  // 3 secondary object
    {0x32, 0x80033E9Cu, 0xA4400058u, 0x80033DF0u},  // 4 secondary object with value
    {0x33, 0x800346D4u, 0x27BDFFE8u, 0x800346D4u},  // 5 object release
    {0x34, 0x80034800u, 0x27BDFFF8u, 0x80034800u},  // 6 colour
    {0x35, 0x80034874u, 0x03E00008u, 0x80034874u},  // 7 alpha
    {0x36, 0x8003487Cu, 0x340200FFu, 0x8003487Cu},  // 8 opaque
    {0x37, 0x80034888u, 0x27BDFF80u, 0x80034888u},  // 9 glyph object
    {0x38, 0x800349A8u, 0x8E030028u, 0x80034888u},  // 10 glyph clear
    {0x39, 0x80034A3Cu, 0x86130016u, 0x80034888u},  // 11 glyph parameters
    {0x3A, 0x80034EA4u, 0x03E00008u, 0x80034888u},  // 12 glyph end
    {0x3B, 0x80034FFCu, 0x00804021u, 0x80034FFCu},  // 13 glyph code
};

struct WatchRange {
  uint32_t address, length;
};
// These ranges contain every PC in kRows as well as the font entry and return. A new row needs its
// code covered here, or a write over it would not reset the state.
constexpr WatchRange kCodeWatches[OD_RESIDENT_TEXT_CODE_WATCHES] = {
    {0x80032F54u, 0x4D8}, {0x800334D8u, 0x40}, {0x80033558u, 0x9C}, {0x80033DF0u, 0x7F0},
    {0x800346D4u, 0x40},  {0x80034800u, 0x74}, {0x80034874u, 0x8},  {0x8003487Cu, 0xC},
    {0x80034888u, 0x624}, {0x80034FFCu, 0x6A0}, {0x800370DCu, 0x1F0},
};

// The glyph, its flag and the saved sp and ra carry one character from the font entry to the
// matching return. They are not part of the state that row handlers copy and commit.
struct Module {
  ResidentTextState state;
  ResidentGlyph glyph;
  bool glyph_captured;
  uint32_t entry_sp, entry_ra;
};
Module g;
ResidentTextState g_work;  // a handler's working copy


// Masking both starts to physical form makes mirrored addresses compare equal, and the 64-bit sums
// keep the ends from wrapping. Ranges that merely touch do not overlap.
bool overlaps(uint32_t address, uint32_t length, uint32_t start, uint32_t range) {
  const uint64_t a = address & kPhysical, s = start & kPhysical;
  return a < s + range && s < a + length;
}

bool overlaps_code(uint32_t address, uint32_t length) {
  if (length == 0) return false;
  for (const WatchRange& w : kCodeWatches)
    if (overlaps(address, length, w.address, w.length)) return true;
  return false;
}

int16_t s16(const PsxCpuContext* c, uint32_t address) { return od_render_runtime_low_s16(c->load16(address)); }
uint16_t u16(const PsxCpuContext* c, uint32_t address) { return uint16_t(c->load16(address)); }
uint8_t u8(const PsxCpuContext* c, uint32_t address) { return uint8_t(c->load8(address)); }

void clear_font(ResidentTextSnapshot& t, uint8_t* font) {
  std::memset(font, 0, OD_RESIDENT_FONT_BYTES);
  t.font_table = 0;
  t.font_digest = 0;
  std::memset(t.font_header, 0, sizeof t.font_header);
  t.font_present = 0;
}

// A full reset zeroes everything. Otherwise the event and row counters survive and resets goes up
// by one, while the font survives only if it is present and drop_font is false.
void reset_internal(bool drop_font, bool full) {
  g.glyph_captured = false;
  ResidentTextState& s = g.state;
  if (full) {
    std::memset(&s, 0, sizeof s);
    return;
  }
  const bool keep_font = !drop_font && s.text.font_present;
  // The snapshot is saved first because the memset clears it. The font bytes live outside text, so
  // keeping the font means restoring just its address, digest, header and flag.
  ResidentTextSnapshot kept = s.text;
  std::memset(&s.text, 0, sizeof s.text);
  s.text.events = kept.events;
  std::memcpy(s.text.row_counts, kept.row_counts, sizeof kept.row_counts);
  s.text.resets = kept.resets + 1;
  if (keep_font) {
    s.text.font_table = kept.font_table;
    s.text.font_digest = kept.font_digest;
    std::memcpy(s.text.font_header, kept.font_header, sizeof kept.font_header);
    s.text.font_present = 1;
  } else {
    clear_font(s.text, s.font);
  }
}

// ---- Font capture ---------------------------------------------------------

bool font_authorize(const void*, uint32_t pc, uint32_t word, uint32_t, const ResidentTextServices* services) {
  return od_render_runtime_same_address(pc, kFontEntry) && word == kFontEntryWord && services && services->authorize_pc &&
         services->authorize_pc(kFontEntry);
}

bool font_range_check(const void* user, uint32_t address, uint32_t length, uint32_t alignment) {
  // The user pointer is the services object, placed first in the callbacks that observe_font_site
  // builds.
  const ResidentTextServices* s = static_cast<const ResidentTextServices*>(user);
  return s && s->guest_range_valid && s->guest_range_valid(address, length, alignment, false);
}

bool font_material(const void*, RenderMaterial* material) {
  if (!material) return false;
  std::memset(material, 0, sizeof *material);
  GpuDrawState state;
  gpu_get_draw_state(&state);
  od_render_material_apply_draw_state(material, &state);
  return true;
}

// Holds the primitive until the return site instead of submitting it. A later glyph replaces it,
// and a call not flagged as the last is refused.
bool font_glyph_sink(const void*, uint32_t packet, uint32_t, const RenderPrimitive* primitive, uint32_t last) {
  if (last != 1 || !primitive) return false;
  g.glyph_captured = true;
  g.glyph.primitive = *primitive;
  g.glyph.primitive.reserved = kGlyphTranslation;
  g.glyph.zero = 0;
  g.glyph.packet = packet;
  return true;
}

// ---- Text rows --------------------------------------------------------------

struct Event {
  const PsxCpuContext* c;
  const ResidentTextServices* s;
  uint32_t reg(int r) const { return c->gpr[r]; }
  // No null tests are made here, since observe_row has checked the context, the services and this
  // callback before it creates an Event.
  bool range(uint32_t address, uint32_t length, uint32_t alignment) const {
    return s->guest_range_valid(address, length, alignment, false);
  }
  bool object(uint32_t address) const { return range(address, kObjectBytes, 2); }
};

void clear_glyph_object(ResidentTextSnapshot& t) {
  t.glyph_object = 0;
  t.glyph_parameter = 0;
  t.glyph_object_valid = 0;
  t.glyph_parameters_captured = 0;
}

bool load_font(const Event& e, ResidentTextState& w) {
  const uint32_t a0 = e.reg(kA0);
  // A null table is a valid request to unload the font, and the event still counts as handled.
  if (a0 == 0) {
    clear_font(w.text, w.font);
    return true;
  }
  if (!e.c->load16 || !e.c->load8 || !e.range(a0, OD_RESIDENT_FONT_BYTES, 2)) return false;
  uint16_t header[7];
  for (uint32_t i = 0; i < 7; ++i) {
    header[i] = u16(e.c, a0 + 2 * i);
    // The header is compared before any font byte is copied. A mismatch refuses the row, so the
    // font already held in g.state stays.
    if (header[i] != kFontHeader[i]) return false;
  }
  for (uint32_t i = 0; i < OD_RESIDENT_FONT_BYTES; ++i) w.font[i] = u8(e.c, a0 + i);
  w.text.font_table = a0;
  w.text.font_digest = od_render_resource_digest(w.font, OD_RESIDENT_FONT_BYTES);
  std::memcpy(w.text.font_header, header, sizeof header);
  w.text.font_present = 1;
  return true;
}

// Glyph index and width of a code under a lead byte, from the font header.
bool glyph_of(const ResidentTextSnapshot& t, uint32_t lead, uint32_t code, uint16_t* index, uint32_t* width) {
  const uint16_t* h = t.font_header;
  if (lead == 0) {
    // Single codes start at h[6] = 16. Code 65 gives c = 49, so the index is 50 and, since 49 is
    // below h[4] = 81, the width is 8; from c = 81 on the width is 12.
    const int32_t c = int32_t(code) - int32_t(h[6]);
    if (c < 0 || c > 298) return false;
    *index = uint16_t(c + 1);
    *width = c < int32_t(h[4]) ? 8 : 12;
    return true;
  }
  // This pair needs its own case ahead of the formula below, which would give 256 + 238 + 255 =
  // 749 and refuse it.
  if (lead == 0xFF && code == 0xFF) {
    *index = 300;
    *width = 12;
    return true;
  }
  if (lead < h[2]) return false;
  // With the accepted header, h[3] / 22 is 238, so lead 254 and code 10 give n = 248 and index
  // 249. Codes above 60 exceed 298 and are refused.
  const uint32_t n = (lead - h[2]) * 256u + uint16_t(h[3] / 22u) + code;
  if (n > 298) return false;
  *index = uint16_t(n + 1);
  *width = code < h[5] ? 8 : 12;
  return true;
}

// Writes go to the working copy w, so a handler may return false after changing some fields and
// nothing reaches g.state. Registers are read as they stand at the row's PC.
bool handle_row(uint32_t row, const Event& e, ResidentTextState& w) {
  ResidentTextSnapshot& t = w.text;
  const PsxCpuContext* c = e.c;
  const uint32_t a0 = e.reg(kA0), s0 = e.reg(kS0), sp = e.reg(kSp);
  switch (row) {
    case 0:
      // The three stack halfwords are at sp+16, +20 and +24, so the last ends at +26 and 10 bytes
      // cover them.
      if (!c->load16 || !e.object(a0) || !e.range(sp + 16, 10, 2)) return false;
      t.text_object = a0;
      t.text_parameters[0] = uint16_t(e.reg(kA3));
      t.text_parameters[1] = u16(c, sp + 16);
      t.text_parameters[2] = u16(c, sp + 20);
      t.text_parameters[3] = u16(c, sp + 24);
      t.text_parameters[4] = 14;
      t.text_parameters[5] = 0;
      t.alpha = 0xFF;
      t.text_active = 1;
      t.glyph_parameters_captured = 0;
      return true;
    case 1:
      clear_font(t, w.font);
      return true;
    case 2:
      return load_font(e, w);
    case 3:
      if (!e.object(a0)) return false;
      t.secondary_object = a0;
      return true;
    case 4: {
      const uint32_t v0 = e.reg(kV0);
      if (!c->load16 || !e.object(s0) || !e.range(v0 + 88, 2, 2)) return false;
      // At this PC the object is in s0 and v0 holds the base of the value, which is the halfword
      // at v0 + 88.
      t.secondary_object = s0;
      t.value_pointer = v0;
      t.row4_value = u16(c, v0 + 88);
      return true;
    }
    case 5:
      if (!e.object(a0)) return false;
      // One object can fill several roles, so each is tested separately. The zero tests come first
      // so that an empty role is not compared.
      if (t.text_object && od_render_runtime_same_address(t.text_object, a0)) t.text_object = 0, t.text_active = 0;
      if (t.secondary_object && od_render_runtime_same_address(t.secondary_object, a0)) t.secondary_object = 0;
      if (t.glyph_object && od_render_runtime_same_address(t.glyph_object, a0)) clear_glyph_object(t);
      return true;
    case 6:
      if (!e.object(a0)) return false;
      t.text_object = a0;
      t.text_active = 1;
      t.red = uint8_t(e.reg(kA1)), t.green = uint8_t(e.reg(kA2)), t.blue = uint8_t(e.reg(kA3));
      return true;
    case 7:
    case 8:
      if (!e.object(a0)) return false;
      t.text_object = a0;
      t.text_active = 1;
      t.alpha = row == 7 ? uint8_t(e.reg(kA1)) : 0xFF;
      return true;
    case 9:
      if (!e.object(a0)) return false;
      // Opens the glyph object sequence: rows 10 and 11 are accepted only while this object is
      // valid and in s0, and row 12 ends it. The captured flag is cleared because the parameters
      // arrive later, with row 11.
      t.text_object = t.glyph_object = a0;
      t.glyph_parameter = e.reg(kA1);
      t.text_active = 1;
      t.glyph_object_valid = 1;
      t.glyph_parameters_captured = 0;
      t.glyph_object_flag = uint8_t(e.reg(kA2) & 1);
      return true;
    case 10:
      if (!t.glyph_object_valid || !od_render_runtime_same_address(s0, t.glyph_object) || !e.object(s0)) return false;
      t.glyph_parameters_captured = 0;
      t.text_parameters[5] = 0;
      return true;
    case 11: {
      if (!c->load16 || !t.glyph_object_valid || !od_render_runtime_same_address(s0, t.glyph_object) || !e.object(s0)) return false;
      const uint32_t offsets[6] = {4, 6, 10, 12, 20, 22};
      for (int i = 0; i < 6; ++i) t.text_parameters[i] = u16(c, s0 + offsets[i]);
      // The object check covers 144 bytes, so the alpha byte at +110 is in range. Without a byte
      // loader the alpha falls back to opaque.
      t.alpha = c->load8 ? u8(c, s0 + 110) : 0xFF;
      t.glyph_parameters_captured = 1;
      return true;
    }
    case 12:
      if (!t.glyph_object_valid) return false;
      // Only the valid flag is dropped. The address stays in the snapshot, but rows 10 and 11 are
      // refused until row 9 sets the flag again.
      t.glyph_object_valid = 0;
      return true;
    case 13: {
      // Needs a loaded font and the secondary object recorded by row 3 or 4 in s0. Otherwise the
      // code could not be turned into an index, or would belong to another object.
      if (!c->load16 || !od_render_runtime_same_address(s0, t.secondary_object) || !e.object(s0) || !e.range(sp + 16, 2, 2) ||
          !t.font_present)
        return false;
      const uint32_t lead = e.reg(kA0) & 0xFFFF, code = e.reg(kA1) & 0xFFFF;
      uint16_t index = 0;
      uint32_t width = 0;
      if (!glyph_of(t, lead, code, &index, &width)) return false;
      t.glyph_lead_code = uint16_t(lead);
      t.glyph_code = uint16_t(code);
      t.glyph_code_extra = e.reg(kA2);
      t.glyph_code_a3 = uint16_t(e.reg(kA3));
      t.glyph_code_flag = uint8_t(u16(c, sp + 16) & 1);
      t.glyph_index = index;
      t.glyph_word0 = u16(c, s0);
      // The width takes the upper half and the object's second halfword the lower: width 12 with
      // 0x0020 gives 0x000C0020.
      t.glyph_width_word1 = width << 16 | u16(c, s0 + 2);
      return true;
    }
    default:
      return false;
  }
}

bool observe_row(const PsxCpuContext* ctx, uint32_t route_id, uint32_t pc, uint32_t word, uint32_t mode,
                 const ResidentTextServices* services) {
  uint32_t row = 0;
  while (row < OD_RESIDENT_TEXT_ROWS && kRows[row].route_id != route_id) ++row;
  if (row == OD_RESIDENT_TEXT_ROWS) return false;
  const TextRow& r = kRows[row];
  // The callbacks are tested before the last condition calls one of them. Authorisation uses the
  // row's proving PC, which can differ from the PC observed.
  if (!od_render_runtime_same_address(pc, r.pc) || word != r.word || !ctx || !services || !services->authorize_pc ||
      !services->guest_range_valid || mode != 2 || !services->authorize_pc(r.proving_pc))
    return false;
  // Handlers work on this copy, and g.state is replaced only after one succeeds, so counters and
  // last PCs describe accepted events alone.
  g_work = g.state;
  if (!handle_row(row, Event{ctx, services}, g_work)) return false;
  g_work.text.events += 1;
  g_work.text.row_counts[row] += 1;
  g_work.text.last_pc = od_render_runtime_guest_address(pc);
  g_work.text.last_proving_pc = r.proving_pc;
  g.state = g_work;
  // The watch is requested after the commit, when font_table holds the new address. Unloading the
  // font passes through row 2 as well, but leaves font_present at zero and adds no watch.
  if (row == 2 && g.state.text.font_present && services->watch_resource)
    services->watch_resource(g.state.text.font_table, OD_RESIDENT_FONT_BYTES);
  return true;
}

bool observe_font_site(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                       const ResidentTextServices* services) {
  if (!ctx || mode != 2 || !od_render_submission_native_work_mode() || !services || !services->authorize_pc ||
      !services->guest_range_valid) {
    // A glyph waiting for its return is dropped here, so it cannot be staged later under
    // conditions it was not captured in.
    g.glyph_captured = false;
    return false;
  }
  if (od_render_runtime_same_address(pc, kFontEntry)) {
    if (word != kFontEntryWord) return false;
    g.glyph_captured = false;
    // Saved so the return site can tell that it ends this same call. A nested or abandoned call
    // would differ in sp or ra.
    g.entry_sp = ctx->gpr[kSp];
    g.entry_ra = ctx->gpr[kRa];
    const ResidentFontCallbacks callbacks = {services, font_authorize, font_range_check, font_material,
                                             font_glyph_sink};
    // DONE means the call was understood, not that a glyph exists. A space or a character without
    // room also ends in DONE, and then the return site finds nothing to stage.
    return od_render_resident_capture_font_character(ctx, pc, word, &callbacks, mode, services) ==
           OD_RESIDENT_FONT_DONE;
  }
  if (word != kFontReturnWord) return false;
  const bool ready = g.glyph_captured && ctx->gpr[kSp] == g.entry_sp && ctx->gpr[kRa] == g.entry_ra &&
                     services->authorize_pc(kFontEntry);
  // The flag is cleared before the outcome is known, so a captured glyph is staged at most once.
  g.glyph_captured = false;
  if (!ready) return false;
  SubmissionPrimitive item;
  std::memset(&item, 0, sizeof item);
  item.primitive = g.glyph.primitive;
  item.packet_address = g.glyph.packet;
  item.primitive_index = g.glyph.packet;
  item.order = 3;  // the sprite packet's tag length
  return od_render_submission_pre_scene_stage(&item);
}

}  // namespace

bool od_render_resident_text_observe(PsxCpuContext* ctx, uint32_t route_id, uint32_t pc, uint32_t word,
                                     uint32_t mode, const ResidentTextServices* services) {
  // Route id 0 marks the font sites, and no row in kRows uses it. Any other PC with id 0 therefore
  // fails the row search and returns false.
  if (route_id == 0 && (od_render_runtime_same_address(pc, kFontEntry) || od_render_runtime_same_address(pc, kFontReturn)))
    return observe_font_site(ctx, pc, word, mode, services);
  return observe_row(ctx, route_id, pc, word, mode, services);
}

int od_render_resident_capture_font_character(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                              const ResidentFontCallbacks* cb, uint32_t mode,
                                              const ResidentTextServices* services) {
  constexpr int kDone = OD_RESIDENT_FONT_DONE, kRefused = OD_RESIDENT_FONT_REFUSED;
  if (!ctx || !ctx->load32 || !ctx->load16 || !ctx->load8 || !cb || !cb->font_authorize || !cb->font_range_check ||
      !cb->font_material || !cb->font_glyph_sink)
    return kRefused;
  if (!od_render_runtime_same_address(pc, kFontEntry) || word != kFontEntryWord || !cb->font_authorize(cb->user, pc, word, mode, services))
    return kRefused;
  if (!cb->font_range_check(cb->user, kCursorPointer, 4, 4)) return kRefused;
  const uint32_t f = ctx->load32(kCursorPointer);
  if (f == 0) return kDone;
  // The first test keeps the record's last byte, f + 258, from wrapping past the top of the
  // address space. This one check covers the fixed offsets and the masked table reads below.
  if (f > 0xFFFFFFFFu - (kCursorRecordSpan - 1) || !cb->font_range_check(cb->user, f, kCursorRecordSpan, 4))
    return kRefused;

  // Room: the cursor's line must end inside the box, and the line count.
  const int32_t cursor_y = s16(ctx, f + 50), line_height = s16(ctx, f + 22);
  // Equality still fits: a cursor at 40 with line height 16 against a limit of 8 + 48 gives 56 on
  // both sides and goes on. Having no room is a normal end, not a refusal.
  if (cursor_y + line_height > s16(ctx, f + 14) + s16(ctx, f + 18)) return kDone;
  if (s16(ctx, f + 52) > s16(ctx, f + 44)) return kDone;

  int32_t code = int32_t(ctx->gpr[kA0]);
  if (code <= 31) return kDone;
  const uint16_t flags = u16(ctx, f + 46);
  // Folds the range from 96 up onto the one 32 below, so 97 becomes 65. This must come before idx,
  // which the width and texture lookups use.
  if ((flags & 4) && code > 95) code -= 32;
  const int32_t idx = code - 32;
  int32_t width;
  if (flags & 8) {
    // Limits the per-character width table to 96 codes, 32 to 127. The read uses the code rather
    // than idx, so the bytes run from +100 to +195.
    if (idx > 95) return kRefused;
    width = u8(ctx, f + uint32_t(code) + 68);
  } else {
    width = s16(ctx, f + 20);
  }

  const int32_t cursor_x = s16(ctx, f + 48);
  int32_t x = cursor_x, y = cursor_y;
  // The glyph stays on the line only if its right edge is strictly inside the limit. Otherwise bit
  // 3 of the record's first halfword ends the call, and without that bit the glyph moves to the x
  // at +54, one line down.
  if (!(s16(ctx, f + 12) + s16(ctx, f + 16) > cursor_x + width)) {
    if (u16(ctx, f) & 8) return kDone;
    x = s16(ctx, f + 54);
    y = cursor_y + line_height;
  }
  if (idx == 0) return kDone;  // the space

  const uint32_t packet = ctx->load32(f + 56);
  // Refuses an address so high that adding 16 bytes to it would wrap.
  if (packet > 0xFFFFFFEFu) return kRefused;
  RenderQuad quad;
  std::memset(&quad, 0, sizeof quad);
  if (!cb->font_material(cb->user, &quad.material)) return kRefused;

  const uint8_t command = u8(ctx, f + 27);
  const bool large = flags & 2;
  // The low two command bits select raw texture and blending, so they are masked off. The rest
  // must be the sprite command for the size in the flags, 0x7C for 16 by 16 and 0x74 for 8 by 8.
  if ((command & 0xFC) != (large ? 0x7C : 0x74)) return kRefused;
  const uint32_t i = uint32_t(idx);
  // Small glyphs share a CLUT per 16 characters and large ones per 8, and the mask keeps the
  // offset within four halfwords. For idx 33 the small form reads +64 and the large form +60.
  const uint16_t clut_word = u16(ctx, f + 60 + (large ? (i >> 2) & 6 : (i >> 3) & 6));
  // Sixteen small or eight large glyphs make a row. For idx 33 the small form gives u = 8 and the
  // large form u = 16.
  const uint32_t u_base = large ? (i << 4) & 0x70 : (i << 3) & 0x78;
  // The row's v comes from a byte in the record. For idx 33 the small form reads +210 and the
  // large form +226; the largest masked offset, 0x30, sets the end of kCursorRecordSpan.
  const uint32_t v_base = u8(ctx, f + 210 + (large ? (i >> 1) & 0x30 : (i >> 3) & 0x18));
  const int32_t size = large ? 16 : 8;

  RenderMaterial& m = quad.material;
  // The material arrives filled from the current draw state. These lines replace its page, CLUT
  // and blend fields with the record's own and turn dithering off.
  const uint16_t page = u16(ctx, f + 2);
  m.texture_page = page & 0x1FF;
  m.page_x = page & 0xF;
  m.page_y = (page >> 4) & 1;
  m.color_depth = (page >> 7) & 3;
  m.semi_transparency_mode = (page >> 5) & 3;
  m.clut_x = uint16_t((clut_word & 0x3F) * 16);
  m.clut_y = uint16_t(clut_word >> 6);
  m.raw_texture = command & 1;
  m.semi_transparent = (command >> 1) & 1;
  m.dither = 0;
  m.textured = 1;
  const uint8_t r = u8(ctx, f + 24), gr = u8(ctx, f + 25), b = u8(ctx, f + 26);
  for (int k = 0; k < 4; ++k) {
    RenderQuadCorner& corner = quad.corners[k];
    const int32_t dx = (k & 1) ? size : 0, dy = (k & 2) ? size : 0;
    corner.x = int16_t(x + dx);
    corner.y = int16_t(y + dy);
    corner.u = uint8_t(u_base + uint32_t(dx));
    corner.v = uint8_t(v_base + uint32_t(dy));
    corner.r = r, corner.g = gr, corner.b = b;
  }
  RenderPrimitive primitive;
  if (od_render_quad_build_primitive(&quad, &primitive) != OD_RENDER_QUAD_BUILT) return kRefused;
  // The packet is handed over as one primitive marked last. A sink that refuses gets its own
  // result code, so callers can tell it from bad input.
  return cb->font_glyph_sink(cb->user, packet, flags & 1u, &primitive, 1) ? kDone : OD_RESIDENT_FONT_SINK_REFUSED;
}

void od_render_resident_text_snapshot(ResidentTextSnapshot* out) {
  // Copies the text fields alone; the font bytes stay in the module and are represented by their
  // digest.
  if (out) *out = g.state.text;
}

bool od_render_resident_text_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out) {
  if (!out) return false;
  // The result is cleared before the overlap test, so a false return also leaves it with no flags
  // set.
  std::memset(out, 0, sizeof *out);
  if (!overlaps_code(address, length)) return false;
  for (int b : {0, 2, 7, 8, 9}) out->flags[b] = 1;
  return true;
}

void od_render_resident_text_register_code_watches(MutationWatchCallback callback) {
  if (!callback) return;
  // Addresses are passed in physical form, one call per range, and nothing is remembered here
  // about the registration.
  for (const WatchRange& w : kCodeWatches) callback(w.address & kPhysical, w.length);
}

void od_render_resident_text_handle_invalidation(const od_render_invalidation_event* event,
                                                 const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    case OD_INVALIDATION_RESET:
      reset_internal(true, true);
      break;
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_LOADER_MISMATCH:
      // Drops the font but keeps the counters, unlike the full reset above. The scene and disarm
      // cases below keep the font too.
      reset_internal(true, false);
      break;
    case OD_INVALIDATION_SCENE_BOUNDARY:
    case OD_INVALIDATION_DISARM:
      reset_internal(false, false);
      break;
    case OD_INVALIDATION_GUEST_WRITE: {
      const ResidentTextSnapshot& t = g.state.text;
      if (event->length != 0 &&
          (overlaps_code(event->address, event->length) ||
           (t.font_present && overlaps(event->address, event->length, t.font_table, OD_RESIDENT_FONT_BYTES))))
        reset_internal(true, false);
      break;
    }
    default:
      break;
  }
}
