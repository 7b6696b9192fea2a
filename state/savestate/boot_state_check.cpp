// Whether an image's header belongs to this build, BIOS, game and memory
// layout, with every difference named in a comma-separated reason text
// (slot menus show it), and the build's codegen hash the header carries.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "runtime/core/util/checksum.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/disc/game_identity.h"
#include "state/savestate/boot_state.h"

namespace {

// The reason text: tokens after commas, cut at the buffer's end; any
// records that a token was added even when none of it fitted.
struct Reasons {
  char* text;
  size_t size;
  bool any;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    any = true;
    size_t at = strlen(text);
    if (at + 1 >= size) return;
    if (at) {
      text[at++] = ',';
      text[at] = '\0';
    }
    va_list args;
    va_start(args, format);
    vsnprintf(text + at, size - at, format, args);
    va_end(args);
  }
};

}  // namespace

uint32_t boot_state_codegen_hash(void) {
  static const uint32_t hash = crc32_compute(psx_game_identity_manifest_text, strlen(psx_game_identity_manifest_text));
  return hash;
}

int boot_state_check_buffer(const uint8_t* image, size_t length, uint32_t bios_id, uint32_t entry_pc, char* reason,
                            size_t reason_size) {
  if (!reason || reason_size == 0) return 0;
  reason[0] = '\0';
  Reasons r{reason, reason_size, false};
  if (!image || length < BOOT_STATE_HEADER_BYTES) {
    r.add("missing_or_truncated");
    return 0;
  }
  if (length > BOOT_STATE_MAX_BYTES) {
    r.add("too_large");
    return 0;
  }
  BootStateHeader h;
  memcpy(&h, image, sizeof h);
  if (h.magic != BOOT_STATE_MAGIC) r.add("magic=%08X(want %08X)", h.magic, BOOT_STATE_MAGIC);
  if (h.mod_memory_cookie != psx_mod_memory_layout_cookie()) {
    r.add("enhancement_memory_layout");
    return 0;
  }
  if (h.version < BOOT_STATE_VERSION_OLDEST || h.version > BOOT_STATE_VERSION)
    r.add("version=%u(want %u..%u)", h.version, BOOT_STATE_VERSION_OLDEST, BOOT_STATE_VERSION);
  if (h.bios_id != bios_id) r.add("bios=%08X(want %08X)", h.bios_id, bios_id);
  if (h.entry_pc != entry_pc) r.add("entry=%08X(want %08X)", h.entry_pc, entry_pc);
  const uint32_t codegen = boot_state_codegen_hash();
  if (h.codegen_hash != codegen) r.add("codegen_hash=%08X(want %08X)", h.codegen_hash, codegen);
  if (h.abi_tag != BOOT_STATE_ABI_TAG)
    r.add("abi_tag=%d(want %d)", int(h.abi_tag), int(BOOT_STATE_ABI_TAG));
  if (h.codegen_version != BOOT_STATE_CODEGEN_VERSION)
    r.add("codegen_ver=%u(want %u)", h.codegen_version, BOOT_STATE_CODEGEN_VERSION);
  const uint32_t ram = memory_get_ram_size();
  if (h.ram_size != ram) r.add("ram_size=%u(want %u)", h.ram_size, ram);
  const uint32_t profile = memory_developer_ram_enabled() ? 1 : 0;
  if (h.ram_profile != profile) r.add("ram_profile=%u(want %u)", h.ram_profile, profile);
  const PsxGameIdentity* id = psx_game_identity_runtime();
  if (!id) {
    r.add("game_identity_missing");
    return 0;
  }
  if (memcmp(h.game_sha256, id->game_sha256, 32) != 0) r.add("game_sha256");
  if (memcmp(h.manifest_sha256, id->manifest_sha256, 32) != 0) r.add("manifest_sha256");
  return r.any ? 0 : 1;
}
