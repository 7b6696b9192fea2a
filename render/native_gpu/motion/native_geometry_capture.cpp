// The geometry capture record (see native_geometry_capture.h).
#include "render/native_gpu/motion/native_geometry_capture.h"

#include <SDL3/SDL_mutex.h>

#include "render/native_gpu/services/native_services_state.h"

namespace {

NativeGeometryCapture s_capture;

void services_lock() {
  if (g_nsv.mutex) SDL_LockMutex(g_nsv.mutex);
}
void services_unlock() {
  if (g_nsv.mutex) SDL_UnlockMutex(g_nsv.mutex);
}

}  // namespace

bool native_geometry_capture_arm(NativeRecipe* recipe, NativeRecipe* cached_recipe,
                                 const SourceCommitIdentity& identity, const SourceCommitIdentity& cached_identity,
                                 NativeCorrespondence* tables, uint32_t phases, uint32_t op_count,
                                 uint16_t display_height) {
  services_lock();
  const bool arm = !s_capture.armed;
  if (arm) {
    if (recipe) native_recipe_retain(recipe);
    if (cached_recipe) native_recipe_retain(cached_recipe);
    s_capture = NativeGeometryCapture{1,      recipe, cached_recipe, identity, cached_identity, *tables,
                                      phases, op_count, display_height};
    *tables = NativeCorrespondence{};
  }
  services_unlock();
  return arm;
}

const NativeGeometryCapture* native_geometry_capture(void) { return &s_capture; }

void native_geometry_capture_clear(void) {
  services_lock();
  NativeGeometryCapture old = s_capture;
  s_capture = NativeGeometryCapture{};
  services_unlock();
  if (old.recipe) native_recipe_free(old.recipe);
  if (old.cached_recipe) native_recipe_free(old.cached_recipe);
  native_correspondence_free(&old.tables);
}
