// Storage of the cycle batch that the inline helpers of generated code keep
// (see guest_inline.h for the rules). Guest thread only.
#include "runtime/core/guest_inline.h"

PSX_DEFINE uint32_t g_psx_cyc_batch = 0;
PSX_DEFINE uint32_t g_psx_cyc_batch_limit = 0;
PSX_DEFINE uint32_t* g_psx_cyc_local_acc = nullptr;
PSX_DEFINE int32_t g_psx_cyc_bb_defer = 0;
