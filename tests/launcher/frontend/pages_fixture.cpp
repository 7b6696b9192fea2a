/*
 * Reads back what a rendered frame produced, so that tests can check pages without comparing
 * images. The drawing checks share one walk over ImGui's draw data and differ only in the vertices
 * they pick, so a frame must have been rendered first. Page text comes from ImGui's log during a
 * frame of its own, and test textures go through a real file and the launcher's loader.
 */
#include "pages_fixture.h"

#include <imgui_internal.h>

#include <fstream>
#include <vector>

#include "launcher/pages/text/ui_text.h"

namespace launcher_test {

namespace {

template <class Pick>
DrawnBounds bounds_where(Pick pick) {
  DrawnBounds b;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return b;
  for (const ImDrawList* list : data->CmdLists) {
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // Indices are relative to the command's own vertex offset, so both offsets are needed once
        // a list holds several commands.
        const ImDrawVert& v = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])];
        if (!pick(cmd, v)) continue;
        b.found = true;
        b.min = ImMin(b.min, v.pos);
        b.max = ImMax(b.max, v.pos);
      }
    }
  }
  return b;
}

}  // namespace

void PagesTest::set_picker_file(const std::string& path) {
  ImGui::ClearActiveID();
  snprintf(g_builtin_picker.file, sizeof g_builtin_picker.file, "%s", path.c_str());
}

DrawnBounds drawn_with_texture(uint32_t texture) {
  return bounds_where([&](const ImDrawCmd& cmd, const ImDrawVert&) {
    // Texture 0 matches nothing.
    return texture && cmd.GetTexID() == ImTextureID(texture);
  });
}

DrawnBounds drawn_in_u32(ImU32 c, ImVec2 lo, ImVec2 hi) {
  return bounds_where([&](const ImDrawCmd&, const ImDrawVert& v) {
    // The colour must match exactly, alpha included, and the region's edges count as inside.
    return v.col == c && v.pos.x >= lo.x && v.pos.y >= lo.y && v.pos.x <= hi.x && v.pos.y <= hi.y;
  });
}

DrawnBounds drawn_in_colour(const LauncherColor& colour, ImVec2 lo, ImVec2 hi) {
  return drawn_in_u32(launcher_ui_theme_u32(colour), lo, hi);
}

std::string open_popup() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  // A pop-up that was requested but has not begun has no window yet and gives "".
  if (g->OpenPopupStack.Size == 0 || !g->OpenPopupStack.back().Window) return "";
  return g->OpenPopupStack.back().Window->Name;
}

std::string page_text(FrontendHarness& h, const std::function<void()>& page) {
  std::string text;
  h.frame([&] {
    ImGui::LogToBuffer();
    page();
    text = GImGui->LogBuffer.c_str();  // LogFinish empties it
    ImGui::LogFinish();
  });
  return text;
}

LauncherTexture make_texture(const std::string& folder, const char* name, int w, int h, uint32_t rgba) {
  const std::string path = folder + "/" + name;
  std::ofstream out(path, std::ios::binary);
  // An uncompressed 32-bit TGA header with sizes stored low byte first: a width of 300 becomes 44,
  // 1.
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 8};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  // The colour is given as 0xRRGGBBAA and written as blue, green, red, alpha: 0xff3080c0 becomes
  // 80 30 ff c0.
  const uint8_t bgra[4] = {uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24), uint8_t(rgba)};
  for (int i = 0; i < w * h; ++i) out.write(reinterpret_cast<const char*>(bgra), 4);
  // Closing flushes the pixels before the loader reads the file.
  out.close();
  return launcher_texture_load(path.c_str());
}

}  // namespace launcher_test
