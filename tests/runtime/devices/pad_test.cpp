// The pad protocol in digital, analog and configuration modes, the mode
// lock, the motors and the host interface.
#include <functional>

#include "sio_fixture.h"

using namespace sio_fixture;

namespace {

// Drives the emulated pad through tables of byte exchanges and compares the printed replies with
// the expected text. A scenario prepares the pads through host calls, then its steps run in order
// on the same port state, so a mode entered in one step shapes the replies in the next. Further
// tests cover what a reply string cannot show: the pending mode request in the snapshot, the motor
// levels and the values handed back to the host.
struct Step {
  Step(int p, const char* s, const char* e, std::function<void()> h = {}) : port(p), send(s), expect(e), host(h) {}
  int port;
  const char* send;
  const char* expect;
  std::function<void()> host;  // host-side action before the exchange
};

struct Scenario {
  const char* name;
  std::function<void()> setup;
  std::vector<Step> steps;
};

// Buttons are active low and go out low byte first: 0x7BFE on port 0 reads as FE 7B in the
// replies, 0xEFFF on port 1 as FF EF.
void buttons() {
  sio_set_pad_state_slot(0, 0x7BFE);
  sio_set_pad_state_slot(1, 0xEFFF);
}

// A digital reply ends after five bytes, an analog or configuration reply after nine. The last
// byte gets no ACK, so a poll of the wrong length changes the '+' and '-' pattern too.
const char* kPoll4 = "01 42 00 00 00";
const char* kPoll8 = "01 42 00 00 00 00 00 00 00";
const char* kEnterConfig = "01 43 00 01 00";
const char* kLeaveConfig = "01 43 00 00 00 00 00 00 00";

TEST_F(SioTest, PadExchanges) {
  const Scenario scenarios[] = {
      {"digital pads on both ports",
       buttons,
       {{0, kPoll4, "FF+ 41+ 5A+ FE+ 7B-"},
        {1, kPoll4, "FF+ 41+ 5A+ FF+ EF-"},
        {0, "01 42 00 00 00 00", "FF+ 41+ 5A+ FE+ 7B- FF-"}}},
      {"analog pad reports the right stick first",
       [] {
         buttons();
         // Four different values expose a swapped stick: the last two arguments, 0x30 and 0x40,
         // are sent ahead of 0x10 and 0x20.
         sio_set_pad_analog(0, 1, 0x10, 0x20, 0x30, 0x40);
       },
       {{0, kPoll8, "FF+ 73+ 5A+ FE+ 7B+ 30+ 40+ 10+ 20-"}}},
      {"disconnected port and unknown command",
       [] { sio_set_pad_connected(1, 0); },
       {{1, "01 42", "FF- FF-"}, {0, "01 99 00", "FF+ FF- FF-"}}},
      {"configuration mode and its status commands",
       buttons,
       {{0, kEnterConfig, "FF+ 41+ 5A+ FE+ 7B-"},
        {0, kPoll8, "FF+ F3+ 5A+ FE+ 7B+ 80+ 80+ 80+ 80-"},
        {0, "01 45 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 03+ 00+ 01+ 02+ 01+ 00-"},
        {0, "01 46 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 01+ 02+ 00+ 0A-"},
        {0, "01 47 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 02+ 00+ 01+ 00-"},
        {0, "01 4C 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 04+ 00+ 00-"},
        {0, kLeaveConfig, "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00-"},
        {0, kPoll4, "FF+ 41+ 5A+ FE+ 7B-"},
        {0, "01 45", "FF+ FF-"}}},  // status commands need configuration mode
      {"the mode lock holds host requests back",
       buttons,
       {{0, kEnterConfig, "FF+ 41+ 5A+ FE+ 7B-"},
        {0, "01 44 00 00 03 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00-"},  // digital, locked
        {0, kLeaveConfig, "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00-"},
        {0, kPoll4, "FF+ 41+ 5A+ FE+ 7B-", [] { sio_request_pad_type(0, 1); }},
        {0, kEnterConfig, "FF+ 41+ 5A+ FE+ 7B-", [] { sio_request_pad_type(0, 1); }},
        {0, "01 44 00 00 02 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00-"},  // unlocked
        {0, kLeaveConfig, "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00-"},
        {0, kPoll8, "FF+ 73+ 5A+ FE+ 7B+ 80+ 80+ 80+ 80-", [] { sio_request_pad_type(0, 1); }}}},
      {"the guest switches to analog with 0x44",
       buttons,
       {{0, kEnterConfig, "FF+ 41+ 5A+ FE+ 7B-"},
        {0, "01 44 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00-"},
        {0, "01 45 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 03+ 01+ 01+ 02+ 01+ 00-"},
        {0, kLeaveConfig, "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00-"},
        {0, kPoll8, "FF+ 73+ 5A+ FE+ 7B+ 80+ 80+ 80+ 80-"}}},
      {"a pad that cannot be configured",
       [] {
         buttons();
         // The refused 0x43 gets FF without an ACK and ends the dialogue. The later 01 in the same
         // string is then acknowledged like a new address byte, hence the '+' in the fourth place.
         sio_set_pad_config_capable(0, 0);
       },
       {{0, kEnterConfig, "FF+ FF- FF- FF+ FF-"}, {0, kPoll4, "FF+ 41+ 5A+ FE+ 7B-"}}},
      {"legacy configuration",
       [] {
         buttons();
         // The first reply below ends in '+' because five bytes are sent of a nine-byte answer.
         sio_set_legacy_cfg(1);
       },
       {{0, kEnterConfig, "FF+ F3+ 5A+ 00+ 00+"},
        {0, kPoll4, "FF+ 41+ 5A+ FE+ 7B-"},  // 0x43 did not enter configuration mode
        {0, "01 45 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 03+ 00+ 01+ 02+ 01+ 00-"},
        {0, "01 4D 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00-"},
        {0, "01 44", "FF+ FF-"}}},
      {"host requests a mode between polls",
       [] {
         buttons();
         sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
       },
       {{0, kPoll8, "FF+ 73+ 5A+ FE+ 7B+ 80+ 80+ 80+ 80-", [] { sio_request_pad_type(0, 1); }},
        {0, kPoll4, "FF+ 41+ 5A+ FE+ 7B-", [] { sio_request_pad_type(0, 0); }},
        {0, kPoll8, "FF+ 73+ 5A+ 00+ 00+ 01+ 02+ 03+ 04-", [] {
           // After the buttons come 3, 4, 1, 2, and the poll sends 1, 2 before 3, 4. The previous
           // step left the pad digital, so the 73 shows that applying this state also switches the
           // mode.
           const PsxNetPad pad = {0x0000, 3, 4, 1, 2, 1, 1};
           sio_apply_net_pad(0, &pad);
         }}}},
  };
  for (const Scenario& s : scenarios) {
    // The framework has already run this once; running it again per scenario keeps a configuration
    // mode, mode lock or legacy setting from leaking into the next one.
    SetUp();
    s.setup();
    for (const Step& st : s.steps) {
      // The host action runs before the selection window opens, so a mode request lands between
      // exchanges and not inside one.
      if (st.host) st.host();
      EXPECT_EQ(exchange(st.port, st.send), st.expect) << s.name << ": " << st.send;
    }
  }
}

TEST_F(SioTest, RequestForTheCurrentModeLeavesNothingPending) {
  sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
  sio_request_pad_type(0, 1);
  std::vector<uint8_t> s = snapshot();
  // Bytes 34 and 35 hold the pending mode as a little-endian signed half: FF FF reads as -1,
  // nothing pending, while 0 is a waiting request for digital. The offsets follow the snapshot
  // layout and must move with it.
  EXPECT_EQ(int16_t(s[34] | s[35] << 8), -1);
  sio_request_pad_type(0, 0);
  s = snapshot();
  EXPECT_EQ(int16_t(s[34] | s[35] << 8), 0);
}

TEST_F(SioTest, MotorsFollowTheMappingAndReachTheHost) {
  exchange(0, kEnterConfig);
  // Mapping bytes 00 and 01 put the small motor on the fourth byte of a poll and the large one on
  // the fifth, so 40 FF below gives small 0x40 and large 0xFF.
  EXPECT_EQ(exchange(0, "01 4D 00 00 01 FF FF FF FF"), "FF+ F3+ 5A+ FF+ FF+ FF+ FF+ FF+ FF-");
  exchange(0, kLeaveConfig);
  exchange(0, "01 42 00 40 FF");
  uint8_t small = 0, large = 0;
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0xFFu);
  EXPECT_EQ(small, 0x40);
  EXPECT_EQ(large, 0xFF);
  EXPECT_EQ(sio_get_pad_rumble(1, &small, &large), 0u);  // port 1 was never driven
  EXPECT_EQ(sio_get_pad_rumble(7, &small, &large), 0u);

  // Losing the capability leaves configuration mode and stops the motors,
  // but keeps the mapping, so later polls drive them again.
  exchange(0, kEnterConfig);
  sio_set_pad_config_capable(0, 0);
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0u);
  // Identity 41 instead of F3 proves configuration mode is gone, though no leave command was sent.
  EXPECT_EQ(exchange(0, kPoll4), "FF+ 41+ 5A+ FF+ FF-");
  exchange(0, "01 42 00 20 30");
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x30u);
  EXPECT_EQ(small, 0x20);
  sio_set_pad_connected(0, 0);
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0u);
}

TEST_F(SioTest, HostGettersAndPollReceipt) {
  sio_set_pad_analog(1, 1, 1, 2, 3, 4);
  sio_set_pad_state_slot(1, 0x1234);
  exchange(1, kPoll8);
  SioPadReceipt r;
  sio_get_pad_receipt(&r);
  EXPECT_EQ(r.polls, 1u);
  EXPECT_EQ(r.port, 1);
  EXPECT_EQ(r.identity, 0x73);
  EXPECT_EQ(uint16_t{r.buttons}, 0x1234);  // a copy: the record is packed
  EXPECT_EQ(r.analog, 1);
  uint8_t sticks[4];
  sio_get_pad_sticks(1, sticks);
  // The getter keeps the setter's order; in wire order the last value would be 2.
  EXPECT_EQ(sticks[3], 4);
  sio_get_pad_sticks(2, sticks);
  EXPECT_EQ(sticks[0], 0x80);
  EXPECT_EQ(sio_get_pad_buttons_slot(1), 0x1234u);
  // A bad port gives a value no 16-bit button state can take, so it differs from a pad with
  // nothing pressed, 0xFFFF.
  EXPECT_EQ(sio_get_pad_buttons_slot(-1), 0xFFFFFFFFu);
  EXPECT_EQ(sio_get_pad_analog(1), 1);
  EXPECT_EQ(sio_get_pad_connected(2), 0);

  sio_netplay_canonicalize_session_pads();
  EXPECT_EQ(sio_get_pad_analog(1), 0);
  EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFFu);
  EXPECT_EQ(exchange(1, kPoll4), "FF+ 41+ 5A+ FF+ FF-");
}

}  // namespace
