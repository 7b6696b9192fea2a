// The native target the composition draws for and the render targets it
// publishes: services slots 5, 6 and 7 (see movie_owner.h).
#include <cstring>
#include <new>
#include <vector>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/frames/movie_owner.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/resources/surface_graph.h"

namespace {

// Works out which native target the authority currently stands for and publishes blank render
// target surfaces into the surface graph. A request first has to earn a capability, then pass the
// epoch and VRAM bounds checks, and is then given an identity made from its own fields. The epoch
// is compared once more under the authority lock, right before publishing. The two slot functions
// adapt these steps to the composition's own records.
constexpr uint32_t kSceneMovie = 6;

OdRenderAuthState& st() { return od_render_auth_state(); }

bool epoch_in_range(uint64_t epoch) { return epoch >= 1 && epoch <= 0xFFFFFFFFull; }

// The runtime variant's no-gates setting stands in for the candidate check, which is then not run.
bool selected_authenticated() {
  return od_render_runtime_variant_no_gates_enabled() || od_render_auth_selected_candidate_authenticated();
}

// The native target: {profile, identity prefixes, scene kind} and the epoch.
struct NativeTarget {
  uint32_t profile_id;
  uint64_t game_identity_prefix;
  uint64_t code_digest_prefix;
  uint32_t scene_kind;
  uint64_t epoch;
};

bool describe_native_target(NativeTarget* out) {
  const OdRenderAuthState& s = st();
  // Every refusal in this function leaves *out unwritten.
  if (s.mode != 2 || !epoch_in_range(s.epoch) || !od_render_static_auth_metadata_is_valid()) return false;
  StaticAuthProfile profile{};
  od_render_static_auth_profile_from_metadata(&profile);
  if (!profile.version[0] || !s.selected_valid || !selected_authenticated()) return false;
  uint32_t kind = 0;
  if (!od_render_auth_native_scene_kind(&kind) || !s.selected_capability.holder) return false;
  const uint64_t identity = od_render_auth_digest_prefix(s.selected.identity.game_sha256);
  const uint64_t code = od_render_auth_digest_prefix(s.selected.image_code_digest);
  // A zero prefix counts as no identity, so it can never match a request that carries zeros.
  if (!identity || !code) return false;
  *out = NativeTarget{profile.version[0], identity, code, kind, s.epoch};
  return true;
}

// The capability a request is published under; false when it does not
// qualify.
bool request_capability(const OdRenderTargetRequest& r, CapabilityRef* out) {
  const OdRenderAuthState& s = st();
  // First way: the selected capability must belong to this epoch and validate, and the request
  // must equal the native target in profile, both prefixes and scene kind. A mismatch does not
  // refuse yet; the two ways below are still tried.
  if (s.selected_valid && s.selected_epoch == s.epoch && selected_authenticated() &&
      od_render_resource_capability_validate(&s.selected_capability, 3, s.epoch, nullptr) == 0) {
    NativeTarget t{};
    if (describe_native_target(&t) && t.profile_id == r.profile_id &&
        t.game_identity_prefix == r.game_identity_prefix && t.code_digest_prefix == r.code_digest_prefix &&
        t.scene_kind == r.scene_kind) {
      *out = s.selected_capability;
      return true;
    }
  }
  // Second way: a movie image's own capability, open to scene kinds 1 and 6 only.
  if ((r.scene_kind == 1 || r.scene_kind == kSceneMovie) && s.movie_candidate_valid &&
      od_render_auth_movie_image_authenticated(s.movie_candidate) && s.movie_capability.holder) {
    *out = s.movie_capability;
    return true;
  }
  // Third way: while a scene is active and its proof is still incomplete, the selected capability
  // is used without comparing the request's fields to it.
  if (s.scene_active && !s.proof_complete && s.selected_valid && selected_authenticated()) {
    *out = s.selected_capability;
    return true;
  }
  return false;
}

}  // namespace

bool od_render_auth_native_scene_kind(uint32_t* out) {
  const OdRenderAuthState& s = st();
  // A standalone movie outranks the host's scene mode, which is not asked in that case.
  if (s.movie_owner == OD_RENDER_MOVIE_OWNER_STANDALONE) {
    *out = kSceneMovie;
    return true;
  }
  od_render_host_services host{};
  uint32_t mode = 0;
  if (od_render_runtime_host_services(&host) && host.scene_mode && host.scene_mode(&mode) && mode <= 6) {
    *out = mode;
    return true;
  }
  if (!s.selected_valid) return false;
  const bool matches = od_render_runtime_variant_artifact_candidate_matches(&s.selected);
  const bool movie = od_render_auth_movie_image_authenticated(s.selected);
  // Exactly one of the two tests must hold. When both or neither do, the kind is ambiguous and the
  // answer is false.
  if (matches == movie) return false;
  *out = matches ? 1 : kSceneMovie;
  return true;
}

int od_render_auth_publish_render_target(const OdRenderTargetRequest& r, OdRenderTargetPublication* out,
                                         SurfacePublicationToken** token) {
  OdRenderAuthState& s = st();
  // Results: 0 published, 1 the authority is not in mode 2, 2 no capability or a reserved flag, 3
  // a wrong epoch or rectangle, 4 no digest or no memory, 5 refused by the surface graph.
  if (s.mode != 2) return 1;
  CapabilityRef capability{};
  if (r.reserved || !request_capability(r, &capability)) return 2;
  if (r.epoch != s.epoch || r.width < 1 || r.width > 1024 || r.height < 1 || r.height > 512 || r.y + r.height > 512)
    return 3;
  // At 24 bits 682 pixels need 1023 halfwords and still fit a 1024-halfword VRAM row; 683 would
  // need 1025.
  if (r.rgb24 && r.width > 682) return 3;
  // VRAM columns are halfwords, and a 24-bit pixel takes one and a half of them, rounded up: 320
  // pixels give (960 + 1) / 2 = 480.
  const uint32_t halfwords = r.rgb24 ? (uint32_t(r.width) * 3 + 1) / 2 : r.width;
  if (r.x + halfwords > 1024) return 3;

  // Layout: tag at 0, epoch at 4, rectangle at 8, profile at 16, flags at 20. Requests equal in
  // these fields get the same identity; the digest prefixes are not part of it.
  uint8_t key_bytes[24];
  const uint32_t flags = r.scene_kind | (r.rgb24 ? 0x100u : 0u) | (r.second_flag ? 0x200u : 0u);
  const uint16_t rect[4] = {r.width, r.height, r.x, r.y};
  std::memcpy(key_bytes, "RTG1", 4);
  std::memcpy(key_bytes + 4, &r.epoch, 4);
  std::memcpy(key_bytes + 8, rect, 8);
  std::memcpy(key_bytes + 16, &r.profile_id, 4);
  std::memcpy(key_bytes + 20, &flags, 4);
  const uint64_t key = od_render_resource_digest(key_bytes, sizeof key_bytes);
  if (!key) return 4;
  const uint32_t bytes_per_pixel = r.rgb24 ? 3 : 2;
  std::vector<uint8_t> content;
  try {
    // The surface starts as zeros: 320 by 240 at 16 bits is 153600 bytes. This is allocated before
    // the lock is taken, and a failure becomes result 4 instead of an exception.
    content.assign(uint64_t(r.width) * r.height * bytes_per_pixel, 0);
  } catch (const std::bad_alloc&) {
    return 4;
  }
  SurfacePublishRequest p{};
  // The identity is the 8-byte digest followed by the 24 key bytes it was computed from.
  std::memcpy(p.identity.bytes, &key, 8);
  std::memcpy(p.identity.bytes + 8, key_bytes, sizeof key_bytes);
  p.kind = OD_RENDER_RESOURCE_SURFACE;
  p.format = r.rgb24 ? OD_RENDER_SURFACE_RGB8 : OD_RENDER_SURFACE_16BIT;
  p.capability = capability;
  p.owner_scope = r.epoch;
  p.width = r.width;
  p.height = r.height;
  p.descriptor.version = 1;
  p.descriptor.kind = r.rgb24 ? OD_RENDER_DESCRIPTOR_RGB8 : OD_RENDER_DESCRIPTOR_16BIT;
  p.descriptor.width = r.width;
  p.descriptor.height = r.height;
  p.descriptor.pitch = uint32_t(r.width) * bytes_per_pixel;
  p.descriptor.vram_x = r.x;
  p.descriptor.vram_y = r.y;
  p.descriptor.vram_width = r.width;
  p.descriptor.vram_height = r.height;
  p.descriptor.flags = OD_RENDER_DESCRIPTOR_VRAM_BACKED;
  p.data = content.data();
  p.size = content.size();
  SurfacePublication publication{};
  od_render_auth_lock();
  // The epoch may have moved on since the first check, so it is compared again where it can no
  // longer change under the lock. A stale request then publishes nothing and returns 3.
  const bool same_epoch = s.epoch == r.epoch;
  const int code = !same_epoch ? 0
                   : token     ? od_render_surface_graph_publish_reversible(&p, &publication, token)
                               : od_render_surface_graph_publish(&p, &publication);
  od_render_auth_unlock();
  if (!same_epoch) return 3;
  if (code) return 5;
  if (out) {
    std::memcpy(out->identity, publication.identity.bytes, sizeof out->identity);
    out->generation = publication.resource.generation;
  }
  return 0;
}

bool od_render_auth_slot_publish_render_target(const od_render_field_boundary_target* target,
                                               const od_render_boundary_source*) {
  if (!target || !target->valid) return false;
  OdRenderTargetRequest r{};
  r.profile_id = target->profile_id;
  r.game_identity_prefix = target->digest_prefix[0];
  r.code_digest_prefix = target->digest_prefix[1];
  r.scene_kind = target->scene_mode;
  r.width = target->display_width;
  r.height = target->display_height;
  r.x = target->display_x;
  r.y = target->display_y;
  r.rgb24 = target->display_24bit;
  r.second_flag = target->interlaced;
  // A disabled display travels as the reserved flag, which the publisher refuses with 2, so no
  // target is published for it.
  r.reserved = target->display_disabled;
  r.epoch = target->scene_serial;
  return od_render_auth_publish_render_target(r, nullptr, nullptr) == 0;
}

bool od_render_auth_slot_native_target(od_render_boundary_source* out, uint64_t* out_epoch) {
  NativeTarget t{};
  if (!describe_native_target(&t)) return false;
  // Either output may be null, so a caller can ask only whether a target exists.
  if (out) {
    *out = od_render_boundary_source{};
    out->profile_id = t.profile_id;
    out->digest_prefix[0] = t.game_identity_prefix;
    out->digest_prefix[1] = t.code_digest_prefix;
    out->scene_mode = t.scene_kind;
  }
  if (out_epoch) *out_epoch = t.epoch;
  return true;
}
