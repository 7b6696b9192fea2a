// HD texture pack folders: the scan of one root (its images in the root
// itself or in its one "*-texture-replacements" subfolder, named
// "<hash>-<palette>.png", and an optional Hashes.ini naming keys), packs made
// from one root or from several in order (earlier roots win), and the probe
// that checks a folder without building a pack. Runs on the calling thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <unordered_map>

#include "mods/runtime/hd/hd_pack.h"
#include "runtime/core/export.h"

struct ScannedRoot {
  std::string root;    // absolute, lexically normal
  std::string folder;  // where the images were listed
  std::unordered_map<uint64_t, HdTextureEntry> entries;
  uint64_t image_count = 0;  // image files, duplicates included
  uint64_t named_count = 0;  // distinct keys Hashes.ini named
};

std::string hd_texture_trim(const std::string& text);
// Rules for a bare "<hash>-<palette>" text: one '-', 1 to 8 hex digits each side.
bool hd_texture_parse_key(const std::string& text, uint32_t* texture_hash, uint32_t* palette_hash);
// The file-name rule: such a stem with a ".png" extension in any case.
bool hd_texture_parse_file_name(const std::string& file_name, uint32_t* texture_hash, uint32_t* palette_hash);
// A missing or unreadable file gives no names.
void hd_texture_read_hashes_ini(const std::string& path, std::unordered_map<uint64_t, std::string>& names);
bool hd_texture_pack_scan_root(const char* root, ScannedRoot& out, std::string& error);

PSX_API int hd_texture_pack_create(const char* root, HdTexturePack** out, char* error, size_t error_size);
PSX_API int hd_texture_pack_create_multi(const char* const* roots, size_t count, HdTexturePack** out, char* error,
                                         size_t error_size);
PSX_API int hd_texture_pack_probe(const char* root, uint64_t* image_count, char* folder, size_t folder_size,
                                  char* error, size_t error_size);
