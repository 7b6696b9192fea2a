// The guest image being translated: its code sections (where each runs and
// where its bytes come from), its functions from the symbol table, and the
// naming and addressing rules of its kind.
//
// Kinds: a BIOS ROM (code in ROM, kernel code copied to low RAM, shell code
// copied to RAM), the game's main executable, or one code overlay. Kernel and
// shell code are named and labelled by their ROM address; the kernel is
// dispatched under its RAM address, the shell under its ROM address.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/common/elf32.h"

namespace xlate {

enum class Kind { Bios, Game, Overlay };
enum class Role { Rom, Kernel, Shell, Ram };

struct CodeSection {
  std::string name;
  Role role = Role::Ram;
  uint32_t vma = 0;   // run address
  uint32_t lma = 0;   // load address (ROM address for copied code)
  uint32_t size = 0;
  uint32_t file_offset = 0;
  bool exec = false;
};

// A render authority route site in this image's code (hook_sites.h).
enum class HookSiteKind { Bypass, BypassLeave, ResidentObserve };
struct PlacedHookSite {
  HookSiteKind kind;
  uint32_t word;
};
using HookSiteMap = std::map<uint32_t, PlacedHookSite>;

// A widescreen site in this image's code: the hook its instruction takes
// its result from (ws_sites.h). The keep kinds carry their forced result;
// sprite tags are function entries, kept apart.
enum class WsSiteKind {
  Bias, Range, Slti, SltiLower, Bltz, Negsub, Vxrange, Depth, PlaneNx, XclipLoad,
  ScreenBias, WorldRange, LeftEdge, MaskedScreenX, FrustumPlaneX, SignedScreenX, DepthBound, XclipBound,
  Keep0, Keep1, Angle, AspectCone, SignedXBound, Backdrop, SpriteTag,
};
using WsSiteMap = std::map<uint32_t, WsSiteKind>;

struct Function {
  uint32_t start = 0;  // run address
  uint32_t end = 0;    // exclusive
};

class Image {
 public:
  Kind kind = Kind::Game;
  std::string name;             // image name in function names
  std::string overlay_prefix;   // overlays: "ov_<name>_overlay_<12 hex>_"
  tools::Elf32File elf;
  std::vector<CodeSection> sections;  // allocated sections with contents
  std::vector<Function> functions;    // sorted by start, unique starts
  // Main executable: the function entries whose generated code asks the
  // mods first (psx_mod_function_entry) and skips the body when one ran it.
  std::set<uint32_t> mod_entries;
  // Main executable and overlays: the route sites whose blocks begin with a
  // call into the render authority.
  HookSiteMap hook_sites;
  // Main executable and overlays: the widescreen sites, whose instructions
  // take their results from the widescreen layer, and the function entries
  // that tag sprites first.
  WsSiteMap ws_sites;
  std::set<uint32_t> ws_sprite_tags;

  bool load(Kind kind, const std::string& name, const std::string& elf_path, std::string& error);

  const CodeSection* section_of(uint32_t run) const;
  bool has_word(uint32_t run) const;
  uint32_t word(uint32_t run) const;  // 0 outside the image

  // The address the image's tables and names use for a run address.
  uint32_t image_address(uint32_t run) const;   // ROM form for copied code, else run
  uint32_t name_address(uint32_t run) const;    // as printed in function names
  uint32_t key_address(uint32_t run) const;     // BIOS dispatch key (physical)
  uint32_t label_value(uint32_t run) const;     // the resume label a body compares

  std::string function_name(uint32_t run) const;
  std::string alias_body_name(uint32_t run) const;

 private:
  bool find_functions(std::string& error);
};

std::string hex8(uint32_t v);

}  // namespace xlate
