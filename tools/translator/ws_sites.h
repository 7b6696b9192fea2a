// The widescreen layer's sites that the translator compiles into generated
// code: at each, the guest instruction takes its result from a psx_ws_* hook
// (runtime/gpu/widescreen/ws_hooks.h), the value it computed or loaded
// handed in, as the interpreter's substitutions do at the sites game.toml
// lists (tools/widescreen_sites writes such a list from a game.toml). A
// site list holds one site a line, read as site_list.h says:
//
//   <kind> <guest address or ELF symbol> [<expected instruction word>]
//
// kinds, by the game.toml list they come from, with the instructions each
// takes (rt or rd not r0) and what the instruction becomes:
//   bias              ADDI/ADDIU   a + imm + psx_ws_activation_margin
//   range             SLTIU        a < imm + 2 x psx_ws_activation_margin
//   slti              SLTI         psx_ws_cull_slti
//   slti-lower        SLTI         psx_ws_cull_slti_lower
//   bltz              BLTZ, BGEZ   taken on psx_ws_cull_bltz (BGEZ on its negation)
//   negsub            SUB/SUBU rd, zero, rt   -rt - psx_ws_x_margin
//   vxrange           SLTIU        psx_ws_cull_vxrange
//   depth             SLTI/SLTIU   against psx_ws_depth_bound of imm
//   plane-nx          LW           psx_ws_plane_nx of the word
//   xclip-load        LW           psx_ws_xclip_bound of the word
//   screen-bias, world-range, left-edge, masked-screen-x, frustum-plane-x,
//   signed-screen-x, depth-bound, xclip-bound
//                     the semantic kinds 1..8 and their psx_ws_guest_cull_* hooks
//   keep-0, keep-1    SLT/SLTU/SLTI/SLTIU   psx_ws_cull_keep_result, forcing 0 or 1
//   angle             ADDI/ADDIU rt, zero, imm   psx_ws_angle_widen of imm
//   aspect-cone       SLT/SLTI     the cone's decision (psx_ws_aspect_cone_value)
//   signed-x-bound    ADDI/ADDIU/ORI rt, zero, imm: psx_ws_screen_x_bound;
//                     LUI: psx_ws_player_x_bound
//   backdrop          ADDI/ADDIU: the sum through psx_ws_backdrop_value (a
//                     scroll limit, opened during the backdrop pass); SH: the
//                     halfword through psx_ws_backdrop_x
//   sprite-tag        a function entry: psx_ws_sprite_tag first
//
// A site belongs to every translated image that holds a fitting instruction
// at its address (the expected word, when one is listed), in code it
// translates; delay slots included. An image may hold only one site at an
// address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/translator/analysis.h"
#include "tools/translator/decode.h"
#include "tools/translator/image.h"
#include "tools/translator/site_list.h"

namespace xlate {

struct WsSite {
  WsSiteKind kind = WsSiteKind::Bias;
  SitePlace place;
  bool has_word = false;
  uint32_t word = 0;
  int line = 0;
  bool placed = false;  // some translated image holds it
};

const char* ws_site_kind_name(WsSiteKind kind);
// false with a message naming the line for an unknown kind, a malformed
// field or a field too many.
bool parse_ws_sites(const std::string& text, std::vector<WsSite>& out, std::string& error);
// The sites this image holds, marked placed in the list, into its ws_sites
// and ws_sprite_tags; false with a message when two lines name one address
// of the image for the same map.
bool place_ws_sites(Image& image, const std::vector<Unit>& units, std::vector<WsSite>& sites, std::string& error);
// One line per site that no image holds ("" when every site was placed).
std::string unplaced_ws_sites_report(const std::vector<WsSite>& sites);

// The C expression the site's instruction takes in place of its own. For an
// ALU instruction, over its operands a and b (as the emitter names them;
// guest: its own result); for a load, of the word (guest: the word read);
// for SH, the halfword to store (guest: the register's value); for BLTZ and
// BGEZ, the branch condition (guest: the register's value). pc is the
// site's address. Not for sprite tags.
std::string ws_site_expression(WsSiteKind kind, const Insn& in, uint32_t pc, const std::string& guest);

}  // namespace xlate
