// The fixture field images (see fixture_images.h). The filler is a fixed
// function of the address, so two builds of an image are equal and every
// window the authority hashes has a digest of its own.
#include "game/authority/fixture_images.h"

#include "game/authority/runtime_variant_layout.h"

namespace authority_fixture {

namespace {

std::vector<uint8_t> filled(uint32_t size) {
  std::vector<uint8_t> image(size);
  for (uint32_t offset = 0; offset + 4 <= size; offset += 4)
    put_word(image, kLoad + offset, (kLoad + offset) * 2654435761u ^ 0x3C1A8000u);
  return image;
}

constexpr uint32_t kNop = 0;
constexpr uint32_t kFieldPacingCall = 0x800756CCu;

}  // namespace

uint32_t word_at(const std::vector<uint8_t>& image, uint32_t address) {
  const uint32_t o = (address & 0x1FFFFFFFu) - (kLoad & 0x1FFFFFFFu);
  return uint32_t(image[o]) | uint32_t(image[o + 1]) << 8 | uint32_t(image[o + 2]) << 16 | uint32_t(image[o + 3]) << 24;
}

void put_word(std::vector<uint8_t>& image, uint32_t address, uint32_t word) {
  const uint32_t o = (address & 0x1FFFFFFFu) - (kLoad & 0x1FFFFFFFu);
  for (int b = 0; b < 4; ++b) image[o + b] = uint8_t(word >> (8 * b));
}

std::vector<uint8_t> field_image() {
  std::vector<uint8_t> image = filled(OD_RENDER_FIELD_IMAGE_SIZE);
  put_word(image, OD_RENDER_STATIC_PRODUCER_ENTRY, 0x27BDFF18u);  // addiu sp, sp, -232
  put_word(image, OD_RENDER_STATIC_CALL_PC, jal(OD_RENDER_STATIC_CALLEE));
  put_word(image, OD_RENDER_STATIC_CALL_PC + 4, kNop);
  put_word(image, kFieldPacingCall, jal(OD_RENDER_STATIC_CALLEE));
  put_word(image, kFieldPacingCall + 4, kNop);
  return image;
}

std::vector<uint8_t> variant_image() {
  std::vector<uint8_t> image = filled(OD_RENDER_VARIANT_IMAGE_SIZE);
  put_word(image, OD_RENDER_VARIANT_ARM_CALL_PC, jal(OD_RENDER_VARIANT_PRODUCER_ENTRY));
  put_word(image, OD_RENDER_VARIANT_ARM_CALL_PC + 4, OD_RENDER_VARIANT_ARM_DELAY_WORD);
  put_word(image, OD_RENDER_VARIANT_VSYNC_CALL_PC, jal(OD_RENDER_STATIC_CALLEE));
  put_word(image, OD_RENDER_VARIANT_VSYNC_CALL_PC + 4, OD_RENDER_VARIANT_VSYNC_DELAY_WORD);
  for (uint32_t i = 0; i < OD_RENDER_VARIANT_MODEL_WORD_COUNT; ++i)
    put_word(image, OD_RENDER_VARIANT_MODEL_WORDS_PC + 4 * i, od_render_variant_model_words[i]);
  for (const OdRenderVariantSiteRow& s : od_render_variant_sites) put_word(image, s.pc, s.word);
  for (const OdRenderVariantContractRow& c : od_render_variant_contracts) put_word(image, c.pc, c.word);
  return image;
}

}  // namespace authority_fixture
