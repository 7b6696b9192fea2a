// The ".ranges" manifest parser and the shard file-name form (see
// overlay_manifest.h).
#include "runtime/core/overlays/overlay_manifest.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/input_file.h"

namespace {

constexpr uint32_t kWindowLo = 0x80000000u, kWindowHi = 0x807FFFFFu;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line being read field by field.
struct Cursor {
  const char* p;
  const char* end;
  void skip() {
    while (p < end && blank(*p)) ++p;
  }
  bool at_field_end() const { return p == end || blank(*p); }
  // Up to max hex digits (at least one), ending at a blank or the line end.
  bool hex(int max, uint64_t* out) {
    skip();
    uint64_t v = 0;
    int n = 0;
    while (p < end && n < max && hex_value(*p) >= 0) v = v << 4 | uint64_t(hex_value(*p++)), ++n;
    if (n == 0 || !at_field_end()) return false;
    *out = v;
    return true;
  }
  bool hex32(uint32_t* out) {
    uint64_t v;
    if (!hex(8, &v)) return false;
    *out = uint32_t(v);
    return true;
  }
  // Exactly 64 upper-case hex digits.
  bool digest(uint8_t out[32]) {
    skip();
    if (end - p < 64) return false;
    for (int i = 0; i < 64; ++i) {
      const char c = p[i];
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    for (int i = 0; i < 32; ++i) out[i] = uint8_t(hex_value(p[2 * i]) << 4 | hex_value(p[2 * i + 1]));
    p += 64;
    return at_field_end();
  }
  bool done() {
    skip();
    return p == end;
  }
};

bool inside_ram(uint32_t address, uint32_t length, uint32_t ram_size) {
  const uint32_t phys = address & 0x1FFFFFFFu;
  return phys < ram_size && length <= ram_size - phys;
}

bool grow(OverlayManifest* m) {
  if (m->count < m->capacity) return true;
  const int32_t cap = m->capacity ? m->capacity * 2 : 1024;
  void* p = realloc(m->records, sizeof(OverlayManifestRecord) * size_t(cap));
  if (!p) return false;
  m->records = static_cast<OverlayManifestRecord*>(p);
  m->capacity = cap;
  return true;
}

bool parse_record(char tag, Cursor& c, OverlayManifest* m, uint32_t ram_size) {
  switch (tag) {
    case 'A': {
      OverlayArtifactRecord& a = m->artifact;
      if (a.artifact_present) return false;
      if (!c.hex32(&a.address) || !c.hex32(&a.size) || !c.digest(a.artifact_sha256)) return false;
      if (a.address < kWindowLo || a.address > kWindowHi || a.size == 0 || !inside_ram(a.address, a.size, ram_size))
        return false;
      a.artifact_present = 1;
      return c.done();
    }
    case 'F': {
      uint32_t entry, crc;
      if (!c.hex32(&entry) || !c.hex32(&crc) || !c.done() || !grow(m)) return false;
      OverlayManifestRecord& r = m->records[m->count++];
      memset(&r, 0, sizeof r);
      r.entry = (entry & 0x1FFFFFFFu) | 0x80000000u;
      r.crc = crc;
      r.present = 1;
      return true;
    }
    case 'R': {
      uint32_t start, len;
      if (!c.hex32(&start) || !c.hex32(&len) || !c.done() || len == 0) return false;
      if (m->count == 0) return true;  // before the first function: ignored
      OverlayManifestRecord& r = m->records[m->count - 1];
      if (r.range_count >= OVERLAY_MANIFEST_MAX_RANGES) return false;
      r.range_start[r.range_count] = start;
      r.range_len[r.range_count] = len;
      ++r.range_count;
      return true;
    }
    case 'I':
      if (m->has_identity) return false;
      if (!c.digest(m->identity.game_sha256) || !c.digest(m->identity.manifest_sha256) || !c.done()) return false;
      m->has_identity = 1;
      return true;
    case 'P': {
      uint64_t v;
      if (m->has_pair || !c.hex(16, &v) || !c.done()) return false;
      m->pair_id = v;
      m->has_pair = 1;
      return true;
    }
    case 'V':
      if (m->artifact.variant_present || !c.digest(m->artifact.variant_sha256) || !c.done()) return false;
      m->artifact.variant_present = 1;
      return true;
  }
  return false;
}

const char kProvenance[] = "# corvane overlay provenance ";

bool parse_line(const char* p, const char* end, OverlayManifest* m, bool* seen_header, uint32_t ram_size) {
  const size_t n = size_t(end - p), hl = sizeof kProvenance - 1;
  if (n >= hl && memcmp(p, kProvenance, hl) == 0) {
    const char* rest = p + hl;
    const size_t rn = n - hl;
    int v = -1;
    if (rn == 9 && memcmp(rest, "hosted-v1", 9) == 0) v = 1;
    if (rn == 9 && memcmp(rest, "orphan-v1", 9) == 0) v = 2;
    m->provenance = *seen_header ? -1 : v;
    *seen_header = true;
    return true;
  }
  Cursor c{p, end};
  c.skip();
  if (c.p == end) return true;
  const char tag = *c.p;
  if (!strchr("AFIPRV", tag)) return true;
  ++c.p;
  if (!c.at_field_end()) return true;  // not a record: some other word
  return parse_record(tag, c, m, ram_size);
}

bool records_acceptable(const OverlayManifest* m, uint32_t ram_size) {
  if (m->count <= 0 || !overlay_manifest_record_valid(&m->records[m->count - 1], ram_size)) return false;
  for (int32_t i = 0; i < m->count; ++i) {
    const OverlayManifestRecord& r = m->records[i];
    if (r.range_count < 1) return false;
    bool entry_inside = false;
    for (int32_t k = 0; k < r.range_count; ++k) {
      if (!inside_ram(r.range_start[k], r.range_len[k], ram_size)) return false;
      const uint32_t s = r.range_start[k] & 0x1FFFFFFFu, e = r.entry & 0x1FFFFFFFu;
      entry_inside = entry_inside || (e >= s && e - s < r.range_len[k]);
    }
    if (!entry_inside) return false;
  }
  // Duplicate entries: sort a copy of the entry list.
  const size_t n = size_t(uint32_t(m->count));
  uint32_t* entries = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * n));
  if (!entries) return false;
  for (int32_t i = 0; i < m->count; ++i) entries[i] = m->records[i].entry;
  qsort(entries, n, sizeof(uint32_t), [](const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
  bool unique = true;
  for (int32_t i = 1; i < m->count && unique; ++i) unique = entries[i] != entries[i - 1];
  free(entries);
  return unique;
}

}  // namespace

int overlay_manifest_record_valid(const OverlayManifestRecord* r, uint32_t ram_size) {
  if (!r || !r->present || r->range_count < 1 || r->range_count > OVERLAY_MANIFEST_MAX_RANGES) return 0;
  if (r->entry < kWindowLo || r->entry > kWindowHi || (r->entry & 3) || !inside_ram(r->entry, 4, ram_size)) return 0;
  bool entry_inside = false;
  for (int32_t i = 0; i < r->range_count; ++i) {
    const uint32_t s = r->range_start[i], len = r->range_len[i];
    if (s < kWindowLo || s > kWindowHi || (s & 3) || len < 4 || !inside_ram(s, len, ram_size)) return 0;
    for (int32_t k = 0; k < i; ++k) {
      const uint64_t ks = r->range_start[k], ke = ks + r->range_len[k];
      if (s < ke && uint64_t(s) + len > ks) return 0;
    }
    entry_inside = entry_inside || (r->entry >= s && uint64_t(r->entry) <= uint64_t(s) + len - 4);
  }
  return entry_inside ? 1 : 0;
}

int overlay_manifest_parse(const char* text, uint64_t length, uint32_t ram_size, OverlayManifest* out) {
  memset(out, 0, sizeof *out);
  bool ok = text != nullptr, header = false;
  const char* p = text;
  const char* end = text ? text + length : nullptr;
  while (ok && p < end) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    const char* le = nl ? nl : end;
    if (le - p > OVERLAY_MANIFEST_LINE_MAX) ok = false;
    for (const char* q = p; ok && q < le; ++q)
      if (*q == 0 || static_cast<unsigned char>(*q) >= 0x80) ok = false;
    ok = ok && parse_line(p, le, out, &header, ram_size);
    p = nl ? nl + 1 : end;
  }
  return ok && out->has_identity && records_acceptable(out, ram_size) ? 1 : 0;
}

int overlay_manifest_read(const char* path, uint32_t ram_size, OverlayManifest* out) {
  memset(out, 0, sizeof *out);
  FILE* f = path ? CorvaneV4::open_input_stream(path) : nullptr;
  if (!f) return 0;
  char* text = nullptr;
  size_t size = 0, cap = 0;
  bool ok = true;
  for (;;) {
    if (size == cap) {
      cap = cap ? cap * 2 : 65536;
      if (cap > (64u << 20)) {
        ok = false;
        break;
      }
      char* grown = static_cast<char*>(realloc(text, cap));
      if (!grown) {
        ok = false;
        break;
      }
      text = grown;
    }
    const size_t n = fread(text + size, 1, cap - size, f);
    size += n;
    if (n == 0) break;
  }
  ok = ok && !ferror(f);
  fclose(f);
  const int r = ok ? overlay_manifest_parse(text, size, ram_size, out) : 0;
  free(text);
  return r;
}

void overlay_manifest_free(OverlayManifest* m) {
  if (!m) return;
  free(m->records);
  m->records = nullptr;
  m->count = m->capacity = 0;
}

int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* hash) {
  if (!name) return 0;
  const size_t n = strlen(name);
  if (n != 20 && n != 29) return 0;
  const size_t groups = n == 20 ? 2 : 3;
  uint32_t v[3] = {};
  for (size_t g = 0; g < groups; ++g) {
    for (size_t i = 0; i < 8; ++i) {
      const int h = hex_value(name[g * 9 + i]);
      if (h < 0) return 0;
      v[g] = v[g] << 4 | uint32_t(h);
    }
    if (g + 1 < groups && name[g * 9 + 8] != '_') return 0;
  }
  if (strcmp(name + groups * 9 - 1, ".so") != 0) return 0;
  if (region) *region = v[0];
  if (hash) *hash = v[1];
  return 1;
}
