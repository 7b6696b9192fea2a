// The surface graph's record and the rules its operations and its
// checkpoint share. C++ only, internal to the resources group.
#pragma once

#include <cstdint>

#include "game/native_render/resources/surface_graph.h"

namespace od_render_surfaces {

struct Graph {
  SurfacePublication publications[OD_RENDER_SURFACE_PUBLICATIONS];
  bool used[OD_RENDER_SURFACE_PUBLICATIONS];
  SurfaceEdge edges[OD_RENDER_SURFACE_EDGES];
  uint32_t edge_count;
  uint32_t node_count;
  uint64_t publications_made;
  uint64_t restored;
  uint64_t rejections;
};

// The live graph and its generation.
Graph& live_graph();
// Moves the generation on (skipping 0).
void advance_generation();

// Bytes per pixel of a format (0 for an unknown one).
uint32_t format_bytes(uint32_t format);
// The format rule: format, extents, data and size, and a descriptor that
// describes exactly that image.
bool format_rule(uint32_t format, uint32_t width, uint32_t height, const void* data, uint64_t size,
                 const ResourceDescriptor& d);
// The table rules of an edge (the two ends' generations as given).
bool edge_valid(const SurfaceEdge& e);
// The edge's rectangles inside its two publications.
bool rectangles_fit(const SurfaceEdge& e, const SurfacePublication& source, const SurfacePublication& destination);
// Two edges equal in every field (compared field by field: the record has
// padding).
bool same_edge(const SurfaceEdge& a, const SurfaceEdge& b);
// The publication of an identity id in a graph, or null.
SurfacePublication* find(Graph& g, uint64_t identity_id);
// Whether the resource's current view agrees with a publication.
bool view_agrees(const ResourceView& v, const SurfacePublication& p, bool with_descriptor);

}  // namespace od_render_surfaces
