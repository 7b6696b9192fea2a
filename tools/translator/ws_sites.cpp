// Parsing, placing and compiling the widescreen layer's sites (see
// ws_sites.h).
#include "tools/translator/ws_sites.h"

#include <map>

namespace xlate {

namespace {

// Reads the list of widescreen sites, finds each one in an image and supplies the C++ text that
// stands in for the instruction's result. parse_ws_sites builds the list, place_ws_sites records
// matches in the image and marks them in the list, and unplaced_ws_sites_report reads the marks
// once every image has been tried. ws_site_expression chooses by opcode without checking it, so it
// relies on placement having let only fitting instructions through.
struct KindName {
  WsSiteKind kind;
  const char* name;
};

// The one source of kind names, for parsing and for reports. A kind left out here cannot be listed
// and prints as a question mark.
constexpr KindName kKinds[] = {
    {WsSiteKind::Bias, "bias"},
    {WsSiteKind::Range, "range"},
    {WsSiteKind::Slti, "slti"},
    {WsSiteKind::SltiLower, "slti-lower"},
    {WsSiteKind::Bltz, "bltz"},
    {WsSiteKind::Negsub, "negsub"},
    {WsSiteKind::Vxrange, "vxrange"},
    {WsSiteKind::Depth, "depth"},
    {WsSiteKind::PlaneNx, "plane-nx"},
    {WsSiteKind::XclipLoad, "xclip-load"},
    {WsSiteKind::ScreenBias, "screen-bias"},
    {WsSiteKind::WorldRange, "world-range"},
    {WsSiteKind::LeftEdge, "left-edge"},
    {WsSiteKind::MaskedScreenX, "masked-screen-x"},
    {WsSiteKind::FrustumPlaneX, "frustum-plane-x"},
    {WsSiteKind::SignedScreenX, "signed-screen-x"},
    {WsSiteKind::DepthBound, "depth-bound"},
    {WsSiteKind::XclipBound, "xclip-bound"},
    {WsSiteKind::Keep0, "keep-0"},
    {WsSiteKind::Keep1, "keep-1"},
    {WsSiteKind::Angle, "angle"},
    {WsSiteKind::AspectCone, "aspect-cone"},
    {WsSiteKind::SignedXBound, "signed-x-bound"},
    {WsSiteKind::Backdrop, "backdrop"},
    {WsSiteKind::SpriteTag, "sprite-tag"},
};

bool parse_kind(const std::string& text, WsSiteKind& out) {
  for (const KindName& k : kKinds)
    if (text == k.name) {
      out = k.kind;
      return true;
    }
  return false;
}

bool add_immediate(Op op) { return op == Op::ADDI || op == Op::ADDIU; }
bool set_less(Op op) { return op == Op::SLT || op == Op::SLTU; }
bool set_less_immediate(Op op) { return op == Op::SLTI || op == Op::SLTIU; }

// Does the instruction fit the kind? A value site must write a register
// other than r0.
bool fits(WsSiteKind kind, const Insn& in) {
  const Op op = in.op;
  // A write to r0 is discarded, so a site there would have no result to replace.
  const bool rt = in.rt != 0, rd = in.rd != 0;
  switch (kind) {
    case WsSiteKind::Bias: case WsSiteKind::ScreenBias: return add_immediate(op) && rt;
    case WsSiteKind::Range: case WsSiteKind::Vxrange: case WsSiteKind::WorldRange: case WsSiteKind::MaskedScreenX:
      return op == Op::SLTIU && rt;
    case WsSiteKind::Slti: case WsSiteKind::SltiLower: case WsSiteKind::SignedScreenX: return op == Op::SLTI && rt;
    case WsSiteKind::Depth: case WsSiteKind::DepthBound: return set_less_immediate(op) && rt;
    // A branch writes no register here; the hook replaces its condition instead.
    case WsSiteKind::Bltz: return op == Op::BLTZ || op == Op::BGEZ;
    // Only the negation form, r0 minus rt, fits, because the expressions for these kinds use b
    // alone.
    case WsSiteKind::Negsub: case WsSiteKind::LeftEdge: return (op == Op::SUB || op == Op::SUBU) && in.rs == 0 && rd;
    case WsSiteKind::PlaneNx: case WsSiteKind::XclipLoad: case WsSiteKind::FrustumPlaneX: case WsSiteKind::XclipBound:
      return op == Op::LW && rt;
    case WsSiteKind::Keep0: case WsSiteKind::Keep1:
      // Register compares write rd and immediate compares write rt, so each form tests its own
      // destination.
      return (set_less(op) && rd) || (set_less_immediate(op) && rt);
    // With r0 as the source the add merely loads a constant, and that constant is what gets
    // widened.
    case WsSiteKind::Angle: return add_immediate(op) && in.rs == 0 && rt;
    case WsSiteKind::AspectCone: return (op == Op::SLT && rd) || (op == Op::SLTI && rt);
    case WsSiteKind::SignedXBound:
      // Accepts the ways to load a constant: LUI, or an add or OR of an immediate to r0.
      return rt && (op == Op::LUI || ((add_immediate(op) || op == Op::ORI) && in.rs == 0));
    // SH has no destination register; its site replaces the value being stored.
    case WsSiteKind::Backdrop: return (add_immediate(op) && rt) || op == Op::SH;
    case WsSiteKind::SpriteTag: return false;  // an entry, not an instruction
  }
  return false;
}

bool in_translated_code(const std::vector<Unit>& units, uint32_t address, bool entry) {
  for (const Unit& u : units)
    if (u.translatable && (entry ? u.is_entry(address) : u.contains(address))) return true;
  return false;
}

}  // namespace

const char* ws_site_kind_name(WsSiteKind kind) {
  for (const KindName& k : kKinds)
    if (k.kind == kind) return k.name;
  return "?";
}

bool parse_ws_sites(const std::string& text, std::vector<WsSite>& out, std::string& error) {
  std::vector<WsSite> sites;
  for (const SiteLine& line : site_lines(text)) {
    const std::string at = "widescreen site line " + std::to_string(line.number) + ": ";
    const std::vector<std::string>& f = line.fields;
    WsSite s;
    s.line = line.number;
    if (!parse_kind(f[0], s.kind)) {
      error = at + "unknown kind " + f[0];
      return false;
    }
    // Unlike route sites, these may omit the instruction word.
    if (f.size() < 2) {
      error = at + "wants a kind and an address or symbol (and an instruction word)";
      return false;
    }
    if (f.size() > 3) {
      error = at + "unexpected " + f[3];
      return false;
    }
    if (!parse_site_place(f[1], s.place)) {
      error = at + "the address is not hexadecimal: " + f[1];
      return false;
    }
    s.has_word = f.size() == 3;
    if (s.has_word && !parse_hex32(f[2], s.word)) {
      error = at + "the instruction word is not hexadecimal: " + f[2];
      return false;
    }
    sites.push_back(s);
  }
  // Reached only when every line parsed, so a failure leaves the caller's list as it was.
  out = std::move(sites);
  return true;
}

bool place_ws_sites(Image& image, const std::vector<Unit>& units, std::vector<WsSite>& sites, std::string& error) {
  // Kept apart because a sprite tag and an instruction site may share an address, the first
  // instruction of a function. Both start empty on each call, so different images may hold sites
  // at the same address.
  std::map<uint32_t, int> instruction_line, entry_line;
  for (WsSite& s : sites) {
    uint32_t address = 0;
    if (!resolve_site_place(image, s.place, address)) continue;
    if ((address & 3) || !image.has_word(address)) continue;
    const uint32_t word = image.word(address);
    // A listed word must match exactly; without one, the opcode check below is the only test of
    // the instruction.
    if (s.has_word && word != s.word) continue;
    const bool entry = s.kind == WsSiteKind::SpriteTag;
    if (!in_translated_code(units, address, entry) || (!entry && !fits(s.kind, decode(word)))) continue;
    const auto [it, fresh] = (entry ? entry_line : instruction_line).emplace(address, s.line);
    if (!fresh) {
      error = "widescreen site line " + std::to_string(s.line) + ": 0x" + hex8(address) + " of image " + image.name +
              " holds the site of line " + std::to_string(it->second) + " already";
      // Sites handled before the clash stay in the image and stay marked.
      return false;
    }
    if (entry) image.ws_sprite_tags.insert(address);
    else image.ws_sites[address] = s.kind;
    s.placed = true;
  }
  return true;
}

std::string unplaced_ws_sites_report(const std::vector<WsSite>& sites) {
  std::string report;
  for (const WsSite& s : sites) {
    if (s.placed) continue;
    report += "psx_translate: widescreen site " + std::string(ws_site_kind_name(s.kind)) + " " + s.place.where +
              (s.has_word ? " 0x" + hex8(s.word) : std::string()) + " (line " + std::to_string(s.line) +
              ") is held by no translated image: its hook is never called\n";
  }
  return report;
}

// Here a and b are operand names in the generated code, and guest is text the caller supplies,
// wrapped by some kinds and returned unchanged if no case returns.
std::string ws_site_expression(WsSiteKind kind, const Insn& in, uint32_t pc, const std::string& guest) {
  const bool sltiu = in.op == Op::SLTIU;
  switch (kind) {
    // Works with Range on an add followed by an unsigned compare. With bias 0, bound 320 and
    // margin 40, the pair tests x + 40 < 400, so x passes from -40 to 359 instead of 0 to 319.
    case WsSiteKind::Bias: return "a + b + (uint32_t)psx_ws_activation_margin()";
    case WsSiteKind::Range: return "(uint32_t)(a < b + 2u * (uint32_t)psx_ws_activation_margin())";
    case WsSiteKind::Slti: return "psx_ws_cull_slti(a, b)";
    case WsSiteKind::SltiLower: return "psx_ws_cull_slti_lower(a, b)";
    case WsSiteKind::Bltz:
      // BGEZ is the opposite test of BLTZ, so the same hook answer is inverted for it.
      return "psx_ws_cull_bltz(" + guest + (in.op == Op::BGEZ ? ") == 0" : ") != 0");
    // Moves a left limit outward: b = 16 with margin 40 gives -56, held as an unsigned word.
    case WsSiteKind::Negsub: return "0u - b - (uint32_t)psx_ws_x_margin()";
    case WsSiteKind::Vxrange: return "psx_ws_cull_vxrange(a, b)";
    case WsSiteKind::Depth:
      // Signedness must follow the opcode: 0xFFFFFFFF is -1 and below a positive bound for SLTI,
      // but the largest value for SLTIU.
      return sltiu ? "(uint32_t)(a < psx_ws_depth_bound(b))" : "(uint32_t)((int32_t)a < (int32_t)psx_ws_depth_bound(b))";
    case WsSiteKind::PlaneNx: return "psx_ws_plane_nx(" + guest + ")";
    case WsSiteKind::XclipLoad: return "psx_ws_xclip_bound(" + guest + ")";
    case WsSiteKind::ScreenBias: return "psx_ws_guest_cull_screen_bias(a, b)";
    case WsSiteKind::WorldRange: return "psx_ws_guest_cull_world_range(a, b)";
    case WsSiteKind::LeftEdge: return "psx_ws_guest_cull_left_edge(b)";
    case WsSiteKind::MaskedScreenX: return "psx_ws_guest_cull_masked_screen_x(a, b)";
    case WsSiteKind::FrustumPlaneX: return "psx_ws_guest_cull_frustum_plane_x(" + guest + ")";
    case WsSiteKind::SignedScreenX: return "psx_ws_guest_cull_signed_screen_x(a, b)";
    case WsSiteKind::DepthBound:
      return sltiu ? "psx_ws_guest_cull_depth_unsigned(a, b)" : "psx_ws_guest_cull_depth_signed(a, b)";
    case WsSiteKind::XclipBound: return "psx_ws_guest_cull_xclip_bound(" + guest + ")";
    case WsSiteKind::Keep0: return "psx_ws_cull_keep_result(" + guest + ", 0u)";
    case WsSiteKind::Keep1: return "psx_ws_cull_keep_result(" + guest + ", 1u)";
    case WsSiteKind::Angle: return "psx_ws_angle_widen(b)";
    // The site's address is printed into the call as a constant, so the hook receives it along
    // with the guest registers.
    case WsSiteKind::AspectCone: return "psx_ws_aspect_cone_value(ctx->gpr, 0x" + hex8(pc) + "u, w, " + guest + ")";
    // The constant is passed in a for LUI and in b for the other accepted forms.
    case WsSiteKind::SignedXBound: return in.op == Op::LUI ? "psx_ws_player_x_bound(a)" : "psx_ws_screen_x_bound(b)";
    case WsSiteKind::Backdrop:
      // Only the low half is stored, so it is sign-extended first: 0xFFF0 reaches the hook as -16.
      if (in.op == Op::SH) return "(uint32_t)psx_ws_backdrop_x((int32_t)(int16_t)" + guest + ")";
      return "psx_ws_backdrop_value(a + b, (int32_t)b > 0, (int32_t)b)";  // the sum itself outside the pass
    // Placement puts sprite tags in ws_sprite_tags, not ws_sites, so they have no expression of
    // their own.
    case WsSiteKind::SpriteTag: break;
  }
  return guest;
}

}  // namespace xlate
