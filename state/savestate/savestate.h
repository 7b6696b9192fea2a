// Savestate slots and requests. The player has twelve slots, 0 to 11, per
// BIOS and per game build (and, for a multi-disc game, per disc); each is
// one image file with a 128 x 96 thumbnail beside it:
//
//   <folder>/state_<ENTRY>[_disc<n>]_slot<NN>.pst and .thumb
//
// where the folder is <root>/<BIOS token> ("openbios" or "scph1001"). Files
// from before the per-BIOS folders are moved into them once per root; a
// marker file in the root remembers that.
//
// Menus, hotkeys, the debug server and start-up only request a save or a
// load; savestate_poll carries the request out at a guest safe point (the
// interrupt check calls it), where the machine can be captured or replaced
// and the guest resumed. A save waits for a safe point, retrying every poll
// (every 10 ms while the renderer is not ready), for at most 2,000 ms. A
// load that succeeds resumes the guest at the loaded PC and never returns.
//
// Slot files and thumbnails are written through a temporary of their own
// (config/text_file.h), synced and renamed, so a failed write, a kill or a
// second program saving the same slot never leaves a torn file; the
// temporaries a kill leaves are removed when the folder is configured. A
// thumbnail names the image check of the state it was taken with, and is
// shown only beside that state.
//
// Emulation thread only; no locks.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define SAVESTATE_SLOTS 12
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_MAGIC 0x48545350u  // "PSTH"
#define SAVESTATE_THUMB_BYTES (12 + SAVESTATE_THUMB_W * SAVESTATE_THUMB_H * 4)
// After the pixels: "PSTS" and the image check of the state the picture
// belongs to. Thumbnails of version 10 states, which have no check, end
// with the pixels.
#define SAVESTATE_THUMB_STATE_TAG 0x53545350u  // "PSTS"
#define SAVESTATE_THUMB_PAIRED_BYTES (SAVESTATE_THUMB_BYTES + 8)

// ---- Configuration ------------------------------------------------------------
// Stores the two header values every save writes and every load expects;
// with a root: the per-BIOS folder (created with its parents) after the
// one-time migration. Without a root the slot files live in the working
// directory. Host start-up calls it once, with the entry PC known.
PSX_API void savestate_configure(const char* root, uint32_t bios_id, uint32_t entry_value, const char* bios_token,
                                 uint32_t openbios_word_sum);
// n > 0 sets the disc token "_disc<n>"; n <= 0 clears it.
PSX_API void savestate_set_disc_scope(int n);
PSX_API const char* savestate_dir(void);
PSX_API const char* savestate_root_dir(void);
PSX_API const char* savestate_bios_token(void);
PSX_API uint32_t savestate_openbios_wordsum(void);
PSX_API void savestate_get_integrity(uint32_t* bios_id, uint32_t* entry_value);  // either may be null
PSX_API int savestate_configured(void);
// Back to the unconfigured state with no request (tests and a new boot).
PSX_API void savestate_reset(void);

// ---- Slot files -----------------------------------------------------------------
// Every slot function refuses slots outside 0..11.
PSX_API int savestate_slot_path(int slot, char* buffer, size_t size);
PSX_API int savestate_thumb_path(int slot, char* buffer, size_t size);
PSX_API int savestate_slot_exists(int slot);  // the file exists and is not empty
PSX_API int savestate_slot_mtime(int slot, time_t* out);
// 1 when the header passes the loader's check; reason gets "not_configured",
// "missing", "missing_or_truncated" or the check's tokens.
PSX_API int savestate_slot_compatible(int slot, char* reason, size_t reason_size);
PSX_API int savestate_read_slot(int slot, uint8_t** out, size_t* out_size);  // the caller frees *out
PSX_API int savestate_write_slot(int slot, const uint8_t* data, size_t size);
// The displayed frame's thumbnail to the slot's .thumb file, paired with the
// state the slot file holds now.
PSX_API int savestate_capture_thumb(int slot);
// 1 when a valid thumbnail of the state the slot file holds was read into
// the caller's 128 x 96 pixels; 0 for one that belongs to another state.
PSX_API int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
// The displayed frame as a 128 x 96 thumbnail (0xAARRGGBB, alpha 0xFF):
// disabled_pixel everywhere when the display is off.
PSX_API void savestate_sample_thumb(uint32_t* pixels, uint32_t disabled_pixel);

// ---- Requests and results -------------------------------------------------------
// Every load request is refused while an input record runs (a load would
// make the recording replay another session), with this on-screen text.
#define SAVESTATE_LOAD_WHILE_RECORDING "Loading a state is off while input is recorded"
PSX_API int savestate_request_save(int slot);
PSX_API int savestate_request_load(int slot);
// The netplay protocol's synchronised forms: no netplay refusal.
PSX_API int savestate_request_save_protocol(int slot);
PSX_API int savestate_request_load_protocol(int slot);
PSX_API int savestate_request_load_blob_protocol(const uint8_t* image, size_t size);
PSX_API int savestate_pending(void);
PSX_API int savestate_load_completed(void);
PSX_API int savestate_load_failed(void);
PSX_API int savestate_save_failed(void);
PSX_API int savestate_take_load_completed(void);
PSX_API int savestate_take_load_failed(void);
PSX_API int savestate_take_save_failed(void);
PSX_API const char* savestate_last_error(void);
// The guest PC at which the last save was taken (0: none or failed).
PSX_API uint32_t savestate_last_save_pc(void);
// The members "generation", "pending", "last_ok", "last_op" ("save" or
// "load") and "last_slot" without braces; nothing for a null buffer or
// size 0. The length written.
PSX_API int savestate_status_json(char* buffer, size_t size);

// Carries out the queued requests at a safe point: hint is the resume PC
// of that point. A load that succeeds does not return.
PSX_API void savestate_poll(PsxCpuContext* ctx, uint32_t hint);

// The monotonic millisecond clock the retries are timed on (null restores
// the host's).
typedef uint64_t (*SavestateClockFn)(void);
PSX_API void savestate_set_clock(SavestateClockFn fn);
