// Netplay configuration defaults and environment overrides.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include <string>
#include <vector>

#include "state/netplay/netplay_config.h"

namespace {

// Checks how the netplay record is filled: defaults first, then the environment laid over them. A
// table test runs both steps on a fresh record for each row and reads one int field through a
// member pointer, while separate tests take the text and unsigned fields and values the caller had
// already set. The environment belongs to the whole process, so the fixture unsets the variables
// after each test.
struct EnvCase {
  std::vector<std::pair<const char*, std::string>> vars;
  int PsxNetplayConfig::*field;
  int expected;
};

class NetplayEnv : public testing::Test {
 protected:
  // A variable set by a test here must also be in this list, or it would reach later tests in the
  // same process.
  void TearDown() override {
    for (const char* name : {"PSX_NETPLAY", "PSX_NET_SLOT", "PSX_NET_DELAY", "PSX_NET_TRANSPORT", "PSX_NET_MODE",
                             "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES", "PSX_NET_BIND", "PSX_NET_SESSION_ID",
                             "PSX_NET_FORCE_TURN", "PSX_NET_INPUT_PLAYER"}) {
      unsetenv(name);
    }
  }
};

TEST(NetplayConfig, Defaults) {
  PsxNetplayConfig c;
  // The pattern makes a field that the defaults skip show up, where zeroed memory could pass for a
  // default of 0.
  std::memset(&c, 0x5A, sizeof c);
  psx_netplay_config_defaults(&c);
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.slots, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.delay, 2);
  EXPECT_EQ(c.prediction, 4);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer, "");
  EXPECT_EQ(c.seat_table[8], 0);
  psx_netplay_config_defaults(nullptr);
  psx_netplay_apply_env(nullptr);
}

TEST_F(NetplayEnv, Overrides) {
  // Number texts are read up to the first other character: 3abc gives 3 and x gives 0, while an
  // empty text leaves the default delay of 2.
  const EnvCase cases[] = {
      {{{"PSX_NETPLAY", "1"}}, &PsxNetplayConfig::enabled, 1},
      {{{"PSX_NETPLAY", "0"}}, &PsxNetplayConfig::enabled, 0},
      {{{"PSX_NETPLAY", ""}}, &PsxNetplayConfig::enabled, 0},
      {{{"PSX_NET_SLOT", "3abc"}}, &PsxNetplayConfig::slot, 3},
      {{{"PSX_NET_DELAY", "x"}}, &PsxNetplayConfig::delay, 0},
      {{{"PSX_NET_DELAY", ""}}, &PsxNetplayConfig::delay, 2},
      {{{"PSX_NET_INPUT_PLAYER", "-1"}}, &PsxNetplayConfig::input_player, -1},
      {{{"PSX_NET_TRANSPORT", "ice"}}, &PsxNetplayConfig::transport, 1},
      {{{"PSX_NET_TRANSPORT", "LAN"}}, &PsxNetplayConfig::transport, 2},
      {{{"PSX_NET_TRANSPORT", "Ice"}}, &PsxNetplayConfig::transport, 0},
      {{{"PSX_NET_MODE", "rb"}}, &PsxNetplayConfig::mode, 1},
      {{{"PSX_NET_MODE", "Rollback"}}, &PsxNetplayConfig::mode, 0},
      {{{"PSX_NET_MODE", "rollback"}, {"PSX_NETPLAY", "yes"}}, &PsxNetplayConfig::mode, 1},
      {{{"PSX_NET_GUEST_MEMCARD", "0"}}, &PsxNetplayConfig::guest_memcard, 0},
      {{{"PSX_NET_GUEST_MEMCARD", "on"}}, &PsxNetplayConfig::guest_memcard, 1},
      {{{"PSX_NET_HOST_SPECTATES", "1"}}, &PsxNetplayConfig::host_spectates, 1},
      {{{"PSX_NET_FORCE_TURN", "0"}}, &PsxNetplayConfig::force_turn, 0},
  };
  for (const EnvCase& c : cases) {
    for (const auto& [name, value] : c.vars) setenv(name, value.c_str(), 1);
    PsxNetplayConfig config;
    psx_netplay_config_defaults(&config);
    psx_netplay_apply_env(&config);
    EXPECT_EQ(config.*c.field, c.expected) << c.vars[0].first << "=" << c.vars[0].second;
    // The fixture clears only after the whole test, so each row clears its own variables and the
    // next one starts from the defaults alone.
    TearDown();
  }
}

TEST_F(NetplayEnv, TextsAndSessionId) {
  // Of 100 characters 63 come back, still terminated. The session id is above 2147483647, so a
  // signed 32-bit parse could not hold it.
  setenv("PSX_NET_BIND", std::string(100, 'b').c_str(), 1);
  setenv("PSX_NET_SESSION_ID", "4000000000", 1);
  PsxNetplayConfig config;
  psx_netplay_config_defaults(&config);
  psx_netplay_apply_env(&config);
  EXPECT_EQ(std::string(config.bind), std::string(63, 'b'));
  EXPECT_EQ(config.session_id, 4000000000u);
}

// The variables only ever switch on, and mixed case names no choice: what
// the command line or the launcher set stays.
TEST_F(NetplayEnv, ValuesThatNameNothingKeepTheRecord) {
  setenv("PSX_NETPLAY", "0", 1);
  setenv("PSX_NET_TRANSPORT", "Ice", 1);
  setenv("PSX_NET_MODE", "Rollback", 1);
  PsxNetplayConfig config;
  psx_netplay_config_defaults(&config);
  // All three differ from their defaults of 0, so an unknown value that reset its field would
  // show.
  config.enabled = 1;
  config.transport = 2;
  config.mode = 1;
  psx_netplay_apply_env(&config);
  EXPECT_EQ(config.enabled, 1);
  EXPECT_EQ(config.transport, 2);
  EXPECT_EQ(config.mode, 1);
  unsetenv("PSX_NET_TRANSPORT");
  unsetenv("PSX_NET_MODE");
}

}  // namespace
