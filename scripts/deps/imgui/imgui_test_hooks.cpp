// The test-engine entry points ImGui declares, forwarding items to the
// callbacks of imgui_test_hooks.h.
#include "imgui_test_hooks.h"

#include "imgui_internal.h"

// Null until a test installs a callback, so each forwarder tests its pointer before calling
// through it.
void (*corvane_imgui_item_add_hook)(ImGuiContext*, ImGuiID, const ImRect&, const ImGuiLastItemData*) = nullptr;
void (*corvane_imgui_item_info_hook)(ImGuiContext*, ImGuiID, const char*, int) = nullptr;

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* item) {
  if (corvane_imgui_item_add_hook) corvane_imgui_item_add_hook(ctx, id, bb, item);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  // The callback takes a plain int, so its header needs only imgui.h and not the flag type of
  // imgui_internal.h.
  if (corvane_imgui_item_info_hook) corvane_imgui_item_info_hook(ctx, id, label, int(flags));
}

// Log text is dropped and reaches neither callback.
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
