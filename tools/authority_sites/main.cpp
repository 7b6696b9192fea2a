// authority_hook_sites: writes the render authority's route sites as the
// translator's --hook-sites list (one "<kind> <address> <word>" a line),
// from the authority's own route data: the exact routes, the overlay
// cutover sites and the runtime variant's native cutover contracts. Routine
// entry contracts leave the function when their route was drawn natively;
// every other site only asks. The field character producer's two resident
// GTE stores are observed sites.
//
//   authority_hook_sites OUT
#include <cstdio>
#include <map>
#include <utility>

#include "game/authority/routing/exact_routes.h"
#include "game/authority/proofs/overlay_cutover_sites.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/producers/field_character/producer.h"

namespace {

constexpr uint8_t kRoutineEntryContract = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: authority_hook_sites OUT\n");
    return 2;
  }
  // (address, word) -> leaves; a site listed twice leaves when either says so.
  std::map<std::pair<uint32_t, uint32_t>, bool> sites;
  uint32_t pc = 0, word = 0;
  for (uint32_t i = 0; od_render_cutover_dispatch_exact_route_at(i, &pc, &word); ++i) sites[{pc, word}] |= false;
  for (uint32_t i = 0; od_render_overlay_cutover_site_at(i, &pc, &word); ++i) sites[{pc, word}] |= false;
  for (uint32_t d = 0; d < od_render_runtime_variant_descriptor_count; ++d) {
    const RuntimeVariantDescriptor& v = od_render_runtime_variant_descriptors[d];
    for (uint32_t i = 0; i < v.contract_count && i < OD_RENDER_VARIANT_CONTRACT_SLOTS; ++i)
      sites[{v.contracts[i].pc, v.contracts[i].word}] |= v.contracts[i].contract_class == kRoutineEntryContract;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "authority_hook_sites: cannot write %s\n", argv[1]);
    return 1;
  }
  std::fprintf(out, "# The render authority's route sites, written by authority_hook_sites.\n");
  for (const auto& [site, leaves] : sites)
    std::fprintf(out, "%s 0x%08X 0x%08X\n", leaves ? "bypass-leave" : "bypass", site.first | 0x80000000u, site.second);
  std::fprintf(out, "resident-observe 0x%08X 0x%08X\nresident-observe 0x%08X 0x%08X\n",
               OD_FIELD_CHARACTER_RESIDENT_FIRST_PC, OD_FIELD_CHARACTER_RESIDENT_FIRST_WORD,
               OD_FIELD_CHARACTER_RESIDENT_LAST_PC, OD_FIELD_CHARACTER_RESIDENT_LAST_WORD);
  return std::fclose(out) == 0 ? 0 : 1;
}
