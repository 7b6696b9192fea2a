// The surface graph's rules as one table (each case: its result and how the
// snapshot moved), and its transactions and reversible publications against
// the repository.
#include <cstring>
#include <functional>

#include "resources_fixture.h"

using namespace resources_test;

namespace {

// Surfaces, attached frames and the registered owner capabilities below all use this scope, so a
// refusal in the table is not caused by a scope mismatch.
constexpr uint64_t kScope = 0x6A;

// A format 1 (4 bytes per pixel) surface of w x h with its descriptor.
struct Surface {
  std::vector<uint8_t> data;
  SurfacePublishRequest request{};
};

// request.data points into the heap buffer of data. Returning or moving a Surface keeps that
// buffer, but a copy's request would still point at the first object's bytes, so a Surface must
// not be copied and then outlive its source.
Surface surface(uint64_t id, uint32_t w, uint32_t h, uint8_t seed, uint32_t kind = 4,
                const CapabilityRef& cap = ambient()) {
  Surface s;
  s.data = bytes(size_t(w) * h * 4, seed);
  SurfacePublishRequest& r = s.request;
  r.identity = identity(id);
  r.kind = kind;
  r.format = OD_RENDER_SURFACE_RGBA8;
  r.capability = cap;
  r.owner_scope = kScope;
  r.width = w;
  r.height = h;
  r.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_RGBA8, w, h, w * 4, 0, 0, 0, 0, 0, 0, 0, 0};
  r.data = s.data.data();
  r.size = s.data.size();
  return s;
}

// Joins two 4 x 4 rectangles at offset 0,0 with mode 1 and layout codes of 1. Everything not set
// here is zero, so a case alters one field of an edge that would otherwise be accepted. Every
// surface linked in these tests is at least 16 x 16, so the rectangles fit.
SurfaceEdge edge(const ResourceRef& from, const ResourceRef& to) {
  SurfaceEdge e{};
  e.source = from;
  e.destination = to;
  e.mode = 1;
  e.source_width = e.source_height = 4;
  e.destination_width = e.destination_height = 4;
  e.layout[0] = e.layout[1] = e.layout[2] = 1;
  return e;
}

int publish(Surface& s, SurfacePublication* out) { return od_render_surface_graph_publish(&s.request, out); }

SurfaceGraphSnapshot snap() {
  SurfaceGraphSnapshot s{};
  od_render_surface_graph_snapshot(&s);
  return s;
}

// A movie frame: an attached (kind 6, class 4) resource of w x h.
struct Attached {
  std::vector<uint8_t> data;
  ResourceRef ref{};
  SurfaceAttachment attachment{};
};

// Imports the pixels into the repository at once but leaves the graph alone; the graph hears of
// them only through an attach call. The attachment repeats the import's digest, size and scope, so
// a case can falsify one of them afterwards. A failed import is reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value.
Attached attached(uint64_t id, uint32_t w, uint32_t h, uint8_t seed) {
  Attached a;
  a.data = bytes(size_t(w) * h * 4, seed);
  ResourceImport in = import_of(id, a.data, ambient(), 4, kScope, OD_RENDER_IMPORT_NATIVE,
                                OD_RENDER_RESOURCE_SURFACE_ATTACHED);
  in.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_RGBA8, w, h, w * 4, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(od_render_resource_import_native(&in, &a.ref), 0);
  a.attachment = SurfaceAttachment{a.ref, 6, 4, OD_RENDER_SURFACE_RGBA8, ambient(), kScope, in.expected_digest,
                                   w, h, a.data.size()};
  return a;
}

using SurfaceGraph = Resources;

// Each case starts from an empty graph and repository, runs setup, then measures act alone. In
// this table code 1 answers a malformed request, 3 a reference or attachment that does not agree
// with the current state, and 4 a full graph. A refused act adds one rejection and leaves nodes
// and edges as setup made them.
TEST_F(SurfaceGraph, Rules) {
  struct World {
    Surface a = surface(0xA, 320, 240, 1, 5), b = surface(0xB, 64, 64, 2);
    SurfacePublication pa{}, pb{};
  };
  struct Case {
    const char* name;
    std::function<int(World&)> setup;
    std::function<int(World&)> act;
    int code;
    // Totals after act, including what setup built, unlike the two counters below, which are
    // differences.
    uint32_t nodes, edges;
    uint64_t publications, rejections;  // made by act
  } cases[] = {
      {"a 320 x 240 surface of 4 bytes per pixel", [](World&) { return 0; },
       [](World& w) { return publish(w.a, &w.pa); }, 0, 1, 0, 1, 0},
      {"a pitch of 1284", [](World&) { return 0; },
       [](World& w) {
         // The right pitch is 320 x 4 = 1280, so this is one pixel too long. The data size still
         // fits width and height, which leaves the pitch as the sole fault.
         w.a.request.descriptor.pitch = 1284;
         return publish(w.a, &w.pa);
       },
       1, 0, 0, 0, 1},
      {"a size that is not width x height x 4", [](World&) { return 0; },
       [](World& w) {
         // 320 x 240 x 4 is 307,200 bytes, so the request now claims 307,196 while its descriptor
         // stays correct.
         w.a.request.size -= 4;
         return publish(w.a, &w.pa);
       },
       1, 0, 0, 0, 1},
      {"kind 6 published", [](World&) { return 0; },
       [](World& w) {
         // Kind 6 enters the graph by attaching an imported resource, as in the movie frame case
         // below; a plain publication of it is refused.
         w.a.request.kind = 6;
         return publish(w.a, &w.pa);
       },
       1, 0, 0, 0, 1},
      {"an owner capability of another class", [](World&) { return 0; },
       [](World& w) {
         // The next case differs from this one only in the class, 3 in place of 2, and is
         // accepted. The pair therefore pins the refusal on the class and not on the holder or the
         // scope.
         w.a.request.capability = registered(owner_desc(0x11, 2, kScope));
         return publish(w.a, &w.pa);
       },
       1, 0, 0, 0, 1},
      {"an owner capability of class 3", [](World&) { return 0; },
       [](World& w) {
         w.a.request.capability = registered(owner_desc(0x11, 3, kScope));
         return publish(w.a, &w.pa);
       },
       0, 1, 0, 1, 0},
      {"an edge", [](World& w) { return all({publish(w.a, &w.pa), publish(w.b, &w.pb)}); },
       [](World& w) {
         const SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         return od_render_surface_graph_append_edge(&e);
       },
       0, 2, 1, 0, 0},
      {"an edge wholly left of its destination", [](World& w) { return all({publish(w.a, &w.pa), publish(w.b, &w.pb)}); },
       [](World& w) {
         SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         // Four columns starting at -4 cover -4 to -1 and miss the destination. The next case
         // starts at -3, covers -3 to 0, and is accepted because column 0 is inside. A destination
         // may be partly outside, but not wholly.
         e.destination_x = -4;
         return od_render_surface_graph_append_edge(&e);
       },
       1, 2, 0, 0, 1},
      {"an edge reaching into its destination from the left",
       [](World& w) { return all({publish(w.a, &w.pa), publish(w.b, &w.pb)}); },
       [](World& w) {
         SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         e.destination_x = -3;
         return od_render_surface_graph_append_edge(&e);
       },
       0, 2, 1, 0, 0},
      {"an edge past its source", [](World& w) { return all({publish(w.a, &w.pa), publish(w.b, &w.pb)}); },
       [](World& w) {
         SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         // 317 + 4 = 321 passes the source's width of 320; 316 would be the last start that fits.
         // Unlike the destination, the source rectangle may not hang over the border.
         e.source_x = 317;
         return od_render_surface_graph_append_edge(&e);
       },
       1, 2, 0, 0, 1},
      {"an edge to an old generation", [](World& w) { return all({publish(w.a, &w.pa), publish(w.b, &w.pb)}); },
       [](World& w) {
         SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         // The identity still exists and the rectangle still fits, but the reference no longer
         // names the current generation. That is why the answer is 3 and not the 1 of a malformed
         // edge.
         ++e.destination.generation;
         return od_render_surface_graph_append_edge(&e);
       },
       3, 2, 0, 0, 1},
      {"an edge with a bad layout code", [](World& w) { return all({publish(w.a, &w.pa), publish(w.b, &w.pb)}); },
       [](World& w) {
         SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         e.layout[0] = 3;
         return od_render_surface_graph_append_edge(&e);
       },
       1, 2, 0, 0, 1},
      {"republishing other content removes its edges",
       [](World& w) {
         const int code = all({publish(w.a, &w.pa), publish(w.b, &w.pb)});
         // pa and pb name a resource only once publish has filled them, so the edge is built in a
         // statement after both publications and not inside the same list.
         const SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         return all({code, od_render_surface_graph_append_edge(&e)});
       },
       [](World& w) {
         // Same identity, size and kind as b but seed 9 in place of 2, so only the bytes differ.
         // The node is replaced, not added: the count stays at 2 while the edge that named the old
         // generation goes.
         Surface again = surface(0xB, 64, 64, 9);
         return publish(again, &w.pb);
       },
       0, 2, 0, 1, 0},
      {"republishing the same content keeps them",
       [](World& w) {
         int code = all({publish(w.a, &w.pa), publish(w.b, &w.pb)});
         const SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         return all({code, od_render_surface_graph_append_edge(&e)});
       },
       [](World& w) {
         SurfacePublication again{};
         const int code = publish(w.b, &again);
         // Passes a failing code through; otherwise -1, which no case expects, reports that the
         // generation moved. The call counts as a publication even though the resource stays the
         // same.
         return code ? code : again.resource.generation == w.pb.resource.generation ? 0 : -1;
       },
       0, 2, 1, 1, 0},
      {"the 129th publication",
       [](World&) {
         // Fills the graph with identities 0x100 to 0x17F. The act then uses 0x900, which is
         // outside that range, so it needs a node of its own and cannot succeed by replacing one.
         for (uint64_t i = 0; i < 128; ++i) {
           Surface s = surface(0x100 + i, 2, 2, uint8_t(i));
           SurfacePublication p;
           if (publish(s, &p)) return 1;
         }
         return 0;
       },
       [](World&) {
         Surface s = surface(0x900, 2, 2, 1);
         SurfacePublication p;
         return publish(s, &p);
       },
       4, 128, 0, 0, 1},
      {"the 65th edge",
       [](World& w) {
         Surface big = surface(0xC, 64, 64, 3);
         SurfacePublication pc;
         int code = all({publish(w.a, &w.pa), publish(w.b, &w.pb), publish(big, &pc)});
         for (int i = 0; i < 64; ++i) {
           SurfaceEdge e = edge(w.pa.resource, i % 2 ? w.pb.resource : pc.resource);
           e.pass_id = uint32_t(i);
           // OR keeps a non-zero bit from any failed append, so the setup cannot return 0 unless
           // all 64 edges went in. The pass ids 0 to 63 make each edge different, and the
           // destinations alternate between two surfaces.
           code |= od_render_surface_graph_append_edge(&e);
         }
         return code;
       },
       [](World& w) {
         const SurfaceEdge e = edge(w.pa.resource, w.pb.resource);
         return od_render_surface_graph_append_edge(&e);
       },
       4, 3, 64, 0, 1},
      {"a movie frame attached with its edge", [](World& w) { return publish(w.a, &w.pa); },
       [](World& w) {
         // The frame is imported but not yet a node when its edge is built. One call then adds the
         // node and the edge together and counts as a single publication.
         Attached m = attached(0xF, 32, 16, 5);
         SurfaceEdge e = edge(w.pa.resource, m.ref);
         e.mode = 3;
         SurfacePublication out{};
         const int code = od_render_surface_graph_attach_resource_with_edge(&m.attachment, &e, &out);
         return code ? code : out.kind == 6 && out.lifetime_class == 4 ? 0 : -1;
       },
       0, 2, 1, 1, 0},
      {"an attachment whose edge is not mode 3", [](World& w) { return publish(w.a, &w.pa); },
       [](World& w) {
         Attached m = attached(0xF, 32, 16, 5);
         // Keeps mode 1 from edge(), where the accepted case above sets 3. The expected 1 node and
         // 0 edges show that a refused edge also keeps the attachment out of the graph.
         const SurfaceEdge e = edge(w.pa.resource, m.ref);
         SurfacePublication out{};
         return od_render_surface_graph_attach_resource_with_edge(&m.attachment, &e, &out);
       },
       1, 1, 0, 0, 1},
      {"an attachment whose source is not kind 5", [](World& w) { return publish(w.b, &w.pb); },
       [](World& w) {
         Attached m = attached(0xF, 32, 16, 5);
         // b was made with the default kind 4, whereas a is kind 5. The edge itself is well
         // formed, so the source's kind decides the answer.
         SurfaceEdge e = edge(w.pb.resource, m.ref);
         e.mode = 3;
         SurfacePublication out{};
         return od_render_surface_graph_attach_resource_with_edge(&m.attachment, &e, &out);
       },
       3, 1, 0, 0, 1},
      {"an attachment with another digest", [](World& w) { return publish(w.a, &w.pa); },
       [](World& w) {
         Attached m = attached(0xF, 32, 16, 5);
         // Flipping one bit after the import makes the attachment disagree with the resource the
         // repository holds, while the reference itself stays current.
         m.attachment.digest ^= 1;
         SurfaceEdge e = edge(w.pa.resource, m.ref);
         e.mode = 3;
         SurfacePublication out{};
         return od_render_surface_graph_attach_resource_with_edge(&m.attachment, &e, &out);
       },
       3, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // The cases reuse identities such as 0xA and 0xB, so both stores must be emptied; a leftover
    // node would turn a first publication into a replacement.
    od_render_surface_graph_reset();
    od_render_resource_repository_reset();
    World w;
    ASSERT_EQ(c.setup(w), 0) << c.name;
    const SurfaceGraphSnapshot before = snap();
    EXPECT_EQ(c.act(w), c.code) << c.name;
    const SurfaceGraphSnapshot after = snap();
    EXPECT_EQ(after.nodes, c.nodes) << c.name;
    EXPECT_EQ(after.edges, c.edges) << c.name;
    EXPECT_EQ(after.publications - before.publications, c.publications) << c.name;
    EXPECT_EQ(after.rejections - before.rejections, c.rejections) << c.name;
  }
}

TEST_F(SurfaceGraph, LookupAndCopies) {
  Surface a = surface(0xA, 8, 8, 1);
  SurfacePublication p{}, q{};
  EXPECT_EQ(od_render_surface_graph_lookup(0xA, &q), 2);
  // The null output is judged before the identity: 0xA is still unknown here, yet the answer is 1
  // and not 2.
  EXPECT_EQ(od_render_surface_graph_lookup(0xA, nullptr), 1);
  ASSERT_EQ(publish(a, &p), 0);
  ASSERT_EQ(od_render_surface_graph_lookup(0xA, &q), 0);
  EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
  SurfacePublication list[2];
  uint32_t n = 0;
  // A list that is too short gives 4 but still writes the needed count, so a caller can size its
  // list from a first call with capacity 0.
  EXPECT_EQ(od_render_surface_graph_copy_publications(list, 0, &n), 4);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(od_render_surface_graph_copy_publications(list, 2, &n), 0);
  EXPECT_EQ(od_render_surface_graph_copy_edges(nullptr, 0, &n), 0);
  EXPECT_EQ(n, 0u);
  // Its resource retired behind its back: stale.
  ASSERT_EQ(od_render_resource_retire_current(p.resource.identity_id, p.resource.generation), 0);
  EXPECT_EQ(od_render_surface_graph_lookup(0xA, &q), 3);
  // One stale node fails the whole copy, although there is room for it.
  EXPECT_EQ(od_render_surface_graph_copy_publications(list, 2, &n), 3);
}

TEST_F(SurfaceGraph, Transactions) {
  Surface a = surface(0xA, 16, 16, 1, 5), b = surface(0xB, 16, 16, 2);
  SurfacePublication pa{}, pb{};
  ASSERT_EQ(publish(a, &pa), 0);

  // Committed: the staged import becomes current, the graph takes the copy.
  SurfaceGraphTransaction* t = nullptr;
  // begin already fills pb with the staged resource, so an edge can name it before the commit.
  // Until then the graph itself does not change.
  ASSERT_EQ(od_render_surface_graph_transaction_begin(&b.request, &t, &pb), 0);
  const SurfaceEdge e = edge(pa.resource, pb.resource);
  ASSERT_EQ(od_render_surface_graph_transaction_append_edge(t, &e), 0);
  EXPECT_EQ(snap().nodes, 1u);  // not yet
  ASSERT_EQ(od_render_surface_graph_transaction_commit(t), 0);
  EXPECT_EQ(snap().nodes, 2u);
  EXPECT_EQ(snap().edges, 1u);
  SurfacePublication q{};
  EXPECT_EQ(od_render_surface_graph_lookup(0xB, &q), 0);

  // Another publication moved the generation: stale, its import cancelled.
  Surface c = surface(0xC, 16, 16, 3), d = surface(0xD, 16, 16, 4);
  SurfacePublication pc{}, pd{};
  ASSERT_EQ(od_render_surface_graph_transaction_begin(&c.request, &t, &pc), 0);
  // Taken after begin, so c's staged import is already counted and the later comparison must come
  // out equal: plus one for d, minus one for c.
  const uint64_t entries = diagnostics().entries_in_use;
  ASSERT_EQ(publish(d, &pd), 0);
  EXPECT_EQ(od_render_surface_graph_transaction_commit(t), 3);
  EXPECT_EQ(diagnostics().entries_in_use, entries);  // d in, c's staged import out
  ResourceView v;
  EXPECT_EQ(od_render_resource_view(pc.resource.identity_id, pc.resource.generation, &v), 5);

  // Injected faults, each cancelling the staged import.
  const struct {
    uint32_t mode;
    int code;
  } faults[] = {{1, 3}, {2, 4}, {3, 5}, {9, 5}};
  // Every round begins the same request again, which works only if the failed commit has ended its
  // transaction. Mode 9 lies past the modes 1 to 3 and gives the same code as 3.
  for (const auto& f : faults) {
    ASSERT_EQ(od_render_surface_graph_transaction_begin(&c.request, &t, &pc), 0);
    od_render_surface_graph_transaction_fault_inject(f.mode);
    EXPECT_EQ(od_render_surface_graph_transaction_commit(t), f.code) << f.mode;
    EXPECT_EQ(od_render_resource_view(pc.resource.identity_id, pc.resource.generation, &v), 5) << f.mode;
  }
  // Cancel.
  ASSERT_EQ(od_render_surface_graph_transaction_begin(&c.request, &t, &pc), 0);
  od_render_surface_graph_transaction_cancel(t);
  EXPECT_EQ(od_render_resource_view(pc.resource.identity_id, pc.resource.generation, &v), 5);
  // 2, not 3: none of the failed commits nor the cancel ever made 0xC a node.
  EXPECT_EQ(od_render_surface_graph_lookup(0xC, &q), 2);
}

TEST_F(SurfaceGraph, ReversiblePublications) {
  Surface first = surface(0xA, 8, 8, 1), second = surface(0xA, 8, 8, 2);
  SurfacePublication p1{}, p2{};
  ASSERT_EQ(publish(first, &p1), 0);

  // Rolled back right after: the previous resource is current again.
  SurfacePublicationToken* token = nullptr;
  ASSERT_EQ(od_render_surface_graph_publish_reversible(&second.request, &p2, &token), 0);
  EXPECT_NE(p2.resource.generation, p1.resource.generation);
  ASSERT_EQ(od_render_surface_graph_publication_rollback(token), 0);
  SurfacePublication q{};
  ASSERT_EQ(od_render_surface_graph_lookup(0xA, &q), 0);
  EXPECT_EQ(q.resource.generation, p1.resource.generation);
  EXPECT_EQ(diagnostics().entries_with_uses, 0u);

  // After a later publication the token is stale.
  ASSERT_EQ(od_render_surface_graph_publish_reversible(&second.request, &p2, &token), 0);
  Surface other = surface(0xB, 8, 8, 3);
  SurfacePublication pb{};
  // The publication is of another identity, 0xB, and still makes the token for 0xA stale. The
  // refused rollback leaves the second surface current.
  ASSERT_EQ(publish(other, &pb), 0);
  EXPECT_EQ(od_render_surface_graph_publication_rollback(token), 3);
  ASSERT_EQ(od_render_surface_graph_lookup(0xA, &q), 0);
  EXPECT_EQ(q.resource.generation, p2.resource.generation);
  // Accepted: the held use of the previous one goes, and with it the entry.
  Surface third = surface(0xA, 8, 8, 4);
  // p1 is reused as output here and from now on describes the third surface, not the first.
  ASSERT_EQ(od_render_surface_graph_publish_reversible(&third.request, &p1, &token), 0);
  // The one use is the new token's hold on the second surface. The refused rollback has therefore
  // given up its own hold on the first, or two entries would be counted.
  EXPECT_EQ(diagnostics().entries_with_uses, 1u);
  od_render_surface_graph_publication_accept(token);
  EXPECT_EQ(diagnostics().entries_with_uses, 0u);
  EXPECT_EQ(diagnostics().entries_in_use, 2u);  // 0xA's current one and 0xB
}

}  // namespace
