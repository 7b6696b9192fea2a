// A native mod module whose startup throws: a standard exception, or an int
// when THROWS_INT is defined.
#include <stdexcept>

#include "mods/runtime/native/psx_native_mod.h"

namespace {

int throwing_startup(void*, const PsxNativeHostV1*) {
#ifdef THROWS_INT
  throw 7;
#else
  throw std::runtime_error("module startup failed loudly");
#endif
}

const PsxNativeModV1 kDescriptor = {PSX_NATIVE_MOD_V1_MIN_SIZE, PSX_NATIVE_MOD_ABI_VERSION, nullptr, throwing_startup,
                                    nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PsxNativeModV1* psx_native_mod_v1() { return &kDescriptor; }
