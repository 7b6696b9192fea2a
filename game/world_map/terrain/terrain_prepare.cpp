// The cutover's native prepare (see terrain_builder.h): the capture and
// the culled build, checked against the routine's entry state (its
// arguments, the work record's bases, a packet area in main RAM, the slot
// chains), and the plan of what the routine leaves in guest memory.
//
// The plan's scratchpad image carries the words the routine leaves there;
// none is known to be read back by the game after the routine, so the
// mask stays clear and the cutover writes no scratchpad word.
#include <cstring>

#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_internal.h"
#include "game/world_map/terrain/terrain_layout.h"

namespace terrain {
namespace {

constexpr uint32_t kReadLimit = 8391;
constexpr uint32_t kByteLimit = 33116;

bool primitive_as_guest_draws(const WorldTerrainPrimitive& p) {
  const RenderMaterial& m = p.primitive.material;
  const RenderVertex& v = p.primitive.triangles[0].vertices[0];
  return m.textured && !m.shading && !m.semi_transparent && !m.raw_texture && v.r == 0x80 && v.g == 0x80 &&
         v.b == 0x80 && p.primitive.triangle_count == 1;
}

}  // namespace

int prepare(const PsxCpuContext* ctx, const WorldTerrainRequest* request, const WorldSourceReader* reader,
            WorldTerrainPrimitive* primitives, uint32_t capacity, uint32_t* count, WorldTerrainSource* source,
            WorldTerrainCutoverPlan* plan) {
  if (!ctx || !request || !reader || !reader->read32 || !primitives || !count || !source || !plan ||
      capacity <= OD_WORLD_TERRAIN_DRAW_LIMIT)
    return 1;
  *count = 0;
  std::memset(plan, 0, sizeof *plan);
  const uint32_t a0 = ctx->gpr[4], a1 = ctx->gpr[5];
  if (ctx->gpr[6] != kCameraX || !ram_range(a0, 4 * OD_WORLD_TERRAIN_SLOTS) || !ram_range(a1, 4)) return 1;
  const int captured = od_world_terrain_water_source_capture(request, reader, source);
  if (captured) return captured <= 5 ? captured : 1;
  if (!source->valid[0] || !source->valid[1] || reader->sequence != request->sequence) return 2;
  uint32_t work = 0, ot = 0, packets = 0;
  if (!reader->read32(reader->user, kWorkRecordPointer, &work)) return 3;
  if (!ram_range(work, kWorkRecordBytes)) return 7;
  if (!reader->read32(reader->user, work + kWorkOrderingOffset, &ot) ||
      !reader->read32(reader->user, work + kWorkPacketOffset, &packets))
    return 3;
  if (ot != a0 || packets != a1) return 7;
  uint32_t n = 0;
  if (od_world_terrain_water_build(source, primitives, capacity, &n)) return 6;
  if (n > OD_WORLD_TERRAIN_CULLED_CAPACITY || !ram_range(packets, n ? uint64_t{kPacketBytes} * n : 4)) return 7;
  int32_t heads[OD_WORLD_TERRAIN_SLOTS];
  for (int32_t& h : heads) h = -1;
  for (uint32_t i = 0; i < n; ++i) {
    const WorldTerrainPrimitive& p = primitives[i];
    if (p.draw_index != i || p.slot >= OD_WORLD_TERRAIN_SLOTS || !primitive_as_guest_draws(p) ||
        p.previous_head != heads[p.slot])
      return 7;
    heads[p.slot] = int32_t(i);
  }
  Host3dState camera{};
  if (camera_state(*source, camera)) return 6;
  const uint64_t reads = uint64_t{source->reads} + 3, bytes = uint64_t{source->bytes_read} + 12;
  if (reads > kReadLimit || bytes > kByteLimit) return 5;
  plan->sequence = request->sequence;
  plan->ordering_base = ot;
  plan->packet_base = packets;
  plan->camera_x = source->camera_x;
  plan->count = n;
  plan->caller = request->caller;
  plan->reads = uint32_t(reads);
  plan->bytes_read = uint32_t(bytes);
  plan->valid[0] = plan->valid[1] = 1;
  *count = n;
  return 0;
}

}  // namespace terrain

int od_world_terrain_water_native_prepare(const PsxCpuContext* ctx, const WorldTerrainRequest* request,
                                          const WorldSourceReader* reader, WorldTerrainPrimitive* primitives,
                                          uint32_t capacity, uint32_t* count, WorldTerrainSource* source,
                                          WorldTerrainCutoverPlan* plan) {
  return terrain::prepare(ctx, request, reader, primitives, capacity, count, source, plan);
}
