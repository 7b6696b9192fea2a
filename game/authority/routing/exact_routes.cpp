// The exact route table and the cutover dispatch over it. The table is one
// array of all 134 routes in row order; each row names its family, its slice
// of the array and its dynamic fallbacks. Row 0 (family 0: world execution,
// the local producer contracts, the field polyline) has no routes: its
// handler runs on every dispatch, first.
#include "game/authority/routing/exact_routes.h"

#include <algorithm>
#include <array>

#include "game/authority/proofs/overlay_cutover_sites.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/static_auth.h"

namespace {

// Dropping the top three address bits makes the mirrors of one guest address compare equal:
// 0x8004A1ACu, 0xA004A1ACu and 0x0004A1ACu all become 0x0004A1ACu.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;

// Order is part of the data: a row's routes must stay together and follow row order, because the
// slices are cut purely by the counts in kRowSpecs; the row comments have no effect. A PC and word
// may recur in several rows: 0x80043B48u with 0x3C0600FFu stands in rows 2, 3 and 4 with details
// 0, 4 and 0, so one event can reach families 19, 1 and 2 in turn.
constexpr od_render_exact_route kRoutes[] = {
    // row 1, family 18
    {0x801DC5C0u, 0x27BDFFC8u, 0}, {0x801DC840u, 0x03E00008u, 0}, {0x801DC848u, 0x27BDFFC8u, 0},
    {0x801DCC2Cu, 0x03E00008u, 0}, {0x801DCC3Cu, 0x27BDFFC8u, 0}, {0x801DCD84u, 0x03E00008u, 0},
    {0x801DCD8Cu, 0x27BDFFD8u, 0}, {0x801DCEC8u, 0x27BDFF20u, 0}, {0x801DDBF0u, 0x03E00008u, 0},
    // row 2, family 19
    {0x80072D18u, 0xAFB0FFFCu, 0}, {0x80043B48u, 0x3C0600FFu, 0},
    // row 3, family 1
    {0x801C6F70u, 0x27BDFFB8u, 1}, {0x800B393Cu, 0x3C108006u, 2}, {0x801CF550u, 0x0C0129CFu, 3},
    {0x80043B48u, 0x3C0600FFu, 4},
    // row 4, family 2
    {0x80043B48u, 0x3C0600FFu, 0},
    // row 5, family 3
    {0x8007FBE0u, 0x00A04021u, 0}, {0x80073B64u, 0x3C03800Du, 0},
    // row 6, family 4
    {0x80045ED0u, 0x95020000u, 5}, {0x80079784u, 0x27BDFFE8u, 6}, {0x8007DA44u, 0x27BDFF88u, 7},
    // row 7, family 6
    {0x80074F30u, 0x8C42CC9Cu, 38}, {0x80074FECu, 0x0C011225u, 39}, {0x80075018u, 0x8FB20020u, 40},
    {0x80075108u, 0x8C42CD64u, 38}, {0x800751E4u, 0x0C011225u, 39}, {0x80075210u, 0x8FB20020u, 40},
    {0x80084410u, 0xAFBF0038u, 35}, {0x80084508u, 0x0C011225u, 36}, {0x8008451Cu, 0x87A50012u, 37},
    {0x800979CCu, 0x3C04800Au, 32}, {0x80097AC8u, 0x0C011225u, 33}, {0x80097ADCu, 0x87A50012u, 34},
    {0x8002C8CCu, 0x27BDFFD0u, 0}, {0x8002CB4Cu, 0x03E00008u, 0}, {0x8003F968u, 0x1080000Au, 0},
    {0x8003F994u, 0x03E00008u, 0}, {0x8002CAA4u, 0x3C028006u, 0}, {0x8004A1ACu, 0xE8B60000u, 0},
    {0x8004A1E8u, 0xE9360000u, 0}, {0x8004A274u, 0xE8D60000u, 0}, {0x8004A2B8u, 0xE9560000u, 0},
    {0x80085CDCu, 0x3C02800Au, 0}, {0x80085F38u, 0x8FBF0020u, 0}, {0x8001E2B4u, 0x02002021u, 0},
    {0x8001E2E0u, 0x8FBF0018u, 0}, {0x800983A0u, 0x27BDFF90u, 0}, {0x800747DCu, 0x3C02800Au, 0},
    {0x8008615Cu, 0x27BDFFD8u, 0}, {0x800848F4u, 0x24020800u, 0}, {0x80084CD0u, 0x8FBF0038u, 0},
    {0x80086798u, 0x3C02800Au, 0}, {0x800876DCu, 0x8FBF004Cu, 0}, {0x8007412Cu, 0x266400B8u, 0},
    {0x80073B04u, 0x27BDFFC0u, 0}, {0x80089C78u, 0x27BDFFB0u, 0}, {0x800737ECu, 0x27BDFFB8u, 0},
    {0x8009932Cu, 0x27BDFFC8u, 0}, {0x800996D4u, 0x8FBF0034u, 0}, {0x80074E24u, 0x8FBF0064u, 0},
    {0x80074C84u, 0x8ECC0000u, 0}, {0x80099BFCu, 0x27BDFFF8u, 0}, {0x80099E78u, 0x8FB10008u, 0},
    {0x800863BCu, 0x8FBF0024u, 0}, {0x80086E3Cu, 0x8E2202D4u, 0}, {0x800740B8u, 0x27BDFFC8u, 0},
    {0x80074564u, 0x8FBF0030u, 0}, {0x8008A294u, 0x8FBF004Cu, 0}, {0x80073E0Cu, 0x8FBF003Cu, 0},
    // row 8, family 5
    {0x801FC11Cu, 0x27BDFF78u, 0}, {0x801FC3F8u, 0x03E00008u, 0}, {0x801CE23Cu, 0x0C0129CFu, 0},
    {0x801D09B0u, 0x0C0129CFu, 0}, {0x801D0BDCu, 0x0C0129CFu, 0},
    // row 9, family 7
    {0x8002D100u, 0x3C048006u, 8}, {0x8002DA00u, 0x8FBF0014u, 9}, {0x8002E1C8u, 0x480D3800u, 10},
    {0x8002E0FCu, 0x4A280030u, 11}, {0x8002E404u, 0x26520001u, 12}, {0x8002E5F0u, 0x02794021u, 13},
    {0x8002E880u, 0x15400002u, 14}, {0x8001E298u, 0x27BDFFE0u, 15},
    // row 10, family 8
    {0x8002675Cu, 0x27BDFFB0u, 0}, {0x800269CCu, 0x8FA90020u, 0}, {0x80026A04u, 0x03E00008u, 0},
    {0x801C9984u, 0xA4620008u, 0}, {0x801C9B80u, 0x02801021u, 0},
    // row 12, family 10
    {0x8001E3D8u, 0x27BDFF68u, 16}, {0x8001E874u, 0x92680006u, 17}, {0x8001E8D8u, 0x8E82003Cu, 18},
    {0x8001E2C0u, 0x8E02003Cu, 19}, {0x8001E988u, 0x8FBF0094u, 20}, {0x8002C700u, 0x27BDFFD0u, 21},
    {0x8002E268u, 0x34190008u, 22}, {0x8002E688u, 0x34190008u, 22}, {0x8002E484u, 0x34190008u, 23},
    {0x8002FCFCu, 0x34190008u, 22}, {0x8002FF0Cu, 0x34190008u, 22}, {0x8002EF0Cu, 0x34190008u, 23},
    {0x8002F0E4u, 0x34190008u, 23}, {0x8002C86Cu, 0x86230002u, 24}, {0x800257DCu, 0x8FBF0044u, 25},
    // row 13, family 11
    {0x8002709Cu, 0x27BDFF60u, 26}, {0x80027390u, 0x8FBF009Cu, 27}, {0x800273C4u, 0x27BDFF80u, 28},
    // row 16, family 14
    {0x8002BC10u, 0x34021200u, 29}, {0x8002BE14u, 0x0C011225u, 30}, {0x8002BE5Cu, 0x1C40002Au, 31},
    {0x8002BFF8u, 0x34021200u, 29}, {0x8002C1FCu, 0x0C011225u, 30}, {0x8002C24Cu, 0x1C400024u, 31},
    // row 17, family 15
    {0x80076698u, 0x0C074DF3u, 41}, {0x80076834u, 0x0C0750C6u, 42}, {0x800A72FCu, 0x0C074DF3u, 43},
    {0x800A80C4u, 0x0C0750ECu, 44}, {0x801D3480u, 0x00E0F809u, 45},
    // row 18, family 16
    {0x800370DCu, 0x3C068006u, 0}, {0x800372C4u, 0x03E00008u, 0}, {0x80032F54u, 0x27BDFFC8u, 46},
    {0x800334D8u, 0x3C048006u, 47}, {0x80033558u, 0x27BDFFE8u, 48}, {0x80033DF0u, 0x27BDFFB8u, 49},
    {0x80033E9Cu, 0xA4400058u, 50}, {0x800346D4u, 0x27BDFFE8u, 51}, {0x80034800u, 0x27BDFFF8u, 52},
    {0x80034874u, 0x03E00008u, 53}, {0x8003487Cu, 0x340200FFu, 54}, {0x80034888u, 0x27BDFF80u, 55},
    {0x800349A8u, 0x8E030028u, 56}, {0x80034A3Cu, 0x86130016u, 57}, {0x80034EA4u, 0x03E00008u, 58},
    {0x80034FFCu, 0x00804021u, 59},
    // row 19, family 17
    {0x80045534u, 0x27BDFFC0u, 0}, {0x8004574Cu, 0x27BDFFC0u, 0},
};

// The hand-written part of a row; make_rows adds the pointer to its slice of kRoutes.
struct RowSpec {
  uint32_t family;
  uint32_t count;
  // Each flag (0 or 1) turns on one dynamic fallback, tried only after the row's exact routes have
  // failed to match.
  uint8_t overlay, contract, source_site;
};

// The position here is the row number and so the dispatch priority; the family id is independent
// of it (row 1 is family 18). Rows 11, 14 and 15 have no exact routes and match through their
// fallback flag alone. Adding a route means raising its row's count here as well as
// OD_RENDER_EXACT_ROUTE_COUNT.
constexpr RowSpec kRowSpecs[OD_RENDER_ROUTE_ROWS] = {
    {0, 0, 0, 0, 0},    {18, 9, 0, 0, 0},  {19, 2, 0, 0, 0},  {1, 4, 0, 0, 0},   {2, 1, 0, 0, 0},
    {3, 2, 0, 0, 0},    {4, 3, 0, 0, 0},   {6, 48, 1, 0, 0},  {5, 5, 1, 0, 0},   {7, 8, 0, 0, 0},
    {8, 5, 1, 0, 0},    {9, 0, 1, 0, 0},   {10, 15, 0, 0, 0}, {11, 3, 0, 0, 0},  {12, 0, 0, 1, 0},
    {13, 0, 0, 0, 1},   {14, 6, 0, 0, 0},  {15, 5, 0, 0, 0},  {16, 16, 0, 0, 0}, {17, 2, 0, 0, 0},
};

// Turns the counts into slices with a running offset: row 1 starts at 0, row 2 at 9, row 3 at 11,
// row 4 at 15. A row with count 0 gets the same start as the row after it, so its pointer must not
// be read without checking route_count.
constexpr std::array<od_render_route_family, OD_RENDER_ROUTE_ROWS> make_rows() {
  std::array<od_render_route_family, OD_RENDER_ROUTE_ROWS> rows{};
  uint32_t offset = 0;
  for (uint32_t i = 0; i < OD_RENDER_ROUTE_ROWS; ++i) {
    const RowSpec& s = kRowSpecs[i];
    rows[i] = {s.family, kRoutes + offset, s.count, s.overlay, s.contract, s.source_site};
    offset += s.count;
  }
  return rows;
}

constexpr uint32_t row_route_total() {
  uint32_t total = 0;
  for (const RowSpec& s : kRowSpecs) total += s.count;
  return total;
}

// The two asserts together keep the slices and the PC index inside kRoutes. They compare totals
// only: a count moved from one row to another still passes but shifts the slices between them.
static_assert(sizeof(kRoutes) / sizeof(kRoutes[0]) == OD_RENDER_EXACT_ROUTE_COUNT, "route table size");
static_assert(row_route_total() == OD_RENDER_EXACT_ROUTE_COUNT, "row counts cover the route table");

constexpr std::array<od_render_route_family, OD_RENDER_ROUTE_ROWS> kRows = make_rows();

// Every route by its PC on the low 29 bits (then by table order), with its
// row: the relevance question the interpreter asks on its hot path, and the
// dispatch's lookup of the few routes a PC has (most PCs have none).
struct RouteByPc {
  // Stored already masked with kPhysical, so a lookup must mask its PC too.
  uint32_t pc;
  // Index into kRoutes, where the word and the detail are read.
  uint16_t route;
  uint16_t row;
};

// Walks the rows with one index running on across them, which gives each route its row from the
// same counts that make_rows uses.
constexpr std::array<RouteByPc, OD_RENDER_EXACT_ROUTE_COUNT> make_routes_by_pc() {
  std::array<RouteByPc, OD_RENDER_EXACT_ROUTE_COUNT> out{};
  uint32_t index = 0;
  for (uint32_t row = 0; row < OD_RENDER_ROUTE_ROWS; ++row)
    for (uint32_t i = 0; i < kRowSpecs[row].count; ++i, ++index)
      out[index] = {kRoutes[index].pc & kPhysical, uint16_t(index), uint16_t(row)};
  // std::sort does not keep equal elements in order, so the route index breaks ties. Routes that
  // share a PC therefore stay in table order, and row_matches finds the one listed first.
  std::sort(out.begin(), out.end(), [](const RouteByPc& a, const RouteByPc& b) {
    return a.pc != b.pc ? a.pc < b.pc : a.route < b.route;
  });
  return out;
}

constexpr std::array<RouteByPc, OD_RENDER_EXACT_ROUTE_COUNT> kRoutesByPc = make_routes_by_pc();

// A half-open range in kRoutesByPc; first == last means the PC has no exact route.
struct RouteSpan {
  const RouteByPc* first;
  const RouteByPc* last;
};

// Binary search for the first entry of the PC, then a step over its equals. For 0x80043B48u the
// span holds three entries, of rows 2, 3 and 4. For a PC above every entry the search gives end
// and the span is empty.
RouteSpan routes_of(uint32_t pc) {
  const uint32_t p = pc & kPhysical;
  const RouteByPc* end = kRoutesByPc.data() + kRoutesByPc.size();
  const RouteByPc* first =
      std::lower_bound(kRoutesByPc.data(), end, p, [](const RouteByPc& r, uint32_t v) { return r.pc < v; });
  const RouteByPc* last = first;
  while (last != end && last->pc == p) ++last;
  return {first, last};
}

// The four GTE colour stores of row 7, after which the world routes look
// at what the guest stored.
constexpr uint32_t kPostPcs[] = {0x0004A1ACu, 0x0004A1E8u, 0x0004A274u, 0x0004A2B8u};

// The instruction words the hook lookup demands beside the PC, so an address that currently holds
// other code is not taken for the producer's.
constexpr uint32_t kEntryWord = 0x27BDFF18u;
constexpr uint32_t kCallWord = 0x0C012D53u;
constexpr uint32_t kHelperCallWord = 0x0C0112F4u;
constexpr uint32_t kHelperCallPcs[] = {0x800758C8u, 0x800759CCu};

// The XOR leaves the bits that differ, and the mask ignores the top three: 0x80043B48u against
// 0x00043B48u leaves 0x80000000u, which masks to 0, a match.
bool same_pc(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysical) == 0; }

// Whether row `index` takes the event, with the detail and auxiliary word
// the match gives. routes: the exact routes of the event's PC.
bool row_matches(uint32_t index, uint32_t pc, uint32_t word, RouteSpan routes, od_render_route_event* event) {
  const od_render_route_family& row = kRows[index];
  // Family 0 takes the event before any lookup, with detail and auxiliary left at the 0 the
  // dispatch put there.
  if (row.family == 0) return true;
  for (const RouteByPc* r = routes.first; r != routes.last; ++r) {
    // The span covers every row that lists this PC, so the row must be checked as well as the
    // word; otherwise row 2 could pick up row 3's detail 4.
    if (r->row == index && kRoutes[r->route].word == word) {
      event->detail = kRoutes[r->route].detail;
      return true;
    }
  }
  // An overlay match carries no site number: detail stays 0, the same as for many exact routes.
  if (row.overlay && od_render_overlay_cutover_relevant(pc, word)) return true;
  // The contract's kind and parameter travel in detail and auxiliary; for family 12 the route
  // router chooses its action by that kind.
  if (row.contract) {
    RuntimeVariantCutoverContract contract;
    if (od_render_runtime_variant_native_cutover_contract_lookup(pc, word, &contract)) {
      event->detail = contract.kind;
      event->auxiliary = contract.auxiliary;
      return true;
    }
  }
  // Only the answer of the lookup counts here; the site it fills in is dropped, and the event
  // keeps detail 0.
  RuntimeVariantSiteMatch site;
  return row.source_site && od_render_runtime_variant_source_site_lookup(pc, word, &site);
}

}  // namespace

// Row order decides who sees an event first, and a handler that returns non-zero hides it from all
// later rows. For 0x80043B48u with 0x3C0600FFu, family 0 is called first; as long as the handler
// returns 0, the exact matches follow as family 19 with detail 0, family 1 with detail 4 and
// family 2 with detail 0.
uint32_t od_render_cutover_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                    const od_render_route_handler* handler) {
  if (!handler || !handler->call) return OD_RENDER_ROUTE_OBSERVED;
  // Searched once for the whole walk; each row then filters the same short span.
  const RouteSpan routes = routes_of(pc);
  for (uint32_t index = 0; index < OD_RENDER_ROUTE_ROWS; ++index) {
    // Fresh for each row, so a detail or auxiliary word set by an earlier match cannot leak into a
    // later one. The PC is passed on unmasked.
    od_render_route_event event = {kRows[index].family, 0, pc, word, 0};
    if (!row_matches(index, pc, word, routes, &event)) continue;
    const uint32_t result = handler->call(ctx, &event);
    if (result != OD_RENDER_ROUTE_CONTINUE) return result;
  }
  return OD_RENDER_ROUTE_OBSERVED;
}

// Judges the PC without its word, so true means only that some row may match; the dispatch can
// still find a different word there. Row 0 is not considered, although its handler runs for any PC
// that is dispatched.
bool od_render_cutover_dispatch_pc_relevant(uint32_t pc) {
  if (od_render_overlay_cutover_pc_relevant(pc) || od_render_runtime_variant_native_dispatch_pc_relevant(pc))
    return true;
  const RouteSpan routes = routes_of(pc);
  return routes.first != routes.last;
}

bool od_render_cutover_dispatch_post_pc_relevant(uint32_t pc) {
  if (od_render_runtime_variant_native_dispatch_post_pc_relevant(pc)) return true;
  // kPostPcs holds masked addresses, hence the mask on pc: 0x8004A1ACu is looked up as
  // 0x0004A1ACu.
  return std::find(std::begin(kPostPcs), std::end(kPostPcs), pc & kPhysical) != std::end(kPostPcs);
}

bool od_render_cutover_dispatch_hook_route_lookup(uint32_t hook_kind, uint32_t pc, uint32_t word,
                                                  od_render_hook_route* out) {
  // The proven producer's entry, call and return come from the manifest
  // validation record, so a rebuilt record moves the routes with it.
  const StaticAuthManifestValidation& v = od_render_manifest_validation;
  // 0 serves as "no match", which works because the route kinds start at 1.
  uint32_t kind = 0;
  if (hook_kind == OD_RENDER_HOOK_ENTRY) {
    if (same_pc(pc, v.producer_entry_pc) && word == kEntryWord) kind = OD_RENDER_HOOK_ROUTE_ENTRY;
  } else if (hook_kind == OD_RENDER_HOOK_CALL) {
    if (same_pc(pc, v.call_pc) && word == kCallWord)
      kind = OD_RENDER_HOOK_ROUTE_CALL;
    else if ((pc == kHelperCallPcs[0] || pc == kHelperCallPcs[1]) && word == kHelperCallWord)
      kind = OD_RENDER_HOOK_ROUTE_HELPER_CALL;
  } else if (hook_kind == OD_RENDER_HOOK_RETURN) {
    // The return is recognised by its PC alone; the word is reported to the caller but not tested.
    if (same_pc(pc, v.return_pc)) kind = OD_RENDER_HOOK_ROUTE_RETURN;
  }
  if (kind == 0 || !out) return false;
  *out = {kind, hook_kind, pc, word};
  return true;
}

// Summed from the built rows, so it counts what exact_route_at can reach.
uint32_t od_render_cutover_dispatch_exact_route_count(void) {
  uint32_t total = 0;
  for (const od_render_route_family& row : kRows) total += static_cast<uint32_t>(row.route_count);
  return total;
}

// Treats the rows as one flat list by taking each skipped row's count off the index. Index 10
// passes row 0 (count 0), becomes 1 after row 1 (count 9) and lands on the second route of row 2,
// PC 0x80043B48u.
bool od_render_cutover_dispatch_exact_route_at(uint32_t index, uint32_t* out_pc, uint32_t* out_word) {
  for (const od_render_route_family& row : kRows) {
    // Also steps over rows with count 0, since no index is below 0. The test comes before the
    // subtraction, so the unsigned index cannot wrap.
    if (index >= row.route_count) {
      index -= static_cast<uint32_t>(row.route_count);
      continue;
    }
    // Each output is written on its own, so with one of them null the other is still filled
    // although the result is false.
    if (out_pc) *out_pc = row.routes[index].pc;
    if (out_word) *out_word = row.routes[index].word;
    return out_pc && out_word;
  }
  return false;
}

bool od_render_runtime_composition_cutover_pc_relevant(uint32_t pc) {
  return od_render_cutover_dispatch_pc_relevant(pc);
}

bool od_render_runtime_composition_cutover_post_pc_relevant(uint32_t pc) {
  return od_render_cutover_dispatch_post_pc_relevant(pc);
}

// Asks the overlay sites alone; a PC and word found only in the exact table gives false.
bool od_render_runtime_composition_overlay_relevant(uint32_t pc, uint32_t word) {
  return od_render_overlay_cutover_relevant(pc, word);
}

// Passes a local record because the lookup refuses a null one, and reads it only after a match,
// since it is otherwise left unset.
uint32_t od_render_runtime_composition_hook_route_kind(uint32_t hook_kind, uint32_t pc, uint32_t word) {
  od_render_hook_route route;
  return od_render_cutover_dispatch_hook_route_lookup(hook_kind, pc, word, &route) ? route.route_kind : 0;
}
