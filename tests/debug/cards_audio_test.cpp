// The memory-card, SPU and audio commands over loopback: a card image bound
// from a test folder, SPU registers written through the bus interface and
// the audio trace fed a few frames.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/spu/spu.h"
#include "support/json_check.h"

namespace {

using debug_fixture::error;
using debug_fixture::serve;

// Plain substring search. The texts looked for often span neighbouring members, so they pin the
// order and the punctuation between them as well as the values.
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Two lowercase digits a byte with leading zeros kept, so 0x0A gives "0a". That is the form
// card_buffer_dump replies in. spu_ram replies in capitals, so its expected text is spelled out by
// hand.
std::string hex_of(const uint8_t* bytes, size_t n) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

class DebugCardsAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    char name[] = "debug_cards_XXXXXX";
    // mkdtemp replaces the X's in place, so the name must be a writable array. The path stays
    // relative to the working folder, and the audio_wav test relies on that when it builds its
    // output paths from dir.
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Checks that the reply parses as JSON, not that the command succeeded. A malformed reply fails
  // the test but is still returned, so the caller's own checks run too.
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
  std::string dir;
};

TEST_F(DebugCardsAudio, CardBufferDumpValidatesInOrderAndCopiesTheImage) {
  // The second member decides whether a card is present: mc_status below reports slot 0 as present
  // and slot 1 as absent.
  const MemcardSlotSpec spec[2] = {{nullptr, 1}, {nullptr, 0}};
  memcard_init_slots(dir.c_str(), spec);
  std::vector<uint8_t> image(MEMCARD_BYTES);
  // i * 7 alone repeats every 256 bytes. Adding i >> 9 shifts the pattern by one in each 512-byte
  // block, so a dump taken from the wrong block does not match: byte 512 is 1, while byte 4096 is
  // 8.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + (i >> 9));
  // One printable byte and one that is not: mc_status shows the pair as "M?" in text and as 4D01
  // in hex.
  image[0] = 'M';
  image[1] = 0x01;
  ASSERT_EQ(memcard_import_raw(0, image.data()), 0);

  const std::string r = ask(R"({"cmd":"card_buffer_dump","id":1,"offset":4096,"len":64})");
  EXPECT_TRUE(has(r, R"("slot":0,"offset":4096,"len":64,"hex":")" + hex_of(&image[4096], 64) + "\"}")) << r;
  // The image is 131072 bytes long, so 131072 - 131000 = 72 bytes remain. The length is cut to
  // that instead of being refused.
  EXPECT_TRUE(has(ask(R"({"cmd":"card_buffer_dump","id":2,"offset":131000,"len":256})"),
                  R"("len":72,"hex":")" + hex_of(&image[131000], 72) + "\"}"));
  // The order of the checks shows in requests with several faults. The first is wrong in slot,
  // offset and length and reports the slot; the third is wrong in offset and length and reports
  // the offset. An absent card is reported once the numbers have passed.
  struct Case {
    const char* request;
    const char* error;
  } cases[] = {
      {R"({"cmd":"card_buffer_dump","id":3,"slot":2,"offset":-1,"len":0})", "bad slot"},
      {R"({"cmd":"card_buffer_dump","id":3,"slot":-1})", "bad slot"},
      {R"({"cmd":"card_buffer_dump","id":3,"offset":200000,"len":0})", "bad offset"},
      {R"({"cmd":"card_buffer_dump","id":3,"len":0})", "bad len"},
      {R"({"cmd":"card_buffer_dump","id":3,"slot":1})", "slot empty or read failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(serve(c.request).text, error(3, c.error)) << c.request;

  const std::string status = ask(R"({"cmd":"mc_status","id":4})");
  EXPECT_TRUE(has(status, R"("slot0":{"present":true,)")) << status;
  EXPECT_TRUE(has(status, R"("magic":"M?","magic_hex":"4D01")")) << status;
  EXPECT_TRUE(has(status, R"("slot1":{"present":false,)")) << status;
  memcard_flush_all();  // the writer is done with the folder before it goes
}

TEST_F(DebugCardsAudio, SpuRamClampsAtTheEndOfSoundRam) {
  spu_init();
  uint8_t* ram = spu_get_ram();
  // Sound RAM is 512 KiB, 524288 bytes, so these are its last eight. The request for 100 bytes
  // from here must come back with len 8.
  for (uint32_t i = 0; i < 8; ++i) ram[524280 + i] = uint8_t(0xA0 + i);
  EXPECT_TRUE(has(ask(R"({"cmd":"spu_ram","id":5,"addr":524280,"len":100})"),
                  R"("addr":"0x7FFF8","len":8,"hex":"A0A1A2A3A4A5A6A7"})"));
  // A start beyond the end is not an error: the reply has length 0 and empty hex.
  EXPECT_TRUE(has(ask(R"({"cmd":"spu_ram","id":6,"addr":600000,"len":4})"), R"("len":0,"hex":""})"));
}

TEST_F(DebugCardsAudio, SpuVoicesAndStatusShowAKeyedVoice) {
  spu_init();
  spu_write(0x1F801DAAu, 0xC000, 2);           // SPUCNT: on, unmuted
  // Each voice has 16 bytes of registers, so voice 3 begins at 0x1F801C30, with its pitch at
  // offset 4 and its start address at offset 6. The start register counts in units of 8 bytes:
  // 0x200 * 8 = 0x1000.
  spu_write(0x1F801C00u + 3 * 16 + 4, 0x1000, 2);  // voice 3 pitch
  spu_write(0x1F801C00u + 3 * 16 + 6, 0x0200, 2);  // voice 3 start (bytes 0x1000)
  // One bit a voice. Key-on comes after pitch and start address, so the voice starts with both in
  // place and the KEYON event carries the pitch 0x1000.
  spu_write(0x1F801D88u, 1u << 3, 2);          // key on voice 3
  // Two samples a frame, left and right, so 64 frames need 128 entries.
  int16_t out[2 * 64];
  spu_render(out, 64);
  const std::string v = ask(R"({"cmd":"spu_voices","id":7})");
  EXPECT_TRUE(has(v, R"({"v":3,"active":1,)")) << v.substr(0, 800);
  EXPECT_TRUE(has(v, R"("pitch":"0x1000","start":"0x01000")")) << v.substr(0, 800);
  EXPECT_TRUE(has(ask(R"({"cmd":"spu_status","id":8})"), R"("ctrl":"0xC000")"));
  const std::string events = ask(R"({"cmd":"spu_events","id":9})");
  EXPECT_TRUE(has(events, R"("count":1,"events":[{"seq":)") && has(events, R"("kind":"KEYON","v":3,"pitch":"0x1000")"))
      << events;
  ask(R"({"cmd":"spu_events_reset","id":10})");
  EXPECT_TRUE(has(ask(R"({"cmd":"spu_events","id":11})"), R"("total":0,"count":0,"events":[]})"));
}

TEST_F(DebugCardsAudio, AudioWavWritesBeneathTheOutputFolderOrFails) {
  audio_trace_init();
  // Interleaved left and right samples: four values make two frames.
  const int16_t frames[4] = {100, -100, 200, -200};
  audio_trace_pcm(0, frames, 2);
  const std::string path = dir + "/tap0.wav";
  const std::string r = ask(R"({"cmd":"audio_wav","id":12,"tap":0,"path":")" + path + "\"}");
  ASSERT_TRUE(has(r, R"("ok":true,"tap":0,"frames":)")) << r;
  // The 9 skips the text "frames": with its quotes and colon, and strtol stops at the comma after
  // the number. The header and file size are then checked against the count the reply claims.
  const long frames_written = strtol(r.c_str() + r.find("\"frames\":") + 9, nullptr, 10);
  std::ifstream wav(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), {});
  // The reads below go up to byte 43, so a shorter file has to end the test here.
  ASSERT_GE(bytes.size(), 44u);
  // WAV fields are little-endian: the bytes 44 AC 00 00 read as 0xAC44, which is 44100.
  auto u16 = [&](size_t at) { return unsigned(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u16(20), 1u);       // PCM
  EXPECT_EQ(u16(22), 2u);       // channels
  EXPECT_EQ(u32(24), 44100u);   // rate
  EXPECT_EQ(u16(34), 16u);      // bits
  // The data size at offset 40 counts bytes: two channels of two bytes make 4 a frame. With the
  // 44-byte header, two frames would give a data size of 8 and a file of 52 bytes.
  EXPECT_EQ(u32(40), uint32_t(frames_written) * 4);
  EXPECT_EQ(bytes.size(), 44u + size_t(frames_written) * 4);

  // The x delimiter is needed because the expected text itself contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  EXPECT_TRUE(has(serve(R"({"cmd":"audio_wav","id":13,"tap":5,"path":")" + dir + "/tap5.wav\"}").text,
                  R"x({"id":13,"ok":false,"err":"dump failed (bad tap/path or empty ring)"})x"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/tap5.wav"));
  EXPECT_TRUE(has(serve(R"({"cmd":"audio_wav","id":14})").text, R"({"id":14,"ok":false,"err":"missing path"})"));
  EXPECT_TRUE(has(serve(R"({"cmd":"audio_wav","id":15,"path":"../x.wav"})").text,
                  R"({"id":15,"ok":false,"err":"path outside the debug output folder"})"));
  audio_trace_event(5, 1, 2);
  EXPECT_TRUE(has(ask(R"({"cmd":"audio_events","id":16})"), R"("kind":"MUTE","a":"0x1","b":"0x2"})"));
}

TEST_F(DebugCardsAudio, AudioStatsReportTheTapsCountersAndAClosedOutput) {
  audio_trace_init();
  // One loud frame and one silent one. Tap 0 gets both, so it has 2 frames but 1 nonzero, and its
  // peak is the magnitude of -3000. Tap 1 gets just the loud frame, and tap 2 is left unfed to
  // show a count of 0.
  const int16_t loud[4] = {1000, -3000, 0, 0};
  audio_trace_pcm(0, loud, 2);
  audio_trace_pcm(1, loud, 1);
  audio_trace_event(2, 512, 30);  // pump chunks: the queue at 30, then 10
  audio_trace_event(2, 512, 10);
  // Kind 3 is counted as a pump skip and kind 5 as a mute. With the two pump chunks that makes the
  // 4 in events_total.
  audio_trace_event(3, 0, 0);
  audio_trace_event(5, 0, 0);
  const std::string r = ask(R"({"cmd":"audio_stats","id":17})");
  EXPECT_TRUE(has(r, R"("taps":[{"name":"spu_out","frames":2,"nonzero":1,"audible":1,"peak":3000,"rate":)")) << r;
  EXPECT_TRUE(has(r, R"({"name":"cd_in","frames":1,)")) << r;
  EXPECT_TRUE(has(r, R"({"name":"host","frames":0,)")) << r;
  EXPECT_TRUE(has(r, R"("pump_calls":2,"pump_skips":1,"underruns":0,"queue_hiwater":30,"queue_lowater":10,)"
                     R"("mutes":1,"unmutes":0,"events_total":4,)")) << r;
  // No audio device is open in a test program.
  EXPECT_TRUE(has(r, R"("out":{"active":0,"mode":"bridge-pull","host_rate":44100,"fill_ms":0.0,"target_ms":0.0,)"
                     R"("underruns":0,"overflow_drops":0,"correction":0.00000}})")) << r;
}

}  // namespace
