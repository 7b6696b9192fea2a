// The surface graph: publications, edges, transactions and reversible
// publications (see surface_graph.h); its savestate section is
// surface_graph_checkpoint.cpp.
//
// Module state: the live graph (publications by slot, edges in order, the
// snapshot counters), its generation and the armed transaction fault. A
// transaction or token is a heap copy of the graph that its owner hands back
// to commit, cancel, accept or roll back. Guest thread only.
#include <cstdlib>
#include <cstring>

#include "game/native_render/resources/resource_store.h"
#include "game/native_render/resources/surface_graph_internal.h"

using namespace od_render_surfaces;

// The copy takes every edit between begin and commit, so the live graph stays untouched until
// commit installs the copy whole. A transaction has a single staged import, and it is freed by
// commit, whether that succeeds or fails, or by cancel.
struct SurfaceGraphTransaction {
  Graph copy;
  ResourceRef staged;     // the resource its publication imported
  uint64_t generation;    // of the live graph at begin
  bool pending;           // the staged import still needs its commit
};

// Holds what rollback needs to undo one publication in both the repository and the graph. Accept
// and rollback both drop the held use and free the token.
struct SurfacePublicationToken {
  Graph before;            // graph and counters before the publication
  ResourceRef previous;    // the identity's resource before, or zero
  bool holding;            // a use of previous is held
  ResourceRef fresh;       // the published resource
  bool new_import;         // fresh was a new staged import
  uint64_t generation;     // right after the publication
};

namespace od_render_surfaces {
namespace {

Graph s_graph;
// Moves on every installed change, so a transaction or token can tell by one comparison whether
// the graph is still the one it saw. Rejected calls do not move it.
uint64_t s_generation = 0;
// 0 when disarmed. It stays armed until the next commit consumes it or a reset clears it.
uint32_t s_fault = 0;

constexpr uint32_t kPublishedClass = 3;
constexpr uint32_t kAttachedClass = 4;

}  // namespace

// Gives the graph itself, not a copy. A change made through this reference does not move the
// generation, so it has to be followed by advance_generation for open transactions and tokens to
// go stale.
Graph& live_graph() { return s_graph; }

void advance_generation() {
  if (++s_generation == 0) s_generation = 1;
}

// 0 doubles as the answer for an unknown format, which format_rule relies on to refuse it.
uint32_t format_bytes(uint32_t format) {
  switch (format) {
    case OD_RENDER_SURFACE_16BIT: return 2;
    case OD_RENDER_SURFACE_RGBA8: return 4;
    case OD_RENDER_SURFACE_RGB8: return 3;
    default: return 0;
  }
}

// Ties the pixel bytes, the dimensions and the descriptor together: the rows are tightly packed
// and the size must match exactly. A 320 by 240 surface at 16 bits has pitch 640 and needs size
// 153600, and its descriptor must state the same width, height and pitch.
bool format_rule(uint32_t format, uint32_t width, uint32_t height, const void* data, uint64_t size,
                 const ResourceDescriptor& d) {
  static const uint32_t kDescriptorKind[3] = {OD_RENDER_DESCRIPTOR_16BIT, OD_RENDER_DESCRIPTOR_RGBA8,
                                              OD_RENDER_DESCRIPTOR_RGB8};
  const uint32_t b = format_bytes(format);
  // A zero b ends the check here, which keeps the kDescriptorKind index below 3 further down.
  if (!b || !width || !height || !data) return false;
  const uint64_t pitch = uint64_t(width) * b;  // below 2^35
  uint64_t bytes = 0;
  // Width and height are both caller supplied, so the product of pitch and height can pass 2^64;
  // the overflow test keeps a wrapped product from matching size.
  if (__builtin_mul_overflow(pitch, uint64_t(height), &bytes) || bytes != size) return false;
  if (!od_render_resource_descriptor_validate(&d) || d.version != 1 || d.kind != kDescriptorKind[format]) return false;
  if (d.width != width || d.height != height || d.pitch != pitch) return false;
  if ((d.flags & OD_RENDER_DESCRIPTOR_VRAM_BACKED) && (d.vram_width != width || d.vram_height != height)) return false;
  return true;
}

// Checks the edge by itself, without a graph: whether its ends exist and its rectangles fit is
// left to edge_fits, attach and copy_consistent.
bool edge_valid(const SurfaceEdge& e) {
  if (!e.source.identity_id || !e.source.generation || !e.destination.identity_id || !e.destination.generation)
    return false;
  if (e.mode > 3 || e.source_x >= 0x80000000u || e.source_y >= 0x80000000u) return false;
  if (!e.source_width || !e.source_height || !e.destination_width || !e.destination_height) return false;
  if (e.layout[0] < 1 || e.layout[0] > 2 || e.layout[1] < 1 || e.layout[1] > 3 || e.layout[2] < 1 || e.layout[2] > 3)
    return false;
  // The auxiliary reference is either wholly zero or has both an identity and a generation; half
  // of one is refused.
  if (e.auxiliary.identity_id == 0 ? e.auxiliary.generation != 0 : e.auxiliary.generation == 0) return false;
  if (e.code_a > 2 || e.code_b > 3) return false;
  // With slot_count 4 the slots 0 to 3 pass; with slot_count 0 just slot 0 does.
  return e.slot_count == 0 ? e.slot == 0 : e.slot < e.slot_count;
}

// The two ends follow different rules: the source rectangle must lie wholly inside its surface,
// while the destination needs to overlap its surface by at least one pixel. The sums are widened
// to 64 bits so that they cannot wrap.
bool rectangles_fit(const SurfaceEdge& e, const SurfacePublication& s, const SurfacePublication& d) {
  if (uint64_t(e.source_x) + e.source_width > s.width || uint64_t(e.source_y) + e.source_height > s.height)
    return false;
  // A destination_x of -8 with width 16 ends at 8 and passes; with width 8 it ends at 0, touches
  // no pixel and fails.
  return int64_t(e.destination_x) < int64_t(d.width) && int64_t(e.destination_y) < int64_t(d.height) &&
         int64_t(e.destination_x) + e.destination_width > 0 && int64_t(e.destination_y) + e.destination_height > 0;
}

// The pointer goes into g itself, so it shows whatever is later written to that slot, and attach
// can turn it back into a slot index.
SurfacePublication* find(Graph& g, uint64_t identity_id) {
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i)
    if (g.used[i] && g.publications[i].resource.identity_id == identity_id) return &g.publications[i];
  return nullptr;
}

// Compares a repository view with what the graph recorded at publication time. It demands a
// current, published resource, so a staged one fails unless the caller adjusts the view first, as
// copy_consistent does. The descriptor is compared on request: commit asks for it, lookup does
// not.
bool view_agrees(const ResourceView& v, const SurfacePublication& p, bool with_descriptor) {
  return v.current && v.has_identity && v.state == OD_RENDER_RESOURCE_PUBLISHED && v.kind == p.kind &&
         v.lifetime_class == p.lifetime_class && v.owner_scope == p.owner_scope &&
         od_render_resources::same_capability(v.capability, p.capability) && v.digest == p.digest &&
         v.size == p.size && std::memcmp(&v.identity, &p.identity, sizeof v.identity) == 0 &&
         (!with_descriptor || std::memcmp(&v.descriptor, &p.descriptor, sizeof v.descriptor) == 0);
}

}  // namespace od_render_surfaces

namespace {

// An ambient capability must have exactly the plain form, with no holder and no id. Owner and
// importer capabilities go to the repository's validator with the class and scope of the resource
// they are to cover; other kinds are refused.
bool capability_ok(const CapabilityRef& c, uint32_t lifetime_class, uint64_t owner_scope) {
  if (c.kind == OD_RENDER_CAPABILITY_AMBIENT) return c.ambient == 1 && c.holder == 0 && c.capability_id == 0;
  return (c.kind == OD_RENDER_CAPABILITY_OWNER || c.kind == OD_RENDER_CAPABILITY_IMPORTER) &&
         od_render_resource_capability_validate(&c, lifetime_class, owner_scope, nullptr) == 0;
}

// The format rule comes last, after the cheaper tests of identity, kind, scope and capability. A
// request that passes has non-null data and a nonzero size.
bool request_ok(const SurfacePublishRequest& r) {
  return od_render_resource_identity_id(&r.identity) != 0 && (r.kind == 4 || r.kind == 5) && r.owner_scope != 0 &&
         capability_ok(r.capability, kPublishedClass, r.owner_scope) &&
         format_rule(r.format, r.width, r.height, r.data, r.size, r.descriptor);
}

// An attachment carries no pixels, since its resource is already in the repository. Its format and
// dimensions are therefore checked later, in attach, against the bytes the repository holds.
bool attachment_ok(const SurfaceAttachment& a) {
  return a.resource.identity_id && a.resource.generation && a.kind == 6 && a.lifetime_class == kAttachedClass &&
         a.owner_scope && a.digest && capability_ok(a.capability, kAttachedClass, a.owner_scope);
}

bool same_ref(const ResourceRef& a, const ResourceRef& b) {
  return a.identity_id == b.identity_id && a.generation == b.generation;
}

int free_slot(const Graph& g) {
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i)
    if (!g.used[i]) return int(i);
  return -1;
}

// An identity that is already published keeps its slot, so it can be published again even when all
// 128 slots are in use. Otherwise this is the first free slot, or -1 when there is none.
int slot_of(const Graph& g, uint64_t identity_id) {
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i)
    if (g.used[i] && g.publications[i].resource.identity_id == identity_id) return int(i);
  return free_slot(g);
}

// The comparison adds 0 or 1 per edge, so an edge is counted once whichever end matches. attach
// uses the count to learn how much room a removal would give before it removes anything.
uint32_t edges_touching(const Graph& g, uint64_t identity_id) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < g.edge_count; ++i)
    n += g.edges[i].source.identity_id == identity_id || g.edges[i].destination.identity_id == identity_id;
  return n;
}

// Compacts in place and keeps the order of the remaining edges; kept never passes i, so no edge is
// overwritten before it has been read.
void remove_edges_touching(Graph& g, uint64_t identity_id) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < g.edge_count; ++i)
    if (g.edges[i].source.identity_id != identity_id && g.edges[i].destination.identity_id != identity_id)
      g.edges[kept++] = g.edges[i];
  g.edge_count = kept;
}

bool view_of(const ResourceRef& r, ResourceView* v) { return od_render_resource_view(r.identity_id, r.generation, v) == 0; }

// Lookup's test of a publication: its resource's view agrees with it.
bool publication_live(const SurfacePublication& p) {
  ResourceView v;
  return view_of(p.resource, &v) && view_agrees(v, p, false);
}

// Places a publication made from a request and its imported resource into
// slot i of g, as publish does.
void place_publication(Graph& g, int i, const SurfacePublishRequest& r, const ResourceRef& resource,
                       uint64_t digest) {
  // The old generation must be compared before the slot is overwritten. A new generation of an
  // identity drops the edges that named the old one, as their references would no longer match;
  // publishing the same generation again keeps them.
  SurfacePublication& p = g.publications[i];
  if (!g.used[i]) {
    ++g.node_count;
  } else if (p.resource.generation != resource.generation) {
    remove_edges_touching(g, resource.identity_id);
  }
  p = SurfacePublication{resource, r.identity, r.kind, kPublishedClass, r.format, r.capability, r.owner_scope,
                         digest, r.width, r.height, r.descriptor, r.size};
  g.used[i] = true;
  // Counts publications made, not nodes, so replacing one in its slot also adds 1.
  ++g.publications_made;
}

// Borrows the request's data pointer, so the request's bytes must stay valid through the import
// call. The mode chooses between an immediate native import and a staged one.
ResourceImport import_of(const SurfacePublishRequest& r, uint32_t mode, uint64_t digest) {
  ResourceImport in{};
  in.identity_id = od_render_resource_identity_id(&r.identity);
  in.kind = r.kind;
  in.lifetime_class = kPublishedClass;
  in.owner_scope = r.owner_scope;
  in.mode = mode;
  in.capability = r.capability;
  in.expected_digest = digest;
  in.data = r.data;
  in.size = r.size;
  in.identity = r.identity;
  in.descriptor = r.descriptor;
  return in;
}

// Append edge's rules on a graph: 0 when it may be appended.
int edge_fits(Graph& g, const SurfaceEdge& e) {
  // The edge is checked alone first, then both ends must be published at exactly the generations
  // it names. Only then are there dimensions to test the rectangles against. Capacity comes last,
  // so a full graph still reports a bad edge as 1 or 3.
  if (!edge_valid(e)) return 1;
  const SurfacePublication* d = find(g, e.destination.identity_id);
  const SurfacePublication* s = find(g, e.source.identity_id);
  if (!d || d->resource.generation != e.destination.generation) return 3;
  if (!s || s->resource.generation != e.source.generation) return 3;
  if (e.source.identity_id == e.destination.identity_id || !rectangles_fit(e, *s, *d)) return 1;
  if (g.edge_count >= OD_RENDER_SURFACE_EDGES) return 4;
  return 0;
}

// Attach's steps on a graph, which changes only once every check has passed;
// allow_staged lets the attached resource be a staged one (inside a
// transaction).
int attach(Graph& g, const SurfaceAttachment* a, const SurfaceEdge* e, SurfacePublication* out, bool allow_staged) {
  using namespace od_render_surfaces;
  // An attachment's edge has mode 3, must end at the attached resource and may not start there.
  if (!a || !e || !out || !attachment_ok(*a) || !edge_valid(*e) || e->mode != 3 ||
      !same_ref(e->destination, a->resource) || e->source.identity_id == a->resource.identity_id)
    return 1;
  // The source has to be a kind 5 publication whose resource still agrees with the repository, not
  // merely one that the graph lists.
  const SurfacePublication* source = find(g, e->source.identity_id);
  if (!source || source->resource.generation != e->source.generation || source->kind != 5 ||
      !publication_live(*source))
    return 3;
  ResourceView v;
  if (!view_of(a->resource, &v)) return 3;
  // Outside a transaction the resource must be current and published. Inside one it may also be
  // staged, but commit accepts a staged state for the transaction's own import alone, so the
  // attached resource must be published by then.
  const bool live = v.current && v.state == OD_RENDER_RESOURCE_PUBLISHED;
  const bool staged = allow_staged && !v.current && v.state == OD_RENDER_RESOURCE_STAGED;
  if (!(live || staged) || !v.has_identity || od_render_resource_identity_id(&v.identity) != a->resource.identity_id ||
      v.kind != 6 || v.lifetime_class != kAttachedClass || v.owner_scope != a->owner_scope ||
      !od_render_resources::same_capability(v.capability, a->capability) || v.digest != a->digest ||
      v.size != a->size)
    return 3;
  // Uses the repository's bytes, size and descriptor, so the format and dimensions claimed by the
  // caller are tested against the real content.
  if (!format_rule(a->format, a->width, a->height, v.data, v.size, v.descriptor)) return 3;
  SurfacePublication attached{a->resource, v.identity, 6, kAttachedClass, a->format, a->capability, a->owner_scope,
                              a->digest, a->width, a->height, v.descriptor, a->size};
  if (!rectangles_fit(*e, *source, attached)) return 1;

  int slot = -1;
  if (SurfacePublication* p = find(g, a->resource.identity_id)) {
    slot = int(p - g.publications);
    // The same generation again adds one more edge to an existing node and keeps the others,
    // unless an identical edge is there already.
    if (p->resource.generation == a->resource.generation) {
      for (uint32_t i = 0; i < g.edge_count; ++i)
        if (same_edge(g.edges[i], *e)) return 3;
      if (g.edge_count >= OD_RENDER_SURFACE_EDGES) return 4;
    } else {
      // A new generation loses its old edges, so what counts is the number left after removal:
      // with 64 edges of which 2 touch it, 62 remain and the new one fits; with none touching, 64
      // remain and the result is 4. This is tested before removal so that a refusal changes
      // nothing.
      if (g.edge_count - edges_touching(g, a->resource.identity_id) > OD_RENDER_SURFACE_EDGES - 1) return 4;
      remove_edges_touching(g, a->resource.identity_id);
    }
  } else {
    slot = free_slot(g);
    if (slot < 0 || g.edge_count >= OD_RENDER_SURFACE_EDGES) return 4;
    ++g.node_count;
  }
  // No check follows from here on, so the node, its edge and the counters change together.
  g.publications[slot] = attached;
  g.used[slot] = true;
  g.edges[g.edge_count++] = *e;
  ++g.publications_made;
  *out = attached;
  return 0;
}

// Passes the code through, so callers can count and return in one step; 0 is not counted.
// Transaction calls do not use it.
int rejected(int code) {
  if (code) ++s_graph.rejections;
  return code;
}

// Transaction commit's consistency proof of the copy against the repository.
int copy_consistent(SurfaceGraphTransaction& t) {
  const Graph& g = t.copy;
  // The counts are bounded before the loops below use edge_count as an index limit.
  if (g.node_count > OD_RENDER_SURFACE_PUBLICATIONS || g.edge_count > OD_RENDER_SURFACE_EDGES) return 4;
  uint32_t found = 0;
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i) {
    if (!g.used[i]) continue;
    const SurfacePublication& p = g.publications[i];
    ResourceView v;
    if (!view_of(p.resource, &v)) return 3;
    // The transaction's own import is the one resource that may still be staged here, because the
    // repository commits it just after this proof.
    const bool is_staged = same_ref(p.resource, t.staged);
    const bool state_ok = (v.current && v.state == OD_RENDER_RESOURCE_PUBLISHED) ||
                          (is_staged && !v.current && v.state == OD_RENDER_RESOURCE_STAGED);
    if (!state_ok) return 3;
    // view_agrees demands a current, published resource, so the state, already checked above, is
    // filled in on a copy of the view. The staged import is thus compared on all its other fields
    // like any live one.
    ResourceView as_live = v;
    as_live.current = 1;
    as_live.state = OD_RENDER_RESOURCE_PUBLISHED;
    if (!view_agrees(as_live, p, true)) return 3;
    ++found;
  }
  // The used slots must add up to node_count, which copy_publications reports as its number of
  // entries.
  if (found != g.node_count) return 3;
  Graph& copy = t.copy;
  // The edges are proven again, since either end may have been replaced in the copy after an edge
  // was added.
  for (uint32_t i = 0; i < g.edge_count; ++i) {
    const SurfaceEdge& e = g.edges[i];
    const SurfacePublication* s = find(copy, e.source.identity_id);
    const SurfacePublication* d = find(copy, e.destination.identity_id);
    if (!edge_valid(e) || !s || !d || s->resource.generation != e.source.generation ||
        d->resource.generation != e.destination.generation || !rectangles_fit(e, *s, *d))
      return 3;
  }
  return 0;
}

// When the import gave back an already current resource, pending is false and nothing is
// cancelled. Clearing the flag makes a second call do nothing.
void cancel_pending(SurfaceGraphTransaction& t) {
  if (t.pending) od_render_resource_import_cancel(t.staged.identity_id, t.staged.generation);
  t.pending = false;
}

void release_held(SurfacePublicationToken* t) {
  if (t->holding) od_render_resource_release(t->previous.identity_id, t->previous.generation);
  t->holding = false;
}

}  // namespace

// The counters return to zero but the generation moves on instead of restarting, so transactions
// and tokens made before the reset are refused as stale.
uint64_t od_render_surface_graph_reset(void) {
  std::memset(&s_graph, 0, sizeof s_graph);
  s_fault = 0;
  advance_generation();
  return s_generation;
}

// The slot is found before the import, so a full graph leaves the repository untouched. The import
// is the last step that can fail, and the graph changes after it.
int od_render_surface_graph_publish(const SurfacePublishRequest* r, SurfacePublication* out) {
  if (!r || !out || !request_ok(*r)) return rejected(1);
  const uint64_t id = od_render_resource_identity_id(&r->identity);
  const int slot = slot_of(s_graph, id);
  if (slot < 0) return rejected(4);
  const uint64_t digest = od_render_resource_digest(r->data, r->size);
  const ResourceImport in = import_of(*r, OD_RENDER_IMPORT_NATIVE, digest);
  ResourceRef ref{};
  if (od_render_resource_import_native(&in, &ref)) return rejected(5);
  place_publication(s_graph, slot, *r, ref, digest);
  advance_generation();
  *out = s_graph.publications[slot];
  return 0;
}

int od_render_surface_graph_append_edge(const SurfaceEdge* e) {
  if (!e) return rejected(1);
  if (int code = edge_fits(s_graph, *e)) return rejected(code);
  s_graph.edges[s_graph.edge_count++] = *e;
  advance_generation();
  return 0;
}

int od_render_surface_graph_attach_resource_with_edge(const SurfaceAttachment* a, const SurfaceEdge* e,
                                                      SurfacePublication* out) {
  // attach changes the graph only once every check has passed.
  if (int code = attach(s_graph, a, e, out, false)) return rejected(code);
  advance_generation();
  return 0;
}

int od_render_surface_graph_lookup(uint64_t identity_id, SurfacePublication* out) {
  const SurfacePublication* p = identity_id ? find(s_graph, identity_id) : nullptr;
  // An identity of zero or a null out is an invalid request (1); a valid request for an unknown
  // identity gives 2.
  if (!p) return identity_id && out ? 2 : 1;
  if (!out) return 1;
  if (!publication_live(*p)) return 3;
  *out = *p;
  return 0;
}

// The count is written before the capacity test, so a caller that gets 4 knows how large a buffer
// to bring. A null out is accepted while the graph is empty. Entries come in slot order, and the
// first one that no longer agrees with the repository ends the copy with 3.
int od_render_surface_graph_copy_publications(SurfacePublication* out, uint32_t capacity, uint32_t* out_count) {
  if (!out_count || (!out && s_graph.node_count)) return 1;
  *out_count = s_graph.node_count;
  if (capacity < s_graph.node_count) return 4;
  uint32_t n = 0;
  for (uint32_t i = 0; i < OD_RENDER_SURFACE_PUBLICATIONS; ++i) {
    if (!s_graph.used[i]) continue;
    if (!publication_live(s_graph.publications[i])) return 3;
    out[n++] = s_graph.publications[i];
  }
  return 0;
}

int od_render_surface_graph_copy_edges(SurfaceEdge* out, uint32_t capacity, uint32_t* out_count) {
  if (!out_count) return 1;
  *out_count = s_graph.edge_count;
  // An empty graph succeeds without a buffer; otherwise a null out gives 1, though the count has
  // been written by then.
  if (s_graph.edge_count == 0) return 0;
  if (!out) return 1;
  if (capacity < s_graph.edge_count) return 4;
  std::memcpy(out, s_graph.edges, s_graph.edge_count * sizeof(SurfaceEdge));
  return 0;
}

void od_render_surface_graph_snapshot(SurfaceGraphSnapshot* out) {
  if (!out) return;
  *out = SurfaceGraphSnapshot{s_graph.node_count, s_graph.edge_count, s_graph.publications_made, s_graph.restored,
                              s_graph.rejections};
}

int od_render_surface_graph_transaction_begin(const SurfacePublishRequest* r, SurfaceGraphTransaction** out_t,
                                              SurfacePublication* out) {
  if (!r || !out_t || !out || !request_ok(*r)) return 1;
  *out_t = nullptr;
  auto* t = static_cast<SurfaceGraphTransaction*>(std::calloc(1, sizeof(SurfaceGraphTransaction)));
  if (!t) return 5;
  t->copy = s_graph;
  t->generation = s_generation;
  const uint64_t id = od_render_resource_identity_id(&r->identity);
  // Looked up before the import begins, so that a full graph has nothing staged to undo.
  const int slot = slot_of(t->copy, id);
  if (slot < 0) {
    std::free(t);
    return 4;
  }
  const uint64_t digest = od_render_resource_digest(r->data, r->size);
  const ResourceImport in = import_of(*r, OD_RENDER_IMPORT_STAGED, digest);
  if (od_render_resource_import_begin(&in, &t->staged)) {
    std::free(t);
    return 5;
  }
  ResourceView v;
  if (!view_of(t->staged, &v)) {
    od_render_resource_import_cancel(t->staged.identity_id, t->staged.generation);
    std::free(t);
    return 5;
  }
  // The import can also yield a resource that is already current; then there is nothing to cancel,
  // and a reversible publication has no new import to take back.
  t->pending = !v.current && v.state == OD_RENDER_RESOURCE_STAGED;
  place_publication(t->copy, slot, *r, t->staged, digest);
  *out = t->copy.publications[slot];
  *out_t = t;
  return 0;
}

int od_render_surface_graph_transaction_append_edge(SurfaceGraphTransaction* t, const SurfaceEdge* e) {
  if (!t || !e) return 1;
  if (int code = edge_fits(t->copy, *e)) return code;
  t->copy.edges[t->copy.edge_count++] = *e;
  return 0;
}

int od_render_surface_graph_transaction_attach_resource_with_edge(SurfaceGraphTransaction* t,
                                                                  const SurfaceAttachment* a, const SurfaceEdge* e,
                                                                  SurfacePublication* out) {
  if (!t) return 1;
  return attach(t->copy, a, e, out, true);
}

int od_render_surface_graph_transaction_commit(SurfaceGraphTransaction* t) {
  if (!t) return 1;
  int code = 0;
  // An armed fault is used up by this one commit and takes precedence over the real checks: 1
  // gives 3, 2 gives 4 and 3 gives 5.
  if (s_fault) {
    code = s_fault == 2 ? 4 : s_fault == 3 ? 5 : 3;
    s_fault = 0;
  } else if (t->generation != s_generation) {
    code = 3;
  } else {
    code = copy_consistent(*t);
  }
  if (!code) {
    const int c = od_render_resource_import_commit_many(&t->staged, 1);
    // Translates the repository's result to the graph's: 3 becomes capacity (4), 5 to 7 become
    // stale (3), and any other failure becomes 5.
    code = c == 0 ? 0 : c == 3 ? 4 : (c >= 5 && c <= 7) ? 3 : 5;
    if (!code) t->pending = false;
  }
  // A failure of any kind cancels a still pending import and consumes the transaction, so the
  // caller must not cancel it afterwards.
  if (code) {
    cancel_pending(*t);
    std::free(t);
    return code;
  }
  // Rejections do not move the generation, so the live counter may have grown since begin; taking
  // it over keeps those counts when the copy replaces the graph.
  t->copy.rejections = s_graph.rejections;
  s_graph = t->copy;
  advance_generation();
  std::free(t);
  return 0;
}

void od_render_surface_graph_transaction_cancel(SurfaceGraphTransaction* t) {
  if (!t) return;
  cancel_pending(*t);
  std::free(t);
}

void od_render_surface_graph_transaction_fault_inject(uint32_t mode) { s_fault = mode > 3 ? 3 : mode; }

int od_render_surface_graph_publish_reversible(const SurfacePublishRequest* r, SurfacePublication* out,
                                               SurfacePublicationToken** out_token) {
  if (!out_token) return 1;
  *out_token = nullptr;
  auto* token = static_cast<SurfacePublicationToken*>(std::calloc(1, sizeof(SurfacePublicationToken)));
  if (!token) return 5;
  // Taken before the transaction begins, so it is the exact state that rollback puts back. A null
  // request gets through the lookup below and is refused by begin.
  token->before = s_graph;
  const SurfacePublication* previous = r ? find(s_graph, od_render_resource_identity_id(&r->identity)) : nullptr;
  if (previous) token->previous = previous->resource;
  SurfaceGraphTransaction* t = nullptr;
  if (int code = od_render_surface_graph_transaction_begin(r, &t, out)) {
    std::free(token);
    return code;
  }
  // Copied out now because commit frees the transaction.
  token->fresh = t->staged;
  token->new_import = t->pending;
  // A use of the replaced resource is held so that rollback can return to it. It is acquired
  // before the commit puts the new one in its place. When the publication yields the same
  // resource, nothing is replaced and no use is needed.
  if (token->previous.identity_id && !same_ref(token->previous, token->fresh)) {
    ResourceView v;
    if (!view_of(token->previous, &v) ||
        od_render_resource_acquire_current(token->previous.identity_id, token->previous.generation, v.digest,
                                           nullptr)) {
      od_render_surface_graph_transaction_cancel(t);
      std::free(token);
      return 5;
    }
    token->holding = true;
  }
  if (int code = od_render_surface_graph_transaction_commit(t)) {
    release_held(token);
    std::free(token);
    return code;
  }
  // Read after commit has moved the generation, so any later change to the graph makes rollback
  // refuse.
  token->generation = s_generation;
  *out_token = token;
  return 0;
}

// Leaves the graph and its generation alone; accepting just gives up the way back.
void od_render_surface_graph_publication_accept(SurfacePublicationToken* token) {
  if (!token) return;
  release_held(token);
  std::free(token);
}

int od_render_surface_graph_publication_rollback(SurfacePublicationToken* token) {
  if (!token) return 1;
  int code = 0;
  // Restoring the saved graph would discard later changes, so a moved generation gives 3. The
  // token is consumed in that case too.
  if (token->generation != s_generation) {
    code = 3;
  } else if (token->new_import) {
    const ResourceRef& f = token->fresh;
    const ResourceRef& p = token->previous;
    // With an earlier resource the repository goes back to it; a first publication has none, so
    // the new resource is retired. When no new import was made, this step is skipped and only the
    // graph goes back.
    const int r = p.identity_id ? od_render_resource_rollback_current(f.identity_id, f.generation, p.identity_id,
                                                                        p.generation)
                                : od_render_resource_retire_current(f.identity_id, f.generation);
    if (r) code = 5;
  }
  // The graph follows once the repository step has succeeded, so a failure there leaves the
  // publication standing. Restoring counts as a change and moves the generation forward, not back
  // to its old value.
  if (!code) {
    s_graph = token->before;
    advance_generation();
  }
  // Released after the repository step, which needs the previous resource to still be there.
  release_held(token);
  std::free(token);
  return code;
}

namespace od_render_surfaces {

// Arrays are compared with memcmp because their elements have no gaps between them. Every field
// takes part, the carried ones included, so two edges that differ just in a flag byte are distinct
// and attach accepts both.
bool same_edge(const SurfaceEdge& a, const SurfaceEdge& b) {
  // Field by field: the record has padding.
  const auto same_ref = [](const ResourceRef& x, const ResourceRef& y) {
    return x.identity_id == y.identity_id && x.generation == y.generation;
  };
  return same_ref(a.source, b.source) && same_ref(a.destination, b.destination) && a.mode == b.mode &&
         a.pass_id == b.pass_id && std::memcmp(a.carried_words, b.carried_words, sizeof a.carried_words) == 0 &&
         a.carried_half == b.carried_half && a.source_x == b.source_x && a.source_y == b.source_y &&
         a.source_width == b.source_width && a.source_height == b.source_height &&
         a.destination_x == b.destination_x && a.destination_y == b.destination_y &&
         a.destination_width == b.destination_width && a.destination_height == b.destination_height &&
         std::memcmp(a.layout, b.layout, sizeof a.layout) == 0 && same_ref(a.auxiliary, b.auxiliary) &&
         std::memcmp(a.carried_halves, b.carried_halves, sizeof a.carried_halves) == 0 &&
         std::memcmp(a.carried_bytes, b.carried_bytes, sizeof a.carried_bytes) == 0 && a.code_a == b.code_a &&
         a.code_b == b.code_b && std::memcmp(a.flags, b.flags, sizeof a.flags) == 0 && a.slot == b.slot &&
         a.slot_count == b.slot_count;
}

}  // namespace od_render_surfaces
