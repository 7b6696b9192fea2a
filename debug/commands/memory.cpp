// CPU and memory commands: the registered CPU record's registers, guest
// memory read and written through the guest bus (so I/O addresses reach the
// device registers), and the kernel bless statistics.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/commands/commands.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/memory.h"

namespace {

// Answers debugger requests about CPU registers, guest memory and kernel bless counters with JSON
// replies that carry the request's id. A handler parses its arguments from the request line, turns
// a bad one into an error reply and returns early. Replies whose length varies are formatted into
// a heap block, sent and freed; short fixed ones go straight through debug_server_send_fmt. The
// handlers keep nothing between requests.
constexpr size_t kWriteHexCapacity = 8196;
// 8192 digits make 4096 bytes, the 0x1000 of the error text. The buffer is four characters larger,
// which leaves room for the terminator and for a string slightly over the limit to be measured and
// refused.
constexpr size_t kWriteHexMax = 8192;

}  // namespace

void debug_cmd_get_registers(int32_t id, const char*) {
  const PsxCpuContext* c = debug_cpu_ptr;
  if (!c) return debug_reply_error(id, "no cpu");
  constexpr size_t kBlock = 4096;
  char* text = static_cast<char*>(malloc(kBlock));
  if (!text) return debug_reply_error(id, "alloc failed");
  int n = snprintf(text, kBlock, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id,
                   static_cast<unsigned long long>(psx_core::host_frame_count()));
  // A register takes 12 characters, 13 with its comma, so 32 of them need 415 of the 4096 bytes. n
  // carries the write position on to the tail below.
  for (int r = 0; r < 32; ++r) n += snprintf(text + n, kBlock - size_t(n), r ? ",\"0x%08X\"" : "\"0x%08X\"", c->gpr[r]);
  snprintf(text + n, kBlock - size_t(n),
           "],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
           "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
           c->hi, c->lo, c->cop0[PSX_COP0_SR], c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], i_stat, i_mask,
           c->pending_pc);
  debug_server_send_line(text);
  free(text);
}

// read_ram and dump_ram. A negative len, or one beyond 32 bits (which the
// int form would wrap to a small or negative one), is refused rather than
// read as one byte.
void debug_cmd_read_ram(int32_t id, const char* line) {
  uint32_t addr;
  if (!debug_arg_hex(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
  int64_t asked = 1;
  debug_arg_int64(line, "len", &asked);
  if (asked < 0 || asked > INT32_MAX) return debug_reply_error(id, "len out of range");
  int32_t len = asked == 0 ? 1 : int32_t(asked);
  if (uint32_t(len) > memory_get_ram_size()) len = int32_t(memory_get_ram_size());
  // Two digits a byte plus 256 for the fixed text: len 16 gives 288. The clamp above bounds this
  // allocation by the RAM size.
  const size_t size = 2 * size_t(len) + 256;
  char* text = static_cast<char*>(malloc(size));
  if (!text) return debug_reply_error(id, "alloc failed");
  static const char kHex[] = "0123456789abcdef";
  int n = snprintf(text, size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
  char* p = text + n;
  for (int32_t i = 0; i < len; ++i) {
    // The sum is unsigned, so a range that passes 0xFFFFFFFF continues at 0. The high digit goes
    // first: 0x3F becomes 3, then f.
    const uint32_t byte = psx_read_byte(addr + uint32_t(i));
    *p++ = kHex[(byte >> 4) & 15];
    *p++ = kHex[byte & 15];
  }
  // Three bytes: the quote, the brace and the terminating zero, which the digit loop does not
  // write.
  memcpy(p, "\"}", 3);
  debug_server_send_line(text);
  free(text);
}

void debug_cmd_write_ram(int32_t id, const char* line) {
  uint32_t addr;
  if (!debug_arg_hex(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
  char* hex = static_cast<char*>(malloc(kWriteHexCapacity));
  if (!hex) return debug_reply_error(id, "alloc failed");
  if (debug_arg_text(line, "hex", kWriteHexCapacity, hex)) {
    const size_t n = strlen(hex);
    // Points at string literals, so it stays valid after hex is freed below.
    const char* error = nullptr;
    if (n < 2 || n % 2)
      error = "hex length must be even and at least 2";
    else if (n > kWriteHexMax)
      error = "hex too long (max 0x1000 bytes)";
    // Each pair is written as soon as it is decoded. A bad digit therefore ends the loop with the
    // bytes before it already in guest memory: 12zz writes 0x12, then reports the error.
    for (size_t i = 0; !error && i < n / 2; ++i) {
      const int hi = debug_hex_digit(hex[2 * i]), lo = debug_hex_digit(hex[2 * i + 1]);
      if (hi < 0 || lo < 0)
        error = "non-hex character in hex";
      else
        psx_write_byte(addr + uint32_t(i), uint8_t(hi << 4 | lo));
    }
    free(hex);
    if (error) return debug_reply_error(id, error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    return;
  }
  free(hex);
  uint32_t val;
  if (!debug_arg_hex(line, "val", &val)) return debug_reply_error(id, "missing val");
  // Reached when no hex text was taken: a single byte is written, the low eight bits of val, so
  // 0x1234 stores 0x34.
  psx_write_byte(addr, uint8_t(val));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_mem_words(int32_t id, const char* line) {
  uint32_t addr;
  if (!debug_arg_hex(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
  int32_t count = debug_arg_int(line, "count", 16);
  count = count < 1 ? 1 : count > 256 ? 256 : count;
  // 13 characters a word with its comma, 96 for the rest; the largest count, 256, gives 3424
  // bytes.
  const size_t size = 96 + size_t(count) * 13;
  char* text = static_cast<char*>(malloc(size));
  if (!text) return debug_reply_error(id, "oom");
  int n = snprintf(text, size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
  for (int32_t i = 0; i < count; ++i)
    n += snprintf(text + n, size - size_t(n), i ? ",\"0x%08X\"" : "\"0x%08X\"", psx_read_word(addr + 4 * uint32_t(i)));
  snprintf(text + n, size - size_t(n), "]}");
  debug_server_send_line(text);
  free(text);
}

void debug_cmd_kernel_bless(int32_t id, const char*) {
  // Some reply names differ from the fields: entries is bodies, clean is blessed, mismatch is
  // rejected.
  PsxKernelBlessStats s;
  psx_kernel_bless_stats(&s);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
      "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
      id, static_cast<unsigned long long>(s.bodies), static_cast<unsigned long long>(s.blessed),
      static_cast<unsigned long long>(s.rejected), static_cast<unsigned long long>(s.native_hits),
      static_cast<unsigned long long>(s.verifications), static_cast<unsigned long long>(s.invalidations),
      static_cast<unsigned long long>(s.patch_ranges), static_cast<unsigned long long>(s.patch_skips));
}
