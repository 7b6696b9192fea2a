// The native world models prepare (see world_models_prepare.h): frame
// checks, the model table with its chains, the templates, the anchor
// vertices of every active model, then one record per visible model with
// its primitives and packet templates, and the result with its digests.
#include "game/world_map/models/world_models_prepare.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "game/world_map/models/world_models_guest.h"
#include "game/world_map/world_record_bytes.h"

// Reads the world models from guest memory and turns them into flat host arrays with digests.
// od_world_models_native_prepare checks its arguments and calls prepare, which reads the entries
// and their chains, has od_world_models_build fill the templates, and then walks those templates
// twice, for anchors and for records with their primitives. Guest reads go through one GuestReads,
// and one Counts holds the next free slot of each output array. A nonzero Code ends the work at
// once and is handed up unchanged. The result is filled on success, but the caller's arrays may
// already hold partial data after a failure.
const WorldModelTypeSizes od_world_models_type_sizes[OD_WORLD_MODELS_PRIMITIVE_TYPES] = {
    {0x20, 20, 4, 3},  {0x24, 32, 8, 3},  {0x30, 28, 4, 3},  {0x34, 40, 8, 3},  {0x20, 20, 4, 3},
    {0x24, 32, 8, 3},  {0x30, 28, 4, 3},  {0x34, 40, 8, 3},  {0x28, 24, 4, 4},  {0x2C, 40, 12, 4},
    {0x38, 36, 4, 4},  {0x3C, 52, 12, 4}, {0x28, 24, 4, 4},  {0x2C, 40, 12, 4}, {0x38, 36, 4, 4},
    {0x3C, 52, 12, 4}, {0x24, 32, 4, 3},
};

namespace world_models_builder {

Code read_group_header(GuestReads& g, uint32_t address, GroupHeader* out) {
  // The 56-byte header must end within the 32-bit address space: 0xFFFFFFC8 + 56 is exactly 2^32.
  if (address % 4 != 0 || address > 0xFFFFFFC8u) return OD_WORLD_MODELS_PREPARE_RANGE;
  if (Code c = g.range(OD_WORLD_MODELS_RANGE_HEADER, address, OD_WORLD_MODELS_HEADER_BYTES)) return c;
  // The fields gather in a local, so *out stays unwritten unless the reads and checks below pass.
  // Callers pass an uninitialised header and must return on a nonzero code.
  GroupHeader h{};
  const struct {
    uint32_t offset;
    int16_t* field;
  } box[] = {{32, &h.box_min.x}, {34, &h.box_min.y}, {36, &h.box_min.z},
             {40, &h.box_max.x}, {42, &h.box_max.y}, {44, &h.box_max.z}};
  Code c = 0;
  // Each assignment keeps its read's code and || stops at the first nonzero one, so c names the
  // read that failed and the later ones are not made or counted.
  if ((c = g.u16(address + 2, &h.vertex_count)) || (c = g.u16(address + 4, &h.count4)) ||
      (c = g.u16(address + 6, &h.group_count)) || (c = g.u32(address + 8, &h.vertex_array)) ||
      (c = g.u32(address + 12, &h.normal_array)) || (c = g.u32(address + 16, &h.group_stream)) ||
      (c = g.u32(address + 20, &h.primitive_stream)) || (c = g.u32(address + 24, &h.word24)))
    return c;
  for (const auto& b : box)
    if ((c = g.s16(address + b.offset, b.field))) return c;
  if ((c = g.u32(address + 52, &h.packet_area_size))) return c;
  // The group stream is read by bytes and halfwords, so an even address is enough; the other
  // arrays are read by words. A model without groups may have no packet area, but one with groups
  // may not.
  if (h.vertex_array % 4 || h.normal_array % 4 || h.group_stream % 2 || h.primitive_stream % 4 ||
      h.packet_area_size % 4 || (h.group_count && !h.packet_area_size))
    return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
  *out = h;
  return 0;
}

namespace {

constexpr uint32_t kCallers[] = {0x00071AC8u, 0x00076A7Cu, 0x000779ACu, 0x000789A8u};
constexpr uint32_t kRenderHeaderOrdering = 112;

// The caller's arrays, with capacities counted in elements. A pointer may be null: the code here
// answers CAPACITY before it would write through one, while the transforms are handed straight to
// od_world_models_build.
struct Arrays {
  const WorldModelEntryArrays* entries;
  WorldModelTemplate* templates;
  uint32_t template_capacity;
  WorldModelTransform* transforms;
  uint32_t transform_capacity;
  WorldModelRecord* records;
  uint32_t record_capacity;
  WorldModelPrimitive* primitives;
  uint32_t primitive_capacity;
  WorldModelAnchorVertex* anchors;
  uint32_t anchor_capacity;
};

// What the routine reads once per frame for the visible models.
struct Frame {
  // page and clut are the values each model's walk starts from; the overrides and modes decide how
  // marker words change them.
  uint32_t ordering_base, depth_shift, right_clip, bottom_clip, cue_base;
  uint16_t page, clut, page_override, clut_override;
  uint32_t page_mode, clut_mode;
};

// The first record of each run of records written with one template's
// state, for the digest walk (up to a run per model of the hook's 256).
struct Runs {
  static constexpr uint32_t kCapacity = 256;
  // One slot more than the runs, for the bound that close writes after the last start. Entries
  // past that are uninitialised.
  uint32_t first[kCapacity + 1];
  uint32_t count = 0;
  bool whole = true;  // every run is listed
  // Starts must come in ascending record order, each at a run that holds at least one record. A
  // run past the capacity is dropped and clears whole, which costs the walk its shortcut but
  // changes no digest.
  void start(uint32_t record) {
    if (count < kCapacity) first[count++] = record;
    else whole = false;
  }
  // The runs for the walk, or null when some are not listed.
  const RecordRuns* close(uint32_t records, RecordRuns* out) {
    if (!whole) return nullptr;
    // With starts 0 and 8 and 12 records, first becomes 0, 8, 12: the runs are [0, 8) and [8, 12).
    // The result points into this object, which must outlive the digest walk.
    first[count] = records;
    *out = {first, count};
    return out;
  }
};

// Counts as the prepare goes.
struct Counts {
  // The first four are both totals and the index of the next free element, so each is raised after
  // its element is complete. types and depth_modes are bit masks, with bit t set for type or depth
  // mode t.
  uint32_t subs = 0, anchors = 0, records = 0, primitives = 0, types = 0, depth_modes = 0;
  Runs anchor_runs, primitive_runs;
};

bool source_valid(const WorldModelsSource& s) {
  bool caller = false;
  // The mask drops the top three address bits, so 0x80071AC8 and 0xA0071AC8 both match the first
  // caller.
  for (uint32_t c : kCallers) caller |= (s.return_address & 0x1FFFFFFFu) == c;
  if (!s.token || s.routine != OD_WORLD_MODELS_ROUTINE || !caller || !s.gte.projection_distance) return false;
  if (!s.valid[0] || !s.valid[1]) return false;
  // The area's edges are inclusive: left equal to right passes, as an area one pixel wide.
  if (s.area_right < s.area_left || s.area_bottom < s.area_top || s.area_right > 1023 || s.area_bottom > 1023)
    return false;
  // The offsets keep to a signed 11-bit range, and the window fields below to five bits each.
  if (s.offset_x < -1024 || s.offset_x > 1023 || s.offset_y < -1024 || s.offset_y > 1023) return false;
  return s.window_mask_x <= 31 && s.window_mask_y <= 31 && s.window_offset_x <= 31 && s.window_offset_y <= 31;
}

// prepare tests the answer as a Code, which relies on OD_WORLD_MODELS_PREPARED being 0. A build
// code not listed here becomes INVALID.
uint32_t map_build_code(uint32_t code) {
  switch (code) {
    case OD_WORLD_MODELS_BUILD_OK: return OD_WORLD_MODELS_PREPARED;
    case OD_WORLD_MODELS_BUILD_UNSUPPORTED: return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
    case OD_WORLD_MODELS_BUILD_CAPACITY: return OD_WORLD_MODELS_PREPARE_CAPACITY;
    case OD_WORLD_MODELS_BUILD_FAILED: return OD_WORLD_MODELS_PREPARE_COUNT;
    default: return OD_WORLD_MODELS_PREPARE_INVALID;
  }
}

// One entry's chain of sub-transforms, each link visited once.
Code read_chain(GuestReads& g, const WorldModelEntryArrays& a, uint32_t first, Counts& n, WorldModelEntry& e) {
  // The sub-transforms of all entries share one array; this chain's own part is [start, n.subs).
  const uint32_t start = n.subs;
  // The loop has no step of its own: the last read in its body replaces link with the next
  // address, and 0 ends the chain.
  for (uint32_t link = first; link != 0;) {
    // A link is 84 bytes long, and 0xFFFFFFAC + 84 is exactly 2^32.
    if (link % 4 || link > 0xFFFFFFACu) return OD_WORLD_MODELS_PREPARE_RANGE;
    if (Code c = g.range(OD_WORLD_MODELS_RANGE_LINK, link, OD_WORLD_MODELS_ENTRY_BYTES)) return c;
    // A chain that comes back on itself, such as A, B, A, is refused at the second A instead of
    // running on until the array is full. The search covers this chain alone, so two entries may
    // share links and each gets its own copy.
    for (uint32_t k = start; k < n.subs; ++k)
      if (a.sub_transforms[k].link == link) return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
    if (!a.sub_transforms || n.subs >= a.sub_transform_capacity) return OD_WORLD_MODELS_PREPARE_CAPACITY;
    WorldModelSubTransform& s = a.sub_transforms[n.subs];
    std::memset(&s, 0, sizeof s);
    s.link = link;
    Code c = 0;
    // The read at +80 must stay last, because it overwrites link, the base of the other addresses.
    // For the same reason s.link is stored beforehand.
    if ((c = g.s32(link + 8, &s.translation[0])) || (c = g.s32(link + 12, &s.translation[1])) ||
        (c = g.s32(link + 16, &s.translation[2])) || (c = g.matrix(link + 32, &s.matrix)) ||
        (c = g.u32(link + 80, &link)))
      return c;
    ++n.subs;
  }
  // An empty chain gives a null pointer with a count of 0. Otherwise the entry points into the
  // caller's array, which must live as long as the entry is used.
  e.first_sub_transform = n.subs > start ? &a.sub_transforms[start] : nullptr;
  e.sub_transform_count = n.subs - start;
  return 0;
}

Code read_entry(GuestReads& g, const WorldModelEntryArrays& a, uint32_t address, Counts& n, WorldModelEntry& e) {
  std::memset(&e, 0, sizeof e);
  Code c = 0;
  // An inactive entry returns here with c still 0: two bytes are read, its other fields stay zero
  // and its chain is not followed.
  if ((c = g.s16(address, &e.inactive)) || e.inactive) return c;
  uint32_t first = 0;
  if ((c = g.s16(address + 4, &e.model_type)) || (c = g.s32(address + 8, &e.position[0])) ||
      (c = g.s32(address + 12, &e.position[1])) || (c = g.s32(address + 16, &e.position[2])) ||
      (c = g.matrix(address + 32, &e.matrix)) || (c = g.u32(address + 64, &e.group_header)) ||
      (c = g.u32(address + 72, &e.packet_buffers[0])) || (c = g.u32(address + 76, &e.packet_buffers[1])) ||
      (c = g.u32(address + 80, &first)))
    return c;
  // The word at +80 is the first link's address, at the same offset where a link keeps its
  // successor.
  return read_chain(g, a, first, n, e);
}

// The two words of the vertex at array + 8 index, the first in the low half.
Code read_vertex_bits(GuestReads& g, uint32_t array, uint32_t index, uint32_t kind, uint64_t* out) {
  // The sum is made in 64 bits so that a large index cannot wrap to a low address. With the array
  // at 0xFFFFFFF8, index 0 passes, ending exactly at 2^32, and index 1 is refused.
  const uint64_t address = uint64_t(array) + 8ull * index;
  if (address + 8 > 0x100000000ull) return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
  if (Code c = g.range(kind, uint32_t(address), 8)) return c;
  uint32_t lo = 0, hi = 0;
  Code c = 0;
  if ((c = g.u32(uint32_t(address), &lo)) || (c = g.u32(uint32_t(address) + 4, &hi))) return c;
  *out = uint64_t(hi) << 32 | lo;
  return 0;
}

Code read_vertex(GuestReads& g, uint32_t array, uint32_t index, uint32_t kind, Host3dVertex* out) {
  uint64_t bits = 0;
  if (Code c = read_vertex_bits(g, array, index, kind, &bits)) return c;
  // The first guest word is the low half of bits, so on this little-endian host the copy keeps the
  // guest's byte order.
  std::memcpy(out, &bits, sizeof bits);
  return 0;
}

// A record that begins with its template's state: the state copied and the
// bytes after it zeroed, with straight 16-byte moves (a memcpy of the state
// or a loop of stores over the rest compiles to a string move or store,
// slow to start for every record).
template <typename Record>
void start_record(Record& r, const Host3dState& state) {
  static_assert(offsetof(Record, state) == 0 && sizeof(Record) >= sizeof(Host3dState) + 16, "state first");
  world_bytes::copy(r.state, state);
  // The digests hash whole records, padding included, so no byte may keep what an earlier use of
  // the array left there.
  world_bytes::zero<sizeof(Record) - sizeof state>(reinterpret_cast<uint8_t*>(&r) + sizeof state);
}

// An anchor vertex written whole in eleven 16-byte moves: the state's first
// 144 bytes as they are, then its last 8 with the vertex and identities put
// together in registers (a copy of the state, a clear of the rest and the
// fields stored one by one over it made sixteen, some overlapping).
void write_anchor(WorldModelAnchorVertex& v, const Host3dState& state, uint64_t vertex, uint32_t group_header,
                  uint32_t template_index, uint16_t vertex_index) {
  static_assert(sizeof(Host3dState) == 152 && sizeof(WorldModelAnchorVertex) == 176 &&
                    offsetof(WorldModelAnchorVertex, vertex) == 152 &&
                    offsetof(WorldModelAnchorVertex, group_header) == 160 &&
                    offsetof(WorldModelAnchorVertex, template_index) == 164 &&
                    offsetof(WorldModelAnchorVertex, vertex_index) == 168,
                "anchor vertex layout");
  uint8_t* to = reinterpret_cast<uint8_t*>(&v);
  const uint8_t* from = reinterpret_cast<const uint8_t*>(&state);
  // Nine moves of 16 bytes make the 144.
  world_bytes::copy_moves<144>(to, from, std::make_index_sequence<9>{});
  const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 144));
  // Bytes 144 to 159: the state's last 8 in the low half, the vertex in the high half.
  const __m128i first = _mm_unpacklo_epi64(tail, _mm_cvtsi64_si128(int64_t(vertex)));
  // _mm_set_epi32 takes its highest lane first, so the group header lands at 160, the template
  // index at 164 and the vertex index at 168. Widening that index to 32 bits and the 0 lane clear
  // the record's remaining bytes for the digest.
  const __m128i second = _mm_set_epi32(0, int32_t(vertex_index), int32_t(template_index), int32_t(group_header));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 144), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 160), second);
}

Code collect_anchors(GuestReads& g, const Arrays& a, const WorldModelsBuildInput& in, const WorldModelTemplate& t,
                     Counts& n) {
  const WorldModelEntry& e = in.entries[t.entry_index];
  GroupHeader h;
  if (Code c = read_group_header(g, e.group_header, &h)) return c;
  // n.anchors does not pass the capacity, so the subtraction cannot wrap. With room for 100 and 90
  // held, a model of 10 vertices fits and one of 11 is refused before any is written.
  if (h.vertex_count > a.anchor_capacity - n.anchors || (h.vertex_count && !a.anchors))
    return OD_WORLD_MODELS_PREPARE_CAPACITY;
  // All of a model's anchors carry its template's state, so they form one run. A model without
  // vertices starts none, since its run would be empty.
  if (h.vertex_count) n.anchor_runs.start(n.anchors);
  for (uint32_t i = 0; i < h.vertex_count; ++i) {
    WorldModelAnchorVertex& v = a.anchors[n.anchors];
    uint64_t vertex = 0;
    if (Code c = read_vertex_bits(g, h.vertex_array, i, OD_WORLD_MODELS_RANGE_VERTEX, &vertex)) {
      start_record(v, t.state);  // the record as far as it got
      return c;
    }
    write_anchor(v, t.state, vertex, e.group_header, t.entry_index, uint16_t(i));
    ++n.anchors;
  }
  return 0;
}

Code read_frame(GuestReads& g, const WorldModelsSource& s, Frame* f) {
  uint32_t header = 0;
  Code c = 0;
  if ((c = g.u32(OD_WORLD_MODELS_RENDER_HEADER, &header))) return c;
  // This keeps the address sum below from wrapping: 0xFFFFFF8F + 112 is 0xFFFFFFFF.
  if (header > 0xFFFFFF8Fu) return OD_WORLD_MODELS_PREPARE_RANGE;
  if ((c = g.u32(header + kRenderHeaderOrdering, &f->ordering_base))) return c;
  // The ordering table's 16,384 bytes may end at 2^32 but not pass it: 0xFFFFC000 + 16384 is
  // exactly that.
  if (f->ordering_base % 4 || f->ordering_base > 0xFFFFC000u) return OD_WORLD_MODELS_PREPARE_RANGE;
  if ((c = g.range(OD_WORLD_MODELS_RANGE_ORDERING, f->ordering_base, OD_WORLD_MODELS_ORDERING_BYTES))) return c;
  if ((c = g.u32(OD_WORLD_MODELS_DEPTH_SHIFT, &f->depth_shift))) return c;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so larger counts stop here.
  if (f->depth_shift > 31) return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
  if ((c = g.u32(OD_WORLD_MODELS_RIGHT_CLIP, &f->right_clip))) return c;
  if (s.widened_right_clip < f->right_clip) return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
  if ((c = g.u32(OD_WORLD_MODELS_BOTTOM_CLIP, &f->bottom_clip)) || (c = g.u32(OD_WORLD_MODELS_CUE_BASE, &f->cue_base)) ||
      (c = g.u16(OD_WORLD_MODELS_PAGE_WORD, &f->page)) || (c = g.u16(OD_WORLD_MODELS_CLUT_WORD, &f->clut)) ||
      (c = g.u16(OD_WORLD_MODELS_PAGE_OVERRIDE, &f->page_override)) ||
      (c = g.u16(OD_WORLD_MODELS_CLUT_OVERRIDE, &f->clut_override)) ||
      (c = g.u32(OD_WORLD_MODELS_PAGE_MODE, &f->page_mode)) || (c = g.u32(OD_WORLD_MODELS_CLUT_MODE, &f->clut_mode)))
    return c;
  // scan_markers depends on these bounds: its final branches stand for page mode 2 and CLUT mode 0
  // without testing for them.
  if (f->page_mode > 2 || f->clut_mode > 1) return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
  return 0;
}

// Where a primitive's walk stands within its model.
struct Cursor {
  // Guest addresses that move forward as groups, source records and packets are consumed. page and
  // clut carry over from one primitive and group to the next, and start afresh with each model.
  uint32_t group_stream, primitive_stream, packet;
  uint16_t page, clut;
};

// The marker words before a source record set the page and CLUT in force.
Code scan_markers(GuestReads& g, const Frame& f, Cursor& at) {
  // The loop looks at 32 words, so 31 markers followed by a record pass, while 32 markers in a row
  // are refused.
  for (uint32_t k = 0; k < OD_WORLD_MODELS_MAX_MARKERS; ++k) {
    uint32_t word = 0;
    if (Code c = g.range(OD_WORLD_MODELS_RANGE_PRIMITIVES, at.primitive_stream, 4)) return c;
    if (Code c = g.u32(at.primitive_stream, &word)) return c;
    const uint8_t top = uint8_t(word >> 24);
    const uint16_t h = uint16_t(word);
    if (top == 0xC4) {
      // Mode 0 takes the marker's value, mode 1 replaces its low five bits and mode 2 ignores it.
      // In mode 1, 0x0123 with an override of 0x0005 gives 0x0120 | 0x0005 = 0x0125.
      at.page = f.page_mode == 0 ? h : f.page_mode == 1 ? uint16_t((h & 0xFFE0) | f.page_override) : f.page_override;
    } else if (top == 0xC8) {
      // Mode 0 keeps the marker's low four bits under the override: 0x1234 with 0x7A80 gives
      // 0x7A84.
      at.clut = f.clut_mode == 1 ? h : uint16_t((h & 0x000F) | f.clut_override);
    } else {
      // The cursor stays on this word, which is the first of the source record and is read again
      // as such.
      return 0;
    }
    if (at.primitive_stream > UINT32_MAX - 4) return OD_WORLD_MODELS_PREPARE_RANGE;
    at.primitive_stream += 4;
  }
  return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
}

Code collect_primitive(GuestReads& g, const Arrays& a, const Frame& f, const WorldModelTemplate& t,
                       const GroupHeader& h, const WorldModelRecord& r, uint8_t type, uint32_t index_record,
                       Counts& n, Cursor& at) {
  const WorldModelTypeSizes& pt = od_world_models_type_sizes[type];
  // The markers go first, because they move the stream to the record and settle the page and CLUT
  // stored below.
  if (Code c = scan_markers(g, f, at)) return c;
  if (!a.primitives || n.primitives >= a.primitive_capacity) return OD_WORLD_MODELS_PREPARE_CAPACITY;
  if (Code c = g.range(OD_WORLD_MODELS_RANGE_PRIMITIVES, at.primitive_stream, pt.source_bytes)) return c;
  // The packet must lie wholly inside the model's area. With 64 bytes and 20-byte packets, the
  // third ends at 60 and fits, while the fourth would end at 80 and is refused.
  if (at.packet < r.packet_buffer || uint64_t(at.packet - r.packet_buffer) + pt.packet_bytes > r.packet_area_size)
    return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;

  WorldModelPrimitive& p = a.primitives[n.primitives];
  start_record(p, t.state);
  p.group_header = r.group_header;
  p.packet_base = r.packet_buffer;
  p.packet = at.packet;
  p.source_address = at.primitive_stream;
  p.template_index = t.entry_index;
  // build_record raises n.records after the primitives are collected, so this is still the index
  // of their own record.
  p.record_index = n.records;
  p.index_in_model = n.primitives - r.first_primitive;
  p.texture_page = at.page;
  p.clut = at.clut;
  p.type = type;
  p.depth_mode = t.depth_mode;
  p.vertex_count = pt.vertices;
  p.source_size = pt.source_bytes;
  p.packet_word_count = uint8_t(pt.packet_bytes / 4);
  Code c = 0;
  // Four indices are read for triangles too, because each index record is 8 bytes; the fourth is
  // stored but fetches no vertex.
  for (uint32_t k = 0; k < 4; ++k)
    if ((c = g.u16(index_record + 2 * k, &p.vertex_indices[k]))) return c;
  for (uint32_t k = 0; k < pt.source_bytes / 4u; ++k) {
    uint32_t w = 0;
    if ((c = g.u32(at.primitive_stream + 4 * k, &w))) return c;
    std::memcpy(p.source + 4 * k, &w, 4);
  }
  for (uint32_t k = 0; k < pt.vertices; ++k) {
    if ((c = read_vertex(g, h.vertex_array, p.vertex_indices[k], OD_WORLD_MODELS_RANGE_VERTEX, &p.vertices[k])))
      return c;
    // Type 16 alone reads normals, through the same indices as its vertices.
    if (type == 16 &&
        (c = read_vertex(g, h.normal_array, p.vertex_indices[k], OD_WORLD_MODELS_RANGE_NORMAL, &p.normals[k])))
      return c;
  }
  // The template must come with a nonzero handle; success with handle 0 counts as a failed read.
  if (!g.packet_template(r.group_header, r.packet_buffer, at.packet, at.primitive_stream, type, p.packet_words,
                         p.packet_word_count, &p.handle) ||
      !p.handle)
    return OD_WORLD_MODELS_PREPARE_READ_FAILED;
  // The first word's top byte holds the packet's length in words without that first word. Type 0
  // has 20 bytes, 5 words, so it must say 4. Type 8 has 6 words and may say 5 or 4.
  const uint32_t length = p.packet_words[0] >> 24;
  if (length != p.packet_word_count - 1u && !(type == 8 && length == p.packet_word_count - 2u))
    return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
  // The count and the cursor move after the last check, so a primitive that fails is not counted.
  ++n.primitives;
  at.primitive_stream += pt.source_bytes;
  at.packet += pt.packet_bytes;
  return 0;
}

Code collect_primitives(GuestReads& g, const Arrays& a, const Frame& f, const WorldModelTemplate& t,
                        const GroupHeader& h, WorldModelRecord& r, Counts& n) {
  if (r.packet_buffer % 4) return OD_WORLD_MODELS_PREPARE_RANGE;
  // With no area there is nothing to range-check, and read_group_header has already made sure that
  // such a model has no groups.
  if (h.packet_area_size) {
    if (Code c = g.range(OD_WORLD_MODELS_RANGE_PACKETS, r.packet_buffer, h.packet_area_size)) return c;
  }
  Cursor at{h.group_stream, h.primitive_stream, r.packet_buffer, f.page, f.clut};
  for (uint32_t group = 0; group < h.group_count; ++group) {
    // The group's four-byte head is checked by itself first, since the size of the whole group is
    // known only once its count is read.
    if (Code c = g.range(OD_WORLD_MODELS_RANGE_GROUPS, at.group_stream, 4)) return c;
    uint8_t type = 0;
    uint16_t count = 0;
    Code c = 0;
    if ((c = g.u8(at.group_stream, &type)) || (c = g.u16(at.group_stream + 2, &count))) return c;
    // This bound also protects the type size table's index and the shift into type_mask.
    if (type >= OD_WORLD_MODELS_PRIMITIVE_TYPES || count == 0) return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
    if ((c = g.range(OD_WORLD_MODELS_RANGE_GROUPS, at.group_stream, 4 + 8ull * count))) return c;
    r.type_mask |= 1u << type;
    for (uint32_t k = 0; k < count; ++k)
      if ((c = collect_primitive(g, a, f, t, h, r, type, at.group_stream + 4 + 8 * k, n, at))) return c;
    at.group_stream += 4 + 8u * count;
  }
  // first_primitive was set by build_record before the walk, so the difference is this model's
  // share.
  r.primitive_count = n.primitives - r.first_primitive;
  r.packet_end = at.packet;
  r.group_stream_end = at.group_stream;
  return 0;
}

Code build_record(GuestReads& g, const Arrays& a, const WorldModelsSource& s, const Frame& f, WorldModelTemplate& t,
                  Counts& n) {
  WorldModelRecord& r = a.records[n.records];
  std::memset(&r, 0, sizeof r);
  t.ordering_base = f.ordering_base;
  GroupHeader h;
  // collect_anchors read the same header earlier; both passes add to the read counters.
  if (Code c = read_group_header(g, t.group_header, &h)) return c;
  r.group_header = t.group_header;
  r.vertex_array = h.vertex_array;
  r.normal_array = h.normal_array;
  r.group_stream = h.group_stream;
  r.primitive_stream = h.primitive_stream;
  r.header_word24 = h.word24;
  r.packet_area_size = h.packet_area_size;
  r.box_min = h.box_min;
  r.box_max = h.box_max;
  r.vertex_count = h.vertex_count;
  r.header_count4 = h.count4;
  r.group_count = h.group_count;
  r.template_group_header = t.group_header;
  r.packet_buffer = t.packet_buffer;
  r.ordering_base = t.ordering_base;
  r.depth_mode = t.depth_mode;
  r.template_index = t.entry_index;
  r.first_primitive = n.primitives;
  const ModelVisibility seen = model_visibility(t.state, h.box_min, h.box_max, od_host_3d_native_view_margin(),
                                                f.right_clip, s.widened_right_clip, f.bottom_clip);
  r.visible_with_margin = seen.with_margin;
  r.visible_without_margin = seen.without_margin;
  // One view is enough to collect the primitives. A model outside both still gets its record, with
  // no primitives and an empty type mask.
  if (r.visible_with_margin || r.visible_without_margin) {
    if (Code c = collect_primitives(g, a, f, t, h, r, n)) return c;
    // The run is opened after the fact, once the model is known to have primitives, so that no
    // empty run is listed.
    if (r.primitive_count) n.primitive_runs.start(r.first_primitive);
  }
  n.types |= r.type_mask;
  n.depth_modes |= 1u << r.depth_mode;
  ++n.records;
  return 0;
}

void copy_draw_state(const WorldModelsSource& s, WorldModelsResult& r) {
  r.gte = s.gte;
  r.area_left = s.area_left, r.area_top = s.area_top, r.area_right = s.area_right, r.area_bottom = s.area_bottom;
  r.offset_x = s.offset_x, r.offset_y = s.offset_y;
  r.window_mask_x = s.window_mask_x, r.window_mask_y = s.window_mask_y;
  r.window_offset_x = s.window_offset_x, r.window_offset_y = s.window_offset_y;
  r.dither = s.dither, r.set_mask = s.set_mask, r.check_mask = s.check_mask;
}

Code prepare(const WorldModelsSource& s, GuestReads& g, const Arrays& a, WorldModelsResult& out) {
  const WorldModelEntryArrays& ea = *a.entries;
  WorldModelsBuildInput in{};
  in.entries = ea.entries;
  in.gte = s.gte;
  uint32_t table = 0;
  Code c = 0;
  if ((c = g.s16(OD_WORLD_MODELS_ENTRY_COUNT, &in.entry_count)) || (c = g.s32(OD_WORLD_MODELS_CAMERA_X, &in.camera_x)) ||
      (c = g.s32(OD_WORLD_MODELS_CAMERA_Z, &in.camera_z)))
    return c;
  Counts n;
  // A zero or negative count is an empty table, not an error: the build still runs and the result
  // reports no templates.
  const uint32_t count = in.entry_count > 0 ? uint32_t(in.entry_count) : 0;
  if (count) {
    if (!ea.entries || count > ea.entry_capacity || !a.templates || count > a.template_capacity)
      return OD_WORLD_MODELS_PREPARE_CAPACITY;
    if ((c = g.u32(OD_WORLD_MODELS_TABLE, &table))) return c;
    if (table % 4) return OD_WORLD_MODELS_PREPARE_RANGE;
    // The 64-bit product lets range see the table's full size before it narrows it.
    if ((c = g.range(OD_WORLD_MODELS_RANGE_TABLE, table, uint64_t(OD_WORLD_MODELS_ENTRY_BYTES) * count))) return c;
    uint32_t buffer = 0;
    if ((c = g.u32(OD_WORLD_MODELS_BUFFER_INDEX, &buffer))) return c;
    if (buffer > 1) return OD_WORLD_MODELS_PREPARE_UNSUPPORTED;
    in.buffer_index = uint16_t(buffer);
    if ((c = g.s32(OD_WORLD_MODELS_WIDTH_X, &in.world_width_x)) || (c = g.s32(OD_WORLD_MODELS_WIDTH_Z, &in.world_width_z)) ||
        (c = g.matrix(OD_WORLD_MODELS_CAMERA_MATRIX, &in.camera)))
      return c;
    for (uint32_t i = 0; i < count; ++i)
      if ((c = read_entry(g, ea, table + OD_WORLD_MODELS_ENTRY_BYTES * i, n, ea.entries[i]))) return c;
  }
  // Both outputs are written before the build, so the caller has the inputs even when the build or
  // a later step fails.
  if (ea.build_input_out) *ea.build_input_out = in;
  if (ea.table_address_out) *ea.table_address_out = table;
  if ((c = map_build_code(od_world_models_build(&in, a.templates, a.template_capacity, a.transforms,
                                                a.transform_capacity, &out.summary))))
    return c;

  // Anchors are collected for every template that is not inactive, visible or not, which is why
  // anchor_count can exceed what the records account for.
  for (uint32_t i = 0; i < count; ++i)
    if (a.templates[i].kind != OD_WORLD_MODEL_INACTIVE && (c = collect_anchors(g, a, in, a.templates[i], n))) return c;

  const uint32_t visible = out.summary.visible_count;
  Frame f{};
  // With nothing visible the frame globals are not read, and the clips, depth shift and cue base
  // in the result stay 0.
  if (visible) {
    if (!a.records || a.record_capacity < visible) return OD_WORLD_MODELS_PREPARE_CAPACITY;
    if ((c = read_frame(g, s, &f))) return c;
    for (uint32_t i = 0; i < count; ++i)
      if (a.templates[i].kind == OD_WORLD_MODEL_VISIBLE && (c = build_record(g, a, s, f, a.templates[i], n))) return c;
  }
  // The records written must agree with the count the build reported; a mismatch refuses the whole
  // prepare.
  if (n.records != visible) return OD_WORLD_MODELS_PREPARE_COUNT;

  out.records = a.records;
  out.primitives = a.primitives;
  out.anchors = a.anchors;
  // The lengths cover the elements written, not the capacities, so stale data further on does not
  // enter a digest.
  const DigestInput arrays[3] = {{a.records, sizeof(WorldModelRecord) * uint64_t(n.records)},
                                 {a.primitives, sizeof(WorldModelPrimitive) * uint64_t(n.primitives)},
                                 {a.anchors, sizeof(WorldModelAnchorVertex) * uint64_t(n.anchors)}};
  uint64_t digest[3];
  RecordRuns primitive_runs, anchor_runs;
  digests3_kept(arrays, digest, n.primitive_runs.close(n.primitives, &primitive_runs),
                n.anchor_runs.close(n.anchors, &anchor_runs));
  out.record_digest = digest[0];
  out.primitive_digest = digest[1];
  out.anchor_digest = digest[2];
  copy_draw_state(s, out);
  out.token = s.token;
  out.return_address = s.return_address;
  out.template_count = count;
  out.sub_transform_count = n.subs;
  out.record_count = n.records;
  out.primitive_count = n.primitives;
  out.anchor_count = n.anchors;
  out.type_mask = n.types;
  out.depth_mode_mask = n.depth_modes;
  out.depth_shift = f.depth_shift;
  out.right_clip = f.right_clip;
  out.bottom_clip = f.bottom_clip;
  out.cue_base = f.cue_base;
  out.widened_right_clip = s.widened_right_clip;
  out.reads = g.reads();
  out.bytes_read = g.bytes();
  out.valid[0] = out.valid[1] = 1;
  return 0;
}

}  // namespace
}  // namespace world_models_builder

uint32_t od_world_models_native_prepare(const WorldModelsSource* source, const WorldModelsReader* reader,
                                        const WorldModelEntryArrays* entries, WorldModelTemplate* templates,
                                        uint32_t template_capacity, WorldModelTransform* transforms,
                                        uint32_t transform_capacity, WorldModelRecord* records,
                                        uint32_t record_capacity, WorldModelPrimitive* primitives,
                                        uint32_t primitive_capacity, WorldModelAnchorVertex* anchors,
                                        uint32_t anchor_capacity, WorldModelsResult* result) {
  using namespace world_models_builder;
  if (!result) return OD_WORLD_MODELS_PREPARE_INVALID;
  // Cleared before the other checks, so that a later failure leaves a zeroed result with both
  // valid flags 0.
  std::memset(result, 0, sizeof *result);
  if (!source || !reader || !entries) return OD_WORLD_MODELS_PREPARE_INVALID;
  const WorldModelsReader& r = *reader;
  if (!r.read8 || !r.read16 || !r.read32 || !r.read_packet_template || !r.range) return OD_WORLD_MODELS_PREPARE_INVALID;
  if (!source_valid(*source)) return OD_WORLD_MODELS_PREPARE_INVALID;
  // The reader must carry the same token as the source, so that the two describe the same call.
  if (!r.valid || r.token != source->token) return OD_WORLD_MODELS_PREPARE_READER;

  const Arrays a{entries,         templates,  template_capacity,  transforms, transform_capacity, records,
                 record_capacity, primitives, primitive_capacity, anchors,    anchor_capacity};
  GuestReads g(r);
  // The result is built apart and copied over after prepare succeeds, so the caller does not see a
  // half-filled one.
  WorldModelsResult out{};
  if (Code c = prepare(*source, g, a, out)) return c;
  *result = out;
  return OD_WORLD_MODELS_PREPARED;
}
