/* The tune (see sound.h). The samples sound at 1378.125 Hz at pitch 0x1000,
   so A4 (440 Hz) is pitch 1308; the tune opens with A4 alone on the lead
   for 40 frames, then loops its melody over a bass line. Every note rises
   from silence and falls back to it: the envelope's attack takes about
   13 ms, and a voice is keyed off on the last frame of its note so that its
   release (about 12 ms) has ended before the next key-on restarts the
   envelope from zero. */
#include "sound.h"

#include "hw.h"
#include "samples.h"

#define SPU_SAMPLES 0x1000 /* SPU RAM byte address of the samples */
#define REST 127
#define INTRO 40

typedef struct Note {
  int8_t semitone; /* from A4; REST for silence */
  uint8_t frames;
} Note;

static const Note kMelody[] = {
    {REST, 8}, {3, 12}, {7, 12}, {12, 24}, {10, 12}, {7, 12}, {5, 12}, {3, 24},
    {REST, 8}, {0, 12}, {3, 12}, {7, 24},  {5, 12},  {3, 12}, {2, 12}, {0, 24},
};
static const Note kBass[] = {{-12, 48}, {-16, 48}, {-9, 48}, {-14, 48}};

/* 2^(n/12) in 4.12 fixed point. */
static const uint16_t kSemitone[12] = {4096, 4340, 4598, 4871, 5161, 5468, 5793, 6137, 6502, 6889, 7298, 7732};

static uint32_t pitch(int semitone) {
  int octave = 0;
  while (semitone < 0) semitone += 12, --octave;
  while (semitone >= 12) semitone -= 12, ++octave;
  uint32_t p = 1308u * kSemitone[semitone] >> 12;
  return octave >= 0 ? p << octave : p >> -octave;
}

static void wait_spu(uint16_t mask, uint16_t value) {
  for (int spins = 0; (SPU_STAT & mask) != value && spins < 100000; ++spins) {
  }
}

static void upload(void) {
  SPU_CNT = SPU_CNT_ON;
  wait_spu(0x3F, 0);
  SPU_TRANSFER_CTRL = 0x0004;
  SPU_TRANSFER_ADDR = SPU_SAMPLES / 8;
  SPU_CNT = SPU_CNT_ON | SPU_CNT_DMA_WRITE;
  wait_spu(0x30, 0x20);
  D_MADR(DMA_SPU) = (uint32_t)kDemoSamples;
  D_BCR(DMA_SPU) = (uint32_t)(sizeof kDemoSamples / 64) << 16 | 16u;
  D_CHCR(DMA_SPU) = 0x01000201;
  for (int spins = 0; (D_CHCR(DMA_SPU) & CHCR_BUSY) && spins < 1000000; ++spins) {
  }
  SPU_CNT = SPU_CNT_ON;
  wait_spu(0x3F, 0);
}

static void voice_setup(int v, int sample, uint16_t volume) {
  SPU_VOICE(v, SPU_V_VOL_L) = volume;
  SPU_VOICE(v, SPU_V_VOL_R) = volume;
  SPU_VOICE(v, SPU_V_START) = (uint16_t)((SPU_SAMPLES + sample * DEMO_SAMPLE_BYTES) / 8);
  SPU_VOICE(v, SPU_V_ADSR1) = 0x20FF; /* linear attack of 56 a sample, slowest decay, full sustain level */
  SPU_VOICE(v, SPU_V_ADSR2) = 0x5FC8; /* sustain held, linear release of 64 a sample */
}

void sound_init(void) {
  DPCR |= DPCR_ON(DMA_SPU);
  SPU_CNT = 0;
  SPU_MAIN_VOL_L = 0;
  SPU_MAIN_VOL_R = 0;
  SPU_KOFF_LO = 0xFFFF;
  SPU_KOFF_HI = 0x00FF;
  SPU_PMON_LO = 0;
  SPU_NON_LO = 0;
  SPU_EON_LO = 0;
  SPU_REVERB_VOL_L = 0;
  SPU_REVERB_VOL_R = 0;
  SPU_CD_VOL_L = 0;
  SPU_CD_VOL_R = 0;
  upload();
  voice_setup(0, 0, 0x2800);
  voice_setup(1, 1, 0x2000);
  SPU_MAIN_VOL_L = 0x3FFF;
  SPU_MAIN_VOL_R = 0x3FFF;
}

/* The note of a looping sequence at tick t: its index, whether it starts
   at t and whether t is its last tick. */
static int note_at(const Note* seq, int count, uint32_t t, int* starts, int* ends) {
  *starts = *ends = 0;
  uint32_t total = 0;
  for (int i = 0; i < count; ++i) total += seq[i].frames;
  t %= total;
  for (int i = 0; i < count; ++i) {
    if (t < seq[i].frames) {
      *starts = t == 0;
      *ends = t + 1 == seq[i].frames;
      return i;
    }
    t -= seq[i].frames;
  }
  return 0;
}

static void release(int v) { SPU_KOFF_LO = (uint16_t)(1u << v); }

static void play(int v, int semitone) {
  if (semitone == REST) {
    release(v);
    return;
  }
  SPU_VOICE(v, SPU_V_PITCH) = (uint16_t)pitch(semitone);
  SPU_KON_LO = (uint16_t)(1u << v);
}

int sound_step(uint32_t frame) {
  if (frame < INTRO) {
    if (frame == 0) play(0, 0);
    if (frame == INTRO - 1) release(0);
    return 12;
  }
  int starts = 0, ends = 0;
  const Note* lead = &kMelody[note_at(kMelody, sizeof kMelody / sizeof kMelody[0], frame - INTRO, &starts, &ends)];
  if (starts) play(0, lead->semitone);
  if (ends) release(0);
  const Note* bass = &kBass[note_at(kBass, sizeof kBass / sizeof kBass[0], frame - INTRO, &starts, &ends)];
  if (starts) play(1, bass->semitone);
  if (ends) release(1);
  return lead->semitone == REST ? -1 : lead->semitone + 12;
}
