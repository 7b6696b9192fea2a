// game.toml widescreen stage: [widescreen] and its sub-tables cull,
// cull.semantic, cull.keep, cull.angle, cull.aspect_cone, bg2d, backdrop and
// dome. Nearly every value is a guest code site or data word of the one game,
// or the MIPS instruction word expected at a code site; the instruction forms
// are checked here so that a malformed table fails at start-up rather than
// patching the wrong code later.
//
// Each array of site records refuses a second entry at the same physical
// address (low 29 bits); plain address lists may repeat values.
#include "config/game_config_stages.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

namespace CorvaneV4::game_toml {
namespace {

using namespace toml_read;

// MIPS I instruction fields.
uint32_t opcode(uint32_t w) { return w >> 26; }
// `rs` and `rt` are five-bit register numbers, at bits 25..21 and 20..16. As an example,
// 0x24080140 is addiu $t0, $zero, 320: opcode 0x09, rs 0, rt 8 and imm 0x140.
uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
// The immediate is returned zero-extended, although ADDIU and SLTI sign-extend it when they run.
// An encoded -1 therefore reads as 65535 here, and an upper limit such as 1023 also refuses
// negative immediates.
uint32_t imm(uint32_t w) { return w & 0xFFFF; }
uint32_t shamt(uint32_t w) { return (w >> 6) & 31; }
// Selects the operation only when the primary opcode is 0 (SPECIAL). In other instructions these
// bits belong to the immediate or jump target, so each test of funct has to be paired with a test
// of the opcode.
uint32_t funct(uint32_t w) { return w & 63; }

constexpr uint32_t kSpecial = 0x00, kAddi = 0x08, kAddiu = 0x09, kSlti = 0x0A, kSltiu = 0x0B, kOri = 0x0D, kLui = 0x0F;
// These are funct values, not primary opcodes. Compared with opcode() they would mean something
// else, since 0x2A and 0x2B are the stores SWL and SW there.
constexpr uint32_t kFunctSlt = 0x2A, kFunctSltu = 0x2B;

// Puts the path of the file before the message, so the texts passed in start at the table name.
[[noreturn]] void fail(const Load& load, std::string_view what) {
  throw std::runtime_error(fmt::format("{}: {}", load.file, what));
}

void hex_list(const Value& table, const char* key, std::string_view prefix, std::vector<uint32_t>& out) {
  // Values are added to whatever `out` already holds, and an absent key changes nothing. The label
  // is built from both parts, as in "widescreen.cull.bias_sites".
  if (const Value* v = find(table, key)) append_hex_list(*v, fmt::format("{}.{}", prefix, key), out);
}

// Reads an array of site records: each entry's address and expected word
// under the labels of `table`, then `check` (the entry's own rules and
// fields), then the duplicate test on the physical address, whose message
// `duplicate` prints the address as written.
template <typename Site, typename Check>
void read_sites(Load& load, const Value& list, std::string_view table, std::string_view duplicate,
                std::vector<Site>& out, Check check) {
  // The set lives for one call, so duplicates are looked for within a single array only. The same
  // address may appear both in the keep sites and in the angle sites.
  std::set<uint32_t> taken;
  for (const Value& entry : list.as_array()) {
    Site site;
    site.address = hex_of(at(entry, "address"), fmt::format("{}.address", table));
    site.expected = hex_of(at(entry, "expected"), fmt::format("{}.expected", table));
    // Runs before the duplicate test, so an entry that breaks its own rules is reported for that
    // first. The check has no return value: it refuses an entry by throwing, and an entry that
    // gets past it can still fail as a duplicate.
    check(entry, site);
    // The mask removes the segment bits, so 0x00012340, 0x80012340 and 0xA0012340 count as one
    // address. The stored site keeps the address as written.
    if (!taken.insert(site.address & 0x1FFFFFFF).second) {
      fail(load, fmt::format(fmt::runtime(duplicate), site.address));
    }
    out.push_back(site);
  }
}

void read_signed_bounds(Load& load, const Value& list) {
  read_sites(load, list, "widescreen.signed_x_bound", "duplicate [[widescreen.signed_x_bound]] address 0x{:08X}",
             load.config.signed_x_bound_sites, [&](const Value&, WidescreenSignedBoundSite& site) {
               const uint32_t w = site.expected;
               // A LUI is accepted on its opcode alone; the register and immediate rules below
               // apply only to the ADDIU and ORI forms.
               if (opcode(w) == kLui) return;
               if (opcode(w) != kAddiu && opcode(w) != kOri) {
                 fail(load, "[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI");
               }
               // With $zero as the source, ADDIU and ORI simply load their immediate, so the
               // screen edge can be read from the word itself: 0x24080140 loads 320. With another
               // source register the result would depend on run-time state.
               if (rs(w) != 0) fail(load, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero");
               // Register $zero ignores writes, so an instruction that targets it would produce no
               // bound.
               if (rt(w) == 0) fail(load, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero");
               if (imm(w) == 0) {
                 fail(load, "[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge");
               }
             });
}

void read_keep_sites(Load& load, const Value& list) {
  read_sites(load, list, "widescreen.cull.keep", "duplicate [[widescreen.cull.keep]] address 0x{:08X}",
             load.config.cull_keep_sites, [&](const Value& entry, WidescreenCullKeepSite& site) {
               const Value& result = at(entry, "result");
               const uint32_t w = site.expected;
               // All four compare instructions write 0 or 1 to their destination, which is why
               // `result` below may only be 0 or 1. The funct values are looked at only under
               // SPECIAL.
               const bool compare = opcode(w) == kSlti || opcode(w) == kSltiu ||
                                    (opcode(w) == kSpecial && (funct(w) == kFunctSlt || funct(w) == kFunctSltu));
               if (!compare) fail(load, "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU");
               int64_t value = 0;
               if (!integer_in(result, 0, 1, value)) fail(load, "[[widescreen.cull.keep]] result must be 0 or 1");
               site.result = static_cast<int32_t>(value);
             });
}

void read_angle_sites(Load& load, const Value& list) {
  read_sites(load, list, "widescreen.cull.angle", "duplicate cull-angle address 0x{:08X}", load.config.cull_angle_sites,
             [&](const Value&, WidescreenAngleSite& site) {
               const uint32_t w = site.expected;
               // Accepts only a load of a small positive constant. 0x24020100, which is addiu $v0,
               // $zero, 256, passes; an immediate of 0x0400 is 1024 and fails, and so does any use
               // of a source register other than $zero.
               if ((opcode(w) != kAddi && opcode(w) != kAddiu) || rs(w) != 0 || imm(w) < 1 || imm(w) > 1023) {
                 fail(load, "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]");
               }
               if (site.address % 4 != 0) {
                 fail(load, fmt::format("cull-angle address 0x{:08X} is not instruction-aligned", site.address));
               }
             });
}

// A cone integer within [lo, hi]; `message` names the rule it breaks.
int32_t cone_int(const Load& load, const Value& v, int64_t lo, int64_t hi, std::string_view message) {
  // `message` is only a view, so callers may pass a temporary from fmt::format: it lives until the
  // call has finished. The bounds given must fit in 32 bits for the cast below to keep the value.
  int64_t value = 0;
  if (!integer_in(v, lo, hi, value)) fail(load, message);
  return static_cast<int32_t>(value);
}

const toml_read::Value::array_type& triple(const Load& load, const Value& cone, const char* key) {
  const auto& values = at(cone, key).as_array();
  // Exactly three, because the caller copies the values by index into three-element arrays. The
  // list is handed back by reference and not copied.
  if (values.size() != 3) {
    fail(load, fmt::format("[widescreen.cull.aspect_cone] {} must contain exactly three values", key));
  }
  return values;
}

// Runs last in read_aspect_cone, because entries that name no registers take the ones of the
// enclosing table, which have to be in `c` by then.
void read_cone_sites(Load& load, const Value& list) {
  const GameConfig& c = load.config;
  read_sites(
      load, list, "widescreen.cull.aspect_cone.sites", "duplicate aspect-cone address 0x{:08X}",
      load.config.aspect_cone_sites, [&](const Value& entry, WidescreenAspectConeSite& site) {
        const uint32_t w = site.expected;
        // Only the signed compares are allowed here, unlike the keep sites, which also take SLTU
        // and SLTIU. An SLT word must have a zero shift field, as the instruction's encoding
        // requires, so a word that merely shares its opcode and funct is refused.
        const bool slt = opcode(w) == kSpecial && funct(w) == kFunctSlt && shamt(w) == 0;
        const bool slti = opcode(w) == kSlti;
        if (!slt && !slti) fail(load, "[[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT");
        // The threshold defaults to the SLTI immediate; an SLT site must state it.
        int64_t threshold = slti ? int64_t{imm(w)} : -1;
        const Value* stated = find(entry, "cosine_threshold");
        // A stated integer replaces the default: an SLTI with immediate 900 and cosine_threshold =
        // 800 gives 800. An integer too large for 64 bits sets -1, and an SLT without the key
        // still has -1, so both fail the range test. A stated value of another type is ignored and
        // leaves the default in place.
        if (stated && stated->is_integer() && !exact_integer(*stated, threshold)) threshold = -1;
        if (threshold < 1 || threshold > 1023) {
          fail(load,
               "[[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)");
        }
        site.cosine_threshold = static_cast<int32_t>(threshold);
        struct Reg {
          const char* key;
          int32_t& field;
          int32_t fallback;
        };
        const Reg regs[] = {{"object_reg", site.object_reg, c.aspect_cone_object_reg},
                            {"x_reg", site.x_reg, c.aspect_cone_x_reg},
                            {"z_reg", site.z_reg, c.aspect_cone_z_reg},
                            {"y_reg", site.y_reg, c.aspect_cone_y_reg}};
        for (const Reg& r : regs) {
          // The table's register is written first and then replaced if the entry names its own, so
          // each of the four can be overridden separately.
          r.field = r.fallback;
          if (const Value* v = find(entry, r.key)) {
            r.field = cone_int(load, *v, 0, 31,
                               fmt::format("[[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", r.key));
          }
        }
        if (const Value* v = find(entry, "queue_guard")) site.queue_guard = bool_of(*v);
        if (site.address % 4 != 0) {
          fail(load, fmt::format("aspect-cone address 0x{:08X} is not instruction-aligned", site.address));
        }
      });
}

void read_aspect_cone(Load& load, const Value& cone) {
  GameConfig& c = load.config;
  const uint32_t forward = hex_of(at(cone, "forward_addr"), "widescreen.cull.aspect_cone.forward_addr");
  const Value& type_offset = at(cone, "object_type_offset");
  // The list is in the order object, x, z, y, so index 2 is z and index 3 is y. The range tests
  // further down take y before z and therefore use index 3 before index 2.
  const Value* regs[] = {&at(cone, "object_reg"), &at(cone, "x_reg"), &at(cone, "z_reg"), &at(cone, "y_reg")};
  // Optional integers: a value of another type is ignored.
  int64_t hysteresis = 0;
  int64_t reserve = 0;
  const Value* h = find(cone, "hysteresis_pixels");
  const Value* r = find(cone, "queue_reserve");
  // False only for an integer that does not fit in 64 bits. An absent key or another type gives
  // true and leaves the number at 0. The verdict is kept until the register checks are done, so
  // that a bad register is reported first.
  const bool hysteresis_exact = !(h && h->is_integer()) || exact_integer(*h, hysteresis);
  const bool reserve_exact = !(r && r->is_integer()) || exact_integer(*r, reserve);

  c.aspect_cone_object_type_offset =
      cone_int(load, type_offset, 0, 65535, "[widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]");
  // Tested in the order object, x, y, z; one message for all four.
  constexpr const char* kRegMessage = "[widescreen.cull.aspect_cone] register indices must be in [0, 31]";
  c.aspect_cone_object_reg = cone_int(load, *regs[0], 0, 31, kRegMessage);
  c.aspect_cone_x_reg = cone_int(load, *regs[1], 0, 31, kRegMessage);
  c.aspect_cone_y_reg = cone_int(load, *regs[3], 0, 31, kRegMessage);
  c.aspect_cone_z_reg = cone_int(load, *regs[2], 0, 31, kRegMessage);
  if (!hysteresis_exact || !reserve_exact || hysteresis < 0 || hysteresis > 256 || reserve < 0 || reserve > 256) {
    fail(load, "[widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]");
  }
  c.aspect_cone_hysteresis_pixels = static_cast<int32_t>(hysteresis);
  c.aspect_cone_queue_reserve = static_cast<int32_t>(reserve);
  // A halfword load or store on MIPS needs an even address. The queue count addresses below follow
  // the same rule.
  if (forward % 2 != 0) fail(load, "[widescreen.cull.aspect_cone] forward_addr must be halfword-aligned");
  c.aspect_cone_forward_addr = forward;

  const auto& counts = triple(load, cone, "queue_count_addrs");
  for (size_t i = 0; i < 3; ++i) {
    c.aspect_cone_queue_count_addrs[i] = hex_of(counts[i], "widescreen.cull.aspect_cone.queue_count_addrs");
  }
  const auto& capacities = triple(load, cone, "queue_capacities");
  // The capacities stay in 64 bits until their range has been tested, since an early cast to 32
  // bits could turn a huge number into an acceptable one. They reach the record only in the last
  // loop.
  int64_t capacity[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    // A literal beyond 64 bits saturates: a negative one fails here, a
    // positive one fails the capacity range below.
    exact_integer(capacities[i], capacity[i]);
    if (capacity[i] < 0) fail(load, "[widescreen.cull.aspect_cone] queue_capacities values must be non-negative");
  }
  const auto& masks = triple(load, cone, "queue_type_masks");
  for (size_t i = 0; i < 3; ++i) {
    c.aspect_cone_queue_type_masks[i] = hex_of(masks[i], "widescreen.cull.aspect_cone.queue_type_masks");
  }
  const auto& m = c.aspect_cone_queue_type_masks;
  // Runs after all three lists are read and takes one queue at a time, so every rule is tested for
  // queue 0 before any for queue 1.
  for (size_t i = 0; i < 3; ++i) {
    if (c.aspect_cone_queue_count_addrs[i] % 2 != 0) {
      fail(load, "[widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned");
    }
    if (capacity[i] < 1 || capacity[i] > 32767) {
      fail(load, "[widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]");
    }
    // The reserve must be below each capacity, not just the largest. With capacities 32, 64 and
    // 16, a reserve of 16 passes the first two queues and fails on the third.
    if (reserve >= capacity[i]) {
      fail(load, "[widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity");
    }
    c.aspect_cone_queue_capacities[i] = static_cast<int32_t>(capacity[i]);
    // Each mask is compared with the ones before it, which covers all three pairs. Masks 0x1, 0x6
    // and 0x4 pass at queue 1 and fail at queue 2, because 0x4 & 0x7 is not zero. A zero mask
    // overlaps nothing and is accepted.
    if ((i == 1 && (m[0] & m[1]) != 0) || (i == 2 && (m[2] & (m[0] | m[1])) != 0)) {
      fail(load, "[widescreen.cull.aspect_cone] queue_type_masks must not overlap");
    }
  }
  const Value* sites = find(cone, "sites");
  if (!sites || sites->as_array().empty()) {
    fail(load, "[widescreen.cull.aspect_cone] requires at least one [[...sites]] entry");
  }
  read_cone_sites(load, *sites);
}

int32_t guard(const Load& load, const Value& cull, const char* key) {
  const Value* v = find(cull, key);
  // The caller assigns the result unconditionally, so an absent key sets the guard to 0 whatever
  // the field held before. Most other keys in this table leave their field alone when absent.
  if (!v) return 0;
  return cone_int(load, *v, 0, 256, fmt::format("[widescreen.cull] {} must be in [0, 256]", key));
}

void read_cull(Load& load, const Value& cull) {
  GameConfig& c = load.config;
  constexpr std::string_view kCull = "widescreen.cull";
  hex_list(cull, "bias_sites", kCull, c.bias_sites);
  hex_list(cull, "range_sites", kCull, c.range_sites);
  hex_list(cull, "a1_sites", kCull, c.a1_sites);
  hex_list(cull, "screen_x_sites", kCull, c.screen_x_sites);
  hex_list(cull, "slti_sites", kCull, c.slti_sites);
  hex_list(cull, "slti_lower_sites", kCull, c.slti_lower_sites);
  hex_list(cull, "bltz_sites", kCull, c.bltz_sites);
  hex_list(cull, "negsub_sites", kCull, c.negsub_sites);
  hex_list(cull, "vxrange_sites", kCull, c.vxrange_sites);
  hex_list(cull, "depth_sites", kCull, c.depth_sites);
  hex_list(cull, "plane_nx_sites", kCull, c.plane_nx_sites);
  hex_list(cull, "xclip_load_sites", kCull, c.xclip_load_sites);
  // These lists go to fields of their own and are not merged with the flat lists above, so a file
  // may use both kinds side by side.
  if (const Value* semantic = find(cull, "semantic")) {
    constexpr std::string_view kSemantic = "widescreen.cull.semantic";
    hex_list(*semantic, "screen_bias_sites", kSemantic, c.screen_bias_sites);
    hex_list(*semantic, "world_range_sites", kSemantic, c.world_range_sites);
    hex_list(*semantic, "left_edge_sites", kSemantic, c.left_edge_sites);
    hex_list(*semantic, "masked_screen_x_sites", kSemantic, c.masked_screen_x_sites);
    hex_list(*semantic, "frustum_plane_x_sites", kSemantic, c.frustum_plane_x_sites);
    hex_list(*semantic, "signed_screen_x_sites", kSemantic, c.signed_screen_x_sites);
    hex_list(*semantic, "depth_bound_sites", kSemantic, c.depth_bound_sites);
    hex_list(*semantic, "xclip_bound_load_sites", kSemantic, c.xclip_bound_load_sites);
  }
  hex_list(cull, "nclip_keep_sites", kCull, c.nclip_keep_sites);
  hex_list(cull, "nclip_exact_sites", kCull, c.nclip_exact_sites);
  hex_list(cull, "branch_keep_sites", kCull, c.branch_keep_sites);
  if (const Value* v = find(cull, "keep")) read_keep_sites(load, *v);
  if (const Value* v = find(cull, "angle")) read_angle_sites(load, *v);
  if (const Value* v = find(cull, "aspect_cone")) read_aspect_cone(load, *v);
  c.guard_pixels = guard(load, cull, "guard_pixels");
  c.activation_guard_pixels = guard(load, cull, "activation_guard_pixels");
  // A present list replaces the default one entirely.
  if (const Value* v = find(cull, "screen_w_imms")) {
    // append_hex_list only adds, so without this clear the defaults would stay in front of the
    // file's values. An empty array leaves no immediates at all.
    c.screen_w_imms.clear();
    append_hex_list(*v, "widescreen.cull.screen_w_imms", c.screen_w_imms);
  }
  if (const Value* v = find(cull, "screen_h_imms")) {
    c.screen_h_imms.clear();
    append_hex_list(*v, "widescreen.cull.screen_h_imms", c.screen_h_imms);
  }
  read_bool(cull, "auto_screen_x", c.auto_screen_x);
  read_bool(cull, "auto_backdrop", c.auto_backdrop);
}

// Callers pass the field's current value as `fallback`, so an absent key keeps the default. Zero
// is refused, which the power-of-two test on ring_cols relies on. No Load is available here, so
// the message carries no file path.
uint32_t bg2d_positive(const Value& bg, const char* key, uint32_t fallback) {
  const Value* v = find(bg, key);
  if (!v) return fallback;
  int64_t value = 0;
  if (!integer_in(*v, 1, 0xFFFFFFFF, value)) {
    throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
  }
  return static_cast<uint32_t>(value);
}

void read_bg2d(GameConfig& c, const Value& bg) {
  struct Word {
    const char* key;
    uint32_t& field;
  };
  const Word words[] = {
      {"count_site", c.bg2d_count_site},
      {"startcol_site", c.bg2d_startcol_site},
      {"startx_site", c.bg2d_startx_site},
      {"stream_left_site", c.bg2d_stream_left_site},
      {"stream_right_site", c.bg2d_stream_right_site},
      {"bufbase_site", c.bg2d_bufbase_site},
      {"cap_site", c.bg2d_cap_site},
      {"layer_base", c.bg2d_layer_base},
      {"ring_base", c.bg2d_ring_base},
      {"map_size_addr", c.bg2d_map_size_addr},
      {"layer_stride_addr", c.bg2d_layer_stride_addr},
  };
  // Rows are read in the order of the list above, which decides the first error. The references
  // write straight into the record, and a key that is absent leaves its word alone.
  for (const Word& w : words) {
    if (const Value* v = find(bg, w.key)) w.field = hex_of(*v, fmt::format("widescreen.bg2d.{}", w.key));
  }
  c.bg2d_ring_cols = bg2d_positive(bg, "ring_cols", c.bg2d_ring_cols);
  c.bg2d_layer_count = bg2d_positive(bg, "layer_count", c.bg2d_layer_count);
  c.bg2d_layer_struct_stride = bg2d_positive(bg, "layer_struct_stride", c.bg2d_layer_struct_stride);
  c.bg2d_packet_cap = bg2d_positive(bg, "packet_cap", c.bg2d_packet_cap);
  // A power of two has a single bit set, so clearing its lowest bit leaves zero: 32 & 31 is 0,
  // while 24 & 23 is 16 and fails. Zero would pass this test, but bg2d_positive has already
  // refused a stated zero. The test also covers the default when the key is absent.
  if ((c.bg2d_ring_cols & (c.bg2d_ring_cols - 1)) != 0) {
    throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
  }
  if (const Value* v = find(bg, "init_func")) c.bg2d_init_func = hex_of(*v, "widescreen.bg2d.init_func");
}

void read_widescreen_keys(Load& load, const Value& ws) {
  GameConfig& c = load.config;
  hex_list(ws, "sprite_tag_funcs", "widescreen", c.sprite_tag_funcs);
  if (const Value* v = find(ws, "sprite_anchor_addr"))
    c.sprite_anchor_addr = hex_of(*v, "widescreen.sprite_anchor_addr");
  // Tested once both keys have been read, with address 0 standing for not set. The reverse is
  // allowed: an anchor address without any functions is accepted.
  if (!c.sprite_tag_funcs.empty() && c.sprite_anchor_addr == 0) {
    fail(load, "[widescreen] sprite_tag_funcs requires sprite_anchor_addr");
  }
  read_bool(ws, "hud_sprt_squash", c.hud_sprt_squash);
  read_bool(ws, "auto_ui_squash", c.auto_ui_squash);
  read_bool(ws, "full_2d", c.full_2d);
  read_bool(ws, "gte_game_mode", c.gte_game_mode);
  read_bool(ws, "precise_nclip", c.precise_nclip);

  const Value* state_addr = find(ws, "gameplay_state_addr");
  const Value* state_values = find(ws, "gameplay_state_values");
  // True when exactly one of the two is present. Past this point a non-null state_addr means
  // state_values is non-null too, which the dereference below depends on.
  if ((state_addr == nullptr) != (state_values == nullptr)) {
    fail(load, "[widescreen] gameplay_state_addr and gameplay_state_values must be set together");
  }
  if (state_addr) {
    c.gameplay_state_addr = hex_of(*state_addr, "widescreen.gameplay_state_addr");
    append_hex_list(*state_values, "widescreen.gameplay_state_values", c.gameplay_state_values);
    if (c.gameplay_state_values.empty()) fail(load, "[widescreen] gameplay_state_values must not be empty");
  }

  read_bool(ws, "native_wide", c.native_wide);
  read_bool(ws, "nw_hud_corners", c.nw_hud_corners);
  const Value* lo = find(ws, "nw_left_hud_packet_lo");
  const Value* hi = find(ws, "nw_left_hud_packet_hi");
  if ((lo == nullptr) != (hi == nullptr)) {
    fail(load, "[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together");
  }
  if (lo) {
    c.nw_left_hud_packet_lo = hex_of(*lo, "widescreen.nw_left_hud_packet_lo");
    c.nw_left_hud_packet_hi = hex_of(*hi, "widescreen.nw_left_hud_packet_hi");
    // The addresses are compared as written, segment bits included, so both ends should use the
    // same segment. Equal ends are refused as an empty range.
    if (c.nw_left_hud_packet_lo >= c.nw_left_hud_packet_hi) {
      fail(load, "[widescreen] nw_left_hud_packet range is empty or reversed");
    }
  }
  read_bool(ws, "nw_backdrop", c.nw_backdrop);
  read_bool(ws, "clear_reveal", c.clear_reveal);
  read_bool(ws, "nw_flat_backdrop", c.nw_flat_backdrop);
  read_bool(ws, "nw_phase_backdrop", c.nw_phase_backdrop);
  read_bool(ws, "nw_textured_edges", c.nw_textured_edges);
  if (const Value* v = find(ws, "nw_textured_edge_scale")) {
    int64_t scale = 0;
    // Zero is let through on its own, apart from the 100..400 range: 0 and 150 are stored, 50 and
    // 401 fail. An integer that does not fit in 64 bits fails on the first condition.
    if (!exact_integer(*v, scale) || (scale != 0 && (scale < 100 || scale > 400))) {
      fail(load, "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]");
    }
    c.nw_textured_edge_scale = static_cast<int32_t>(scale);
  }
  read_bool(ws, "nw_full_mirror", c.nw_full_mirror);
  if (const Value* v = find(ws, "signed_x_bound")) read_signed_bounds(load, *v);
  read_bool(ws, "offer", c.offer);
  read_bool(ws, "offer_ultrawide", c.offer_ultrawide);
  read_bool(ws, "adaptive_view", c.adaptive_view);
}

}  // namespace

// Without a [widescreen] table the record keeps its defaults and no rule is tested. The table's
// own keys come before its sub-tables, so a bad one is reported ahead of any error in cull, bg2d,
// backdrop or dome.
void read_widescreen(Load& load) {
  const Value* ws = find(load.root, "widescreen");
  if (!ws) return;
  GameConfig& c = load.config;
  read_widescreen_keys(load, *ws);
  if (const Value* cull = find(*ws, "cull")) read_cull(load, *cull);
  if (const Value* bg = find(*ws, "bg2d")) read_bg2d(c, *bg);
  if (const Value* backdrop = find(*ws, "backdrop")) {
    hex_list(*backdrop, "x_sites", "widescreen.backdrop", c.backdrop_x_sites);
    hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop", c.backdrop_unsquash_funcs);
  }
  if (const Value* dome = find(*ws, "dome")) hex_list(*dome, "call_sites", "widescreen.dome", c.dome_call_sites);
}

}  // namespace CorvaneV4::game_toml
