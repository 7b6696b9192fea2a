/* The mod runtime's table for the launcher's mod pages: plain functions over
 * zero-terminated texts and fixed-size rows the caller allocates. A slot
 * that fills a row zeroes it first; a null slot is an operation the launcher
 * does without. Every function takes the table's user pointer first. */
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The count takes in slots 22 and 23, which hold texts instead of functions. The size check at the
   end of the header adds two more words for the user pointer and the ABI word: 8 * (33 + 2) = 280
   bytes. A slot added to the table without raising this number stops the build there. */
#define VALETH_MOD_PROVIDER_SLOTS 33
/* The length of the link arrays inside package and feature rows. A link takes 64 + 256 = 320
   bytes, so eight take 2560 bytes of a row whatever its link_count says. Another length moves the
   fields behind the links and breaks both size checks. */
#define VALETH_MOD_LINKS 8

/* The texts are arrays inside the row, not pointers, so a filled row stays readable for as long as
   the caller keeps its memory. The terminator counts towards the width: a label holds at most 63
   characters, a url 255. */
typedef struct ValethLauncherCModLink {
  char label[64];
  char url[256];
} ValethLauncherCModLink;

typedef struct ValethLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  ValethLauncherCModLink links[VALETH_MOD_LINKS];
  uint32_t link_count;
  char description[512];
  char license[64];
  char source_name[128];
  char source_url[256];
  char note[256];
  uint32_t enabled;
  uint32_t option_count;
  uint32_t removable;
  uint32_t has_note;
} ValethLauncherCModPackage;
/* The links and their count end at byte 2916, the five texts behind them at 4132, and the four
   32-bit fields at 4148. The text widths are multiples of four, so the row has no padding and a
   resized text shows up here directly. */
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModPackage) == 4148, "ValethLauncherCModPackage is 4148 bytes");

typedef struct ValethLauncherCModVersion {
  char version[32];
  uint32_t selected;
  uint32_t removable;
} ValethLauncherCModVersion;
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModVersion) == 40, "ValethLauncherCModVersion is 40 bytes");

typedef struct ValethLauncherCModOption {
  char id[96];
  char name[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  uint32_t type; /* 0 boolean, 1 choice, 2 integer */
  /* The 64-bit fields need an offset divisible by 8. type ends at byte 1092, so four padding bytes
     put minimum at 1096; the three 64-bit fields and the two 32-bit ones behind them then end at
     1128. Moving a 32-bit field to this side of them would change the layout. */
  int64_t minimum;
  int64_t maximum;
  int64_t step;
  uint32_t choice_count;
  uint32_t disabled;
} ValethLauncherCModOption;
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModOption) == 1128, "ValethLauncherCModOption is 1128 bytes");

typedef struct ValethLauncherCModChoice {
  char value[128];
  char label[128];
} ValethLauncherCModChoice;
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModChoice) == 256, "ValethLauncherCModChoice is 256 bytes");

typedef struct ValethLauncherCModFeature {
  char id[96];
  char package_id[96];
  char version[32];
  char package_name[128];
  char name[128];
  char author[96];
  ValethLauncherCModLink links[VALETH_MOD_LINKS];
  uint32_t link_count;
  char description[512];
  char source_name[128];
  char source_url[256];
  char group[96];
  char note[256];
  uint32_t enabled;
  uint32_t option_count;
  uint32_t note_is_warning;
  uint32_t camera_input; /* never set by this provider */
  uint32_t blocked;
  char blocked_by[128];
  uint32_t hidden;
  uint32_t channel; /* 0 stable, 1 experimental, 2 developer */
  uint32_t texture_pack;
  uint32_t image_count;
  char pack_path[1024];
} ValethLauncherCModFeature;
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModFeature) == 5576, "ValethLauncherCModFeature is 5576 bytes");

typedef struct ValethLauncherCModNotice {
  uint32_t severity;
  char subject[192];
  char message[512];
  char package_id[96];
  char feature_id[96];
} ValethLauncherCModNotice;
/* The load failure row below is also 900 bytes, so the size checks cannot tell the two apart. Only
   the pointer types in slots 21 and 29 keep a notice from being read as a failure. */
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModNotice) == 900, "ValethLauncherCModNotice is 900 bytes");

/* One package that failed to load: a code, what failed (its file or name)
   and why. */
typedef struct ValethLauncherCModLoadFailure {
  int32_t code;
  char title[192];
  char message[704];
} ValethLauncherCModLoadFailure;
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModLoadFailure) == 900, "ValethLauncherCModLoadFailure is 900 bytes");

typedef struct ValethLauncherCModResource {
  char id[96];
  char name[128];
  char description[512];
  char path[1024];
  char status[256];
  char patterns[128];
  char filter_name[128];
  uint32_t required;
  uint32_t valid;
  char kind[64];
} ValethLauncherCModResource;
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModResource) == 2344, "ValethLauncherCModResource is 2344 bytes");

typedef struct ValethLauncherCModInspection {
  uint32_t native_code;
  char name[256];
  char author[256];
  char id[128];
  char version[64];
  /* Room for the 64 hex digits of a SHA-256 and the terminator. The odd width ends the fields at
     byte 773, and three padding bytes round the row up to 776 because native_code needs four-byte
     alignment. */
  char sha256[65];
} ValethLauncherCModInspection;
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModInspection) == 776, "ValethLauncherCModInspection is 776 bytes");

typedef const char* ValethText;

/* The position of a member is part of the binary interface: host and launcher must agree on the
   order, and the numbers at the right count the slots. A member put in the middle shifts the ones
   behind it, and a swap of two slots passes the size check unnoticed. */
typedef struct ValethLauncherCModProvider {
  void* user;
  int (*package_count)(void*);                                                                   /* 1 */
  int (*package_at)(void*, int, ValethLauncherCModPackage*);                                     /* 2 */
  int (*package_option_at)(void*, ValethText, int, ValethLauncherCModOption*);                   /* 3 */
  int (*package_option_choice_at)(void*, ValethText, ValethText, int, ValethLauncherCModChoice*); /* 4 */
  int (*version_count)(void*, ValethText);                                                       /* 5 */
  int (*version_at)(void*, ValethText, int, ValethLauncherCModVersion*);                         /* 6 */
  int (*install_package)(void*, ValethText);                                                     /* 7 */
  int (*remove_package_version)(void*, ValethText, ValethText);                                  /* 8 */
  int (*set_package_enabled)(void*, ValethText, int);                                            /* 9 */
  int (*select_package_version)(void*, ValethText, ValethText);                                  /* 10 */
  int (*set_package_option)(void*, ValethText, ValethText, ValethText);                          /* 11 */
  int (*commit_selection)(void*, ValethText);                                                    /* 12 */
  ValethText (*last_error_text)(void*);                                                          /* 13 */
  int (*feature_count)(void*);                                                                   /* 14 */
  int (*feature_at)(void*, int, ValethLauncherCModFeature*);                                     /* 15 */
  int (*feature_option_at)(void*, ValethText, ValethText, int, ValethLauncherCModOption*);       /* 16 */
  int (*feature_option_choice_at)(void*, ValethText, ValethText, ValethText, int,
                                  ValethLauncherCModChoice*);                                    /* 17 */
  int (*enable_feature)(void*, ValethText, ValethText, int);                                     /* 18 */
  int (*set_feature_option_value)(void*, ValethText, ValethText, ValethText, ValethText);        /* 19 */
  int (*feature_notice_count)(void*, ValethText, ValethText);                                    /* 20 */
  int (*feature_notice_at)(void*, ValethText, ValethText, int, ValethLauncherCModNotice*);       /* 21 */
  /* This slot and the next are plain text pointers in a row of function pointers: they are read,
     not called, and take no user pointer. */
  ValethText package_file_extension;                                                             /* 22 */
  ValethText package_file_label;                                                                 /* 23 */
  int (*clear_mods_for_netplay)(void*);                                                          /* 24 */
  int (*resource_count)(void*, ValethText, ValethText);                                          /* 25 */
  int (*resource_at)(void*, ValethText, ValethText, int, ValethLauncherCModResource*);           /* 26 */
  int (*set_resource_path)(void*, ValethText, ValethText, ValethText, ValethText);               /* 27 */
  int (*failed_package_count)(void*);                                                            /* 28 */
  int (*failed_package_at)(void*, int, ValethLauncherCModLoadFailure*);                          /* 29 */
  int (*add_texture_pack)(void*, ValethText);                                                    /* 30 */
  int (*remove_texture_pack)(void*, ValethText, ValethText);                                     /* 31 */
  int (*inspect_package)(void*, ValethText, ValethLauncherCModInspection*);                      /* 32 */
  int (*install_trusted_package)(void*, ValethText, ValethText);                                 /* 33 */
  /* Sits behind the user pointer and the 33 slots, at byte 8 * 34 = 272. Its place depends on the
     slot count, so a reader built with another count would look for the version at the wrong
     offset. */
  uint64_t abi_version;
} ValethLauncherCModProvider;
/* The factor 8 assumes eight-byte pointers. A build with four-byte pointers fails here instead of
   producing a table that the other side would read at wrong offsets. */
PSX_STATIC_ASSERT(sizeof(ValethLauncherCModProvider) == 8 * (VALETH_MOD_PROVIDER_SLOTS + 2),
                  "ValethLauncherCModProvider is a user pointer, 33 slots and the ABI word");

#ifdef __cplusplus
}
#endif
