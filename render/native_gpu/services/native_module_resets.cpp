// What every start empties and every shutdown frees of the modules that
// live beside the services: the compiler's caches and retained history, the
// motion record, the compositor's caches and the footprint cache. Each
// module adds its lines here, in the order the start and shutdown steps
// name them.
#include "render/native_gpu/services/native_module_resets.h"

#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_compile_entry.h"
#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/diagnostics/native_pipeline_diag.h"
#include "render/native_gpu/motion/native_motion.h"
#include "render/native_gpu/raster/native_footprint.h"

void native_modules_reset_at_start(void) {
  // Nothing compiles while the services start or shut down: the recipes
  // the last compile thread left (the retained history's) are freed on
  // this thread, and the next compile thread claims them anew.
  native_recipe_thread_release();
  // The compositor's view cache.
  native_retained_cache_clear();
  // The compile entry's look-ahead, staged completion and retained state,
  // then the native-work compiler's spare image pair; the retained motion
  // record comes here.
  native_compile_entry_reset();
  native_motion_reset();
  native_compile_reset();
  // The guest references and the pipeline records.
  native_guest_reference_reset();
  native_pipeline_reset();
  // The texture footprint cache.
  native_texture_footprint_cache_clear();
}

void native_modules_release_gl(void) {
  // The GL objects of modules that keep them past a work item (the
  // worker's persistent targets are released by the worker itself).
}

void native_modules_free_memory(void) {
  native_recipe_thread_release();
  native_retained_cache_clear();
  native_compile_entry_reset();
  native_motion_reset();
  native_compile_release();
  native_guest_reference_reset();
  native_texture_footprint_cache_clear();
}
