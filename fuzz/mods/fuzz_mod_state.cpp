// libFuzzer target: the input is state.toml over a small fixed catalogue (a
// legacy package and a feature-style one that conflict) in a private mods
// root. load_state must never crash or hang and must word every failure as
// the state path, ": " and a message. A state that loads must survive a
// save, a load and a second save with the two saved texts byte for byte
// equal: what the writer writes, the reader reads back as the same state.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fuzz/mods/fuzz_files.h"
#include "mods/packages/mod_package_manager.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLegacy = R"(format_version = 5
id = "leg"
version = "1.0.0"
name = "Legacy"
conflicts = ["feat"]

[[target]]
game_id = "orvandale"

[[option]]
id = "speed"
label = "Speed"
type = "integer"
min = 0
max = 100
step = 5
default = 10

[[option]]
id = "fast"
label = "Fast"
type = "boolean"
default = "false"
)";

constexpr const char* kFeatures = R"(format_version = 6
id = "feat"
version = "2.0.0"
name = "Features"

[[target]]
game_id = "orvandale"

[[feature]]
id = "on"
name = "On"
default_enabled = true

[[feature]]
id = "off"
name = "Off"

[[option]]
feature = "on"
id = "lo"
label = "Low"
type = "integer"
min = 0
max = 10
default = 1

[[option]]
feature = "on"
id = "hi"
label = "High"
type = "integer"
min = 0
max = 10
default = 5

[[option]]
feature = "off"
id = "mode"
label = "Mode"
type = "choice"
default = "a"

[[option.choice]]
value = "a"
label = "A"

[[option.choice]]
value = "b"
label = "B"

[[resource]]
feature = "on"
id = "tables"
label = "Tables"

[[constraint]]
feature = "on"
kind = "ordered_integer"
direction = "nondecreasing"
options = ["lo", "hi"]

[[constraint]]
feature = "off"
kind = "requires_feature"
requires_feature = "on"
requires_option = "lo"
requires_value = "1"
)";

void write(const fs::path& path, const char* text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The mods root beside the package folder, scanned once.
const CorvaneV4::ModPackageManager& scanned() {
  static const CorvaneV4::ModPackageManager* const manager = [] {
    auto* m = new CorvaneV4::ModPackageManager(fuzz_mods::package_folder().parent_path() / "mods");
    write(m->root / "installed/leg/1.0.0/manifest.toml", kLegacy);
    write(m->root / "installed/feat/2.0.0/manifest.toml", kFeatures);
    std::string error;
    if (!m->scan(&error) || m->catalogue.size() != 2 || !m->warnings.empty()) {
      std::fprintf(stderr, "the fixed catalogue does not scan: %s\n", error.c_str());
      std::abort();
    }
    return m;
  }();
  return *manager;
}

std::string saved_text(const CorvaneV4::ModPackageManager& m) {
  std::string error;
  if (!m.save_state(&error)) {
    std::fprintf(stderr, "cannot save a loaded state: %s\n", error.c_str());
    std::abort();
  }
  std::ifstream in(m.root / "state.toml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CorvaneV4::ModPackageManager m = scanned();
  const fs::path state = m.root / "state.toml";
  {
    std::ofstream out(state, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string error;
  if (!m.load_state(&error)) {
    if (error.rfind(state.string() + ": ", 0) != 0) {
      std::fprintf(stderr, "failure text without the path: %s\n", error.c_str());
      std::abort();
    }
    return 0;
  }
  const std::string first = saved_text(m);
  if (!m.load_state(&error)) {
    std::fprintf(stderr, "a saved state does not load: %s\n%s", error.c_str(), first.c_str());
    std::abort();
  }
  if (saved_text(m) != first) {
    std::fprintf(stderr, "a saved state changes on its way back:\n%s", first.c_str());
    std::abort();
  }
  return 0;
}
