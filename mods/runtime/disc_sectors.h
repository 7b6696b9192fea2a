// Disc sector services: the plan's guarded disc writes and file overlays
// laid over every sector the CD-ROM reads, and whole disc files read as the
// drive would deliver them.
//
// A raw sector is patched in the raw view (position = LBA x 2352 + offset)
// and, when it is Mode 2 Form 1, again in the user view over its user data
// at byte 24 (position = LBA x 2048 + offset); a 2048-byte sector only in the
// user view. The commit's sector indexes name the writes and overlays that
// touch each sector, so a sector the plan leaves alone costs two map lookups
// per pass. A guard that fails is reported once and switches every disc
// write and overlay off until the next commit. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Sectors are delivered unpatched until the host has read the game's
// executable for its text-image guard; then it calls this once.
PSX_API void mod_runtime_enable_disc_patches(void);
// Applies the committed plan's byte patches of that sector in place: raw
// (2352 bytes) when raw is not 0, else user data (2048 bytes).
PSX_API void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
// Reads a whole file of the disc (or the derived disc) with the plan's disc
// writes and overlays applied. A null buffer asks for the size alone. 1 on
// success with *size_out the file size; 0 with *size_out 0 otherwise.
PSX_API int psx_mod_read_disc_file(const char* name, uint8_t* buffer, uint32_t capacity, uint32_t* size_out);
