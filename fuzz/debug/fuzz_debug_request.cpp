// The debug server's handling of a request from the network: the input is
// cut into TCP chunks (their sizes taken from the first byte) and framed
// into a line, which must not depend on the cut; the line then goes through
// the command name and id, every value form over the keys the commands
// read (paths with their escapes decoded among them, numbers read or
// refused), the sequence window and the JSON escape, each checked against
// the limits it promises.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "debug/protocol/json_text.h"
#include "debug/protocol/line_framing.h"
#include "debug/protocol/request_args.h"

namespace {

const char* const kKeys[] = {
    "cmd",   "id",     "addr",   "len",     "hex",     "val",     "count", "buttons", "frames", "lx",
    "ly",    "rx",     "ry",     "enable",  "lo",      "hi",      "record_only", "window", "raw", "seq_lo",
    "seq_hi", "addr_lo", "addr_hi", "path", "n",       "pcs",     "frame", "start",   "end",    "reset",
    "arm",   "x",      "y",      "w",       "h",       "slot",    "byte_seq", "before", "after", "",
};
const size_t kCapacities[] = {1, 16, 32, 40, 64, 256, 512, 8196};

void check(bool ok) {
  if (!ok) abort();
}

// A numeric reader reads or refuses, naming a key that fits its record.
template <typename Read>
void numeric(Read read) {
  try {
    read();
  } catch (const DebugArgRefusal& refusal) {
    check(strlen(refusal.key) < sizeof refusal.key);
  }
}

void frame(const uint8_t* data, size_t size, size_t step, DebugLineFramer& f) {
  for (size_t at = 0; at < size && !f.complete; at += step)
    debug_frame_feed(f, reinterpret_cast<const char*>(data) + at, size - at < step ? size - at : step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + data[0] % 61;
  ++data;
  --size;
  static DebugLineFramer whole, cut;
  whole = DebugLineFramer{};
  cut = DebugLineFramer{};
  frame(data, size, size ? size : 1, whole);
  frame(data, size, step, cut);
  check(whole.complete == cut.complete && whole.too_long == cut.too_long);
  if (!whole.complete || whole.too_long) return 0;  // a line too long is refused unread
  check(whole.length == cut.length && strcmp(whole.text, cut.text) == 0);
  check(whole.length < DEBUG_REQUEST_BYTES && !memchr(whole.text, '\n', whole.length));
  const char* line = whole.text;

  debug_line_is_ping(line);
  char name[64];
  debug_request_name(line, name);
  check(strlen(name) < sizeof name);
  debug_request_id(line);
  static char text[8196];
  for (const char* key : kKeys) {
    uint32_t hex;
    uint64_t num;
    int64_t wide;
    double decimal;
    numeric([&] { debug_arg_int(line, key, -1); });
    numeric([&] { debug_arg_int64(line, key, &wide); });
    numeric([&] { debug_arg_hex(line, key, &hex); });
    numeric([&] { debug_arg_num(line, key, &num); });
    numeric([&] { debug_arg_decimal(line, key, &decimal); });
    for (size_t capacity : kCapacities) {
      if (debug_arg_text(line, key, capacity, text)) check(strlen(text) < capacity);
      // A decoded path fits whole or is refused, and is empty unless ok.
      if (debug_arg_path(line, key, capacity, text) == DEBUG_PATH_OK) check(strlen(text) < capacity);
      else check(text[0] == '\0');
    }
  }
  numeric([&] {
    DebugSeqWindow w;
    debug_arg_seq_window(line, size * 1000003u, &w);
    check(w.count >= 1 && w.count <= 2048);
  });

  char escaped[DEBUG_JSON_ESCAPE_BYTES];
  const size_t n = debug_json_escape(escaped, line);
  check(n < DEBUG_JSON_ESCAPE_BYTES && strlen(escaped) == n);
  for (size_t i = 0; i < n; ++i) {
    check(static_cast<unsigned char>(escaped[i]) >= 0x20);
    if (escaped[i] == '\\') {
      check(i + 1 < n);
      ++i;
    } else {
      check(escaped[i] != '"');
    }
  }
  return 0;
}
