// The item hooks ImGui calls when it is built with IMGUI_ENABLE_TEST_ENGINE:
// a test that wants every item's rectangle and label sets the callbacks
// below and turns ImGuiContext::TestEngineHookItems on. With the flag off
// (the default) ImGui never calls them; with a callback null they do nothing.
#pragma once

#include "imgui.h"

struct ImGuiContext;
struct ImGuiLastItemData;
struct ImRect;

// Called for each item added: its id and bounding box.
extern void (*corvane_imgui_item_add_hook)(ImGuiContext* ctx, ImGuiID id, const ImRect& bb,
                                           const ImGuiLastItemData* item);
// Called for items that carry a label, after they were added.
extern void (*corvane_imgui_item_info_hook)(ImGuiContext* ctx, ImGuiID id, const char* label, int flags);
