// The SDL audio shim over one SDL audio stream. See sdl_audio.h.
#include "host/audio/sdl_audio.h"

#include <SDL3/SDL.h>

#include <atomic>

namespace {

struct SdlAudioState {
  // Null means closed. The calls below test it, while the feed works on the stream SDL hands it.
  SDL_AudioStream* stream;
  // Read by the audio thread in psx_sdl_audio_feed, written by the main
  // thread only while no stream is open.
  std::atomic<PsxAudioPullCallback> callback;
  std::atomic<void*> user;
};
SdlAudioState g_shim;

void forget_callback() {
  g_shim.callback.store(nullptr);
  g_shim.user.store(nullptr);
}

}  // namespace

uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have) {
  // A second open is refused before anything is stored, so the running stream keeps its callback.
  if (!want || g_shim.stream) return 0;
  bool pull = want->has_callback && want->callback;
  // Stored before the stream exists, because the feed returns without data when it finds no
  // callback.
  g_shim.callback.store(pull ? want->callback : nullptr);
  g_shim.user.store(pull ? want->user : nullptr);

  SDL_AudioSpec spec;
  spec.format = SDL_AudioFormat(want->format);
  spec.channels = want->channels;
  spec.freq = want->rate;
  // Without a pull callback the stream gets no feed, and sound arrives through
  // psx_sdl_audio_queue.
  SDL_AudioStream* stream =
      SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, pull ? psx_sdl_audio_feed : nullptr, nullptr);
  if (!stream) {
    forget_callback();
    return 0;
  }
  SDL_AudioDeviceID id = SDL_GetAudioStreamDevice(stream);
  if (id == 0) {
    // g_shim.stream is still null here, so psx_sdl_audio_close could not release this stream
    // later.
    SDL_DestroyAudioStream(stream);
    forget_callback();
    return 0;
  }
  g_shim.stream = stream;
  if (have) {
    *have = PsxAudioSpec{};
    have->rate = want->rate;
    have->format = want->format;
    have->channels = want->channels;
    have->buffer_frames = want->buffer_frames;
  }
  return id;
}

int32_t psx_sdl_audio_resume(void) {
  if (!g_shim.stream) return -1;
  return SDL_ResumeAudioStreamDevice(g_shim.stream) ? 0 : -1;
}

void psx_sdl_audio_close(void) {
  if (g_shim.stream) SDL_DestroyAudioStream(g_shim.stream);
  g_shim.stream = nullptr;
  forget_callback();
}

void psx_sdl_audio_clear(void) {
  if (g_shim.stream) SDL_ClearAudioStream(g_shim.stream);
}

int32_t psx_sdl_audio_queued_size(void) {
  if (!g_shim.stream) return 0;
  int queued = SDL_GetAudioStreamQueued(g_shim.stream);
  return queued < 0 ? 0 : queued;
}

int32_t psx_sdl_audio_queue(const void* data, int32_t bytes) {
  if (!g_shim.stream) return -1;
  return SDL_PutAudioStreamData(g_shim.stream, data, bytes) ? 0 : -1;
}

// A close must not fall between lock and unlock, since the unlock would then find no stream.
void psx_sdl_audio_lock(void) {
  if (g_shim.stream) SDL_LockAudioStream(g_shim.stream);
}

void psx_sdl_audio_unlock(void) {
  if (g_shim.stream) SDL_UnlockAudioStream(g_shim.stream);
}

void psx_sdl_audio_feed(void*, SDL_AudioStream* stream, int additional, int) {
  // Aligned so that the callback may write the buffer as 16-bit or wider samples.
  alignas(8) uint8_t chunk[PSX_SDL_AUDIO_FEED_CHUNK];
  int remaining = additional;
  // A request for 40,000 bytes is met in chunks of 16,384, 16,384 and 7,232; zero or less writes
  // nothing.
  while (remaining > 0) {
    PsxAudioPullCallback pull = g_shim.callback.load();
    // With no callback the rest of the request stays unfilled.
    if (!pull) return;
    int n = remaining < PSX_SDL_AUDIO_FEED_CHUNK ? remaining : PSX_SDL_AUDIO_FEED_CHUNK;
    pull(g_shim.user.load(), chunk, n);
    if (!SDL_PutAudioStreamData(stream, chunk, n)) return;
    remaining -= n;
  }
}
