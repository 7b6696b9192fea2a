/*
 * Replays the pending batch through the caller's two writers, so it has to run after a prepare and
 * before the commit, while the batch is still there to copy.
 */
#include "actor_pending_writes.h"

#include "game/world_map/actors/actor_sprites.h"
#include "game/world_map/world_actor.h"

namespace actor_pending {

bool write(Write32 w32, Write16 w16) {
  PsxCpuContext* owner = nullptr;
  ActorSpriteBatch b;
  if (!od_render_world_actor_pending_metadata_copy(&owner, &b)) return false;
  for (uint32_t i = 0; i < b.record_count; ++i) {
    uint32_t packet, tag, words[OD_ACTOR_SPRITES_PACKET_WORDS];
    if (!od_render_world_actor_pending_packet_copy(i, &packet, &tag, words, OD_ACTOR_SPRITES_PACKET_WORDS))
      return false;
    w32(packet, tag);
    for (uint32_t k = 0; k < OD_ACTOR_SPRITES_PACKET_WORDS; ++k) w32(packet + 4 + 4 * k, words[k]);
  }
  // An entry the batch does not link answers false and is skipped here, whereas a refused packet
  // above ends the replay with the cursor unwritten.
  for (uint32_t p = 0; p < 4096; ++p) {
    uint32_t address, value;
    if (od_render_world_actor_pending_ot_copy(p, &address, &value)) w32(address, value);
  }
  for (uint32_t k = 0; k < 16; ++k) {
    if (b.standing_set) w16(b.standing_address + 2 * k, b.standing_expected[k]);
    if (b.ground_set) w16(b.ground_address + 2 * k, b.ground_expected[k]);
  }
  w32(OD_ACTOR_SPRITES_PACKET_CURSOR, b.cursor_after);
  return true;
}

}  // namespace actor_pending
