// Overlay code-generation configuration hash (see overlay_codegen_hash.h).
// The stream's layout is a file format of sorts: cached overlays built by
// earlier runs are found by it, so its order and texts must not change.
#include "config/overlay_codegen_hash.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

namespace CorvaneV4 {
namespace {

// Reduces the parts of a GameConfig that it reads to one 32-bit value. The data passes through a
// single running FNV-1a state as a byte stream of labels, counts and words, so a field's place in
// the stream matters as much as its value. Site lists are sorted on copies first, which keeps
// their order in the configuration from changing the result. overlay_codegen_config_hash sets the
// order of the stream, and record_list serves the sites that carry more than an address.
class Fnv1a {
 public:
  // The XOR comes before the multiplication, as FNV-1a requires, and the unsigned product wraps
  // modulo 2^32.
  void byte(uint8_t b) { state_ = (state_ ^ b) * 0x01000193u; }
  void text(std::string_view s) {
    for (const char c : s) byte(static_cast<uint8_t>(c));
    // The closing zero byte marks where a text ends, so "ab" then "c" hashes a different stream
    // from "a" then "bc".
    byte(0);
  }
  void u32(uint32_t v) {
    // Goes from the low byte up by shifting, so the result doesn't depend on the host's byte
    // order: 0x01020304 enters as 04, 03, 02, 01.
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void flag(bool v) { u32(v ? 1 : 0); }
  // A plain list: sorted, duplicates removed, then counted.
  void list(std::string_view name, std::vector<uint32_t> values) {
    text(name);
    std::sort(values.begin(), values.end());
    // unique only drops neighbours, so it relies on the sort above. {8, 4, 8} enters the hash as
    // count 2, then 4 and 8.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    u32(static_cast<uint32_t>(values.size()));
    for (const uint32_t v : values) u32(v);
  }
  uint32_t value() const { return state_; }

 private:
  uint32_t state_ = 0x811C9DC5u;
};

// Hashes a label, the record count and then the records in key order. Repeats stay in and count,
// unlike in Fnv1a::list. The sort isn't stable, so key must cover each field that emit writes;
// otherwise records with equal keys could be emitted in either order and change the value.
template <typename Record, typename Key, typename Emit>
void record_list(Fnv1a& h, std::string_view name, std::vector<Record> records, Key key, Emit emit) {
  h.text(name);
  h.u32(static_cast<uint32_t>(records.size()));
  std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) { return key(a) < key(b); });
  for (const Record& r : records) emit(r);
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
  Fnv1a h;
  h.text("corvane-overlay-config-v1");
  // The pairs refer to the vectors in c without copying them; the copy that gets sorted is made by
  // the by-value parameter of list. An empty list still adds its label and a zero count.
  const std::pair<std::string_view, const std::vector<uint32_t>&> lists[] = {
      {"sprite_tag_funcs", c.sprite_tag_funcs},
      {"mod_function_entry_funcs", c.mod_function_entry_funcs},
      {"cull_bias", c.bias_sites},
      {"cull_range", c.range_sites},
      {"cull_a1", c.a1_sites},
      {"cull_screen_x", c.screen_x_sites},
      {"cull_slti", c.slti_sites},
      {"cull_slti_lower", c.slti_lower_sites},
      {"cull_bltz", c.bltz_sites},
      {"cull_negsub", c.negsub_sites},
      {"cull_vxrange", c.vxrange_sites},
      {"cull_depth", c.depth_sites},
      {"cull_plane_nx", c.plane_nx_sites},
      {"cull_xclip_load", c.xclip_load_sites},
      {"cull_semantic_screen_bias", c.screen_bias_sites},
      {"cull_semantic_world_range", c.world_range_sites},
      {"cull_semantic_left_edge", c.left_edge_sites},
      {"cull_semantic_masked_screen_x", c.masked_screen_x_sites},
      {"cull_semantic_frustum_plane_x", c.frustum_plane_x_sites},
      {"cull_semantic_signed_screen_x", c.signed_screen_x_sites},
      {"cull_semantic_depth_bound", c.depth_bound_sites},
      {"cull_semantic_xclip_bound", c.xclip_bound_load_sites},
      {"cull_nclip_keep", c.nclip_keep_sites},
      {"cull_nclip_exact", c.nclip_exact_sites},
      {"cull_branch_keep", c.branch_keep_sites},
      {"cull_w_imms", c.screen_w_imms},
      {"cull_h_imms", c.screen_h_imms},
      {"backdrop_x", c.backdrop_x_sites},
      {"backdrop_unsquash", c.backdrop_unsquash_funcs},
  };
  for (const auto& [name, values] : lists) h.list(name, values);

  h.text("flags");
  h.flag(c.auto_screen_x);
  h.flag(c.auto_backdrop);
  h.u32(c.bg2d_init_func);
  h.i32(c.guard_pixels);
  h.i32(c.activation_guard_pixels);

  record_list(
      h, "signed_x_bounds", c.signed_x_bound_sites,
      [](const WidescreenSignedBoundSite& s) { return std::tuple(s.address, s.expected); },
      [&](const WidescreenSignedBoundSite& s) {
        h.u32(s.address);
        h.u32(s.expected);
      });
  record_list(
      h, "cull_keep", c.cull_keep_sites,
      [](const WidescreenCullKeepSite& s) {
        // The cast makes result sort as unsigned, so -1 comes after 1. The emitted bits are the
        // same either way.
        return std::tuple(s.address, s.expected, static_cast<uint32_t>(s.result));
      },
      [&](const WidescreenCullKeepSite& s) {
        h.u32(s.address);
        h.u32(s.expected);
        h.i32(s.result);
      });
  record_list(
      h, "cull_angle", c.cull_angle_sites,
      [](const WidescreenAngleSite& s) { return std::tuple(s.address, s.expected); },
      [&](const WidescreenAngleSite& s) {
        h.u32(s.address);
        h.u32(s.expected);
      });
  record_list(
      h, "aspect_cone", c.aspect_cone_sites,
      // Sorted by address and instruction; the other fields only break ties,
      // so equal keys cannot make the value depend on the file's order.
      [](const WidescreenAspectConeSite& s) {
        return std::tuple(s.address, s.expected, s.cosine_threshold, s.object_reg, s.x_reg, s.z_reg, s.y_reg,
                          s.queue_guard);
      },
      [&](const WidescreenAspectConeSite& s) {
        h.u32(s.address);
        h.u32(s.expected);
        h.i32(s.cosine_threshold);
        h.i32(s.object_reg);
        h.i32(s.x_reg);
        h.i32(s.z_reg);
        h.i32(s.y_reg);
        h.flag(s.queue_guard);
      });
  h.u32(c.aspect_cone_forward_addr);
  // These values carry no labels of their own: position alone tells them apart, so swapping two
  // names here changes the hash.
  for (const int32_t v :
       {c.aspect_cone_object_type_offset, c.aspect_cone_object_reg, c.aspect_cone_x_reg, c.aspect_cone_z_reg,
        c.aspect_cone_y_reg, c.aspect_cone_hysteresis_pixels, c.aspect_cone_queue_reserve}) {
    h.i32(v);
  }
  // The three queue arrays are hashed in their stored order, without sorting, so moving an entry
  // to another index changes the value.
  for (const uint32_t v : c.aspect_cone_queue_count_addrs) h.u32(v);
  for (const int32_t v : c.aspect_cone_queue_capacities) h.i32(v);
  for (const uint32_t v : c.aspect_cone_queue_type_masks) h.u32(v);

  // Patches count by physical site: segment aliases of one address hash alike.
  record_list(
      h, "instruction_patches", c.patches,
      [](const ZudeduilerPatch& p) { return std::tuple(p.address & 0x1FFFFFFF, p.expected, p.replacement); },
      [&](const ZudeduilerPatch& p) {
        // The mask must match the one in the sort key. 0x80010000 and 0xA0010000 both enter as
        // 0x00010000, yet they remain two records in the count.
        h.u32(p.address & 0x1FFFFFFF);
        h.u32(p.expected);
        h.u32(p.replacement);
      });

  // This list hashes every entry, repeats included.
  h.text("load_charge_batch");
  h.flag(c.load_charge_batch);
  // Sorted on a copy, but without the duplicate removal of Fnv1a::list: {8, 4, 8} gives count 3,
  // then 4, 8, 8. Calling list here would change the value for such input.
  std::vector<uint32_t> batch = c.load_charge_batch_funcs;
  std::sort(batch.begin(), batch.end());
  h.u32(static_cast<uint32_t>(batch.size()));
  for (const uint32_t v : batch) h.u32(v);
  return h.value();
}

}  // namespace CorvaneV4
