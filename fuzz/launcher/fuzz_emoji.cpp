// Fuzz target of the emoji scanner over the text other players' names and
// chat carry. Every found sequence lies inside the text and after the start,
// is not empty, and scanning on from its end moves forward.
#include <stdint.h>
#include <stdlib.h>

#include "launcher/core/util/emoji.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0, offset = 0, length = 0;
  while (valeth_emoji_scan(text, size, start, &offset, &length)) {
    if (offset < start || length == 0 || offset + length > size) abort();
    start = offset + length;
  }
  return 0;
}
