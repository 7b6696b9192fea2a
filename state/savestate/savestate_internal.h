// What the savestate modules share: the slot configuration, and the
// host's front-end callbacks, which a program without a host leaves out.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct SavestateConfig {
  int configured;
  uint32_t bios_id, entry_value;  // the header values of every save and load
  char root[512];                 // trailing separators removed
  char token[32];                 // "openbios", "scph1001" or empty
  uint32_t openbios_word_sum;     // the OpenBIOS image's BIOS id; 0 none
  char dir[512];                  // root/token, the root alone, or empty
  char disc_token[16];            // "_disc<n>" or empty
};
extern SavestateConfig g_savestate_config;

#define SAVESTATE_NONE (-1)
#define SAVESTATE_OP_SAVE 0
#define SAVESTATE_OP_LOAD 1

// The request and result state of the emulation thread.
struct SavestateRequests {
  int save_slot = SAVESTATE_NONE, load_slot = SAVESTATE_NONE;
  uint8_t* blob = nullptr;  // a private copy of a protocol image to load
  size_t blob_size = 0;
  int last_deferred = SAVESTATE_NONE;
  uint64_t first_deferral_ms = 0;
  uint64_t retry_at_ms = 0;  // 0: now
  uint32_t last_save_pc = 0;
  int save_failed = 0, load_failed = 0, load_completed = 0;
  uint32_t generation = 0;  // counts finished requests
  int pending = 0, last_ok = 0, last_op = SAVESTATE_OP_SAVE, last_slot = 0;
  char last_error[256] = {};
};
extern SavestateRequests g_savestate_requests;

uint64_t savestate_now_ms();  // the clock of savestate_set_clock
void savestate_set_error(const char* text);
void savestate_drop_blob();
// Replaces the file whole through its own temporary; a failure names who
// and the reason on standard error.
bool savestate_write_file(const char* path, const void* data, size_t size, const char* who);
// The displayed frame's thumbnail, paired with the state whose image check
// is given (none for an image without one).
int savestate_write_thumb(int slot, const uint32_t* check);

extern "C" {
// The host's on-screen display; a program without one shows nothing.
void host_osd_push(const char* text, int32_t duration_ms) __attribute__((weak));
// Operation 0 save or 1 load, the slot from 0, the result.
void psx_frontend_on_savestate_notify(int operation, int slot, int ok) __attribute__((weak));
// After a savestate or rewind snapshot was loaded.
void psx_frontend_on_savestate_loaded(void) __attribute__((weak));
// After a self-check (or rollback) snapshot was loaded.
void psx_frontend_on_rb_snap_loaded(void) __attribute__((weak));
}

inline void savestate_osd(const char* text, int32_t duration_ms) {
  if (&host_osd_push) host_osd_push(text, duration_ms);
}
inline void savestate_notify(int operation, int slot, int ok) {
  if (&psx_frontend_on_savestate_notify) psx_frontend_on_savestate_notify(operation, slot, ok);
}
inline void savestate_frontend_loaded() {
  if (&psx_frontend_on_savestate_loaded) psx_frontend_on_savestate_loaded();
}
