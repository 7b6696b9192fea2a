// The mod package manager on catalogues made in a temporary folder: a scan
// of 200 package versions, one manifest of 120,000 features, a resolution
// of 50 active packages with 20 patches each (every cross-package check
// runs), the payload re-verification rate of a resolution, and the
// installation of a 64 MiB archive of stored and deflate entries with the
// share of each of its stages.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mods/packages/archive/zip_reader.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_package_manager.h"
#include "runtime/core/util/checksum.h"
#include "bench/mods/bench_scratch.h"
#include "tests/mods/packages/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

using Scratch = BenchScratch;

std::string hex32(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// A feature-style manifest with three features, four options each of the
// first two, and `patches` patches whose guarded words lie at `base` + 4k.
std::string manifest(const std::string& id, const std::string& version, int patches, uint32_t base) {
  std::string m = "format_version = 9\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
                  "\"\nauthor = \"bench\"\n[[target]]\ngame_id = \"orvandale\"\n";
  for (const char* f : {"speed", "look", "extra"})
    m += std::string("[[feature]]\nid = \"") + f + "\"\nname = \"" + f + "\"\ndefault_enabled = true\n";
  for (const char* f : {"speed", "look"})
    for (int o = 0; o < 4; ++o)
      m += std::string("[[option]]\nfeature = \"") + f + "\"\nid = \"o" + std::to_string(o) +
           "\"\nlabel = \"Option\"\ntype = \"integer\"\nmin = 0\nmax = 1000\ndefault = 5\n";
  for (int p = 0; p < patches; ++p) {
    const uint32_t address = base + 4 * static_cast<uint32_t>(p);
    m += "[[patch]]\nfeature = \"speed\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
         "\nexpected = \"" + hex32(address) + "\"\n";
    if (p % 2) m += "replace = \"" + hex32(~address) + "\"\n";
    else m += "replace_from = { option = \"o" + std::to_string(p % 4) + "\", encoding = \"u16le\", offset = 0 }\n";
  }
  return m;
}

// The argument is the number of patches per manifest.
void BM_ScanCatalogue(benchmark::State& state) {
  Scratch s;
  for (int i = 0; i < 100; ++i)
    for (const char* v : {"1.0.0", "1.1.0"}) {
      const std::string id = "pack" + std::to_string(i);
      s.write(fs::path("mods/installed") / id / v / "manifest.toml",
              manifest(id, v, static_cast<int>(state.range(0)), 0x80010000));
    }
  for (auto _ : state) {
    ModPackageManager m(s.path / "mods");
    if (!m.scan() || m.catalogue.size() != 100 || !m.warnings.empty()) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(m.catalogue);
  }
  state.counters["versions"] = 200;
}
BENCHMARK(BM_ScanCatalogue)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_ResolveActivePackages(benchmark::State& state) {
  Scratch s;
  for (int i = 0; i < 50; ++i) {
    const std::string id = "pack" + std::to_string(i);
    s.write(fs::path("mods/installed") / id / "1.0.0/manifest.toml",
            manifest(id, "1.0.0", 20, 0x80010000 + 0x100 * static_cast<uint32_t>(i)));
  }
  ModPackageManager m(s.path / "mods");
  if (!m.scan() || m.catalogue.size() != 50) state.SkipWithError("scan failed");
  for (auto _ : state) {
    const ModResolution plan = m.resolve("orvandale", "", "");
    if (!plan.ok || plan.writes.size() != 1000) state.SkipWithError("resolution failed");
    benchmark::DoNotOptimize(plan.digest);
  }
  state.counters["writes"] = 1000;
}
BENCHMARK(BM_ResolveActivePackages)->Unit(benchmark::kMillisecond);

// One manifest of `features` features, the shape of a hostile package
// that zips to about 100 KB: the reader's checks over the features (ids
// unique, each option's and resource's feature known) must stay linear.
void BM_ReadManyFeatures(benchmark::State& state) {
  Scratch s;
  std::string m = "format_version = 9\nid = \"many\"\nversion = \"1.0.0\"\nname = \"Many\"\n"
                  "[[target]]\ngame_id = \"orvandale\"\n";
  for (int64_t f = 0; f < state.range(0); ++f)
    m += "[[feature]]\nid = \"f" + std::to_string(f) + "\"\nname = \"Feature\"\n";
  s.write("many/manifest.toml", m);
  for (auto _ : state) {
    ModPackage package;
    std::string error;
    if (!ModPackageManager::read_manifest(s.path / "many/manifest.toml", package, &error))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(package.features.data());
  }
  state.counters["features"] = static_cast<double>(state.range(0));
  state.counters["MiB"] = static_cast<double>(m.size()) / (1 << 20);
}
BENCHMARK(BM_ReadManyFeatures)->Arg(120000)->Unit(benchmark::kMillisecond);

const std::string kDisc(64, 'd');

// One package with a 64 MiB overlay: the resolution reads it whole and
// checks its digest.
void BM_PayloadReverification(benchmark::State& state) {
  Scratch s;
  const std::string payload(64u << 20, '\x3c');
  s.write("mods/installed/big/1.0.0/payload.bin", payload);
  s.write("mods/installed/big/1.0.0/manifest.toml",
          "format_version = 9\nid = \"big\"\nversion = \"1.0.0\"\nname = \"Big\"\n[[target]]\ngame_id = \"orvandale\"\n"
          "disc_sha256 = \"" + kDisc + "\"\n"
          "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
          "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" +
              mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size())) + "\"\n");
  ModPackageManager m(s.path / "mods");
  if (!m.scan() || m.catalogue.size() != 1)
    state.SkipWithError(("scan failed" + (m.warnings.empty() ? std::string() : ": " + m.warnings[0])).c_str());
  for (auto _ : state) {
    const ModResolution plan = m.resolve("orvandale", "", kDisc);
    if (!plan.ok || plan.overlays.size() != 1) state.SkipWithError("resolution failed");
    benchmark::DoNotOptimize(plan.digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_PayloadReverification)->Unit(benchmark::kMillisecond);

// 64 MiB in 32 entries, stored random bytes and deflated text, half each,
// and a native module, so that the archive digest and the trust record are
// part of the installation.
std::vector<uint8_t> big_archive() {
  std::vector<zip_test::ZipFile> files;
  const std::string module = "a native module";
  zip_test::ZipFile m;
  m.name = "manifest.toml";
  m.data = manifest("installed-pack", "1.0.0", 20, 0x80010000) +
           "[[native_module]]\nid = \"m\"\nfeature = \"extra\"\nplatform = \"linux-x86_64\"\n"
           "file = \"native/m.so\"\nsha256 = \"" +
           mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(module.data()), module.size())) + "\"\n";
  files.push_back(m);
  zip_test::ZipFile native;
  native.name = "native/m.so";
  native.data = module;
  files.push_back(native);
  std::mt19937 random(83);
  for (int i = 0; i < 32; ++i) {
    zip_test::ZipFile f;
    f.name = "data/part" + std::to_string(i) + ".bin";
    f.data.resize(2u << 20);
    if (i % 2) {
      for (char& c : f.data) c = static_cast<char>(random());
    } else {
      for (size_t k = 0; k < f.data.size(); ++k) f.data[k] = "corvane mod payload text "[(k + random() % 3) % 25];
      f.deflate = true;
    }
    files.push_back(std::move(f));
  }
  return zip_test::zip_build(files).bytes;
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InstallArchive(benchmark::State& state) {
  Scratch s;
  const std::vector<uint8_t> bytes = big_archive();
  s.write("pack.zip", std::string(bytes.begin(), bytes.end()));
  const fs::path archive = s.path / "pack.zip";
  const std::string digest = mod_sha256_hex(bytes);
  for (auto _ : state) {
    ModPackageManager m(s.path / "mods");
    std::string error;
    if (!m.install_archive(archive, nullptr, nullptr, &error, digest)) state.SkipWithError(error.c_str());
    state.PauseTiming();
    fs::remove_all(s.path / "mods");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));

  // The stages once more on their own, as shares of their sum.
  std::vector<uint8_t> read;
  std::vector<ModZipEntry> entries;
  ModPackage package;
  const fs::path staging = s.path / "stage";
  const double t_read = seconds_of([&] { mod_read_file(archive, read, nullptr); });
  const double t_list = seconds_of([&] { mod_zip_read_directory(read, entries, nullptr); });
  const double t_crc = seconds_of([&] { benchmark::DoNotOptimize(crc32_compute(read.data(), read.size())); });
  const double t_extract = seconds_of([&] { mod_zip_extract(read, entries, staging, nullptr); });
  const double t_manifest =
      seconds_of([&] { ModPackageManager::read_manifest(staging / "manifest.toml", package, nullptr); });
  const double t_sha = seconds_of([&] { benchmark::DoNotOptimize(mod_sha256_hex(read)); });
  const double t_publish = seconds_of([&] { fs::rename(staging, s.path / "published"); });
  ModPackageManager saver(s.path / "saved");
  saver.native_trust[{package.id, package.version}] = package.native_digest;
  const double t_state = seconds_of([&] { saver.save_state(nullptr); });
  // The published manifest is read a second time.
  const double sum = t_read + t_list + t_crc + t_extract + 2 * t_manifest + t_sha + t_publish + t_state;
  state.counters["read%"] = 100 * t_read / sum;
  state.counters["list%"] = 100 * t_list / sum;
  state.counters["crc32%"] = 100 * t_crc / sum;
  state.counters["extract%"] = 100 * t_extract / sum;
  state.counters["manifest%"] = 100 * 2 * t_manifest / sum;
  state.counters["sha256%"] = 100 * t_sha / sum;
  state.counters["rename%"] = 100 * t_publish / sum;
  state.counters["state%"] = 100 * t_state / sum;
}
BENCHMARK(BM_InstallArchive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
