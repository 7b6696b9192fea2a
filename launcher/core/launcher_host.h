/* The launcher's host record and the verdict records its callbacks fill.
 * Start-up fills a ValethLauncherCHost before the launcher runs; the
 * launcher never judges a BIOS, a disc or a memory card itself, it calls the
 * host's checks with the picked path and a record to fill, and shows what
 * comes back. The records are plain C, owned by the caller; each callback
 * returns 1 when it filled its record and 0 when it could not.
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

/* What the launcher shows of a memory-card file. */
typedef struct ValethLauncherCMemcardSummary {
  int32_t used_blocks;
  int32_t free_blocks;
  int32_t files;         /* saves on the card */
  uint16_t total_blocks; /* 15 */
  uint16_t valid;        /* 1: a formatted card image */
} ValethLauncherCMemcardSummary;

/* One disc of a multi-disc game. */
typedef struct ValethLauncherCDisc {
  int32_t number;            /* 1, 2, ... in disc order */
  const char* label;         /* null: "Disc %d" */
  const char* default_image; /* the image remembered for the disc, "" when none */
} ValethLauncherCDisc;

/* The mod runtime's operations for the launcher's mod pages: a user-data
 * pointer, 33 operation slots (null: not offered) and the table's version. */
#define VALETH_MOD_PROVIDER_SLOTS 33
typedef struct ValethLauncherCModProvider {
  void* user;
  void* slots[VALETH_MOD_PROVIDER_SLOTS];
  uint64_t abi_version;
} ValethLauncherCModProvider;

typedef int (*ValethLauncherBiosCheckFn)(const char* bios_path, ValethLauncherCBiosCheck* out);
typedef int (*ValethLauncherDiscCheckFn)(const char* image_path, ValethLauncherCDiscCheck* out);
typedef int (*ValethLauncherSbiImportFn)(const char* disc_path, const char* sbi_path, char* path, size_t path_size,
                                         char* error, size_t error_size);
typedef int (*ValethLauncherMemcardSummaryFn)(const char* card_path, ValethLauncherCMemcardSummary* out);

/* The host record: what the host tells the launcher about the game, the
 * console and the features it offers, and the checks the launcher calls.
 * The host zeroes it before filling it; a zero flag or a null slot means
 * "not offered". */
typedef struct ValethLauncherCHost {
  const char* title;                 /* the game's name, or null */
  const char* subtitle;              /* the game's region text, or null */
  int32_t widescreen_offered;
  int32_t players;
  const char* config_ini_path;       /* the host hotkey map */
  const char* keybinds_path;         /* the keyboard bindings */
  int32_t input_device_defaults[2];
  int32_t pad_mode_selectable;       /* 0: every player uses default_pad_mode */
  int32_t default_pad_mode;          /* 1 analog, 2 digital */
  int32_t pad_device_locked;
  int32_t aspect_offer_bits;         /* 3: 16:9 offered; 4: 21:9 offered */
  int32_t platform_flag;
  int32_t feature_flags[4];
  const char* platform_name;         /* "PLAYSTATION" */
  const char* platform_code;         /* "psx" */
  int32_t option_flags[2];
  int32_t bios_selectable;           /* the player may have to supply a BIOS */
  const char* media_noun;            /* "Disc" */
  const char* const* language_codes;
  int32_t language_count;
  ValethLauncherDiscCheckFn disc_check;
  ValethLauncherMemcardSummaryFn memcard_summary;
  const char* const* aspect_labels;
  int32_t aspect_count;
  int32_t widescreen_offered_again;
  const char* const* renderer_names;
  int32_t renderer_count;
  ValethLauncherBiosCheckFn bios_check;
  const ValethLauncherCModProvider* mod_provider;
  int32_t launch_flags[2];
  int32_t platform_flags[2];
  int32_t fast_forward_flag;
  const char* const* fast_forward_labels;
  int32_t fast_forward_count;
  ValethLauncherSbiImportFn sbi_import;
  const char* icon_path;
  const ValethLauncherCDisc* discs;  /* null when the game has one disc */
  int32_t disc_count;
  int32_t fast_map_load_available;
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
