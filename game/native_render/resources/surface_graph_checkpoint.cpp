// The surface graph's savestate section "ODSG" version 6 (see
// surface_graph.h): a 32-byte header, every publication (a 380-byte record
// with its capability's checkpoint record, then the resource's bytes) and
// every edge (128 bytes; generations are not stored). Loading parses the
// whole section against the rules of the graph, the repository and the
// capabilities, stages new capabilities and resources, and then installs the
// staged graph or cancels everything it staged.
//
// Every size taken from a section is compared with what is left of it, and
// every product and sum is checked for overflow, so a crafted section cannot
// wrap a bounds test. Guest thread only.
#include <cstdlib>
#include <cstring>

#include "game/native_render/resources/section_bytes.h"
#include "game/native_render/resources/resource_store.h"
#include "game/native_render/resources/surface_graph_internal.h"

using namespace od_render_surfaces;
using namespace od_render_sections;

// Turns the live surface graph into a flat byte section and back. Writing depends on the size
// call, which also proves that the publications' resources are current, and then emits the records
// in slot order. Reading fills a heap Parse: parse_section checks the records before stage creates
// a resource, although capabilities are already staged while publications are parsed. The outcome
// is this staging object, which the caller holds until commit or cancel frees it. Capability
// staging needs a begin beforehand and a commit or cancel afterwards: the restore call does both
// itself, while the prepare calls leave them to their caller.
struct SurfaceGraphStaging {
  Graph graph;
  bool staged_here[OD_RENDER_SURFACE_PUBLICATIONS];  // its resource must be committed or cancelled by this section
};

namespace {

constexpr uint32_t kVersion = 6;
constexpr uint64_t kHeaderBytes = 32;
constexpr uint64_t kPublicationBytes = 380;
constexpr uint64_t kEdgeBytes = 128;

// Returns true when the sum wrapped. The total then holds the wrapped value, so a caller must give
// up on it.
bool add_overflows(uint64_t& total, uint64_t v) { return __builtin_add_overflow(total, v, &total); }

// Thirteen words are 52 bytes, so the field after the descriptor sits at 52 + 52 = 104 in the
// publication record. The copy relies on ResourceDescriptor being exactly these words in memory
// order; changing that struct changes the section layout too.
ResourceDescriptor get_descriptor(const uint8_t* p) {
  uint32_t w[13];
  for (int i = 0; i < 13; ++i) w[i] = get32(p + 4 * i);
  ResourceDescriptor d;
  std::memcpy(&d, w, sizeof d);
  return d;
}

void put_descriptor(Writer& w, const ResourceDescriptor& d) {
  uint32_t words[13];
  std::memcpy(words, &d, sizeof words);
  for (uint32_t v : words) w.u32(v);
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Whether every publication's resource is there and current.
bool resources_current(const Graph& g) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i) {
    if (!g.used[i]) continue;
    const ResourceRef& r = g.publications[i].resource;
    ResourceView v;
    // A non-zero return means there is no view, so v is read only after success.
    if (od_render_resource_view(r.identity_id, r.generation, &v) || !v.current) return false;
    ++n;
  }
  // The count has to agree as well: the header stores node_count, and the parser reads exactly
  // that many records.
  return n == g.node_count;
}

void write_edge(Writer& w, const SurfaceEdge& e) {
  w.u64(e.source.identity_id);
  w.u64(e.destination.identity_id);
  w.u32(e.mode);
  w.u32(e.pass_id);
  for (uint32_t v : e.carried_words) w.u32(v);
  w.u16(e.carried_half);
  w.zeros(2);
  w.u32(e.source_x);
  w.u32(e.source_y);
  w.u32(e.source_width);
  w.u32(e.source_height);
  w.u32(uint32_t(e.destination_x));
  w.u32(uint32_t(e.destination_y));
  w.u32(e.destination_width);
  w.u32(e.destination_height);
  for (uint32_t v : e.layout) w.u32(v);
  w.u64(e.auxiliary.identity_id);
  // The auxiliary reference keeps its generation, unlike the two ends, whose generations stage
  // takes from the restored resources.
  w.u64(e.auxiliary.generation);
  for (uint32_t v : e.carried_halves) w.u16(v);
  w.bytes(e.carried_bytes, 4);
  w.u32(e.code_a);
  w.u32(e.code_b);
  uint32_t flags = 0;
  // Each non-zero flag becomes one bit: flags {1, 0, 1, 0} give 1 | 4 = 5.
  for (int i = 0; i < 4; ++i) flags |= (e.flags[i] != 0) << i;
  w.u8(flags);
  w.zeros(3);
  w.u32(e.slot);
  w.u32(e.slot_count);
}

// An edge record with both generations taken as 1.
SurfaceEdge read_edge(const uint8_t* p) {
  SurfaceEdge e{};
  e.source = ResourceRef{get64(p), 1};
  e.destination = ResourceRef{get64(p + 8), 1};
  e.mode = get32(p + 16);
  e.pass_id = get32(p + 20);
  for (int i = 0; i < 3; ++i) e.carried_words[i] = get32(p + 24 + 4 * i);
  e.carried_half = uint16_t(get16(p + 36));
  e.source_x = get32(p + 40);
  e.source_y = get32(p + 44);
  e.source_width = get32(p + 48);
  e.source_height = get32(p + 52);
  e.destination_x = int32_t(get32(p + 56));
  e.destination_y = int32_t(get32(p + 60));
  e.destination_width = get32(p + 64);
  e.destination_height = get32(p + 68);
  for (int i = 0; i < 3; ++i) e.layout[i] = get32(p + 72 + 4 * i);
  e.auxiliary = ResourceRef{get64(p + 84), get64(p + 92)};
  for (int i = 0; i < 2; ++i) e.carried_halves[i] = uint16_t(get16(p + 100 + 2 * i));
  std::memcpy(e.carried_bytes, p + 104, 4);
  e.code_a = get32(p + 108);
  e.code_b = get32(p + 112);
  const uint32_t flags = get32(p + 116);
  for (int i = 0; i < 4; ++i) e.flags[i] = (flags >> i) & 1;
  e.slot = get32(p + 120);
  e.slot_count = get32(p + 124);
  return e;
}

// One publication of a section as parsed.
struct ParsedPublication {
  SurfacePublication p;          // capability as stored
  // Points into the caller's section, which must therefore stay in place until the resources have
  // been staged.
  const uint8_t* data;
  const CapabilityCheckpointRecord* record;  // null for the ambient reference
};

struct Parse {
  const uint8_t* section;
  uint64_t length;
  uint64_t owner_scope;
  const ResourceRef* shared;
  uint32_t shared_count;
  SurfaceGraphStaging* staging;  // null: validate only
  ParsedPublication pubs[OD_RENDER_SURFACE_PUBLICATIONS];
  uint32_t pub_count;
  SurfaceEdge edges[OD_RENDER_SURFACE_EDGES];
  uint32_t edge_count;
};

// Linear search over the publications accepted so far. While a record is being parsed it is not
// yet counted, so the same search serves as the duplicate test.
const ParsedPublication* parsed(const Parse& x, uint64_t identity_id) {
  for (uint32_t i = 0; i < x.pub_count; ++i)
    if (x.pubs[i].p.resource.identity_id == identity_id) return &x.pubs[i];
  return nullptr;
}

// Step 3: one publication record; 0 or the code.
int parse_publication(Parse& x, Reader& r, ParsedPublication& out) {
  const uint8_t* h = r.take(kPublicationBytes);
  if (!h) return 6;
  // The fixed record has to be taken first, because this field says how many data bytes follow it.
  // The reader refuses a size larger than what is left before any data byte is read.
  const uint64_t size = get64(h + 124);
  const uint8_t* data = r.take(size);
  if (!data) return 6;
  SurfacePublication& p = out.p;
  std::memcpy(&p.identity, h, 32);
  // The id is derived from the 32 identity bytes instead of being stored. Generation 1 is a
  // placeholder that stage replaces with the real reference.
  p.resource = ResourceRef{od_render_resource_identity_id(&p.identity), 1};
  p.digest = get64(h + 32);
  p.width = get32(h + 40);
  p.height = get32(h + 44);
  p.format = get32(h + 48);
  p.descriptor = get_descriptor(h + 52);
  p.kind = get32(h + 104);
  p.lifetime_class = get32(h + 108);
  const uint32_t state = get32(h + 112);
  p.owner_scope = get64(h + 116);
  p.size = size;
  const uint8_t ambient = h[136];
  p.capability = CapabilityRef{get32(h + 132), get64(h + 140), get64(h + 148), ambient};
  out.data = data;
  out.record = nullptr;

  // Kind 6 goes only with lifetime class 4, and kinds 4 and 5 only with class 3. Kind 5 with class
  // 4 is refused, as is every other kind.
  const bool class_ok = p.kind == 6 ? p.lifetime_class == 4 : (p.kind == 4 || p.kind == 5) && p.lifetime_class == 3;
  if (!class_ok || state != OD_RENDER_RESOURCE_PUBLISHED || !p.owner_scope || ambient > 1 || h[137] || h[138] || h[139])
    return 6;
  if (!format_rule(p.format, p.width, p.height, data, size, p.descriptor)) return 6;
  // The digest is computed again over the section's own bytes, so data that no longer fits its
  // record is refused before this publication's capability is staged.
  if (od_render_resource_digest(data, size) != p.digest || !p.resource.identity_id) return 6;
  if (parsed(x, p.resource.identity_id)) return 6;

  const uint8_t* record = h + 156;
  const CapabilityRef& c = p.capability;
  if (c.kind == OD_RENDER_CAPABILITY_AMBIENT) {
    // An ambient capability has nothing to restore, so its holder, id and whole record area must
    // be zero.
    if (ambient != 1 || c.holder || c.capability_id || !all_zero(record, OD_RENDER_CAPABILITY_RECORD_BYTES)) return 6;
    return 0;
  }
  if (c.kind != OD_RENDER_CAPABILITY_OWNER && c.kind != OD_RENDER_CAPABILITY_IMPORTER) return 6;
  out.record = reinterpret_cast<const CapabilityCheckpointRecord*>(record);
  // Without a staging object the record is only checked, against the stored owner scope. A refusal
  // is 6 here but 5 on the staging path below, so the two passes can give different codes for one
  // section.
  if (!x.staging)
    return od_render_resource_capability_checkpoint_validate(out.record, &c, p.lifetime_class, p.owner_scope,
                                                             nullptr)
               ? 6
               : 0;
  // The capability moves from the section's owner scope to the caller's and comes back as a new
  // reference, which must validate under the new scope before it replaces the stored one.
  CapabilityRef fresh{};
  if (od_render_resource_capability_checkpoint_restore_stage(out.record, &c, p.lifetime_class, p.owner_scope,
                                                             x.owner_scope, &fresh) ||
      od_render_resource_capability_validate(&fresh, p.lifetime_class, x.owner_scope, nullptr))
    return 5;
  p.capability = fresh;
  return 0;
}

// Steps 1 to 4.
int parse_section(Parse& x) {
  // Bad arguments give 1, bad contents 6. A section shorter than the header counts as a bad
  // argument and has to be caught before the header is read. A null shared list is accepted only
  // with a count of zero.
  if (!x.section || !x.owner_scope || x.length < kHeaderBytes || (x.shared_count && !x.shared)) return 1;
  const uint8_t* s = x.section;
  const uint32_t pubs = get32(s + 16), edges = get32(s + 20);
  // The stored length must equal the given one, so a cut or extended section fails before its
  // records are read. Both counts are bounded here because they index the fixed tables of Parse.
  if (std::memcmp(s, "ODSG", 4) || get32(s + 4) != kVersion || get64(s + 8) != x.length || get64(s + 24) ||
      pubs > OD_RENDER_SURFACE_PUBLICATIONS || edges > OD_RENDER_SURFACE_EDGES)
    return 6;
  Reader r(s + kHeaderBytes, x.length - kHeaderBytes);
  for (x.pub_count = 0; x.pub_count < pubs;) {
    ParsedPublication& p = x.pubs[x.pub_count];
    if (int code = parse_publication(x, r, p)) return code;
    ++x.pub_count;
  }
  for (x.edge_count = 0; x.edge_count < edges; ++x.edge_count) {
    const uint8_t* e = r.take(kEdgeBytes);
    // Bytes 38 and 39 are padding. The word at 116 holds four flag bits and must be zero above
    // them, hence the limit of 16.
    if (!e || e[38] || e[39] || get32(e + 116) >= 16) return 6;
    SurfaceEdge& edge = x.edges[x.edge_count];
    edge = read_edge(e);
    if (!edge_valid(edge) || edge.source.identity_id == edge.destination.identity_id) return 6;
  }
  // The counts and sizes must use up the section exactly; trailing bytes are refused.
  if (r.left() != 0) return 6;
  // Both ends of an edge must name publications of this same section. The lookups in stage rely on
  // this and do not test for null.
  for (uint32_t i = 0; i < x.edge_count; ++i) {
    const SurfaceEdge& e = x.edges[i];
    const ParsedPublication* src = parsed(x, e.source.identity_id);
    const ParsedPublication* dst = parsed(x, e.destination.identity_id);
    if (!src || !dst || !rectangles_fit(e, src->p, dst->p)) return 6;
  }
  return 0;
}

// Cancels only what this section staged and leaves shared resources alone. Clearing the flags
// keeps a repeated call from cancelling twice. Staged capabilities are not undone here.
void cancel_staged(SurfaceGraphStaging* st) {
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i)
    if (st->staged_here[i]) {
      const ResourceRef& r = st->graph.publications[i].resource;
      od_render_resource_restore_cancel(r.identity_id, r.generation);
      st->staged_here[i] = false;
    }
}

// A shared resource replaces a publication only if it matches down to the bytes, not just by
// digest. The scope compared is the caller's, because p still carries the one stored in the
// section.
bool shared_matches(const ResourceView& v, const ParsedPublication& pp, uint64_t owner_scope) {
  const SurfacePublication& p = pp.p;
  return v.identity_id == p.resource.identity_id && v.kind == p.kind && v.lifetime_class == p.lifetime_class &&
         v.owner_scope == owner_scope && od_render_resources::same_capability(v.capability, p.capability) &&
         v.digest == p.digest && v.size == p.size && std::memcmp(&v.descriptor, &p.descriptor, sizeof v.descriptor) == 0 &&
         std::memcmp(v.data, pp.data, p.size) == 0;
}

// Steps 5 and 6 into x.staging: 0 or 5.
int stage(Parse& x) {
  SurfaceGraphStaging* st = x.staging;
  // The shared references are all checked before any matching: still staged, not current, and
  // carrying an identity to match by. The loop further down takes their views again without
  // testing the result.
  for (uint32_t i = 0; i < x.shared_count; ++i) {
    ResourceView v;
    if (od_render_resource_view(x.shared[i].identity_id, x.shared[i].generation, &v) || v.current ||
        v.state != OD_RENDER_RESOURCE_STAGED || !v.has_identity)
      return 5;
  }
  for (uint32_t i = 0; i < x.pub_count; ++i) {
    const ParsedPublication& pp = x.pubs[i];
    const SurfacePublication& p = pp.p;
    const CapabilityRef& c = p.capability;
    if (c.kind != OD_RENDER_CAPABILITY_AMBIENT &&
        od_render_resource_capability_restore_stage(p.lifetime_class, x.owner_scope, c.kind, c.holder, c.capability_id,
                                                    c.ambient))
      return 5;
    ResourceRef ref{};
    uint32_t matches = 0;
    for (uint32_t k = 0; k < x.shared_count; ++k) {
      ResourceView v;
      od_render_resource_view(x.shared[k].identity_id, x.shared[k].generation, &v);
      if (std::memcmp(&v.identity, &p.identity, sizeof v.identity)) continue;
      // One full match reuses the shared resource. A second match is ambiguous, and an equal
      // identity with any other difference fails the section instead of staging a new resource.
      if (++matches > 1 || !shared_matches(v, pp, x.owner_scope)) return 5;
      ref = x.shared[k];
    }
    const bool staged_here = matches == 0;
    if (staged_here) {
      ResourceImport in{};
      in.identity_id = p.resource.identity_id;
      in.kind = p.kind;
      in.lifetime_class = p.lifetime_class;
      in.owner_scope = x.owner_scope;
      in.mode = OD_RENDER_IMPORT_NATIVE;
      in.capability = c;
      in.expected_digest = p.digest;
      in.data = pp.data;
      in.size = p.size;
      in.identity = p.identity;
      in.descriptor = p.descriptor;
      // A failure here leaves staged_here[i] false, so the cleanup in prepare cancels just the
      // earlier entries.
      if (od_render_resource_restore_stage(&in, &ref)) return 5;
    }
    // Publications are packed from slot 0 in section order, so gaps in the table that was written
    // are not kept.
    st->graph.publications[i] = p;
    st->graph.publications[i].resource = ref;
    st->graph.publications[i].owner_scope = x.owner_scope;
    st->graph.used[i] = true;
    st->staged_here[i] = staged_here;
  }
  for (uint32_t i = 0; i < x.edge_count; ++i) {
    SurfaceEdge e = x.edges[i];
    // The placeholder ends take the references of the staged publications. The lookup is in the
    // staging graph, not the live one, and relies on each staged reference keeping its record's
    // identity id.
    e.source = find(st->graph, e.source.identity_id)->resource;
    e.destination = find(st->graph, e.destination.identity_id)->resource;
    st->graph.edges[i] = e;
  }
  st->graph.node_count = x.pub_count;
  st->graph.edge_count = x.edge_count;
  return 0;
}

int prepare(const uint8_t* section, uint64_t length, uint64_t owner_scope, const ResourceRef* shared,
            uint32_t shared_count, SurfaceGraphStaging** out) {
  if (!out) return 1;
  *out = nullptr;
  Parse* x = static_cast<Parse*>(std::calloc(1, sizeof(Parse)));
  auto* st = static_cast<SurfaceGraphStaging*>(std::calloc(1, sizeof(SurfaceGraphStaging)));
  if (!x || !st) {
    std::free(x);
    std::free(st);
    return 5;
  }
  *x = Parse{section, length, owner_scope, shared, shared_count, st, {}, 0, {}, 0};
  int code = parse_section(*x);
  if (!code) code = stage(*x);
  std::free(x);
  // Serves failures of both steps. If parsing failed, no resource has been staged and the cancel
  // finds nothing to do.
  if (code) {
    cancel_staged(st);
    std::free(st);
    return code;
  }
  *out = st;
  return 0;
}

}  // namespace

uint64_t od_render_surface_graph_checkpoint_size(void) {
  const Graph& g = live_graph();
  // Zero means that no checkpoint can be made; an empty graph still takes 32 bytes. Two edges and
  // one publication of 1000 bytes come to 32 + 256 + 380 + 1000 = 1668.
  if (!resources_current(g)) return 0;
  uint64_t total = kHeaderBytes + kEdgeBytes * g.edge_count;
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i)
    if (g.used[i] && (add_overflows(total, kPublicationBytes) || add_overflows(total, g.publications[i].size)))
      return 0;
  return total;
}

int od_render_surface_graph_checkpoint_write(uint8_t* out, uint64_t size) {
  // Computing the size again refuses a caller whose size predates a change in the graph, before
  // out is touched.
  const uint64_t expected = od_render_surface_graph_checkpoint_size();
  if (!out || size == 0 || size != expected) return 1;
  const Graph& g = live_graph();
  Writer w(out);
  w.bytes("ODSG", 4);
  w.u32(kVersion);
  w.u64(size);
  w.u32(g.node_count);
  w.u32(g.edge_count);
  w.u64(0);
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i) {
    if (!g.used[i]) continue;
    const SurfacePublication& p = g.publications[i];
    const ResourceRef& ref = p.resource;
    ResourceView v;
    // A use keeps the bytes in place while they are copied.
    if (od_render_resource_retain(ref.identity_id, ref.generation)) return 5;
    const bool agrees = od_render_resource_view(ref.identity_id, ref.generation, &v) == 0 && view_agrees(v, p, false);
    CapabilityCheckpointRecord record{};
    // For an ambient capability the record stays zeroed, as the parser demands.
    const bool named = p.capability.kind != OD_RENDER_CAPABILITY_AMBIENT;
    const bool recorded =
        !named || od_render_resource_capability_checkpoint(&p.capability, p.lifetime_class, p.owner_scope, &record) == 0;
    if (agrees && recorded) {
      w.bytes(&p.identity, 32);
      w.u64(p.digest);
      w.u32(p.width);
      w.u32(p.height);
      w.u32(p.format);
      put_descriptor(w, p.descriptor);
      w.u32(p.kind);
      w.u32(p.lifetime_class);
      w.u32(OD_RENDER_RESOURCE_PUBLISHED);
      w.u64(p.owner_scope);
      w.u64(p.size);
      w.u32(p.capability.kind);
      w.u8(p.capability.ambient);
      w.zeros(3);
      w.u64(p.capability.holder);
      w.u64(p.capability.capability_id);
      w.bytes(record.bytes, sizeof record.bytes);
      w.bytes(v.data, p.size);
    }
    // The use is given back on success and failure alike. After a return of 5 the output may be
    // partly written and must be discarded.
    od_render_resource_release(ref.identity_id, ref.generation);
    if (!agrees || !recorded) return 5;
  }
  for (uint32_t i = 0; i < g.edge_count; ++i) write_edge(w, g.edges[i]);
  return w.written() == size ? 0 : 5;
}

// Runs the parse with no staging object, so nothing is staged. Success does not promise that a
// prepare will succeed, since that also depends on memory, the capability staging and the resource
// store.
int od_render_surface_graph_checkpoint_validate(const uint8_t* section, uint64_t length, uint64_t owner_scope) {
  Parse* x = static_cast<Parse*>(std::calloc(1, sizeof(Parse)));
  if (!x) return 5;
  *x = Parse{section, length, owner_scope, nullptr, 0, nullptr, {}, 0, {}, 0};
  const int code = parse_section(*x);
  std::free(x);
  return code;
}

int od_render_surface_graph_checkpoint_prepare(const uint8_t* section, uint64_t length, uint64_t owner_scope,
                                               SurfaceGraphStaging** out) {
  return prepare(section, length, owner_scope, nullptr, 0, out);
}

// The shared references are only matched: committing or cancelling them stays with the caller.
int od_render_surface_graph_checkpoint_prepare_with_shared_resources(const uint8_t* section, uint64_t length,
                                                                     uint64_t owner_scope,
                                                                     const ResourceRef* shared_refs,
                                                                     uint32_t shared_count,
                                                                     SurfaceGraphStaging** out) {
  return prepare(section, length, owner_scope, shared_refs, shared_count, out);
}

void od_render_surface_graph_checkpoint_commit(SurfaceGraphStaging* st) {
  if (!st) return;
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i)
    if (st->staged_here[i]) {
      const ResourceRef& r = st->graph.publications[i].resource;
      od_render_resource_restore_commit(r.identity_id, r.generation);
    }
  Graph& g = live_graph();
  // The live graph is replaced as a whole, not merged, and its counters restart; restored becomes
  // 1 whatever it was before.
  g = st->graph;
  g.publications_made = 0;
  g.restored = 1;
  g.rejections = 0;
  advance_generation();
  std::free(st);
}

void od_render_surface_graph_checkpoint_cancel(SurfaceGraphStaging* st) {
  if (!st) return;
  cancel_staged(st);
  std::free(st);
}

int od_render_surface_graph_checkpoint_restore(const uint8_t* section, uint64_t length, uint64_t owner_scope) {
  if (!od_render_resource_capability_restore_begin()) return 3;
  SurfaceGraphStaging* st = nullptr;
  // On failure prepare has already cancelled its resources and freed its staging, so only the
  // capabilities are left to undo.
  if (int code = prepare(section, length, owner_scope, nullptr, 0, &st)) {
    od_render_resource_capability_restore_cancel();
    return code;
  }
  // Capabilities are committed before the resources that were staged under them.
  od_render_resource_capability_restore_commit();
  od_render_surface_graph_checkpoint_commit(st);
  return 0;
}
