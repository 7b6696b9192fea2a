// The option editors (see option_editors.h). Values travel as text:
// "true"/"false", decimal integers, a choice's value. The integer field
// keeps its value per ImGui id between frames and takes the option's value
// again whenever the option's text changes, so a write the provider
// refused shows the stored value on the next frame.
#include "launcher/pages/mods/option_editors.h"

#include <errno.h>
#include <imgui.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/mods/mod_status.h"

namespace {

constexpr float kControlX = 260.0f, kControlWidth = 230.0f;

struct IntegerState {
  int64_t value = 0;
  std::string synced;  // the option text the value was last taken from
};

std::unordered_map<ImGuiID, IntegerState>& integer_states() {
  static std::unordered_map<ImGuiID, IntegerState> states;
  return states;
}

int64_t clamp(int64_t v, int64_t lo, int64_t hi) {
  v = v < hi ? v : hi;
  return v > lo ? v : lo;
}

// The whole text as a base-10 number; anything else reads as min.
int64_t parse_or(const char* text, int64_t fallback) {
  errno = 0;
  char* end = nullptr;
  const long long v = strtoll(text, &end, 10);
  return errno || end == text || *end ? fallback : int64_t(v);
}

std::vector<ValethLauncherCModChoice> choices(const ValethLauncherCModProvider* p, const ValethLauncherCModFeature* f,
                                              const ValethLauncherCModOption* o) {
  std::vector<ValethLauncherCModChoice> out;
  if (!p || !p->feature_option_choice_at || !f || int32_t(o->choice_count) <= 0) return out;
  for (int i = 0; i < int(o->choice_count); ++i) {
    ValethLauncherCModChoice c{};
    if (p->feature_option_choice_at(p->user, f->package_id, f->id, o->id, i, &c)) out.push_back(c);
  }
  return out;
}

// The first choice whose value is the option's: its label, else its value;
// the stored value when none matches.
std::string choice_preview(const std::vector<ValethLauncherCModChoice>& list, const ValethLauncherCModOption* o) {
  for (const ValethLauncherCModChoice& c : list)
    if (!strcmp(c.value, o->value)) return c.label[0] ? c.label : c.value;
  return o->value;
}

}  // namespace

bool launcher_ui_choice_combo(const std::vector<ValethLauncherCModChoice>& list, const ValethLauncherCModOption* o,
                              char* buf, size_t size) {
  ImGui::TextUnformatted(o->name);
  ImGui::SameLine(kControlX);
  ImGui::SetNextItemWidth(kControlWidth);
  bool changed = false;
  if (ImGui::BeginCombo("##choice", choice_preview(list, o).c_str())) {
    for (size_t i = 0; i < list.size(); ++i) {
      const bool selected = !strcmp(list[i].value, o->value);
      ImGui::PushID(int(i));
      if (ImGui::Selectable(list[i].label, selected)) {
        snprintf(buf, size, "%s", list[i].value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

int64_t launcher_ui_mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
  const int64_t v = clamp(value, minimum, maximum);
  // Down onto the grid min + k * step; the distance from min as unsigned, so
  // a range wider than int64 still snaps.
  const uint64_t grid = uint64_t(step < 1 ? 1 : step);
  return int64_t(uint64_t(v) - (uint64_t(v) - uint64_t(minimum)) % grid);
}

bool launcher_ui_integer_option_input(const ValethLauncherCModOption* o, char out[128]) {
  if (!o) return false;
  ImGui::TextUnformatted(o->name);
  ImGui::SameLine(kControlX);
  ImGui::SetNextItemWidth(kControlWidth);
  const int64_t lo = o->minimum, hi = o->maximum;
  const int64_t step = o->step < 1 ? 1 : o->step;
  IntegerState& s = integer_states()[ImGui::GetID("##integer")];
  if (s.synced != o->value) {
    s.value = clamp(parse_or(o->value, lo), lo, hi);
    s.synced = o->value;
  }
  const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &s.value, &step, nullptr);
  const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
  if (!commit) return false;
  const int64_t v = launcher_ui_mod_integer_snap(s.value, lo, hi, step);
  s.value = v;
  snprintf(out, 128, "%lld", (long long)v);
  s.synced = out;
  return true;
}

std::string launcher_ui_option_value_text(const ValethLauncherCModProvider* p, const ValethLauncherCModFeature* f,
                                          const ValethLauncherCModOption* o) {
  if (!o) return std::string();
  switch (o->type) {
    case 0: return launcher_i18n_text(!strcmp(o->value, "true") ? "On" : "Off");
    case 1: return choice_preview(choices(p, f, o), o);
    default: return o->value;
  }
}

void launcher_ui_mod_option_editor(LauncherModel* m, const ValethLauncherCModFeature* f,
                                   const ValethLauncherCModOption* o) {
  if (!m || !f || !o) return;
  const ValethLauncherCModProvider* p = m->mod_provider;
  launcher_ui_mod_option_control(m, o, choices(p, f, o), [p, f, o](const char* value) {
    return p && p->set_feature_option_value && p->set_feature_option_value(p->user, f->package_id, f->id, o->id, value);
  });
}

void launcher_ui_mod_option_control(LauncherModel* m, const ValethLauncherCModOption* o,
                                    const std::vector<ValethLauncherCModChoice>& choice_list,
                                    const std::function<bool(const char*)>& write) {
  if (!m || !o) return;
  ImGui::PushID(o->id);
  char buf[128];
  snprintf(buf, sizeof buf, "%s", o->value);
  bool changed = false;
  if (o->disabled) ImGui::BeginDisabled();
  switch (o->type) {
    case 0: {
      bool on = !strcmp(o->value, "true");
      if (ImGui::Checkbox(o->name, &on)) {
        snprintf(buf, sizeof buf, "%s", on ? "true" : "false");
        changed = true;
      }
      break;
    }
    case 1: changed = launcher_ui_choice_combo(choice_list, o, buf, sizeof buf); break;
    case 3: changed = launcher_ui_text_option_row(o, buf); break;
    default: changed = launcher_ui_integer_option_input(o, buf); break;
  }
  if (o->description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", o->description);
  if (o->disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (o->disabled || !changed) return;
  if (!write || !write(buf)) launcher_ui_mod_error_status(m);
}
