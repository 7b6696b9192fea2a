// Fuzz target: ISO9660 structures. The input is the image from LBA 16 on (the
// 16 system-area sectors before it are zeros, which keeps inputs small),
// padded to whole 2048-byte sectors; the volume is walked, searched and read,
// and the image is identified.
#include <vector>

#include "fuzz/disc/fuzz_files.h"
#include "runtime/disc/image/disc_identity.h"
#include "runtime/disc/image/iso_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(16 * 2048, 0);
  image.insert(image.end(), data, data + size);
  image.resize((image.size() + 2047) / 2048 * 2048, 0);
  std::filesystem::path path = fuzz_disc::put("fuzz.iso", image.data(), image.size());

  PS1::ISOReader reader;
  if (!reader.Open(path)) return 0;
  std::vector<PS1::ISOFileEntry> all = reader.ListFilesRecursive();
  std::vector<uint8_t> buf(8192);
  for (size_t i = 0; i < all.size() && i < 64; ++i) {
    PS1::ISOFileEntry e;
    reader.FindFile(all[i].name, e);
    if (all[i].is_directory) {
      for (const PS1::ISOFileEntry& f : reader.ListFiles(all[i].name))
        reader.ReadFile(all[i].name + "/" + f.name, buf.data(), buf.size());
    } else {
      reader.ReadFile(all[i].name, buf.data(), buf.size());
    }
  }
  reader.GetFileSize("SYSTEM.CNF");
  (void)CorvaneV4::identify_disc(path, "SLUS-12345", 0, true, true, nullptr);
  return 0;
}
