// Interrupt and exception delivery as other modules ask about it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Non-zero while a guest exception handler runs.
PSX_API uint32_t psx_get_in_exception(void);
// Guest PC at which compiled code resumes after the pending interrupt; 0 none.
PSX_API uint32_t psx_compiled_irq_resume_pc(void);
// Guest PC of the most recent interrupt check; 0 none.
PSX_API uint32_t psx_last_irq_check_pc(void);
