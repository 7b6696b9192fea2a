// The render authority's native work description and draw acceptance (see
// native_work_acceptance.h).
#include "game/authority/frames/native_work_acceptance.h"

#include <string.h>

#include "game/authority/observation/capture_profile.h"
#include "game/authority/proofs/digest_prefix.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/native_render/native_work/native_work.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/submission/hud_anchor.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/battling.h"
#include "runtime/core/time/clock.h"
#include "runtime/gpu/gpu.h"

namespace {

// Describes the current frame for native work and decides which GP0 draws it takes. The
// description joins the authority's epoch and digests, the GPU's display and the host's scene
// mode. Acceptance asks for that description first, lets the battle rules claim a draw, then
// passes the rest down a chain in which a pointer moves from the caller's draw to a resolved copy
// and on to a HUD-anchored copy. The transition mask is applied last, just before native work
// gives its answer.
constexpr uint32_t kBattleScene = 4;
constexpr uint32_t kWorldScene = 3;
// The two words the world scene's HUD tables are found through.
constexpr uint32_t kWorldHudFirstWord = 0x800C3EA4u;
constexpr uint32_t kWorldHudSecondWord = 0x800D2DB4u;
constexpr uint64_t kLastHudCommand = 0x1FFFFCu;

// Gives 0 for a missing host, a missing or failing callback and a mode above 6, so a caller cannot
// tell these from a real mode 0.
uint32_t scene_mode(const od_render_host_services& host, bool have_host) {
  uint32_t mode = 0;
  if (!have_host || !host.scene_mode || !host.scene_mode(&mode) || mode > 6) return 0;
  return mode;
}

// The GP0 packet's guest address; all ones for a draw without one.
uint64_t command_id(const GpuSemanticDraw& draw) { return uint64_t(draw.guest_source); }

bool taken_by_native_work(const GpuSemanticDraw* draw, uint64_t id) {
  const GpuSemanticDraw* road = draw;
  // Declared outside the branch because road may point at it until native work returns; the
  // caller's draw is const and stays unmarked.
  GpuSemanticDraw masked;
  if (od_render_runtime_composition_is_transition_mask(draw, uint32_t(id))) {
    masked = *draw;
    masked.transition_mask = 1;
    road = &masked;
  }
  return od_render_native_work_draw(road, psx_get_cycle_count());
}

bool accept(const GpuSemanticDraw* draw) {
  // With the mode off the answer is true before the draw is looked at, even for null.
  if (!psx_od_render_auth_native_work_mode()) return true;
  if (!draw) return false;
  const uint64_t id = command_id(*draw);
  NativeWorkDescription description;
  // Without a description there is no scene to judge by, so the draw skips the battle rules,
  // resolving and HUD anchoring.
  if (!psx_od_render_auth_describe_native_work(&description)) return taken_by_native_work(draw, id);
  const uint32_t mode = description.source_key.kind;
  if (mode == kBattleScene && (od_render_battling_accept_mesh_marker(draw, psx_get_cycle_count()) ||
                               od_render_battling_near_suppressed(uint32_t(id))))
    return true;
  // The working copy: the resolved draw, then the HUD-anchored one.
  ResolvedCommand resolved;
  GpuSemanticDraw anchored;
  const GpuSemanticDraw* road = draw;
  if (od_render_submission_command_id_valid(id) &&
      od_render_submission_resolve_command(&description, uint32_t(id), draw, &resolved)) {
    road = &resolved.draw;
    if (mode == kBattleScene && !resolved.has_binding) od_render_battling_bind_projected(&resolved.draw);
  }
  // Runs for each draw outside battle that gets this far, not just once on a scene change.
  if (mode != kBattleScene) od_render_battling_leave();
  // Ids above the last word address below 2 MiB are not tried for the HUD.
  if (id <= kLastHudCommand) {
    uint32_t first = 0, second = 0;
    od_render_host_services host{};
    if (mode == kWorldScene && od_render_runtime_host_services(&host) && host.read_word) {
      first = host.read_word(kWorldHudFirstWord);
      second = host.read_word(kWorldHudSecondWord);
    }
    // Anchoring starts from road, which is the resolved copy when there is one; a refusal leaves
    // road as it was.
    if (od_render_hud_anchor(&description, uint32_t(id), first, second, road, &anchored)) road = &anchored;
  }
  return taken_by_native_work(road, id);
}

}  // namespace

bool psx_od_render_auth_describe_native_work(NativeWorkDescription* out) {
  const OdRenderAuthState& s = od_render_auth_state();
  // The epoch must fit 32 bits because scene_generation stores it cut to that width. Each false
  // return comes before *out is cleared, so a refused call leaves the record untouched.
  if (!out || !s.configured || s.epoch == 0 || s.epoch > UINT32_MAX) return false;
  StaticAuthProfile profile;
  od_render_static_auth_profile_from_metadata(&profile);
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  if (info.width < 1 || info.width > 1024 || info.height < 1 || info.height > 512) return false;
  od_render_host_services host{};
  const bool have_host = od_render_runtime_host_services(&host);

  *out = NativeWorkDescription{};
  SourceCommitSourceKey& key = out->source_key;
  key.profile = profile.version[0];
  key.identity_words[0] = od_render_auth_digest_prefix(profile.game.sha256);
  key.identity_words[1] = s.selected_valid ? od_render_auth_digest_prefix(s.selected.image_code_digest) : 0;
  key.kind = scene_mode(host, have_host);
  SemanticDisplayDescriptor& d = out->display;
  d.width = uint16_t(info.width);
  d.height = uint16_t(info.height);
  d.vram_x = uint16_t(info.vram_x);
  d.vram_y = uint16_t(info.vram_y);
  d.aspect_x = 4;
  d.aspect_y = 3;
  d.is_24bit = info.is_24bit ? 1 : 0;
  d.interlaced = info.interlaced ? 1 : 0;
  d.display_disabled = info.display_disabled ? 1 : 0;
  out->scene_generation = uint32_t(s.epoch);
  out->frame_span = 1;

  od_render_native_work_view view{};
  view.width = d.width;
  view.aspect_width = d.aspect_x;
  view.aspect_height = d.aspect_y;
  od_render_runtime_composition_native_work_view(&view);
  // A zero native width leaves the wide fields at zero from the clearing above.
  if (view.native_width) {
    d.wide_width = uint16_t(view.native_width);
    d.wide_height = uint16_t(view.native_height);
    d.side_margin = uint16_t(view.margin);
  }
  d.aspect_x = view.aspect_width;
  d.aspect_y = view.aspect_height;
  // A movie owner forces 4:3 over whatever the view chose, so this has to come after the view's
  // aspect is copied.
  if (s.movie_owner) {
    d.aspect_x = 4;
    d.aspect_y = 3;
  }
  return true;
}

bool psx_od_render_auth_accept_native_draw(const GpuSemanticDraw* draw) {
  const uint64_t start = od_render_capture_profile_begin();
  const bool taken = accept(draw);
  od_render_capture_profile_end(OD_RENDER_CAPTURE_SLOT_NATIVE_DRAW, taken ? 1 : 0, start);
  return taken;
}
