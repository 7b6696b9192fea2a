// The savestate tests' machine and helpers (see state_fixture.h).
#include "state_fixture.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "runtime/core/util/checksum.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/vram_dirty.h"
#include "state/savestate/boot_state.h"

namespace state_test {

// Has a meaning only once machine_init has loaded the BIOS. Saving and loading both pass this
// value, so images made here match on load.
uint32_t bios_id() { return memory_get_bios_checksum(); }

// Brings the process-wide machine to a known start. Memory comes first because later steps use its
// RAM pointer and size. The memory and interrupt code receive addresses inside ctx, so ctx must
// stay alive and in place for as long as the machine is used.
void machine_init(PsxCpuContext& ctx) {
  memory_init(zero_bios_path().c_str());
  psx_cpu_context_reset(&ctx);
  ctx.pending_pc = kEntry;  // a point an image can resume at, with code there
  memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
  psx_cycles_reset_for_boot();
  psx_icache_reset();
  gr_set_backend(0);
  gpu_init();
  dma_init();
  mdec_init();
  timers_init();
  interrupts_init();
  sio_init();
  spu_init();
  cdrom_init(nullptr);
  ram_provenance_init(memory_get_ram_size());
  ram_provenance_reset();  // revision 1, as start-up leaves it
  // The bytes are little-endian instruction words: 0x03E00008 is jr ra and 0x42000010 is rfe. The
  // mask turns a guest address into an offset within 2 MB of RAM, so 0x80010000, for example,
  // becomes 0x10000.
  const uint8_t jr_ra[4] = {0x08, 0x00, 0xE0, 0x03}, rfe[4] = {0x10, 0x00, 0x00, 0x42};
  memcpy(memory_get_ram_ptr() + (kEntry & 0x1FFFFF), jr_ra, sizeof jr_ra);
  memcpy(memory_get_ram_ptr() + 0x80, rfe, sizeof rfe);  // an exception handler at the vector
  // The hooks are set without reference to a machine, so they are put in a known state here and a
  // test does not inherit those of an earlier one.
  BootStateNativeCheckpointHooks disabled{};
  disabled.disabled = 1;
  boot_state_set_native_checkpoint_hooks(&disabled);
  boot_state_set_hd_texture_hooks(nullptr);
  boot_state_set_save_service_hook(nullptr);
  gpu_vram_dirty_set_tracking(0);
  boot_state_vram_mirror_reset();
}

Digests digests(const PsxCpuContext& ctx) {
  // Zeroed first because operator== compares the raw bytes of the whole struct.
  Digests d{};
  netplay_core_digest_parts(&ctx, &d.core);
  netplay_sio_digest_parts(&d.sio_parts);
  d.av = netplay_av_digest();
  d.cdrom = netplay_cdrom_digest();
  d.spu = netplay_spu_digest();
  d.spu_regs = netplay_spu_regs_digest();
  d.mdec = netplay_mdec_digest();
  d.spad = netplay_spad_digest();
  d.dma = netplay_dma_digest();
  d.sio = netplay_sio_digest();
  d.master = netplay_master_digest(&ctx);
  d.aux = netplay_aux_digest();
  d.ext = netplay_baseline_ext_digest();
  return d;
}

namespace {

// Lists the names of the parts that are equal, or of those that differ, depending on want_equal.
// If only ram and dma differ, false gives "ram dma" and true gives the other names. Composite
// digests such as master, sio, aux and ext are not in the table.
std::string compare(const Digests& a, const Digests& b, bool want_equal) {
  struct Part {
    const char* name;
    uint32_t x, y;
  } parts[] = {
      {"cpu", a.core.cpu, b.core.cpu},       {"clk", a.core.clk, b.core.clk},
      {"tim", a.core.tim, b.core.tim},       {"ram", a.core.ram, b.core.ram},
      {"dirty", a.core.dirty, b.core.dirty}, {"av", a.av, b.av},
      {"cdrom", a.cdrom, b.cdrom},           {"spu", a.spu, b.spu},
      {"spu_regs", a.spu_regs, b.spu_regs},  {"mdec", a.mdec, b.mdec},
      {"spad", a.spad, b.spad},              {"dma", a.dma, b.dma},
      {"sioR", a.sio_parts.part[0], b.sio_parts.part[0]},
      {"sioP", a.sio_parts.part[1], b.sio_parts.part[1]},
  };
  std::string names;
  for (const Part& p : parts)
    if ((p.x == p.y) == want_equal) names += std::string(names.empty() ? "" : " ") + p.name;
  return names;
}

}  // namespace

// Covers every field, including the composites that compare() leaves out.
bool operator==(const Digests& a, const Digests& b) { return memcmp(&a, &b, sizeof a) == 0; }
std::string differing(const Digests& a, const Digests& b) {
  std::string names = compare(a, b, false);
  // No listed part differs but the bytes do, for instance when only the ext digest changed;
  // without this the result would look like equality.
  if (names.empty() && !(a == b)) names = "(a composite)";
  return names;
}
// After disturb(), an empty string means that every listed part has changed.
std::string unchanged(const Digests& a, const Digests& b) { return compare(a, b, true); }

// Changes state across the machine so that a later load has something to bring back in each part.
// Most changes go through the guest's registers, as a program would make them, and many are XORs
// so that the value differs whatever it was before.
void disturb(PsxCpuContext& ctx) {
  uint8_t* ram = memory_get_ram_ptr();
  // The pattern's low byte is 0 once in every 256 bytes: i = 73 gives 512. Those bytes keep their
  // value, the rest change.
  for (uint32_t i = 0; i < 4096; ++i) ram[0x10000 + i] ^= uint8_t(i * 7 + 1);
  psx_write_word(0x1F800010, 0xDEADBEEF);                  // scratchpad
  // A fill takes three words in this order: command with colour, corner, size. Here the corner is
  // (32, 32) and the size 16 by 16. The drawing mode must follow the complete fill, or it would be
  // taken as one of its parameters.
  psx_write_word(0x1F801810, 0x02123456);                  // GP0 fill
  psx_write_word(0x1F801810, 0x00200020);
  psx_write_word(0x1F801810, 0x00100010);
  psx_write_word(0x1F801810, 0xE1000123);                  // drawing mode
  psx_write_half(0x1F801D80, 0x1234);                      // SPU main volume
  // Sound RAM is copied out whole, one byte is flipped, and the whole is copied back.
  std::vector<uint8_t> sound(spu_get_ram_bytes());
  spu_ram_copy_out(sound.data(), uint32_t(sound.size()));
  sound[0x2000] ^= 0x5A;
  spu_ram_copy_in(sound.data(), uint32_t(sound.size()));
  psx_write_word(0x1F8010A0, 0x00012340);                  // DMA channel 2 address
  // Flips bit 11, the enable of DMA channel 2, and leaves the other channels' settings alone.
  psx_write_word(0x1F8010F0, psx_read_word(0x1F8010F0) ^ 0x00000800);  // DPCR
  psx_write_half(0x1F80104E, 0x0055);                      // serial-port baud
  psx_write_half(0x1F80104A, 0x0003);                      // serial-port control
  // The index must be set first: it selects what 0x1F801802 means, and with index 0 the next write
  // would go to the parameter FIFO.
  psx_write_byte(0x1F801800, 1);                           // CD-ROM index 1
  psx_write_byte(0x1F801802, 0x15);                        // interrupt enable
  // The table itself is not sent, so the decoder is left in the middle of a command.
  psx_write_word(0x1F801820, 0x40000001);                  // MDEC: a quant table follows
  psx_write_word(0x1F801108, 0x00000777);                  // timer 0 target
  psx_write_word(0x1F801074, i_mask ^ 0x40);               // I_MASK
  sio_request_pad_type(1, 1);                              // pad 2 asks to be analog
  psx_cycle_count += 123457;
  // Another word cached in slot 7, as a fetch there would leave it.
  g_psx_icache_tv[7] = g_psx_icache_tv[7] == 0x8001001Cu ? 0x8001101Cu : 0x8001001Cu;
  // The bitmap is read and written as whole words; bit 4 of the first word is flipped and the
  // others go back as they were.
  std::vector<uint32_t> words(dirty_ram_get_bitmap_word_count());
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = dirty_ram_get_bitmap_word(i);
  if (!words.empty()) words[0] ^= 0x10;
  dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));
  ctx.gpr[9] ^= 0x1111;
  ctx.gte_data[24] ^= 0x22;  // MAC0, a full word, stays canonical
}

namespace {

// Runs either writer, which share a signature, and copies its malloc'd buffer into a vector before
// freeing it. A failed write gives an empty vector, so a test must check for that before parsing
// the image.
std::vector<uint8_t> saved(int (*writer)(PsxCpuContext*, uint32_t, uint32_t, uint8_t**, size_t*),
                           PsxCpuContext& ctx) {
  uint8_t* buffer = nullptr;
  size_t length = 0;
  if (!writer(&ctx, bios_id(), kEntry, &buffer, &length)) return {};
  std::vector<uint8_t> image(buffer, buffer + length);
  free(buffer);
  return image;
}

}  // namespace

std::vector<uint8_t> save(PsxCpuContext& ctx) { return saved(boot_state_save_buffer, ctx); }
std::vector<uint8_t> save_raw(PsxCpuContext& ctx) { return saved(boot_state_save_buffer_raw, ctx); }

// Passes the same BIOS checksum and entry as saved() did, and returns the loader's result as it
// is.
int load(const std::vector<uint8_t>& image, PsxCpuContext& ctx) {
  return boot_state_load_buffer(image.data(), image.size(), bios_id(), kEntry, &ctx);
}

// Copies the bytes because offsets need not be aligned; the caller makes sure that four bytes
// exist at the offset.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { memcpy(b.data() + at, &v, 8); }

// A compressed payload is a 32-bit unpacked size followed by a zlib stream. A payload too short
// for the size, a stream zlib rejects, or one that unpacks to a different length than announced
// gives an empty vector.
std::vector<uint8_t> inflate(const Image::Section& s) {
  if (s.payload.size() < 4) return {};
  std::vector<uint8_t> out(get32(s.payload, 0));
  uLongf n = uLongf(out.size());
  if (uncompress(out.data(), &n, s.payload.data() + 4, uLong(s.payload.size() - 4)) != Z_OK || n != out.size())
    return {};
  return out;
}

std::vector<std::vector<uint8_t>> payloads(const std::vector<uint8_t>& image) {
  std::vector<std::vector<uint8_t>> out;
  // Non-zero flags mark a compressed payload. Unpacking lets two images be compared by content,
  // however each was stored.
  for (const Image::Section& s : Image(image).sections) out.push_back(s.flags ? inflate(s) : s.payload);
  return out;
}

// Splits a well-formed image into its fixed header and its sections. A section header holds the id
// at 0, the flags at 4 and the 64-bit payload length at 8. The section count in the image header
// is not consulted; the walk ends when the remainder cannot hold another section header.
Image::Image(const std::vector<uint8_t>& image) {
  header.assign(image.begin(), image.begin() + BOOT_STATE_HEADER_BYTES);
  size_t at = BOOT_STATE_HEADER_BYTES;
  while (at + BOOT_STATE_SECTION_HEADER_BYTES <= image.size()) {
    uint64_t length;
    memcpy(&length, image.data() + at + 8, 8);
    const uint8_t* payload = image.data() + at + BOOT_STATE_SECTION_HEADER_BYTES;
    sections.push_back(
        Section{get32(image, at), get32(image, at + 4), std::vector<uint8_t>(payload, payload + length)});
    at += BOOT_STATE_SECTION_HEADER_BYTES + length;
  }
}

// Rebuilds the image from the parts, so a test can edit, remove or add sections and still get
// matching counts and lengths. Payloads are written as they are: an edited compressed one must
// already be packed.
std::vector<uint8_t> Image::bytes() const {
  std::vector<uint8_t> out = header;
  put32(out, 28, uint32_t(sections.size()));
  for (const Section& s : sections) {
    std::vector<uint8_t> h(BOOT_STATE_SECTION_HEADER_BYTES);
    put32(h, 0, s.id);
    put32(h, 4, s.flags);
    put64(h, 8, s.payload.size());
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  // The checksum is renewed only when the check section is last with a four-byte payload. It
  // covers everything before that section's own header, including the count at 28, so it has to be
  // computed after all else is written.
  if (!sections.empty() && sections.back().id == BOOT_STATE_SECTION_IMAGE_CHECK && sections.back().payload.size() == 4)
    put32(out, out.size() - 4, crc32_compute(out.data(), out.size() - BOOT_STATE_SECTION_HEADER_BYTES - 4));
  return out;
}

// Works on a copy: removes three kinds of section and writes 10 into the header word at offset 4.
// With the check section gone, bytes() adds no checksum.
std::vector<uint8_t> Image::downgraded() const {
  Image old = *this;
  std::erase_if(old.sections, [](const Section& s) {
    return s.id == BOOT_STATE_SECTION_IMAGE_CHECK || s.id == BOOT_STATE_SECTION_SPU_CD_INPUT ||
           s.id == BOOT_STATE_SECTION_CPU_PIPELINE;
  });
  put32(old.header, 4, 10);
  return old.bytes();
}

std::vector<uint32_t> Image::ids() const {
  std::vector<uint32_t> ids;
  for (const Section& s : sections) ids.push_back(s.id);
  return ids;
}

// Returns the first section with the id, or null. The pointer leads into the sections vector, so
// adding or erasing sections invalidates it.
Image::Section* Image::get(uint32_t id) {
  for (Section& s : sections)
    if (s.id == id) return &s;
  return nullptr;
}

}  // namespace state_test
