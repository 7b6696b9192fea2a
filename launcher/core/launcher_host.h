/* The launcher's host record and the verdict records its callbacks fill.
 * Start-up fills a ValethLauncherCHost before the launcher runs; the
 * launcher never judges a BIOS or a disc itself, it calls the host's checks
 * with the picked path and a record to fill, and shows what comes back. The
 * records are plain C, owned by the caller; each callback returns 1 when it
 * filled its record and 0 when it could not (bad arguments).
 *
 * Valid C and C++. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

/* The verdict on a picked BIOS file. */
typedef struct ValethLauncherCBiosCheck {
  int32_t ok;           /* non-zero: the selection can be used to play */
  int32_t crc_mismatch; /* 512 KiB, but not the CRC-32 of the retail image */
  char message[160];    /* for the player, NUL-terminated */
  int32_t needs_regen;  /* a plausible BIOS that no compiled-in image matches */
} ValethLauncherCBiosCheck;

/* The verdict on a picked disc image. */
enum {
  VALETH_DISC_VERIFIED = 1,
  VALETH_DISC_VERIFIED_WITH_WARNINGS = 2,
  VALETH_DISC_FAILED = 3,
};
enum {
  VALETH_SBI_NOT_NEEDED = 0,
  VALETH_SBI_NEEDED_FAILING = 1,
  VALETH_SBI_NEEDED_MATCHING = 2,
};
typedef struct ValethLauncherCDiscCheck {
  char serial[16];      /* boot serial read from the disc, else the expected one */
  char region[8];
  int32_t iso_header;   /* 1: an ISO9660 volume was found */
  int32_t verdict;      /* VALETH_DISC_*; 0 while never filled */
  int32_t track_count;  /* netplay verdict */
  int32_t netplay_match;
  char toc_fingerprint[65];
  char netplay_note[160];
  int32_t sbi_status;   /* VALETH_SBI_* */
} ValethLauncherCDiscCheck;

typedef int (*ValethLauncherBiosCheckFn)(const char* bios_path, ValethLauncherCBiosCheck* out);
typedef int (*ValethLauncherDiscCheckFn)(const char* image_path, ValethLauncherCDiscCheck* out);
typedef int (*ValethLauncherSbiImportFn)(const char* disc_path, const char* sbi_path, char* path, size_t path_size,
                                         char* error, size_t error_size);

/* The host record: the checks the launcher calls. A null slot means the host
 * offers no such check. */
typedef struct ValethLauncherCHost {
  ValethLauncherBiosCheckFn bios_check;
  ValethLauncherDiscCheckFn disc_check;
  ValethLauncherSbiImportFn sbi_import;
} ValethLauncherCHost;

/* What the launcher shows for a picked BIOS (an empty path: none picked). */
typedef struct ValethLauncherBiosVerdict {
  int32_t ok;
  int32_t crc_mismatch;
  int32_t needs_regen;
  char message[160];
} ValethLauncherBiosVerdict;

/* Runs the host's BIOS check on path and turns its record into what the
 * launcher shows: "BIOS verification failed." when the check could not run,
 * else its verdict, with "Using OpenBIOS." for an accepted empty choice that
 * came without a message. needs_regen is taken only for a picked path. */
PSX_API void valeth_launcher_judge_bios(const ValethLauncherCHost* host, const char* path,
                                        ValethLauncherBiosVerdict* out);
