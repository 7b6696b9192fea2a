/*
 * Draws one card per Transfer Pak port and a single modal pop-up in which a port's cartridge and
 * battery save are chosen. A card does not open the pop-up itself: it writes its port to
 * launcher_ui_tpak_request, and launcher_ui_tpak_page takes the request, remembers the port and
 * opens the modal. The page therefore has to be called every frame, or requests wait and an open
 * pop-up is not shown. Cards and pop-up share the helpers that pick the picture and title, and
 * choices go to the model at once, so closing the pop-up has nothing to save.
 */
#include <imgui.h>
#include <stdio.h>

#include <algorithm>

#include "launcher/core/launcher_media.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/settings/small_pages.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

int launcher_ui_tpak_request = -1;
int launcher_ui_tpak_port = 0;

namespace {

// pick_cartridge passes the number of patterns as a literal 2, which has to change along with this
// list.
const char* const kCartPatterns[] = {"*.gb", "*.gbc"};
const char* const kSavePatterns[] = {"*.sav", "*.srm"};

// Returns a pointer into path, so the result lives only as long as path does. Both separators
// count, even mixed: "C:\games/red.gb" gives "red.gb". A path without a separator comes back
// whole.
const char* file_name_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// The port indexes the model's arrays unchecked here and in the helpers below; the card and the
// pop-up check its range before calling them.
bool has_cartridge(const LauncherModel* m, int port) { return m->settings_block.tpak_rom[port][0] != '\0'; }

// The cartridge record, when the host's check read one from the inserted
// cartridge.
const ValethLauncherCTpakInfo* cartridge_info(const LauncherModel* m, int port) {
  // Both tests are needed: a record counts only while a cartridge path is set and the check has
  // succeeded. The pointer refers to the model's own record.
  return has_cartridge(m, port) && m->tpak_checked[port] ? &m->tpak_info[port] : nullptr;
}

const LauncherTexture& cartridge_picture(const LauncherModel* m, int port) {
  const ValethLauncherCTpakInfo* info = cartridge_info(m, port);
  // Variants 1 to 4 have their own picture. Any other value, or no record, gets picture 0, which
  // also keeps the index within those five entries.
  return info && info->variant >= 1 && info->variant <= 4 ? g_tex_carts[info->variant] : g_tex_carts[0];
}

// Falls back to the file name when there is no record or its title is blank, so an unchecked
// cartridge still shows a name.
const char* cartridge_title(const LauncherModel* m, int port) {
  const ValethLauncherCTpakInfo* info = cartridge_info(m, port);
  return info && info->title[0] ? info->title : file_name_part(m->settings_block.tpak_rom[port]);
}

void pick_cartridge(LauncherModel* m, int port) {
  char path[512];
  // The path is used only when the picker returns 1; any other result leaves the model as it was.
  if (launcher_pick_file("Select Game Boy cartridge", kCartPatterns, 2, "Game Boy cartridge (.gb .gbc)", path,
                         sizeof path) == 1)
    launcher_model_set_tpak_rom(m, port, path);
}

void cartridge_details(LauncherModel* m, const LauncherTheme* th, int port) {
  launcher_ui_centred_text_in(th->info, cartridge_title(m, port));
  const ValethLauncherCTpakInfo* info = cartridge_info(m, port);
  char trainer[96];
  // Three cases: name and ID, name alone, or the no-save text. An ID without a name falls into the
  // last one.
  if (info && info->trainer_name[0] && info->trainer_id[0])
    snprintf(trainer, sizeof trainer, "Trainer %s  \xc2\xb7  ID %s", info->trainer_name, info->trainer_id);
  else if (info && info->trainer_name[0]) snprintf(trainer, sizeof trainer, "Trainer %s", info->trainer_name);
  else snprintf(trainer, sizeof trainer, "No save data");
  launcher_ui_centred_text_in(th->text_dim, trainer);
  ImGui::Dummy(ImVec2(0.0f, 10.0f));

  const float w = ImGui::GetContentRegionAvail().x;
  if (ImGui::Button("Change cartridge...", ImVec2(w, 32.0f))) pick_cartridge(m, port);
  if (ImGui::Button("Remove cartridge", ImVec2(w, 28.0f))) launcher_model_clear_tpak(m, port);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  launcher_ui_text_in(th->text_dim, "Battery save");
  const char* save = m->settings_block.tpak_save[port];
  char shown[512];
  // An unset path shows the default text; otherwise only the file name is shown, shortened into
  // the local buffer to fit the width.
  launcher_ui_ellipsize_left(save[0] ? file_name_part(save) : "Default (runtime chooses)", shown, sizeof shown,
                             ImGui::GetContentRegionAvail().x);
  ImGui::TextUnformatted(shown);

  // Two buttons and one gap fill the row: 408 available with a spacing of 8 gives 200 each.
  const float half = (ImGui::GetContentRegionAvail().x - th->spacing) * 0.5f;
  if (ImGui::Button("Browse save...", ImVec2(half, 26.0f))) {
    char path[512];
    if (launcher_pick_file("Select battery save", kSavePatterns, 2, "Battery save (.sav)", path, sizeof path) == 1)
      launcher_model_set_tpak_save(m, port, path);
  }
  ImGui::SameLine(0.0f, th->spacing);
  if (ImGui::Button("Use default", ImVec2(half, 26.0f))) launcher_model_set_tpak_save(m, port, "");
}

}  // namespace

void launcher_ui_tpak_panel(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // The child name tables below have four entries, so a larger port count is cut to 4. A count of
  // zero leaves before the division by n.
  const int n = std::clamp(m->transfer_pak_ports, 0, 4);
  if (n == 0) return;
  // The gaps come off first: three ports in 616 with a spacing of 8 give (616 - 16) / 3 = 200
  // each.
  const float w = (ImGui::GetContentRegionAvail().x - float(n - 1) * th->spacing) / float(n);
  static const char* const kOuter[] = {"tpc0", "tpc1", "tpc2", "tpc3"};
  static const char* const kInner[] = {"tpp0", "tpp1", "tpp2", "tpp3"};
  for (int i = 0; i < n; ++i) {
    if (i > 0) ImGui::SameLine(0.0f, th->spacing);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild(kOuter[i], ImVec2(w, 0.0f), ImGuiChildFlags_AutoResizeY)) {
      if (ImGui::BeginChild(kInner[i], ImVec2(w, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY))
        launcher_ui_tpak_card(m, th, i);
      ImGui::EndChild();
    }
    // Each EndChild matches its BeginChild whatever that returned, and the colour is popped once
    // per port, so the style stack is level again before the next card.
    ImGui::EndChild();
    ImGui::PopStyleColor();
  }
}

void launcher_ui_tpak_card(LauncherModel* m, const LauncherTheme* th, int port) {
  if (!m || !th || port < 0 || port >= std::min(m->transfer_pak_ports, 4)) return;
  char header[32];
  snprintf(header, sizeof header, "TRANSFER PAK %d", port + 1);
  launcher_ui_section_header(header);
  // Scopes the widget identities by port, because every card uses the same labels.
  ImGui::PushID(port);
  const ImVec2 at = ImGui::GetCursorPos();
  launcher_ui_image_centered(cartridge_picture(m, port), 60.0f, 66.0f, ImGui::GetContentRegionAvail().x);
  // The picture is a button too: a hit area of its row, drawn over it.
  const ImVec2 below = ImGui::GetCursorPos();
  ImGui::SetCursorPos(at);
  // The height is that of the picture's row. It is kept at 1 or more because ImGui does not accept
  // an invisible button of zero size.
  if (ImGui::InvisibleButton("cart_hit", ImVec2(ImGui::GetContentRegionAvail().x, std::max(below.y - at.y, 1.0f))))
    launcher_ui_tpak_request = port;
  // Puts the cursor back under the picture, so the hit area takes no layout space of its own.
  ImGui::SetCursorPos(below);

  const bool inserted = has_cartridge(m, port);
  if (inserted) launcher_ui_centred_text_in(th->info, cartridge_title(m, port));
  else launcher_ui_centred_text_in(th->text_dim, "Empty");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (ImGui::Button(inserted ? "Configure" : "Insert...", ImVec2(ImGui::GetContentRegionAvail().x, 28.0f)))
    launcher_ui_tpak_request = port;
  ImGui::PopID();
}

void launcher_ui_tpak_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // The request is cleared as it is taken, so one click opens the pop-up once. OpenPopup and
  // BeginPopupModal must run in the same ImGui identity scope; a call from inside a card's child
  // window and PushID would name a different pop-up.
  if (launcher_ui_tpak_request >= 0) {
    launcher_ui_tpak_port = launcher_ui_tpak_request;
    launcher_ui_tpak_request = -1;
    ImGui::OpenPopup("Transfer Pak");
  }
  ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), ImGuiCond_Appearing);
  // EndPopup belongs only to a BeginPopupModal that returned true, hence the plain return here and
  // the EndPopup on each later way out.
  if (!ImGui::BeginPopupModal("Transfer Pak", nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
    return;
  const int port = launcher_ui_tpak_port;
  // The port is kept across frames while the model's port count may drop, so it is checked again
  // each frame and the pop-up closes if its port is gone.
  if (port < 0 || port >= std::min(m->transfer_pak_ports, 4)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  char title[48];
  snprintf(title, sizeof title, "TRANSFER PAK  \xc2\xb7  PORT %d", port + 1);
  launcher_ui_text_in(th->heading, title);
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  launcher_ui_image_centered(cartridge_picture(m, port), 132.0f, 138.0f, ImGui::GetContentRegionAvail().x);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  if (!has_cartridge(m, port)) {
    launcher_ui_centred_text_in(th->text_dim, "No cartridge inserted");
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    // A new cartridge shows from the next frame.
    if (ImGui::Button("Insert cartridge...", ImVec2(ImGui::GetContentRegionAvail().x, 32.0f)))
      pick_cartridge(m, port);
  } else {
    cartridge_details(m, th, port);
  }

  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (ImGui::Button("Done", ImVec2(ImGui::GetContentRegionAvail().x, 30.0f))) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
