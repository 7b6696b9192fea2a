// Copy-in of a sealed source commit into the compile's NativeSourceCopy with
// the checks that do not depend on the compile path, the compile's record
// hashes, the duplicate-commit test and the creation of a work item.
//
// Compile thread only; copy-in takes no lock of its own (each part copy
// takes the commit lanes' lock inside the commit module).
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_source_copy.h"
#include "render/native_gpu/native_work.h"

#define NATIVE_HASH_SEED 0x14650FB0739D0383ull

// The compile's record hash: FNV-1a over bytes, with a whole zero 64-bit word
// folded in one multiply.
uint64_t native_hash_bytes(uint64_t hash, const void* data, uint64_t length);
// A picture digest: rotating FNV over 64-bit words, FNV-1a over the tail.
uint64_t native_image_digest(const void* pixels, uint64_t length);

// Copies the commit; true when every part was copied whole. The first
// blocker recorded stands; a complete copy may still carry one (7 or 8).
bool native_source_copy_in(uint64_t handle, NativeSourceCopy* copy);

// The head of the last motion result: the header and size a repeated commit
// must match to reuse the previous compile.
struct NativeDuplicateKey {
  uint32_t valid;
  SourceCommitHeader header;
  uint32_t target_width;
};
void native_duplicate_key_store(const NativeSourceCopy& copy);
void native_duplicate_key_clear(void);
bool native_commit_matches_cached(const NativeSourceCopy& copy);

// Audit switches, read at services start; tests set them here.
void native_compile_set_record_audit(bool on);
bool native_compile_record_audit(void);
void native_compile_set_recipe_audit(bool on);
bool native_compile_recipe_audit(void);
