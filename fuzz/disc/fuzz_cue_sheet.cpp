// Fuzz target: cue sheet text. The sheet is parsed as text, then written
// beside the fixed track files and mounted, resolved and read like a sheet the
// player named.
#include <cstring>
#include <string_view>

#include "fuzz/disc/fuzz_files.h"
#include "runtime/disc/image/cue_sheet.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/image/iso_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CorvaneV4::CueSheet sheet = CorvaneV4::parse_cue_text(text, fuzz_disc::folder());
  (void)sheet.usable();
  (void)sheet.has_non_binary_file();
  (void)sheet.data_file_index();

  std::filesystem::path cue = fuzz_disc::put("fuzz.cue", data, size);
  (void)CorvaneV4::resolve_disc_path(cue);
  PS1::ISOReader reader;
  if (reader.Open(cue)) {
    uint8_t raw[2352], q[12];
    bool from_toc;
    uint32_t count = reader.GetSectorCount();
    for (size_t t = 0; t < reader.TrackCount() && t < 8; ++t) {
      uint32_t lba = reader.TrackStartLBA(int32_t(t + 1));
      reader.ReadSector(lba, raw);
      reader.ReadRawSector(lba, raw);
      reader.ReadSubChannelQ(lba, q, &from_toc);
      reader.ReadSubChannelQ(reader.TrackPregapLBA(int32_t(t + 1)), q, &from_toc);
    }
    if (count) reader.ReadSector(count - 1, raw);
  }
  return 0;
}
