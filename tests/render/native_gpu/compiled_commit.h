// A sealed native-work commit compiled on the CPU, as the compile entry
// compiles it: its copy, the history the compile leaves, its images and its
// work item, freed together. The first compile starts from an empty
// history; a later one continues from the previous compile's history and
// images, that history published (so a cut it carried has been shown).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_work_item.h"

namespace native_gpu_test {

struct CompiledCommit {
  std::unique_ptr<NativeSourceCopy> copy = std::make_unique<NativeSourceCopy>();
  std::unique_ptr<NativeHistory> empty = std::make_unique<NativeHistory>();  // before the first compile
  std::unique_ptr<NativeHistory> history = std::make_unique<NativeHistory>();
  uint32_t* vram32 = nullptr;
  uint16_t* vram16 = nullptr;
  uint32_t* endpoint = nullptr;
  NativeWorkItem* item = nullptr;
  int result = 0;

  // edit changes the copy before the compile; last is the identity of the
  // last compile the entry made.
  CompiledCommit(uint64_t sealed, bool with_item, const std::function<void(NativeSourceCopy&)>& edit = {},
                 const SourceCommitIdentity* last = nullptr, const CompiledCommit* previous = nullptr) {
    std::memset(copy.get(), 0, sizeof(NativeSourceCopy));
    std::memset(empty.get(), 0, sizeof(NativeHistory));
    empty->current_target = -1;
    NativeHistory* before = previous ? previous->history.get() : empty.get();
    EXPECT_TRUE(native_source_copy_in(sealed, copy.get()));
    if (edit) edit(*copy);
    const uint32_t previous_factor = previous && previous->item ? previous->item->scale : 0;
    if (with_item) item = native_work_item_create(sealed, *copy, *before, previous_factor, nullptr, false);
    if (previous) native_compile_set_retained_history(before);
    result = native_compile_native_work(sealed, copy.get(), &vram32, &vram16, &endpoint, history.get(), item, before,
                                        previous ? previous->vram32 : nullptr, previous ? previous->vram16 : nullptr,
                                        last);
    if (previous) native_compile_set_retained_history(nullptr);
  }
  ~CompiledCommit() {
    native_history_release(history.get());
    native_work_item_free(item);
    std::free(vram32), std::free(vram16), std::free(endpoint);
  }
  CompiledCommit(const CompiledCommit&) = delete;
  CompiledCommit& operator=(const CompiledCommit&) = delete;
};

}  // namespace native_gpu_test
