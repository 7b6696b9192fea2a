/*
 * Runs the launcher's front end for tests on SDL's offscreen video driver. open() builds a
 * temporary folder, a TestHost, the platform window and the model, in that order, and close()
 * takes them down again. Input helpers only queue SDL events; frame() routes them, draws one page
 * or the launcher's own view, and presents it. While recording is on, ImGui's hooks note each
 * item's box and label in file-wide maps shared by all harnesses, which the item lookups read.
 * Apart from that, run_launcher_session runs a whole launcher in a child process and collects its
 * results.
 */
#include "frontend_harness.h"

#include <fcntl.h>
#include <imgui_internal.h>
#include <imgui_test_hooks.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/window/launcher_debug.h"
#include "launcher/core/launcher_files.h"
#include "launcher/views/frontend/capture_events.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher_test_env.h"
#include "support/temp_path.h"

// POSIX leaves this declaration to the program; run_launcher_session copies the child's
// environment from it.
extern char** environ;

namespace fs = std::filesystem;

namespace launcher_test {

namespace {

// Accepts any path without opening it, so tests have a usable BIOS although bios.bin is never
// written.
int usable_bios(const char*, ValethLauncherCBiosCheck* out) {
  out->ok = 1;
  return 1;
}

std::string make_temp_folder() {
  std::string pattern = test_support::temp_path("corvane-frontend-XXXXXX");
  // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
  const char* made = mkdtemp(pattern.data());
  return made ? made : "";
}

// Items of the last frame, filled by ImGui's hooks while recording.
std::map<ImGuiID, ImRect> s_item_boxes;
// Keeps the last ID reported for a label; s_item_order below keeps all of them, for labels that
// several items share.
std::map<std::string, ImGuiID> s_item_ids;
std::vector<std::pair<std::string, ImGuiID>> s_item_order;

// One hook reports boxes and the other labels; the item's ID joins the two.
void on_item_add(ImGuiContext*, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*) { s_item_boxes[id] = bb; }
void on_item_info(ImGuiContext*, ImGuiID id, const char* label, int) {
  if (!label) return;
  s_item_ids[label] = id;
  s_item_order.emplace_back(label, id);
}

}  // namespace

// The host struct points into this object's own strings, so they must not be changed or moved
// while the launcher uses the host. Only the .cue file is written; the game.bin it names is not.
TestHost::TestHost(const std::string& folder) {
  binds_path = folder + "/config.ini";
  keybinds_path = folder + "/keybinds.ini";
  bios_path = folder + "/bios.bin";
  image_path = folder + "/game.cue";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // model is given its path.
  std::ofstream(image_path) << "FILE \"game.bin\" BINARY\n";
  host.platform_name = "PLAYSTATION";
  host.binds_path = binds_path.c_str();
  host.binds_path2 = keybinds_path.c_str();
  host.input_sources_offered = 1;
  host.hotkeys_offered = 1;
  host.hotkey_count = 2;
  host.bios_select_offered = 1;
  host.bios_check = usable_bios;
  settings.aa_factor = 1;
  settings.rewind_depth = 100;
  settings.rewind_interval = 4;
  snprintf(settings.bios_path, sizeof settings.bios_path, "%s", bios_path.c_str());
}

FrontendHarness::FrontendHarness() = default;

FrontendHarness::~FrontendHarness() { close(); }

// On false, what was made so far stays until close(), which copes with a half-opened harness.
bool FrontendHarness::open(int width, int height, const std::function<void(TestHost&)>& host_edit) {
  // SDL reads the driver name when video starts, so this must come before the platform is opened.
  test_setenv("SDL_VIDEO_DRIVER", "offscreen");
  test_unsetenv("DUD_SCRIPT");
  if (!keep_scale_env)
    for (const char* v : {"DUD_FORCE_USABLE_BOUNDS", "DUD_FORCE_SCALE"}) test_unsetenv(v);
  folder = make_temp_folder();
  // The selection files the pages write go beside the program too: here
  // that is the test's folder.
  launcher_set_exe_dir(folder.c_str());
  host_ = std::make_unique<TestHost>(folder);
  // The last chance to change the host or settings: the model is initialised from them below.
  if (host_edit) host_edit(*host_);
  if (!launcher_platform_open(&platform, "Launcher test", width, height)) return false;
  model_ = std::make_unique<LauncherModel>();
  launcher_model_init(model_.get(), &host_->settings, &host_->host, host_->image_path.c_str());
  launcher_binds_load(model_.get(), host_->binds_path.c_str(), host_->keybinds_path.c_str());
  theme = launcher_theme_for_code("psx");
  launcher_frontend_start(&platform, model_.get(), theme, &fonts);
  started_ = true;
  return true;
}

void FrontendHarness::close() {
  // First, so that no hook fires during the shutdown and the context's flag is cleared while a
  // context may still exist.
  record_items(false);
  if (started_) launcher_frontend_stop();
  started_ = false;
  if (platform.window) launcher_platform_close(&platform);
  // Clearing the platform, started_ and folder makes a second close() harmless, as when a test
  // closes before the destructor does.
  platform = LauncherPlatform{};
  // The bind store keeps the host's binding paths, which go with the host.
  if (host_) g_launcher_config_path = g_launcher_keybinds_path = nullptr;
  launcher_set_exe_dir(nullptr);
  if (!folder.empty()) fs::remove_all(folder);
  folder.clear();
}

// Queued input is routed before the new ImGui frame begins, so it counts in this frame. An empty
// page draws the launcher's own view; otherwise the page runs bare or in a window, by page_window.
void FrontendHarness::frame(const std::function<void()>& page, float dt, const std::string& screenshot) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) launcher_frontend_route_event(&platform, model_.get(), &e);
  launcher_platform_refresh_metrics(&platform);
  launcher_frontend_update_fonts(&fonts, &platform, theme);
  g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, model_->gyro_enabled);
  // Works on the pads polled in the line above, so a button is captured in the frame it is read.
  launcher_capture_poll(model_.get(), g_pads, g_pad_count);
  if (recording_) {
    // Emptied for each frame, so an item that is no longer drawn is no longer found.
    s_item_boxes.clear();
    s_item_ids.clear();
    s_item_order.clear();
  }
  launcher_frontend_new_frame(&platform, model_.get(), dt);
  if (page && !page_window) {
    page();
  } else if (page) {
    // The page's window covers the whole viewport and has no decoration, so page positions match
    // window positions.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
    page();
    ImGui::End();
  } else {
    launcher_frontend_draw_view(model_.get(), theme, &platform);
  }
  launcher_frontend_render(&platform, theme);
  // Read before presenting, since a buffer's content is not guaranteed after the swap.
  if (!screenshot.empty()) launcher_capture_png(screenshot.c_str(), platform.pixel_width, platform.pixel_height);
  launcher_platform_present(&platform);
}

void FrontendHarness::frames(int n, const std::function<void()>& page) {
  for (int i = 0; i < n; ++i) frame(page);
}

void FrontendHarness::push(SDL_Event& e) {
  e.common.timestamp = SDL_GetTicksNS();
  // SDL copies the event into its queue, so callers may pass a local one.
  SDL_PushEvent(&e);
}

void FrontendHarness::mouse_move(float x, float y) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = SDL_GetWindowID(platform.window);
  e.motion.x = x;
  e.motion.y = y;
  push(e);
}

void FrontendHarness::mouse_button(float x, float y, int button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.windowID = SDL_GetWindowID(platform.window);
  e.button.button = uint8_t(button);
  e.button.down = down;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  push(e);
}

// Queues all three events at once. ImGui may spread a press and release over several frames, so
// draw more than one before checking the result.
void FrontendHarness::click(float x, float y, int button) {
  mouse_move(x, y);
  mouse_button(x, y, button, true);
  mouse_button(x, y, button, false);
}

void FrontendHarness::click_in_page(ImVec2 p, const std::function<void()>& page, int button) {
  // The pointer rests on the item for two frames first, so it is already hovered when the press
  // arrives.
  mouse_move(p.x, p.y);
  frames(2, page);
  click(p.x, p.y, button);
  frames(3, page);
}

void FrontendHarness::key(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = SDL_GetWindowID(platform.window);
  e.key.scancode = code;
  // The key code is worked out from the scancode without modifiers, so both fields name the same
  // key.
  e.key.key = SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, false);
  e.key.down = down;
  push(e);
}

void FrontendHarness::key_press(SDL_Scancode code) {
  key(code, true);
  key(code, false);
}

void FrontendHarness::text(const char* utf8) {
  // One buffer serves all calls: draw a frame before the next text(), or the waiting event will
  // carry the new string.
  static std::string held;  // SDL keeps the pointer until the event is read
  held = utf8;
  SDL_Event e{};
  e.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = SDL_GetWindowID(platform.window);
  e.text.text = held.c_str();
  push(e);
}

void FrontendHarness::record_items(bool on) {
  recording_ = on;
  corvane_imgui_item_add_hook = on ? on_item_add : nullptr;
  corvane_imgui_item_info_hook = on ? on_item_info : nullptr;
  // ImGui calls the hooks only for a context with this flag, so turn recording on after open().
  // Turning it off keeps the boxes of the last recorded frame.
  if (ImGuiContext* ctx = ImGui::GetCurrentContext()) ctx->TestEngineHookItems = on;
}

bool FrontendHarness::item_rect(const std::string& label, ImVec2* min, ImVec2* max) const {
  const auto id = s_item_ids.find(label);
  // On failure min and max stay as they were, which item_centre relies on.
  if (id == s_item_ids.end()) return false;
  const auto box = s_item_boxes.find(id->second);
  if (box == s_item_boxes.end()) return false;
  if (min) *min = box->second.Min;
  if (max) *max = box->second.Max;
  return true;
}

// All items that share a label, in the order they were reported; an ID reported twice counts once.
std::vector<ImRect> FrontendHarness::item_rects(const std::string& label) const {
  std::vector<ImRect> out;
  std::vector<ImGuiID> seen;
  for (const auto& [text, id] : s_item_order) {
    if (text != label || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    const auto box = s_item_boxes.find(id);
    if (box != s_item_boxes.end()) out.push_back(box->second);
  }
  return out;
}

ImVec2 FrontendHarness::item_centre(const std::string& label) const {
  // A label not found leaves both corners at -1, so the centre is (-1, -1), outside the window. A
  // box from x 10 to 30 gives 20.
  ImVec2 lo(-1, -1), hi(-1, -1);
  item_rect(label, &lo, &hi);
  return ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f);
}

bool FrontendHarness::item_rect_in(const char* window, const char* label, ImVec2* min, ImVec2* max) const {
  ImGuiWindow* w = ImGui::FindWindowByName(window);
  // ImGui hashes a label together with its window's ID, so this tells apart equal labels in
  // different windows.
  return w && item_rect_id(w->GetID(label), min, max);
}

bool FrontendHarness::item_rect_id(ImGuiID id, ImVec2* min, ImVec2* max) const {
  const auto box = s_item_boxes.find(id);
  if (box == s_item_boxes.end()) return false;
  if (min) *min = box->second.Min;
  if (max) *max = box->second.Max;
  return true;
}

std::string test_font(const char* file) {
  const char* base = SDL_GetBasePath();
  return std::string(base ? base : "./") + "assets/fonts/" + file;
}

// Runs the session program to its end and returns its exit status, the result file's values and
// its stderr.
SessionResult run_launcher_session(const std::string& script,
                                   const std::vector<std::pair<std::string, std::string>>& env, bool gamepad) {
  SessionResult r;
  const std::string dir = make_temp_folder();
  const std::string result_file = dir + "/result.txt", log_file = dir + "/stderr.txt";
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('='));
    // Variables set below are left out of the inherited ones. A name given in env with an empty
    // value is dropped here and not added later, so the child does not have it at all.
    bool replaced = name == "DUD_SCRIPT" || name == "SDL_VIDEO_DRIVER";
    for (const auto& [n, value] : env) replaced |= n == name;
    if (!replaced) vars.push_back(v);
  }
  vars.push_back("SDL_VIDEO_DRIVER=offscreen");
  vars.push_back("DUD_SCRIPT=" + script);
  for (const auto& [n, value] : env)
    if (!value.empty()) vars.push_back(n + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once vars is complete; adding to it later could move the strings.
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = LAUNCHER_SESSION_PROGRAM;
  std::string pad_arg = "gamepad";
  std::vector<char*> argv = {program.data(), const_cast<char*>(result_file.c_str()), const_cast<char*>(dir.c_str())};
  if (gamepad) argv.push_back(pad_arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr goes to the log file and its stdout is thrown away.
  posix_spawn_file_actions_addopen(&actions, 2, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and is reported as -1.
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(result_file);
  for (std::string line; std::getline(in, line);) {
    // Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives key a
    // and value b=c. Lines without one are skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "result") r.result = atoi(value.c_str());
    else if (key == "image") r.image = value;
    else r.settings[key] = value;
  }
  std::stringstream log;
  log << std::ifstream(log_file).rdbuf();
  r.log = log.str();
  // Last, because the result and the log are both read from this folder.
  fs::remove_all(dir);
  return r;
}

}  // namespace launcher_test
