// The patch fixtures (see patch_fixtures.h).
#include "patch_fixtures.h"

#include <algorithm>

#include "launcher/core/patching/launcher_checksums.h"

namespace patch_fixture {

namespace {

void put_be(Bytes& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void put_le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The sign goes into bit 0 and the magnitude above it, so 5 is written as the number 10 and -5 as
// 11.
void signed_number(Bytes& out, int64_t move) {
  const uint64_t magnitude = move < 0 ? uint64_t(-move) : uint64_t(move);
  Bps::number(out, magnitude << 1 | (move < 0 ? 1 : 0));
}

}  // namespace

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes ips(const std::vector<IpsRecord>& records, bool end, bool ips32) {
  Bytes out = bytes(ips32 ? "IPS32" : "PATCH");
  for (const IpsRecord& r : records) {
    // Nothing checks the range: in the 3-byte form an offset of 2^24 or more loses its high bits,
    // and data longer than 65535 bytes gets a wrong 2-byte size.
    put_be(out, r.offset, ips32 ? 4 : 3);
    put_be(out, r.data.size(), 2);
    // A size of 0 marks a run, so such a record goes on with a 2-byte count and the fill byte.
    if (r.data.empty()) {
      put_be(out, r.run_length, 2);
      out.push_back(r.fill);
    } else {
      out.insert(out.end(), r.data.begin(), r.data.end());
    }
  }
  if (end) {
    const Bytes marker = bytes(ips32 ? "EEOF" : "EOF");
    out.insert(out.end(), marker.begin(), marker.end());
  }
  return out;
}

// The target size is written here and never compared with the actions added later, so a patch can
// disagree with its own header.
Bps::Bps(const Bytes& source, uint64_t target_size, const std::string& metadata) : source_(source) {
  body_ = bytes("BPS1");
  number(body_, source.size());
  number(body_, target_size);
  number(body_, metadata.size());
  body_.insert(body_.end(), metadata.begin(), metadata.end());
}

// Seven bits go out at a time, lowest first, and the top bit marks the last byte. The decrement
// after each continued byte keeps encodings unique: 127 is FF, while 128 puts out 00, has 1 left,
// drops to 0 and ends with 80.
void Bps::number(Bytes& out, uint64_t value) {
  for (;;) {
    const uint8_t x = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    --value;
  }
}

// The low two bits name the action and the rest hold length - 1, so source_read(2) writes the
// number 4. A length of 0 would wrap round; the same holds for the other actions, and for empty
// data in target_read.
void Bps::source_read(uint64_t length) { number(body_, (length - 1) << 2 | 0); }

void Bps::target_read(const Bytes& data) {
  number(body_, (data.size() - 1) << 2 | 1);
  body_.insert(body_.end(), data.begin(), data.end());
}

// The move counts from where the previous source copy ended, starting at 0, not from the output
// position.
void Bps::source_copy(uint64_t length, int64_t move) {
  number(body_, (length - 1) << 2 | 2);
  signed_number(body_, move);
}

void Bps::target_copy(uint64_t length, int64_t move) {
  number(body_, (length - 1) << 2 | 3);
  signed_number(body_, move);
}

void Bps::raw(const Bytes& data) { body_.insert(body_.end(), data.begin(), data.end()); }

Bytes Bps::finish(const Bytes& target, bool wrong_patch_crc) const {
  return finish_with_target_crc(valethui_crc32_compute(target.data(), target.size()), wrong_patch_crc);
}

Bytes Bps::finish_with_target_crc(uint32_t target_crc, bool wrong_patch_crc) const {
  // Working on a copy leaves body_ as it was, so one builder can be finished several times with
  // different footers.
  Bytes out = body_;
  put_le32(out, valethui_crc32_compute(source_.data(), source_.size()));
  put_le32(out, target_crc);
  // By now out ends with the first two CRCs, and the patch CRC covers them as well, so it has to
  // come last.
  put_le32(out, valethui_crc32_compute(out.data(), out.size()) ^ (wrong_patch_crc ? 1u : 0u));
  return out;
}

// The CRC register's step for one byte is affine over GF(2): the linear
// part (r >> 8) ^ table[r & 0xFF] and the constant table[byte]. n steps are
// that map raised to the n-th power, by squaring.
uint32_t crc32_of_run(uint8_t byte, uint64_t count) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  struct Affine {
    uint32_t column[32];  // the image of each bit
    uint32_t constant;
    uint32_t apply(uint32_t r) const {
      uint32_t out = constant;
      for (int b = 0; b < 32; ++b)
        if (r >> b & 1) out ^= column[b];
      return out;
    }
    Affine then(const Affine& next) const {  // next after this
      Affine c;
      // apply adds next's constant to whatever it maps; a column is the linear part alone, so the
      // constant is taken out again.
      for (int b = 0; b < 32; ++b) c.column[b] = next.apply(column[b]) ^ next.constant;
      c.constant = next.apply(constant);
      return c;
    }
  };
  // total starts as the identity. For a count of 5, binary 101, it takes in the one-byte step and
  // then the four-byte step. A count of 0 leaves the identity, and the result is 0, the CRC-32 of
  // no bytes.
  Affine step, total;
  for (int b = 0; b < 32; ++b) {
    const uint32_t r = 1u << b;
    step.column[b] = (r >> 8) ^ table[r & 0xFF];
    total.column[b] = r;
  }
  step.constant = table[byte];
  total.constant = 0;
  for (; count; count >>= 1, step = step.then(step))
    if (count & 1) total = total.then(step);
  return ~total.apply(0xFFFFFFFFu);
}

// The Bps test picks out the two bps entries and fills in their expected outputs by position, so
// their order matters.
std::vector<Seed> seeds() {
  const Bytes source = bytes("ABCDEFGH");
  std::vector<Seed> out;
  out.push_back({"ips", source, ips({{2, bytes("xy")}, {20, {}, 3, 0x5A}})});
  out.push_back({"ips-no-eof", source, ips({{0, bytes("z")}}, false)});
  out.push_back({"ips32", source, ips({{4, bytes("IPS")}}, true, true)});
  Bps copies(source, 12);
  copies.source_read(2);
  copies.target_read(bytes("zz"));
  copies.source_copy(3, 5);
  copies.target_copy(5, 6);  // one behind the output: repeats the last byte
  out.push_back({"bps-copies", source, copies.finish(bytes("ABzzFGHHHHHH"))});
  Bps repeat({}, 4);
  repeat.target_read(bytes("q"));
  repeat.target_copy(3, 0);
  out.push_back({"bps-repeat", {}, repeat.finish(bytes("qqqq"))});
  return out;
}

Bytes fuzz_input(const Seed& seed) {
  const size_t n = seed.source.size();
  Bytes out(4 + n + seed.patch.size());
  for (size_t i = 0; i < 4; ++i) out[i] = uint8_t(n >> (8 * i));
  std::copy(seed.source.begin(), seed.source.end(), out.begin() + 4);
  std::copy(seed.patch.begin(), seed.patch.end(), out.begin() + 4 + std::ptrdiff_t(n));
  return out;
}

}  // namespace patch_fixture
