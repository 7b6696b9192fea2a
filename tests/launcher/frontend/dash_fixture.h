// What the dashboard panel tests share beside the pages fixture: the child
// windows a frame drew, found by the id they were opened with.
#pragma once

#include <imgui_internal.h>
#include <string.h>

#include <string>

#include "pages_fixture.h"

namespace launcher_test {

// The child window opened with id in the last frame (its name ends in
// "/" id "_" and eight hex digits), or null when none was drawn.
inline ImGuiWindow* child_window(const std::string& id) {
  const std::string key = "/" + id + "_";
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active) continue;
    const char* at = strstr(w->Name, key.c_str());
    if (at && strlen(at) == key.size() + 8 && !strchr(at + 1, '/')) return w;
  }
  return nullptr;
}

}  // namespace launcher_test
