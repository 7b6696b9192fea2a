// A scratch folder for the mod benchmarks, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// Each instance makes its own uniquely named folder and owns it, so copying is disabled.
struct BenchScratch {
  std::filesystem::path path;
  BenchScratch() {
    std::string name = (std::filesystem::temp_directory_path() / "corvane-mods-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so name then holds the real path.
    if (!::mkdtemp(name.data())) std::abort();
    path = name;
  }
  ~BenchScratch() {
    // With an error code, a failed removal doesn't throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  BenchScratch(const BenchScratch&) = delete;
  BenchScratch& operator=(const BenchScratch&) = delete;
  void write(const std::filesystem::path& file, const std::string& text) const {
    // ofstream creates no missing parent folders.
    std::filesystem::create_directories((path / file).parent_path());
    std::ofstream(path / file, std::ios::binary) << text;
  }
};
