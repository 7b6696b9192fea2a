/* The demo's scene record: the few words where the game keeps its module
   and field state, so that what reads a running game's scene (replay
   checkpoints, the record's stop field, the boot lifecycle) has something
   to read on the demo too. */
#pragma once

#include <stdint.h>

/* The record's words; the demo's image must stay below the scene pointer. */
#define FIELD_MODULE_WORD 0x8006FAF0u    /* 4 while a field runs */
#define FIELD_SCENE_POINTER 0x800B0078u  /* aligned pointer to the scene's data */
#define FIELD_ID_HALF 0x8006F94Eu        /* field id; bit 10 marks it invalid */
#define FIELD_REQUESTED_MODULE 0x80018088u
#define FIELD_ACTIVE_MODULE 0x800592C0u

#define FIELD_FIRST 1
#define FIELD_SECOND 2

/* Clears the record: no module requested or active, no field. */
void field_init(void);
/* Steps the record for this frame: the boot lifecycle over the first
   frames (requested 1, active 1, then 0 and 0xFFFFFFFF, two frames each),
   then the first field, and the second once stream_read is set. */
void field_step(uint32_t frame, int stream_read);
