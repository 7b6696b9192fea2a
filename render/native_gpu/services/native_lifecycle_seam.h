// Test seams of the services' start-up: one resource forced to fail, and
// the generation the next start increments.
#pragma once

#include <stdint.h>

enum NativeLifecycleFailure {
  kNativeFailNone,
  kNativeFailMutex,
  kNativeFailWindow,
  kNativeFailWorkerContext,
  kNativeFailPresentingContext,
  kNativeFailProgram,
  kNativeFailThread,
};

void native_lifecycle_force_failure(NativeLifecycleFailure failure);
void native_lifecycle_set_generation(uint64_t generation);
