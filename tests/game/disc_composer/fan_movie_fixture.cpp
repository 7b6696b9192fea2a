// The fan movie bundle of the composer tests, built from a fixture disc.
#include "game/disc_composer/fan_movie_fixture.h"

#include "game/authority/disc_composer/fan_movie_extension.h"
#include "game/authority/disc_composer/indexed_files.h"
#include "runtime/core/util/checksum.h"

using namespace OrvandaleValeth;

namespace {

// Makes a fan movie out of a fixture disc's own files, packs it into one byte string and wraps
// that in an indexed-file claim. The digests are taken from the stock bytes and the payload holds
// altered ones, so a composer can check what it replaces. Integers are written lowest byte first.
void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

CorvaneV4::RawSector fixture_raw_sector(IndexedFixture& fx, uint32_t lba) {
  CorvaneV4::RawSector raw{};  // zeros when the sector cannot be read
  if (!fx.reader->ReadRawSector(lba, raw.data())) raw.fill(0);
  return raw;
}

FanMovie stock_fan_movie(IndexedFixture& fx, uint32_t variant) {
  FanMovie m;
  m.variant = variant;
  m.claim_index = fan_movie_layout(variant).executable_index;
  uint32_t size = 100;
  for (uint32_t index : fan_movie_layout(variant).subtitle_indices) {
    std::vector<uint8_t> b(size, uint8_t(index));
    m.subtitles.push_back({index, b});
    // Gives each subtitle its own length: 100, 1300, 4900 and so on.
    size = size * 3 + 1000;
  }
  const IndexedTableEntry movie = fx.entry(fan_movie_layout(variant).first_rewritten);
  // Sectors 0 and 3 leave a gap, so the rewritten sectors are not one run.
  for (uint32_t k : {0u, 3u}) {
    CorvaneV4::RawSector raw = fixture_raw_sector(fx, movie.start_sector + k);
    std::array<uint8_t, 32> digest;
    // Must come before the loop below, as the digest is that of the stock sector.
    psx_sha256_compute(raw.data(), raw.size(), digest.data());
    // The first 24 bytes stay as read; byte 24 of sector 3 becomes 24 * 5 + 3 = 123.
    for (size_t i = 24; i < raw.size(); ++i) raw[i] = uint8_t(i * 5 + k);
    m.raw.push_back({movie.start_sector + k, raw});
    m.raw_digests.push_back(digest);
  }
  m.executable = fx.stock_file(m.claim_index);
  m.executable[10] ^= 0x5A;
  // Hashes a fresh stock copy, not the executable altered above.
  m.expected_sha256 = orvandale_sha256_hex(fx.stock_file(m.claim_index));
  return m;
}

std::vector<uint8_t> fan_bundle_of(const FanMovie& m) {
  std::vector<uint8_t> b = {'O', 'D', 'F', 'M', 'V', '1', '1', '2'};
  put_u32(b, 1);
  put_u32(b, m.variant);
  put_u32(b, uint32_t(m.raw.size()));
  put_u32(b, uint32_t(m.subtitles.size()));
  put_u32(b, uint32_t(m.executable.size()));
  // Sectors and digests are paired by position, so both lists need the same length.
  for (size_t r = 0; r < m.raw.size(); ++r) {
    put_u32(b, m.raw[r].first);
    b.insert(b.end(), m.raw_digests[r].begin(), m.raw_digests[r].end());
    b.insert(b.end(), m.raw[r].second.begin(), m.raw[r].second.end());
  }
  for (const auto& [index, bytes] : m.subtitles) {
    put_u32(b, index);
    put_u32(b, uint32_t(bytes.size()));
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  // Needs no length of its own here, since the header already holds it.
  b.insert(b.end(), m.executable.begin(), m.executable.end());
  return b;
}

OrvandaleValeth::IndexedFile fan_movie_claim(const FanMovie& m) {
  OrvandaleValeth::IndexedFile claim;
  claim.format = "orvandale";
  claim.index = m.claim_index;
  claim.compose = "orvandale-kfx-fmv-0.11.2";
  claim.package_id = "org.keystone-folio.kf.fmv";
  claim.feature_id = "keystone-folio";
  claim.expected_sha256 = m.expected_sha256;
  claim.payload = fan_bundle_of(m);
  return claim;
}

