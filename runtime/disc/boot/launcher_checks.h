// The boot-media checks the launcher calls through its host record
// (launcher/core/launcher_host.h). Each fills a caller-owned record or
// buffer and returns 1, or 0 for bad arguments; none of them fails towards
// the launcher otherwise. They read the facts start-up handed over
// (boot_media.h): the program path, the game's id and disc checksum and
// whether it prefers the bundled BIOS.
#pragma once

#include <stddef.h>

#include "launcher/core/launcher_host.h"
#include "runtime/core/export.h"

// Judges a picked BIOS file (null or empty: none picked).
PSX_API int psx_launcher_bios_check(const char* bios_path, ValethLauncherCBiosCheck* out);
// Judges a picked disc image; zeroes out first. 0 without touching out for a
// null or empty path or a null record. The launcher also passes its platform
// profile and a reserved 0, which the host's check does not need.
PSX_API int psx_launcher_disc_check(const char* image_path, ValethLauncherCDiscCheck* out,
                                    const struct LauncherPlatformProfile* profile, int reserved);
// Imports the SBI file for a picked disc into "sbi-input" beside the
// program; the imported cue sheet's path goes to path_buffer, a failure's
// text to error_buffer (cut to its size).
PSX_API int psx_launcher_sbi_import(const char* disc_path, const char* sbi_path, char* path_buffer, size_t path_size,
                                    char* error_buffer, size_t error_size);
