// The mods pages' actions and author line (see mod_actions.h).
//
// Author links come from third-party packages and open through the
// desktop's URL handler, which runs whatever program the scheme names; so
// only http:// and https:// addresses become links, and every other one is
// drawn as plain text like a link without an address.
#include "launcher/pages/mods/mod_actions.h"

#include <imgui.h>
#include <stdint.h>
#include <stdio.h>
#include <strings.h>

#include <string>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/mods/option_editors.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/views/themed/themed_widgets.h"

namespace {

// Returns null for a missing model or a model without a provider. The actions below turn that
// null, or a callback the provider leaves unset, into a result of 0, which checked() then reports
// like a refused call.
const ValethLauncherCModProvider* provider(LauncherModel* m) { return m ? m->mod_provider : nullptr; }

// A provider setter's result: a failure leaves its error in the status line.
bool checked(LauncherModel* m, int ok) {
  // The model is handed on as it came, so callers other than the folder action test m after
  // fetching the provider and before they get here.
  if (!ok) launcher_ui_mod_error_status(m);
  return ok != 0;
}

}  // namespace

void launcher_ui_add_texture_pack(LauncherModel* m, int count_before) {
  if (!m) return;
  char folder[1024];
  // A cancelled dialog and an absent picker both end here. Only the absent picker writes a
  // message; a cancel leaves the status line as it was.
  if (!launcher_pick_folder(launcher_i18n_text("Select Texture Pack Folder"), folder, sizeof folder) || !*folder) {
    if (!launcher_native_file_picker_available())
      snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s", "No native folder picker is available.");
    return;
  }
  const ValethLauncherCModProvider* p = provider(m);
  // Getting past this line proves that p is set, because a null provider yields 0 and returns. The
  // lines below rely on that and test only the individual callbacks.
  if (!checked(m, p && p->add_texture_pack ? p->add_texture_pack(p->user, folder) : 0)) return;
  const int count = p->feature_count ? p->feature_count(p->user) : 0;
  if (count > count_before && p->feature_at) {
    // Scans from the end, so the texture-pack row with the highest index is selected and rows of
    // other kinds behind it are passed over. With no growth in the count, the selection stays
    // where it was.
    for (int i = count - 1; i >= 0; --i) {
      ValethLauncherCModFeature row{};
      if (p->feature_at(p->user, i, &row) && row.texture_pack) {
        m->mod_selected_feature = i;
        break;
      }
    }
  }
  snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s",
           launcher_i18n_text("Texture pack added. It is used when you press PLAY."));
}

void launcher_ui_toggle_package_action(LauncherModel* m, const char* package_id, bool enabled) {
  const ValethLauncherCModProvider* p = provider(m);
  if (!m) return;
  // enabled is the state the package has now, so the provider is sent its opposite: true sends 0,
  // false sends 1.
  checked(m, p && p->set_package_enabled ? p->set_package_enabled(p->user, package_id, enabled ? 0 : 1) : 0);
}

bool launcher_ui_toggle_feature_action(LauncherModel* m, const char* package_id, const char* feature_id,
                                       bool enabled) {
  const ValethLauncherCModProvider* p = provider(m);
  if (!m) return false;
  return checked(m, p && p->enable_feature ? p->enable_feature(p->user, package_id, feature_id, enabled ? 0 : 1) : 0);
}

bool launcher_ui_forget_texture_pack(LauncherModel* m, const char* package_id, const char* feature_id) {
  const ValethLauncherCModProvider* p = provider(m);
  if (!m) return false;
  return checked(m, p && p->remove_texture_pack ? p->remove_texture_pack(p->user, package_id, feature_id) : 0);
}

void launcher_ui_remove_texture_pack_action(LauncherModel* m, const char* package_id, const char* feature_id) {
  if (!launcher_ui_forget_texture_pack(m, package_id, feature_id)) return;
  // Reached only once the provider has dropped the pack. After a refusal the focus stays put and
  // the status line keeps the provider's error.
  g_nav_mode = 1;
  snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s", "Texture pack removed. Its folder was not touched.");
}

bool launcher_ui_select_version_action(LauncherModel* m, const char* package_id, const char* version) {
  const ValethLauncherCModProvider* p = provider(m);
  if (!m) return false;
  return checked(m, p && p->select_package_version ? p->select_package_version(p->user, package_id, version) : 0);
}

bool launcher_ui_remove_version_action(LauncherModel* m, const char* package_id, const char* version) {
  const ValethLauncherCModProvider* p = provider(m);
  if (!m) return false;
  return checked(m, p && p->remove_package_version ? p->remove_package_version(p->user, package_id, version) : 0);
}

void launcher_ui_toggle_bool_option_action(LauncherModel* m, const char* package_id, const char* feature_id,
                                           const char* option_id, bool value_is_true) {
  const ValethLauncherCModProvider* p = provider(m);
  if (!m) return;
  const char* text = value_is_true ? "false" : "true";
  checked(m, p && p->set_feature_option_value
                 ? p->set_feature_option_value(p->user, package_id, feature_id, option_id, text)
                 : 0);
}

void launcher_ui_set_int_option_action(LauncherModel* m, const char* package_id, const char* feature_id,
                                       const char* option_id, int64_t base, int64_t step, int64_t minimum,
                                       int64_t maximum, int64_t position) {
  const ValethLauncherCModProvider* p = provider(m);
  if (!m) return;
  // The step is saturated before the clamp, so the clamp sees a value at the 64-bit limit and not
  // one that wrapped to the other sign. With base 100, step 10, position 1 and maximum 100, the
  // sum is 110 and the clamp brings it back to 100.
  const int64_t value =
      launcher_ui_mod_integer_snap(launcher_ui_saturating_step(base, step, position), minimum, maximum, step);
  // The longest 64-bit value takes 20 characters with its sign, so 32 bytes hold it and the
  // terminator.
  char text[32];
  snprintf(text, sizeof text, "%lld", (long long)value);
  checked(m, p && p->set_feature_option_value
                 ? p->set_feature_option_value(p->user, package_id, feature_id, option_id, text)
                 : 0);
}

int64_t launcher_ui_saturating_step(int64_t base, int64_t step, int64_t position) {
  const int64_t lowest = INT64_MIN, highest = INT64_MAX;
  // An overflowing product has two nonzero factors, so comparing their signs is enough to find its
  // own: position -3 with step INT64_MAX gives INT64_MIN, position -3 with step INT64_MIN gives
  // INT64_MAX.
  int64_t offset;
  // A product past the 64-bit range stands at the limit of its sign.
  if (__builtin_mul_overflow(position, step, &offset)) offset = (position < 0) != (step < 0) ? lowest : highest;
  int64_t value;
  // A sum can overflow only when base and offset have the same sign, so the sign of offset alone
  // picks the limit: INT64_MAX plus 1 stays at INT64_MAX.
  if (__builtin_add_overflow(base, offset, &value)) value = offset < 0 ? lowest : highest;
  return value;
}

bool launcher_ui_mod_link_opens(const char* url) {
  return url && (!strncasecmp(url, "http://", 7) || !strncasecmp(url, "https://", 8));
}

void launcher_ui_mod_author_line(const char* author, const ValethLauncherCModLink* links, int link_count,
                                 const LauncherTheme* theme) {
  if (!author || !*author || !theme) return;
  // Without usable links the count becomes 0, and the loop below then draws the whole author text
  // as one plain run.
  if (!links || link_count < 0) link_count = 0;
  if (link_count > VALETH_MOD_LINKS) link_count = VALETH_MOD_LINKS;
  const std::string text = author;
  // Draws the bytes from `from` up to `to` and stays on the same row with no gap, so the pieces
  // read as one text. An empty range draws nothing, as happens when a link starts right where the
  // last piece ended.
  const auto plain = [&](size_t from, size_t to) {
    if (to <= from) return;
    launcher_ui_text_in(theme->text_dim, text.substr(from, to - from).c_str());
    ImGui::SameLine(0.0f, 0.0f);
  };
  launcher_ui_text_in(theme->text_dim, "by: ");
  ImGui::SameLine(0.0f, 0.0f);

  // p is the first byte not yet drawn. Each round finds the nearest label, draws the text before
  // it, draws the label and moves p behind it. For "Ann and Bob" with the label "Bob", best is 8:
  // "Ann and " is drawn plain, then the link, and p becomes 11, the end.
  size_t p = 0;
  int drawn = 0;  // ImGui ids of the links: one label may occur twice
  while (p < text.size()) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < link_count; ++i) {
      // An empty label would match at p with length 0, so p would stop advancing and the loop
      // would never end. A link without an address is skipped here, and its label stays part of
      // the plain text.
      if (!links[i].label[0] || !links[i].url[0]) continue;
      const size_t at = text.find(links[i].label, p);
      // npos is the largest size_t, so a label that isn't found can't win. When two labels start
      // at the same place, the strict comparison keeps the one that comes first in the array.
      if (at < best) {
        best = at;
        which = i;
      }
    }
    if (which < 0) {
      plain(p, text.size());
      break;
    }
    plain(p, best);
    const ValethLauncherCModLink& link = links[which];
    const size_t length = strlen(link.label);
    const std::string label = text.substr(best, length);
    if (launcher_ui_mod_link_opens(link.url)) {
      ImGui::PushID(drawn++);
      // ImGui hides what follows "##" but counts it in the widget's id; the pushed number keeps
      // two links with the same label apart.
      ImGui::TextLinkOpenURL((label + "##link").c_str(), link.url);
      ImGui::PopID();
      ImGui::SameLine(0.0f, 0.0f);
    } else {
      plain(best, best + length);
    }
    p = best + length;
  }
  // Each piece leaves the cursor on the same row, so the row has to be ended here or the next
  // widget would continue it.
  ImGui::NewLine();
}

void launcher_ui_mod_source_link(const char* url, const char* name, const LauncherTheme* theme) {
  // Without an address nothing is drawn, not even the "Source: " prefix.
  if (!url || !*url || !theme) return;
  const char* label = name && *name ? name : launcher_i18n_text("Project page");
  launcher_ui_text_in(theme->text_dim, launcher_i18n_text("Source: "));
  ImGui::SameLine(0.0f, 0.0f);
  if (launcher_ui_mod_link_opens(url)) ImGui::TextLinkOpenURL((std::string(label) + "##source").c_str(), url);
  else ImGui::TextUnformatted(label);
}
