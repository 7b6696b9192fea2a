/* The launcher's host record and the records its callbacks fill.
 * Start-up fills a ValethLauncherCHost before the launcher runs; the
 * launcher copies what it keeps into its model and never holds on to the
 * record. It never judges a BIOS, a disc or a memory card itself: it calls
 * the host's checks with the picked path and a record to fill, and shows
 * what comes back. The records are plain C, owned by the caller; each
 * callback returns non-zero when it filled its record and 0 when it could
 * not. The host zeroes the record before filling it: a zero flag or a null
 * slot means "not offered".
 *
 * Valid C and C++. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/core/launcher_mod_provider.h"
#include "runtime/core/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherPlatformProfile;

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
  int32_t iso_header;   /* verdict flag: 1 when an ISO9660 volume was found */
  int32_t verdict;      /* status, VALETH_DISC_*; 0 while never filled */
  int32_t track_count;  /* netplay value */
  int32_t netplay_match; /* netplay ready */
  char toc_fingerprint[65]; /* identity text */
  char netplay_note[160];   /* detail text (163 bytes with the alignment) */
  int32_t sbi_status;   /* final value, VALETH_SBI_* */
} ValethLauncherCDiscCheck;

/* A memory-card file as the launcher shows it. */
typedef struct ValethLauncherCMemcardSummary {
  int32_t formatted;   /* a 131,072-byte image beginning with "MC" */
  int32_t used_count;  /* blocks in use */
  uint8_t used[15];    /* non-zero: directory frame n + 1 in use */
} ValethLauncherCMemcardSummary;

/* What the Assist Tools page reads through the host record's assist data
 * (field 103): the host's own switch of its assist mode, which the page's
 * checkbox sets (null: the checkbox changes nothing), and the page's
 * description (null or empty: the launcher's own). */
typedef struct ValethLauncherCAssist {
  int32_t* enabled;
  const char* description;
} ValethLauncherCAssist;

/* A Transfer Pak cartridge (other consoles' hosts). */
typedef struct ValethLauncherCTpakInfo {
  int32_t reserved;
  char title[96];
  char trainer_name[32];
  char trainer_id[16];
  int32_t variant;
} ValethLauncherCTpakInfo;

/* One disc of a multi-disc game. */
typedef struct ValethLauncherCDisc {
  int32_t number;            /* 1, 2, ... in disc order; 0 or less: position + 1 */
  const char* label;         /* null or empty: "Disc %d" */
  const char* default_image; /* the image remembered for the disc, "" when none */
} ValethLauncherCDisc;


/* The setup wizard's bits of the host record's field 89. */
enum {
  /* The preparation works on the disc image chosen in the wizard; without
   * it the preparation asks for its own file. */
  VALETH_SETUP_PREPARE_USES_DISC = 1,
  /* Setup finishes only once the disc check found the chosen disc's volume
   * and accepted its track layout. */
  VALETH_SETUP_DISC_MOUNT_CHECK = 2,
};

/* Two words of build-job data. The job pairs hold the texts a job shows
 * while it runs (first) and when it is done (second), as const char*; null
 * or empty means the launcher's own text. */
typedef struct ValethLauncherCJobPair {
  const void* first;
  const void* second;
} ValethLauncherCJobPair;

/* A pair of files with one value each: the game password store. */
typedef struct ValethLauncherCFilePair {
  const char* path;
  int64_t value;
  const char* path2;
  int64_t value2;
} ValethLauncherCFilePair;

typedef int (*ValethLauncherBiosCheckFn)(const char* bios_path, ValethLauncherCBiosCheck* out);
/* (image path, verdict record, platform profile, reserved 0) */
typedef int (*ValethLauncherDiscCheckFn)(const char* image_path, ValethLauncherCDiscCheck* out,
                                         const struct LauncherPlatformProfile* profile, int reserved);
/* (disc path, SBI path, imported path out, its size, error out, its size) */
typedef int (*ValethLauncherSbiImportFn)(const char* disc_path, const char* sbi_path, char* path, size_t path_size,
                                         char* error, size_t error_size);
typedef int (*ValethLauncherMemcardSummaryFn)(const char* card_path, ValethLauncherCMemcardSummary* out);
typedef int (*ValethLauncherTpakCheckFn)(const char* rom_path, const char* save_path, ValethLauncherCTpakInfo* out);
typedef int (*ValethLauncherSaveSelectionFn)(void* user, const char* image_path, const char* bios_path);
typedef int (*ValethLauncherSaveDiscSetFn)(void* user, const char* const* image_paths, int count,
                                           const char* bios_path);
/* Progress of a build job: (job, text or null, fraction or -1). */
typedef void (*ValethLauncherProgressFn)(void* job, const char* text, float fraction);
typedef int (*ValethLauncherPrepareFn)(const char* image_path, char* out, size_t out_size, char* error,
                                       size_t error_size);
typedef int (*ValethLauncherJobFn)(const char* image_path, char* out, size_t out_size, char* error,
                                   size_t error_size, ValethLauncherProgressFn progress, void* job);
typedef int (*ValethLauncherEnsureToolchainFn)(int mode, const char* zip_path, char* error, size_t error_size,
                                               ValethLauncherProgressFn progress, void* job);
typedef int (*ValethLauncherToolchainPresentFn)(void);
typedef int (*ValethLauncherToolchainVersionFn)(char* installed, size_t installed_size, char* latest,
                                                size_t latest_size);
typedef const char* (*ValethLauncherToolchainTextFn)(void);

/* The host record, field by field in the launcher's order. Texts are
 * NUL-terminated UTF-8 and may be null; flags are non-zero for yes; an
 * "offered" flag lets the settings pages show and the model change that
 * setting. */
typedef struct ValethLauncherCHost {
  const char* title;                    /* 1: null shows "Unknown Game" */
  const char* subtitle;                 /* 2 */
  uint32_t expected_crc;                /* 3: CRC-32 a valid image has */
  int32_t expected_crc_present;         /* 4 */
  const uint8_t (*known_sha256)[32];    /* 5 */
  uint64_t known_sha256_count;          /* 6 */
  const char* const* known_sha1;        /* 7: 40-digit hex texts */
  uint64_t known_sha1_count;            /* 8 */
  int32_t widescreen_offered;           /* 9 */
  int32_t players;                      /* 10: 0 means 2, else 1..8 */
  int32_t msu1_offered;                 /* 11 */
  uint64_t msu1_reserved;               /* 12 */
  const char* msu1_patch_path;          /* 12 */
  const char* battery_save_path;        /* 13 */
  const char* platform_name;            /* 14: selects the platform profile */
  const char* platform_code;            /* 15: selects the colour theme */
  const char* binds_path;               /* 16 */
  const char* binds_path2;              /* 17 */
  int32_t input_sources_offered;        /* 18 */
  int32_t pad_mode_offered;             /* 19: per-player pad modes */
  int32_t fixed_pad_mode;               /* 20: 0..2 */
  int32_t controller_page_flag;         /* 21: the controller panel draws nothing */
  uint32_t aspect_mask;                 /* 22: bit 1 choice 1, bit 2 choice 2 */
  int32_t window_size_offered;          /* 23 */
  int32_t renderer_offered;             /* 24 */
  int32_t supersampling_offered;        /* 25 */
  int32_t antialiasing_offered;         /* 26 */
  int32_t texture_filter_offered;       /* 27 */
  int32_t screen_model_offered;         /* 28 */
  int32_t frame_rate_offered;           /* 29 */
  int32_t spu_hq_offered;               /* 30 */
  int32_t skip_fmv_offered;             /* 31 */
  int32_t reserved_flag;                /* 32 */
  int32_t bios_select_offered;          /* 33 */
  int32_t deadzone_offered;             /* 34 */
  const char* media_noun;               /* 35: null shows "ROM" */
  const char* const* language_names;    /* 36 */
  int32_t language_count;               /* 37 */
  ValethLauncherDiscCheckFn disc_check; /* 38 */
  ValethLauncherMemcardSummaryFn memcard_summary; /* 39 */
  const char* box_art_path;             /* 40 */
  const char* const* view_mode_names;   /* 41 */
  int32_t view_mode_count;              /* 42 */
  int32_t host_view_flag;               /* 43 */
  const char* const* audio_device_names; /* 44 */
  int64_t audio_device_count;           /* 45 */
  const char* const* renderer_names;    /* 46 */
  int32_t renderer_count;               /* 47 */
  int32_t tpak_ports;                   /* 48: 0..4 */
  ValethLauncherTpakCheckFn tpak_check; /* 49 */
  int32_t reserved_flag2;               /* 50 */
  int32_t mouse_offered;                /* 51 */
  int32_t integer_scale_offered;        /* 52 */
  int32_t hdpack_offered;               /* 53 */
  ValethLauncherCFilePair password_files;  /* 54 */
  ValethLauncherCFilePair password_files2; /* 55 */
  uint64_t password_extra;              /* 56 */
  int32_t light_gun_offered;            /* 57 */
  int32_t solar_offered;                /* 58 */
  int32_t adaptive_view_offered;        /* 59 */
  int32_t netplay_offered;              /* 60 */
  const void* netplay_ops;              /* 61: the lobby service's table */
  int32_t netplay_auto_open;            /* 62 */
  const char* netplay_lobby_name;       /* 63 */
  int32_t setup_required;               /* 64 */
  ValethLauncherBiosCheckFn bios_check; /* 65 */
  ValethLauncherPrepareFn prepare_disc; /* 66 */
  ValethLauncherCJobPair job_pair1;     /* 67: texts of the prepare-disc job */
  ValethLauncherSaveSelectionFn save_selection; /* 68 */
  void* save_selection_user;            /* 69 */
  const ValethLauncherCModProvider* mod_provider; /* 70 */
  int32_t gyro_offered;                 /* 71 */
  int32_t sharp_fractional_offered;     /* 72 */
  int32_t affine_filter_offered;        /* 73 */
  const char* const* display_layout_names; /* 74 */
  int32_t display_layout_count;         /* 75 */
  int32_t job_flag1;                    /* 76: a rebuild follows a prepared disc */
  ValethLauncherCJobPair job_pair2;     /* 77: texts of the rebuild job */
  const char* setup_step_name;          /* 78: the setup's preparation step, "" the built-in name */
  ValethLauncherJobFn prepare_disc_progress; /* 79 */
  ValethLauncherJobFn rebuild;          /* 80 */
  int32_t job_flag2;                    /* 81: relaunch the built game */
  int32_t job_flag3;                    /* 82: the setup must prepare the disc */
  const char* setup_step_help;          /* 83: its explanation, "" the built-in one */
  const char* setup_step_button;        /* 84: its button, "" the built-in label */
  ValethLauncherJobFn pgo_optimize;     /* 85 */
  ValethLauncherCJobPair job_pair3;     /* 86: texts of the PGO job */
  ValethLauncherJobFn fmv_timing;       /* 87 */
  ValethLauncherCJobPair job_pair4;     /* 88: texts of the FMV-timing job */
  int32_t setup_flags;                  /* 89: VALETH_SETUP_* bits */
  int32_t toolchain_step_offered;       /* 90 */
  ValethLauncherToolchainPresentFn toolchain_present; /* 91 */
  ValethLauncherEnsureToolchainFn ensure_toolchain;  /* 92 */
  int32_t perspective_offered;          /* 93 */
  int32_t dithering_offered;            /* 94 */
  int32_t rewind_offered;               /* 95 */
  int32_t vsync_offered;                /* 96 */
  int32_t build_jobs_available;         /* 97: gate of fields 66-67, 76-84 and 89-92 */
  ValethLauncherToolchainVersionFn toolchain_versions; /* 98 */
  ValethLauncherToolchainTextFn toolchain_status_text; /* 99 */
  ValethLauncherCJobPair extra_pair;    /* 100 */
  const struct ValethLauncherCSettings* default_settings; /* 101 */
  int32_t assist_offered;               /* 102 */
  const void* assist_data;              /* 103 */
  const char* credits_text;             /* 104 */
  int32_t hotkeys_offered;              /* 105 */
  const char* const* hotkey_names;      /* 106 */
  int32_t hotkey_count;                 /* 107: 0..8 */
  int32_t page_flag;                    /* 108 */
  const void* page_data;                /* 109 */
  int32_t shader_preset_offered;        /* 110 */
  int32_t fmv_filter_offered;           /* 111 */
  const int32_t* default_hotkey_keys;   /* 112: 8 */
  const int32_t* default_hotkey_buttons; /* 113: 8 */
  int32_t ff_speed_min;                 /* 114 */
  int32_t ff_speed_max;                 /* 115 */
  int32_t rom_patch_offered;            /* 116 */
  uint64_t rom_patch_reserved;          /* 117 */
  const char* rom_patch_cache_dir;      /* 117 */
  const char* rom_patch_sha1;           /* 118 */
  const ValethLauncherCDisc* discs;     /* 119 */
  int32_t disc_count;                   /* 120: 0..8 */
  const char* icon_path;                /* 121 */
  ValethLauncherSaveDiscSetFn save_disc_set; /* 122 */
  int32_t virtual_stylus_offered;       /* 123 */
  ValethLauncherSbiImportFn sbi_import; /* 124 */
  int32_t frame_blend_offered;          /* 125 */
  int32_t run_ahead_offered;            /* 126 */
  int32_t sprite_filter_offered;        /* 127 */
  int32_t anisotropic_offered;          /* 128 */
  int32_t fast_map_load_offered;        /* 129 */
} ValethLauncherCHost;

#ifdef __cplusplus
}

static_assert(offsetof(ValethLauncherCDiscCheck, region) == 16);
static_assert(offsetof(ValethLauncherCDiscCheck, iso_header) == 24);
static_assert(offsetof(ValethLauncherCDiscCheck, verdict) == 28);
static_assert(offsetof(ValethLauncherCDiscCheck, track_count) == 32);
static_assert(offsetof(ValethLauncherCDiscCheck, netplay_match) == 36);
static_assert(offsetof(ValethLauncherCDiscCheck, toc_fingerprint) == 40);
static_assert(offsetof(ValethLauncherCDiscCheck, netplay_note) == 105);
static_assert(offsetof(ValethLauncherCDiscCheck, sbi_status) == 105 + 163);
static_assert(sizeof(ValethLauncherCMemcardSummary) == 24);
static_assert(sizeof(ValethLauncherCTpakInfo) == 152);
static_assert(sizeof(ValethLauncherCFilePair) == 32);
#endif
