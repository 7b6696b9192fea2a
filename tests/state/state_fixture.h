// The savestate tests' machine and helpers: guest memory on a zero BIOS
// with every device initialised as start-up does (no guest code runs), the
// savestate hooks at their start-up values, every device digest in one
// record, a disturbance of everything a section reaches, and a reader of an
// image's section list for tests that edit images.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/core/cpu_context.h"
#include "state/selfcheck/device_digests.h"

namespace state_test {

constexpr uint32_t kEntry = 0x80010000;

// The BIOS id the images of these tests carry.
uint32_t bios_id();

// Memory, devices, RAM provenance and a reset CPU record whose pending PC
// is kEntry, where RAM holds a jr ra, and an rfe at the exception vector
// (an image must name code to resume at, and a handler for the interrupts
// it enables); the checkpoint
// table disabled, no HD hooks, no save service, the VRAM mirror reset and
// no VRAM dirty tracking.
void machine_init(PsxCpuContext& ctx);

// Every digest of the machine.
struct Digests {
  NetplayCoreDigestParts core;
  NetplaySioDigestParts sio_parts;
  uint32_t av, cdrom, spu, spu_regs, mdec, spad, dma, sio, master, aux, ext;
};
Digests digests(const PsxCpuContext& ctx);
bool operator==(const Digests& a, const Digests& b);
// The names of the digests that differ, or "" when none does.
std::string differing(const Digests& a, const Digests& b);
// The names of the digests that are equal (for a disturbance that must
// reach every one of them).
std::string unchanged(const Digests& a, const Digests& b);

// Changes RAM, VRAM, the scratchpad, SPU registers and sound RAM, DMA,
// serial-port, CD-ROM, MDEC, timer and interrupt registers through their
// ports, the GPU state, the cycle count, the instruction-cache tags, the
// dirty bitmap and the CPU record.
void disturb(PsxCpuContext& ctx);

// A compressed save of the machine, and an uncompressed one (empty on
// failure).
std::vector<uint8_t> save(PsxCpuContext& ctx);
std::vector<uint8_t> save_raw(PsxCpuContext& ctx);
int load(const std::vector<uint8_t>& image, PsxCpuContext& ctx);

// An image taken apart into its header and sections, to be edited and put
// back together.
struct Image {
  struct Section {
    uint32_t id, flags;
    std::vector<uint8_t> payload;
  };
  std::vector<uint8_t> header;
  std::vector<Section> sections;

  explicit Image(const std::vector<uint8_t>& image);
  // The image with the header's section count set to the sections held and,
  // when it ends with its image check, that check made to match.
  std::vector<uint8_t> bytes() const;
  // The same machine as the previous format version wrote it: version 10,
  // without the image check, the SPU's CD input and the CPU's pipeline.
  std::vector<uint8_t> downgraded() const;
  std::vector<uint32_t> ids() const;
  Section* get(uint32_t id);  // the first with that id, or null
};

// A compressed section's raw payload.
std::vector<uint8_t> inflate(const Image::Section& s);
// Every section's raw payload, in image order.
std::vector<std::vector<uint8_t>> payloads(const std::vector<uint8_t>& image);

// Little-endian field access in images.
uint32_t get32(const std::vector<uint8_t>& b, size_t at);
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v);
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v);

}  // namespace state_test
