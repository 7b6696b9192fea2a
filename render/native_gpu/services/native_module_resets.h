// The start and shutdown steps of the modules beside the native GPU
// services (see native_module_resets.cpp). Owner thread.
#pragma once

// Start-up: every cache and retained record emptied.
void native_modules_reset_at_start(void);
// Shutdown, with a native context current: the modules' GL objects.
void native_modules_release_gl(void);
// Shutdown: the modules' remaining memory freed.
void native_modules_free_memory(void);
