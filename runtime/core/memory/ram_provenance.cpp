// RAM provenance (see ram_provenance.h): one 40-byte record per RAM word,
// a global revision that every CPU store and byte-exact invalidation moves
// on, and the snapshot encoding that savestates carry.
//
// The table is 20 MiB for 2 MiB of RAM and mostly empty, so it keeps a bit
// per page of 1,024 records that may hold something (set by every write of
// a record, cleared when the page is cleared). Clearing, encoding, cloning
// and committing visit only such pages: a rewind capture clones an empty
// table in next to no time.
#include "runtime/core/memory/ram_provenance.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/core/util/zeroed_alloc.h"

namespace {

// In both masks bit k stands for byte k of the word: cpu_mask marks bytes whose content in value
// came from a CPU store, source_mask bytes still covered by a noted source. An all-zero record
// means nothing is known.
struct Record {
  // Writer of a drawing command word and its return address; byte invalidation leaves both in
  // place.
  uint32_t pc;
  uint32_t ra;
  uint32_t value;
  uint64_t revision;
  // Event number the source was noted with, from ram_provenance_publish_event; 0 without a source.
  uint64_t sequence;
  uint32_t lane;
  uint8_t cpu_mask;
  uint8_t source_mask;
  uint8_t source_flag;
};
static_assert(sizeof(Record) == 40, "one record per word");

constexpr uint32_t kPageRecords = 1024;

// A bit per page of records that may be non-empty.
struct PageMap {
  std::vector<uint64_t> bits;

  // Rounds up to whole 64-bit groups of pages: 524,288 words make 512 pages and 8 entries. All
  // bits start clear, which suits a freshly zeroed table.
  void size_for(uint32_t words) { bits.assign((uint64_t(words) + kPageRecords * 64 - 1) / (kPageRecords * 64), 0); }
  // Word 70,000 lies in page 68, which is bit 4 of entry 1.
  void touch(uint64_t word) { bits[word / kPageRecords / 64] |= 1ull << (word / kPageRecords % 64); }
  bool has(uint32_t page) const { return bits[page / 64] >> (page % 64) & 1; }
};

uint32_t page_count(uint32_t words) { return uint32_t((uint64_t(words) + kPageRecords - 1) / kPageRecords); }

// Records [first, first + count) of page p.
struct PageSpan {
  uint32_t first, count;
};
PageSpan page_span(uint32_t page, uint32_t words) {
  // The last page is shorter when the word count is no multiple of 1,024.
  const uint32_t first = page * kPageRecords;
  return PageSpan{first, words - first < kPageRecords ? words - first : kPageRecords};
}

// Live state. A page whose bit is clear must hold only zero records, because clearing, copying and
// encoding skip it. While depth is above 0 (speculative execution), resets are only remembered in
// deferred_reset.
struct Table {
  Record* records;
  uint32_t words;
  PageMap pages;
  uint64_t revision;
  bool cpu;
  bool preflight;
  uint32_t depth;
  bool deferred_reset;
};

Table s_t;

// Address bits that must be clear for RAM; the top three segment bits are ignored, so 0x00001234
// and 0x80001234 name the same word.
constexpr uint32_t kNotRam = 0x1F800000u;
constexpr uint32_t kMaxSnapshotWords = 107374181u;  // words * 40 + 32 fits in 32 bits

struct SnapshotObject {
  Record* records;
  uint32_t words;
  PageMap pages;
  uint64_t revision;
};

// Zeroes the pages of records marked in map and clears the map.
void clear_pages(Record* records, uint32_t words, PageMap& map) {
  if (!records) return;
  for (uint32_t p = 0, n = page_count(words); p < n; ++p) {
    if (!map.has(p)) continue;
    const PageSpan span = page_span(p, words);
    memset(records + span.first, 0, size_t(span.count) * sizeof(Record));
  }
  // Zeroed in place, so the map keeps the length that size_for gave it.
  std::fill(map.bits.begin(), map.bits.end(), 0);
}

void clear_table() { clear_pages(s_t.records, s_t.words, s_t.pages); }

// Copies the marked pages of one table over another of the same size,
// zeroing the pages only the target had, and takes the source's map.
void copy_pages(Record* to, PageMap& to_map, const Record* from, const PageMap& from_map, uint32_t words) {
  for (uint32_t p = 0, n = page_count(words); p < n; ++p) {
    const PageSpan span = page_span(p, words);
    if (from_map.has(p)) memcpy(to + span.first, from + span.first, size_t(span.count) * sizeof(Record));
    else if (to_map.has(p)) memset(to + span.first, 0, size_t(span.count) * sizeof(Record));
  }
  to_map.bits = from_map.bits;
}

// Moves the revision on. At the 64-bit limit the records go too, since their old revisions would
// exceed the restarted counter and fail valid(); the count resumes at 1 because 0 means "no
// revision".
uint64_t bump() {
  if (s_t.revision == UINT64_MAX) {
    clear_table();
    s_t.revision = 1;
  } else {
    ++s_t.revision;
  }
  return s_t.revision;
}

void reset_or_defer() {
  if (s_t.depth) {
    s_t.deferred_reset = true;
    return;
  }
  clear_table();
  // The new revision sets the emptied table apart from the state before it.
  bump();
}

bool tracking() { return s_t.cpu && s_t.records && s_t.depth == 0; }

// Byte offset of a RAM address inside the table, or -1.
int64_t table_offset(uint32_t address) {
  if ((address & kNotRam) || !s_t.records) return -1;
  const uint32_t bytes = s_t.words * 4;
  // Addresses past the table fold back into it as RAM mirrors: with 2 MiB, 0x80201234 gives offset
  // 0x1234.
  return int64_t(address & (bytes - 1)) % bytes;
}

Record* word_at(uint32_t address) {
  if (address & 3) return nullptr;
  const int64_t off = table_offset(address);
  return off < 0 ? nullptr : &s_t.records[off >> 2];
}

// A record about to be written.
Record& record_for_write(uint64_t word) {
  // Marking comes with the write: a record on an unmarked page would survive a clear and be
  // missing from clones and snapshots.
  s_t.pages.touch(word);
  return s_t.records[word];
}

bool empty(const Record& r) {
  return !r.pc && !r.ra && !r.value && !r.revision && !r.sequence && !r.lane && !r.cpu_mask && !r.source_mask &&
         !r.source_flag;
}

// Rules for a record that may be saved or loaded: a byte belongs to the CPU or to a source, not
// both; CPU bytes need a revision; no number lies beyond the table's revision.
bool valid(const Record& r, uint64_t revision) {
  if (r.cpu_mask >= 16 || (r.source_mask & ~15u) || (r.source_mask & r.cpu_mask)) return false;
  if (r.revision > revision || (r.cpu_mask && !r.revision)) return false;
  // The source fields are either all clear or all set. source_mask may be partial, because
  // byte-exact invalidation removes single bytes.
  if (!r.source_mask && !r.lane && !r.source_flag && !r.sequence) return true;
  return r.source_mask && r.source_flag == 1 && r.lane <= 3 && r.sequence && r.sequence <= revision;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Calls fn(index, record) for every non-empty record, in index order.
template <typename Fn>
void for_each_record(const Record* records, uint32_t words, const PageMap& map, Fn fn) {
  for (uint32_t p = 0, n = page_count(words); p < n; ++p) {
    if (!map.has(p)) continue;
    const PageSpan span = page_span(p, words);
    for (uint32_t i = span.first; i < span.first + span.count; ++i)
      if (!empty(records[i])) fn(i, records[i]);
  }
}

// Size of the encoding of a table, or 0 when a record is invalid.
uint32_t encoded_size(const Record* records, uint32_t words, const PageMap& map, uint64_t revision) {
  // The result 0 can only mean failure: a table without records still takes its 32 header bytes.
  if (!records || words > kMaxSnapshotWords) return 0;
  uint32_t n = 0;
  bool ok = true;
  for_each_record(records, words, map, [&](uint32_t, const Record& r) {
    ok = ok && valid(r, revision);
    ++n;
  });
  return ok ? RAM_PROVENANCE_HEADER_BYTES + n * RAM_PROVENANCE_RECORD_BYTES : 0;
}

int encode(const Record* records, uint32_t words, const PageMap& map, uint64_t revision, uint8_t* out,
           uint32_t capacity, uint32_t* length) {
  if (!revision) return 0;
  const uint32_t size = encoded_size(records, words, map, revision);
  // Size and capacity are settled before the first byte is written, so a failed call leaves out
  // and length untouched.
  if (!size || !out || capacity < size) return 0;
  put32(out, RAM_PROVENANCE_SNAPSHOT_MAGIC);
  put32(out + 4, 1);
  put32(out + 8, words * 4);
  put32(out + 12, words);
  put32(out + 16, (size - RAM_PROVENANCE_HEADER_BYTES) / RAM_PROVENANCE_RECORD_BYTES);
  put32(out + 20, RAM_PROVENANCE_RECORD_BYTES);
  put64(out + 24, revision);
  uint8_t* p = out + RAM_PROVENANCE_HEADER_BYTES;
  for_each_record(records, words, map, [&p](uint32_t i, const Record& r) {
    put32(p, i);
    put32(p + 4, r.pc);
    put32(p + 8, r.ra);
    put32(p + 12, r.value);
    put64(p + 16, r.revision);
    put64(p + 24, r.sequence);
    put32(p + 32, r.lane);
    p[36] = r.cpu_mask;
    p[37] = r.source_mask;
    p[38] = r.source_flag;
    // Padding byte; the decoder rejects anything but 0 here.
    p[39] = 0;
    p += RAM_PROVENANCE_RECORD_BYTES;
  });
  if (length) *length = size;
  return 1;
}

// No snapshot is taken during speculation or with a reset pending, as the records would not be the
// settled state.
bool snapshot_live_ok() { return s_t.revision && !s_t.depth && !s_t.deferred_reset && s_t.records; }

}  // namespace

struct RamProvenanceSnapshot : SnapshotObject {};

int ram_provenance_init(uint64_t ram_bytes) {
  if (ram_bytes % 4 || ram_bytes > 0xFFFFFFFFull || ram_bytes == 0) return 0;
  const uint32_t words = uint32_t(ram_bytes / 4);
  if (words != s_t.words || !s_t.records) {
    // The new table is allocated before the old one is freed, so a failure keeps the old one
    // usable.
    Record* fresh = static_cast<Record*>(psx_zeroed_alloc(size_t(words) * sizeof(Record)));
    if (!fresh) return 0;
    psx_zeroed_free(s_t.records, size_t(s_t.words) * sizeof(Record));
    s_t.records = fresh;
    s_t.words = words;
    s_t.pages.size_for(words);
    return 1;
  }
  // Same size: the table is reused, and emptied only once no speculation is running.
  if (s_t.depth) s_t.deferred_reset = true;
  else clear_table();
  return 1;
}

void ram_provenance_reset(void) { reset_or_defer(); }

void ram_provenance_set_cpu_tracking(int on) {
  // Setting the same state again must not reset the table. A real change does, because stores made
  // while tracking was off went unseen.
  if (s_t.cpu == (on != 0)) return;
  s_t.cpu = on != 0;
  memory_set_store_observer(MEMORY_OBSERVE_RAM_PROVENANCE, s_t.cpu);  // the bus's invalidations
  reset_or_defer();
}

// Preflight adds the byte-exact side: with it off, CPU stores and command words are not recorded
// and invalidation only drops sources.
void ram_provenance_set_preflight_tracking(int on) { s_t.preflight = on != 0; }
int ram_provenance_preflight_tracking(void) { return s_t.cpu && s_t.preflight ? 1 : 0; }
uint64_t ram_provenance_revision(void) { return s_t.revision; }

void ram_provenance_invalidate_range(uint32_t address, uint32_t length) {
  if (!tracking() || length == 0) return;
  const int64_t start = table_offset(address);
  if (start < 0) return;
  const uint64_t bytes = uint64_t(s_t.words) * 4;
  // The range is cut at the end of the table and does not wrap to its start.
  const uint64_t end = uint64_t(start) + length < bytes ? uint64_t(start) + length : bytes;
  if (s_t.preflight) {
    // One revision covers the whole range. Offset 6 with length 3 takes bytes 2 and 3 from word 1
    // and byte 0 from word 2.
    const uint64_t r = bump();
    for (uint64_t b = uint64_t(start); b < end; ++b) {
      Record& w = record_for_write(b >> 2);
      const uint8_t bit = uint8_t(1u << (b & 3));
      w.cpu_mask &= uint8_t(~bit);
      w.source_mask &= uint8_t(~bit);
      // Once the last source byte is gone the other source fields must go as well, or valid()
      // would refuse the record and with it every snapshot.
      if (!w.source_mask) {
        w.source_flag = 0;
        w.lane = 0;
        w.sequence = 0;
      }
      // Stamped even when nothing was known of the word, so ram_provenance_word_revision shows
      // that it changed.
      w.revision = r;
    }
    return;
  }
  if (uint64_t(start) + length > bytes) return;  // the last word lies outside the table
  // Without preflight a touched word loses its source as a whole. ram_provenance_source_word wants
  // all four bytes anyway, so a partial mask would be of no use to it.
  for (uint64_t i = uint64_t(start) >> 2; i <= (uint64_t(start) + length - 1) >> 2; ++i) {
    Record& w = s_t.records[i];  // only cleared: its page stays as marked
    if (!w.source_flag) continue;
    w.source_mask = 0;
    w.source_flag = 0;
    w.lane = 0;
    w.sequence = 0;
  }
}

uint64_t ram_provenance_note_cpu_store(uint32_t insn, uint32_t address, uint32_t value) {
  if (!s_t.cpu || !s_t.preflight || !s_t.records) return 0;
  // Nothing is recorded during speculation; the caller gets the nesting depth, which is non-zero
  // but no revision.
  if (s_t.depth) return s_t.depth;
  uint32_t width;
  // MIPS primary opcodes: SB, SH, then SW and SWC2. Other opcodes, the partial stores SWL and SWR
  // among them, return 0 and leave the revision alone.
  switch (insn >> 26) {
    case 0x28: width = 1; break;
    case 0x29: width = 2; break;
    case 0x2B:
    case 0x3A: width = 4; break;
    default: return 0;
  }
  const int64_t start = table_offset(address);
  if (start < 0) return 0;
  const uint64_t r = bump();
  if (width == 4 && !(start & 3)) {
    Record& w = record_for_write(uint64_t(start) >> 2);
    w.value = value;
    w.cpu_mask = 15;
    w.revision = r;
    return r;
  }
  const uint64_t bytes = uint64_t(s_t.words) * 4;
  // Byte by byte, since an unaligned store may reach into the next word. A halfword 0xABCD at
  // offset 2 puts 0xCD in bits 16-23 and 0xAB in bits 24-31 and adds 0xC to cpu_mask.
  for (uint32_t k = 0; k < width && uint64_t(start) + k < bytes; ++k) {
    const uint64_t b = uint64_t(start) + k;
    Record& w = record_for_write(b >> 2);
    const uint32_t shift = uint32_t(b & 3) * 8;
    w.value = (w.value & ~(0xFFu << shift)) | (((value >> (8 * k)) & 0xFFu) << shift);
    w.cpu_mask |= uint8_t(1u << (b & 3));
    w.revision = r;
  }
  return r;
}

void ram_provenance_note_command_word(uint32_t word_address, uint32_t value, uint32_t store_pc,
                                      uint32_t return_address) {
  if (!s_t.cpu || !s_t.preflight || !store_pc) return;
  const uint32_t top = value >> 24;
  // GP0 drawing commands only: polygons from 0x20, lines from 0x40, rectangles from 0x60 to 0x7F.
  if (top < 0x20 || top > 0x7F) return;
  Record* w = word_at(word_address);
  if (!w) return;
  // word_at marks nothing, so the page is marked here before the fields are set.
  s_t.pages.touch(uint64_t(w - s_t.records));
  w->pc = store_pc;
  w->ra = return_address;
}

// Hands out a fresh number to put in the event field of the sources noted afterwards; 0 when not
// tracking.
uint64_t ram_provenance_publish_event(void) {
  if (!tracking()) return 0;
  return bump();
}

void ram_provenance_note_source_word(uint32_t address, const RamProvenanceWordSource* source) {
  if (!tracking() || !source || source->kind != 1 || source->depth > 3) return;
  // An event of 0 or one beyond the current revision cannot have been published and would break
  // the rule in valid().
  if (!source->event || source->event > s_t.revision) return;
  Record* w = word_at(address);
  if (!w) return;
  s_t.pages.touch(uint64_t(w - s_t.records));
  w->lane = source->depth;
  w->source_flag = 1;
  w->sequence = source->event;
  w->source_mask = 15;
  // The source now owns all four bytes, so the CPU's claim ends; value and revision stay as they
  // were.
  w->cpu_mask = 0;
}

int ram_provenance_cpu_word_receipt(uint32_t address, uint32_t expected, uint64_t* revision) {
  if (!tracking()) return 0;
  const Record* w = word_at(address);
  // Vouches for the word only if CPU stores wrote all four bytes and they add up to the expected
  // value; one invalidated byte is enough to refuse.
  if (!w || w->cpu_mask != 15 || w->value != expected || !w->revision) return 0;
  if (revision) *revision = w->revision;
  return 1;
}

int ram_provenance_word_revision(uint32_t address, uint64_t* revision) {
  if (!tracking()) return 0;
  const Record* w = word_at(address);
  if (!w) return 0;
  // May be 0 with a return of 1: the word is tracked but nothing has happened to it yet.
  if (revision) *revision = w->revision;
  return 1;
}

int ram_provenance_source_word(uint32_t address, RamProvenanceSource* out) {
  if (!tracking()) return 0;
  const Record* w = word_at(address);
  if (!w || w->source_mask != 15 || !w->source_flag || !w->sequence) return 0;
  if (out) {
    // Lane in the upper half, flag in the lower: lane 2 gives 0x200000001.
    out->lane_flag = uint64_t(w->lane) << 32 | w->source_flag;
    out->sequence = w->sequence;
  }
  return 1;
}

// Does not ask tracking(), so it also answers during speculation. The writer may be older than the
// word's present bytes, as invalidation keeps it.
int ram_provenance_last_writer(uint32_t address, RamProvenanceWriter* out) {
  const Record* w = word_at(address);
  if (!w || !w->pc) return 0;
  if (out) {
    out->writer = w->pc;
    out->detail = w->ra;
  }
  return 1;
}

void ram_provenance_speculative_begin(void) { ++s_t.depth; }

uint32_t ram_provenance_speculative_end(void) {
  // An end without a begin is ignored; otherwise depth would wrap and block tracking.
  if (!s_t.depth) return 0;
  // The outermost end carries out the reset that was put off while speculation ran.
  if (--s_t.depth == 0 && s_t.deferred_reset) {
    s_t.deferred_reset = false;
    clear_table();
    bump();
  }
  return s_t.depth;
}

// ---- Snapshots ------------------------------------------------------------

uint32_t ram_provenance_snapshot_bytes(void) {
  if (!snapshot_live_ok()) return 0;
  return encoded_size(s_t.records, s_t.words, s_t.pages, s_t.revision);
}

uint32_t ram_provenance_snapshot_capacity(void) {
  if (s_t.words > kMaxSnapshotWords) return 0;
  // Worst case, every word holding a record: 20,971,552 bytes for 2 MiB of RAM.
  return s_t.words * RAM_PROVENANCE_RECORD_BYTES + RAM_PROVENANCE_HEADER_BYTES;
}

int ram_provenance_snapshot_write(uint8_t* buffer, uint32_t size) {
  if (!snapshot_live_ok()) return 0;
  uint32_t length = 0;
  // The size must match exactly, so a buffer sized before the table gained or lost records is
  // refused.
  if (encoded_size(s_t.records, s_t.words, s_t.pages, s_t.revision) != size) return 0;
  return encode(s_t.records, s_t.words, s_t.pages, s_t.revision, buffer, size, &length) && length == size;
}

int ram_provenance_snapshot_capture(uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  if (!snapshot_live_ok()) return 0;
  return encode(s_t.records, s_t.words, s_t.pages, s_t.revision, buffer, capacity, length);
}

RamProvenanceSnapshot* ram_provenance_snapshot_prepare(void) {
  if (!s_t.words) return nullptr;
  // Revision starts at 0, which encode refuses, until clone or decode sets it.
  RamProvenanceSnapshot* s = new (std::nothrow) RamProvenanceSnapshot{};
  if (!s) return nullptr;
  s->records = static_cast<Record*>(psx_zeroed_alloc(size_t(s_t.words) * sizeof(Record)));
  if (!s->records) {
    delete s;
    return nullptr;
  }
  s->words = s_t.words;
  s->pages.size_for(s_t.words);
  return s;
}

// Takes over s: it is refilled and returned when its size fits, otherwise freed and replaced.
// After the call only the returned pointer may be used, and on null nothing is left to free.
RamProvenanceSnapshot* ram_provenance_snapshot_clone(RamProvenanceSnapshot* s) {
  if (!s_t.records) {
    ram_provenance_snapshot_free(s);
    return nullptr;
  }
  if (s && s->words != s_t.words) {
    ram_provenance_snapshot_free(s);
    s = nullptr;
  }
  if (!s) s = ram_provenance_snapshot_prepare();
  if (!s) return nullptr;
  copy_pages(s->records, s->pages, s_t.records, s_t.pages, s_t.words);
  s->revision = s_t.revision;
  return s;
}

int ram_provenance_snapshot_encode(const RamProvenanceSnapshot* s, uint8_t* buffer, uint32_t capacity,
                                   uint32_t* length) {
  if (!s) return 0;
  return encode(s->records, s->words, s->pages, s->revision, buffer, capacity, length);
}

int ram_provenance_snapshot_decode(const uint8_t* bytes, uint32_t size, uint64_t ram_bytes,
                                   RamProvenanceSnapshot** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!bytes || size < RAM_PROVENANCE_HEADER_BYTES || ram_bytes % 4 || ram_bytes > 0xFFFFFFFFull) return 0;
  if (get32(bytes) != RAM_PROVENANCE_SNAPSHOT_MAGIC || get32(bytes + 4) != 1) return 0;
  const uint64_t revision = get64(bytes + 24);
  const uint32_t words = get32(bytes + 12), n = get32(bytes + 16);
  // The snapshot must fit the live table's size, so ram_provenance_init has to come first.
  if (!revision || get32(bytes + 8) != ram_bytes || words != ram_bytes / 4 || words != s_t.words) return 0;
  if (n > words || get32(bytes + 20) != RAM_PROVENANCE_RECORD_BYTES) return 0;
  // Computed in 64 bits so that a large record count cannot wrap round to the given size.
  if (uint64_t(n) * RAM_PROVENANCE_RECORD_BYTES + RAM_PROVENANCE_HEADER_BYTES != size) return 0;
  RamProvenanceSnapshot* s = ram_provenance_snapshot_prepare();
  if (!s) return 0;
  s->revision = revision;
  const uint8_t* p = bytes + RAM_PROVENANCE_HEADER_BYTES;
  // -1 lets index 0 pass the strictly rising order checked below, which also rules out duplicates.
  int64_t previous = -1;
  for (uint32_t k = 0; k < n; ++k, p += RAM_PROVENANCE_RECORD_BYTES) {
    const uint32_t index = get32(p);
    Record r;
    r.pc = get32(p + 4);
    r.ra = get32(p + 8);
    r.value = get32(p + 12);
    r.revision = get64(p + 16);
    r.sequence = get64(p + 24);
    r.lane = get32(p + 32);
    r.cpu_mask = p[36];
    r.source_mask = p[37];
    r.source_flag = p[38];
    // One bad record discards the whole snapshot. The live table is not touched before commit, so
    // a failed load changes nothing there.
    if (index >= words || int64_t(index) <= previous || p[39] || empty(r) || !valid(r, revision)) {
      ram_provenance_snapshot_free(s);
      return 0;
    }
    s->records[index] = r;
    s->pages.touch(index);
    previous = index;
  }
  *out = s;
  return 1;
}

// Frees s in every case, also when its size no longer fits and nothing is copied.
void ram_provenance_snapshot_commit(RamProvenanceSnapshot* s) {
  if (!s) return;
  if (s->words == s_t.words && s_t.records) {
    copy_pages(s_t.records, s_t.pages, s->records, s->pages, s->words);
    s_t.revision = s->revision;
    // Speculation and a pending reset belong to the replaced state; left in place, the reset would
    // wipe the restored records at the next outermost end.
    s_t.depth = 0;
    s_t.deferred_reset = false;
  }
  ram_provenance_snapshot_free(s);
}

void ram_provenance_snapshot_free(RamProvenanceSnapshot* s) {
  if (!s) return;
  // The size must be that of the allocation, so words may not change during the object's life.
  psx_zeroed_free(s->records, size_t(s->words) * sizeof(Record));
  delete s;
}
