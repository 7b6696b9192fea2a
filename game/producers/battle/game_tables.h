/* Tables of the game's own that several battle producers read.
 *
 * Valid C and C++. */
#pragma once

/* 4,096 words of s16 sine (low half) and s16 cosine (high half), one per
 * angle step of 1/4096 turn, at the word index angle AND 0xFFF. */
#define OD_RENDER_GAME_SINE_TABLE 0x800523F0u
