// The sound processor (SPU): 512 KiB of sound RAM, 24 ADPCM voices, the
// register block at 0x1F801C00..0x1F801DFF (with the current-volume readout
// at 0x1F801E00..0x1F801E5F), sound-RAM transfers by FIFO and DMA channel 4,
// the SPU interrupt (line 9), the CD audio input ring, the mixer and reverb,
// the savestate sections and the float shadow mix.
//
// Time: the SPU has no clock of its own. The host audio pump, installed with
// spu_set_sync_callback, renders the frames owed (one stereo frame per 768
// guest cycles) through spu_render; every register access, DMA word and CD
// push calls that callback first, so the mixer has caught up with the guest
// before the state changes. A savestate is written just after such a catch-up
// (spu_sync_to_now), so its SPU sections hold the mixer as it stands at the
// image's cycle count; a load moves the restore serial on, which tells the
// pump that the frames already rendered are those of that count.
//
// Locking: all SPU state sits behind one spin lock. Every entry point calls
// the synchronisation callback before taking it, never while holding it.
// Register, DMA and CD functions run on the emulation thread; the report
// functions may be called from other threads.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define SPU_RAM_BYTES 0x80000u
#define SPU_VOICES 24
#define SPU_CD_RING_FRAMES 352800u   // 8 seconds at 44,100 Hz
#define SPU_CYCLES_PER_SAMPLE 768u
#define SPU_STATE_BYTES 3120u        // savestate section 9
#define SPU_STATE_SECTION_ID 9
#define SPU_RAM_SECTION_ID 10
#define SPU_CD_INPUT_SECTION_ID 23
#define SPU_IRQ_LINE 9

// SPU event kinds (SpuEventRecord.kind).
#define SPU_EVENT_KEY_ON 1        // value: start address (bytes)
#define SPU_EVENT_KEY_OFF 2       // value: current address
#define SPU_EVENT_LOOP_RELEASE 3  // loop end without repeat: the voice released
#define SPU_EVENT_LOOP_REPEAT 4   // loop end with repeat; value: repeat address
#define SPU_EVENT_IRQ 5           // voice 0xFF; value: IRQ byte address

typedef struct SpuEventRecord {
  uint64_t sequence;   // event number, from 1
  uint32_t frame;      // host frame count, low 32 bits
  uint32_t store_pc;   // guest PC of the last store
  uint32_t func_addr;  // guest function running
  uint8_t kind;
  uint8_t voice;       // 0xFF for IRQ events
  uint16_t pitch;      // the voice's pitch register
  int32_t value;
  uint16_t adsr_lo, adsr_hi;
  uint16_t vol_l, vol_r;  // the voice's volume registers
} SpuEventRecord;

typedef struct SpuVoiceState {
  int32_t active;
  uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, repeat;  // registers
  uint32_t cur_addr, repeat_addr;  // byte addresses
  uint8_t block_flags;
  uint8_t env_phase;               // 0 attack, 1 decay, 2 sustain, 3 release
  int16_t env_level;
  int32_t sample_index;
  uint32_t pitch_counter;
  int16_t cur_vol_l, cur_vol_r;    // volumes the mixer applies now
} SpuVoiceState;

typedef struct SpuGlobalState {
  uint16_t spucnt, main_vol_l, main_vol_r;
  uint32_t key_on_mask, key_off_mask;  // latched
  uint32_t pitch_mod_mask, noise_mask, reverb_mask;
  uint32_t endx, active_mask;
  uint8_t irq_flag, reverb_enabled;
  uint32_t irq_addr, reverb_base, reverb_cur;  // byte addresses
  uint32_t capture_index;
  uint16_t noise_level;
  uint32_t sweep_mask_l, sweep_mask_r;  // voices whose volume is in sweep mode
  uint8_t main_sweep;                   // bit 0 left, bit 1 right
} SpuGlobalState;

typedef struct SpuDebugInfo {
  uint16_t spucnt;
  uint32_t active_mask;
  int16_t main_cur_l, main_cur_r;
  int16_t cd_vol_l, cd_vol_r;
  uint32_t key_on_count;
  uint64_t frames_rendered, nonzero_frames;
  uint32_t last_peak, peak;
  uint32_t cd_fill;
  uint64_t cd_pushed, cd_dropped, cd_underruns;
} SpuDebugInfo;

// Clears sound RAM, registers, voices, sweeps, masks, noise, reverb, capture,
// the CD ring and the statistics; then resets the shadow mix.
PSX_API void spu_init(void);

// Registers, 16 bits wide, by guest physical address as the memory bus
// passes it. A read returns the register at address in the low half and the
// next one in the high half (the bus keeps the bits of its access width); a
// write of width 4 stores the low half at address and the high half in the
// next register, a write of width 2 the low half only.
PSX_API uint32_t spu_read(uint32_t address);
PSX_API void spu_write(uint32_t address, uint32_t value, uint32_t width);

// DMA channel 4: one 32-bit word to or from sound RAM at the transfer address.
PSX_API void spu_dma_write(uint32_t word);
PSX_API uint32_t spu_dma_read(void);
PSX_API int spu_dma_ready(void);

// The host audio pump (null removes it).
typedef void (*SpuSyncCallback)(void);
PSX_API void spu_set_sync_callback(SpuSyncCallback fn);
// Calls the pump now: the mixer catches up with the guest's cycle count.
PSX_API void spu_sync_to_now(void);
// Counts the accepted spu_snapshot_read calls: a change since the pump last
// looked means the SPU's state was replaced under it.
PSX_API uint32_t spu_restore_serial(void);
PSX_API void spu_state_lock(void);
PSX_API void spu_state_unlock(void);

// SPUCNT without the lock, for the clock's 768-cycle sample event.
PSX_API uint16_t spu_ctrl_read(void);

// CD audio input: interleaved 16-bit stereo frames at 44,100 Hz.
PSX_API void spu_cd_audio_push(const int16_t* frames, uint32_t count);
PSX_API void spu_cd_audio_reset(void);
// The frames pushed and not yet mixed, savestate section 23: a u32 count,
// then the frames oldest first. A read of another length than the count
// gives, or of more frames than the ring holds, returns 0 and changes
// nothing.
PSX_API uint32_t spu_cd_input_snapshot_bytes(void);
PSX_API void spu_cd_input_snapshot_write(uint8_t* out);
PSX_API int spu_cd_input_snapshot_read(const uint8_t* in, uint32_t length);

// Mixes count stereo frames (left, right) into out; nothing for a null out or
// a count of 0 or less.
PSX_API void spu_render(int16_t* out, int32_t count);

// Sound RAM.
PSX_API uint8_t* spu_get_ram(void);
PSX_API uint8_t* spu_get_ram_ptr(void);
PSX_API uint32_t spu_get_ram_bytes(void);
// Copies min(len, 512 KiB) bytes out; returns the bytes copied.
PSX_API uint32_t spu_ram_copy_out(uint8_t* out, uint32_t len);
// Replaces the whole RAM: 1, or 0 (nothing changed) unless len is 512 KiB.
PSX_API int spu_ram_copy_in(const uint8_t* in, uint32_t len);
// Copies min(len, 512 KiB - address) bytes from address; returns the bytes
// copied, 0 for an address beyond the RAM or a null out.
PSX_API uint32_t spu_ram_peek(uint32_t address, uint8_t* out, uint32_t len);

// Reports (taken under the lock). 1 when filled, 0 for a bad argument.
PSX_API int spu_get_voice_state(int voice, SpuVoiceState* out);
PSX_API int spu_get_global_state(SpuGlobalState* out);
PSX_API int spu_debug_info(SpuDebugInfo* out);
// The last event and the count of events since spu_event_reset.
PSX_API uint64_t spu_event_total(void);
PSX_API int spu_event_get(SpuEventRecord* out, int flag);
PSX_API void spu_event_reset(void);

// Debug hooks: silence and lock out voices 0..15 until the end call.
PSX_API void spu_debug_music_quarantine_begin(void);
PSX_API void spu_debug_music_quarantine_end(void);

// Savestate section 9 (SPU_STATE_BYTES) and its digests; section 10 is the
// RAM through spu_ram_copy_out / spu_ram_copy_in, section 23 the CD input.
// A read of section 9 empties the CD input, which section 23 then refills.
PSX_API uint32_t spu_snapshot_bytes(void);
PSX_API void spu_snapshot_write(uint8_t* out);
// 1 when accepted; 0 (nothing changed) for a wrong length or a section whose
// indexes, positions or addresses are out of range.
PSX_API int spu_snapshot_read(const uint8_t* in, uint32_t length);
// CRC-32 of the registers, the voice records and the global fields.
PSX_API void spu_snapshot_part_digests(uint32_t out[3]);
