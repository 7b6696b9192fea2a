// Writes seed sections for fuzz_native_sections into a folder: a journal
// with an upload, the VRAM resources' empty section, a movie publisher with
// a publication and a half-written frame, the surface graph's and the UI
// resources' sections. Each file starts with the reader's selector byte.
#include <cstdio>
#include <string>
#include <vector>

#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"
#include "game/native_render/vram/movie_publisher.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources.h"

namespace {

// The fuzz target takes the selector modulo 6 and passes on the bytes behind it. fclose stands
// left of the && so that the file is closed even after a failed write.
bool save(const std::string& path, uint8_t selector, const std::vector<uint8_t>& section) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fputc(selector, f) != EOF && std::fwrite(section.data(), 1, section.size(), f) == section.size();
  return std::fclose(f) == 0 && ok;
}

// Starts from a reset journal, so the section holds this one upload and nothing from earlier
// calls.
std::vector<uint8_t> journal() {
  od_render_vram_journal_reset();
  std::vector<uint16_t> texels(64, 0x1234);
  VramTransferDescriptor d{};
  d.kind = OD_RENDER_VRAM_UPLOAD;
  // VRAM is 1024 texels wide, so 8 columns from 1020 fill 1020 to 1023 and go on at 0 to 3.
  d.x = 1020;  // wraps
  d.width = d.height = 8;
  // 64 texels of 2 bytes make 128 bytes, the full 8 by 8 rectangle.
  d.size = texels.size() * 2;
  d.authoritative = 1;
  uint64_t handle = 0;
  VramMutationRecord r;
  od_render_vram_transfer_begin(&d, &handle);
  od_render_vram_transfer_write(handle, 0, texels.data(), d.size);
  od_render_vram_transfer_complete(handle, &r);
  std::vector<uint8_t> s(od_render_vram_journal_checkpoint_size());
  od_render_vram_journal_checkpoint_write(s.data(), s.size());
  return s;
}

std::vector<uint8_t> movie() {
  ResourceCapabilityDesc d{};
  d.kind = OD_RENDER_CAPABILITY_IMPORTER;
  d.holder = 0x40;
  d.authority_level = 2;
  d.lifetime_class = 4;
  // The fuzz target hands its readers 0x5C0FF, one more than this scope.
  d.owner_scope = 0x5C0FE;
  d.access = 4;
  d.importer_artifact.image_size = 0x1000;
  d.importer_artifact.image_digest[0] = 1;
  CapabilityRef cap{};
  od_render_resource_capability_register(&d, &cap);
  MovieFrameRequest r{};
  r.resource_id = 0xF11A;
  r.owner_kind = 1;
  // The request names the capability by the holder and id that registration filled in, so
  // registration has to come first.
  r.holder = cap.holder;
  r.capability_id = cap.capability_id;
  r.owner_scope = 0x5C0FE;
  r.width = 4;
  r.height = 2;
  r.strip_count = 2;
  // 4 by 2 pixels at 2 bytes each, sent as two strips of 8 bytes at offsets 0 and 8.
  r.frame_bytes = 16;
  const std::vector<uint8_t> bytes(16, 0x5A);
  uint32_t token = 0;
  MovieFramePublication p{};
  od_render_movie_frame_begin(&r, &token);
  od_render_movie_frame_write_strip(token, 0, 0, bytes.data(), 8);
  od_render_movie_frame_write_strip(token, 1, 8, bytes.data(), 8);
  od_render_movie_frame_publish(token, &p);
  // This second frame gets only strip 1 of its two and is not published, so it is still open when
  // the section is written below.
  od_render_movie_frame_begin(&r, &token);
  od_render_movie_frame_write_strip(token, 1, 8, bytes.data(), 8);
  // Asked for only after the last change to the publisher, as the buffer must match the state that
  // is written.
  uint64_t size = 0;
  od_render_movie_publisher_wire_size(&size);
  std::vector<uint8_t> s(size);
  od_render_movie_publisher_wire_write(s.data(), s.size());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: native_section_seeds <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<uint8_t> vram(od_render_vram_resources_checkpoint_size());
  od_render_vram_resources_checkpoint_write(1, vram.data(), vram.size());
  std::vector<uint8_t> graph(od_render_surface_graph_checkpoint_size());
  od_render_surface_graph_checkpoint_write(graph.data(), graph.size());
  std::vector<uint8_t> ui(od_render_ui_resources_checkpoint_size());
  od_render_ui_resources_checkpoint_write(ui.data(), ui.size());
  // journal() and movie() run only here, after the three other sections were captured, so their
  // upload, capability and frames do not show up in those. The chain stops at the first file that
  // fails. Selector 4 reaches the UI reader through the fuzz target's default case.
  const bool ok = save(dir + "/odvj", 0, journal()) && save(dir + "/odto", 1, vram) && save(dir + "/odmw", 2, movie()) &&
                  save(dir + "/odsg", 3, graph) && save(dir + "/odui", 4, ui);
  if (!ok) std::fprintf(stderr, "native_section_seeds: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
