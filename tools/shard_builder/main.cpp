// shard_builder: the overlay tool-chain command of this build. It reads the
// capture store, and for every captured code region that names entry points
// builds a compiled shard: the region's bytes become a small MIPS ELF image
// with one function symbol per entry, the translator turns that into the
// shard's C++ source and ".ranges" manifest, and the C++ compiler into a
// shared object. Shards land in the cache folder as
// "<load address>_<crc-32 of the bytes>.so" beside "<same>.ranges"; a region
// already built is skipped. The output ends with the result line
// "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u"; the exit status is 0 when
// nothing failed.
//
//   shard_builder --out-dir DIR --translator PSX_TRANSLATE --game-manifest MANIFEST.txt
//                 [--captures FILE] [--cxx COMPILER] [--include DIR]...
//
// --captures defaults to $PSX_OVERLAY_CAPTURES. Every tool is run directly
// with its arguments (no shell), so no path can change what runs.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/util/checksum.h"

namespace {

// Builds shared objects from a capture file, one region at a time. parse_captures finds fields by
// searching for their quoted keys and yields regions; main names each by load address and
// checksum, and skips those whose two output files exist. For the others it writes the image from
// region_elf and the raw bytes to a temporary folder, then has run start the translator and the
// compiler there. The flag good stops a region at its first failing step, while the loop goes on
// with the next region.
struct Region {
  uint32_t load = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> entries;
};

bool read_text(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Also false when the open failed, since writing to an unopened stream sets its error state.
  return bool(f);
}

// The text after `"key":` (blanks skipped), or npos.
size_t value_of(const std::string& text, size_t from, size_t to, const char* key) {
  // The quotes are part of the search, so a longer key that merely contains this name does not
  // match.
  const std::string k = std::string("\"") + key + "\"";
  size_t at = text.find(k, from);
  // find knows nothing of the limit; without this test a record lacking the key would take the
  // value of a later record.
  if (at == std::string::npos || at >= to) return std::string::npos;
  at += k.size();
  while (at < to && (text[at] == ' ' || text[at] == ':')) ++at;
  return at;
}

// The value ends at the next quote, with no handling of escapes, which is enough for hex and
// base64 text.
bool string_value(const std::string& text, size_t from, size_t to, const char* key, std::string* out) {
  size_t at = value_of(text, from, to, key);
  if (at == std::string::npos || text[at] != '"') return false;
  const size_t end = text.find('"', at + 1);
  if (end == std::string::npos || end > to) return false;
  *out = text.substr(at + 1, end - at - 1);
  return true;
}

// Reads an array of quoted hex numbers, with or without 0x. An empty array succeeds and adds
// nothing; main later skips such a region.
bool hex_list(const std::string& text, size_t from, size_t to, const char* key, std::vector<uint32_t>* out) {
  size_t at = value_of(text, from, to, key);
  if (at == std::string::npos || text[at] != '[') return false;
  const size_t end = text.find(']', at);
  if (end == std::string::npos || end > to) return false;
  for (size_t q = text.find('"', at); q != std::string::npos && q < end; q = text.find('"', q + 1)) {
    const size_t close = text.find('"', q + 1);
    out->push_back(uint32_t(strtoul(text.substr(q + 1, close - q - 1).c_str(), nullptr, 16)));
    // Moves to the closing quote, so that the loop's next search starts behind it and finds the
    // opening quote of the next item.
    q = close;
  }
  return true;
}

// Gathers six bits per character and emits a byte whenever eight are waiting. "TWE=" gives 19, 22
// and 4: after the second, 0x4D goes out with 4 bits left; after the third, 0x61 with 2 left,
// which the '=' discards. Any other character, a line break included, fails the whole text.
bool base64(const std::string& in, std::vector<uint8_t>* out) {
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else return false;
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(uint8_t(acc >> bits));
    }
  }
  return true;
}

// The regions of a capture file (the store's layout, or its whitespace-free form).
std::vector<Region> parse_captures(const std::string& text, int* bad) {
  std::vector<Region> regions;
  const std::string key = "\"schema\"";
  for (size_t at = text.find(key); at != std::string::npos;) {
    // A record runs from one "schema" key to the next, or to the end of the text, so its other
    // fields must come after that key.
    const size_t next = text.find(key, at + key.size());
    const size_t end = next == std::string::npos ? text.size() : next;
    Region r;
    std::string load, b64, guard_text;
    const size_t g = value_of(text, at, end, "guard_bytes");
    // Decimal, unlike the addresses; a record without the key has no guard bytes.
    const uint32_t guard = g == std::string::npos ? 0 : uint32_t(strtoul(text.c_str() + g, nullptr, 10));
    // The order matters: the guard can be checked against the size only once base64 has filled
    // r.bytes, and the check keeps the subtraction below from wrapping.
    if (string_value(text, at, end, "load_addr", &load) && string_value(text, at, end, "bytes_b64", &b64) &&
        base64(b64, &r.bytes) && hex_list(text, at, end, "dispatch_entry_pcs", &r.entries) && guard <= r.bytes.size()) {
      r.load = uint32_t(strtoul(load.c_str(), nullptr, 16));
      // The guard bytes sit at the end. Cutting them here keeps them out of the image, the
      // checksum and the range check on entries: 4100 bytes with a guard of 4 become 4096.
      r.bytes.resize(r.bytes.size() - guard);
      regions.push_back(std::move(r));
    } else {
      ++*bad;
    }
    at = next;
  }
  return regions;
}

// ---- A MIPS ELF image of one region -----------------------------------------

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void align4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// One executable .text section at the load address, one global function
// symbol per entry inside it, one loadable segment.
std::vector<uint8_t> region_elf(const Region& r) {
  // Data is laid down first and the headers last, because the section header offset is known only
  // after the tables have been appended.
  std::vector<uint8_t> out;
  const uint32_t ehdr = 52, phdr = 32, text_off = ehdr + phdr;
  // ELF reserves the first entry of both tables: offset 0 is the empty name and symbol 0 is all
  // zeros.
  std::vector<uint8_t> strtab = {0}, symtab(16, 0);
  for (uint32_t e : r.entries) {
    // Tests e < r.load first because the unsigned subtraction would wrap. With 0x100 bytes at
    // 0x80010000, 0x800100FC is kept, while 0x80010100 (past the end) and 0x80010002 (not word
    // aligned) are left out.
    if (e < r.load || e - r.load >= r.bytes.size() || (e & 3)) continue;
    char name[24];
    snprintf(name, sizeof name, "fn_%08X", e);
    const uint32_t name_off = uint32_t(strtab.size());
    strtab.insert(strtab.end(), name, name + strlen(name) + 1);
    put32(symtab, name_off);
    put32(symtab, e);
    put32(symtab, 0);
    symtab.push_back(0x12);  // global function
    symtab.push_back(0);
    put16(symtab, 1);  // .text
  }
  // The length is given because the text holds NULs, at the first of which a plain conversion
  // would stop. The names start at 1, 7, 15 and 23, the numbers passed to section below; a change
  // here must change those too.
  const std::string shstr = std::string("\0.text\0.symtab\0.strtab\0.shstrtab\0", 34);
  // Leaves room for both headers, which are copied in at the end.
  out.resize(text_off, 0);
  out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  align4(out);
  const uint32_t sym_off = uint32_t(out.size());
  out.insert(out.end(), symtab.begin(), symtab.end());
  const uint32_t str_off = uint32_t(out.size());
  out.insert(out.end(), strtab.begin(), strtab.end());
  const uint32_t shstr_off = uint32_t(out.size());
  out.insert(out.end(), shstr.begin(), shstr.end());
  align4(out);
  const uint32_t sh_off = uint32_t(out.size());
  const auto section = [&](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t off, uint32_t size,
                           uint32_t link, uint32_t info, uint32_t entsize) {
    put32(out, name);
    put32(out, type);
    put32(out, flags);
    put32(out, addr);
    put32(out, off);
    put32(out, size);
    put32(out, link);
    put32(out, info);
    put32(out, 4);
    put32(out, entsize);
  };
  // The order of these calls sets the section numbers used elsewhere: symbols refer to .text as 1,
  // the symbol table links to .strtab as 3, and the ELF header names .shstrtab as 4.
  section(0, 0, 0, 0, 0, 0, 0, 0, 0);
  section(1, 1, 0x6, r.load, text_off, uint32_t(r.bytes.size()), 0, 0, 0);
  // The 1 after the link is the index of the first global symbol: only the reserved entry is
  // local.
  section(7, 2, 0, 0, sym_off, uint32_t(symtab.size()), 3, 1, 16);
  section(15, 3, 0, 0, str_off, uint32_t(strtab.size()), 0, 0, 0);
  section(23, 3, 0, 0, shstr_off, uint32_t(shstr.size()), 0, 0, 0);

  // 32-bit, little-endian, ELF version 1.
  std::vector<uint8_t> h = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(h, 2);  // executable
  put16(h, 8);  // MIPS
  put32(h, 1);
  put32(h, r.load);
  put32(h, ehdr);
  put32(h, sh_off);
  put32(h, 0);
  put16(h, uint16_t(ehdr));
  put16(h, uint16_t(phdr));
  put16(h, 1);
  // Size of a section header, the ten words that section writes; then the number of sections and
  // the index of the one holding their names.
  put16(h, 40);
  put16(h, 5);
  put16(h, 4);
  put32(h, 1);  // PT_LOAD
  put32(h, text_off);
  put32(h, r.load);
  put32(h, r.load);
  put32(h, uint32_t(r.bytes.size()));
  put32(h, uint32_t(r.bytes.size()));
  put32(h, 5);  // read, execute
  put32(h, 4);
  // h is 52 + 32 = 84 bytes, exactly text_off, so the copy ends where the code begins. A field
  // added to h would overwrite instructions.
  std::copy(h.begin(), h.end(), out.begin());
  return out;
}

// Runs a program found through PATH and waits for it. Returns its exit status, -1 if it could not
// be forked or awaited, or 128 plus the signal that ended it, so signal 9 gives 137. Callers take
// 0 as success.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execvp(argv[0], argv.data());
    fprintf(stderr, "shard_builder: cannot run %s: %s\n", argv[0], strerror(errno));
    // _exit rather than exit, so the child does not flush its copy of the parent's buffered output
    // and print it twice.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool make_dirs(const std::string& path) {
  // Starts at 1 so that a leading slash is not taken for an empty name, and runs to size() so that
  // the last part is made too: "a/b" makes "a", then "a/b".
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string captures = getenv("PSX_OVERLAY_CAPTURES") ? getenv("PSX_OVERLAY_CAPTURES") : "";
  std::string out_dir, translator, manifest, cxx = "g++";
  std::vector<std::string> includes;
  // Arguments are taken as pairs of option and value. A repeated option replaces the earlier
  // value, except --include, which adds up.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--captures") captures = v;
    else if (k == "--out-dir") out_dir = v;
    else if (k == "--translator") translator = v;
    else if (k == "--game-manifest") manifest = v;
    else if (k == "--cxx") cxx = v;
    else if (k == "--include") includes.push_back(v);
    else {
      fprintf(stderr, "shard_builder: unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (captures.empty() || out_dir.empty() || translator.empty() || manifest.empty()) {
    fprintf(stderr, "usage: shard_builder --out-dir DIR --translator PSX_TRANSLATE --game-manifest MANIFEST.txt "
                    "[--captures FILE] [--cxx COMPILER] [--include DIR]...\n");
    return 2;
  }
  unsigned ok = 0, failed = 0, skipped = 0;
  std::string text;
  int bad = 0;
  std::vector<Region> regions;
  // A missing store is reported but is not a failure: with no regions, the counts stay zero.
  if (read_text(captures, &text)) regions = parse_captures(text, &bad);
  else fprintf(stderr, "shard_builder: no capture store at %s\n", captures.c_str());
  // Records that could not be parsed count as failed regions and so affect the exit status.
  failed += unsigned(bad);
  // mkdtemp writes the final name into this array and work points into it, so it must be writable
  // and outlive the loop.
  char work_template[] = "/tmp/shard_builder_XXXXXX";
  const char* work = mkdtemp(work_template);
  if (!work || !make_dirs(out_dir)) {
    fprintf(stderr, "shard_builder: cannot prepare %s\n", work ? out_dir.c_str() : "a work folder");
    // The result line is printed on this path too, with every parsed region counted as failed.
    printf("PSX_SHARD_RESULT ok=0 failed=%u skipped=0\n", unsigned(regions.size()) + failed);
    return 1;
  }
  for (const Region& r : regions) {
    if (r.entries.empty() || r.bytes.empty()) {
      ++skipped;
      continue;
    }
    char name[32];
    // The checksum separates different code loaded at the same address. A repeat of the same bytes
    // later in the store gets the same name and is skipped once the first is built.
    snprintf(name, sizeof name, "%08X_%08X", r.load, crc32_compute(r.bytes.data(), r.bytes.size()));
    const std::string target = out_dir + "/" + name;
    // Needs both files: a manifest left alone by an interrupted run does not count as built.
    if (exists(target + ".so") && exists(target + ".ranges")) {
      ++skipped;
      continue;
    }
    // Tools write here, not in the output folder. Results are copied over under .tmp names and
    // then renamed, as rename cannot cross file systems and a half-copied file must not bear the
    // final name.
    const std::string base = std::string(work) + "/" + name;
    const std::string elf = base + ".elf", bin = base + ".bin", source = base + ".cpp";
    bool good = write_bytes(elf, region_elf(r)) && write_bytes(bin, r.bytes);
    good = good && run({translator, "shard", "--overlay", std::string("cap") + name + "=" + elf + "," + bin,
                        "--game-manifest", manifest, "--out-source", source, "--out-manifest", base + ".ranges"}) == 0;
    // -Bsymbolic ties a shard's references to its own global functions, so a symbol of the same
    // name elsewhere in the process cannot replace them.
    std::vector<std::string> compile = {cxx, "-std=c++20", "-O1", "-shared", "-fPIC", "-w", "-Wl,-Bsymbolic"};
    for (const std::string& dir : includes) compile.push_back("-I" + dir);
    compile.insert(compile.end(), {source, "-o", base + ".so"});
    good = good && run(compile) == 0;
    // The manifest first: a library is only ever used beside its manifest.
    good = good && run({"cp", base + ".ranges", target + ".ranges.tmp"}) == 0 &&
           rename((target + ".ranges.tmp").c_str(), (target + ".ranges").c_str()) == 0 &&
           run({"cp", base + ".so", target + ".so.tmp"}) == 0 &&
           rename((target + ".so.tmp").c_str(), (target + ".so").c_str()) == 0;
    if (good) {
      ++ok;
      printf("PSX_SHARD_PUBLISHED %s.so\n", target.c_str());
    } else {
      ++failed;
      fprintf(stderr, "shard_builder: region 0x%08X failed\n", r.load);
    }
    // Output to a pipe is buffered in blocks; flushing lets a reader see each published shard as
    // it is finished.
    fflush(stdout);
  }
  // The result is ignored: leftovers in the work folder do not change what was built.
  run({"rm", "-rf", work});
  printf("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u\n", ok, failed, skipped);
  return failed ? 1 : 0;
}
