// Fuzz target of the game.toml reader: any text either loads or is refused
// with a clear message. The reader's own refusals are std::runtime_error with
// a message; the TOML library refuses with its syntax, type and key-not-found
// errors. Anything else that escapes (a bare "stoi", a substr range error, a
// filesystem error, an empty message) is a finding and aborts, as do crashes
// and the sanitizers' reports.
#include "config/game_config_stages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

namespace {

[[noreturn]] void finding(const char* kind, const std::exception& e) {
  std::fprintf(stderr, "unclear rejection (%s, %s): %s\n", kind, typeid(e).name(), e.what());
  std::abort();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    CorvaneV4::game_toml::load_game_config_text(text, "/nonexistent-fuzz-project/game.toml",
                                                "/nonexistent-fuzz-project");
  } catch (const toml::exception& e) {
    // Syntax errors arrive wrapped (a runtime_error); type errors come as is.
    if (!contains(e.what(), "[error]")) finding("toml", e);
  } catch (const std::out_of_range& e) {
    // The TOML library reports a missing required key this way; any other
    // out_of_range is a slip of our own.
    if (!contains(e.what(), "not found")) finding("out_of_range", e);
  } catch (const std::runtime_error& e) {
    if (typeid(e) != typeid(std::runtime_error) || std::string_view(e.what()).size() < 8) finding("runtime_error", e);
  } catch (const std::exception& e) {
    finding("other", e);
  }
  return 0;
}
