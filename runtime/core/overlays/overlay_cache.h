// The overlay shard cache: the folders of compiled shards (shared libraries
// the overlay tool chain builds from captured overlays), their ".ranges"
// manifests and the ABI stamp; the index of their functions, built at start
// without loading anything, and the lazy load of a shard the first time the
// dispatch needs code only it provides.
//
// A shard folder is cache root / game name / identity namespace (two
// components) / "gcc" or "tcc" / "linux-x64" / tag. A library is opened only
// after its manifest was read and accepted and its identity matched the
// build, and only when it and every folder above it belong to the running
// user (or root) and cannot be written by anyone else.
//
// Guest thread only (start-up on the main thread before the guest runs).
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define OVERLAY_ABI_VERSION 26
#define OVERLAY_CODEGEN_GENERATION 19
#define OVERLAY_CODEGEN_HASH 0xACF675C7u
#define OVERLAY_PLAN_HASH 0x2D88A681u
#define OVERLAY_CACHE_ENTRY_CAP 4096

// The call-unit nesting depth of compiled overlay code; start-up clears it
// before each boot.
PSX_DATA int32_t g_call_unit_depth;
PSX_API int32_t overlay_loader_call_unit_depth(void);

// Start-up: the cache root, the game's name (reduced to a safe single path
// component) and the code-generation configuration hash. Scans the cache;
// 1 when the loader is on.
PSX_API int32_t overlay_loader_init(const char* cache_root, const char* game_name, uint32_t codegen_hash);
PSX_API const char* overlay_loader_cache_dir(void);
PSX_API uint32_t overlay_loader_codegen_hash(void);
PSX_API const char* overlay_loader_arch_abi(void);  // "linux-x64"
// The game name as it appears in cache paths: letters, digits, "-" and "_"
// kept, everything else "_", at most 63 characters, "UNKNOWN" when empty.
PSX_API void overlay_cache_game_component(const char* name, char* out, uint32_t size);
// The tag of this build ("cg19_acf675c7_gc%08x_f0"), plain or paired.
PSX_API void overlay_cache_tag(uint32_t codegen_hash, int paired, char* out, uint32_t size);
// The folder of backend ("gcc" or "tcc") under the current root and game,
// plain or paired; 0 when the loader has no identity.
PSX_API int overlay_cache_shard_dir(const char* backend, int paired, char* out, uint32_t size);

// 1 when path and every folder above it belong to the running user or root
// and can be written by no one else, a sticky folder such as /tmp excepted
// (path must be a regular file the running user owns).
PSX_API int overlay_path_trusted(const char* path);
PSX_API int overlay_path_canonicalize(const char* path, char* out, uint32_t size);

// Dynamic-loader wrappers.
PSX_API void* psx_overlay_posix_library_open(const char* path, char* error, uint32_t size);
PSX_API void* psx_overlay_posix_library_symbol(void* handle, const char* name);
PSX_API void* psx_overlay_posix_library_entry(void* handle, uint32_t guest_address);
PSX_API void psx_overlay_posix_library_close(void* handle);

typedef struct OverlayCacheFile {
  char name[40];
  const char* path;
  uint32_t region;
  uint32_t hash;
  int64_t mtime;
} OverlayCacheFile;
typedef int (*OverlayCacheScanFn)(const OverlayCacheFile* file, void* user);
// Calls fn for every regular file of dir with the shard-name form; a
// non-zero result stops the scan. Returns the number of matching files.
PSX_API int psx_overlay_posix_scan_cache_dir(const char* dir, OverlayCacheScanFn fn, void* user);
PSX_API int psx_overlay_posix_find_other_cache_tag(const char* backend_dir, const char* current_tag, char* out,
                                                   uint32_t size);

PSX_API void overlay_loader_rescan(void);
PSX_API int overlay_loader_current_plan_cache_ready(void);
PSX_API int overlay_loader_current_plan_cache_ready_count(int32_t* count);
PSX_API int overlay_loader_has_cached_crc(uint32_t region, uint32_t hash);

// Publication of a shard built during the run.
PSX_API void* overlay_loader_prepare_published(const char* path);
PSX_API uint32_t overlay_loader_commit_published(void* handle);
PSX_API void overlay_loader_discard_prepared(void* handle);

// The lazy records whose entry is address, as JSON into out.
PSX_API int32_t overlay_loader_dump_lazy_at(uint32_t address, char* out, int32_t size);

// Index figures.
PSX_API int32_t overlay_loader_cache_entry_count(void);
PSX_API int32_t overlay_loader_lazy_manifest_count(void);
PSX_API int overlay_loader_lazy_manifest_overflow(void);
PSX_API uint64_t overlay_loader_pair_aliases(void);
PSX_API uint64_t overlay_loader_candidate_overflow(void);
