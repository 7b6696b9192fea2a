// The small SBI revision of the tests (see sbi_fixture.h).
#include "sbi_fixture.h"

#include <fstream>
#include <iterator>

namespace disc_test {

SbiRevision::SbiRevision(const std::vector<uint8_t>& data) {
  if (data.empty()) fs::copy_file(built("test_disc.bin"), data_file());
  else write_bytes(data_file(), data);
  write_text(cue(), "FILE \"Track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  const fs::path sbi = dir_ / "source.sbi";
  write_bytes(sbi, sbi_bytes());
  data_digest_ = CorvaneV4::sbi_setup_hash(data_file());
  sbi_digest_ = CorvaneV4::sbi_setup_hash(sbi);
  fs::remove(sbi);
  requirement_ = {fs::file_size(data_file()), data_digest_.c_str(), sbi_digest_.c_str(), "Test Revision",
                  "SLUS-12345"};
  const CorvaneV4::SbiRequirementTable table{&requirement_, 1};
  CorvaneV4::sbi_requirement_table_replace(&table);
}

SbiRevision::~SbiRevision() { CorvaneV4::sbi_requirement_table_replace(nullptr); }

std::vector<uint8_t> SbiRevision::sbi_bytes() {
  // "SBI\0" and one entry: MSF 00:02:05, format 1, ten bytes of Q.
  return {'S', 'B', 'I', 0, 0x00, 0x02, 0x05, 0x01, 0x41, 0x01, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x02, 0x05};
}

}  // namespace disc_test
