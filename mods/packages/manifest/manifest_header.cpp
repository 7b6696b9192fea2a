// The package header of a manifest: format_version, identity and
// presentation texts, the games it targets ([[target]]), its dependencies
// ([[dependency]]) and conflicts. Unknown keys are ignored. The values are
// read first and checked afterwards, in the order the messages are ranked.
#include <set>

#include "mods/packages/manifest/manifest_gates.h"
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_version.h"

namespace CorvaneV4::manifest {
namespace {

// A web address begins with "https://" or "http://" exactly; the rest is not
// looked at.
bool web_address(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// Links keep their manifest order. Names are compared exactly, so two that differ only in case
// count as different.
void read_author_links(const Value& doc, ModPackage& package) {
  const Array* links = tables(doc, "author_link");
  if (!links) return;
  std::set<std::string> names;
  for (const Value& element : *links) {
    const Value& t = entry(element);
    ModAuthorLink link;
    link.name = required_string(t, "name");
    link.url = required_string(t, "url");
    // insert() reports through second whether the name was new, so this one call both tests and
    // records it.
    if (link.name.empty() || !names.insert(link.name).second) fail("empty or duplicate author link name");
    if (!web_address(link.url)) fail("author link URL must use http or https");
    package.author_links.push_back(std::move(link));
  }
}

// The order of the tests decides which message a manifest with several mistakes gets.
void check_identity(ModPackage& package) {
  if (!mod_id_valid(package.id)) fail("invalid package id");
  const ModVersion v = mod_parse_version(package.version);
  // Tested ahead of v.valid, so a version that overflows gets this message and not the general one
  // below.
  if (v.overflow) fail("stoll");
  // The version names the package's folder under installed/, so it may hold
  // no path separator and no NUL, whatever its prerelease text.
  if (!v.valid || package.version.find_first_of(std::string("/\0", 2)) != std::string::npos)
    fail("invalid semantic version");
  if (package.name.empty()) fail("package name is empty");
  // Only the prefix is compared: "builtin:abc" passes, and what follows the colon is not looked at
  // here.
  if (package.resolver != "declarative" && package.resolver.rfind("builtin:", 0) != 0)
    fail("resolver must be declarative or builtin:<id>");
  if (package.save_compatibility != "shared" && package.save_compatibility != "isolated")
    fail("save_compatibility must be shared or isolated");
}

void read_targets(const Value& doc, ModPackage& package) {
  if (const Array* targets = tables(doc, "target")) {
    for (const Value& element : *targets) {
      const Value& t = entry(element);
      ModTarget target;
      target.game_id = required_string(t, "game_id");
      target.exe_sha256 = strict_string(t, "exe_sha256", "");
      target.disc_sha256 = strict_string(t, "disc_sha256", "");
      if (target.game_id.empty()) fail("target game_id is empty");
      package.targets.push_back(std::move(target));
    }
  }
  // Reached both when the key is absent and when its array is empty, so either way a package
  // without targets is refused.
  if (package.targets.empty()) fail("package has no [[target]] entries");
}

void read_dependencies(const Value& doc, ModPackage& package) {
  const Array* deps = tables(doc, "dependency");
  if (!deps) return;
  for (const Value& element : *deps) {
    const Value& t = entry(element);
    ModRequirement req;
    req.id = required_string(t, "id");
    // An absent version becomes "*". The text is stored without being parsed here.
    req.version = strict_string(t, "version", "*");
    if (!mod_id_valid(req.id)) fail("invalid dependency id");
    package.dependencies.push_back(std::move(req));
  }
}

void read_conflicts(const Value& doc, ModPackage& package) {
  package.conflicts = strict_strings(doc, "conflicts");
  // Catches a conflict listed twice. The comparison with package.id in the loop relies on the
  // header having filled the id before this function is called.
  std::set<std::string> seen;
  for (const std::string& id : package.conflicts)
    if (!mod_id_valid(id) || id == package.id || !seen.insert(id).second)
      fail("invalid, self-referential, or duplicate conflict id");
}

}  // namespace

// Fills the package from the top-level keys. Author links, the source URL and the channel are
// checked while they are read, so a manifest with both a bad channel and a bad id reports the
// channel; the remaining checks wait for the calls at the end.
void read_header(const Input& in, ModPackage& package) {
  const Value& doc = in.doc;
  const int64_t format = required_integer(doc, "format_version");
  // The range is tested on the 64-bit value, before the cast: 4294967297 would otherwise narrow to
  // 1 and pass. Later gates compare against the number stored here.
  if (format < 1 || format > kNewestFormatVersion) fail(gate_row(Gate::FormatVersion).message);
  package.format_version = static_cast<uint32_t>(format);

  package.id = required_string(doc, "id");
  package.version = required_string(doc, "version");
  package.name = required_string(doc, "name");
  package.author = strict_string(doc, "author", "");
  read_author_links(doc, package);
  package.description = strict_string(doc, "description", "");
  package.license = strict_string(doc, "license", "");
  package.source_name = strict_string(doc, "source_name", "");
  package.source_url = strict_string(doc, "source_url", "");
  if (!package.source_url.empty()) {
    if (!web_address(package.source_url)) fail("source URL must use http or https");
    if (package.source_name.empty()) package.source_name = "Project page";
  }
  package.resolver = strict_string(doc, "resolver", "declarative");
  package.save_compatibility = strict_string(doc, "save_compatibility", "shared");
  // Without the key, package.channel keeps the value it came in with. A channel that is not a
  // string throws the library's type error instead of this message.
  if (has(doc, "channel") && !mod_channel_from_name(strict_string(doc, "channel", ""), package.channel))
    fail("channel must be stable, experimental or developer");
  package.root = in.path.parent_path();

  // Identity goes first, so the conflicts are compared with an id already known to be valid.
  check_identity(package);
  read_targets(doc, package);
  read_dependencies(doc, package);
  read_conflicts(doc, package);
}

}  // namespace CorvaneV4::manifest
