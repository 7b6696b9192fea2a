// The launcher front-end in a test: a launcher window of SDL's offscreen
// driver, a PlayStation model from a test host record, and ImGui brought up
// and down by the loop's own start-up and shutdown. A test pushes SDL
// events, runs frames that draw a page of its choice in a full-window
// window (or the loop's own view dispatch), may fix ImGui's frame time,
// finds items by label through ImGui's item hooks and writes screenshots.
//
// Whole launcher runs with an automation script go through the session
// program (run_launcher_session): the script's position is process-wide,
// so each scripted run is a process of its own.
#pragma once

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/frontend/frontend_session.h"

namespace launcher_test {

// The host record a test starts from: the program's PlayStation record
// with a usable BIOS, the input and hotkey pages offered and the binding
// files in the given folder.
struct TestHost {
  explicit TestHost(const std::string& folder);
  ValethLauncherCHost host{};
  ValethLauncherCSettings settings{};
  std::string binds_path, keybinds_path, bios_path, image_path;
};

class FrontendHarness {
 public:
  FrontendHarness();
  ~FrontendHarness();
  FrontendHarness(const FrontendHarness&) = delete;
  FrontendHarness& operator=(const FrontendHarness&) = delete;

  // Opens the window at width x height and starts the front-end on a model
  // of the host (edited first when host_edit is set). False when no window
  // could be opened.
  bool open(int width = 640, int height = 480, const std::function<void(TestHost&)>& host_edit = nullptr);
  // Stops the front-end and closes the window (also on destruction).
  void close();

  // One frame as the loop runs it, with the page drawn in a full-window
  // window (null: the loop's own view dispatch). dt > 0 fixes ImGui's
  // frame time. With a screenshot path the frame is written as PNG before
  // it is presented.
  void frame(const std::function<void()>& page = nullptr, float dt = 0.0f, const std::string& screenshot = "");
  void frames(int n, const std::function<void()>& page = nullptr);

  // Events for the next frame, in window coordinates.
  void mouse_move(float x, float y);
  void click(float x, float y, int button = SDL_BUTTON_LEFT);
  // One press or release (for drags: press, move, release).
  void mouse_button(float x, float y, int button, bool down);
  void key(SDL_Scancode code, bool down = true);
  void key_press(SDL_Scancode code);
  void text(const char* utf8);
  // A person's click on p: the pointer rests there for two frames of page,
  // then the click and three more frames.
  void click_in_page(ImVec2 p, const std::function<void()>& page, int button = SDL_BUTTON_LEFT);
  // The same click at the centre of the item drawn with label (a test
  // failure when the last frame drew none; in harness_clicks.h, which only
  // tests include).
  inline void click_item(const std::string& label, const std::function<void()>& page, int button = SDL_BUTTON_LEFT);

  // Item rectangles by label, as drawn in the last frame (hooks on).
  void record_items(bool on);
  bool item_rect(const std::string& label, ImVec2* min, ImVec2* max) const;
  ImVec2 item_centre(const std::string& label) const;
  // Every item drawn with label in the last frame, in drawing order (rows
  // of a table that share their labels).
  std::vector<ImRect> item_rects(const std::string& label) const;
  // Items that report no label (combos, for one): by the id the label
  // gets in the named window.
  bool item_rect_in(const char* window, const char* label, ImVec2* min, ImVec2* max) const;
  // By the item's ImGui id.
  bool item_rect_id(ImGuiID id, ImVec2* min, ImVec2* max) const;

  // open() clears DUD_FORCE_SCALE and DUD_FORCE_USABLE_BOUNDS unless told
  // to keep them.
  bool keep_scale_env = false;
  // False: the page is drawn as it stands, with no window around it (a
  // view driver that opens windows of its own).
  bool page_window = true;
  LauncherPlatform platform{};
  LauncherModel& model() { return *model_; }
  const LauncherTheme* theme = nullptr;
  std::string folder;  // a temporary folder removed on close
  LauncherFrontendFonts fonts;

 private:
  void push(SDL_Event& e);
  std::unique_ptr<LauncherModel> model_;
  std::unique_ptr<TestHost> host_;
  bool started_ = false;
  bool recording_ = false;
};

// The copied fonts beside the test program.
std::string test_font(const char* file);

// One scripted launcher run in a process of its own.
struct SessionResult {
  int exit_status = -1;  // the program's exit status (0: it wrote its result)
  int result = -1;       // what valeth_launcher_run_window returned
  std::string image;     // the image path it wrote back
  std::map<std::string, std::string> settings;  // a few settings-block fields
  std::string log;       // its standard error
};
// Runs the session program with DUD_SCRIPT = script and the other
// environment variables given (an empty value unsets one); with gamepad,
// player 1 plays on a gamepad.
SessionResult run_launcher_session(const std::string& script,
                                   const std::vector<std::pair<std::string, std::string>>& env = {},
                                   bool gamepad = false);

}  // namespace launcher_test
