// The settings overlay's model (see runtime_ui.h): creation with the
// section list, section membership, adjusting the selected item through the
// host's callbacks, text items, and navigation by the seven actions.
//
// An item whose section is null or empty belongs to "Settings". Indexes of
// items (current_item, the n of valeth_runtime_ui_section_item) count within
// their section, in item order. Every real change of is_open is reported
// through on_open_changed, closing by destroy included.
#include "launcher/core/overlay/runtime_ui.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdio>

namespace {

const char* section_of(const ValethRuntimeUiItem& item) {
  // The null test comes first because the second test reads the first character.
  return item.section && *item.section ? item.section : "Settings";
}

void set_notice(ValethRuntimeUi* ui, const char* text) {
  // The text is cut to fit notice, which holds 15 characters and a terminator. A new notice
  // replaces the old one and restarts the count, which the ImGui renderer lowers by one per drawn
  // frame.
  std::snprintf(ui->notice, sizeof ui->notice, "%s", text);
  ui->notice_frames = VALETH_RUNTIME_UI_NOTICE_FRAMES;
}

void open_changed(ValethRuntimeUi* ui, int open) {
  if (ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user_data, open);
}

// The value after v for a choice item of n entries, wrapping.
int64_t next_choice(const ValethRuntimeUiItem& item, int64_t n, int32_t v, int direction) {
  // Going back is written as adding n - 1, so the sum below stays non-negative for a valid index:
  // with n = 3 and i = 0, (0 + 2) % 3 gives 2, the last entry.
  const int64_t step = direction < 0 ? n - 1 : n + 1;
  if (item.choice_values) {
    // A value found nowhere in the table counts as entry 0, so a step forward from it lands on
    // entry 1 when there are several. With duplicates the first match wins.
    int64_t i = 0;
    for (int64_t k = 0; k < n; ++k)
      if (item.choice_values[k] == v) {
        i = k;
        break;
      }
    return item.choice_values[(i + step) % n];
  }
  // The remainder keeps the sign of the dividend, so a value far below range_min needs n added.
  // With range_min 1, n 4, v -9 and a forward step, (-10 + 5) % 4 is -1, which becomes 3 and gives
  // 4.
  const int64_t from = (int64_t(v) - item.range_min + step) % n;
  return item.range_min + (from < 0 ? from + n : from);
}

// The value an adjustment of a toggle, range or choice gives, or false
// when it changes nothing.
bool adjusted_value(const ValethRuntimeUiItem& item, int32_t v, int direction, int repeat, int64_t* out) {
  // Toggles ignore direction and held keys, since a held key would flicker them. Ranges and
  // choices accept repeats.
  switch (item.kind) {
    case VALETH_RUNTIME_UI_TOGGLE:
      if (repeat) return false;
      *out = v == 0 ? 1 : 0;
      break;
    case VALETH_RUNTIME_UI_RANGE: {
      const int64_t step = item.range_step < 1 ? 1 : item.range_step;
      // The sum is made in 64 bits, so a value near the int32_t limits can't overflow before it is
      // clamped. With 0 to 100 and step 30, 90 moves to 100, and a further step stays at 100 and
      // counts as no change.
      const int64_t moved = direction < 0 ? int64_t(v) - step : int64_t(v) + step;
      *out = std::min<int64_t>(std::max<int64_t>(moved, item.range_min), item.range_max);
      break;
    }
    case VALETH_RUNTIME_UI_CHOICE: {
      const int64_t n = item.choice_count ? int64_t(std::min<uint64_t>(item.choice_count, INT32_MAX))
                                          : int64_t(item.range_max) - item.range_min + 1;
      // An inverted range without a choice_count gives no entries, and next_choice would then
      // divide by zero.
      if (n < 1) return false;
      *out = next_choice(item, n, v, direction);
      break;
    }
    default:
      return false;
  }
  // This also covers a choice with a single entry, which wraps to itself, so the host gets no
  // needless set_value.
  return *out != v;
}

// Moves an index by one among count entries, wrapping both ways.
void step_index(uint64_t* index, uint64_t count, bool up) {
  // An index already past the end is brought back too: with count 3, index 7 goes to 2 on up and
  // to 0 on down.
  if (count == 0) {
    *index = 0;
  } else if (up) {
    *index = *index == 0 || *index >= count ? count - 1 : *index - 1;
  } else {
    *index = *index + 1 >= count ? 0 : *index + 1;
  }
}

}  // namespace

ValethRuntimeUi* valeth_runtime_ui_create(const ValethRuntimeUiConfig* config) {
  if (!config || !config->items || config->item_count == 0) return nullptr;
  // Zeroed memory is the starting state: closed, first section, no notice, and null owned_*
  // pointers that destroy can pass to free.
  auto* ui = static_cast<ValethRuntimeUi*>(calloc(1, sizeof(ValethRuntimeUi)));
  if (!ui) return nullptr;
  // A shallow copy: the items, strings and user_data still belong to the host.
  ui->config = *config;
  // One slot per item is enough, because there can't be more distinct sections than items.
  ui->section_names = static_cast<const char**>(calloc(size_t(config->item_count), sizeof(const char*)));
  if (!ui->section_names) {
    free(ui);
    return nullptr;
  }
  for (uint64_t i = 0; i < config->item_count; ++i) {
    const char* name = section_of(config->items[i]);
    bool known = false;
    // The names are borrowed from the items, not duplicated. Items in "Video", null, "Audio" and
    // "Settings" give the list Video, Settings, Audio.
    for (uint64_t s = 0; s < ui->section_count && !known; ++s) known = strcmp(ui->section_names[s], name) == 0;
    if (!known) ui->section_names[ui->section_count++] = name;
  }
  return ui;
}

void valeth_runtime_ui_destroy(ValethRuntimeUi* ui) {
  if (!ui) return;
  // The host is told before anything is freed, so the record is still whole during the callback.
  if (ui->is_open) open_changed(ui, 0);
  // Only the array is released; the names in it are borrowed.
  free(ui->section_names);
  free(ui->owned_items);
  free(ui->owned_choice_names);
  free(ui->owned_choice_values);
  free(ui);
}

bool valeth_runtime_ui_is_open(const ValethRuntimeUi* ui) { return ui && ui->is_open; }

void valeth_runtime_ui_open(ValethRuntimeUi* ui) {
  if (!ui) return;
  // Opening an overlay that is already open still returns it to the section list, but reports
  // nothing. current_section is kept, so the last section stays marked.
  ui->in_section = 0;
  ui->current_item = 0;
  if (!ui->is_open) {
    ui->is_open = 1;
    open_changed(ui, 1);
  }
}

void valeth_runtime_ui_close(ValethRuntimeUi* ui) {
  if (!ui) return;
  ui->text_entry = 0;
  if (ui->is_open) {
    // The state changes before the callback, so the host sees a closed overlay there, and a nested
    // close doesn't report twice.
    ui->is_open = 0;
    ui->in_section = 0;
    open_changed(ui, 0);
  }
}

bool valeth_runtime_ui_item_enabled(const ValethRuntimeUi* ui, const ValethRuntimeUiItem* item) {
  return !ui->config.is_enabled || ui->config.is_enabled(ui->config.user_data, item) != 0;
}

uint64_t valeth_runtime_ui_section_item_count(const ValethRuntimeUi* ui, uint64_t section) {
  if (!ui || section >= ui->section_count) return 0;
  uint64_t n = 0;
  for (uint64_t i = 0; i < ui->config.item_count; ++i)
    n += strcmp(section_of(ui->config.items[i]), ui->section_names[section]) == 0;
  return n;
}

const ValethRuntimeUiItem* valeth_runtime_ui_section_item(const ValethRuntimeUi* ui, uint64_t section, uint64_t n) {
  if (!ui || section >= ui->section_count) return nullptr;
  // n drops only on items of this section, because && skips the decrement for the rest. With
  // sections A, B, A and n = 1, the first item lowers n to 0 and the third is returned.
  for (uint64_t i = 0; i < ui->config.item_count; ++i)
    if (strcmp(section_of(ui->config.items[i]), ui->section_names[section]) == 0 && n-- == 0)
      return &ui->config.items[i];
  return nullptr;
}

bool valeth_runtime_ui_current_value(const ValethRuntimeUi* ui, const ValethRuntimeUiItem* item, int32_t* out) {
  return ui->config.get_value && out && ui->config.get_value(ui->config.user_data, item, out) != 0;
}

void valeth_runtime_ui_adjust_current(ValethRuntimeUi* ui, int direction, int activate, int repeat) {
  if (ui->current_section >= ui->section_count) return;
  const ValethRuntimeUiItem* item = valeth_runtime_ui_section_item(ui, ui->current_section, ui->current_item);
  if (!item || !valeth_runtime_ui_item_enabled(ui, item)) return;
  const ValethRuntimeUiConfig& c = ui->config;
  if (item->kind == VALETH_RUNTIME_UI_ACTION) {
    // Left and right arrive with activate 0, so only a fresh accept or click runs an action.
    if (activate && !repeat && c.activate && c.activate(c.user_data, item)) set_notice(ui, "Done");
    return;
  }
  if (item->kind == VALETH_RUNTIME_UI_TEXT) {
    if (!activate || repeat) return;
    // The buffer is filled before text_entry is set, so editing starts from the host's current
    // text and not from an abandoned edit.
    valeth_runtime_ui_current_text(ui, item, ui->text_buffer, sizeof ui->text_buffer);
    ui->text_entry = 1;
    return;
  }
  int32_t v = 0;
  int64_t next = 0;
  if (!c.get_value || !c.set_value || !c.get_value(c.user_data, item, &v)) return;
  if (!adjusted_value(*item, v, direction, repeat, &next)) return;
  // A refused value leaves no notice and no on_changed call.
  if (!c.set_value(c.user_data, item, int32_t(next))) return;
  set_notice(ui, "Saved");
  if (c.on_changed) c.on_changed(c.user_data);
}

void valeth_runtime_ui_current_text(const ValethRuntimeUi* ui, const ValethRuntimeUiItem* item, char* buffer,
                                    size_t size) {
  if (!buffer || size == 0) return;
  // Clearing first makes the result an empty string when there is no get_text. A failed call is
  // cleared again, since it may have left partial text.
  memset(buffer, 0, size);
  if (ui && item && ui->config.get_text && !ui->config.get_text(ui->config.user_data, item, buffer, size))
    memset(buffer, 0, size);
  // Terminates the text even if the callback filled the whole buffer.
  buffer[size - 1] = '\0';
}

bool valeth_runtime_ui_commit_text(ValethRuntimeUi* ui, const ValethRuntimeUiItem* item, const char* text) {
  if (!ui || !item || !text || !ui->config.commit_text) return false;
  if (!ui->config.commit_text(ui->config.user_data, item, text)) return false;
  set_notice(ui, "Saved");
  if (ui->config.on_changed) ui->config.on_changed(ui->config.user_data);
  return true;
}

bool valeth_runtime_ui_wants_text_input(const ValethRuntimeUi* ui) { return ui && ui->is_open && ui->text_entry; }

void valeth_runtime_ui_enter_section(ValethRuntimeUi* ui, uint64_t index) {
  if (!ui || index >= ui->section_count) return;
  ui->current_section = index;
  ui->current_item = 0;
  ui->in_section = 1;
}

void valeth_runtime_ui_leave_section(ValethRuntimeUi* ui) {
  if (!ui) return;
  ui->in_section = 0;
  ui->current_item = 0;
}

bool valeth_runtime_ui_handle_input(ValethRuntimeUi* ui, int action, int pressed, int repeat) {
  if (!ui) return false;
  if (!ui->is_open) {
    // While closed, everything except a fresh toggle press is left to the host.
    if (action != VALETH_RUNTIME_UI_INPUT_TOGGLE || !pressed || repeat) return false;
    valeth_runtime_ui_open(ui);
    return true;
  }
  // Releases do nothing but still count as consumed while the overlay is open.
  if (!pressed) return true;
  switch (action) {
    case VALETH_RUNTIME_UI_INPUT_TOGGLE:
      if (!repeat) valeth_runtime_ui_close(ui);
      break;
    case VALETH_RUNTIME_UI_INPUT_BACK:
      if (repeat) break;
      // Back goes up one level at a time: from the items to the sections, then out.
      if (ui->in_section)
        valeth_runtime_ui_leave_section(ui);
      else
        valeth_runtime_ui_close(ui);
      break;
    case VALETH_RUNTIME_UI_INPUT_UP:
    case VALETH_RUNTIME_UI_INPUT_DOWN: {
      const bool up = action == VALETH_RUNTIME_UI_INPUT_UP;
      if (ui->in_section)
        step_index(&ui->current_item, valeth_runtime_ui_section_item_count(ui, ui->current_section), up);
      else
        step_index(&ui->current_section, ui->section_count, up);
      break;
    }
    case VALETH_RUNTIME_UI_INPUT_ACCEPT:
      if (ui->in_section)
        valeth_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat)
        valeth_runtime_ui_enter_section(ui, ui->current_section);
      break;
    case VALETH_RUNTIME_UI_INPUT_LEFT:
    case VALETH_RUNTIME_UI_INPUT_RIGHT:
      if (ui->in_section) valeth_runtime_ui_adjust_current(ui, action == VALETH_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
      break;
    // Unknown actions change nothing but are consumed as well.
    default:
      break;
  }
  return true;
}
