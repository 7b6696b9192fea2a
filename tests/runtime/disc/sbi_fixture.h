// A disc revision that needs an SBI file, made small for tests: a folder
// with a data-track file, its cue sheet and the matching SBI file, and a
// requirement table naming them, put in place of the build's while the
// fixture lives.
#pragma once

#include <string>

#include "disc_fixtures.h"
#include "runtime/disc/boot/sbi_setup.h"

namespace disc_test {

class SbiRevision {
 public:
  // data: the bytes of the data-track file "Track 01.bin" (the build's test
  // disc when empty); a cue sheet "game.cue" lists it.
  explicit SbiRevision(const std::vector<uint8_t>& data = {});
  ~SbiRevision();
  SbiRevision(const SbiRevision&) = delete;
  SbiRevision& operator=(const SbiRevision&) = delete;

  const fs::path& dir() const { return dir_.path(); }
  fs::path data_file() const { return dir_ / "Track 01.bin"; }
  fs::path cue() const { return dir_ / "game.cue"; }
  // The matching SBI file's bytes and where it would sit beside the cue.
  static std::vector<uint8_t> sbi_bytes();
  fs::path sbi_beside_cue() const { return dir_ / "game.sbi"; }
  const CorvaneV4::SbiRequirement& requirement() const { return requirement_; }

 private:
  TempDir dir_;
  std::string data_digest_, sbi_digest_;
  CorvaneV4::SbiRequirement requirement_{};
};

}  // namespace disc_test
