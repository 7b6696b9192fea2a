// The seal of a source commit: the proof that a building commit is
// self-consistent, the UI records put into drawing order, the semantic
// digest, and the move to sealed. The checks run in a fixed order and the
// first failure decides the result; a refusal (1, 4 or 5) ends the commit as
// failed, releasing everything it pinned.
//
// The seal is the one long operation under the commit lock, which the
// compile threads wait on by spinning, so it touches each record once for
// the checks: every pinned resource is viewed once, in list order, and its
// kind and descriptor are kept in a small hash by reference for the lookups
// of passes, draws, edges and UI records. The scratch is module storage,
// used only under the lock.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "game/native_render/commits/commit_rules.h"
#include "game/native_render/commits/source_commit_internal.h"
#include "game/native_render/commits/temporal_coverage.h"

namespace od_render_commits {

namespace {

using od_render::SpinGuard;

constexpr uint32_t kOk = OD_RENDER_COMMIT_OK;
constexpr uint32_t kArgument = OD_RENDER_COMMIT_INVALID_ARGUMENT;
constexpr uint32_t kContent = OD_RENDER_COMMIT_INVALID_CONTENT;
constexpr uint32_t kOrder = OD_RENDER_COMMIT_ORDER;

// What the seal learnt of a listed resource.
struct Listed {
  uint32_t kind;
  ResourceDescriptor descriptor;
  const uint8_t* data;
  uint64_t size;
};

constexpr uint32_t kSlots = 2 * OD_RENDER_COMMIT_RESOURCES;
constexpr uint32_t kGlyphSlots = 2 * OD_RENDER_COMMIT_UI_GLYPH_PLACEMENTS;

struct GlyphSlot {
  uint32_t stamp;  // the run that filled it
  uint32_t glyph_index;
  uint32_t glyph_key;
  uint8_t layers;  // bit per layer seen
};

// Ids of the UI records seen so far: 1 + index, 0 empty.
constexpr uint32_t kIdSlots = 2 * OD_RENDER_COMMIT_UI_NODES;
struct IdSet {
  uint64_t ids[kIdSlots];
  uint16_t index[kIdSlots];
};

struct Scratch {
  Listed listed[OD_RENDER_COMMIT_RESOURCES];
  IdSet nodes, runs;
  uint16_t slots[kSlots];  // 1 + index into the resources, 0 empty
  uint64_t claimed[OD_RENDER_COMMIT_UI_GLYPH_PLACEMENTS / 64];
  GlyphSlot glyphs[kGlyphSlots];
  uint32_t glyph_stamp;
};
Scratch g_scratch;

uint32_t slot_of(uint64_t id, uint64_t generation) {
  const uint64_t h = (id ^ (generation * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  return uint32_t(h >> 32) & (kSlots - 1);
}

// The listed resource of a reference, or null.
const Listed* lookup(const Lane& l, const ResourceRef& r) {
  for (uint32_t s = slot_of(r.identity_id, r.generation);; s = (s + 1) & (kSlots - 1)) {
    const uint16_t k = g_scratch.slots[s];
    if (!k) return nullptr;
    const ResourceRef& have = l.resources[k - 1].ref;
    if (have.identity_id == r.identity_id && have.generation == r.generation) return &g_scratch.listed[k - 1];
  }
}

bool kind_in(uint32_t kind, std::initializer_list<uint32_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A reference that may be absent: absent (identity id 0) with generation 0,
// or present, listed and of one of the kinds; *out gets the listed entry.
bool optional_ref(const Lane& l, const ResourceRef& r, std::initializer_list<uint32_t> kinds,
                  const Listed** out = nullptr) {
  if (out) *out = nullptr;
  if (r.identity_id == 0) return r.generation == 0;
  if (r.generation == 0) return false;
  const Listed* e = lookup(l, r);
  if (!e || !kind_in(e->kind, kinds)) return false;
  if (out) *out = e;
  return true;
}

// Step 3: every pinned resource views with its digest; the hash is built.
uint32_t check_resources(const Lane& l) {
  std::memset(g_scratch.slots, 0, sizeof g_scratch.slots);
  for (uint32_t i = 0; i < l.header.resource_count; ++i) {
    const ResourceSnapshotRef& r = l.resources[i];
    ResourceView v;
    if (od_render_resource_view(r.ref.identity_id, r.ref.generation, &v) || (!v.current && v.use_count == 0) ||
        v.digest != r.digest)
      return kContent;
    g_scratch.listed[i] = Listed{v.kind, v.descriptor, v.data, v.size};
    uint32_t s = slot_of(r.ref.identity_id, r.ref.generation);
    while (g_scratch.slots[s]) {
      const ResourceRef& have = l.resources[g_scratch.slots[s] - 1].ref;
      if (have.identity_id == r.ref.identity_id && have.generation == r.ref.generation) break;  // listed twice
      s = (s + 1) & (kSlots - 1);
    }
    if (!g_scratch.slots[s]) g_scratch.slots[s] = uint16_t(i + 1);
  }
  return kOk;
}

// Step 4.
uint32_t check_native_work(const Lane& l) {
  const SourceCommitHeader& h = l.header;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < h.temporal_publication_count; ++i) {
    const uint32_t at = l.publications[i].operation_index;
    if (at > h.native_operation_count || at < previous) return kOrder;
    previous = at;
  }
  for (uint32_t i = 0; i < h.temporal_coverage_count; ++i) {
    TemporalCoverageView v;
    if (!od_render_temporal_coverage_view(&v, l.coverages[i]) || v.header->epoch != h.identity.epoch ||
        v.header->scene_generation != h.identity.scene_generation || v.header->guest_cycle > h.identity.guest_cycle)
      return kContent;
  }
  return kOk;
}

constexpr std::initializer_list<uint32_t> kSurfaces = {4, 5, 6};
constexpr std::initializer_list<uint32_t> kImages = {0, 3, 4, 5, 6};
constexpr std::initializer_list<uint32_t> kPalettes = {1};

// Step 5.1.
uint32_t check_passes(const Lane& l) {
  uint32_t seen = 0, finals = 0;
  for (uint32_t i = 0; i < l.header.pass_count; ++i) {
    const SourceCommitPass& p = l.passes[i];
    if (p.dependency_mask & ~seen) return kOrder;
    if (!p.width || !p.height || uint64_t(p.x) + p.width > UINT32_MAX || uint64_t(p.y) + p.height > UINT32_MAX)
      return kContent;
    const Listed* target = nullptr;
    if (!p.target.identity_id || !optional_ref(l, p.target, kSurfaces, &target)) return kContent;
    if (uint64_t(p.x) + p.width > target->descriptor.width || uint64_t(p.y) + p.height > target->descriptor.height)
      return kContent;
    if (p.final_pass) {
      if (!p.stored_target) return kContent;
      ++finals;
    }
    seen |= 1u << p.pass_id;
  }
  return finals == 1 ? kOk : kContent;
}

// Steps 5.2 and 5.3; each draw that passes is folded into the digest at
// once, which hides the checks behind the digest's multiply chain.
uint32_t check_draws(const Lane& l, CommitDigest& digest) {
  const uint32_t n = l.header.draw_count;
  for (uint32_t i = 1; i < n; ++i)
    if (compare_order(l.draws[i].order, l.draws[i - 1].order) < 0) return kOrder;
  for (uint32_t i = 0; i < n; ++i) {
    const SourceCommitDraw& d = l.draws[i];
    if (!draw_valid(d)) return kContent;
    const RenderMaterial& m = d.primitive.material;
    if (m.textured && (!d.texture.identity_id || (m.color_depth != 2 && !d.palette.identity_id))) return kContent;
    if (!optional_ref(l, d.texture, kImages) || !optional_ref(l, d.palette, kPalettes)) return kContent;
    commit_digest_draw(digest, d);
  }
  return kOk;
}

// Step 5.4.
uint32_t check_edges(const Lane& l) {
  for (uint32_t i = 0; i < l.header.surface_edge_count; ++i) {
    const SurfaceEdge& e = l.edges[i];
    if (pass_index(l, e.pass_id) < 0) return kContent;
    const Listed* src = e.source.identity_id ? lookup(l, e.source) : nullptr;
    const Listed* dst = e.destination.identity_id ? lookup(l, e.destination) : nullptr;
    if (!src || !(kind_in(src->kind, kSurfaces) || (src->kind == 0 && e.mode <= 1))) return kContent;
    if (!dst || !kind_in(dst->kind, kSurfaces)) return kContent;
    if (!optional_ref(l, e.auxiliary, kPalettes)) return kContent;
    if (uint64_t(e.source_x) + e.source_width > src->descriptor.width ||
        uint64_t(e.source_y) + e.source_height > src->descriptor.height)
      return kContent;
    if (int64_t(e.destination_x) >= int64_t(dst->descriptor.width) ||
        int64_t(e.destination_y) >= int64_t(dst->descriptor.height))
      return kContent;
    if (int64_t(e.destination_x) + e.destination_width <= 0 || int64_t(e.destination_y) + e.destination_height <= 0)
      return kContent;
  }
  return kOk;
}

// Step 2: a stable insertion sort by the UI order key (a record moves
// before another only when its key is strictly smaller). The compositor
// hands them over in order already, so this is one pass without moves, and
// it allocates nothing under the lock.
template <typename T>
void insertion_sort(T* records, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    if (compare_order(records[i].order, records[i - 1].order) >= 0) continue;
    const T moving = records[i];
    uint32_t j = i;
    for (; j > 0 && compare_order(moving.order, records[j - 1].order) < 0; --j) records[j] = records[j - 1];
    records[j] = moving;
  }
}

void sort_ui(Lane& l) {
  if (l.header.ui_node_count >= 2) insertion_sort(l.ui_nodes, l.header.ui_node_count);
  insertion_sort(l.ui_runs, l.header.ui_glyph_run_count);
}

uint32_t id_slot(uint64_t id) { return uint32_t((id * 0x9E3779B97F4A7C15ull) >> 40) & (kIdSlots - 1); }

// The index of a record with that id, or -1.
int find_id(const IdSet& set, uint64_t id) {
  for (uint32_t s = id_slot(id); set.index[s]; s = (s + 1) & (kIdSlots - 1))
    if (set.ids[s] == id) return set.index[s] - 1;
  return -1;
}

void add_id(IdSet& set, uint64_t id, uint32_t index) {
  uint32_t s = id_slot(id);
  while (set.index[s]) s = (s + 1) & (kIdSlots - 1);
  set.ids[s] = id;
  set.index[s] = uint16_t(index + 1);
}

bool terms_valid(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t sized) {
  return x >= 0 && y >= 0 && w >= 0 && h >= 0 && (!sized || (w && h));
}

uint32_t check_nodes(const Lane& l) {
  IdSet& seen = g_scratch.nodes;
  std::memset(seen.index, 0, sizeof seen.index);
  for (uint32_t i = 0; i < l.header.ui_node_count; ++i) {
    const UiNode& n = l.ui_nodes[i];
    if (!n.id || n.owner < 1 || n.owner > 12 || !n.owner_word || !n.owner_key || n.reserved || n.mode > 9 ||
        !terms_valid(n.x, n.y, n.width, n.height, n.sized))
      return kContent;
    if (!optional_ref(l, n.image, kImages) || !optional_ref(l, n.palette, kPalettes) ||
        !optional_ref(l, n.mask, {2}) || (n.mask.identity_id != 0) != (n.mode == 9))
      return kContent;
    if (pass_index(l, n.order.pass_id) < 0) return kOrder;
    if (find_id(seen, n.id) >= 0) return kContent;
    if (n.parent_id && (i == 0 || find_id(seen, n.parent_id) < 0)) return kOrder;
    add_id(seen, n.id, i);
  }
  return kOk;
}

// Bytes per row of a font's pixel format (0 for formats a font cannot have).
uint64_t font_row_bytes(uint32_t format, uint32_t width) {
  switch (format) {
    case 2: return 4ull * width;
    case 3: return 3ull * width;
    case 4: return 2ull * width;
    case 5: return (uint64_t(width) + 1) / 2;
    case 6: return width;
    default: return 0;
  }
}

bool rows_fit(const Listed& e, uint64_t row_bytes) {
  const ResourceDescriptor& d = e.descriptor;
  return d.pitch != 0 && d.pitch >= row_bytes && e.size / d.pitch >= d.height;
}

bool version1_valid(const ResourceDescriptor& d) { return d.version == 1 && od_render_resource_descriptor_validate(&d); }

// The placements of one run; 0 or the code.
uint32_t check_placements(const Lane& l, const UiGlyphRun& r, const ResourceDescriptor& font, uint64_t palettes) {
  if (++g_scratch.glyph_stamp == 0) {
    std::memset(g_scratch.glyphs, 0, sizeof g_scratch.glyphs);
    g_scratch.glyph_stamp = 1;
  }
  const uint32_t stamp = g_scratch.glyph_stamp;
  for (uint32_t k = 0; k < r.placement_count; ++k) {
    const uint32_t i = r.first_placement + k;
    uint64_t& word = g_scratch.claimed[i / 64];
    const uint64_t bit = 1ull << (i % 64);
    const SourceCommitUiGlyphPlacement& p = l.ui_placements[i];
    if ((word & bit) || p.run_id != r.id || !p.width || !p.height || int64_t(p.x) + p.width >= (1ll << 31) ||
        int64_t(p.y) + p.height >= (1ll << 31) || p.layer > 1 || p.glyph_index >= r.glyph_count ||
        p.u_start >= p.u_end || p.v_start >= p.v_end || p.u_end > uint64_t(font.width) * 65536 ||
        p.u_end > (1ull << 32) || p.v_end > uint64_t(font.height) * 65536 || p.v_end > (1ull << 32) ||
        p.atlas_x != p.u_start >> 16 || p.atlas_y != p.v_start >> 16 || p.palette_index >= palettes)
      return kContent;
    // One glyph index at most once per layer, always with the same key.
    uint32_t s = (p.glyph_index * 0x9E3779B1u) & (kGlyphSlots - 1);
    while (g_scratch.glyphs[s].stamp == stamp && g_scratch.glyphs[s].glyph_index != p.glyph_index)
      s = (s + 1) & (kGlyphSlots - 1);
    GlyphSlot& g = g_scratch.glyphs[s];
    if (g.stamp == stamp) {
      if ((g.layers >> p.layer & 1) || g.glyph_key != p.glyph_key) return kContent;
      g.layers |= uint8_t(1u << p.layer);
    } else {
      g = GlyphSlot{stamp, p.glyph_index, p.glyph_key, uint8_t(1u << p.layer)};
    }
    word |= bit;
  }
  return kOk;
}

uint32_t check_runs(const Lane& l) {
  const SourceCommitHeader& h = l.header;
  std::memset(g_scratch.claimed, 0, sizeof g_scratch.claimed);
  IdSet& seen = g_scratch.runs;
  std::memset(seen.index, 0, sizeof seen.index);
  for (uint32_t i = 0; i < h.ui_glyph_run_count; ++i) {
    const UiGlyphRun& r = l.ui_runs[i];
    const int owner = find_id(g_scratch.nodes, r.node_id);
    if (owner < 0) return kContent;
    const UiNode& node = l.ui_nodes[owner];
    if (!r.id || r.owner < 1 || r.owner > 12 || !r.owner_word || !r.owner_key || r.reserved ||
        !terms_valid(r.x, r.y, r.width, r.height, r.sized) || r.glyph_floor > r.glyph_count ||
        uint64_t(r.first_placement) + r.placement_count > h.ui_glyph_placement_count)
      return kContent;
    const Listed* font = nullptr;
    if (!optional_ref(l, r.font, {3}, &font) || !font || !version1_valid(font->descriptor)) return kContent;
    if (r.owner != node.owner || r.owner_word != node.owner_word || r.owner_key != node.owner_key) return kContent;
    const ResourceDescriptor& fd = font->descriptor;
    const uint64_t row = font_row_bytes(fd.kind, fd.width);
    if (!row || !rows_fit(*font, row)) return kContent;
    const bool indexed = fd.kind == 5 || fd.kind == 6;
    uint64_t palettes = 0;
    if (node.palette.identity_id) {
      const Listed* pal = lookup(l, node.palette);
      const ResourceDescriptor& pd = pal->descriptor;
      if (!version1_valid(pd) || (pd.kind != 4 && pd.kind != 7) || !rows_fit(*pal, 2ull * pd.width)) return kContent;
      if (indexed) palettes = uint64_t(pd.width) * pd.height / (fd.kind == 5 ? 16 : 256);
    } else if (indexed) {
      return kContent;
    }
    if (pass_index(l, r.order.pass_id) < 0) return kOrder;
    if (find_id(seen, r.id) >= 0) return kContent;
    add_id(seen, r.id, i);
    if (uint32_t code = check_placements(l, r, fd, palettes)) return code;
  }
  for (uint32_t i = 0; i < h.ui_glyph_placement_count; ++i)
    if (!(g_scratch.claimed[i / 64] >> (i % 64) & 1)) return kContent;
  return kOk;
}

uint32_t check_compositor(Lane& l, uint64_t* digest) {
  const SourceCommitHeader& h = l.header;
  if (uint32_t code = check_passes(l)) return code;
  CommitDigest d;
  commit_digest_head(d, l);
  if (uint32_t code = check_draws(l, d)) return code;
  if (uint32_t code = check_edges(l)) return code;
  if (!h.ui_node_count && h.ui_glyph_run_count) return kContent;
  if (uint32_t code = check_nodes(l)) return code;
  if (uint32_t code = check_runs(l)) return code;
  *digest = commit_digest_tail(d, l);
  return kOk;
}

// The checks in their order; a commit that passes gets its digest in *digest.
uint32_t check(Lane& l, const uint64_t* out_handle, uint64_t* digest) {
  const SourceCommitHeader& h = l.header;
  if (!out_handle) return kArgument;
  if (h.native_work ? holds_compositor_records(h)
                    : !h.identity.scene_generation || !h.pass_count || !h.source_interval_vblanks)
    return kArgument;
  sort_ui(l);
  if (uint32_t code = check_resources(l)) return code;
  if (!h.native_work) return check_compositor(l, digest);
  if (uint32_t code = check_native_work(l)) return code;
  *digest = commit_digest(l);
  return kOk;
}

}  // namespace

}  // namespace od_render_commits

using namespace od_render_commits;

uint32_t od_render_source_commit_seal(uint64_t handle, uint64_t* out_handle) {
  SpinGuard guard(g_commits.lock);
  Lane* l = live_lane(handle);
  if (!l || l->header.state != OD_RENDER_COMMIT_BUILDING) return OD_RENDER_COMMIT_INVALID_HANDLE;
  uint64_t digest = 0;
  if (uint32_t code = check(*l, out_handle, &digest)) {
    end_commit(*l, OD_RENDER_COMMIT_FAILED);
    return code;
  }
  l->header.semantic_digest = digest;
  l->header.state = OD_RENDER_COMMIT_SEALED;
  *out_handle = handle;
  return OD_RENDER_COMMIT_OK;
}
