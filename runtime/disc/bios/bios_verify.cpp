// BIOS identification and activation (see bios_verify.h). The registry is
// walked in index order; empty entries and entries without an image are
// skipped. Nothing is cached: every call reads the file again.
#include "runtime/disc/bios/bios_verify.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "config/input_file.h"
#include "host/startup/boot/bios_accepted.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/boot/boot_media.h"

namespace CorvaneV4 {

// A failed open leaves size_ at 0 and fd_ negative, which is what is_open and the destructor test.
BiosFile::BiosFile(const char* path) {
  const InputFile file = open_input_file(path);
  fd_ = file.fd;
  if (fd_ >= 0) size_ = int64_t(file.size);
}

BiosFile::~BiosFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Needs an open file. The buffer takes the size recorded at opening: a file that has shrunk since
// then ends early and fails, leaving zeros in the unread tail, while bytes added later are
// ignored.
bool BiosFile::read_all(std::vector<uint8_t>& out) {
  out.assign(size_t(size_), 0);
  size_t done = 0;
  while (done < out.size()) {
    // pread may deliver fewer bytes than asked, so each round resumes at done; a call interrupted
    // by a signal is repeated at the same offset.
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(done));
    if (n > 0) done += size_t(n);
    else if (n == 0 || errno != EINTR) return false;
  }
  return true;
}

}  // namespace CorvaneV4

namespace {

bool some_image_has_size(int64_t size) {
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && int64_t(b->image->size) == size) return true;
  }
  return false;
}

}  // namespace

const PsxBiosBackend* psx_bios_identify_file(const char* path, uint32_t* out_crc, int64_t* out_size) {
  CorvaneV4::BiosFile file(path);
  if (!file.is_open()) return nullptr;
  // Set before the size filter, so a refused file still reports its size; out_crc stays untouched
  // unless the whole file was read.
  if (out_size) *out_size = file.size();
  if (file.size() < 1 || !some_image_has_size(file.size())) return nullptr;
  std::vector<uint8_t> bytes;
  if (!file.read_all(bytes)) return nullptr;
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  if (out_crc) *out_crc = crc;
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && int64_t(b->image->size) == file.size() && b->image->crc32 == crc) return b;
  }
  return nullptr;
}

int psx_bios_verify_and_activate(const char* path) {
  // These zeros reach the report when identification stops early: a file that cannot be opened
  // shows 0 bytes, and one of an unknown size shows its real size with CRC32 00000000.
  uint32_t crc = 0;
  int64_t size = 0;
  // A match whose activation fails returns 0 without the mismatch report.
  if (const PsxBiosBackend* backend = psx_bios_identify_file(path, &crc, &size))
    return psx_bios_activate(backend) ? 1 : 0;
  char report[512];
  std::snprintf(report, sizeof report,
                "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\n"
                "This build accepts: %s\n\n"
                "The compiled-in code would execute against mismatched data and crash.",
                static_cast<unsigned long long>(size), crc, psx_bios_accepted_list().c_str());
  CorvaneV4::boot_media_report("BIOS Mismatch", report);
  return 0;
}
