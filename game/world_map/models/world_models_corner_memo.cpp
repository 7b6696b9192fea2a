// The corners' projections for the anchor vertex builds (see
// world_models_corner_memo.h). The last state of each template is kept
// once with a generation of its own; a corner is kept in the slot of its
// template and vertex index, under that generation, with the vertex it
// was made from. A new state for a template (another frame, another view)
// takes a new generation, which retires every corner kept under the old.
// The slots only spread the corners: a projection found for an anchor
// vertex was made under its state, vertex and view, whichever primitive
// made it.
#include "game/world_map/models/world_models_corner_memo.h"

#include <cstring>

#include "game/world_map/world_record_bytes.h"

namespace world_models_builder {
namespace {

constexpr uint32_t kTemplates = 256;          // the world models hook's capacity
constexpr uint32_t kSlots = 16384;            // its anchor vertices
constexpr uint32_t kVerticesPerTemplate = 64;  // slots are unique below this many

struct KeptState {
  alignas(16) uint8_t bytes[sizeof(Host3dState)];
  uint64_t view = 0;
  uint32_t generation = 0;  // 0: none kept
};

// What an anchor vertex takes of a projection; the screen offsets and the
// projection distance are its state's.
struct KeptCorner {
  uint32_t generation = 0;  // its template's state's when it was kept
  Host3dVertex vertex{};
  int16_t screen_x = 0, screen_y = 0;
  int32_t native_x = 0, native_y = 0, native_depth_q12 = 0;
  int32_t view_x = 0, view_y = 0, view_z = 0;
  uint8_t native_valid = 0, projection_valid = 0;
};
static_assert(sizeof(KeptCorner) <= 48, "a corner in 48 bytes");

KeptState g_states[kTemplates];
KeptCorner g_corners[kSlots];
uint32_t g_generation = 0;

inline uint32_t slot(uint32_t template_index, uint32_t vertex_index) {
  return (template_index * kVerticesPerTemplate + vertex_index) & (kSlots - 1);
}

inline bool same_vertex(const Host3dVertex& a, const Host3dVertex& b) { return !std::memcmp(&a, &b, sizeof a); }

}  // namespace

void corner_memo_keep(const WorldModelPrimitive& p, const ProjectedPosition* positions, uint32_t corners) {
  const uint32_t t = p.template_index;
  if (t >= kTemplates) return;
  const uint64_t view = od_host_3d_native_view_key();
  KeptState& s = g_states[t];
  if (!s.generation || s.view != view || !world_bytes::equal<sizeof(Host3dState)>(s.bytes, &p.state)) {
    std::memcpy(s.bytes, &p.state, sizeof s.bytes);
    s.view = view;
    // A generation is never 0, and after the counter wraps every corner
    // kept under the old numbers is retired.
    if (!++g_generation) {
      for (KeptCorner& c : g_corners) c.generation = 0;
      for (KeptState& other : g_states) other.generation = 0;
      g_generation = 1;
    }
    s.generation = g_generation;
  }
  for (uint32_t k = 0; k < corners && k < 4; ++k) {
    KeptCorner& c = g_corners[slot(t, p.vertex_indices[k])];
    c.generation = s.generation;
    c.vertex = p.vertices[k];
    const ProjectedPosition& q = positions[k];
    c.screen_x = q.screen_x, c.screen_y = q.screen_y;
    c.native_x = q.native_x, c.native_y = q.native_y, c.native_depth_q12 = q.native_depth_q12;
    c.view_x = q.view_x, c.view_y = q.view_y, c.view_z = q.view_z;
    c.native_valid = q.native_valid, c.projection_valid = q.projection_valid;
  }
}

bool corner_memo_find(const WorldModelAnchorVertex& a, ProjectedPosition* out) {
  const uint32_t t = a.template_index;
  if (t >= kTemplates) return false;
  const KeptState& s = g_states[t];
  const KeptCorner& c = g_corners[slot(t, a.vertex_index)];
  // Generations are unique, so a corner of another template that took the
  // slot does not pass.
  if (!s.generation || c.generation != s.generation || !same_vertex(c.vertex, a.vertex)) return false;
  if (s.view != od_host_3d_native_view_key() || !world_bytes::equal<sizeof(Host3dState)>(s.bytes, &a.state))
    return false;
  ProjectedPosition q{};
  q.screen_x = c.screen_x, q.screen_y = c.screen_y;
  q.native_x = c.native_x, q.native_y = c.native_y, q.native_valid = c.native_valid;
  q.native_depth_q12 = c.native_depth_q12;
  q.view_x = c.view_x, q.view_y = c.view_y, q.view_z = c.view_z;
  q.screen_offset_x = a.state.screen_offset_x, q.screen_offset_y = a.state.screen_offset_y;
  q.projection_distance = a.state.projection_distance;
  q.projection_valid = c.projection_valid;
  *out = q;
  return true;
}

}  // namespace world_models_builder
