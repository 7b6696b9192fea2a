// The "native-reference" pool that draws row bands of the CPU reference
// renderer's history surfaces.
#pragma once

// Stops the pool when it runs: its threads joined, its locks freed. Any
// thread.
void native_reference_pool_stop(void);
