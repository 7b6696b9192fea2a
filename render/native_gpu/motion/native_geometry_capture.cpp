// The geometry capture record (see native_geometry_capture.h).
#include "render/native_gpu/motion/native_geometry_capture.h"

#include <SDL3/SDL_mutex.h>
#include <stdlib.h>

#include "render/native_gpu/services/native_services_state.h"

namespace {

// Keeps a single capture record and moves work data in and out of it. Arming stores recipes,
// identities and tables; taking then matches a published item to the record by identity and moves
// its images and operations in; clearing empties the record for a new capture. All three change it
// under the services mutex, and memory they replace is freed after unlocking.
NativeGeometryCapture s_capture;

// With no mutex set, the lock and unlock pair does nothing.
void services_lock() {
  if (g_nsv.mutex) SDL_LockMutex(g_nsv.mutex);
}
void services_unlock() {
  if (g_nsv.mutex) SDL_UnlockMutex(g_nsv.mutex);
}

// All five fields must agree, so two commits of the same VBlank stay distinct when their sequence
// or cycle differs.
bool same_identity(const SourceCommitIdentity& a, const SourceCommitIdentity& b) {
  return a.epoch == b.epoch && a.source_sequence == b.source_sequence && a.guest_vblank == b.guest_vblank &&
         a.guest_cycle == b.guest_cycle && a.scene_generation == b.scene_generation;
}

// Moves read-back copy l of the item out.
NativeCapturedImage take_image(NativeEndpointResults& r, uint32_t l) {
  const NativeCapturedImage image{r.capture[l], r.capture_size[l], r.hash[l]};
  r.capture[l] = nullptr;
  r.capture_size[l] = 0;
  return image;
}

// The 16 VBlanks before the named one (never below VBlank 0).
bool before_named_frame(uint64_t vblank, uint64_t frame) {
  // For frame 100 this accepts VBlanks 84 to 99; frame 0 accepts none.
  return frame != 0 && vblank < frame && vblank + 16 >= frame;
}

}  // namespace

bool native_geometry_capture_take(NativeWorkItem* item, bool presents) {
  if (!item || !item->gpu_phases) return false;
  NativeEndpointResults& r = item->results;
  // Holds the replaced frame image until the mutex is released.
  uint8_t* dropped = nullptr;
  bool moved = false;
  services_lock();
  if (presents && before_named_frame(item->identity.guest_vblank, g_nsv.switches.geometry_frame)) {
    if (r.capture[0]) {
      dropped = s_capture.frame_image.pixels;
      s_capture.frame_image = take_image(r, 0);
      s_capture.frame_identity = item->identity;
      moved = true;
    }
  } else if (s_capture.armed && same_identity(s_capture.identity, item->identity) && !s_capture.image_count &&
             !s_capture.ops) {
    // Null read-backs are skipped, so the stored images have no gaps.
    for (uint32_t l = 0; l < NATIVE_ENDPOINT_IMAGES; ++l)
      if (r.capture[l]) s_capture.image[s_capture.image_count++] = take_image(r, l);
    s_capture.ops = item->ops;
    s_capture.op_total = item->op_count;
    // The record frees this list from now on, so the item must let go of it.
    item->ops = nullptr;
    item->op_capacity = 0;
    moved = s_capture.image_count || s_capture.ops;
  }
  services_unlock();
  free(dropped);
  return moved;
}

bool native_geometry_capture_arm(NativeRecipe* recipe, NativeRecipe* cached_recipe,
                                 const SourceCommitIdentity& identity, const SourceCommitIdentity& cached_identity,
                                 NativeCorrespondence* tables, uint32_t phases, uint32_t op_count,
                                 uint16_t display_height) {
  services_lock();
  // The first caller wins: a later one keeps its tables, and no reference is taken for it.
  const bool arm = !s_capture.armed;
  if (arm) {
    if (recipe) native_recipe_retain(recipe);
    if (cached_recipe) native_recipe_retain(cached_recipe);
    // The frame image of the VBlanks before stays; the rest is empty.
    NativeGeometryCapture& c = s_capture;
    c.armed = 1, c.recipe = recipe, c.cached_recipe = cached_recipe;
    c.identity = identity, c.cached_identity = cached_identity;
    c.tables = *tables;
    c.phases = phases, c.op_count = op_count, c.display_height = display_height;
    *tables = NativeCorrespondence{};
  }
  services_unlock();
  return arm;
}

const NativeGeometryCapture* native_geometry_capture(void) { return &s_capture; }

void native_geometry_capture_clear(void) {
  services_lock();
  // The copy takes over every pointer before the reset, so the frees below run outside the lock.
  NativeGeometryCapture old = s_capture;
  s_capture = NativeGeometryCapture{};
  services_unlock();
  if (old.recipe) native_recipe_free(old.recipe);
  if (old.cached_recipe) native_recipe_free(old.cached_recipe);
  native_correspondence_free(&old.tables);
  free(old.frame_image.pixels);
  for (uint32_t l = 0; l < old.image_count; ++l) free(old.image[l].pixels);
  free(old.ops);
}
