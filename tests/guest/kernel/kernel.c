/* The test ROM's kernel services: events (open, enable, deliver, test,
   wait, disable, close, handler calls), threads (open, switch back and
   forth, close) and formatted console output. */
#include "bios.h"
#include "check.h"
#include "tty.h"

/* Exercises the kernel services in one fixed sequence, where the checks rely on the state earlier
   calls left behind. Events come first and their entries are closed again; then one thread trades
   control with main through a step counter. The formatted line closes the run, and main returns
   the number of failed checks. */
#define EV_CLASS_USER 0xF0000010u
#define EV_SPEC_A 0x0004u

static int s_handler_calls;
static void on_event(void) { ++s_handler_calls; }

static void events(void) {
  const uint32_t ev = bios_open_event(EV_CLASS_USER, EV_SPEC_A, EV_MODE_MARK, 0);
  CHECK_EQ("open event descriptor", ev & 0xFF000000u, 0xF1000000u);
  /* The wait has to come back with 0 here; nothing delivers this event, so a wait that blocked
     would hang the program. */
  CHECK_EQ("disabled event is not waited for", bios_wait_event(ev), 0);
  bios_deliver_event(EV_CLASS_USER, EV_SPEC_A);
  CHECK_EQ("disabled event ignores delivery", bios_test_event(ev), 0);
  CHECK_EQ("enable", bios_enable_event(ev), 1);
  CHECK_EQ("enabled, nothing delivered", bios_test_event(ev), 0);
  bios_deliver_event(EV_CLASS_USER, EV_SPEC_A + 1);
  CHECK_EQ("other spec not delivered", bios_test_event(ev), 0);
  bios_deliver_event(EV_CLASS_USER, EV_SPEC_A);
  CHECK_EQ("delivered", bios_test_event(ev), 1);
  CHECK_EQ("test consumes it", bios_test_event(ev), 0);
  bios_deliver_event(EV_CLASS_USER, EV_SPEC_A);
  CHECK_EQ("wait returns a ready event", bios_wait_event(ev), 1);
  CHECK_EQ("wait consumed it", bios_test_event(ev), 0);
  CHECK_EQ("disable", bios_disable_event(ev), 1);
  bios_deliver_event(EV_CLASS_USER, EV_SPEC_A);
  CHECK_EQ("disabled again", bios_test_event(ev), 0);

  const uint32_t call = bios_open_event(EV_CLASS_USER, EV_SPEC_A, EV_MODE_CALL, on_event);
  CHECK_EQ("second event has its own entry", (call & 0xFFFF) != (ev & 0xFFFF), 1);
  bios_enable_event(call);
  /* The first event is still open but disabled, so these deliveries reach only the handler. */
  bios_deliver_event(EV_CLASS_USER, EV_SPEC_A);
  bios_deliver_event(EV_CLASS_USER, EV_SPEC_A);
  CHECK_EQ("handler called per delivery", s_handler_calls, 2);
  CHECK_EQ("close", bios_close_event(call), 1);
  bios_deliver_event(EV_CLASS_USER, EV_SPEC_A);
  CHECK_EQ("closed event not called", s_handler_calls, 2);
  CHECK_EQ("close the first", bios_close_event(ev), 1);
  /* Both entries are free by now; the check passes only when the first one's index is handed out
     again. */
  CHECK_EQ("a closed entry is reused", bios_open_event(EV_CLASS_USER, 1, EV_MODE_MARK, 0), ev);
  bios_close_event(ev);
}

static uint32_t s_thread;
static int s_thread_steps;
static uint32_t s_thread_stack[256];

static void thread_main(void) {
  /* A switch back in continues after bios_change_thread and goes round once more, so three
     switches give steps 1, 2 and 3. */
  for (;;) {
    ++s_thread_steps;
    bios_change_thread(BIOS_MAIN_THREAD);
  }
}

static void threads(void) {
  void* gp;
  __asm__("move %0, $gp" : "=r"(gp));
  /* The stack grows down; the four words left above index 252 are the 16 bytes the calling
     convention lets a callee use for its register arguments. */
  s_thread = bios_open_thread(thread_main, &s_thread_stack[252], gp);
  CHECK_EQ("open thread handle", s_thread & 0xFF000000u, 0xFF000000u);
  CHECK_EQ("not the main thread", s_thread != BIOS_MAIN_THREAD, 1);
  CHECK_EQ("switch there and back", bios_change_thread(s_thread), 1);
  CHECK_EQ("the thread ran once", s_thread_steps, 1);
  bios_change_thread(s_thread);
  bios_change_thread(s_thread);
  CHECK_EQ("it resumes where it left", s_thread_steps, 3);
  CHECK_EQ("close thread", bios_close_thread(s_thread), 1);
  bios_change_thread(s_thread);
  CHECK_EQ("a closed thread does not run", s_thread_steps, 3);
}

int main(void) {
  check_begin("kernel");
  events();
  threads();
  /* The host test expects this line. */
  const int n = tty_printf("printf: %d %u %x %X %08x %5s %c %%\n", -42, 42u, 0xBEEFu, 0xBEEFu, 0x2Au, "ok", '!');
  /* The fields with their trailing separators add up as 8 + 4 + 3 + 5 + 5 + 9 + 6 + 2 + 2 = 44,
     newline included. */
  CHECK_EQ("printf count", n, 44);
  return check_done();
}
