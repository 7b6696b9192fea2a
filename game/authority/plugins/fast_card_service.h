// The fast card service's expected BIOS code words. The build data gives
// them (empty by default, so neither row matches); tests configure a row
// with fixture words in their place.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// The expected words of row 0 (SCPH-1001) or 1 (OpenBIOS): a null list puts
// the build data back. A list whose count is not the row's code word count
// never matches. The words must outlive their use.
PSX_API void orvandale_fast_card_service_set_code_words(uint32_t row, const uint32_t* words, uint32_t count);
