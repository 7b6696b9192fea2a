// The guest symbol table (see symbols.h).
#include "tools/translator/symbols.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace xlate {

namespace {

// Names the ELF gives the translated functions of one image.
void add_image(const Image& image, const std::vector<Unit>& units, const std::string& folder, bool whole_body,
               SymbolTable& t) {
  // One address can carry several names; the set drops repeats and keeps their order stable.
  std::map<uint32_t, std::set<std::string>> names;
  for (const auto& sym : image.elf.symbols()) {
    // Names that start with a dot or a dollar sign are treated as local labels and get no rows.
    if (sym.name.empty() || sym.name[0] == '.' || sym.name[0] == '$') continue;
    names[sym.value].insert(sym.name);
  }
  for (const Function& f : image.functions) {
    const auto named = names.find(f.start);
    if (named == names.end()) continue;
    const auto unit = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.is_entry(f.start); });
    // A function gets rows only if it is an entry of a unit that is translated.
    if (unit == units.end() || !unit->translatable) continue;
    SymbolIdentity id;
    id.address = f.start;
    // A function shorter than 16 bytes is covered whole: one of 8 bytes gets length 8.
    id.length = whole_body ? f.end - f.start : std::min<uint32_t>(16, f.end - f.start);
    std::vector<uint8_t> bytes;
    // Taking the low byte of each word first restores guest memory order, so the digest is over
    // the bytes as they lie in the image.
    for (uint32_t a = f.start; a < f.start + id.length; a += 4)
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(image.word(a) >> (8 * i)));
    bytes.resize(id.length);
    id.digest = sha256(bytes.data(), bytes.size());
    // Read before the push, so it is the index of the identity added next.
    const uint32_t index = uint32_t(t.identities.size());
    t.identities.push_back(id);
    std::set<std::string> own = named->second;
    // If the ELF already uses this name, the set keeps it single and no row is doubled.
    own.insert("func_" + hex8(f.start));
    for (const std::string& n : own) {
      // All names of a function share one identity, and each name adds two rows, so a function
      // with two ELF names besides its func_ name has six.
      t.rows.push_back({n, f.start, index});
      t.rows.push_back({folder + n, f.start, index});
    }
  }
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  // Escapes quotes and backslashes so that a name cannot end the generated literal early.
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

SymbolTable symbol_table(const GameInfo& g) {
  SymbolTable t;
  if (!g.present) return t;
  add_image(g.image, g.units, "resident/", false, t);
  for (const auto& ov : g.overlays) add_image(ov.image, ov.units, ov.image.name + "-overlay/", true, t);
  // Rows refer to identities by index, so sorting them leaves the links intact.
  std::sort(t.rows.begin(), t.rows.end(), [](const SymbolRow& a, const SymbolRow& b) {
    const int c = std::strcmp(a.name.c_str(), b.name.c_str());
    // Overlays can repeat a bare name at different addresses; the address then decides the order.
    return c != 0 ? c < 0 : a.address < b.address;
  });
  return t;
}

std::string symbol_table_source(const SymbolTable& t) {
  // Without rows nothing is emitted, which avoids an empty array and an installer with nothing to
  // install.
  if (t.rows.empty()) return {};
  std::string s =
      "\n// The guest symbol table, installed for native mods before main with the\n"
      "// game's identity check, referenced weakly so that the table never pulls\n"
      "// the overlay loader into a program: without the check, no table.\n"
      "#include \"mods/runtime/native/native_hooks.h\"\n\n"
      "extern \"C\" __attribute__((weak)) int orvandale_symbol_identity_matches(const PsxNativeCodeIdentity*);\n\n"
      "namespace {\n\n";
  // The identities are written before kSymbols because its rows take their addresses; the number
  // in each name is the index that SymbolRow holds.
  for (size_t i = 0; i < t.identities.size(); ++i) {
    const SymbolIdentity& id = t.identities[i];
    const std::string n = std::to_string(i);
    s += "const PsxCodeRange kSymbolRange" + n + "[] = {{0x" + hex8(id.address) + "u, " + std::to_string(id.length) +
         "u}};\n";
    s += "const uint8_t kSymbolDigest" + n + "[32] = {";
    for (size_t b = 0; b < id.digest.size(); ++b) s += (b ? ", " : "") + std::to_string(id.digest[b]);
    s += "};\n";
    s += "const PsxNativeCodeIdentity kSymbolIdentity" + n + " = {kSymbolRange" + n + ", 1, kSymbolDigest" + n +
         ", nullptr};\n";
  }
  s += "\nconst DurOdiNativeSymbol kSymbols[] = {\n";
  for (const SymbolRow& r : t.rows)
    s += "    {" + c_string(r.name) + ", 0x" + hex8(r.address) + "u, &kSymbolIdentity" + std::to_string(r.identity) +
         "},\n";
  // The installer object comes after the tables in the same source, so they are ready when its
  // constructor registers them.
  s += "};\n\n"
       "struct SymbolTableInstaller {\n"
       "  SymbolTableInstaller() {\n"
       "    mod_native_register_symbols(kSymbols, sizeof kSymbols / sizeof kSymbols[0],\n"
       "                                orvandale_symbol_identity_matches);\n"
       "  }\n"
       "} s_symbol_table_installer;\n\n"
       "}  // namespace\n";
  return s;
}

}  // namespace xlate
