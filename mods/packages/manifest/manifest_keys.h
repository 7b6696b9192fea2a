// Key reads of the manifest reader. A required key that is missing fails
// with the TOML library's key-not-found error, and one of the wrong type with
// its type error. Optional keys are read one of two ways:
// - strict: a present key must have the stated type (the library's type
//   error otherwise);
// - lenient: a value of another type counts as absent.
// Every rule violation throws manifest::Error with its message; the reader's
// boundary adds the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/toml_read.h"
#include "mods/packages/mod_package.h"

namespace CorvaneV4::manifest {

using Value = toml_read::PlainValue;
using Array = Value::array_type;

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& message);

class Ids;

// The length and SHA-256 text of a package file.
struct FileDigest {
  uint64_t size = 0;
  std::string sha256;
};
// The package files read so far in one manifest read, by resolved path: a
// file that many entries name is read and hashed once.
using FileDigests = std::unordered_map<std::string, FileDigest>;

// What every section reads from: the parsed document, the manifest's path
// and its exact bytes; read_package adds the rest.
struct Input {
  const Value& doc;
  const std::filesystem::path& path;
  const std::vector<uint8_t>& bytes;
  FileDigests* files = nullptr;  // kept across the reads of one manifest; read_package's own when null
  Ids* ids = nullptr;            // the ids read so far, set by read_package
};

bool has(const Value& table, const char* key);

const Value& required(const Value& table, const char* key);
std::string required_string(const Value& table, const char* key);
int64_t required_integer(const Value& table, const char* key);
bool required_bool(const Value& table, const char* key);
// A required array whose every element must be a string.
std::vector<std::string> required_strings(const Value& table, const char* key);

std::string strict_string(const Value& table, const char* key, const std::string& fallback);
// An optional array of strings; empty when absent.
std::vector<std::string> strict_strings(const Value& table, const char* key);

std::string lenient_string(const Value& table, const char* key, const std::string& fallback);
bool lenient_bool(const Value& table, const char* key, bool fallback);
int64_t lenient_integer(const Value& table, const char* key, int64_t fallback);

// The entries of an array of tables, or null when the key is absent; the
// library's type error when the value is not an array. Each entry is checked
// to be a table only when its turn comes (`entry`), so an earlier entry's
// fault is reported first.
const Array* tables(const Value& table, const char* key);
const Value& entry(const Value& element);

// For a section or table that refuses unknown keys: fails with `prefix` and
// the first key (in file order) that is not among `allowed`.
void only_keys(const Value& table, std::initializer_list<const char*> allowed, const std::string& prefix);

// Hex byte text: pairs of hexadecimal digits (either case), white space and
// '_' skipped anywhere. False for an odd count or another character; a text
// without digits is valid and gives no bytes.
bool hex_bytes(const std::string& text, ModBytes& out);

}  // namespace CorvaneV4::manifest
