// A host of the settings overlay for the tests: values and texts by item
// key, switches that make a callback fail, and counts of the notifications.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/overlay/runtime_ui.h"

namespace runtime_ui_test {

struct Host {
  std::map<std::string, int32_t> values;
  std::map<std::string, std::string> texts;
  std::vector<std::string> disabled, failing;  // keys whose callbacks say no
  std::vector<std::string> refused;            // keys whose values cannot be stored
  std::vector<int> open_changes;
  std::vector<std::string> activated, committed;
  int changed = 0;

  bool fails(const ValethRuntimeUiItem* item) const {
    for (const std::string& k : failing)
      if (k == item->key) return true;
    return false;
  }

  static Host& of(void* user) { return *static_cast<Host*>(user); }

  // A configuration over these items with every callback set.
  ValethRuntimeUiConfig config(const ValethRuntimeUiItem* items, uint64_t count) {
    ValethRuntimeUiConfig c{};
    c.items = items;
    c.item_count = count;
    c.user_data = this;
    c.get_value = [](void* u, const ValethRuntimeUiItem* item, int32_t* out) {
      Host& h = of(u);
      if (h.fails(item) || !h.values.count(item->key)) return 0;
      *out = h.values[item->key];
      return 1;
    };
    c.set_value = [](void* u, const ValethRuntimeUiItem* item, int32_t v) {
      Host& h = of(u);
      if (h.fails(item) || std::find(h.refused.begin(), h.refused.end(), item->key) != h.refused.end()) return 0;
      h.values[item->key] = v;
      return 1;
    };
    c.activate = [](void* u, const ValethRuntimeUiItem* item) {
      Host& h = of(u);
      if (h.fails(item)) return 0;
      h.activated.push_back(item->key);
      return 1;
    };
    c.is_enabled = [](void* u, const ValethRuntimeUiItem* item) {
      for (const std::string& k : of(u).disabled)
        if (k == item->key) return 0;
      return 1;
    };
    c.on_changed = [](void* u) { ++of(u).changed; };
    c.on_open_changed = [](void* u, int open) { of(u).open_changes.push_back(open); };
    c.get_text = [](void* u, const ValethRuntimeUiItem* item, char* buffer, size_t size) {
      Host& h = of(u);
      std::snprintf(buffer, size, "%s", "partial");  // a failing read leaves this behind
      if (h.fails(item) || !h.texts.count(item->key)) return 0;
      std::snprintf(buffer, size, "%s", h.texts[item->key].c_str());
      return 1;
    };
    c.commit_text = [](void* u, const ValethRuntimeUiItem* item, const char* text) {
      Host& h = of(u);
      if (h.fails(item)) return 0;
      h.texts[item->key] = text;
      h.committed.push_back(text);
      return 1;
    };
    return c;
  }
};

inline ValethRuntimeUiItem item(const char* key, const char* section, uint32_t kind, int32_t min = 0,
                                int32_t max = 1, int32_t step = 1) {
  ValethRuntimeUiItem it{};
  it.key = key;
  it.section = section;
  it.display_name = key;
  it.kind = kind;
  it.range_min = min;
  it.range_max = max;
  it.range_step = step;
  return it;
}

struct UiDeleter {
  void operator()(ValethRuntimeUi* ui) const { valeth_runtime_ui_destroy(ui); }
};
using Ui = std::unique_ptr<ValethRuntimeUi, UiDeleter>;

// A small overlay to look at, open on its Display section: a named choice
// with help, a range and a text, then Audio and System.
struct Sample {
  Host host;
  std::vector<ValethRuntimeUiItem> items;
  Ui ui;
  explicit Sample(const char* theme = nullptr) {
    static const char* const modes[] = {"Windowed", "Borderless", "Exclusive"};
    items = {item("display.fullscreen", "Display", VALETH_RUNTIME_UI_CHOICE, 0, 2),
             item("display.scale", "Display", VALETH_RUNTIME_UI_RANGE, 1, 8),
             item("name", "Display", VALETH_RUNTIME_UI_TEXT), item("audio", "Audio", VALETH_RUNTIME_UI_TOGGLE),
             item("reset", "System", VALETH_RUNTIME_UI_ACTION)};
    items[0].choice_names = modes;
    items[0].display_name = "Fullscreen";
    items[0].help_text = "Choose windowed or fullscreen output.";
    items[1].display_name = "Window scale";
    items[2].display_name = "Profile name";
    host.values = {{"display.fullscreen", 1}, {"display.scale", 3}};
    ValethRuntimeUiConfig config = host.config(items.data(), items.size());
    config.title = "Corvane";
    config.subtitle = "in game";
    config.theme = theme;
    ui.reset(valeth_runtime_ui_create(&config));
    valeth_runtime_ui_open(ui.get());
    valeth_runtime_ui_enter_section(ui.get(), 0);
  }
};

// Where a test writes a picture to be looked at: $RUNTIME_UI_PICTURES/name,
// or "" when the variable is unset.
inline std::string picture_path(const char* name) {
  const char* dir = std::getenv("RUNTIME_UI_PICTURES");
  return dir ? std::string(dir) + "/" + name : std::string();
}

}  // namespace runtime_ui_test
