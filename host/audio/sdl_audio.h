// The SDL audio shim: one audio stream on the default playback device per
// process, fed from a pull callback or by queued data.
//
// Threads: open, close, resume, clear, queue and the lock run on the main
// thread; psx_sdl_audio_feed runs on SDL's audio thread with the stream
// locked. psx_sdl_audio_lock is the lock that guards whatever the pull
// callback reads (the resampling ring). psx_sdl_audio_close destroys the
// stream before it forgets the callback, so the audio thread never calls a
// callback that is gone.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct SDL_AudioStream SDL_AudioStream;

// Fills exactly bytes bytes of buffer.
typedef void (*PsxAudioPullCallback)(void* user, uint8_t* buffer, int32_t bytes);

typedef struct PsxAudioSpec {
  int32_t rate;            // Hz
  uint32_t format;         // an SDL audio format code (0x8010: signed 16-bit little-endian)
  uint8_t channels;
  uint16_t buffer_frames;  // only echoed back
  int32_t has_callback;    // the caller supplies callback
  PsxAudioPullCallback callback;
  void* user;
} PsxAudioSpec;

#define PSX_AUDIO_S16LE 0x8010u
// The feed callback's chunk and local buffer.
#define PSX_SDL_AUDIO_FEED_CHUNK 16384

// Opens the stream (paused) and returns its device id, or 0 when want is
// null, a stream is already open or SDL fails. The result record, when
// given, receives the requested rate, format, channels and buffer frames:
// the stream converts to the device's own format.
PSX_API uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have);
// 0 on success, -1 on failure or with no stream.
PSX_API int32_t psx_sdl_audio_resume(void);
PSX_API void psx_sdl_audio_close(void);
// Drops everything queued in the stream.
PSX_API void psx_sdl_audio_clear(void);
// Bytes queued in the stream; 0 with no stream or on an SDL error.
PSX_API int32_t psx_sdl_audio_queued_size(void);
// Puts bytes into the stream: 0 on success, -1 on failure or with no stream.
PSX_API int32_t psx_sdl_audio_queue(const void* data, int32_t bytes);
// The stream's lock; both do nothing with no stream.
PSX_API void psx_sdl_audio_lock(void);
PSX_API void psx_sdl_audio_unlock(void);
// The stream's get-callback: asks the pull callback for the wanted bytes in
// chunks of at most PSX_SDL_AUDIO_FEED_CHUNK and puts them into the stream.
PSX_API void psx_sdl_audio_feed(void* user, SDL_AudioStream* stream, int additional, int total);
