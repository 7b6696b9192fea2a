// The settings overlay's ImGui renderer: the window's geometry in both
// layouts, hovering and clicking sections, range rows and their buttons, a
// text field's commit and cancel, closing by "Resume"; run in an ImGui
// context of its own with mouse and key events, and once drawn by OpenGL in
// a window of SDL's offscreen driver.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime_ui_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

using runtime_ui_test::Host;
using runtime_ui_test::item;
using runtime_ui_test::Ui;

namespace {

// An ImGui context without a renderer: frames are built, never drawn.
class Frames {
 public:
  Frames(float w, float h) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(w, h);
    io.DeltaTime = 1.0f / 60;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  }
  ~Frames() { ImGui::DestroyContext(ctx_); }
  void frame(ValethRuntimeUi* ui) {
    ImGui::NewFrame();
    valeth_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
  void move(ValethRuntimeUi* ui, float x, float y) {
    ImGui::GetIO().AddMousePosEvent(x, y);
    frame(ui);
  }
  void click(ValethRuntimeUi* ui, float x, float y) {
    move(ui, x, y);
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    frame(ui);
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    frame(ui);
  }
  void key(ValethRuntimeUi* ui, ImGuiKey k) {
    ImGui::GetIO().AddKeyEvent(k, true);
    frame(ui);
    ImGui::GetIO().AddKeyEvent(k, false);
    frame(ui);
  }
  static ImGuiWindow* window() { return ImGui::FindWindowByName("##valeth-runtime-ui"); }
  // The overlay's child whose name holds this text, or null.
  static ImGuiWindow* child(const char* name) {
    ImGuiWindow* w = window();
    if (w)
      for (ImGuiWindow* c : w->DC.ChildWindows)
        if (std::strstr(c->Name, name)) return c;
    return nullptr;
  }

 private:
  ImGuiContext* ctx_;
};

Ui open_ui(Host& host, const ValethRuntimeUiItem* items, uint64_t n, uint32_t flags = 0) {
  ValethRuntimeUiConfig config = host.config(items, n);
  config.title = "Settings";
  config.render_flags = flags;
  Ui ui(valeth_runtime_ui_create(&config));
  valeth_runtime_ui_open(ui.get());
  return ui;
}

const ValethRuntimeUiItem kItems[] = {
    item("volume", "Audio", VALETH_RUNTIME_UI_RANGE, 0, 100, 5), item("mute", "Audio", VALETH_RUNTIME_UI_TOGGLE),
    item("name", "Audio", VALETH_RUNTIME_UI_TEXT), item("scale", "Display", VALETH_RUNTIME_UI_RANGE, 1, 8)};

TEST(RuntimeUiImgui, Geometry) {
  struct Case {
    float w, h;
    uint32_t flags;
    float window_w, window_h;
    bool wide;
  } cases[] = {
      {1280, 720, 0, 780, 672, true},
      {600, 400, 0, 552, 352, false},
      {1920, 1080, VALETH_RUNTIME_UI_RENDER_TOUCH, 1866, 1026, true},  // margin 2 * 27
      {800, 600, VALETH_RUNTIME_UI_RENDER_TOUCH, 760, 560, false},     // margin 40: 600 * 0.025 is not above 20
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
    Host host;
    Ui ui = open_ui(host, kItems, 4, c.flags);
    Frames f(c.w, c.h);
    f.frame(ui.get());
    f.frame(ui.get());
    ImGuiWindow* w = Frames::window();
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, c.window_w);
    EXPECT_FLOAT_EQ(w->Size.y, c.window_h);
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x / 2, c.w / 2);  // centred
    EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y / 2, c.h / 2);
    EXPECT_EQ(Frames::child("##sections") != nullptr, c.wide);
    EXPECT_EQ(Frames::child("##items") != nullptr, c.wide);
    EXPECT_EQ(Frames::child("##content") != nullptr, !c.wide);
  }
  // Touch rows on 1920 x 1080: 91.8 rises to 92, spacing 8k with k = 92 / 44.
  Host host;
  Ui ui = open_ui(host, kItems, 4, VALETH_RUNTIME_UI_RENDER_TOUCH);
  Frames f(1920, 1080);
  f.frame(ui.get());
  f.frame(ui.get());
  ImGuiWindow* sections = Frames::child("##sections");
  ASSERT_NE(sections, nullptr);
  EXPECT_NEAR(sections->ContentSize.y, 2 * 92 + 8 * 92.0f / 44, 2.0f);  // ImGui truncates positions
  EXPECT_NEAR(sections->Size.x, 0.2f * 1866, 1.0f);
  EXPECT_NEAR(Frames::window()->WindowPadding.x, 24 * 92.0f / 44, 0.01f);
  // Nothing for a closed overlay or without a display.
  valeth_runtime_ui_close(ui.get());
  Frames closed(1920, 1080);
  closed.frame(ui.get());
  EXPECT_EQ(Frames::window(), nullptr);
}

TEST(RuntimeUiImgui, NarrowLayoutHoverSelectsClickEnters) {
  Host host;
  Ui ui = open_ui(host, kItems, 4);
  Frames f(600, 400);
  f.frame(ui.get());
  f.frame(ui.get());
  ImGuiWindow* content = Frames::child("##content");
  ASSERT_NE(content, nullptr);
  // Rows of 44 at a pitch of 52 from the child's start.
  const float x = content->Pos.x + 40, second = content->DC.CursorStartPos.y + 52 + 22;
  f.move(ui.get(), x, second);
  EXPECT_EQ(ui->current_section, 1u);
  EXPECT_EQ(ui->in_section, 0u);
  f.click(ui.get(), x, second);
  EXPECT_EQ(ui->current_section, 1u);
  EXPECT_EQ(ui->in_section, 1u);
  EXPECT_EQ(ui->current_item, 0u);
  // "< Back" returns to the section list.
  f.frame(ui.get());
  content = Frames::child("##content");
  const ImVec2 back = content->DC.CursorStartPos;
  f.click(ui.get(), back.x + 10, back.y + 5);
  EXPECT_EQ(ui->in_section, 0u);
}

TEST(RuntimeUiImgui, RangeRowsAndTheirButtons) {
  Host host;
  host.values = {{"volume", 50}, {"mute", 0}};
  Ui ui = open_ui(host, kItems, 4);
  Frames f(1280, 720);
  f.frame(ui.get());
  f.frame(ui.get());
  ImGuiWindow* items = Frames::child("##items");
  ASSERT_NE(items, nullptr);
  // Find the first row by hovering down the list.
  const float x = items->Pos.x + 60;
  float row_y = -1;
  for (float y = items->Pos.y; y < items->Pos.y + 200 && row_y < 0; y += 2) {
    f.move(ui.get(), x, y);
    if (ui->in_section) row_y = y;
  }
  ASSERT_GE(row_y, 0);
  EXPECT_EQ(ui->current_item, 0u);
  const float middle = row_y + 20;
  f.click(ui.get(), x, middle);
  EXPECT_EQ(host.values["volume"], 50);  // a click on a range row only selects it
  EXPECT_EQ(ui->notice_frames, 0u);
  // "-" and "+" (38 wide, 6 apart) end at the row's right edge less the spacing.
  const float right = items->WorkRect.Max.x;
  f.click(ui.get(), right - 8 - 19, middle);
  EXPECT_EQ(host.values["volume"], 55);
  f.click(ui.get(), right - 8 - 38 - 6 - 19, middle);
  f.click(ui.get(), right - 8 - 38 - 6 - 19, middle);
  EXPECT_EQ(host.values["volume"], 45);
  EXPECT_STREQ(ui->notice, "Saved");
  // A click on the toggle row below acts on it.
  f.click(ui.get(), x, middle + 52);
  EXPECT_EQ(ui->current_item, 1u);
  EXPECT_EQ(host.values["mute"], 1);
  // Hovering a section in the wide layout selects it; its items follow.
  ImGuiWindow* sections = Frames::child("##sections");
  f.move(ui.get(), sections->Pos.x + 20, sections->DC.CursorStartPos.y + 52 + 22);
  EXPECT_EQ(ui->current_section, 1u);
  // Resume, at the right end of the footer, closes the overlay.
  ImGuiWindow* w = Frames::window();
  const float resume_x = w->Pos.x + w->Size.x - 24 - 10;
  float resume_y = w->Pos.y + w->Size.y - 24;
  for (; resume_y > w->Pos.y + w->Size.y - 80; resume_y -= 2) {
    f.move(ui.get(), resume_x, resume_y);
    if (ImGui::GetCurrentContext()->HoveredId) break;
  }
  f.click(ui.get(), resume_x, resume_y);
  EXPECT_FALSE(valeth_runtime_ui_is_open(ui.get()));
  EXPECT_EQ(host.open_changes, (std::vector<int>{1, 0}));
}

TEST(RuntimeUiImgui, TextFieldCommitsOnReturnAndKeepsOnEscape) {
  Host host;
  host.texts["name"] = "Ada";
  Ui ui = open_ui(host, kItems, 4);
  Frames f(1280, 720);
  struct Case {
    ImGuiKey key;
    std::string stored;
    std::vector<std::string> committed;
  } cases[] = {{ImGuiKey_Escape, "Ada", {}}, {ImGuiKey_Enter, "Bob", {"Bob"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    valeth_runtime_ui_enter_section(ui.get(), 0);
    ui->current_item = 2;
    valeth_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
    ASSERT_TRUE(valeth_runtime_ui_wants_text_input(ui.get()));
    ImGui::GetIO().AddMousePosEvent(-100, -100);  // hovering nothing
    for (int i = 0; i < 4; ++i) f.frame(ui.get());
    ASSERT_NE(ImGui::GetActiveID(), 0u);  // the field took the keyboard
    ImGui::GetIO().AddInputCharactersUTF8("Bob");  // replaces the selected text
    f.frame(ui.get());
    f.key(ui.get(), c.key);
    EXPECT_FALSE(valeth_runtime_ui_wants_text_input(ui.get()));
    EXPECT_EQ(host.texts["name"], c.stored);
    EXPECT_EQ(host.committed, c.committed);
  }
}

// Drawn by OpenGL: the backdrop dims the picture and the window covers the
// middle; the frame is written as a PNG into $RUNTIME_UI_PICTURES when set.
TEST(RuntimeUiImgui, DrawnInAWindow) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  const int w = 1280, h = 720;
  SDL_Window* window = SDL_CreateWindow("overlay", w, h, SDL_WINDOW_OPENGL);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  ASSERT_NE(gl, nullptr) << SDL_GetError();
  auto clear_color = reinterpret_cast<void(APIENTRY*)(float, float, float, float)>(SDL_GL_GetProcAddress("glClearColor"));
  auto clear = reinterpret_cast<void(APIENTRY*)(GLbitfield)>(SDL_GL_GetProcAddress("glClear"));
  auto read = reinterpret_cast<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
      SDL_GL_GetProcAddress("glReadPixels"));

  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL3_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 330");
  runtime_ui_test::Sample sample("psx");
  ValethRuntimeUi* ui = sample.ui.get();
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int frame = 0; frame < 3; ++frame) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    valeth_runtime_ui_render_imgui(ui);
    ImGui::Render();
    clear_color(0.2f, 0.6f, 1.0f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    read(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DestroyContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();

  // Read back bottom-up. A corner: the clear colour under black at 150/255.
  const uint8_t* corner = &rgb[0];
  EXPECT_NEAR(corner[0], 0.2 * 255 * 105 / 255, 2);
  EXPECT_NEAR(corner[2], 255 * 105 / 255, 2);
  // The middle: the PS window colour (black at 0.98) over the dimmed picture.
  const uint8_t* middle = &rgb[(size_t(h / 2) * w + 260) * 3];  // in the window padding
  EXPECT_LT(middle[2], 10);
  const std::string path = runtime_ui_test::picture_path("imgui.png");
  if (!path.empty()) {
    std::vector<uint8_t> flipped(rgb.size());
    for (int y = 0; y < h; ++y)
      std::memcpy(&flipped[size_t(y) * w * 3], &rgb[size_t(h - 1 - y) * w * 3], size_t(w) * 3);
    stbi_write_png(path.c_str(), w, h, 3, flipped.data(), w * 3);
  }
}

}  // namespace
