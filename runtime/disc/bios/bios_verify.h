// Identifying a BIOS file against the images compiled into the program and
// activating the one it matches. The translated code of an image is only
// correct against the very ROM bytes it was translated from, so a file is
// accepted only when its size and CRC-32 equal an image's; anything else is
// refused with a "BIOS Mismatch" report instead of being run.
//
// A file is read only when its size is that of some compiled-in image, so
// naming a disc image as the BIOS reads nothing. Only regular files count:
// a directory or a device is never read or sized into a buffer.
#pragma once

#include <stdint.h>

#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/export.h"

// The backend whose image matches the file, or null. The file's size goes to
// *out_size (when given) once it is known, its CRC-32 to *out_crc once it was
// read.
PSX_API const PsxBiosBackend* psx_bios_identify_file(const char* path, uint32_t* out_crc, int64_t* out_size);
// Identifies the file and activates the image it matches; 0 after the
// "BIOS Mismatch" report when nothing matched, or when activation failed.
PSX_API int psx_bios_verify_and_activate(const char* path);

namespace CorvaneV4 {

// A BIOS candidate opened for reading: regular files only, without waiting
// on FIFOs. Reads the whole file at most once.
class BiosFile {
 public:
  explicit BiosFile(const char* path);
  ~BiosFile();
  BiosFile(const BiosFile&) = delete;
  BiosFile& operator=(const BiosFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int64_t size() const { return size_; }
  // The whole file; false on a short or failed read.
  bool read_all(std::vector<uint8_t>& out);

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

}  // namespace CorvaneV4
