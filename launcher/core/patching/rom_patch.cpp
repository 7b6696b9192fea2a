// The patch appliers (see rom_patch.h).
//
// IPS: "PATCH" (3-byte offsets, end marker "EOF") or "IPS32" (4-byte
// offsets, "EEOF"); records of offset, 2-byte size and data, a size of 0
// being a run (2-byte length, one fill byte); big-endian numbers. The output
// starts as the source and grows, zero-filled, to the end of every record;
// a patch that ends at a record boundary without its marker is complete.
//
// BPS: "BPS1", source, target and metadata sizes as variable-length
// numbers, actions, and a footer of three little-endian CRC-32s (source,
// target, patch but its last 4 bytes). An action's length is (v >> 2) + 1,
// its mode v & 3: source read, target read, source copy, target copy; the
// copies first move their own relative offset by a signed number.
#include "launcher/core/patching/rom_patch.h"

#include <stdlib.h>
#include <string.h>

#include "launcher/core/patching/launcher_checksums.h"

namespace {

// A growing output buffer; false when a size would pass the limit or
// memory runs out.
struct Output {
  uint8_t* data = nullptr;
  uint64_t size = 0, room = 0;
  ~Output() { free(data); }
  bool reserve(uint64_t want) {
    if (want > ROM_PATCH_MAX_OUTPUT) return false;
    if (want <= room) return true;
    uint64_t grown = room ? room : 4096;
    while (grown < want) grown *= 2;
    if (grown > ROM_PATCH_MAX_OUTPUT) grown = ROM_PATCH_MAX_OUTPUT;
    uint8_t* moved = static_cast<uint8_t*>(realloc(data, size_t(grown)));
    if (!moved) return false;
    data = moved;
    room = grown;
    return true;
  }
  void hand_over(uint8_t** out, size_t* out_size) {
    *out = data;
    *out_size = size_t(size);
    data = nullptr;
  }
};

uint64_t read_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool magic(const uint8_t* patch, size_t size, const char* text) {
  const size_t n = strlen(text);
  return size >= n && memcmp(patch, text, n) == 0;
}

// A BPS number at *pos, ending before end: at most 10 bytes, no overflow.
bool bps_number(const uint8_t* patch, uint64_t end, uint64_t* pos, uint64_t* value) {
  uint64_t data = 0, shift = 1;
  for (int i = 0; i < 10; ++i) {
    if (*pos >= end) return false;
    const uint8_t x = patch[(*pos)++];
    uint64_t part;
    if (__builtin_mul_overflow(uint64_t(x & 0x7F), shift, &part) || __builtin_add_overflow(data, part, &data))
      return false;
    if (x & 0x80) {
      *value = data;
      return true;
    }
    if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(data, shift, &data))
      return false;
  }
  return false;
}

// Moves a relative offset by a BPS signed number.
bool bps_move(const uint8_t* patch, uint64_t end, uint64_t* pos, int64_t* offset) {
  uint64_t n;
  if (!bps_number(patch, end, pos, &n)) return false;
  const int64_t magnitude = int64_t(n >> 1);
  return !__builtin_add_overflow(*offset, (n & 1) ? -magnitude : magnitude, offset);
}

bool bps_guards(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                uint8_t** out, size_t* out_size) {
  return out && out_size && (source || source_size == 0) && patch && patch_size > 18 &&
         magic(patch, patch_size, "BPS1");
}

int bps_run(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
            size_t* out_size) {
  const uint64_t footer = patch_size - 12;
  if (valethui_crc32_compute(patch, patch_size - 4) != read_le32(patch + patch_size - 4)) return 0;
  if (valethui_crc32_compute(source, source_size) != read_le32(patch + footer)) return 0;
  uint64_t pos = 4, given_source, target_size, metadata;
  if (!bps_number(patch, footer, &pos, &given_source) || !bps_number(patch, footer, &pos, &target_size) ||
      !bps_number(patch, footer, &pos, &metadata))
    return 0;
  if (given_source != source_size || metadata > footer - pos) return 0;
  pos += metadata;
  if (target_size > ROM_PATCH_MAX_OUTPUT) return 0;

  uint8_t* target = static_cast<uint8_t*>(malloc(target_size ? size_t(target_size) : 1));
  if (!target) return 0;
  uint64_t done = 0;
  int64_t source_rel = 0, target_rel = 0;
  bool ok = true;
  while (ok && done < target_size) {
    uint64_t action = 0;
    ok = bps_number(patch, footer, &pos, &action);
    const uint64_t length = (action >> 2) + 1;
    ok = ok && length <= target_size - done;
    if (!ok) break;
    switch (action & 3) {
      case 0:  // source read
        ok = done + length <= source_size;
        if (ok) memcpy(target + done, source + done, size_t(length));
        break;
      case 1:  // target read
        ok = length <= footer - pos;
        if (ok) memcpy(target + done, patch + pos, size_t(length));
        pos += ok ? length : 0;
        break;
      case 2:  // source copy
        ok = bps_move(patch, footer, &pos, &source_rel);
        for (uint64_t i = 0; ok && i < length; ++i, ++source_rel) {
          ok = source_rel >= 0 && uint64_t(source_rel) < source_size;
          if (ok) target[done + i] = source[source_rel];
        }
        break;
      default:  // target copy: overlapping copies repeat earlier output
        ok = bps_move(patch, footer, &pos, &target_rel);
        for (uint64_t i = 0; ok && i < length; ++i, ++target_rel) {
          ok = target_rel >= 0 && uint64_t(target_rel) < done + i;
          if (ok) target[done + i] = target[target_rel];
        }
        break;
    }
    done += ok ? length : 0;
  }
  ok = ok && pos == footer &&
       valethui_crc32_compute(target, size_t(target_size)) == read_le32(patch + footer + 4);
  if (!ok) {
    free(target);
    return 0;
  }
  *out = target;
  *out_size = size_t(target_size);
  return 1;
}

}  // namespace

int ips_detect_format(const uint8_t* patch, size_t size) {
  if (!patch || size < 4) return ROM_PATCH_UNKNOWN;
  if (size >= 5 && magic(patch, size, "PATCH")) return ROM_PATCH_IPS;
  if (size >= 5 && magic(patch, size, "IPS32")) return ROM_PATCH_IPS32;
  if (magic(patch, size, "BPS1")) return ROM_PATCH_BPS;
  return ROM_PATCH_UNKNOWN;
}

int ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
              size_t* out_size) {
  if (!out || !out_size || (!source && source_size) || !patch || patch_size <= 4) return 0;
  const bool ips32 = magic(patch, patch_size, "IPS32");
  if (!ips32 && !magic(patch, patch_size, "PATCH")) return 0;
  if (patch_size < (ips32 ? 9u : 8u)) return 0;
  const char* marker = ips32 ? "EEOF" : "EOF";
  const uint64_t marker_length = ips32 ? 4 : 3, offset_length = marker_length;

  Output o;
  if (!o.reserve(source_size ? source_size : 4096)) return 0;
  if (source_size) memcpy(o.data, source, source_size);
  o.size = source_size;
  uint64_t pos = 5;
  while (pos + marker_length <= patch_size) {
    if (memcmp(patch + pos, marker, size_t(marker_length)) == 0) break;
    const uint64_t offset = read_be(patch + pos, int(offset_length));
    pos += offset_length;
    if (pos + 2 > patch_size) return 0;
    uint64_t length = read_be(patch + pos, 2);
    pos += 2;
    const bool run = length == 0;
    if (run) {
      if (pos + 3 > patch_size) return 0;
      length = read_be(patch + pos, 2);
    } else if (pos + length > patch_size) {
      return 0;
    }
    const uint64_t end = offset + length;
    if (!o.reserve(end)) return 0;
    if (end > o.size) {
      memset(o.data + o.size, 0, size_t(end - o.size));
      o.size = end;
    }
    if (run) {
      memset(o.data + offset, patch[pos + 2], size_t(length));
      pos += 3;
    } else {
      memcpy(o.data + offset, patch + pos, size_t(length));
      pos += length;
    }
  }
  o.hand_over(out, out_size);
  return 1;
}

int bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
              size_t* out_size) {
  if (!bps_guards(source, source_size, patch, patch_size, out, out_size)) return 0;
  return bps_run(source, source_size, patch, patch_size, out, out_size);
}

int rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                    uint8_t** out, size_t* out_size) {
  if (ips_detect_format(patch, patch_size) == ROM_PATCH_BPS)
    return bps_apply(source, source_size, patch, patch_size, out, out_size);
  return ips_apply(source, source_size, patch, patch_size, out, out_size);
}
