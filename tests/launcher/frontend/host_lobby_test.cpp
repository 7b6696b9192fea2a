// The Host Lobby dialog over the scripted lobby service: Create Lobby's
// checks, the address field or combo, the seat and spectator rows, the
// port search and the results; the address pick and the port field
// writing the settings file, and a screenshot.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_netplay.h"
#include "launcher/core/launcher_bios.h"
#include "launcher/core/util/udp_ports.h"
#include "launcher/pages/netplay/host_lobby_dialog.h"
#include "pages_fixture.h"

namespace {

using launcher_test::FakeNetplay;
using launcher_test::page_text;
using launcher_test::PagesTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds one UDP port on every local address.
struct HeldPort {
  // Binds to INADDR_ANY, so the port counts as taken whichever local address the dialog would
  // bind. The constructor can't return a failure, so it leaves the outcome in held, which the test
  // asserts before relying on the port.
  explicit HeldPort(unsigned port) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    held = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Closing the socket frees the port, so the port stays taken exactly as long as the object is in
  // scope.
  ~HeldPort() { close(fd); }
  int fd;
  bool held;
};

// Runs the dialog with the process's working directory moved into the fixture's own folder, so
// relative paths, such as the settings file and the screenshot, land there. The scripted service
// in net is attached to the model before the dialog is first drawn.
class HostLobby : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(900, 700);
    ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd) != nullptr, true);
    ASSERT_EQ(chdir(h.folder.c_str()), 0);
    net.install(m());
    // A disc good for netplay.
    m().disc_loaded = 1;
    m().verdict.verdict = VALETH_DISC_VERIFIED;
    m().verdict.netplay_match = 1;
    snprintf(m().verdict.toc_fingerprint, sizeof m().verdict.toc_fingerprint, "toc");
    snprintf(m().host_ip_text, sizeof m().host_ip_text, "192.168.1.4");
    m().host_lobby_open = 1;
    settle();
  }
  // net is a member and is destroyed after this runs, so the model's pointer to the service is
  // cleared first. The working directory belongs to the whole process and has to be restored for
  // the tests that follow.
  void TearDown() override {
    m().netplay_ops = nullptr;
    m().netplay_enabled = 0;
    EXPECT_EQ(chdir(old_cwd), 0);
    PagesTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  void settle() { h.frames(3, page); }
  // Reads the whole file, so a test compares the exact bytes. A file that doesn't exist reads as
  // an empty string.
  std::string settings_file() {
    std::ifstream in(h.folder + "/saves/netplay/network settings");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Settles first, so that the dialog has been drawn with the values the test just put in the
  // model before the button is clicked. On a disabled button the click makes no service call,
  // which is what the tests count.
  void create() {
    settle();
    h.click_item("Create Lobby", page);
  }
  // The drawing callback handed to the harness calls. It captures this and reads h on each call,
  // so it sees the model as it stands at that frame.
  const std::function<void()> page = [this] { launcher_ui_host_lobby_dialog(&h.model(), h.theme); };
  FakeNetplay net;
  char old_cwd[1024];
};

TEST_F(HostLobby, CreateNeedsAPortAnAddressAndTheDisc) {
  // Without this check a bad fixture disc would block the button by itself, and the rows that
  // expect no call would pass for the wrong reason.
  ASSERT_TRUE(launcher_model_netplay_disc_ok(&m())) << "the fixture's disc";
  m().lan_lobby = 1;
  // The rejected rows spoil one input each: four the port, three the address, one the disc. 65536
  // is one past the largest 16-bit port, while the last row shows that 65535 itself is accepted.
  const struct {
    const char* port;
    const char* address;
    uint8_t netplay_match;
    bool enabled;
  } cases[] = {{"0", "192.168.1.4", 1, false},     {"65536", "192.168.1.4", 1, false},
               {"77a7", "192.168.1.4", 1, false},  {"", "192.168.1.4", 1, false},
               {"65535", "Unavailable", 1, false}, {"65535", "Detecting...", 1, false},
               {"65535", "", 1, false},            {"65535", "192.168.1.4", 0, false},
               {"65535", "192.168.1.4", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + c.address + " " + std::to_string(c.netplay_match));
    // The log is emptied so that the count below belongs to this row alone.
    net.calls.clear();
    snprintf(m().host_port_text, sizeof m().host_port_text, "%s", c.port);
    snprintf(m().host_ip_text, sizeof m().host_ip_text, "%s", c.address);
    m().verdict.netplay_match = c.netplay_match;  // a disc not good for netplay
    // A successful create closes the dialog, so it is opened again for each row.
    m().host_lobby_open = 1;
    create();
    EXPECT_EQ(net.calls_of("host_lobby").size(), c.enabled ? 1u : 0u);
  }
}

TEST_F(HostLobby, AddressFieldOrCombo) {
  m().local_address_count = 1;
  snprintf(m().local_addresses[0].address, 64, "192.168.1.4");
  settle();
  ImVec2 lo;
  EXPECT_TRUE(h.item_rect("##host_ip", &lo, nullptr));
  // The bracketed form belongs to the combo, so its absence tells that the single address is shown
  // as a plain field.
  EXPECT_FALSE(has(page_text(h, page), "(192.168.1.4)"));
  m().local_address_count = 2;
  snprintf(m().local_addresses[0].label, 64, "Home");
  snprintf(m().local_addresses[1].address, 64, "10.0.0.9");
  snprintf(m().local_addresses[1].label, 64, "VPN");
  settle();
  EXPECT_TRUE(has(page_text(h, page), "Home (192.168.1.4)"));
  m().local_addresses[0].label[0] = '\0';  // no label: the address alone
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "192.168.1.4") && !has(t, "(192.168.1.4)")) << t;
}

TEST_F(HostLobby, SeatsAndSpectators) {
  m().game_players = 2;
  settle();
  std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "(this game is 2-player)")) << t;
  EXPECT_EQ(m().host_max_players, 2);

  net.multitap_flag = 1;  // linked consoles: the lobby type row
  net.multitap_mode = 1;
  // Same rule as above with a different source: multitap_mode 1 on a 4-player game gives 4 seats,
  // and the note beside the seats now names the lobby type instead of the game.
  m().game_players = 4;
  settle();
  t = page_text(h, page);
  EXPECT_TRUE(has(t, "(set by lobby type)")) << t;
  EXPECT_EQ(m().host_max_players, 4);

  net.spectators = 1;
  h.model().lan_lobby = 0;
  // The table takes plain C function pointers, which lambdas convert to because they capture
  // nothing.
  net.table().spectators_allowed = [](void*) { return 1; };
  net.table().set_spectators_allowed = [](void*, int) {};
  EXPECT_TRUE(has(page_text(h, page), "Allow Spectators"));
  // The service still offers spectators here; switching to a LAN lobby is enough to take the row
  // away.
  h.model().lan_lobby = 1;
  EXPECT_FALSE(has(page_text(h, page), "Allow Spectators"));
}

TEST_F(HostLobby, PortsAndResults) {
  m().host_lobby_name[0] = '\0';
  // A server lobby on a held port moves on to the next free one.
  const int base = launcher_udp_find_free_port(47100, 32);
  ASSERT_GT(base, 0);
  {
    // The inner block sets how long the port is held: both creates inside meet a taken port, and
    // those after the closing brace find the same port free again.
    HeldPort held{unsigned(base)};
    ASSERT_TRUE(held.held);
    snprintf(m().host_port_text, sizeof m().host_port_text, "%d", base);
    m().lan_lobby = 0;
    net.connected = true;
    create();
    ASSERT_EQ(net.calls_of("host_lobby").size(), 1u);
    // The match settings go first.
    std::vector<std::string> order;
    // Log entries are a call name followed by its arguments. The part before the first space is
    // kept, so the comparison covers the order of calls and not their values.
    for (const std::string& c : net.calls)
      if (c.rfind("set_", 0) == 0 || c.rfind("host_lobby", 0) == 0) order.push_back(c.substr(0, c.find(' ')));
    const std::vector<std::string> expected = {"set_rollback", "set_input_prediction", "set_input_delay",
                                               "host_lobby"};
    EXPECT_EQ(order, expected);
    EXPECT_NE(net.calls_of("host_lobby")[0].find("Netplay Lobby"), std::string::npos);  // the name was empty
    // The port found by the search is written back into the field, and the lobby address and the
    // settings file checked below carry that new port, not the one typed.
    EXPECT_NE(std::stoi(m().host_port_text), base);
    EXPECT_FALSE(m().host_lobby_open);
    EXPECT_FALSE(m().netplay_in_lobby);  // the server tells of the lobby
    EXPECT_EQ(std::string(m().lobby_address), std::string("192.168.1.4:") + m().host_port_text);
    EXPECT_EQ(settings_file(), std::string("lobby_url=\npreferred_ip=192.168.1.4\npreferred_port=") +
                                   m().host_port_text + "\n");

    // A LAN lobby on a held port.
    snprintf(m().host_port_text, sizeof m().host_port_text, "%d", base);
    m().lan_lobby = 1;
    m().host_lobby_open = 1;
    create();
    EXPECT_TRUE(has(page_text(h, page),
                    "Port " + std::to_string(base) + " is already in use. Choose a different port for this LAN lobby."));
    EXPECT_TRUE(m().host_lobby_open);
  }
  // The service's answers.
  net.host_lobby_result = -1;
  create();
  EXPECT_TRUE(has(page_text(h, page), "Could not create lobby."));
  net.host_lobby_result = 0;
  create();
  EXPECT_TRUE(m().netplay_in_lobby);  // a LAN lobby
  EXPECT_FALSE(m().host_lobby_open);

  // A rejected lobby name.
  net.rejected_names = {"Rude"};
  // The service would still answer 0 and the port is free, so the name is the one thing that can
  // stop this lobby.
  snprintf(m().host_lobby_name, sizeof m().host_lobby_name, "Rude");
  m().host_lobby_open = 1;
  create();
  EXPECT_TRUE(has(page_text(h, page), "That lobby name can't be used. Please rename the lobby."));
  EXPECT_TRUE(m().host_lobby_open);
}

// The address combo and the port field sit in the connection table: the
// combo's id is the table's.
TEST_F(HostLobby, PickingAnAddressAndLeavingThePortWriteTheFile) {
  m().local_address_count = 2;
  snprintf(m().local_addresses[0].address, 64, "192.168.1.4");
  snprintf(m().local_addresses[0].label, 64, "Home");
  snprintf(m().local_addresses[1].address, 64, "10.0.0.9");
  snprintf(m().local_addresses[1].label, 64, "VPN");
  settle();
  h.frame(page, 0.0f, "host_lobby.png");
  EXPECT_GT(std::filesystem::file_size("host_lobby.png"), 1000u);
  std::filesystem::copy_file("host_lobby.png", std::string(old_cwd) + "/host_lobby.png",
                             std::filesystem::copy_options::overwrite_existing);  // the test folder goes
  ImGuiWindow* w = ImGui::FindWindowByName("Host Lobby");
  ASSERT_NE(w, nullptr);
  ImVec2 lo, hi;
  // ImGui seeds an item's id with the id of its enclosing scope. The table's id is taken from the
  // window, then used as the seed for the combo's label; the 0 length means the label is
  // null-terminated.
  ASSERT_TRUE(h.item_rect_id(ImHashStr("##host_ip", 0, w->GetID("##host_lan_conn")), &lo, &hi));
  h.click_in_page(ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), page);
  h.click_item("VPN (10.0.0.9)", page);
  EXPECT_STREQ(m().host_ip_text, "10.0.0.9");
  EXPECT_STREQ(m().preferred_ip, "10.0.0.9");
  // The test has not touched the port yet: 7777 is what the dialog already held, and a pick of an
  // address writes it along with the address.
  EXPECT_EQ(settings_file(), "lobby_url=\npreferred_ip=10.0.0.9\npreferred_port=7777\n");

  // The port is written when the field is left after an edit; letters do
  // not get in.
  m().host_port_text[0] = '\0';
  settle();
  h.click_item("##host_port", page);
  h.text("81x23");
  h.frames(3, page);
  EXPECT_EQ(settings_file(), "lobby_url=\npreferred_ip=10.0.0.9\npreferred_port=7777\n") << "not while typing";
  EXPECT_STREQ(m().host_port_text, "8123") << "letters do not get in";
  // Return ends the edit, and that is what triggers the write. The address picked earlier stays in
  // the file.
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(3, page);
  EXPECT_STREQ(m().host_port_text, "8123");
  EXPECT_EQ(settings_file(), "lobby_url=\npreferred_ip=10.0.0.9\npreferred_port=8123\n");
}

// File-level because the service's callbacks are captureless lambdas, which can't reach a local or
// a fixture member. It outlives a test, so the test resets it before use.
int g_spectators_allowed = 0;

TEST_F(HostLobby, SpectatorsAndLobbyTypeAreTheServicesChoices) {
  m().lan_lobby = 0;
  g_spectators_allowed = 0;
  net.table().spectators_allowed = [](void*) { return g_spectators_allowed; };
  net.table().set_spectators_allowed = [](void*, int on) { g_spectators_allowed = on; };
  settle();
  h.click_item("Allow Spectators", page);
  EXPECT_EQ(g_spectators_allowed, 1);
  h.click_item("Allow Spectators", page);
  EXPECT_EQ(g_spectators_allowed, 0);

  net.multitap_flag = 1;
  m().game_players = 4;
  settle();
  // The game takes 4 players, but the lobby type still stands at its 2-seat choice, and that
  // choice sets the seats.
  EXPECT_EQ(m().host_max_players, 2);
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect_in("Host Lobby", "##host_lobby_kind", &lo, &hi));
  h.click_in_page(ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), page);
  h.click_item("VUD-Udid \xE2\x80\x94 2 consoles, 4 players", page);
  // The whole list is compared, so picking the entry must make exactly one call, with kind 1.
  EXPECT_EQ(net.calls_of("set_lobby_kind"), std::vector<std::string>{"set_lobby_kind 1"});
  settle();
  EXPECT_EQ(m().host_max_players, 4);
}

}  // namespace
