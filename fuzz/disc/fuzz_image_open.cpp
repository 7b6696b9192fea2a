// Fuzz target: image files as the reader opens them. The first byte picks the
// kind of the rest: 0 a CHD container, 1 an SBI companion beside a fixed raw
// image, anything else a single raw image. Every open is followed by reads of
// its tracks and subchannel Q.
#include <string>

#include "fuzz/disc/fuzz_files.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

void read_some(PS1::ISOReader& reader) {
  uint8_t raw[2352], q[12];
  bool from_toc;
  uint32_t count = reader.GetSectorCount();
  for (uint32_t lba = 0; lba < count && lba < 64; ++lba) {
    reader.ReadRawSector(lba, raw);
    reader.ReadSector(lba, raw);
    reader.ReadSubChannelQ(lba, q, &from_toc);
  }
  for (size_t t = 1; t <= reader.TrackCount(); ++t) {
    reader.ReadRawSector(reader.TrackPregapLBA(int32_t(t)), raw);
    reader.ReadRawSector(reader.TrackStartLBA(int32_t(t)), raw);
  }
  if (count) reader.ReadRawSector(count - 1, raw);
  reader.ListFilesRecursive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t kind = data[0];
  ++data;
  --size;
  PS1::ISOReader reader;
  std::filesystem::path image;
  if (kind == 0) {
    image = fuzz_disc::put("fuzz.chd", data, size);
  } else if (kind == 1) {
    fuzz_disc::put("data.sbi", data, size);
    image = fuzz_disc::folder() / "data.bin";
  } else {
    image = fuzz_disc::put("fuzz.img", data, size);
  }
  if (reader.Open(image)) read_some(reader);
  if (kind == 1) std::filesystem::remove(fuzz_disc::folder() / "data.sbi");
  return 0;
}
