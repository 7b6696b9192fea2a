// widescreen_sites: writes the widescreen sites of a game.toml as the
// translator's --ws-sites list (tools/translator/ws_sites.h), one
// "<kind> <address> [<expected word>]" a line, so that the generated code
// calls the widescreen hooks at the sites where the interpreter asks the
// tables start-up fills from the same file. Addresses are written in their
// KSEG0 form, which the translator's images run at. The semantic lists
// merge as start-up merges them: an address listed twice takes the later
// list's kind. Lists without a hook of their own (a1, screen_x, the nclip and
// branch keeps) and the bg2d sites, which no generated code calls, are left
// out.
//
//   widescreen_sites GAME.toml OUT
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "config/game_config.h"

namespace {

using CorvaneV4::GameConfig;

uint32_t kseg0(uint32_t address) { return (address & 0x1FFFFFFFu) | 0x80000000u; }

struct Writer {
  std::string text;
  void site(const char* kind, uint32_t address) {
    char line[64];
    std::snprintf(line, sizeof line, "%s 0x%08X\n", kind, kseg0(address));
    text += line;
  }
  void site(const char* kind, uint32_t address, uint32_t word) {
    char line[80];
    std::snprintf(line, sizeof line, "%s 0x%08X 0x%08X\n", kind, kseg0(address), word);
    text += line;
  }
};

std::string site_list(const GameConfig& c) {
  Writer w;
  w.text = "# The widescreen sites of game.toml, written by widescreen_sites.\n";
  const std::pair<const char*, const std::vector<uint32_t>*> lists[] = {
      {"bias", &c.bias_sites},         {"range", &c.range_sites},     {"slti", &c.slti_sites},
      {"slti-lower", &c.slti_lower_sites}, {"bltz", &c.bltz_sites},   {"negsub", &c.negsub_sites},
      {"vxrange", &c.vxrange_sites},   {"depth", &c.depth_sites},     {"plane-nx", &c.plane_nx_sites},
      {"xclip-load", &c.xclip_load_sites}, {"backdrop", &c.backdrop_x_sites}, {"sprite-tag", &c.sprite_tag_funcs},
  };
  for (const auto& [kind, list] : lists)
    for (uint32_t address : *list) w.site(kind, address);

  const std::pair<const char*, const std::vector<uint32_t>*> semantic[] = {
      {"screen-bias", &c.screen_bias_sites},         {"world-range", &c.world_range_sites},
      {"left-edge", &c.left_edge_sites},             {"masked-screen-x", &c.masked_screen_x_sites},
      {"frustum-plane-x", &c.frustum_plane_x_sites}, {"signed-screen-x", &c.signed_screen_x_sites},
      {"depth-bound", &c.depth_bound_sites},         {"xclip-bound", &c.xclip_bound_load_sites},
  };
  std::map<uint32_t, const char*> merged;
  for (const auto& [kind, list] : semantic)
    for (uint32_t address : *list) merged[address & 0x1FFFFFFFu] = kind;
  for (const auto& [address, kind] : merged) w.site(kind, address);

  for (const auto& s : c.cull_keep_sites) w.site(s.result ? "keep-1" : "keep-0", s.address, s.expected);
  for (const auto& s : c.cull_angle_sites) w.site("angle", s.address, s.expected);
  for (const auto& s : c.signed_x_bound_sites) w.site("signed-x-bound", s.address, s.expected);
  for (const auto& s : c.aspect_cone_sites) {
    if (s.expected) w.site("aspect-cone", s.address, s.expected);
    else w.site("aspect-cone", s.address);  // the layer matches the address alone
  }
  return w.text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: widescreen_sites GAME.toml OUT\n");
    return 2;
  }
  std::string text;
  try {
    text = site_list(CorvaneV4::load_game_config(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "widescreen_sites: %s\n", e.what());
    return 1;
  }
  FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "widescreen_sites: cannot write %s\n", argv[2]);
    return 1;
  }
  const bool written = std::fputs(text.c_str(), out) >= 0;
  return std::fclose(out) == 0 && written ? 0 : 1;
}
