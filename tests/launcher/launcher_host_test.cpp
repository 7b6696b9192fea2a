// What the launcher shows for a BIOS choice, from the host's check record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_host.h"

namespace {

// The host check's answer for the next call.
struct Answer {
  // Zero makes the judge drop the whole record: the first case answers ok 1 and needs_regen 1 with
  // a text, yet ok 0, needs_regen 0 and the failure text are shown.
  int result;
  int ok, crc_mismatch, needs_regen;
  const char* message;
};
Answer g_answer;
std::string g_seen_path;

int fake_check(const char* path, ValethLauncherCBiosCheck* out) {
  // A null path is recorded as "(null)", which lets the test prove that the judge turns a null
  // choice into an empty string before it calls the host.
  g_seen_path = path ? path : "(null)";
  EXPECT_EQ(out->ok | out->crc_mismatch | out->needs_regen | out->message[0], 0);  // zeroed for the host
  out->ok = g_answer.ok;
  out->crc_mismatch = g_answer.crc_mismatch;
  out->needs_regen = g_answer.needs_regen;
  std::snprintf(out->message, sizeof out->message, "%s", g_answer.message);
  return g_answer.result;
}

TEST(LauncherHost, BiosVerdictShownForTheHostsRecord) {
  struct Case {
    const char* path;
    Answer answer;
    int ok, needs_regen;
    const char* shown;
  } cases[] = {
      {"/b/x.bin", {0, 1, 0, 1, "ignored"}, 0, 0, "BIOS verification failed."},
      {nullptr, {1, 1, 0, 0, ""}, 1, 0, "Using OpenBIOS."},
      {"", {1, 1, 0, 1, ""}, 1, 0, "Using OpenBIOS."},  // needs_regen only for a picked file
      {nullptr, {1, 0, 0, 0, ""}, 0, 0, ""},
      {"/b/x.bin", {1, 1, 0, 0, ""}, 1, 0, ""},
      {"/b/x.bin", {1, 0, 1, 1, "Not compiled in."}, 0, 1, "Not compiled in."},
  };
  ValethLauncherCHost host{};
  host.bios_check = fake_check;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    g_answer = c.answer;
    ValethLauncherBiosVerdict v;
    // Filled with 0x5A so that a field the judge leaves unwritten fails the comparisons below
    // instead of passing as zero.
    std::memset(&v, 0x5A, sizeof v);
    valeth_launcher_judge_bios(&host, c.path, &v);
    EXPECT_EQ(g_seen_path, c.path ? c.path : "");
    EXPECT_EQ(v.ok, c.ok);
    EXPECT_EQ(v.crc_mismatch, c.answer.result ? c.answer.crc_mismatch : 0);
    EXPECT_EQ(v.needs_regen, c.needs_regen);
    EXPECT_STREQ(v.message, c.shown);
  }
  ValethLauncherBiosVerdict v;
  const ValethLauncherCHost no_check{};
  // A host without a check and no host at all end in the same failure text, so a picked file is
  // not accepted unjudged.
  valeth_launcher_judge_bios(&no_check, "/b/x.bin", &v);
  EXPECT_STREQ(v.message, "BIOS verification failed.");
  valeth_launcher_judge_bios(nullptr, "/b/x.bin", &v);
  EXPECT_STREQ(v.message, "BIOS verification failed.");
}

}  // namespace
