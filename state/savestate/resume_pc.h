// The guest PC a capture taken at a safe point resumes at. The interrupt
// check's poll knows the resume PC of its own point (the hint); the
// candidates after it are the places the runtime last recorded. Savestate
// slots and rewind pick from them in this order: the interpreter's safe
// resume PC while a snapshot site is active, the hint, the context's
// pending PC, the compiled interrupt resume PC, the last interrupt-check
// PC, the rollback layer's sticky PC, r31.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"

struct StateResumeCandidates {
  uint32_t hint, cpu, compiled, last, sticky, ra;
  uint32_t chosen;  // 0 none
};

// A PC the loader may resume at: aligned, dispatchable, in RAM at its own
// address (not a mirror above the RAM size) or in the BIOS ROM, through
// KUSEG, KSEG0 or KSEG1, and none of the start of RAM, the exception vector
// in RAM or the one in ROM.
bool state_pc_resumable(uint32_t pc);

// Whether a resumable pc lies where a machine with this dirty-page bitmap
// keeps code: the ROM and RAM below the overlay region floor (the kernel,
// the shell, the game's text) always; at or above the floor only the
// game's text, a translated overlay's code or a page that received code at
// run time (its dirty bit). Elsewhere there (the heap, the stack) the
// dispatch stops the run when no overlay loader is set up; a set-up loader
// leaves what lies there to the interpreter, as it does code the CPU copied
// in, which leaves no mark, so such a point is kept.
bool state_pc_holds_code(uint32_t pc, const uint32_t* dirty_words, uint32_t dirty_count);

// The first candidate that is non-zero in its low 31 bits, aligned,
// dispatchable and no exception vector; with exclude_ram_start also not
// 0x80000000. A null context gives 0 for its two candidates.
StateResumeCandidates state_pick_resume_pc(const PsxCpuContext* ctx, uint32_t hint, bool exclude_ram_start);
