// Corner correspondence between the cached recipe and the current one.
#include "render/native_gpu/motion/native_correspond.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>

#include "render/native_gpu/motion/native_motion_entities.h"

// Equality is exact, without tolerance. Blocks are built from zeroed memory, so a part that is
// absent on both sides compares equal, while the two flags tell an absent part from one whose
// values are 0.
bool native_corner_block_equal(const NativeCornerBlock& a, const NativeCornerBlock& b) {
  return a.x == b.x && a.y == b.y && a.wide_x == b.wide_x && a.wide_y == b.wide_y && a.third_x == b.third_x &&
         a.third_y == b.third_y && a.view_x == b.view_x && a.view_y == b.view_y &&
         a.projection_depth == b.projection_depth && a.depth_value == b.depth_value && a.distance == b.distance &&
         a.has_wide == b.has_wide && a.has_projection == b.has_projection;
}

// One nonzero byte among the six is enough. Such draws get no component of their own, no corner
// records and no place in the group list, so the rest of the correspondence passes over them.
bool native_draw_host_operation(const NativeRecipeDraw& d) {
  static const uint8_t zero[6] = {};
  return memcmp(d.binding_tail, zero, 6) != 0;
}

// Only the first component's id counts, cut to its low 32 bits. A null recipe, an index out of
// range, an unreadable coverage and one without components all give 0.
uint32_t native_temporal_binding_coverage_id(const NativeRecipe* r, uint32_t index) {
  if (!r || index >= r->temporal_count) return 0;
  TemporalCoverageView v{};
  if (!od_render_temporal_coverage_view(&v, r->temporal[index].coverage) || !v.header->component_count) return 0;
  return uint32_t(v.components[0].component_id);
}

bool native_batch_material_duplicate(const NativeBatchMaterial& a, const NativeBatchMaterial& b) {
  return a.material == b.material && a.motion_index == b.motion_index && a.binding_word == b.binding_word &&
         a.word == b.word && a.byte == b.byte;
}

// The struct is zeroed after its arrays are freed, so a second call frees only null pointers. The
// build calls this on failure too, when some of the arrays may not have been allocated yet.
void native_correspondence_free(NativeCorrespondence* c) {
  if (!c) return;
  free(c->pairs);
  free(c->components);
  free(c->corner_pair);
  free(c->draw_component);
  free(c->offsets);
  memset(c, 0, sizeof *c);
}

// Two walks: the first finds the root, the second points every entry on the way straight at it,
// which keeps later lookups short. With parents 5 -> 3 -> 1, asking for 5 returns 1 and leaves 5
// -> 1. Roots are their own parents; without that the first walk would not end.
uint32_t native_component_root(NativeComponent* comps, uint32_t i) {
  uint32_t root = i;
  while (comps[root].parent != root) root = comps[root].parent;
  while (comps[i].parent != root) {
    const uint32_t next = comps[i].parent;
    comps[i].parent = root;
    i = next;
  }
  return root;
}

// Needs the order that build_components sorts by: key, group, coverage id, temporal key. The entry
// with the last two at 0 is then the first of its key and group, so looking at the lower bound
// alone is enough. Joining components changes only their parents, so the search stays valid
// afterwards.
int32_t native_component_find(const NativeComponent* comps, uint32_t count, uint64_t key, uint32_t group) {
  uint32_t lo = 0, hi = count;
  while (lo < hi) {  // first entry not below (key, group, 0, 0)
    const uint32_t mid = lo + (hi - lo) / 2;
    const NativeComponent& c = comps[mid];
    const bool below = c.key != key ? c.key < key : c.group < group;
    if (below) lo = mid + 1;
    else hi = mid;
  }
  // A component of the same key and group that carries a coverage id or temporal key is not
  // accepted: batch primitives are entered with 0 in both.
  if (lo < count && comps[lo].key == key && comps[lo].group == group && comps[lo].coverage_id == 0 &&
      comps[lo].temporal_key == 0)
    return int32_t(lo);
  return -1;
}

// A lower-bound search followed by an exact comparison. It relies on the anchors being ordered by
// component id, then key, then sub key, the last two as signed numbers; another order would make
// it miss anchors that are there.
const TemporalCoverageAnchor* native_coverage_anchor_find(const TemporalCoverageView* v, uint64_t temporal_key,
                                                          int32_t key, int32_t sub_key) {
  if (!v || !v->header || !v->anchors) return nullptr;
  auto less = [](const TemporalCoverageAnchor& a, uint64_t t, int32_t k, int32_t s) {
    if (a.component_id != t) return a.component_id < t;
    if (int32_t(a.key) != k) return int32_t(a.key) < k;
    return int32_t(a.sub_key) < s;
  };
  uint32_t lo = 0, hi = v->header->anchor_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (less(v->anchors[mid], temporal_key, key, sub_key)) lo = mid + 1;
    else hi = mid;
  }
  if (lo < v->header->anchor_count) {
    const TemporalCoverageAnchor& a = v->anchors[lo];
    if (a.component_id == temporal_key && int32_t(a.key) == key && int32_t(a.sub_key) == sub_key) return &a;
  }
  return nullptr;
}

// Follows the parents without shortening them, because the correspondence is const here. Only a
// root's flag has meaning, since classify sets it on no other entry. A draw without a component is
// not interpolable.
bool native_draw_interpolable(const NativeCorrespondence* c, uint32_t draw) {
  if (!c || !c->components || draw >= c->draw_count) return false;
  uint32_t i = c->draw_component[draw];
  if (i == NATIVE_NO_INDEX) return false;
  while (c->components[i].parent != i) i = c->components[i].parent;
  return c->components[i].interpolable != 0;
}

// ---- Radix sort ---------------------------------------------------------------

namespace {

static_assert(std::endian::native == std::endian::little, "key bytes are read from the fields' memory");

// The 28 key bytes of a record, least significant first: corner id, group,
// temporal key, coverage id, key.
inline void key_bytes(const NativeCornerRecord* r, uint8_t out[28]) {
  memcpy(out, &r->corner_id, 4);
  memcpy(out + 4, &r->group, 4);
  memcpy(out + 8, &r->temporal_key, 8);
  memcpy(out + 16, &r->coverage_id, 4);
  memcpy(out + 20, &r->key, 8);
}

// The key bytes in which some record differs from the first, ascending;
// every other byte is shared by all records and needs no pass.
uint32_t differing_bytes(NativeCornerRecord* const* recs, uint32_t n, uint8_t out[28]) {
  // Each field collects by OR its XOR against the first record, so a bit is set exactly when some
  // record differs from the first in it. If the corner ids are 1, 2 and 3 and all else is equal,
  // only byte 0 is listed and one pass sorts the records.
  const NativeCornerRecord* f = recs[0];
  uint64_t key = 0, temporal = 0;
  uint32_t coverage = 0, group = 0, corner = 0;
  for (uint32_t i = 1; i < n; ++i) {
    const NativeCornerRecord* r = recs[i];
    key |= r->key ^ f->key, temporal |= r->temporal_key ^ f->temporal_key;
    coverage |= r->coverage_id ^ f->coverage_id, group |= r->group ^ f->group, corner |= r->corner_id ^ f->corner_id;
  }
  // The collected bits go through key_bytes like a record, so the byte numbers found here agree
  // with those the sort passes read.
  NativeCornerRecord mask{};
  mask.key = key, mask.temporal_key = temporal, mask.coverage_id = coverage, mask.group = group, mask.corner_id = corner;
  uint8_t bytes[28];
  key_bytes(&mask, bytes);
  uint32_t count = 0;
  for (uint8_t b = 0; b < 28; ++b)
    if (bytes[b]) out[count++] = b;
  return count;
}

// A record with up to eight of its key bytes packed, the first in the low byte.
struct SortItem {
  uint64_t digits;
  NativeCornerRecord* record;
};

// Two arrays of n items, kept per thread between sorts; null when they
// cannot be had.
SortItem* sort_items(uint32_t n) {
  struct Buffer {
    SortItem* items = nullptr;
    uint32_t capacity = 0;
    ~Buffer() { free(items); }
  };
  static thread_local Buffer buffer;
  // The capacity counts the items of one half, while the allocation holds two halves. When realloc
  // fails, the old block stays with the buffer and is still freed at thread exit.
  if (n > buffer.capacity) {
    SortItem* grown = static_cast<SortItem*>(realloc(buffer.items, size_t(n) * 2 * sizeof(SortItem)));
    if (!grown) return nullptr;
    buffer.items = grown, buffer.capacity = n;
  }
  return buffer.items;
}

// One pass per differing byte, over the pointers themselves (when no items
// can be allocated).
void pointer_passes(NativeCornerRecord** recs, NativeCornerRecord** scratch, uint32_t n, const uint8_t* active,
                    uint32_t active_count) {
  NativeCornerRecord** src = recs;
  NativeCornerRecord** dst = scratch;
  uint8_t bytes[28];
  for (uint32_t a = 0; a < active_count; ++a) {
    const uint8_t b = active[a];
    uint32_t count[256] = {};
    for (uint32_t i = 0; i < n; ++i) key_bytes(src[i], bytes), ++count[bytes[b]];
    // Turns the counts into start positions: counts 2, 0, 3 for the first three byte values become
    // 0, 2, 2. Each record placed then moves its value's position on by one, which keeps equal
    // bytes in their earlier order.
    for (uint32_t v = 0, at = 0; v < 256; ++v) {
      const uint32_t k = count[v];
      count[v] = at;
      at += k;
    }
    for (uint32_t i = 0; i < n; ++i) key_bytes(src[i], bytes), dst[count[bytes[b]]++] = src[i];
    std::swap(src, dst);
  }
  // After an odd number of passes the result lies in the scratch array and has to be copied back.
  if (src != recs) memcpy(recs, src, n * sizeof *recs);
}

}  // namespace

// The differing bytes are taken eight at a time, least significant first:
// each group is packed with its record pointer into a 16-byte item, so that
// its passes move items through memory in order instead of reading every
// record through its pointer again. Each pass is stable, so the order is
// the same as one pass per byte over the pointers.
void native_corner_radix_sort(NativeCornerRecord** recs, NativeCornerRecord** scratch, uint32_t n) {
  // Below two records there is nothing to sort, and differing_bytes needs at least one record to
  // compare against.
  if (n < 2) return;
  uint8_t active[28];
  const uint32_t active_count = differing_bytes(recs, n, active);
  if (!active_count) return;
  SortItem* items = sort_items(n);
  // The scratch array is used only on this fallback path, yet callers must always provide n
  // pointers of it.
  if (!items) return pointer_passes(recs, scratch, n, active, active_count);
  uint8_t bytes[28];
  // With 10 differing bytes the first round makes 8 passes and the second 2. Each round packs the
  // records in the order the one before left them; the later, more significant bytes then decide,
  // and ties keep that order.
  for (uint32_t first = 0; first < active_count; first += 8) {
    const uint32_t m = std::min(active_count - first, 8u);
    const uint8_t* group = active + first;
    uint32_t counts[8][256];
    memset(counts, 0, sizeof counts[0] * m);
    SortItem* src = items;
    SortItem* dst = items + n;
    for (uint32_t i = 0; i < n; ++i) {
      key_bytes(recs[i], bytes);
      uint64_t digits = 0;
      for (uint32_t j = 0; j < m; ++j) {
        const uint8_t v = bytes[group[j]];
        digits |= uint64_t(v) << (8 * j);
        // All histograms of the round are counted while packing. That holds for every pass,
        // because a pass only reorders the items and so leaves the number of each byte value
        // unchanged.
        ++counts[j][v];
      }
      src[i] = {digits, recs[i]};
    }
    for (uint32_t j = 0; j < m; ++j) {
      uint32_t* count = counts[j];
      for (uint32_t v = 0, at = 0; v < 256; ++v) {
        const uint32_t k = count[v];
        count[v] = at;
        at += k;
      }
      const uint32_t shift = 8 * j;
      for (uint32_t i = 0; i < n; ++i) {
        const SortItem it = src[i];
        dst[count[(it.digits >> shift) & 0xFF]++] = it;
      }
      std::swap(src, dst);
    }
    // After the last swap src is the half with the sorted items, whether the number of passes was
    // odd or even.
    for (uint32_t i = 0; i < n; ++i) recs[i] = src[i].record;
  }
}

// ---- Correspondence -------------------------------------------------------------

namespace {

// The working state of one native_motion_correspond call. The groups and records are owned here
// and freed at its end; out and counters belong to the caller.
struct Build {
  const NativeRecipe* cached;
  const NativeRecipe* current;
  NativeCorrespondence* out;
  NativeMotionDiagnostics* counters;
  uint32_t* groups = nullptr;
  uint32_t group_count = 0, group_capacity = 0;
  bool groups_collected = false;  // only draws with a motion reference ask
  NativeCornerRecord* records = nullptr;
  uint32_t record_count = 0, record_capacity = 0;
  bool failed = false;
};

NativeCornerBlock corner_block(const NativeRecipe* r, const GpuSemanticVertex& v, int64_t tx, int64_t ty) {
  NativeCornerBlock b{};
  // The draw's translation is taken off every screen position, so a draw that moved only by its
  // translation gives equal blocks in both recipes.
  b.x = int64_t(v.x) - tx;
  b.y = int64_t(v.y) - ty;
  if (v.projective) {
    b.has_wide = 1;
    // The margin is taken off as well, at 65536 units per step: a margin of 40 removes 2621440.
    // Corners of recipes with different margins can then be compared.
    b.wide_x = int64_t(v.projective_payload[0]) - tx - int64_t(r->margin) * 65536;
    b.wide_y = int64_t(v.projective_payload[1]) - ty;
  }
  if (v.in_range) {
    b.has_projection = 1;
    b.view_x = v.view_x, b.view_y = v.view_y;
    b.projection_depth = uint32_t(v.sz);
    b.distance = uint16_t(v.h);
    b.third_x = int64_t(v.ofx) - tx;
    b.third_y = int64_t(v.ofy) - ty;
  }
  // Negative depth values are stored as 0, and phase_offsets interpolates depth only when both
  // sides are at least 1, so 0 stands for no depth.
  b.depth_value = v.native_value > 0 ? uint32_t(v.native_value) : 0;
  return b;
}

// The block an anchor records. Position words 0-1 are the corner's
// position, 2-3 its wide position (tag bit 0); with tag bit 1 the value
// holds the projection view x and y, the weight the projection depth and
// the depth the projection distance. Anchors carry no depth value: the
// corner's own is kept.
NativeCornerBlock anchor_block(const NativeRecipe* r, const TemporalCoverageAnchor& a, uint32_t depth_value) {
  NativeCornerBlock b{};
  b.x = a.position[0], b.y = a.position[1];
  if (a.tag & 1u) {
    b.has_wide = 1;
    // The margin is removed just as in corner_block; anchor_pair compares the two kinds of block
    // for exact equality and would otherwise report a conflict.
    b.wide_x = int64_t(a.position[2]) - int64_t(r->margin) * 65536;
    b.wide_y = a.position[3];
  }
  if (a.tag & 2u) {
    b.has_projection = 1;
    b.view_x = int32_t(a.value[0]), b.view_y = int32_t(a.value[1]);
    b.projection_depth = a.weight;
    b.distance = a.depth;
    b.third_x = a.third_x, b.third_y = a.third_y;
  }
  b.depth_value = depth_value;
  return b;
}

template <class T>
bool grow(T** array, uint32_t* capacity, uint32_t needed, uint32_t step) {
  // A step of 1024 grows in equal steps (1024, 2048, 3072), while other steps double (256, 512,
  // 1024). On failure the old array stays with the caller, who still has to free it. Success may
  // move the array, so pointers into it do not survive a call.
  if (needed <= *capacity) return true;
  uint32_t cap = *capacity ? *capacity : step;
  while (cap < needed) cap = step == 1024 ? cap + step : cap * 2;
  T* grown = static_cast<T*>(realloc(*array, size_t(cap) * sizeof(T)));
  if (!grown) return false;
  *array = grown, *capacity = cap;
  return true;
}

// Compares with the preceding primitive only: materials A, A, B, A count as new at 0, 2 and 3. The
// repeated A costs just one spare entry, since the sort in build_components merges equal keys.
bool batch_primitive_new(const NativeBatch* b, uint32_t p) {
  return p == 0 || !native_batch_material_duplicate(b->materials[p], b->materials[p - 1]);
}

// Step 1: components of the current recipe's draws and batch primitives.
bool build_components(Build& s) {
  const NativeRecipe* cur = s.current;
  NativeCorrespondence* out = s.out;
  uint32_t capacity = cur->draw_count;
  // Counts an upper bound: one component per draw and one per new batch primitive. The filling
  // loop below uses the same test for new primitives, so it cannot write beyond this array.
  for (uint32_t i = 0; i < cur->draw_count; ++i) {
    const NativeBatch* b = cur->draws[i].batch;
    if (b && b->materials)
      for (uint32_t p = 0; p < b->length; ++p) capacity += batch_primitive_new(b, p) ? 1 : 0;
  }
  capacity = std::max(capacity, 1u);
  out->draw_count = cur->draw_count;
  out->components = static_cast<NativeComponent*>(calloc(capacity, sizeof(NativeComponent)));
  out->draw_component = static_cast<uint32_t*>(malloc(std::max(cur->draw_count, 1u) * sizeof(uint32_t)));
  out->corner_pair = static_cast<uint32_t*>(malloc(std::max(cur->draw_count, 1u) * 6 * sizeof(uint32_t)));
  if (!out->components || !out->draw_component || !out->corner_pair) return false;
  // Bytes of 0xFF make every entry read as NATIVE_NO_INDEX, so draws without a component and
  // corners without a pair are marked from the start.
  memset(out->draw_component, 0xFF, std::max(cur->draw_count, 1u) * sizeof(uint32_t));
  memset(out->corner_pair, 0xFF, std::max(cur->draw_count, 1u) * 6 * sizeof(uint32_t));

  NativeComponent* recs = out->components;
  uint32_t n = 0;
  for (uint32_t i = 0; i < cur->draw_count; ++i) {
    const NativeRecipeDraw& d = cur->draws[i];
    if (!native_draw_host_operation(d) && native_draw_keyed(d) && d.semantic.interpolation_id != 0)
      recs[n++] = {d.semantic.interpolation_scene,
                   d.temporal_key,
                   native_draw_coverage_id(cur, d),
                   d.semantic.interpolation_id,
                   int32_t(i),
                   0,
                   0,
                   0,
                   0,
                   0};
    const NativeBatch* b = d.batch;
    if (b && b->materials)
      for (uint32_t p = 0; p < b->length; ++p) {
        const NativeBatchMaterial& m = b->materials[p];
        if (batch_primitive_new(b, p) && native_batch_material_word0(m) && m.word)
          recs[n++] = {native_batch_material_word0(m), 0, 0, m.word, -1, 0, 0, 0, 0, 0};
      }
  }
  auto less = [](const NativeComponent& a, const NativeComponent& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.group != b.group) return a.group < b.group;
    if (a.coverage_id != b.coverage_id) return a.coverage_id < b.coverage_id;
    if (a.temporal_key != b.temporal_key) return a.temporal_key < b.temporal_key;
    // Batch primitives carry -1, which as an unsigned number sorts after every real draw. A merged
    // component therefore keeps its lowest draw index, and -1 only when no draw belongs to it.
    return uint32_t(a.first_draw) < uint32_t(b.first_draw);
  };
  std::sort(recs, recs + n, less);
  uint32_t count = 0;
  // Merges equal neighbours in place. The write position never passes the read position, and the
  // entry is copied first, so nothing unread is overwritten. Each kept entry begins as its own
  // root, and every draw learns the index of the entry it fell into.
  for (uint32_t i = 0; i < n; ++i) {
    const NativeComponent r = recs[i];
    const bool same = count && recs[count - 1].key == r.key && recs[count - 1].group == r.group &&
                      recs[count - 1].coverage_id == r.coverage_id && recs[count - 1].temporal_key == r.temporal_key;
    if (!same) {
      recs[count] = r;
      recs[count].parent = count;
      ++count;
    }
    if (r.first_draw >= 0) out->draw_component[r.first_draw] = count - 1;
  }
  out->component_count = count;
  return true;
}

// Step 2: groups of the corners of unbound keyed draws in both recipes.
// Only the corners of draws with a motion reference consult them, so they
// are collected when the first such draw is met.
bool collect_groups(Build& s) {
  if (s.groups_collected) return true;
  s.groups_collected = true;
  for (const NativeRecipe* r : {s.cached, s.current})
    for (uint32_t i = 0; r && i < r->draw_count; ++i) {
      const NativeRecipeDraw& d = r->draws[i];
      if (native_draw_has_motion(d) || native_draw_host_operation(d) || !native_draw_keyed(d) ||
          !d.semantic.triangle_count)
        continue;
      for (uint32_t t = 0; t < d.semantic.triangle_count && t < 2; ++t)
        for (const GpuSemanticVertex& v : d.semantic.triangles[t].v) {
          if (!v.corner_identity_set || !v.corner_id) continue;
          // The array holds corner_id values, which become the group field of the corner records.
          // Duplicates may stay in it: the binary search in group_listed asks only whether a value
          // occurs, and needs just the sort at the end.
          if (!grow(&s.groups, &s.group_capacity, s.group_count + 1, 1024)) return false;
          s.groups[s.group_count++] = v.corner_id;
        }
    }
  std::sort(s.groups, s.groups + s.group_count);
  return true;
}

bool group_listed(const Build& s, uint32_t g) { return std::binary_search(s.groups, s.groups + s.group_count, g); }


// Step 3: the corner records of one recipe.
bool collect_corners(Build& s, const NativeRecipe* r, uint8_t side) {
  // Side 0 is the cached recipe, side 1 the current one. Only current corners get a component, so
  // build_components must have run before side 1 is collected.
  NativeCorrespondence* out = s.out;
  for (uint32_t i = 0; i < r->draw_count; ++i) {
    const NativeRecipeDraw& d = r->draws[i];
    if (native_draw_host_operation(d) || !native_draw_keyed(d)) continue;
    const bool motion = native_draw_has_motion(d);
    if (motion && !collect_groups(s)) return false;
    // An empty group list means no unbound keyed draw in either recipe offers a corner to meet, so
    // none of this draw's corners could pass the filter.
    if (motion && !s.group_count) continue;
    // Returns true for a corner it leaves out as well; false means only that memory ran out, and
    // ends the whole build.
    auto take = [&](const GpuSemanticVertex& v, uint64_t key, int64_t tx, int64_t ty, uint32_t slot,
                    int32_t component) -> bool {
      if (!v.corner_identity_set || !v.corner_id || !key) return true;
      // A current corner without a component has no root to join. Dropping it here lets
      // build_pairs use the component index of every current record unchecked.
      if (side == 1 && component < 0) return true;
      if (motion && !group_listed(s, v.corner_id)) return true;
      if (!grow(&s.records, &s.record_capacity, s.record_count + 1, 256)) return false;
      NativeCornerRecord& c = s.records[s.record_count++];
      c.key = key;
      c.temporal_key = d.temporal_key;
      c.coverage_id = native_draw_coverage_id(r, d);
      c.group = v.corner_id;
      c.corner_id = v.corner_number;
      c.draw = i;
      c.slot = slot;
      c.component = side == 1 ? component : -1;
      c.block = corner_block(r, v, tx, ty);
      c.side = side;
      return true;
    };
    if (d.batch) {
      const NativeBatch* b = d.batch;
      if (!b->materials) continue;
      for (uint32_t p = 0; p < b->length; ++p) {
        // Batch corners find their component through the primitive's material. They use no
        // translation and have no slot, so they can join components and take part in pairs but are
        // not entered in corner_pair.
        const NativeBatchMaterial& m = b->materials[p];
        const uint64_t key = native_batch_material_word0(m);
        const int32_t comp = side == 1 ? native_component_find(out->components, out->component_count, key, m.word) : -1;
        for (const GpuSemanticVertex& v : b->entries[p].triangle.v)
          if (!take(v, key, 0, 0, NATIVE_NO_INDEX, comp)) return false;
      }
      continue;
    }
    const int32_t comp = side == 1 && out->draw_component[i] != NATIVE_NO_INDEX ? int32_t(out->draw_component[i]) : -1;
    // Slots run from 0 to 5, three for each of at most two triangles. Corner 1 of the second
    // triangle in draw 4 has slot 4 and is found at corner_pair[4 * 6 + 4], entry 28.
    for (uint32_t t = 0; t < d.semantic.triangle_count && t < 2; ++t)
      for (uint32_t k = 0; k < 3; ++k)
        if (!take(d.semantic.triangles[t].v[k], d.semantic.interpolation_scene, d.translation[0], d.translation[1],
                  t * 3 + k, comp))
          return false;
  }
  return true;
}

bool same_run(const NativeCornerRecord* a, const NativeCornerRecord* b) {
  return a->key == b->key && a->coverage_id == b->coverage_id && a->temporal_key == b->temporal_key &&
         a->group == b->group && a->corner_id == b->corner_id;
}

bool usable_flags(const NativeCornerBlock& a, const NativeCornerBlock& b) {
  if (a.has_wide != b.has_wide || a.has_projection != b.has_projection) return false;
  // The projection is recomputed by dividing by an interpolated depth, so both depths must be
  // above 0. The signed cast also turns away values of 2^31 and more.
  if (a.has_projection)
    return a.distance && b.distance && int32_t(a.projection_depth) > 0 && int32_t(b.projection_depth) > 0;
  return true;
}

// The anchored blocks of a temporal run: both coverages must hold the
// corner's anchor and agree with the corners seen.
void anchor_pair(Build& s, const NativeCornerRecord* current_corner, bool has_cached, bool* conflict,
                 NativeCornerPair* pair, bool* candidate) {
  const NativeRecipeDraw& d = s.current->draws[current_corner->draw];
  TemporalCoverageView cached_cov{};
  // Returning early leaves both candidate and conflict false: the pair is unusable, but it is not
  // counted as conflicting.
  if (!native_publication_history_valid(s.cached, s.current, d.temporal_key, d.temporal_index, &cached_cov)) return;
  TemporalCoverageView current_cov{};
  if (d.temporal_index >= s.current->temporal_count ||
      !od_render_temporal_coverage_view(&current_cov, s.current->temporal[d.temporal_index].coverage))
    return;
  const TemporalCoverageAnchor* ca = native_coverage_anchor_find(&cached_cov, current_corner->temporal_key,
                                                                 int32_t(current_corner->group),
                                                                 int32_t(current_corner->corner_id));
  const TemporalCoverageAnchor* na = native_coverage_anchor_find(&current_cov, current_corner->temporal_key,
                                                                 int32_t(current_corner->group),
                                                                 int32_t(current_corner->corner_id));
  if (!ca || !na) return;
  // The anchors are given the depth values of the corners they are compared with, so depth can
  // never cause a conflict here. Without a cached corner the depth is 0, which leaves the pair
  // without a depth offset.
  const NativeCornerBlock cb = anchor_block(s.cached, *ca, has_cached ? pair->cached.depth_value : 0);
  const NativeCornerBlock nb = anchor_block(s.current, *na, pair->current.depth_value);
  if (!native_corner_block_equal(nb, pair->current) || (has_cached && !native_corner_block_equal(cb, pair->cached))) {
    *conflict = true;
    return;
  }
  pair->cached = cb;
  // An anchored pair takes its cached position from the coverage alone, because no cached draw
  // showed the corner. This is how a run without a cached side can still become usable.
  pair->anchored = has_cached ? 0 : 1;
  *candidate = true;
}

// Step 5: one pair per run that has a current corner.
bool build_pairs(Build& s, NativeCornerRecord** sorted) {
  NativeCorrespondence* out = s.out;
  NativeComponent* comps = out->components;
  uint32_t capacity = 0;
  // The sort has put equal keys side by side, so one forward walk finds each run whole. Runs with
  // cached corners only are skipped: no current draw would use their pair.
  for (uint32_t at = 0; at < s.record_count;) {
    uint32_t end = at + 1;
    while (end < s.record_count && same_run(sorted[at], sorted[end])) ++end;
    const NativeCornerRecord* first_current = nullptr;
    for (uint32_t i = at; i < end && !first_current; ++i)
      if (sorted[i]->side == 1) first_current = sorted[i];
    if (!first_current) {
      at = end;
      continue;
    }
    // This may move the pairs array, so the reference below is taken after it and serves for this
    // run only.
    if (!grow(&out->pairs, &capacity, out->pair_count + 1, 64)) return false;
    const uint32_t index = out->pair_count++;
    NativeCornerPair& pair = out->pairs[index];
    memset(&pair, 0, sizeof pair);
    pair.cached_draw = -1;
    bool has[2] = {false, false}, conflict = false;
    uint32_t root = NATIVE_NO_INDEX;
    for (uint32_t i = at; i < end; ++i) {
      const NativeCornerRecord* c = sorted[i];
      NativeCornerBlock& mine = c->side ? pair.current : pair.cached;
      if (!has[c->side]) {
        mine = c->block;
        has[c->side] = true;
      } else if (!native_corner_block_equal(mine, c->block)) {
        conflict = true;
      }
      if (c->side == 1) {
        if (c->slot != NATIVE_NO_INDEX) out->corner_pair[c->draw * 6 + c->slot] = index;
        // Components that share a corner are joined, so that connected surfaces move together or
        // not at all. If one run holds corners of components 2 and 7, both end under the same
        // root, and a flag later set there counts for both.
        const uint32_t r = native_component_root(comps, uint32_t(c->component));
        if (root == NATIVE_NO_INDEX) root = r;
        else if (r != root) comps[r].parent = root;
      } else if (pair.cached_draw < 0) {
        pair.cached_draw = int32_t(c->draw);
      }
    }
    pair.root = root;
    bool candidate = false;
    // Without a temporal key both sides must have been seen. With one, the anchors decide, and
    // they can stand in for a missing cached corner.
    if (!first_current->temporal_key) candidate = has[0] && has[1] && !conflict;
    else if (!conflict) anchor_pair(s, first_current, has[0], &conflict, &pair, &candidate);
    pair.usable = candidate && !conflict && usable_flags(pair.cached, pair.current) ? 1 : 0;
    // Each run adds to at most one of the three counters below. A missing side is counted ahead of
    // a conflict, and a pair refused for its projection flags appears in corner_runs alone.
    ++s.counters->corner_runs;
    if (pair.usable) ++s.counters->usable_pairs;
    else if (!has[0] || !has[1]) ++s.counters->missing_side;
    else if (conflict) ++s.counters->conflicting;
    at = end;
  }
  return true;
}

bool same_texture_corners(const NativeRecipeDraw& a, const NativeRecipeDraw& b) {
  if (a.semantic.triangle_count != b.semantic.triangle_count || a.semantic.textured != b.semantic.textured ||
      a.semantic.kind != b.semantic.kind || a.semantic.sprite != b.semantic.sprite)
    return false;
  for (uint32_t t = 0; t < a.semantic.triangle_count && t < 2; ++t)
    for (uint32_t k = 0; k < 3; ++k) {
      const GpuSemanticVertex &p = a.semantic.triangles[t].v[k], &q = b.semantic.triangles[t].v[k];
      if (p.u != q.u || p.v != q.v) return false;
    }
  return true;
}

// Step 6: motion-bound, has-unbound-draws and changed flags of the roots.
void flag_components(Build& s) {
  NativeCorrespondence* out = s.out;
  NativeComponent* comps = out->components;
  // Joining is finished at this point, so pairs and draws are pointed at their final roots. Later
  // steps index the components with these values directly and test flags on roots only.
  for (uint32_t j = 0; j < out->pair_count; ++j)
    if (out->pairs[j].root != NATIVE_NO_INDEX) out->pairs[j].root = native_component_root(comps, out->pairs[j].root);
  for (uint32_t i = 0; i < out->draw_count; ++i)
    if (out->draw_component[i] != NATIVE_NO_INDEX)
      out->draw_component[i] = native_component_root(comps, out->draw_component[i]);
  for (uint32_t i = 0; i < out->draw_count; ++i) {
    const NativeRecipeDraw& d = s.current->draws[i];
    const uint32_t root = out->draw_component[i];
    if (root == NATIVE_NO_INDEX) continue;
    if (native_draw_has_motion(d)) {
      // Marks the root and so everything joined to it: the component takes no interpolated offsets
      // even if it also contains unbound draws.
      comps[root].motion_bound = 1;
      const NativeBatch* b = d.batch;
      if (b && b->materials)
        for (uint32_t p = 0; p < b->length; ++p) {
          if (!batch_primitive_new(b, p)) continue;
          const int32_t c = native_component_find(comps, out->component_count, native_batch_material_word0(b->materials[p]),
                                                  b->materials[p].word);
          if (c >= 0) comps[native_component_root(comps, uint32_t(c))].motion_bound = 1;
        }
      continue;
    }
    comps[root].has_unbound = 1;
    if (d.batch) {  // batches move only with a model motion
      comps[root].changed = 1;
      continue;
    }
    for (uint32_t t = 0; t < d.semantic.triangle_count && t < 2; ++t)
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t j = out->corner_pair[i * 6 + t * 3 + k];
        bool kept = false;
        if (j != NATIVE_NO_INDEX && out->pairs[j].usable) {
          const NativeCornerPair& p = out->pairs[j];
          // A textured corner without projection also needs the cached draw to have the same
          // texture coordinates, or the offsets would slide a different picture over the surface.
          // One corner that is not kept marks the whole component as changed.
          kept = !d.semantic.textured || p.current.has_projection ||
                 (p.cached_draw >= 0 && same_texture_corners(s.cached->draws[p.cached_draw], d));
        }
        if (!kept) comps[root].changed = 1;
      }
  }
}

// round() (half away from zero) without the library call; only the sign
// of a zero result may differ, and offsets are kept as integers. Values of
// 2^52 and beyond are integers already (or not finite) and go to round.
inline double round_half_away(double v) {
  // The negated comparison also sends NaN to round. Below the limit the conversion to a 64-bit
  // integer is in range: 2.5 is cut to 2 with 0.5 left and gives 3, and -2.5 gives -3.
  if (!(fabs(v) < 4503599627370496.0)) return round(v);
  const double t = double(int64_t(v));
  const double f = v - t;  // exact: t is v without its fraction
  return f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t;
}

// The limit is the widest difference two 32-bit positions can have: 2147483647 - (-2147483648) =
// 4294967295.
inline bool offset_fits(double v) { return isfinite(v) && v >= -4294967295.0 && v <= 4294967295.0; }

// The screen position at weight g, where 0 is the current corner and 1 the cached one. The inputs
// are interpolated before the division, so the path bends as perspective does. The ratio is capped
// at 131071 / 65536, just under 2.
double projected(const NativeCornerBlock& cur, const NativeCornerBlock& old, double g, int axis) {
  auto lerp = [g](double c, double o) { return c + (o - c) * g; };
  const double view = lerp(axis ? cur.view_y : cur.view_x, axis ? old.view_y : old.view_x);
  const double depth = lerp(cur.projection_depth, old.projection_depth);
  const double distance = lerp(cur.distance, old.distance);
  double third = lerp(double(axis ? cur.third_y : cur.third_x), double(axis ? old.third_y : old.third_x));
  const double ratio = std::min(distance / std::min(depth, 65535.0), 1.9999847412109375);
  return third + std::clamp(view, -32768.0, 32767.0) * ratio * 65536.0;
}

// Step 7: per-phase offsets of the pairs of unbound, unchanged components.
bool phase_offsets(Build& s, uint32_t phases) {
  NativeCorrespondence* out = s.out;
  NativeComponent* comps = out->components;
  out->phases = phases;
  // Without phases or pairs there is nothing to compute; offsets stays null, and that still counts
  // as success.
  if (!phases || !out->pair_count) return true;
  out->offsets = static_cast<NativePhaseOffset*>(calloc(size_t(phases) * out->pair_count, sizeof(NativePhaseOffset)));
  if (!out->offsets) return false;
  const double n = double(phases) + 1.0;
  for (uint32_t j = 0; j < out->pair_count; ++j) {
    const NativeCornerPair& p = out->pairs[j];
    if (p.root == NATIVE_NO_INDEX) continue;
    NativeComponent& c = comps[p.root];
    if (!c.has_unbound || c.motion_bound || c.changed) continue;
    for (uint32_t k = 0; k < phases; ++k) {
      // The weight is the share of the way back to the cached position. Three phases give 0.75,
      // 0.5 and 0.25: with cached x 100 and current x 140 the offsets are -30, -20 and -10, so the
      // drawn x runs 110, 120, 130.
      const double g = 1.0 - double(k + 1) / n;
      double v[5] = {double(p.cached.x - p.current.x) * g, double(p.cached.y - p.current.y) * g,
                     double(p.cached.wide_x - p.current.wide_x) * g, double(p.cached.wide_y - p.current.wide_y) * g, 0};
      if (p.current.has_projection) {
        for (int axis = 0; axis < 2; ++axis) {
          const double p0 = projected(p.current, p.cached, 0.0, axis);
          const double p1 = projected(p.current, p.cached, 1.0, axis);
          const double pg = projected(p.current, p.cached, g, axis);
          // The part of the projected path that a straight line misses. With view x 100, distance
          // 100 and depth 100 now but 200 cached, the ends lie at 100 and 50 and the middle at
          // 66.67 instead of 75, so the correction is -8.33, times 65536. It is 0 at both ends.
          const double corr = pg - p0 - (p1 - p0) * g;
          v[axis] += corr;
          v[2 + axis] += corr;
        }
      }
      if (p.cached.depth_value >= 1 && p.current.depth_value >= 1)
        v[4] = round_half_away((double(p.cached.depth_value) - double(p.current.depth_value)) * g);
      // Offsets are stored phase by phase: with 5 pairs, pair 3 of phase 2 is entry 2 * 5 + 3 =
      // 13.
      NativePhaseOffset& o = out->offsets[size_t(k) * out->pair_count + j];
      int64_t* dst[5] = {&o.dx, &o.dy, &o.wide_dx, &o.wide_dy, &o.depth};
      for (int f = 0; f < 5; ++f) {
        const double r = round_half_away(v[f]);
        if (!offset_fits(r)) {
          // One offset that does not fit gives up the whole component. The remaining pairs of that
          // root are skipped by the test above, and offsets already written go unused because
          // classify will not make it interpolable.
          c.changed = 1;
          break;
        }
        *dst[f] = int64_t(r);
      }
    }
  }
  // Every corner of the component must stay in range at every phase.
  for (uint32_t i = 0; i < out->draw_count; ++i) {
    const uint32_t root = out->draw_component[i];
    if (root == NATIVE_NO_INDEX) continue;
    NativeComponent& c = comps[root];
    if (!c.has_unbound || c.motion_bound || c.changed) continue;
    const GpuSemanticDraw& d = s.current->draws[i].semantic;
    for (uint32_t t = 0; t < d.triangle_count && t < 2 && !c.changed; ++t)
      for (uint32_t k = 0; k < 3 && !c.changed; ++k) {
        const uint32_t j = out->corner_pair[i * 6 + t * 3 + k];
        if (j == NATIVE_NO_INDEX) continue;
        const GpuSemanticVertex& v = d.triangles[t].v[k];
        for (uint32_t ph = 0; ph < phases; ++ph) {
          const NativePhaseOffset& o = out->offsets[size_t(ph) * out->pair_count + j];
          auto in32 = [](int64_t x) { return x >= INT32_MIN && x <= INT32_MAX; };
          // The 64-bit sums show whether the moved corner still fits the 32-bit vertex fields. The
          // wide position is checked only for projective corners, since the others have none.
          bool ok = in32(int64_t(v.x) + o.dx) && in32(int64_t(v.y) + o.dy);
          if (v.projective)
            ok = ok && in32(int64_t(v.projective_payload[0]) + o.wide_dx) &&
                 in32(int64_t(v.projective_payload[1]) + o.wide_dy);
          if (!ok) {
            c.changed = 1;
            break;
          }
        }
      }
  }
  return true;
}

// Step 8.
void classify(Build& s) {
  NativeCorrespondence* out = s.out;
  for (uint32_t i = 0; i < out->component_count; ++i) {
    NativeComponent& c = out->components[i];
    // Entries joined to another root are passed over, so each connected component is counted once.
    // Roots with motion-bound draws alone count neither as interpolable nor as discrete.
    if (c.parent != i || !c.has_unbound) continue;
    c.interpolable = !c.motion_bound && !c.changed ? 1 : 0;
    if (c.interpolable) ++s.counters->interpolable;
    else ++s.counters->discrete;
  }
  for (uint32_t j = 0; j < out->pair_count; ++j) {
    const NativeCornerPair& p = out->pairs[j];
    if (!p.usable || p.root == NATIVE_NO_INDEX || !out->components[p.root].interpolable) continue;
    // Only a change of position counts as moving; a pair that differs in depth or projection alone
    // does not.
    if (p.cached.x != p.current.x || p.cached.y != p.current.y || p.cached.wide_x != p.current.wide_x ||
        p.cached.wide_y != p.current.wide_y)
      ++s.counters->moving_pairs;
  }
}

}  // namespace

// Runs the steps in the order their data needs: components, corner records, sort, pairs, flags,
// offsets, classification. Returns 1 with out filled, for native_correspondence_free to release,
// or 0 with out zeroed. A null cached recipe adds no cached corners; a null current one fails.
int native_motion_correspond(const NativeRecipe* cached, const NativeRecipe* current, uint32_t phases,
                             NativeCorrespondence* out, NativeMotionDiagnostics* counters) {
  NativeMotionDiagnostics scratch_counters{};
  // The struct is cleared without freeing anything, so out must not own arrays from an earlier
  // call.
  memset(out, 0, sizeof *out);
  Build s{cached, current, out, counters ? counters : &scratch_counters};
  NativeCornerRecord** sorted = nullptr;
  bool ok = current && build_components(s) &&
            (!cached || collect_corners(s, cached, 0)) && collect_corners(s, current, 1);
  // Without records the pairs are skipped but the flags are not: every unbound draw with a
  // component then has corners without a pair and is marked as changed.
  if (ok && s.record_count) {
    sorted = static_cast<NativeCornerRecord**>(malloc(size_t(s.record_count) * 2 * sizeof(NativeCornerRecord*)));
    ok = sorted != nullptr;
    if (ok) {
      // The pointers are taken only now, after both recipes are collected, because growing the
      // records array may move it. The second half of the allocation is the sort's scratch space.
      for (uint32_t i = 0; i < s.record_count; ++i) sorted[i] = &s.records[i];
      native_corner_radix_sort(sorted, sorted + s.record_count, s.record_count);
      ok = build_pairs(s, sorted);
    }
  }
  if (ok) {
    flag_components(s);
    ok = phase_offsets(s, phases);
  }
  if (ok) classify(s);
  free(sorted);
  free(s.records);
  free(s.groups);
  if (!ok) {
    // A step that fails may leave some arrays filled; all are released here. Counters raised
    // before the failure keep their values.
    native_correspondence_free(out);
    return 0;
  }
  return 1;
}
