// The overlay shard cache (see overlay_cache.h): folder layout, the scan
// with its ABI preflight, the lazy index of manifest records, the lazy load
// and the loading of one shard into candidates.
#include "runtime/core/overlays/overlay_cache.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "config/input_file.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader_state.h"
#include "runtime/core/overlay_services.h"
#include "runtime/disc/game_identity.h"
#include "state/netplay/netplay.h"

namespace {

// Size of a path buffer including the terminator; the directory scan skips longer paths.
constexpr int kPathMax = 768;
constexpr int kLazyCap = 65536;
// Must stay a power of two, because bucket_of masks with this number less one.
constexpr int kLazyBuckets = 65536;
constexpr int kPageLinkCap = 524288;
constexpr int kLoadedCap = 4096;
constexpr int kBundleCap = 4096;
constexpr int kMissCap = 256;

// One library file of the cache. manifest_count is what its manifest lists, indexed_count what was
// taken into the lazy index; a shard counts as complete only when the two agree. Any of failed,
// suppressed or loaded takes it out of lazy loading.
struct CacheEntry {
  uint32_t region, hash;
  int64_t mtime;
  int32_t manifest_count, indexed_count;
  uint8_t kind, indexed, failed, loaded, artifact_verified;
  int32_t resident, suppressed;
  char path[kPathMax];
};

// One function of one manifest, linked into two lists at once: its hash bucket, by entry address,
// and its cache entry. validated_gen is the generation of its ranges at the last checksum, so
// state can be reused until that changes.
struct LazyRecord {
  int32_t entry_index;
  OverlayManifestRecord rec;
  int32_t validated_gen;
  uint8_t state;  // 0 valid, 1 invalid, 255 unchecked
  int32_t next_bucket, next_entry;
};

// Ties a RAM page to a record with code in it, for lookups by an address that is not a function
// entry.
struct PageLink {
  int32_t record, next;
};

// A copy of the manifest of a pair whose functions were all registered, kept to recognise the same
// pair under another file. It owns records, which overlay_cache_reset frees.
struct PairBundle {
  uint64_t pair_id;
  PsxGameIdentity identity;
  OverlayManifestRecord* records;
  OverlayArtifactRecord artifact;
  int32_t count, kind, provenance;
};

// Lazy records refer to entries by index, so entries may be removed or moved only before the lazy
// index is rebuilt, as overlay_cache_scan does.
CacheEntry s_entries[OVERLAY_CACHE_ENTRY_CAP];
int32_t s_entry_count;
int32_t s_entry_lazy_head[OVERLAY_CACHE_ENTRY_CAP];

LazyRecord s_lazy[kLazyCap];
int32_t s_lazy_count;
int32_t s_lazy_bucket[kLazyBuckets];
int32_t s_page_head[OVL_RAM_PAGES];
PageLink s_page_links[kPageLinkCap];
int32_t s_page_link_count;
int s_lazy_overflow;

char s_loaded[kLoadedCap][kPathMax - 1];
int32_t s_loaded_count;
PairBundle s_bundles[kBundleCap];
int32_t s_bundle_count;

char s_root_canonical[kPathMax];  // the cache root as publication compares it

// Distinct region bases for which a lazy load was asked, whether or not it then succeeded.
uint32_t s_miss[kMissCap];
int32_t s_miss_count;
int s_lazy_attempted;

struct Backend {
  const char* name;
  int paired;
  uint8_t kind;
};
// The folders are scanned in this order, so when the entry table fills up the gcc shards have got
// their places first. The last number is the entry's kind; better prefers the higher one.
constexpr Backend kBackends[4] = {{"gcc", 0, 3}, {"gcc", 1, 4}, {"tcc", 0, 1}, {"tcc", 1, 2}};

uint32_t ram_size() { return g_psx_ram_size ? g_psx_ram_size : 0x200000u; }

// Different entries share buckets, 0x10000 and 0x20000 both landing in bucket 0 for example, so a
// walk along a bucket must compare the full address.
uint32_t bucket_of(uint32_t entry) { return uint32_t(entry * 0x9E3779B1u) & (kLazyBuckets - 1); }

// Swaps a trailing .so for the given extension: "a/b.so" with ".ranges" becomes "a/b.ranges". A
// path without that ending is copied as it is.
void manifest_path_of(const char* so_path, const char* ext, char* out, size_t size) {
  snprintf(out, size, "%s", so_path);
  const size_t n = strlen(out);
  if (n >= 3 && strcmp(out + n - 3, ".so") == 0) {
    out[n - 3] = 0;
    strncat(out, ext, size - strlen(out) - 1);
  }
}

// The cache's files are read through the input-file opener: a FIFO or a
// device in a marker's or a manifest's place holds nothing, at once.
bool file_holds(const char* path, const char* needle) {
  FILE* f = CorvaneV4::open_input_stream(path);
  if (!f) return false;
  char buf[256];
  const size_t n = fread(buf, 1, 255, f);
  fclose(f);
  buf[n] = 0;
  // Looks at the first 255 bytes only, and compares raw memory so that a zero byte in the file
  // does not end the search.
  for (size_t i = 0; i + strlen(needle) <= n; ++i)
    if (memcmp(buf + i, needle, strlen(needle)) == 0) return true;
  return false;
}

int32_t find_entry(const char* path) {
  for (int32_t i = 0; i < s_entry_count; ++i)
    if (strcmp(s_entries[i].path, path) == 0) return i;
  return -1;
}

bool is_loaded_path(const char* path) {
  for (int32_t i = 0; i < s_loaded_count; ++i)
    if (strcmp(s_loaded[i], path) == 0) return true;
  return false;
}

// Drops the path silently when the table is full, which is why the callers that start a load check
// the limit first.
void append_loaded(const char* path) {
  if (s_loaded_count < kLoadedCap) snprintf(s_loaded[s_loaded_count++], sizeof s_loaded[0], "%s", path);
}

// A manifest that passed parsing and names this build.
bool manifest_for_build(const char* so_path, OverlayManifest* m, bool log) {
  // On true the caller owns the manifest and must free it; on false it has been freed here
  // already.
  char mpath[kPathMax + 8];
  manifest_path_of(so_path, ".ranges", mpath, sizeof mpath);
  if (!overlay_manifest_read(mpath, ram_size(), m)) {
    overlay_manifest_free(m);
    if (log) overlay_log("invalid overlay manifest %s (cache entry %s)", mpath, so_path);
    return false;
  }
  if (!psx_game_identity_gate(&m->identity)) {
    overlay_manifest_free(m);
    if (log) overlay_log("overlay manifest identity mismatch %s", mpath);
    return false;
  }
  return true;
}

// ---- Artifact verification ---------------------------------------------------

bool artifact_needed(const OverlayManifest* m) {
  return m->provenance == 0 && m->has_pair && m->pair_id != 0 && m->artifact.variant_present;
}

// Hashes the RAM as it is now and compares it with the manifest's digest. The answer holds for
// this moment only, so both the scan and the loading of a shard work it out again.
bool artifact_digest_matches(const OverlayManifest* m, uint32_t region) {
  const OverlayArtifactRecord& a = m->artifact;
  if (!a.artifact_present || a.size == 0 || !g_psx_ram) return false;
  if ((a.address & 0x1FFFFFFFu) != (region & 0x1FFFFFFFu)) return false;
  const uint32_t phys = a.address & 0x1FFFFFFFu;
  // Written as a subtraction so that it cannot overflow: with 0x200000 bytes of RAM and an
  // artifact at 0x1FF000, sizes up to 0x1000 pass.
  if (phys >= g_psx_ram_size || a.size > g_psx_ram_size - phys) return false;
  uint8_t d[32];
  psx_sha256_compute(g_psx_ram + phys, a.size, d);
  return memcmp(d, a.artifact_sha256, 32) == 0;
}

// ---- Lazy index --------------------------------------------------------------

void lazy_clear() {
  s_lazy_count = 0;
  s_page_link_count = 0;
  s_lazy_overflow = 0;
  // Bytes of 0xFF make each index -1, which ends a list.
  memset(s_lazy_bucket, 0xFF, sizeof s_lazy_bucket);
  memset(s_page_head, 0xFF, sizeof s_page_head);
  for (int32_t i = 0; i < OVERLAY_CACHE_ENTRY_CAP; ++i) s_entry_lazy_head[i] = -1;
}

// Enters a manifest's usable records into the hash, entry and page lists. Records skipped as
// absent or without ranges keep indexed_count below manifest_count, so that shard does not pass as
// complete.
void lazy_index_add(int32_t ei, const OverlayManifest* m) {
  CacheEntry& e = s_entries[ei];
  e.indexed = 1;
  e.manifest_count = m->count;
  e.indexed_count = 0;
  for (int32_t i = 0; i < m->count; ++i) {
    const OverlayManifestRecord& r = m->records[i];
    if (!r.present || r.range_count < 1) continue;
    const uint32_t phys = r.entry & 0x1FFFFFFFu;
    // The bit is set before the table limit is tested, so an entry point is known even when its
    // record finds no room.
    if (phys < ram_size() && !(phys & 3)) overlay_entry_bitmap_set(phys);
    if (s_lazy_count >= kLazyCap) {
      s_lazy_overflow = 1;
      return;
    }
    const int32_t li = s_lazy_count++;
    LazyRecord& l = s_lazy[li];
    l.entry_index = ei;
    l.rec = r;
    l.validated_gen = 0;
    l.state = 255;
    const uint32_t b = bucket_of(phys);
    l.next_bucket = s_lazy_bucket[b];
    s_lazy_bucket[b] = li;
    l.next_entry = s_entry_lazy_head[ei];
    s_entry_lazy_head[ei] = li;
    ++e.indexed_count;
    // Remembers the page handled last, which spares the list search when consecutive ranges lie in
    // the same page.
    int32_t last_page = -1;
    for (int32_t k = 0; k < r.range_count; ++k) {
      const uint32_t s = r.range_start[k] & 0x1FFFFFFFu, len = r.range_len[k];
      // The end is inclusive: 0x20 bytes at 0x10FF0 are linked to pages 0x10 and 0x11.
      for (uint32_t p = s >> 12; p <= (s + len - 1) >> 12 && p < OVL_RAM_PAGES; ++p) {
        if (int32_t(p) == last_page) continue;
        bool linked = false;  // once per page even when two ranges touch it
        for (int32_t q = s_page_head[p]; q >= 0 && !linked; q = s_page_links[q].next)
          linked = s_page_links[q].record == li;
        last_page = int32_t(p);
        if (linked) continue;
        if (s_page_link_count >= kPageLinkCap) {
          s_lazy_overflow = 1;
          return;
        }
        PageLink& pl = s_page_links[s_page_link_count];
        pl.record = li;
        pl.next = s_page_head[p];
        s_page_head[p] = s_page_link_count++;
      }
      overlay_watch_set_range(s, len);
    }
  }
}

void phys_ranges(const OverlayManifestRecord& r, uint32_t* s, uint32_t* l) {
  for (int32_t k = 0; k < r.range_count; ++k) {
    s[k] = r.range_start[k] & 0x1FFFFFFFu;
    l[k] = r.range_len[k];
  }
}

// Tells whether RAM now holds the code this record was built from. The checksum is recomputed only
// when the ranges' generation has changed or nothing was checked yet; otherwise the last verdict
// is returned.
bool lazy_record_valid(LazyRecord& l) {
  if (!overlay_manifest_record_valid(&l.rec, ram_size())) {
    l.state = 1;
    return false;
  }
  uint32_t s[OVERLAY_MANIFEST_MAX_RANGES], len[OVERLAY_MANIFEST_MAX_RANGES];
  phys_ranges(l.rec, s, len);
  const int32_t gen = int32_t(overlay_ranges_gen(s, len, l.rec.range_count));
  if (l.state != 255 && gen == l.validated_gen) return l.state == 0;
  const uint32_t crc = overlay_ranges_crc(s, len, l.rec.range_count);
  l.validated_gen = gen;
  g_ovl.c.last_crc = crc;
  // A matching checksum is not enough: the ranges must also pass the sanity check on their
  // contents.
  const bool ok = crc == l.rec.crc && overlay_code_ranges_sane(s, len, l.rec.range_count);
  l.state = ok ? 0 : 1;
  return ok;
}

// Each of the three flags takes an entry out of the choice, which is what lets
// overlay_lazy_load_for move on to the next best.
bool entry_usable(const CacheEntry& e) { return !e.failed && !e.suppressed && !e.loaded; }

bool contains(const OverlayManifestRecord& r, uint32_t phys) {
  for (int32_t k = 0; k < r.range_count; ++k) {
    const uint32_t s = r.range_start[k] & 0x1FFFFFFFu;
    // The unsigned difference is taken after the lower bound is known. For 0x40 bytes at 0x10000,
    // 0x1003C is inside and 0x10040 is not.
    if (phys >= s && phys - s < r.range_len[k]) return true;
  }
  return false;
}

// True when entry a is preferred over entry b.
bool better(int32_t a, int32_t b) {
  // An index of -1 means nothing chosen yet, so the first candidate wins.
  if (b < 0) return true;
  const CacheEntry &x = s_entries[a], &y = s_entries[b];
  // Kind outweighs age: an old gcc shard beats a new tcc one. Artifact verification comes next,
  // then the newer file, and the path settles ties so that the choice does not depend on directory
  // order.
  if (x.kind != y.kind) return x.kind > y.kind;
  if (x.artifact_verified != y.artifact_verified) return x.artifact_verified > y.artifact_verified;
  if (x.mtime != y.mtime) return x.mtime > y.mtime;
  return strcmp(x.path, y.path) > 0;
}

// True when the whole manifest was indexed and each of its records matches RAM now. A single
// overwritten function makes it false.
bool entry_complete_and_valid(int32_t ei) {
  const CacheEntry& e = s_entries[ei];
  if (e.manifest_count <= 0 || e.manifest_count != e.indexed_count) return false;
  for (int32_t li = s_entry_lazy_head[ei]; li >= 0; li = s_lazy[li].next_entry)
    if (!lazy_record_valid(s_lazy[li])) return false;
  return true;
}

// Offers one record's shard for two places. region_best needs the shard's own base to equal the
// region asked for; complete_best needs every function valid but accepts any base.
void consider(int32_t li, uint32_t base, int32_t* region_best, int32_t* complete_best) {
  LazyRecord& l = s_lazy[li];
  const int32_t ei = l.entry_index;
  if (!entry_usable(s_entries[ei]) || !lazy_record_valid(l)) return;
  if ((s_entries[ei].region & 0x1FFFFFFFu) == base && better(ei, *region_best)) *region_best = ei;
  if (entry_complete_and_valid(ei) && better(ei, *complete_best)) *complete_best = ei;
}

int32_t loaded_owner_count() { return g_ovl_owner_count; }

// ---- Loading one shard -------------------------------------------------------

uint8_t kind_from_path(const char* path) {
  // Works out the kind from the folder names for a library the scan has not indexed.
  char paired[64];
  overlay_cache_tag(g_ovl.codegen_hash, 1, paired, sizeof paired);
  bool gcc = false, tcc = false, pair = false;
  const char* p = path;
  while (*p) {
    while (*p == '/' || *p == '\\') ++p;
    const char* s = p;
    while (*p && *p != '/' && *p != '\\') ++p;
    // Whole path components are compared, so a folder that merely begins with gcc does not count.
    const size_t n = size_t(p - s);
    if (n == 3 && strncasecmp(s, "gcc", 3) == 0) gcc = true;
    if (n == 3 && strncasecmp(s, "tcc", 3) == 0) tcc = true;
    if (n == strlen(paired) && strncasecmp(s, paired, n) == 0) pair = true;
  }
  if (gcc) return pair ? 4 : 3;
  if (tcc) return pair ? 2 : 1;
  return 0;
}

// Finds a pair already registered in full. Identity, pair id, artifact and the records must all
// agree, the last two byte for byte, since a hit means the new library adds no candidates.
PairBundle* find_bundle(const OverlayManifest* m) {
  for (int32_t i = 0; i < s_bundle_count; ++i) {
    PairBundle& b = s_bundles[i];
    if (b.pair_id != m->pair_id || b.count != m->count || !psx_game_identity_equal(&b.identity, &m->identity))
      continue;
    if (memcmp(&b.artifact, &m->artifact, sizeof b.artifact) != 0) continue;
    if (memcmp(b.records, m->records, sizeof(OverlayManifestRecord) * size_t(m->count)) != 0) continue;
    return &b;
  }
  return nullptr;
}

bool pair_tracked(const OverlayManifest* m) { return m->has_pair && m->provenance != -1; }

typedef uint32_t (*AbiFn)(void);
typedef const void* (*IdentityFn)(void);
typedef uint64_t (*PairFn)(void);
typedef void (*InitFn)(const void* table);

// Opens the library at its real path once that path passed the trust test,
// so that no link met on the way can be turned elsewhere in between.
void* trusted_open(const char* path, char* error, uint32_t size) {
  char real[PATH_MAX];
  if (!path || !realpath(path, real) || !overlay_path_trusted(real)) {
    snprintf(error, size, "library or its folders are writable by other users, or not owned by this user");
    return nullptr;
  }
  return psx_overlay_posix_library_open(real, error, size);
}

// Candidates registered, 0 failure, -1 a refused duplicate.
int overlay_shard_load(const char* path, void* handle) {
  // Takes over the handle: a refused library is closed on the way out, also when the caller opened
  // it. After a success it stays open, because the registered candidates point into its code. A
  // null handle makes the function open the file itself.
  const int32_t ei = find_entry(path);
  const uint8_t kind = ei >= 0 ? s_entries[ei].kind : kind_from_path(path);
  char mpath[kPathMax + 8];
  manifest_path_of(path, ".ranges", mpath, sizeof mpath);
  OverlayManifest m;
  if (!overlay_manifest_read(mpath, ram_size(), &m) || m.count == 0) {
    overlay_manifest_free(&m);
    if (handle) psx_overlay_posix_library_close(handle);
    overlay_log("no/empty manifest %s — DLL left to interpreter", mpath);
    return 0;
  }
  // The identity is checked before anything of the library runs.
  if (!psx_game_identity_gate(&m.identity)) {
    overlay_manifest_free(&m);
    if (handle) psx_overlay_posix_library_close(handle);
    overlay_log("overlay manifest identity mismatch %s", mpath);
    return 0;
  }
  const bool tracked = pair_tracked(&m);
  bool verified = false;
  // Shared exit for refusals from here on. It closes the library if there is one, frees the
  // manifest and yields 0.
  auto fail = [&](void* h) {
    if (h) psx_overlay_posix_library_close(h);
    overlay_manifest_free(&m);
    return 0;
  };
  if (ei >= 0) {
    CacheEntry& e = s_entries[ei];
    // A shard that reached the table through publication has not been through the scan's indexing,
    // so it is indexed here.
    if (!e.indexed) lazy_index_add(ei, &m);
    verified = artifact_needed(&m) && artifact_digest_matches(&m, e.region);
    e.artifact_verified = verified;
    // A known pair needs no new slots and skips the capacity test. Others are refused whole before
    // the library is opened: 40 functions with 30 free slots suppress the shard instead of loading
    // 30.
    if (!(tracked && find_bundle(&m))) {
      if (e.suppressed) return fail(handle);
      const int32_t free_slots = overlay_candidate_free_slots();
      if (free_slots < m.count) {
        e.suppressed = 1;
        g_ovl.c.candidate_dropped += uint64_t(m.count);
        overlay_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
                    "native coverage is falling back to the interpreter",
                    OVL_CAND_CAP, path, m.count, free_slots);
        return fail(handle);
      }
    }
  }
  OverlayNoteData note;
  // Stays all zero unless the artifact matched RAM, so the candidates' note then claims no
  // verification.
  memset(&note, 0, sizeof note);
  if (verified) {
    note.identity = m.identity;
    note.pair_id = m.pair_id;
    note.artifact_address = m.artifact.address;
    note.artifact_size = m.artifact.size;
    memcpy(note.artifact_sha256, m.artifact.artifact_sha256, 32);
    memcpy(note.variant_sha256, m.artifact.variant_sha256, 32);
    note.artifact_verified = note.artifact_verified_again = 1;
    note.variant_present = m.artifact.variant_present ? 1 : 0;
  }
  void* lib = handle;
  if (!lib) {
    char err[256];
    lib = trusted_open(path, err, sizeof err);
    if (!lib) {
      overlay_log("dlopen(%s) failed: %s", path, err);
      return fail(nullptr);
    }
  }
  // The first symbol asked for: the other exports can be called only once both sides agree on the
  // ABI. A missing export counts as version 0.
  AbiFn abi = reinterpret_cast<AbiFn>(psx_overlay_posix_library_symbol(lib, "overlay_abi"));
  const uint32_t abi_value = abi ? abi() : 0;
  if (abi_value != OVERLAY_ABI_VERSION) {
    overlay_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path,
                abi_value, OVERLAY_ABI_VERSION);
    return fail(lib);
  }
  IdentityFn ident = reinterpret_cast<IdentityFn>(psx_overlay_posix_library_symbol(lib, "overlay_game_identity"));
  const PsxGameIdentity* lib_id = ident ? static_cast<const PsxGameIdentity*>(ident()) : nullptr;
  // The library's built-in identity must equal the manifest's and pass the gate itself, as the two
  // files could come from different builds.
  if (!lib_id || !psx_game_identity_equal(lib_id, &m.identity) || !psx_game_identity_gate(lib_id)) {
    overlay_log("DLL/manifest game identity mismatch in %s -- rejecting", path);
    return fail(lib);
  }
  PairFn pair = reinterpret_cast<PairFn>(psx_overlay_posix_library_symbol(lib, "overlay_pair_id"));
  // Both files must agree on being paired: with the export, the manifest needs the same id;
  // without it, the manifest must not claim one.
  if (pair ? !(m.has_pair && pair() == m.pair_id) : m.has_pair) {
    overlay_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                path);
    return fail(lib);
  }
  InitFn init = reinterpret_cast<InitFn>(psx_overlay_posix_library_symbol(lib, "overlay_init"));
  if (!init) {
    overlay_log("no overlay_init in %s", path);
    return fail(lib);
  }
  // Every function is looked up before the library is initialised, so a missing export refuses the
  // shard while nothing has been registered yet.
  for (int32_t i = 0; i < m.count; ++i)
    if (!psx_overlay_posix_library_entry(lib, m.records[i].entry)) {
      overlay_log("manifest/export mismatch in %s: missing func_%08X -- rejecting whole DLL", path,
                  m.records[i].entry);
      return fail(lib);
    }
  PsxFlushCyclesFn flush =
      reinterpret_cast<PsxFlushCyclesFn>(psx_overlay_posix_library_symbol(lib, "overlay_flush_cycles"));
  if (!flush) {
    overlay_log("no ABI-v11 cycle flush export in %s", path);
    return fail(lib);
  }
  // Repeated now that the library itself has passed the checks. The duplicate is closed and marked
  // loaded, since the first copy's candidates serve it, and -1 keeps load_entry from marking it
  // failed.
  if (tracked && find_bundle(&m)) {
    ++g_ovl.c.pair_aliases;
    overlay_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
    psx_overlay_posix_library_close(lib);
    if (ei >= 0) s_entries[ei].loaded = 1;
    overlay_loader_bump_load_gen();
    append_loaded(path);
    overlay_manifest_free(&m);
    return -1;
  }
  // The next free owner number. Candidates carry it, and the library's cycle flush function is
  // stored under it.
  const int32_t owner = loaded_owner_count();
  if (owner >= OVL_OWNER_CAP) {
    overlay_log("overlay DLL owner table full for %s", path);
    return fail(lib);
  }
  // Catches what the earlier test did not cover, such as a library without an entry in the cache
  // table.
  if (overlay_candidate_free_slots() < m.count) {
    g_ovl.c.candidate_dropped += uint64_t(m.count);
    overlay_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
                "coverage is falling back to the interpreter",
                OVL_CAND_CAP, path, m.count);
    return fail(lib);
  }
  // Hands over the service table before any function of the library becomes a candidate.
  init(overlay_service_table());
  // The owner slot is filled before the loop, so a candidate never refers to an owner without its
  // flush function.
  g_ovl_owner_flush[owner] = flush;
  g_ovl_owner_count = owner + 1;
  int32_t registered = 0;
  uint64_t dropped = 0;
  for (int32_t i = 0; i < m.count; ++i) {
    const OverlayManifestRecord& r = m.records[i];
    PsxGuestFn fn = reinterpret_cast<PsxGuestFn>(psx_overlay_posix_library_entry(lib, r.entry));
    if (!r.present || r.range_count < 1 || !fn) continue;
    if (overlay_candidate_free_slots() == 0) {
      ++dropped;
      continue;
    }
    if (!overlay_manifest_record_valid(&r, ram_size())) continue;
    if (overlay_candidate_register(&r, fn, kind, owner, &note) >= 0) ++registered;
  }
  g_ovl.c.candidate_dropped += dropped;
  // Remembered only when the whole manifest was registered. Treating a partly loaded pair as known
  // would turn away a later copy that could supply the missing functions.
  if (registered == m.count && tracked && !find_bundle(&m) && s_bundle_count < kBundleCap) {
    PairBundle& b = s_bundles[s_bundle_count];
    b.records = static_cast<OverlayManifestRecord*>(malloc(sizeof(OverlayManifestRecord) * size_t(m.count)));
    // If the allocation fails, the shard still works; a later duplicate is just not recognised.
    if (b.records) {
      memcpy(b.records, m.records, sizeof(OverlayManifestRecord) * size_t(m.count));
      b.pair_id = m.pair_id;
      b.identity = m.identity;
      b.artifact = m.artifact;
      b.count = m.count;
      b.kind = kind;
      b.provenance = m.provenance;
      ++s_bundle_count;
    }
  }
  if (dropped)
    overlay_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is falling "
                "back to the interpreter. Raise CAND_CAP.",
                OVL_CAND_CAP, path, registered, static_cast<unsigned long long>(dropped));
  else
    overlay_log("loaded %s -> %d manifest candidates", path, registered);
  overlay_manifest_free(&m);
  if (registered > 0) {
    if (ei >= 0) s_entries[ei].loaded = 1;
    overlay_loader_bump_load_gen();
    append_loaded(path);
    ++g_ovl.c.loads;
    return registered;
  }
  // Nothing was registered, so the owner slot is given back and the library can be closed without
  // leaving pointers into it.
  g_ovl_owner_flush[owner] = nullptr;
  g_ovl_owner_count = owner;
  psx_overlay_posix_library_close(lib);
  return 0;
}

// Loads entry ei: 1 when it registered candidates.
bool load_entry(int32_t ei) {
  CacheEntry& e = s_entries[ei];
  if (s_loaded_count >= kLoadedCap) {
    overlay_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
                kLoadedCap, e.path);
    e.failed = 1;
    return false;
  }
  const int n = overlay_shard_load(e.path, nullptr);
  if (n > 0) return true;
  // A duplicate's -1 is not a failure, and the entry is already marked loaded. Either way it is no
  // longer usable, so the loop in overlay_lazy_load_for does not pick it again.
  if (n == 0) e.failed = 1;
  return false;
}

// ---- Scan --------------------------------------------------------------------

struct ScanCtx {
  uint8_t kind;
  // Tells overlay_cache_scan to leave out the remaining backends.
  bool full;
};

// Called for each shard file found; a non-zero result ends the walk through the directory.
int scan_add(const OverlayCacheFile* f, void* user) {
  ScanCtx* sc = static_cast<ScanCtx*>(user);
  // A file known from an earlier scan keeps its entry, and with it the loaded, failed and
  // suppressed flags.
  if (find_entry(f->path) >= 0) return 0;
  if (s_entry_count >= OVERLAY_CACHE_ENTRY_CAP) {
    overlay_log("*** CACHE INDEX FULL (%d): further DLLs near %s are being IGNORED — their regions will run "
                "interpreted. Raise CACHE_IDX_CAP.",
                OVERLAY_CACHE_ENTRY_CAP, f->path);
    sc->full = true;
    return 1;
  }
  CacheEntry& e = s_entries[s_entry_count++];
  memset(&e, 0, sizeof e);
  e.region = f->region;
  e.hash = f->hash;
  e.mtime = f->mtime;
  e.kind = sc->kind;
  snprintf(e.path, sizeof e.path, "%s", f->path);
  char marker[kPathMax + 16];
  manifest_path_of(f->path, ".resident", marker, sizeof marker);
  // The marker file must hold this text; its mere presence does not make a shard resident.
  e.resident = file_holds(marker, "corvane bios resident shard v1") ? 1 : 0;
  return 0;
}

// Fills the gap with the last entry, so the order changes and a loop must look at the same index
// again after a removal.
void remove_entry(int32_t i) {
  if (i != s_entry_count - 1) s_entries[i] = s_entries[s_entry_count - 1];
  --s_entry_count;
}

// Accepts files directly in dir and not in its subfolders, so the unpaired and paired folders are
// checked apart.
bool under_dir(const char* path, const char* dir) {
  const size_t n = strlen(dir);
  return strncmp(path, dir, n) == 0 && path[n] == '/' && !strchr(path + n + 1, '/');
}

// Opens every shard of dir whose manifest names this build, unless the
// stamp says a previous run did; rejects those of another ABI.
void abi_preflight(const char* dir) {
  char stamp[kPathMax + 32];
  // The ABI version is part of the name, so a stamp from another version does not count.
  snprintf(stamp, sizeof stamp, "%s/.abi_%08x.ok", dir, OVERLAY_ABI_VERSION);
  struct stat st;
  if (stat(stamp, &st) == 0) return;
  int rejected = 0, kept = 0;
  for (int32_t i = 0; i < s_entry_count;) {
    if (!under_dir(s_entries[i].path, dir)) {
      ++i;
      continue;
    }
    OverlayManifest m;
    if (!manifest_for_build(s_entries[i].path, &m, false)) {  // never opened; indexing reports it
      ++i;
      continue;
    }
    overlay_manifest_free(&m);
    char err[256];
    void* lib = trusted_open(s_entries[i].path, err, sizeof err);
    if (!lib) {
      overlay_log("ABI preflight rejecting unloadable %s: %s", s_entries[i].path, err);
      remove_entry(i);
      ++rejected;
      // The index stays put here and after the other rejection, as remove_entry has moved another
      // entry into this place.
      continue;
    }
    AbiFn abi = reinterpret_cast<AbiFn>(psx_overlay_posix_library_symbol(lib, "overlay_abi"));
    const uint32_t v = abi ? abi() : 0;
    psx_overlay_posix_library_close(lib);
    if (v != OVERLAY_ABI_VERSION) {
      overlay_log("ABI preflight rejecting %s: dll=0x%X runtime=0x%X", s_entries[i].path, v, OVERLAY_ABI_VERSION);
      remove_entry(i);
      ++rejected;
      continue;
    }
    ++kept;
    ++i;
  }
  // Without a stamp the folder is examined again at the next scan, so rejected files still lying
  // there are turned away again.
  if (rejected) {
    overlay_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, dir);
    return;
  }
  // An empty file is enough, since only its existence is tested. If it cannot be created, the
  // check is simply repeated next time.
  FILE* f = fopen(stamp, "wb");
  if (f) fclose(f);
}

bool cache_dir_of(const Backend& b, char* out, size_t size) {
  return overlay_cache_shard_dir(b.name, b.paired, out, uint32_t(size)) != 0;
}

}  // namespace

// ---- Paths -----------------------------------------------------------------------

void overlay_cache_game_component(const char* name, char* out, uint32_t size) {
  if (!out || size == 0) return;
  uint32_t n = 0;
  // Keeps letters, digits, minus and underscore and turns the rest into underscores, so the name
  // cannot add folder levels: "My Game: 2" becomes "My_Game__2". It stops at 63 characters or the
  // buffer's end.
  for (const char* p = name; p && *p && n < 63 && n + 1 < size; ++p) {
    const char c = *p;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
    out[n++] = keep ? c : '_';
  }
  out[n] = 0;
  // An empty or null name still needs a folder of its own, or the path would have an empty
  // component.
  if (n == 0) snprintf(out, size, "UNKNOWN");
}

// The folder name carries the code generation number and hashes, so shards of differently
// generated code land in different folders. The paired form appends the plan hash to the same
// text.
void overlay_cache_tag(uint32_t codegen_hash, int paired, char* out, uint32_t size) {
  int n = snprintf(out, size, "cg%d_%08x_gc%08x_f%u", OVERLAY_CODEGEN_GENERATION, OVERLAY_CODEGEN_HASH, codegen_hash,
                   0u);
  if (paired && n > 0 && uint32_t(n) < size) snprintf(out + n, size - uint32_t(n), "_p%08x", OVERLAY_PLAN_HASH);
}

const char* overlay_loader_arch_abi(void) { return "linux-x64"; }

int overlay_cache_shard_dir(const char* backend, int paired, char* out, uint32_t size) {
  if (!g_ovl.identity_ns[0] || !backend) return 0;
  char tag[64];
  overlay_cache_tag(g_ovl.codegen_hash, paired, tag, sizeof tag);
  const int n = snprintf(out, size, "%s/%s/%s/%s/%s/%s", g_ovl.cache_root, g_ovl.game_name, g_ovl.identity_ns,
                         backend, overlay_loader_arch_abi(), tag);
  // A truncated path counts as a failure, since it would name some other folder.
  return n > 0 && uint32_t(n) < size;
}

const char* overlay_loader_cache_dir(void) { return g_ovl.cache_root; }
uint32_t overlay_loader_codegen_hash(void) { return g_ovl.codegen_hash; }

// ---- Dynamic loader ------------------------------------------------------------

void* psx_overlay_posix_library_open(const char* path, char* error, uint32_t size) {
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a guest call.
  // RTLD_LOCAL keeps the shards apart, as they export the same names.
  void* h = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!h && error && size) {
    const char* e = dlerror();
    snprintf(error, size, "%s", e ? e : "unknown dlopen error");
  }
  return h;
}

void* psx_overlay_posix_library_symbol(void* handle, const char* name) {
  return handle && name ? dlsym(handle, name) : nullptr;
}

void* psx_overlay_posix_library_entry(void* handle, uint32_t guest_address) {
  char name[24];
  // Guest address 0x80010000 gives func_80010000, with capital hexadecimal digits. The address is
  // used as the manifest has it, without masking off the segment bits.
  snprintf(name, sizeof name, "func_%08X", guest_address);
  return psx_overlay_posix_library_symbol(handle, name);
}

void psx_overlay_posix_library_close(void* handle) {
  if (handle) dlclose(handle);
}

// Returns the number of shard files met, including the one at which the callback stopped. With a
// null callback it just counts.
int psx_overlay_posix_scan_cache_dir(const char* dir, OverlayCacheScanFn fn, void* user) {
  DIR* d = dir ? opendir(dir) : nullptr;
  if (!d) return 0;
  int n = 0;
  while (const dirent* de = readdir(d)) {
    OverlayCacheFile f;
    if (strlen(de->d_name) > 39 || !psx_overlay_cache_name_parse(de->d_name, &f.region, &f.hash)) continue;
    char path[kPathMax + 64];
    const int len = snprintf(path, sizeof path, "%s/%s", dir, de->d_name);
    if (len <= 0 || len > kPathMax - 1) continue;
    struct stat st;
    // A folder or device with a fitting name is passed over; a link to a regular file is accepted,
    // as stat follows it.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    memcpy(f.name, de->d_name, strlen(de->d_name) + 1);  // at most 39 characters
    // Points into this loop's buffer, so a callback that keeps the path must copy it, as scan_add
    // does.
    f.path = path;
    f.mtime = int64_t(st.st_mtime);
    ++n;
    if (fn && fn(&f, user)) break;
  }
  closedir(d);
  return n;
}

int psx_overlay_posix_find_other_cache_tag(const char* backend_dir, const char* current_tag, char* out,
                                           uint32_t size) {
  DIR* d = backend_dir ? opendir(backend_dir) : nullptr;
  if (!d) return 0;
  int found = 0;
  while (const dirent* de = readdir(d)) {
    // Considers just folders named like a cache tag, leaving out the current one. The first that
    // really holds a shard file is reported.
    if (strncmp(de->d_name, "cg", 2) != 0 || (current_tag && strcmp(de->d_name, current_tag) == 0)) continue;
    char sub[kPathMax + 64];
    snprintf(sub, sizeof sub, "%s/%s", backend_dir, de->d_name);
    if (psx_overlay_posix_scan_cache_dir(sub, nullptr, nullptr) > 0) {
      if (out && size) snprintf(out, size, "%s", de->d_name);
      found = 1;
      break;
    }
  }
  closedir(d);
  return found;
}

// ---- Module entry points ---------------------------------------------------------

void overlay_cache_reset(void) {
  // Forgets the tables without closing any library. The bundles' record copies are freed while the
  // count still tells how many there are.
  s_entry_count = 0;
  lazy_clear();
  s_loaded_count = 0;
  for (int32_t i = 0; i < s_bundle_count; ++i) free(s_bundles[i].records);
  s_bundle_count = 0;
  s_miss_count = 0;
  s_lazy_attempted = 0;
  s_root_canonical[0] = 0;
}

// Adds new files to the entries already known, then rebuilds the lazy index from scratch. Calling
// it again therefore picks up added shards without losing track of loaded ones.
void overlay_cache_scan(void) {
  for (const Backend& b : kBackends) {
    char dir[kPathMax];
    if (!cache_dir_of(b, dir, sizeof dir)) continue;
    ScanCtx sc{b.kind, false};
    psx_overlay_posix_scan_cache_dir(dir, scan_add, &sc);
    // Has to come before the indexing below, because it can remove entries and move others to new
    // indexes.
    abi_preflight(dir);
    if (sc.full) break;
  }
  lazy_clear();
  overlay_entry_bitmap_clear_all();
  for (int32_t i = 0; i < s_entry_count && !s_lazy_overflow; ++i) {
    CacheEntry& e = s_entries[i];
    e.indexed = 0;
    e.manifest_count = e.indexed_count = 0;
    e.artifact_verified = 0;
    OverlayManifest m;
    if (!manifest_for_build(e.path, &m, true)) continue;
    e.artifact_verified = artifact_needed(&m) && artifact_digest_matches(&m, e.region);
    lazy_index_add(i, &m);
    overlay_manifest_free(&m);
  }
  // The bitmap was cleared above, so the entries of candidates already registered are put back.
  // Otherwise those without an indexed manifest would go missing.
  for (int32_t i = 0; i < g_ovl_cand_count; ++i) overlay_entry_bitmap_set(g_ovl_cand[i].entry);
  // Purely a diagnosis for an empty cache: it looks for shards under another tag, the sign that
  // they are being built with other settings than this runtime reads.
  if (s_entry_count == 0) {
    for (const char* backend : {"gcc", "tcc"}) {
      char tag[64], paired[64], other[256], dir[kPathMax];
      overlay_cache_tag(g_ovl.codegen_hash, 0, tag, sizeof tag);
      overlay_cache_tag(g_ovl.codegen_hash, 1, paired, sizeof paired);
      snprintf(dir, sizeof dir, "%s/%s/%s/%s/%s", g_ovl.cache_root, g_ovl.game_name, g_ovl.identity_ns, backend,
               overlay_loader_arch_abi());
      if (psx_overlay_posix_find_other_cache_tag(dir, tag, other, sizeof other) &&
          strcmp(other, paired) != 0) {
        overlay_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                    "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                    "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --zudeduiler/--runtime-include "
                    "to match THIS build's framework.",
                    backend, paired, backend, other);
        break;
      }
    }
  }
  if (psx_env_switch_on("PSX_OVERLAY_CACHE_INVENTORY")) {
    fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_entry_count,
            overlay_loader_arch_abi());
    for (int32_t i = 0; i < s_entry_count; ++i) {
      const char* slash = strrchr(s_entries[i].path, '/');
      fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash ? slash + 1 : s_entries[i].path,
              s_entries[i].region, s_entries[i].indexed_count, s_entries[i].resident ? ", BIOS-resident" : "");
    }
  }
}

// Loads the marked shards at once instead of on a miss. Only completely indexed manifests qualify,
// and their code is not compared with RAM here.
void overlay_preload_resident_shards(void) {
  int loaded = 0, candidates = 0;
  for (int32_t i = 0; i < s_entry_count; ++i) {
    CacheEntry& e = s_entries[i];
    if (!e.resident || e.suppressed || e.loaded || e.manifest_count <= 0 || e.manifest_count != e.indexed_count)
      continue;
    if (s_loaded_count >= kLoadedCap) {
      overlay_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                  "MAX_LOADED_DLLS.",
                  kLoadedCap, e.path);
      break;
    }
    const int n = overlay_shard_load(e.path, nullptr);
    // Duplicates return -1 and failures 0, so neither counts in the totals.
    if (n > 0) ++loaded, candidates += n;
  }
  if (loaded) overlay_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loaded, candidates);
}

// Walks down from the address's page while the page below is marked dirty. With pages 3 and 4
// marked and page 2 not, 0x5234 gives 0x3000. The address's own page is not tested.
uint32_t overlay_region_base_for(uint32_t phys) {
  uint32_t page = phys >> 12;
  const uint32_t floor_page = g_overlay_region_floor >> 12;
  // The walk does not cross 0x10000 or the region floor from above, so memory below either limit
  // does not merge into a region above it.
  const uint32_t stop = phys < 0x10000 ? 0 : phys < g_overlay_region_floor ? 0x10 : floor_page;
  while (page > stop) {
    const uint32_t below = page - 1;
    // One bit per page in 32-bit words: page 0x45 is bit 5 of word 2.
    if (!((dirty_ram_get_bitmap_word(below >> 5) >> (below & 31)) & 1)) break;
    page = below;
  }
  return page << 12;
}

// Finds and loads the best shard for an address, returning 1 once candidates were registered.
// Functions starting at the address are tried first, then those that merely contain it.
int overlay_lazy_load_for(uint32_t phys) {
  const uint32_t base = overlay_region_base_for(phys);
  bool noted = false;
  for (int32_t i = 0; i < s_miss_count && !noted; ++i) noted = s_miss[i] == base;
  if (!noted && s_miss_count < kMissCap) s_miss[s_miss_count++] = base;
  // Each failed round takes one entry out of the choice, so as many rounds as there are entries
  // are enough, and the loop cannot run forever.
  for (int32_t round = 0; round < s_entry_count; ++round) {
    int32_t region_best = -1, complete_best = -1;
    for (int32_t li = s_lazy_bucket[bucket_of(phys)]; li >= 0; li = s_lazy[li].next_bucket)
      if ((s_lazy[li].rec.entry & 0x1FFFFFFFu) == phys) consider(li, base, &region_best, &complete_best);
    // Reached when no shard of this region starts a function here, for instance when execution
    // enters one in the middle.
    if (region_best < 0 && phys < (OVL_RAM_PAGES << 12)) {
      for (int32_t q = s_page_head[phys >> 12]; q >= 0; q = s_page_links[q].next) {
        const int32_t li = s_page_links[q].record;
        const LazyRecord& l = s_lazy[li];
        // Records that start at the address were weighed in the loop above. The others must really
        // cover it, since sharing a page is not enough.
        if ((l.rec.entry & 0x1FFFFFFFu) == phys || !contains(l.rec, phys)) continue;
        int32_t region = -1, complete = -1;
        consider(li, base, &region, &complete);
        if (region >= 0 && better(region, region_best)) region_best = region;
        // Unlike an exact entry match, a match by containment counts as complete only when the
        // shard belongs to this region.
        if (complete >= 0 && (s_entries[complete].region & 0x1FFFFFFFu) == base && better(complete, complete_best))
          complete_best = complete;
      }
    }
    int32_t chosen = complete_best >= 0 ? complete_best : region_best;
    if (complete_best >= 0 && region_best >= 0) {
      const CacheEntry &c = s_entries[complete_best], &r = s_entries[region_best];
      // A complete shard normally wins, but not over a better kind or, at equal kind, over a
      // verified artifact: a complete tcc shard gives way to a gcc shard of the region.
      if (r.kind > c.kind || (r.kind == c.kind && r.artifact_verified && !c.artifact_verified)) chosen = region_best;
    }
    if (chosen < 0) return 0;
    CacheEntry& e = s_entries[chosen];
    if (!entry_usable(e) || e.manifest_count <= 0) return 0;
    s_lazy_attempted = 1;
    if (load_entry(chosen)) return 1;  // otherwise the entry has dropped out: try the next best
  }
  return 0;
}

// Only says that some manifest lists the address as an entry; the shard may have failed, or its
// code may not be in RAM now.
int overlay_lazy_has_entry(uint32_t phys) {
  for (int32_t li = s_lazy_bucket[bucket_of(phys)]; li >= 0; li = s_lazy[li].next_bucket)
    if ((s_lazy[li].rec.entry & 0x1FFFFFFFu) == phys) return 1;
  return 0;
}

// Asks for a shard strictly better than min_kind that could be loaded now: with 2, only the gcc
// kinds count. It may recompute a checksum, so it costs more than overlay_lazy_has_entry.
int overlay_lazy_has_loadable(uint32_t phys, int min_kind) {
  for (int32_t li = s_lazy_bucket[bucket_of(phys)]; li >= 0; li = s_lazy[li].next_bucket) {
    LazyRecord& l = s_lazy[li];
    if ((l.rec.entry & 0x1FFFFFFFu) != phys) continue;
    const CacheEntry& e = s_entries[l.entry_index];
    if (e.kind > min_kind && entry_usable(e) && lazy_record_valid(l)) return 1;
  }
  return 0;
}

void overlay_cache_rearm(void) {
  for (int32_t li = 0; li < s_lazy_count; ++li) {
    LazyRecord& l = s_lazy[li];
    for (int32_t k = 0; k < l.rec.range_count; ++k)
      overlay_watch_set_range(l.rec.range_start[k] & 0x1FFFFFFFu, l.rec.range_len[k]);
    // Drops the stored verdict, so the next check computes the checksum again even when the
    // generation number looks unchanged.
    l.state = 255;
  }
}

void overlay_lazy_miss_clear(void) { s_miss_count = 0; }
int32_t overlay_lazy_miss_count(void) { return s_miss_count; }
uint32_t overlay_lazy_miss_at(int32_t i) { return i >= 0 && i < s_miss_count ? s_miss[i] : 0; }
int overlay_lazy_attempted(void) { return s_lazy_attempted; }

void overlay_loader_rescan(void) {
  // Registering candidates while loading is frozen or netplay replays frames would change which
  // code runs, so the request is dropped and not remembered.
  if (!g_ovl.initialised || g_ovl.load_frozen || psx_netplay_is_resimulating()) return;
  overlay_cache_scan();
  overlay_preload_resident_shards();
  overlay_loader_bump_load_gen();
  // The regions noted as misses may be covered by the new shards, so they have to be reported
  // afresh.
  s_miss_count = 0;
}

int overlay_loader_current_plan_cache_ready_count(int32_t* count) {
  int32_t n = 0;
  for (int32_t i = 0; i < s_entry_count; ++i) {
    const CacheEntry& e = s_entries[i];
    // Kinds 2 and 4 are the paired builds, whose folder tag carries the current plan hash.
    if ((e.kind == 2 || e.kind == 4) && e.indexed && e.indexed_count > 0) ++n;
  }
  if (count) *count = n;
  return n > 0;
}

int overlay_loader_current_plan_cache_ready(void) { return overlay_loader_current_plan_cache_ready_count(nullptr); }

// Says yes only when the indexed shard also matches RAM at this moment; a file with the right name
// whose code is not loaded gives 0.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t hash) {
  for (int32_t i = 0; i < s_entry_count; ++i) {
    const CacheEntry& e = s_entries[i];
    if (e.region != region || e.hash != hash || !e.indexed || e.failed) continue;
    if (e.manifest_count <= 0 || e.manifest_count != e.indexed_count) continue;
    if (entry_complete_and_valid(i)) return 1;
  }
  return 0;
}

// ---- Publication ---------------------------------------------------------------

namespace {

// Handed out as an opaque handle. The caller must pass it to commit or discard, which free it and
// settle the library.
struct Prepared {
  void* library;
  char path[kPathMax];
};

bool root_checks(const char* canonical) {
  // The canonical root is worked out on first use and kept until overlay_cache_reset.
  if (!s_root_canonical[0] && !overlay_path_canonicalize(g_ovl.cache_root, s_root_canonical, kPathMax)) {
    overlay_log("publication rejected: cache root %s does not canonicalize", g_ovl.cache_root);
    return false;
  }
  size_t n = strlen(s_root_canonical);
  while (n > 1 && s_root_canonical[n - 1] == '/') --n;
  // The prefix must be followed by a separator, or a root of /a/cache would also accept
  // /a/cache2/x.so. Trailing slashes of the root are left out of the comparison for the same test
  // to work.
  if (strncmp(canonical, s_root_canonical, n) != 0 || (canonical[n] != '/' && canonical[n] != '\\')) return false;
  const char* slash = strrchr(canonical, '/');
  return psx_overlay_cache_name_parse(slash ? slash + 1 : canonical, nullptr, nullptr) != 0;
}

}  // namespace

// First half of publishing: checks and opens the library but registers nothing. Null means
// refused, with nothing left for the caller to release.
void* overlay_loader_prepare_published(const char* path) {
  if (!g_ovl.initialised || !path || !*path) return nullptr;
  char canonical[kPathMax];
  if (!overlay_path_canonicalize(path, canonical, sizeof canonical) || !root_checks(canonical)) return nullptr;
  OverlayManifest m;
  if (!manifest_for_build(canonical, &m, true)) return nullptr;
  // The manifest served only as a check before opening; overlay_shard_load reads it again at
  // commit.
  overlay_manifest_free(&m);
  char err[256];
  void* lib = trusted_open(canonical, err, sizeof err);
  if (!lib) {
    overlay_log("dlopen(%s) failed: %s", canonical, err);
    return nullptr;
  }
  Prepared* p = static_cast<Prepared*>(calloc(1, sizeof(Prepared)));
  if (!p) {
    psx_overlay_posix_library_close(lib);
    return nullptr;
  }
  p->library = lib;
  snprintf(p->path, sizeof p->path, "%s", canonical);
  return p;
}

// Second half of publishing. The handle is used up on every path. The result is the number of
// candidates, 0 when nothing was registered, or 0xFFFFFFFF when the handle or path was refused or
// the index is full.
uint32_t overlay_loader_commit_published(void* handle) {
  Prepared* p = static_cast<Prepared*>(handle);
  if (!p) return 0xFFFFFFFFu;
  void* lib = p->library;
  char path[kPathMax];
  // Copied because the handle is freed next, while the path is needed to the end.
  snprintf(path, sizeof path, "%s", p->path);
  free(p);
  if (g_ovl.load_frozen || psx_netplay_is_resimulating()) {
    psx_overlay_posix_library_close(lib);
    return 0;
  }
  // Tested again because the cache root may have been reset between the two halves.
  if (!root_checks(path)) {
    psx_overlay_posix_library_close(lib);
    return 0xFFFFFFFFu;
  }
  if (is_loaded_path(path)) {
    psx_overlay_posix_library_close(lib);
    return 0;
  }
  // A file published after the last scan gets its entry here, with the kind read from its folders,
  // so that its loaded and failed state is tracked like the others.
  if (find_entry(path) < 0) {
    if (s_entry_count >= OVERLAY_CACHE_ENTRY_CAP) {
      overlay_log("*** CACHE INDEX FULL (%d): published DLL %s is not indexed", OVERLAY_CACHE_ENTRY_CAP, path);
      psx_overlay_posix_library_close(lib);
      return 0xFFFFFFFFu;
    }
    OverlayCacheFile f;
    const char* slash = strrchr(path, '/');
    psx_overlay_cache_name_parse(slash ? slash + 1 : path, &f.region, &f.hash);
    f.path = path;
    struct stat st;
    f.mtime = stat(path, &st) == 0 ? int64_t(st.st_mtime) : 0;
    ScanCtx sc{kind_from_path(path), false};
    scan_add(&f, &sc);
  }
  if (s_loaded_count >= kLoadedCap) {
    overlay_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
                kLoadedCap, path);
    psx_overlay_posix_library_close(lib);
    return 0;
  }
  // The library now belongs to overlay_shard_load, which closes it on refusal. A duplicate's -1 is
  // reported as 0.
  const int n = overlay_shard_load(path, lib);
  return n > 0 ? uint32_t(n) : 0;
}

// The way out for a prepared library that will not be committed; a null handle is accepted.
void overlay_loader_discard_prepared(void* handle) {
  Prepared* p = static_cast<Prepared*>(handle);
  if (!p) return;
  psx_overlay_posix_library_close(p->library);
  free(p);
}

int32_t overlay_loader_dump_lazy_at(uint32_t address, char* out, int32_t size) {
  if (!out || size < 2) return 0;
  const uint32_t phys = address & 0x1FFFFFFFu;
  int32_t len = snprintf(out, size_t(size), "{\"recovered_region\":\"0x%08X\",\"entries\":[",
                         overlay_region_base_for(phys));
  bool first = true;
  for (int32_t li = s_lazy_bucket[bucket_of(phys)]; li >= 0 && len < size; li = s_lazy[li].next_bucket) {
    const LazyRecord& l = s_lazy[li];
    if ((l.rec.entry & 0x1FFFFFFFu) != phys) continue;
    // Stops while at least some room is left, so that entries are normally left out whole and the
    // closing brackets still fit.
    if (size - len < 320) break;
    const CacheEntry& e = s_entries[l.entry_index];
    uint32_t st[OVERLAY_MANIFEST_MAX_RANGES], ln[OVERLAY_MANIFEST_MAX_RANGES];
    phys_ranges(l.rec, st, ln);
    // Computed from RAM now, not taken from the record's stored verdict, so the dump shows a
    // mismatch the index has not noticed yet.
    const uint32_t live = overlay_ranges_crc(st, ln, l.rec.range_count);
    const char* slash = strrchr(e.path, '/');
    len += snprintf(out + len, size_t(size - len),
                    "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,"
                    "\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
                    first ? "" : ",", li, l.entry_index, e.region, slash ? slash + 1 : e.path, e.manifest_count,
                    e.indexed_count, e.loaded, l.rec.crc, live, live == l.rec.crc ? 1 : 0,
                    contains(l.rec, phys) ? 1 : 0);
    first = false;
  }
  if (len < size) len += snprintf(out + len, size_t(size - len), "]}");
  // snprintf returns the length it wanted to write, so a cut-off text is reported with the length
  // really present.
  return len < size ? len : size - 1;
}

int32_t overlay_loader_cache_entry_count(void) { return s_entry_count; }
int32_t overlay_loader_lazy_manifest_count(void) { return s_lazy_count; }
int overlay_loader_lazy_manifest_overflow(void) { return s_lazy_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return g_ovl.c.pair_aliases; }
uint64_t overlay_loader_candidate_overflow(void) { return g_ovl.c.candidate_dropped; }
