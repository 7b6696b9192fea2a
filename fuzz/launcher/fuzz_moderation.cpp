// Fuzz target of the moderation.ini reader. Each run loads the input from a
// folder of the process's own and checks the list: at most 512 entries, ids
// of 1 to 39 characters and names of at most 63, levels 1 or 2, the blocked
// list's length agreeing with a count of its own; then the file is saved and
// read again, which must give the same list.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/util/moderation.h"

namespace {

struct Scratch {
  std::string dir;
  Scratch() {
    char pattern[] = "/tmp/corvane-fuzz-moderation-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& scratch_dir() {
  static const Scratch scratch;
  return scratch.dir;
}

struct Listed {
  std::string id, name;
  int32_t level;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> checked_list() {
  std::vector<Listed> list;
  int count = valeth_moderation_count();
  if (count < 0 || count > VALETH_MODERATION_MAX) abort();
  size_t blocked_length = 0;
  for (int i = 0; i < count; i++) {
    char id[40], name[64];
    int32_t level = 0;
    if (!valeth_moderation_get(i, id, sizeof id, name, sizeof name, &level)) abort();
    size_t id_len = strlen(id);
    if (id_len == 0 || id_len > 39 || strlen(name) > 63 || (level != 1 && level != 2)) abort();
    if (level == 2) blocked_length += (blocked_length ? 1 : 0) + id_len;
    list.push_back({id, name, level});
  }
  if (static_cast<size_t>(valeth_moderation_blocked_list(nullptr, 0)) != blocked_length) abort();
  return list;
}

// The saved file lists each level's entries in list order, the ignored first.
std::vector<Listed> by_section(std::vector<Listed> list) {
  std::vector<Listed> out;
  for (int32_t level : {1, 2})
    for (const Listed& e : list)
      if (e.level == level) out.push_back(e);
  return out;
}

// A label cut at 63 characters can end in blanks, which the next read trims
// off like any value's; ids and levels must come back exactly.
std::vector<Listed> without_trailing_blanks(std::vector<Listed> list) {
  for (Listed& e : list)
    while (!e.name.empty() && strchr(" \t\r\n", e.name.back())) e.name.pop_back();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch_dir() + "/moderation.ini";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  valeth_moderation_load(scratch_dir().c_str());
  std::vector<Listed> first = checked_list();
  if (valeth_moderation_save() != 0) abort();
  valeth_moderation_load(scratch_dir().c_str());
  if (without_trailing_blanks(checked_list()) != without_trailing_blanks(by_section(first))) abort();
  return 0;
}
