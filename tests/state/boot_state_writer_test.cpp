// The savestate writers: the section list and order, the compression rule,
// the native checkpoint gate, the save-service hook, raw captures through
// the VRAM mirror and the encoder, the file save's temporary sibling, the
// re-compression of an image and the performance report.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "config/temp_dir.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/vram_dirty.h"
#include "state/savestate/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

// Counted for every test of this program, so the deferred saves show.
const bool kPerfOn = setenv("PSX_SNAPSHOT_PERF", "1", 1) == 0;

// HD texture hooks with a chosen state.
std::vector<uint8_t> s_hd_state;
// The payload of section 20 is whatever s_hd_state holds at the time of the save, so a test picks
// its size and content by assigning the vector.
uint32_t hd_bytes() { return uint32_t(s_hd_state.size()); }
void hd_write(void* out) {
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!s_hd_state.empty()) memcpy(out, s_hd_state.data(), s_hd_state.size());
}
int hd_read(const void*, uint64_t) { return 1; }
void hd_reset() {}
const BootStateHdTextureHooks kHd = {hd_bytes, hd_write, hd_read, hd_reset};

// Checkpoint hooks that count the gate's questions.
int s_ready_calls, s_size_calls;
uint32_t s_checkpoint_size;
// The comma counts the question and then answers 1, so a checkpoint that is not ready has to be
// staged through s_checkpoint_size instead.
int ready() { return ++s_ready_calls, 1; }
uint32_t checkpoint_size() { return ++s_size_calls, s_checkpoint_size; }
int checkpoint_write(uint8_t* out, uint32_t size) { return memset(out, 0xC5, size), 1; }

// Takes ownership of a buffer that a writer allocated: the bytes are copied out and the buffer
// goes back through free(), so the caller must not touch it again.
std::vector<uint8_t> take(uint8_t* buffer, size_t length) {
  std::vector<uint8_t> v(buffer, buffer + length);
  free(buffer);
  return v;
}

// Encodes and finishes a capture, frees it and returns the image.
std::vector<uint8_t> finish(BootStateRawCapture* capture) {
  // Encoding has to come before finishing. The record comes back through `back` even when
  // finishing fails, so it is freed on both paths, and the caller's pointer is dead once this
  // function returns.
  boot_state_encode_raw(capture);
  uint8_t* buffer = nullptr;
  size_t length = 0;
  BootStateRawCapture* back = nullptr;
  const int ok = boot_state_finish_raw(capture, &buffer, &length, &back);
  boot_state_free_raw(back);
  return ok ? take(buffer, length) : std::vector<uint8_t>{};
}

// The VRAM section's pixels in an image.
std::vector<uint8_t> vram_of(const std::vector<uint8_t>& image) {
  Image parts(image);
  const Image::Section* vram = parts.get(8);
  // Nonzero flags mark a compressed payload, which is inflated here, so callers get plain pixels
  // from compressed and raw images alike. An image without section 8 gives an empty vector.
  return !vram ? std::vector<uint8_t>{} : vram->flags ? inflate(*vram) : vram->payload;
}

std::vector<uint8_t> vram_bytes() {
  const uint8_t* v = reinterpret_cast<const uint8_t*>(gpu_get_vram_ptr());
  // 1024 pixels by 512 rows at 2 bytes each make 1048576 bytes.
  return std::vector<uint8_t>(v, v + 1048576);
}

std::string perf_json() {
  char text[4096];
  const size_t n = boot_state_save_perf_json(text, sizeof text);
  // The report returns its whole length even when it was cut, so a length that does not fit with
  // its terminator gives an empty string here instead of a truncated report.
  return std::string(text, n < sizeof text ? n : 0);
}

}  // namespace

class BootStateWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kPerfOn);
    machine_init(ctx);
    // These globals outlive a test, so each test starts from an empty HD state and zeroed
    // counters.
    s_hd_state.clear();
    s_ready_calls = s_size_calls = 0;
  }
  PsxCpuContext ctx;
};

TEST_F(BootStateWriter, WritesTwentyTwoSectionsInOrderTheHdSectionBeforeTheCheckWhenItsHooksAreInstalled) {
  const std::vector<uint32_t> base = {1, 24, 19, 2, 18, 3, 4, 5, 6, 7, 8, 17, 9, 10, 23, 11, 12, 13, 15, 16, 14, 22};
  std::vector<uint8_t> image = save(ctx);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(get32(image, 28), 22u);
  EXPECT_EQ(Image(image).ids(), base);

  boot_state_set_hd_texture_hooks(&kHd);
  image = save(ctx);
  std::vector<uint32_t> with_hd = base;
  // The last id is 22, the check, so inserting one place before the end gives the tail 14, 20, 22.
  with_hd.insert(with_hd.end() - 1, 20);
  EXPECT_EQ(get32(image, 28), 23u);
  EXPECT_EQ(Image(image).ids(), with_hd);
  // The HD state is empty here, yet the section is still written: installed hooks decide its
  // presence, not the payload size.
  EXPECT_TRUE(Image(image).get(20)->payload.empty());

  const BootStateHdTextureHooks three = {hd_bytes, hd_write, hd_read, nullptr};
  boot_state_set_hd_texture_hooks(&three);  // not all four: no section
  EXPECT_EQ(Image(save(ctx)).ids(), base);
}

// Every writer ends its image with the CRC-32 of all the bytes before the
// check's section header: compressed, raw, and raw encoded for rewind.
TEST_F(BootStateWriter, EveryImageEndsWithTheCheckOfAllItsBytes) {
  BootStateRawCapture* capture = boot_state_capture_raw(&ctx, bios_id(), kEntry, boot_state_prepare_raw());
  ASSERT_NE(capture, nullptr);
  const std::vector<uint8_t> images[] = {save(ctx), save_raw(ctx), finish(capture)};
  for (const std::vector<uint8_t>& image : images) {
    // Keeps the subtraction below from wrapping around on an image that is empty or too short.
    ASSERT_GT(image.size(), size_t(BOOT_STATE_HEADER_BYTES + 20));
    // The check takes the last 20 bytes: a 16-byte section header with the id at 0, the flags at 4
    // and the payload length at 8, then the 4-byte CRC. The CRC covers bytes 0 up to `at`, so
    // neither the check's own header nor its payload is included.
    const size_t at = image.size() - 20;
    EXPECT_EQ(get32(image, at), uint32_t(BOOT_STATE_SECTION_IMAGE_CHECK));
    EXPECT_EQ(get32(image, at + 4), 0u);
    EXPECT_EQ(get32(image, at + 8), 4u);
    EXPECT_EQ(get32(image, at + 16), crc32_compute(image.data(), at));
  }
}

TEST_F(BootStateWriter, HeaderNamesTheBuildBiosGameAndLayout) {
  const std::vector<uint8_t> image = save(ctx);
  ASSERT_GE(image.size(), size_t(BOOT_STATE_HEADER_BYTES));
  BootStateHeader h;
  memcpy(&h, image.data(), sizeof h);
  // Compared as bytes, which pins the order of the magic in the image and not just its value as a
  // number.
  EXPECT_EQ(memcmp(image.data(), "BXSP", 4), 0);
  // Version, ABI tag and code generator version are spelled as literals, so changing one of the
  // constants fails this test until the number here is changed too.
  EXPECT_EQ(h.version, 11u);
  EXPECT_EQ(h.bios_id, bios_id());
  EXPECT_EQ(h.entry_pc, kEntry);
  EXPECT_EQ(h.codegen_hash, boot_state_codegen_hash());
  EXPECT_EQ(h.abi_tag, 26u);
  EXPECT_EQ(h.codegen_version, 19u);
  EXPECT_EQ(h.ram_size, 2u * 1024 * 1024);
  EXPECT_EQ(h.ram_profile, 0u);
  EXPECT_EQ(h.mod_memory_cookie, 0u);
  char reason[256];
  EXPECT_EQ(boot_state_check_buffer(image.data(), image.size(), bios_id(), kEntry, reason, sizeof reason), 1)
      << reason;
}

TEST_F(BootStateWriter, CompressesOnlyWhatGetsStrictlySmaller) {
  // 200 zeros would shrink too, so the first case shows that small payloads stay raw whatever they
  // hold; the limit lies above 200 and at or below 256 bytes. The third case is over that limit
  // and stays raw because its bytes do not compress.
  struct Case {
    const char* name;
    size_t size;
    bool random;
    uint32_t flags;
  } cases[] = {
      {"200 bytes of zeros stay raw", 200, false, 0},
      {"256 bytes of zeros compress", 256, false, 1},
      {"300 random bytes do not shrink", 300, true, 0},
  };
  boot_state_set_hd_texture_hooks(&kHd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_hd_state.assign(c.size, 0);
    // A fixed seed for each case makes the bytes the same on every run. Bits 16 to 23 are taken
    // because the low bits of such a generator repeat quickly: the lowest eight would cycle every
    // 256 bytes. The first step gives x = 3554416254 and so the byte 220.
    uint32_t x = 12345;
    if (c.random)
      for (uint8_t& b : s_hd_state) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    Image image(save(ctx));
    const Image::Section* hd = image.get(20);
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(hd->flags, c.flags);
    EXPECT_EQ(c.flags ? inflate(*hd) : hd->payload, s_hd_state);
  }

  // VRAM of one colour: flags 1, the raw length and the stream.
  for (uint32_t i = 0; i < GPU_VRAM_PIXELS; ++i) gpu_get_vram_ptr()[i] = 0x7C1F;
  Image image(save(ctx));
  const Image::Section* vram = image.get(8);
  ASSERT_EQ(vram->flags, 1u);
  EXPECT_EQ(get32(vram->payload, 0), 1048576u);
  const std::vector<uint8_t> pixels = inflate(*vram);
  EXPECT_EQ(memcmp(pixels.data(), gpu_get_vram_ptr(), pixels.size()), 0);
  // Deflate shrinks at best about 1032 to 1, so a megabyte of one colour needs roughly 1 KB. The
  // bound of 8192 leaves room for different compression settings.
  EXPECT_LT(vram->payload.size(), 8192u);
}

// The last initializer is the disabled switch, set to 1 here. The checkpoint reports 64 bytes, so
// an empty section 17 can only come from that switch.
TEST_F(BootStateWriter, DisabledCheckpointWritesAnEmptySectionWithoutAskingItsGate) {
  BootStateNativeCheckpointHooks hooks{checkpoint_size, checkpoint_write, nullptr, nullptr, nullptr, ready, 1};
  s_checkpoint_size = 64;
  boot_state_set_native_checkpoint_hooks(&hooks);
  Image image(save(ctx));
  ASSERT_NE(image.get(17), nullptr);
  EXPECT_TRUE(image.get(17)->payload.empty());
  // With the checkpoint disabled a snapshot counts as ready at once. The query stands before the
  // counter check below, so it too is shown not to call the hooks.
  EXPECT_EQ(boot_state_snapshot_ready(), 1);
  EXPECT_EQ(s_ready_calls + s_size_calls, 0);

  hooks.disabled = 0;  // enabled: its payload is written
  boot_state_set_native_checkpoint_hooks(&hooks);
  Image enabled(save(ctx));
  ASSERT_NE(enabled.get(17), nullptr);
  EXPECT_EQ(enabled.get(17)->payload, std::vector<uint8_t>(64, 0xC5));
}

TEST_F(BootStateWriter, CheckpointThatIsNotReadyDefersEverySave) {
  const BootStateNativeCheckpointHooks hooks{checkpoint_size, checkpoint_write, nullptr, nullptr, nullptr, ready, 0};
  // ready() still answers 1; the size of 0 alone makes the checkpoint count as not ready.
  s_checkpoint_size = 0;
  boot_state_set_native_checkpoint_hooks(&hooks);
  TempDir dir;
  // The counters run on for the whole program, so the test compares differences and not absolute
  // values.
  const std::string before = perf_json();
  // Nonzero start values show that a refused save really clears both outputs instead of leaving
  // them alone.
  uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
  size_t length = 7;
  EXPECT_EQ(boot_state_save_buffer(&ctx, bios_id(), kEntry, &buffer, &length), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(save_raw(ctx).empty());
  EXPECT_EQ(boot_state_capture_raw(&ctx, bios_id(), kEntry, nullptr), nullptr);
  EXPECT_EQ(boot_state_save(&ctx, bios_id(), kEntry, (dir / "s.pst").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(boot_state_snapshot_ready(), 0);
  const std::string after = perf_json();
  // Finds the quoted key and reads the number after it. The 3 skips two quotes and the colon: for
  // "deferred" that is 8 + 3 = 11 characters. atoi stops at the comma that follows, and a missing
  // key gives -1.
  auto count = [](const std::string& json, const char* key) {
    const size_t at = json.find(std::string("\"") + key + "\":");
    return at == std::string::npos ? -1 : atoi(json.c_str() + at + strlen(key) + 3);
  };
  // The file save and the readiness query were refused as well but do not count. A deferred save
  // does not count as started either.
  EXPECT_EQ(count(after, "deferred") - count(before, "deferred"), 3);  // the buffer saves and the capture
  EXPECT_EQ(count(after, "started"), count(before, "started"));
}

TEST_F(BootStateWriter, SaveServiceRunsBetweenChunksAndRefusesSavesFromInsideIt) {
  // The hook is a plain function pointer, so its lambda cannot capture and works through statics.
  // They keep their values between runs of the test body, hence the explicit reset.
  static int calls, inner;
  static PsxCpuContext* machine;
  calls = inner = 0;
  machine = &ctx;
  boot_state_set_save_service_hook([] {
    // Only the fourth call tries the inner saves. The counter moves on before they start, so a
    // hook call from inside one of them would not try them again.
    if (calls++ == 3) {
      uint8_t* b = nullptr;
      size_t n = 0;
      // Each of the three attempts adds a nonzero value if it succeeds, so a sum of 0 means that
      // all were refused.
      inner = boot_state_save_buffer(machine, bios_id(), kEntry, &b, &n) +
              (boot_state_capture_raw(machine, bios_id(), kEntry, nullptr) != nullptr) +
              boot_state_save(machine, bios_id(), kEntry, "/nonexistent/x");
    }
    return 1;
  });
  const std::vector<uint8_t> image = save_raw(ctx);
  boot_state_set_save_service_hook(nullptr);
  EXPECT_FALSE(image.empty());
  EXPECT_EQ(inner, 0);
  EXPECT_GT(calls, 2 * 19 + 8);  // around every write, and between the chunks of RAM

  boot_state_set_save_service_hook([] { return 0; });
  EXPECT_TRUE(save(ctx).empty());  // a hook that says stop aborts the save
  boot_state_set_save_service_hook(nullptr);
}

TEST_F(BootStateWriter, RawCapturesCopyOnlyTheRowsDrawnSinceTheLast) {
  gpu_vram_dirty_set_tracking(1);
  BootStateRawCapture* capture = boot_state_capture_raw(&ctx, bios_id(), kEntry, nullptr);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(boot_state_last_vram_incremental(), 0);  // the first fills the mirror whole
  // Passing the last record back in reuses it. Nothing was drawn in between, so the mirror stays
  // valid and no row is copied.
  capture = boot_state_capture_raw(&ctx, bios_id(), kEntry, capture);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);
  EXPECT_EQ(boot_state_last_vram_incremental(), 1);

  // Three words to the GPU's GP0 port: command 0x02 with a colour, then the corner as y << 16 | x,
  // then the size as height << 16 | width. Height 2 from y = 40 marks exactly two rows dirty.
  psx_write_word(0x1F801810, 0x02FFFFFF);  // fill rows 40-41
  psx_write_word(0x1F801810, 40u << 16);
  psx_write_word(0x1F801810, 2u << 16 | 16u);
  capture = boot_state_capture_raw(&ctx, bios_id(), kEntry, capture);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(boot_state_last_vram_dirty_rows(), 2u);
  EXPECT_EQ(boot_state_last_vram_incremental(), 1);
  // The whole VRAM is compared, not only the filled rows, so rows that were skipped must still be
  // right in the mirror.
  EXPECT_EQ(vram_of(finish(capture)), vram_bytes());
}

TEST_F(BootStateWriter, EncodedCaptureHoldsTheSameSectionsAsACompressedSave) {
  const std::vector<uint8_t> saved = save(ctx);
  BootStateRawCapture* capture = boot_state_prepare_raw();
  ASSERT_NE(capture, nullptr);
  capture = boot_state_capture_raw(&ctx, bios_id(), kEntry, capture);
  ASSERT_NE(capture, nullptr);
  // The encoder gets the capture but not the machine, so it can run on another thread. The join
  // must come before finishing, which reads what the encoder wrote.
  std::thread encoder([capture] { boot_state_encode_raw(capture); });
  encoder.join();
  uint8_t* buffer = nullptr;
  size_t length = 0;
  BootStateRawCapture* back = nullptr;
  ASSERT_EQ(boot_state_finish_raw(capture, &buffer, &length, &back), 1);
  EXPECT_EQ(back, capture);
  const std::vector<uint8_t> encoded = take(buffer, length);
  EXPECT_EQ(Image(encoded).ids(), Image(saved).ids());
  EXPECT_EQ(payloads(encoded), payloads(saved));
  // Equal sizes on top of equal payloads show that both paths made the same choice of compressed
  // and raw sections.
  EXPECT_EQ(encoded.size(), saved.size());
  boot_state_free_raw(back);
}

TEST_F(BootStateWriter, FailedEncodeIsReportedAndTheRecordCapturesAgain) {
  BootStateRawCapture* capture = boot_state_capture_raw(&ctx, bios_id(), kEntry, nullptr);
  ASSERT_NE(capture, nullptr);
  // Makes the encode fail on purpose. The test does not put the capacity back: the later capture
  // into the same record has to make it usable again.
  capture->hole_capacity = 8;  // too small for the provenance payload
  boot_state_encode_raw(capture);
  uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
  size_t length = 0;
  BootStateRawCapture* back = nullptr;
  EXPECT_EQ(boot_state_finish_raw(capture, &buffer, &length, &back), 0);
  EXPECT_EQ(buffer, nullptr);
  // The record is handed back on failure too, so the caller still owns it and can reuse or free
  // it.
  ASSERT_EQ(back, capture);
  capture = boot_state_capture_raw(&ctx, bios_id(), kEntry, back);
  ASSERT_NE(capture, nullptr);
  boot_state_encode_raw(capture);
  ASSERT_EQ(boot_state_finish_raw(capture, &buffer, &length, &back), 1);
  EXPECT_EQ(load(take(buffer, length), ctx), 1) << boot_state_last_load_error();
  boot_state_free_raw(back);
}

TEST_F(BootStateWriter, FileSaveReplacesTheTargetWholeAndLeavesItOnFailure) {
  TempDir dir;
  const std::filesystem::path target = dir / "slot.pst";
  ASSERT_EQ(boot_state_save(&ctx, bios_id(), kEntry, target.c_str()), 1);
  // One directory entry means that only the target itself is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary stays";
  EXPECT_EQ(read_file(target).size(), save(ctx).size());

  std::filesystem::remove(target);
  std::filesystem::create_directory(target);  // nothing renames over a folder, even as root
  EXPECT_EQ(boot_state_save(&ctx, bios_id(), kEntry, target.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "the temporary is removed";
  EXPECT_EQ(boot_state_save(&ctx, bios_id(), kEntry, nullptr), 0);
}

TEST_F(BootStateWriter, RecompressionKeepsCompressedSectionsAndRefusesTrailingBytes) {
  const std::vector<uint8_t> raw = save_raw(ctx);
  ASSERT_FALSE(raw.empty());
  for (const Image::Section& s : Image(raw).sections) EXPECT_EQ(s.flags, 0u) << s.id;
  uint8_t* buffer = nullptr;
  size_t length = 0;
  ASSERT_EQ(boot_state_compress_buffer(raw.data(), raw.size(), &buffer, &length), 1);
  // The buffer is copied and freed at once because the same two variables receive the next result.
  const std::vector<uint8_t> packed = take(buffer, length);
  EXPECT_LT(packed.size(), raw.size() / 4);
  auto checked = payloads(packed), unchecked = payloads(raw);
  checked.pop_back();  // the checks cover other bytes
  unchecked.pop_back();
  EXPECT_EQ(checked, unchecked);
  // Packing an already packed image must reproduce it byte for byte, the check included.
  ASSERT_EQ(boot_state_compress_buffer(packed.data(), packed.size(), &buffer, &length), 1);
  EXPECT_EQ(take(buffer, length), packed);

  std::vector<uint8_t> trailing = packed;
  trailing.push_back(0);
  buffer = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(boot_state_compress_buffer(trailing.data(), trailing.size(), &buffer, &length), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  // One byte short of a header: such an input has to be refused by its length alone.
  EXPECT_EQ(boot_state_compress_buffer(packed.data(), BOOT_STATE_HEADER_BYTES - 1, &buffer, &length), 0);
}

TEST_F(BootStateWriter, PerformanceReportListsItsMembersInOrder) {
  save(ctx);
  // The hook returns the number of bytes it wrote and adds no terminator; {"rewind":1} is 12
  // characters.
  boot_state_set_save_consumer_perf_hook([](char* out, size_t) -> size_t {
    memcpy(out, "{\"rewind\":1}", 12);
    return 12;
  });
  const std::string json = perf_json();
  const char* keys[] = {"enabled", "scope", "timing_scope", "attempts", "deferred", "started", "succeeded", "failed",
                        "bytes", "last_begin_cycle", "last_end_cycle", "last_deferred_cycle", "last_failed_section",
                        "total_ms", "max_ms", "last_ms", "async_completed", "encode_total_ms", "encode_max_ms",
                        "last_service_ms", "last_clone_ms", "worst_capture_service_ms", "worst_capture_clone_ms",
                        "consumer"};
  size_t at = 0;
  for (const char* key : keys) {
    // Each search starts behind the previous match, so a key out of order is not found. The
    // opening quote keeps "scope" from matching inside "timing_scope".
    const size_t found = json.find(std::string("\"") + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key << " in " << json;
    at = found + 1;
  }
  EXPECT_EQ(json.rfind("{\"enabled\":true,\"scope\":\"buffer-saves\",", 0), 0u) << json;
  EXPECT_NE(json.find("\"consumer\":{\"rewind\":1}}"), std::string::npos) << json;
  // The search for a blank starts at "attempts", so the texts of the members before it may contain
  // spaces.
  EXPECT_EQ(json.find(' ', json.find("\"attempts\"")), std::string::npos) << json;

  char small[16];
  // The 16-byte buffer receives 15 characters and the terminator.
  EXPECT_EQ(boot_state_save_perf_json(small, sizeof small), json.size());  // cut, whole length reported
  EXPECT_EQ(strlen(small), sizeof small - 1);
  boot_state_set_save_consumer_perf_hook([](char*, size_t) -> size_t { return 0; });
  // A consumer that reports 0 bytes fails the whole report; the member is not simply left out.
  EXPECT_EQ(boot_state_save_perf_json(small, sizeof small), 0u);
  boot_state_set_save_consumer_perf_hook(nullptr);
  EXPECT_EQ(boot_state_save_perf_json(nullptr, 10), 0u);
}

TEST_F(BootStateWriter, BootStateCaptureIsTriedOnceAndWaitsOutASaveInProgress) {
  TempDir dir;
  const std::filesystem::path path = dir / "boot.pst";
  boot_state_trigger_capture(&ctx);  // not armed: nothing happens
  boot_state_set_capture(path.c_str(), bios_id(), kEntry);
  static PsxCpuContext* machine;
  machine = &ctx;
  boot_state_set_save_service_hook([] {
    boot_state_trigger_capture(machine);  // inside a save: stays armed
    return 1;
  });
  // The outer save must succeed although the trigger fires inside it, and the armed capture must
  // survive to be written by the next call.
  EXPECT_FALSE(save(ctx).empty());
  boot_state_set_save_service_hook(nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));
  boot_state_trigger_capture(&ctx);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(boot_state_load(path.c_str(), bios_id(), kEntry, &ctx), 1) << boot_state_last_load_error();
  // With the file gone, a second capture would show up as a new one.
  std::filesystem::remove(path);
  boot_state_trigger_capture(&ctx);  // disarmed after the first try
  EXPECT_FALSE(std::filesystem::exists(path));
}

namespace {

// In a fresh process (the switch is read once): a VRAM write the dirty rows
// missed is caught by the verification and the mirror repaired.
void verify_child(PsxCpuContext* ctx) {
  // The variable has to be set before the first capture, since the switch is read only once.
  setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
  gpu_vram_dirty_set_tracking(1);
  BootStateRawCapture* capture = boot_state_capture_raw(ctx, bios_id(), kEntry, nullptr);
  // Writes row 100, column 7 straight through the pointer, so no row is marked dirty. The XOR
  // changes the pixel whatever it held.
  gpu_get_vram_ptr()[100 * 1024 + 7] ^= 0x1234;  // behind the dirty rows' back
  capture = boot_state_capture_raw(ctx, bios_id(), kEntry, capture);
  if (!capture) exit(2);
  // After the repair the capture reports a full copy: not incremental, and all 512 rows.
  const bool flags = boot_state_last_vram_incremental() == 0 && boot_state_last_vram_dirty_rows() == 512;
  exit(flags && vram_of(finish(capture)) == vram_bytes() ? 0 : 1);
}

}  // namespace

TEST_F(BootStateWriter, DirtyRowVerificationRepairsAMirrorThatMissedAWrite) {
  // The threadsafe style runs the test program again for the child, so the switch has not been
  // read there yet; a plain fork would inherit the value an earlier test had caused to be read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The message shows the counts before the repair, 0 dirty rows and incremental, while the child
  // checks those after it. The three escaped bytes are a dash in UTF-8.
  EXPECT_EXIT(verify_child(&ctx), ::testing::ExitedWithCode(0),
              "corvane: VRAM dirty VERIFY FAIL dirty_rows=0 incr=1 \xE2\x80\x94 forcing full mirror");
}
