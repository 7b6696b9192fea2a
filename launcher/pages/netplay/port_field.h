// The decimal port fields of the netplay dialogs.
#pragma once

#include <imgui.h>

// ImGui character filter: lets only the digits 0-9 in.
inline int launcher_ui_port_chars(ImGuiInputTextCallbackData* data) {
  return data->EventChar < '0' || data->EventChar > '9';
}
