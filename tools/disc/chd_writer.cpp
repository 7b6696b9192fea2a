// CHD writer. Layout, version 5: header (124 bytes), hunk map (one big-endian
// u32 per hunk: the hunk's file offset divided by the hunk size), metadata,
// then the hunks at offsets that are multiples of the hunk size. Version 4:
// header (108 bytes), 16-byte map entries and the end-of-list cookie,
// metadata, then the hunks, each raw-deflated unless that does not shrink it.
#include "tools/disc/chd_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "tools/disc/cd_sector.h"

namespace disc_tools {
namespace {

// Assembles a CHD image in memory. The tracks become one stream of 2448-byte frames, which is
// padded to whole hunks and then laid out as version 5 or version 4. Metadata is built before the
// hunks are placed, since its size decides where they can start. The damage helper reads back the
// version 4 map that the builder writes, so the two must agree on header size and entry layout.
constexpr uint32_t kFrame = 2448;

// Writes the low bytes of v, highest first. The buffer must already reach at + bytes, because
// nothing here grows it.
void put_be(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

uint64_t get_be(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
  return v;
}

std::vector<uint8_t> frame_stream(const std::vector<ChdTrack>& tracks) {
  std::vector<uint8_t> frames;
  for (const ChdTrack& t : tracks) {
    size_t n = t.sectors.size() / kRawSector;
    // Rounds up to a multiple of 4: 5 sectors take 8 frames, while an empty track takes none.
    size_t padded = (n + 3) & ~size_t(3);
    for (size_t i = 0; i < padded; ++i) {
      size_t at = frames.size();
      // The zero fill supplies both the 96 bytes after a sector and the whole padding frames.
      frames.resize(at + kFrame, 0);
      if (i < n) std::memcpy(frames.data() + at, t.sectors.data() + i * kRawSector, kRawSector);
    }
  }
  return frames;
}

// The links between entries are absolute file offsets, so base must be the offset at which the
// caller later copies this block.
std::vector<uint8_t> metadata_block(const std::vector<ChdMeta>& meta, uint64_t base) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < meta.size(); ++i) {
    size_t at = out.size();
    size_t len = meta[i].text.size() + 1;
    out.resize(at + 16 + len, 0);
    put_be(out, at, meta[i].tag, 4);
    put_be(out, at + 4, (uint64_t(1) << 24) | len, 4);  // checksummed flag, length
    // The buffer already includes this entry, so its size marks where the next one begins. A zero
    // link ends the chain.
    uint64_t next = i + 1 < meta.size() ? base + out.size() : 0;
    put_be(out, at + 8, next, 8);
    std::memcpy(out.data() + at + 16, meta[i].text.data(), meta[i].text.size());
  }
  return out;
}

bool deflate_raw(const uint8_t* in, size_t len, std::vector<uint8_t>& out) {
  z_stream z{};
  // Negative window bits select a raw deflate stream, without the zlib header and trailer.
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // With room for the worst case, one deflate call with Z_FINISH can complete the stream.
  out.resize(deflateBound(&z, uLong(len)));
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(len);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

}  // namespace

std::string chd_track_text(int number, const ChdTrack& t) {
  char text[256];
  // FRAMES counts the real sectors only, not the frames that pad the track in the stream.
  int frames = int(t.sectors.size() / kRawSector);
  if (t.old_tag)
    std::snprintf(text, sizeof text, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d", number,
                  t.type.c_str(), frames);
  else
    std::snprintf(text, sizeof text,
                  "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:NONE POSTGAP:0",
                  number, t.type.c_str(), frames, t.pregap, t.pgtype.c_str());
  return text;
}

std::vector<uint8_t> swap16(std::vector<uint8_t> data) {
  // With an odd length the last byte stays where it is.
  for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
  return data;
}

std::vector<uint8_t> build_chd(const std::vector<ChdTrack>& tracks, const ChdOptions& o) {
  // An explicit byte size wins over the frame count. The default is 8 * 2448 = 19584 bytes.
  uint32_t hunk_bytes = o.hunk_bytes ? o.hunk_bytes : o.hunk_frames * kFrame;
  if (hunk_bytes == 0) return {};
  std::vector<ChdMeta> meta = o.meta;
  if (!o.custom_meta) {
    meta.clear();
    for (size_t i = 0; i < tracks.size(); ++i)
      meta.push_back({tracks[i].old_tag ? chd_tag('C', 'H', 'T', 'R') : chd_tag('C', 'H', 'T', '2'),
                      chd_track_text(int(i + 1), tracks[i])});
  }
  std::vector<uint8_t> frames = frame_stream(tracks);
  uint64_t hunks = (frames.size() + hunk_bytes - 1) / hunk_bytes;
  // An empty track list still gets one hunk, filled with zeros.
  if (hunks == 0) hunks = 1;
  // Fills up the last hunk, so that the loops below can read hunk_bytes for every hunk.
  frames.resize(size_t(hunks) * hunk_bytes, 0);
  uint64_t logical = hunks * hunk_bytes;
  std::vector<uint8_t> file;

  if (!o.zlib) {
    const size_t header = 124;
    size_t map_at = header, meta_at = map_at + size_t(hunks) * 4;
    std::vector<uint8_t> mblock = metadata_block(meta, meta_at);
    // Map entries count in whole hunks, so the first hunk moves up to the next multiple. With one
    // default hunk and a single track's metadata at 128, the slot is 1, the hunk starts at 19584
    // and the file is 39168 bytes long.
    uint64_t first_hunk_slot = (meta_at + mblock.size() + hunk_bytes - 1) / hunk_bytes;
    file.assign(size_t((first_hunk_slot + hunks) * hunk_bytes), 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, header, 4);
    put_be(file, 12, 5, 4);
    put_be(file, 32, logical, 8);
    put_be(file, 40, map_at, 8);
    // The offset is zero when there are no entries, so that it does not point into hunk data.
    put_be(file, 48, meta.empty() ? 0 : meta_at, 8);
    put_be(file, 56, hunk_bytes, 4);
    put_be(file, 60, kFrame, 4);
    for (uint64_t h = 0; h < hunks; ++h) {
      put_be(file, map_at + size_t(h) * 4, first_hunk_slot + h, 4);
      std::memcpy(file.data() + size_t((first_hunk_slot + h) * hunk_bytes),
                  frames.data() + size_t(h) * hunk_bytes, hunk_bytes);
    }
    if (!mblock.empty()) std::memcpy(file.data() + meta_at, mblock.data(), mblock.size());
    return file;
  }

  const size_t header = 108;
  // The extra 16 bytes hold the cookie after the last map entry: one hunk puts the metadata at 108
  // + 16 + 16 = 140.
  size_t map_at = header, meta_at = map_at + size_t(hunks) * 16 + 16;
  std::vector<uint8_t> mblock = metadata_block(meta, meta_at);
  file.assign(meta_at + mblock.size(), 0);
  std::memcpy(file.data(), "MComprHD", 8);
  put_be(file, 8, header, 4);
  put_be(file, 12, 4, 4);
  put_be(file, 20, 1, 4);  // zlib
  put_be(file, 24, hunks, 4);
  put_be(file, 28, logical, 8);
  put_be(file, 36, meta.empty() ? 0 : meta_at, 8);
  put_be(file, 44, hunk_bytes, 4);
  // Fifteen characters and the terminating NUL fill the 16 bytes exactly.
  std::memcpy(file.data() + map_at + size_t(hunks) * 16, "EndOfListCookie", 16);
  if (!mblock.empty()) std::memcpy(file.data() + meta_at, mblock.data(), mblock.size());
  for (uint64_t h = 0; h < hunks; ++h) {
    const uint8_t* src = frames.data() + size_t(h) * hunk_bytes;
    std::vector<uint8_t> packed;
    bool compressed = deflate_raw(src, hunk_bytes, packed) && packed.size() < hunk_bytes;
    if (!compressed) packed.assign(src, src + hunk_bytes);
    size_t entry = map_at + size_t(h) * 16;
    // The hunk is appended below, so the current file size is its offset. This must be stored
    // before the insert.
    put_be(file, entry, file.size(), 8);
    // The length is split into 16 low bits and 8 high bits: 70000 (0x11170) is stored as 0x1170
    // and then 0x01.
    put_be(file, entry + 12, packed.size() & 0xFFFF, 2);
    file[entry + 14] = uint8_t(packed.size() >> 16);
    file[entry + 15] = compressed ? 1 : 2;
    file.insert(file.end(), packed.begin(), packed.end());
  }
  return file;
}

bool damage_chd_hunk(std::vector<uint8_t>& file, uint32_t hunk) {
  constexpr size_t kMapAt = 108;
  // The size test comes first, so that the magic, version and hunk count can be read within the
  // buffer.
  if (file.size() < kMapAt || std::memcmp(file.data(), "MComprHD", 8) != 0 || get_be(file, 12, 4) != 4 ||
      hunk >= get_be(file, 24, 4))
    return false;
  const size_t entry = kMapAt + size_t(hunk) * 16;
  const uint64_t at = get_be(file, entry, 8);
  const uint64_t length = get_be(file, entry + 12, 2) | uint64_t(file[entry + 14]) << 16;
  // Type 1 marks a deflated hunk. Hunks stored raw (type 2) are refused, since overwriting them
  // would change data without making decoding fail.
  if (file[entry + 15] != 1 || at + length > file.size()) return false;
  // 0xFF opens a deflate block of the reserved type: no inflater reads past it.
  std::memset(file.data() + at, 0xFF, size_t(length));
  return true;
}

bool write_chd(const std::string& path, const std::vector<ChdTrack>& tracks, const ChdOptions& o) {
  std::vector<uint8_t> file = build_chd(tracks, o);
  // An empty result means a hunk size of zero, and then no file is created.
  return !file.empty() && write_file(path, file);
}

}  // namespace disc_tools
