// A 320 x 240 colour-bar frame, encoded by the test encoder, decoded in 24
// and then 15 bits through the MDEC's DMA ports at the channels' pace (1
// cycle per input word, 14 per output word), compared with the source image
// and with the native movie frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "mdec_encoder.h"
#include "runtime/core/time/clock.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu.h"

namespace {

using namespace mdec_test;

constexpr int kW = 320, kH = 240;

// Channels 0 and 1 as the DMA controller paces them: input offered in bulk,
// as many words as the cycles allow; output one word per 14 cycles. Cycles
// in which the MDEC cannot take input or has no output are not kept.
struct PacedChannels {
  PacedChannels(const std::vector<uint32_t>& input, size_t output_words) : in(input), out_total(output_words) {}
  const std::vector<uint32_t>& in;
  size_t in_pos = 0;
  uint32_t in_acc = 0;
  std::vector<uint32_t> out;
  size_t out_total;
  uint32_t out_acc = 0;

  void advance(uint32_t cycles) {
    if (in_pos < in.size() && mdec_dma_write_ready()) {
      in_acc += cycles;
      uint32_t moved = 0;
      while (moved < in_acc && in_pos < in.size() && mdec_dma_write_ready()) {
        uint32_t n = uint32_t(std::min<size_t>(in_acc - moved, in.size() - in_pos));
        uint32_t taken = mdec_dma_write_words(&in[in_pos], n);
        if (taken == 0) break;
        in_pos += taken;
        moved += taken;
      }
      in_acc -= moved;
    }
    if (out.size() < out_total && mdec_dma_read_ready()) {
      out_acc += cycles;
      uint32_t moved = 0;
      while (out_acc - 14 * moved >= 14 && out.size() < out_total && mdec_dma_read_ready()) {
        out.push_back(mdec_dma_read_word());
        ++moved;
      }
      out_acc -= 14 * moved;
    }
  }
  bool done() const { return in_pos == in.size() && out.size() == out_total; }
};

std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words, size_t from, size_t count) {
  std::vector<uint8_t> b(count * 4);
  std::memcpy(b.data(), words.data() + from, b.size());
  return b;
}

TEST(MdecMovie, ColourBarsThroughPacedDma) {
  psx_cycle_count = 0;
  gpu_init();
  gpu_write_gp1(0x08000001);  // a 320-pixel display: the native frame's width
  mdec_init();
  const std::vector<uint8_t> source = colour_bars(kW, kH);
  const Tables tables = fine_tables();
  std::vector<uint32_t> frame24 = encode_frame(source, kW, kH, 2, tables, 1);
  std::vector<uint32_t> frame15 = encode_frame(source, kW, kH, 3, tables, 1);
  std::vector<uint32_t> in = set_quant_command(tables);
  std::vector<uint32_t> scale = set_scale_command();
  in.insert(in.end(), scale.begin(), scale.end());
  in.insert(in.end(), frame24.begin(), frame24.end());
  in.insert(in.end(), frame15.begin(), frame15.end());

  const size_t out24 = kW * kH * 3 / 4, out15 = kW * kH * 2 / 4;
  PacedChannels dma(in, out24 + out15);
  uint64_t cycles = 0;
  bool seen24 = false;
  const uint32_t* pixels = nullptr;
  uint32_t w = 0, h = 0, is24 = 0;
  uint64_t serial = 0;
  std::vector<uint32_t> native24;
  while (!dma.done() && cycles < 4000000) {
    dma.advance(64);
    cycles += 64;
    psx_cycle_count = cycles;
    if (!seen24 && mdec_native_frame_snapshot(&pixels, &w, &h, &is24, &serial)) {
      seen24 = true;
      native24.assign(pixels, pixels + size_t(w) * h);
      EXPECT_EQ(w, uint32_t(kW));
      EXPECT_EQ(h, uint32_t(kH));
      EXPECT_EQ(is24, 1u);
    }
  }
  ASSERT_TRUE(dma.done()) << dma.in_pos << " of " << in.size() << " in, " << dma.out.size() << " out";
  // Input at one word per cycle, then each frame's output drained at 14
  // cycles per word before the next command may go in.
  uint64_t expect = in.size() + 14 * (out24 + out15);
  EXPECT_NEAR(double(cycles), double(expect), 3 * 64.0);

  std::vector<uint8_t> decoded24 = image_from_output(bytes_of(dma.out, 0, out24), kW, kH, 2);
  std::vector<uint8_t> decoded15 = image_from_output(bytes_of(dma.out, out24, out15), kW, kH, 3);
  ImageError e24 = compare(decoded24, source), e15 = compare(decoded15, source);
  printf("colour bars, 24-bit: mean %.3f max %d PSNR %.2f dB; 15-bit: mean %.3f max %d PSNR %.2f dB; %zu input words\n",
         e24.mean_abs, e24.max_abs, e24.psnr_db, e15.mean_abs, e15.max_abs, e15.psnr_db, frame24.size());
  // Measured: 24-bit mean 0.24, max 1, 54.3 dB; 15-bit mean 3.5, max 7
  // (the 5-bit steps), 34.2 dB.
  EXPECT_LT(e24.mean_abs, 0.5);
  EXPECT_LE(e24.max_abs, 2);
  EXPECT_GT(e24.psnr_db, 50.0);
  EXPECT_LT(e15.mean_abs, 4.0);
  EXPECT_LE(e15.max_abs, 8);
  EXPECT_GT(e15.psnr_db, 33.0);

  // The native frames are the decoded pixels laid out as 0xAARRGGBB.
  ASSERT_TRUE(seen24);
  for (size_t i = 0; i < native24.size(); ++i) {
    const uint8_t* p = &decoded24[i * 3];
    ASSERT_EQ(native24[i], 0xFF000000u | uint32_t(p[0]) << 16 | p[1] << 8 | p[2]) << i;
  }
  ASSERT_EQ(mdec_native_frame_snapshot(&pixels, &w, &h, &is24, &serial), 1);
  EXPECT_EQ(serial, 2u);
  EXPECT_EQ(is24, 0u);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint8_t* p = &decoded15[i * 3];
    ASSERT_EQ(pixels[i], 0xFF000000u | uint32_t(p[0]) << 16 | p[1] << 8 | p[2]) << i;
  }
  EXPECT_EQ(mdec_recently_active(2), 1);
}

}  // namespace
