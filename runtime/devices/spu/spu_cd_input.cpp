// The SPU's CD audio input: a ring of 352,800 stereo frames (8 seconds at
// 44,100 Hz) that the CD-ROM controller fills with decoded XA and CD-DA audio
// and the mixer drains one frame per output frame.
//
// Invariants: read and write indexes are below the ring size; fill is the
// number of frames between them. A full ring drops its oldest frames and
// counts them, so the newest audio always gets in. The frames not yet mixed
// are savestate section 23: a u32 count, then the frames oldest first; a
// load puts them back from the start of the ring.
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_core.h"

using namespace spu;

void spu_cd_audio_push(const int16_t* frames, uint32_t count) {
  if (!frames || count == 0) return;
  sync_to_now();
  spu_state_lock();
  CdRing& cd = g_spu.cd;
  const int16_t* src = frames;
  uint32_t n = count;
  if (n > SPU_CD_RING_FRAMES) {
    cd.dropped += n - SPU_CD_RING_FRAMES;
    src += 2 * size_t(n - SPU_CD_RING_FRAMES);
    n = SPU_CD_RING_FRAMES;
  }
  if (cd.fill + n > SPU_CD_RING_FRAMES) {
    uint32_t over = cd.fill + n - SPU_CD_RING_FRAMES;
    cd.dropped += over;
    cd.read = (cd.read + over) % SPU_CD_RING_FRAMES;
    cd.fill -= over;
  }
  // At most two pieces: up to the end of the ring, then from its start.
  uint32_t first = SPU_CD_RING_FRAMES - cd.write;
  if (first > n) first = n;
  memcpy(cd.frames + 2 * size_t(cd.write), src, size_t(first) * 4);
  memcpy(cd.frames, src + 2 * size_t(first), size_t(n - first) * 4);
  cd.write = (cd.write + n) % SPU_CD_RING_FRAMES;
  cd.fill += n;
  cd.pushed += count;
  uint32_t fill = cd.fill;
  spu_state_unlock();
  audio_trace_pcm(1, frames, int32_t(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count));
  audio_trace_event(AUDIO_EVENT_CD_PUSH, int32_t(psx_get_cycle_count()), int32_t(fill));
}

namespace spu {
void cd_ring_clear() { g_spu.cd.read = g_spu.cd.write = g_spu.cd.fill = 0; }
}  // namespace spu

void spu_cd_audio_reset(void) {
  sync_to_now();
  spu_state_lock();
  cd_ring_clear();
  g_spu.cd.pushed = g_spu.cd.dropped = g_spu.cd.underruns = 0;
  spu_state_unlock();
}

uint32_t spu_cd_input_snapshot_bytes(void) {
  spu_state_lock();
  const uint32_t fill = g_spu.cd.fill;
  spu_state_unlock();
  return 4 + fill * 4;
}

void spu_cd_input_snapshot_write(uint8_t* out) {
  if (!out) return;
  spu_state_lock();
  const CdRing& cd = g_spu.cd;
  memcpy(out, &cd.fill, 4);  // little-endian host
  const uint32_t first = cd.fill < SPU_CD_RING_FRAMES - cd.read ? cd.fill : SPU_CD_RING_FRAMES - cd.read;
  memcpy(out + 4, cd.frames + 2 * size_t(cd.read), size_t(first) * 4);
  memcpy(out + 4 + size_t(first) * 4, cd.frames, size_t(cd.fill - first) * 4);
  spu_state_unlock();
}

int spu_cd_input_snapshot_read(const uint8_t* in, uint32_t length) {
  uint32_t fill = 0;
  if (!in || length < 4) return 0;
  memcpy(&fill, in, 4);
  if (fill > SPU_CD_RING_FRAMES || length != 4 + fill * 4) return 0;
  spu_state_lock();
  CdRing& cd = g_spu.cd;
  memcpy(cd.frames, in + 4, size_t(fill) * 4);
  cd.read = 0;
  cd.fill = fill;
  cd.write = fill % SPU_CD_RING_FRAMES;
  spu_state_unlock();
  return 1;
}
