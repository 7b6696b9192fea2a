// The savestate writer: the image header and its sections in their order,
// the section envelope with the compression rule, output to a growable
// buffer with save-service calls, the image check that seals it, the file
// and buffer saves, the native checkpoint gate, the one-time boot-state
// capture and the hook setters.
//
// Compression (zlib level 1) is tried only for payloads of 256 bytes or
// more, and kept only when the 4-byte raw length plus the stream is
// strictly shorter than the payload. Long buffer writes go in 256 KiB
// chunks with a save-service call after each, so that a host that installs
// the hook keeps pumping its events while a save runs; the in-service flag
// turns any save or load the hook's work would start into a refusal.
//
// The cycle batch of generated code is folded into the cycle count before
// the first section is written, not at section 6: folding may service the
// devices, and the sections written before and after must see the same
// machine. The SPU's mixer is caught up with that count then too, so the
// SPU sections hold the sound as it stands at section 6's count and a load
// goes on from exactly there.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include <zlib.h>

#include "config/text_file.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/disc/game_identity.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "state/savestate/boot_state_internal.h"

// Header structs and integers are copied into the image straight from memory, so the host's byte
// order becomes the file's byte order; a big-endian build would write every field reversed.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "image fields are written as little-endian bytes");

namespace boot_state {

// Shared by the setters, the checkpoint gate and the writer; its in_service flag is what ties a
// running save to calls made from inside the save-service hook.
Hooks g_hooks;

namespace {

constexpr uint64_t kCompressMin = 256;
// Used by reserve only when a writer has no capacity yet, for example after the caller's first
// malloc failed.
constexpr size_t kBufferStart = 256 * 1024;

// A heap scratch buffer freed when it goes out of scope; at least 1 byte.
struct Scratch {
  uint8_t* data;
  // A null data pointer means failure and nothing else, because an empty request still allocates
  // one byte. A size beyond SIZE_MAX gives null instead of a truncated, too small block. Users
  // must test data before use.
  explicit Scratch(uint64_t n) : data(n <= SIZE_MAX ? static_cast<uint8_t*>(malloc(n ? size_t(n) : 1)) : nullptr) {}
  ~Scratch() { free(data); }
  // A copy would free the same block twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Two machine shapes are accepted: the default RAM size with developer RAM off, and the maximum
// size with it on. Any other pairing, or a missing game identity, fails before a byte is written.
bool write_header(Writer& w, uint32_t bios_id, uint32_t entry_pc) {
  const uint32_t ram = memory_get_ram_size();
  const int dev = memory_developer_ram_enabled();
  if (!(ram == PSX_RAM_BYTES_DEFAULT && !dev) && !(ram == PSX_RAM_BYTES_MAX && dev)) return false;
  const PsxGameIdentity* id = psx_game_identity_runtime();
  if (!id) return false;
  BootStateHeader h{};
  h.magic = BOOT_STATE_MAGIC;
  h.version = BOOT_STATE_VERSION;
  h.bios_id = bios_id;
  h.entry_pc = entry_pc;
  h.codegen_hash = boot_state_codegen_hash();
  h.abi_tag = BOOT_STATE_ABI_TAG;
  h.codegen_version = BOOT_STATE_CODEGEN_VERSION;
  // 22 is the number of unconditional steps in write_image, the image check included; mod memory
  // and HD textures add one each, so the count lies between 22 and 24. A section added to or
  // dropped from that chain must change this sum too.
  h.section_count = 22 + (psx_mod_memory_snapshot_bytes() ? 1 : 0) + (hd_hooks_installed() ? 1 : 0);
  h.ram_size = ram;
  h.ram_profile = dev ? 1 : 0;
  memcpy(h.game_sha256, id->game_sha256, 32);
  memcpy(h.manifest_sha256, id->manifest_sha256, 32);
  h.mod_memory_cookie = psx_mod_memory_layout_cookie();
  return write_bytes(w, &h, sizeof h);
}

// A section an owner fills through its size and write functions.
template <typename WriteFn>
bool owner_section(Writer& w, uint32_t id, uint32_t size, WriteFn fill) {
  // The size must be exactly what fill writes, since fill gets no length and cannot report
  // failure. A size of 0 still gives fill a valid pointer and yields an empty section.
  Scratch s(size);
  if (!s.data) return false;
  fill(s.data);
  return write_section(w, id, s.data, size);
}

bool cpu_section(Writer& w, PsxCpuContext* ctx) {
  uint8_t cpu[PSX_CPU_STATE_BYTES];
  psx_cpu_state_write(ctx, cpu);
  return write_section(w, BOOT_STATE_SECTION_CPU, cpu, sizeof cpu);
}

bool pipeline_section(Writer& w, const PsxCpuContext* ctx) {
  uint8_t b[kPipelineBytes];
  // Reads the same counter that cycles_section stores later, so it relies on write_image having
  // committed the pending cycles first.
  pipeline_write(*ctx, psx_cycle_count, b);
  return write_section(w, BOOT_STATE_SECTION_CPU_PIPELINE, b, sizeof b);
}

bool gte_section(Writer& w) {
  const uint32_t n = gte_precision_snapshot_bytes();
  // Unlike owner_section, an empty or oversized snapshot fails the save, and so does a refusal by
  // the write call below.
  if (n == 0 || n > BOOT_STATE_MAX_BYTES) return false;
  Scratch s(n);
  if (!s.data || !gte_precision_snapshot_write(s.data, n)) return false;
  return write_section(w, BOOT_STATE_SECTION_GTE_PRECISION, s.data, n);
}

bool ram_section(Writer& w) {
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t size = memory_get_ram_size();
  // A null pointer is tolerated only with size 0. The payload is guest RAM itself, not a copy, so
  // it must not change while the section is compressed or copied.
  if (!ram && size) return false;
  return write_section(w, BOOT_STATE_SECTION_RAM, ram, size);
}

bool provenance_section(Writer& w) {
  // A raw writer takes its own route and skips the scratch copy below, where a size of 0 counts as
  // failure.
  if (w.raw) return write_provenance_raw(w);
  const uint32_t n = ram_provenance_snapshot_bytes();
  if (n == 0) return false;
  Scratch s(n);
  if (!s.data || !ram_provenance_snapshot_write(s.data, n)) return false;
  return write_section(w, BOOT_STATE_SECTION_RAM_PROVENANCE, s.data, n);
}

bool scratchpad_section(Writer& w) {
  const uint8_t* pad = memory_get_scratchpad_ptr();
  return pad && write_section(w, BOOT_STATE_SECTION_SCRATCHPAD, pad, PSX_SCRATCHPAD_BYTES);
}

bool interrupts_section(Writer& w) {
  uint8_t b[12];
  put_u32(b, i_stat);
  put_u32(b + 4, i_mask);
  put_u32(b + 8, interrupts_get_cycles_since_vblank());
  return write_section(w, BOOT_STATE_SECTION_INTERRUPTS, b, sizeof b);
}

bool timers_section(Writer& w) {
  uint16_t values[3], targets[3];
  uint32_t modes[3], states[3], phases[3];
  timers_get_snapshot(values, modes, targets, states, phases);
  // Packed without padding: values at 0, modes at 6, targets at 18, states at 24, phases at 36,
  // together 6 + 12 + 6 + 12 + 12 = 48 bytes. The modes start off a 4-byte boundary, hence memcpy
  // rather than a struct.
  uint8_t b[48];
  memcpy(b, values, 6);
  memcpy(b + 6, modes, 12);
  memcpy(b + 18, targets, 6);
  memcpy(b + 24, states, 12);
  memcpy(b + 36, phases, 12);
  return write_section(w, BOOT_STATE_SECTION_TIMERS, b, sizeof b);
}

bool cycles_section(Writer& w) {
  const uint64_t count = psx_cycle_count;
  return write_section(w, BOOT_STATE_SECTION_CYCLES, reinterpret_cast<const uint8_t*>(&count), 8);
}

bool checkpoint_section(Writer& w) {
  const BootStateNativeCheckpointHooks& n = g_hooks.native;
  // With the checkpoint disabled or no size hook, an empty section is written instead of none,
  // which keeps the header's fixed count true.
  if (n.disabled || !n.size) return write_section(w, BOOT_STATE_SECTION_NATIVE_CHECKPOINT, nullptr, 0);
  const uint32_t size = n.size();
  // Size 0 from an installed hook is an error here; checkpoint_allows refuses that same state
  // before a save starts.
  if (size == 0 || !n.write) return false;
  Scratch s(size);
  if (!s.data || !n.write(s.data, size)) return false;
  return write_section(w, BOOT_STATE_SECTION_NATIVE_CHECKPOINT, s.data, size);
}

bool spu_ram_section(Writer& w) {
  const uint32_t size = spu_get_ram_bytes();
  return owner_section(w, BOOT_STATE_SECTION_SPU_RAM, size, [size](uint8_t* b) { spu_ram_copy_out(b, size); });
}

bool icache_section(Writer& w) {
  return write_section(w, BOOT_STATE_SECTION_ICACHE, reinterpret_cast<const uint8_t*>(g_psx_icache_tv),
                       sizeof g_psx_icache_tv);
}

bool dirty_section(Writer& w) {
  const uint32_t count = dirty_ram_get_bitmap_word_count();
  return owner_section(w, BOOT_STATE_SECTION_DIRTY_PAGES, count * 4u, [count](uint8_t* b) {
    for (uint32_t i = 0; i < count; ++i) put_u32(b + 4 * i, dirty_ram_get_bitmap_word(i));
  });
}

bool hd_section(Writer& w) {
  // Both hooks are called without a null test, so write_image reaches this only behind
  // hd_hooks_installed().
  const uint32_t size = g_hooks.hd.state_bytes();
  return owner_section(w, BOOT_STATE_SECTION_HD_TEXTURE, size, [](uint8_t* b) { g_hooks.hd.state_write(b); });
}

// kNo promises that nothing was written, so the caller may still write the section plain. After
// kFailed part of it may already be in the buffer, and a plain retry would follow broken output.
enum class Packed { kNo, kWritten, kFailed };

// The compressed form of a section when the rule allows it and it pays.
Packed compress_section(Writer& w, uint32_t id, const uint8_t* payload, uint64_t length) {
  // The upper limit comes from the raw length being stored in 4 bytes.
  if (w.raw || length < kCompressMin || length > 0xFFFFFFFFu) return Packed::kNo;
  const uLong bound = compressBound(uLong(length));
  Scratch s(uint64_t(bound) + 4);
  // Lack of scratch memory only costs the compression; the section is then written plain.
  if (!s.data) return Packed::kNo;
  uLongf packed = bound;
  // For a 300-byte payload, a 295-byte stream is kept (299 < 300), while a 296-byte one is dropped
  // because 300 saves nothing.
  if (compress2(s.data + 4, &packed, payload, uLong(length), 1) != Z_OK || uint64_t(packed) + 4 >= length)
    return Packed::kNo;
  put_u32(s.data, uint32_t(length));
  // The length field counts the 4-byte raw length as well as the stream, so it is the distance to
  // the next section header.
  const BootStateSectionHeader h{id, BOOT_STATE_FLAG_COMPRESSED, uint64_t(packed) + 4};
  const bool ok = write_bytes(w, &h, sizeof h) && write_bytes(w, s.data, size_t(packed) + 4);
  return ok ? Packed::kWritten : Packed::kFailed;
}

}  // namespace

bool service(Writer& w) {
  if (w.no_service) return true;
  // A writer started from within the hook fails here instead of calling the hook recursively.
  if (g_hooks.in_service) return false;
  if (!g_hooks.save_service) return true;
  g_hooks.in_service = 1;
  const bool timed = perf_timing();
  const double t0 = timed ? now_ms() : 0.0;
  // A return of 0 from the hook cancels the save: the false travels up through write_bytes and
  // stops the section chain.
  const int go_on = g_hooks.save_service();
  if (timed) perf_add_service_ms(now_ms() - t0);
  g_hooks.in_service = 0;
  return go_on != 0;
}

bool reserve(Writer& w, size_t extra) {
  // Tested before the addition, which could otherwise wrap and make a huge request look small.
  if (extra > SIZE_MAX - w.used) return false;
  const size_t need = w.used + extra;
  if (need <= w.capacity) return true;
  size_t cap = w.capacity ? w.capacity : kBufferStart;
  // Doubling keeps the number of reallocations low: with 2 MiB of capacity and 4.5 MiB needed, it
  // goes to 4 and then 8 MiB.
  while (cap < need) {
    if (cap > SIZE_MAX / 2) return false;
    cap *= 2;
  }
  // On failure realloc leaves the old block intact, and w.buffer still points to it for the owner
  // to free. On success the block may have moved, so pointers into the buffer do not survive a
  // reserve.
  uint8_t* grown = static_cast<uint8_t*>(realloc(w.buffer, cap));
  if (!grown) return false;
  w.buffer = grown;
  w.capacity = cap;
  return true;
}

bool write_bytes(Writer& w, const void* bytes, size_t length) {
  // Lets empty sections pass a null payload.
  if (length == 0) return true;
  if (!service(w)) return false;
  // The whole length is reserved once, so the loop below never has to grow the buffer. A false
  // return can leave part of the bytes written; callers discard the image.
  if (!reserve(w, length)) return false;
  const uint8_t* src = static_cast<const uint8_t*>(bytes);
  // With 600 KiB and a hook set, the pieces are 256, 256 and 88 KiB, and the hook runs four times:
  // before the first, between them and after the last.
  const bool chunked = !w.no_service && g_hooks.save_service && length > kServiceChunk;
  while (length) {
    const size_t n = chunked && length > kServiceChunk ? kServiceChunk : length;
    memcpy(w.buffer + w.used, src, n);
    w.used += n;
    src += n;
    length -= n;
    if (length && !service(w)) return false;
  }
  return service(w);
}

bool write_section(Writer& w, uint32_t id, const uint8_t* payload, uint64_t length) {
  const Packed packed = compress_section(w, id, payload, length);
  if (packed != Packed::kNo) return packed == Packed::kWritten;
  // Matters where size_t is 32 bits: the cast below would cut the length while the header kept the
  // full one.
  if (length > SIZE_MAX) return false;
  const BootStateSectionHeader h{id, 0, length};
  return write_bytes(w, &h, sizeof h) && write_bytes(w, payload, size_t(length));
}

void seal_image(uint8_t* image, size_t length) {
  // The checksum covers everything before the check section and lands in the image's last four
  // bytes, so that section must be the final one and length must be the full image length.
  put_u32(image + length - 4, crc32_compute(image, length - kCheckSectionBytes));
}

bool write_check_section(Writer& w) {
  // Four bytes are below the compression minimum, so the payload is stored plain and ends the
  // image, just where seal_image patches it. A writer with capture set keeps the zeros here.
  const uint8_t placeholder[4] = {};
  if (!write_section(w, BOOT_STATE_SECTION_IMAGE_CHECK, placeholder, sizeof placeholder)) return false;
  if (!w.capture) seal_image(w.buffer, w.used);
  return true;
}

bool write_image(Writer& w, PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc) {
  if (!ctx) return false;
  // These calls advance the machine, so a save that fails afterwards has still had that effect.
  psx_cyc_commit(0);
  psx_devices_service_to_now();
  spu_sync_to_now();
  if (!write_header(w, bios_id, entry_pc)) return false;

  auto step = [&w](uint32_t id, auto&& write) {
    // Recorded before the write, so when the chain stops, w.section names the section that failed,
    // and save_to_buffer reports it.
    w.section = id;
    return write();
  };
  auto owner = [&w](uint32_t id, uint32_t size, auto&& fill) { return owner_section(w, id, size, fill); };
  // Must agree with the test in write_header, or the section count would not match the sections.
  const bool mod_memory = psx_mod_memory_snapshot_bytes() != 0;
  return step(BOOT_STATE_SECTION_CPU, [&] { return cpu_section(w, ctx); }) &&
         step(BOOT_STATE_SECTION_CPU_PIPELINE, [&] { return pipeline_section(w, ctx); }) &&
         step(BOOT_STATE_SECTION_GTE_PRECISION, [&] { return gte_section(w); }) &&
         step(BOOT_STATE_SECTION_RAM, [&] { return ram_section(w); }) &&
         step(BOOT_STATE_SECTION_RAM_PROVENANCE, [&] { return provenance_section(w); }) &&
         step(BOOT_STATE_SECTION_SCRATCHPAD, [&] { return scratchpad_section(w); }) &&
         (!mod_memory || step(BOOT_STATE_SECTION_MOD_MEMORY, [&] {
           return owner(BOOT_STATE_SECTION_MOD_MEMORY, psx_mod_memory_snapshot_bytes(),
                        [](uint8_t* b) { psx_mod_memory_snapshot_write(b); });
         })) &&
         step(BOOT_STATE_SECTION_INTERRUPTS, [&] { return interrupts_section(w); }) &&
         step(BOOT_STATE_SECTION_TIMERS, [&] { return timers_section(w); }) &&
         step(BOOT_STATE_SECTION_CYCLES, [&] { return cycles_section(w); }) &&
         step(BOOT_STATE_SECTION_GPU, [&] {
           return owner(BOOT_STATE_SECTION_GPU, gpu_snapshot_bytes(), [](uint8_t* b) { gpu_snapshot_write(b); });
         }) &&
         step(BOOT_STATE_SECTION_VRAM, [&] { return write_vram_section(w); }) &&
         step(BOOT_STATE_SECTION_NATIVE_CHECKPOINT, [&] { return checkpoint_section(w); }) &&
         step(BOOT_STATE_SECTION_SPU, [&] {
           return owner(BOOT_STATE_SECTION_SPU, spu_snapshot_bytes(), [](uint8_t* b) { spu_snapshot_write(b); });
         }) &&
         step(BOOT_STATE_SECTION_SPU_RAM, [&] { return spu_ram_section(w); }) &&
         step(BOOT_STATE_SECTION_SPU_CD_INPUT, [&] {
           return owner(BOOT_STATE_SECTION_SPU_CD_INPUT, spu_cd_input_snapshot_bytes(),
                        [](uint8_t* b) { spu_cd_input_snapshot_write(b); });
         }) &&
         step(BOOT_STATE_SECTION_CDROM, [&] {
           return owner(BOOT_STATE_SECTION_CDROM, cdrom_snapshot_bytes(), [](uint8_t* b) { cdrom_snapshot_write(b); });
         }) &&
         step(BOOT_STATE_SECTION_DMA, [&] {
           return owner(BOOT_STATE_SECTION_DMA, dma_snapshot_bytes(), [](uint8_t* b) { dma_snapshot_write(b); });
         }) &&
         step(BOOT_STATE_SECTION_SIO, [&] {
           return owner(BOOT_STATE_SECTION_SIO, sio_snapshot_bytes(), [](uint8_t* b) { sio_snapshot_write(b); });
         }) &&
         step(BOOT_STATE_SECTION_MDEC, [&] {
           return owner(BOOT_STATE_SECTION_MDEC, mdec_snapshot_bytes(), [](uint8_t* b) { mdec_snapshot_write(b); });
         }) &&
         step(BOOT_STATE_SECTION_ICACHE, [&] { return icache_section(w); }) &&
         step(BOOT_STATE_SECTION_DIRTY_PAGES, [&] { return dirty_section(w); }) &&
         (!hd_hooks_installed() || step(BOOT_STATE_SECTION_HD_TEXTURE, [&] { return hd_section(w); })) &&
         step(BOOT_STATE_SECTION_IMAGE_CHECK, [&] { return write_check_section(w); });
}

size_t raw_capacity() {
  // RAM plus 3 MiB for the other sections, for example 5 MiB with 2 MiB of RAM, then the
  // provenance on top. It is only a starting size: if the sum does not fit size_t the smaller one
  // is used and reserve grows it.
  const uint64_t base = uint64_t(memory_get_ram_size()) + 3 * 1024 * 1024;
  const uint64_t with = base + ram_provenance_snapshot_capacity();
  return size_t(with <= SIZE_MAX ? with : base);
}

bool checkpoint_allows() {
  const BootStateNativeCheckpointHooks& n = g_hooks.native;
  // A disabled checkpoint never blocks a save, matching the empty section it gets. Otherwise a
  // missing ready hook counts as ready, and a size of 0 means there is nothing to store yet.
  if (n.disabled) return true;
  if (n.ready && !n.ready()) return false;
  return !n.size || n.size() != 0;
}

}  // namespace boot_state

using namespace boot_state;

namespace {

// The armed one-time boot-state capture.
struct BootCapture {
  char path[512];  // "" = disarmed
  uint32_t bios_id, entry_pc;
};
BootCapture s_boot_capture;

// The starting size of a compressed image's buffer.
constexpr size_t kFileStart = 2 * 1024 * 1024;

// A buffer save: the writer on a heap buffer of the given starting size.
int save_to_buffer(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, uint8_t** out_buffer, size_t* out_length,
                   size_t start, bool raw) {
  // Refused here, the caller's outputs stay untouched; any later failure leaves them null and 0.
  if (g_hooks.in_service || !out_buffer || !out_length) return 0;
  *out_buffer = nullptr;
  *out_length = 0;
  perf_attempt();
  if (!checkpoint_allows()) {
    perf_deferred();
    return 0;
  }
  perf_capture_begin();
  Writer w;
  w.raw = raw;
  w.buffer = static_cast<uint8_t*>(malloc(start));
  // A failed malloc is not fatal: capacity 0 makes reserve try again from its smaller starting
  // size.
  w.capacity = w.buffer ? start : 0;
  const bool ok = write_image(w, ctx, bios_id, entry_pc);
  // Called before the result is examined, so each begin has its end on failure too.
  perf_capture_end();
  if (!ok) {
    perf_failed(w.section);
    free(w.buffer);
    return 0;
  }
  // From here the caller owns the block, which came from malloc or realloc and is released with
  // free().
  perf_succeeded(w.used);
  *out_buffer = w.buffer;
  *out_length = w.used;
  return 1;
}

}  // namespace

int boot_state_save_checked(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, const char* path,
                            uint32_t* out_check) {
  if (g_hooks.in_service || !checkpoint_allows() || !path) return 0;
  Writer w;
  w.buffer = static_cast<uint8_t*>(malloc(kFileStart));
  w.capacity = w.buffer ? kFileStart : 0;
  const bool ok = write_image(w, ctx, bios_id, entry_pc) &&
                  CorvaneV4::write_text_file_atomic(path, std::string_view(reinterpret_cast<const char*>(w.buffer), w.used));
  // Hands out the checksum that seal_image stored, and only once the file is written; on failure
  // out_check is left alone.
  if (ok && out_check) memcpy(out_check, w.buffer + w.used - 4, 4);
  const int failure = errno;  // the system's reason reaches the caller
  free(w.buffer);
  // free may change errno, so the saved value is put back after it.
  errno = failure;
  return ok ? 1 : 0;
}

int boot_state_save(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, const char* path) {
  return boot_state_save_checked(ctx, bios_id, entry_pc, path, nullptr);
}

int boot_state_save_buffer(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, uint8_t** out_buffer,
                           size_t* out_length) {
  return save_to_buffer(ctx, bios_id, entry_pc, out_buffer, out_length, kFileStart, false);
}

int boot_state_save_buffer_raw(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc, uint8_t** out_buffer,
                               size_t* out_length) {
  return save_to_buffer(ctx, bios_id, entry_pc, out_buffer, out_length, raw_capacity(), true);
}

// Asks only the checkpoint gate; while the save-service hook runs, a save is refused even if this
// returns 1.
int boot_state_snapshot_ready(void) { return checkpoint_allows() ? 1 : 0; }

void boot_state_set_native_checkpoint_hooks(const BootStateNativeCheckpointHooks* hooks) {
  // The struct is copied, so the caller's may be temporary; null clears all the hooks.
  g_hooks.native = hooks ? *hooks : BootStateNativeCheckpointHooks{};
}

void boot_state_set_hd_texture_hooks(const BootStateHdTextureHooks* hooks) {
  // Must not change during a save: the header's count and the section chain each ask whether these
  // hooks are installed.
  g_hooks.hd = hooks ? *hooks : BootStateHdTextureHooks{};
}

void boot_state_set_save_service_hook(BootStateSaveServiceHook hook) { g_hooks.save_service = hook; }

void boot_state_set_capture(const char* path, uint32_t bios_id, uint32_t entry_pc) {
  // Copies the path, cutting it at 511 characters; null or an empty string disarms the capture.
  snprintf(s_boot_capture.path, sizeof s_boot_capture.path, "%s", path ? path : "");
  s_boot_capture.bios_id = bios_id;
  s_boot_capture.entry_pc = entry_pc;
}

void boot_state_trigger_capture(PsxCpuContext* ctx) {
  // A call from inside the hook leaves the capture armed for a later trigger.
  if (!s_boot_capture.path[0] || g_hooks.in_service) return;
  if (checkpoint_allows()) boot_state_save(ctx, s_boot_capture.bios_id, s_boot_capture.entry_pc, s_boot_capture.path);
  // Disarmed after one attempt, whether the save succeeded, failed or was held back by the
  // checkpoint gate.
  s_boot_capture.path[0] = '\0';
}
