// A fresh folder of the test process's own under the temp directory, made
// the current directory for the test's life: the run's files (the exit
// trace, memory cards, screenshots) land there, and the folder is removed
// and the previous current directory restored when the test ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

class RunFolder {
 public:
  explicit RunFolder(const std::string& tag)
      : dir_(std::filesystem::temp_directory_path() / (tag + std::to_string(getpid()))),
        old_(std::filesystem::current_path()) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~RunFolder() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_, old_;
};
