// The serial port's interrupt window after a real run: the pad guest program
// polls both controller ports through the port's registers and the pads'
// acknowledgements raise the port's interrupt.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "support/json_check.h"

namespace {

TEST(SioGuest, TheLastPadInterruptInItsWindow) {
  ASSERT_GT(debug_fixture::start_server(), 0);
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  // What the program expects: Cross and Start on port 1; on port 2 an
  // analog pad with Triangle, the left stick full right, the right full up.
  sio_set_pad_connected(0, 1);
  sio_set_pad_connected(1, 1);
  sio_set_pad_state_slot(0, 0xBFF7);  // active low
  sio_set_pad_state_slot(1, 0xEFFF);
  sio_set_pad_analog(1, 1, 0xFF, 0x80, 0x80, 0x00);
  guest::run_from_reset(ctx);
  const SioIrqRecord* last = nullptr;
  ASSERT_NE(guest::console().find("PASS pad"), std::string::npos) << guest::console();
  ASSERT_GT(sio_get_irq_ring(&last, nullptr), 0u);

  // The window [0, 5 + 16]: before 10 passes byte_seq, so it starts at 0.
  const std::string r = debug_fixture::serve(R"({"cmd":"sio_irq_window","id":1,"byte_seq":5,"before":10})").text;
  EXPECT_TRUE(test_support::valid_json(r)) << r;
  const bool inside = last->transfer_seq <= 21;
  EXPECT_EQ(r.find("\"src\":\"pad\"") != std::string::npos, inside) << r;
  const std::string wide = debug_fixture::serve(
      R"({"cmd":"sio_irq_window","id":2,"byte_seq":)" + std::to_string(last->transfer_seq) + R"(,"src":2})").text;
  EXPECT_NE(wide.find("\"src\":\"pad\",\"slot\":"), std::string::npos) << wide;
  EXPECT_NE(wide.find("\"emitted\":1}"), std::string::npos) << wide;
  const std::string card = debug_fixture::serve(
      R"({"cmd":"sio_irq_window","id":3,"byte_seq":)" + std::to_string(last->transfer_seq) + R"(,"src":1})").text;
  EXPECT_NE(card.find("\"emitted\":0}"), std::string::npos) << card;
}

}  // namespace
