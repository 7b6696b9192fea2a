// The plan commit (see mod_commit.h). Working values live in one Commit
// record until the publish step, which cannot fail; nothing before it
// changes the runtime's state except the error text, the launcher's preview
// after a failed resolution, the launcher flag, the virtual-disc state
// dropped when the mounted disc changed under it, and state.toml once saved.
#include "mods/runtime/mod_commit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>

#include "config/input_file.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/derived_disc.h"
#include "mods/runtime/disc_identity.h"
#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/hd/texture_pack_registry.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/native/native_session.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/image/iso_reader.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

using SectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

// Upper limit for the boot file. The size comes from the disc's directory entry, so it is tested
// before a buffer of that size is allocated.
constexpr uint32_t kMaxBootFileBytes = 8388608;

// An early return or an exception destroys this record together with the open reader, which is how
// a failed commit leaves the active plan standing.
struct Commit {
  DiscPathResolution mounted;
  std::unique_ptr<PS1::ISOReader> reader;
  std::string identity;
  std::string exe_sha256;
  ModResolution plan;
  ModVirtualDisc virtual_disc;
  fs::path derived;
  // Sector number to positions in plan.writes or plan.overlays. Positions, unlike pointers,
  // survive the move of the plan into the runtime state, but they fit only that plan, so both must
  // be published together.
  SectorIndex raw_patches, user_patches, raw_overlays, user_overlays;
};

// Returns false so that a failing step can end with a single return statement, and accepts a null
// `error`.
bool fail(ModRuntimeState& s, std::string* error, const std::string& text) {
  s.last_error = text;
  if (error) *error = text;
  return false;
}

// The boot file SYSTEM.CNF names after "cdrom:", without folders or the
// version suffix; empty when there is none.
std::string boot_file_name(const std::string& cnf) {
  std::string lower(cnf);
  // Lowering byte by byte keeps the length, so a position found in the copy fits the original,
  // from which the name is taken with its case intact. "BOOT = cdrom:\DIR\GAME.EXE;1" gives
  // "GAME.EXE".
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  size_t at = lower.find("cdrom:");
  if (at == std::string::npos) return {};
  at += 6;
  while (at < cnf.size() && (cnf[at] == '\\' || cnf[at] == '/')) ++at;
  std::string name;
  for (; at < cnf.size() && name.size() < 64; ++at) {
    const char c = cnf[at];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    name += c;
  }
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The digest of the disc's boot executable, or `fallback` when it cannot be
// found or read whole.
std::string boot_exe_digest(PS1::ISOReader& reader, const std::string& fallback) {
  std::string cnf(2047, '\0');
  // The buffer shrinks to the bytes actually read, so a missing or unreadable file becomes an
  // empty text and takes the fallback.
  cnf.resize(reader.ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t*>(cnf.data()), cnf.size()));
  if (cnf.empty()) return fallback;
  const std::string name = boot_file_name(cnf);
  PS1::ISOFileEntry file;
  if (name.empty() || !reader.FindFile(name, file) || file.is_directory || file.size == 0 ||
      file.size > kMaxBootFileBytes)
    return fallback;
  std::vector<uint8_t> bytes(file.size);
  // A short read would give the digest of a truncated executable, so it counts as a failure.
  if (reader.ReadFile(name, bytes.data(), bytes.size()) != bytes.size()) return fallback;
  return mod_sha256_hex(bytes);
}

// Hashes the stock bytes [start, start + length) of an overlay's view.
bool stock_range_digest(const fs::path& disc, const ModResolution::Overlay& o, std::string& digest, std::string& error) {
  // The offset counts bytes in the overlay's own view: whole raw sectors for DiscRaw, user data
  // only otherwise. The two branches below translate it to what the image holds.
  const uint64_t start = uint64_t(o.offset), length = o.payload.size();
  const bool raw = o.target == ModPatchTarget::DiscRaw;
  PsxSha256Context sha;
  psx_sha256_init(&sha);
  std::string ext = disc.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".chd") {
    PS1::ISOReader chd;
    if (!chd.Open(disc)) return (error = "cannot open stock CHD range: " + disc.string()), false;
    const uint32_t unit = raw ? PS1::kRawSectorBytes : PS1::kUserSectorBytes;
    uint8_t sector[PS1::kRawSectorBytes];
    for (uint64_t pos = start, rest = length; rest > 0;) {
      const uint64_t lba = pos / unit;
      // The sector is tested at 64 bits before the cast, so a large offset cannot wrap round to a
      // low sector.
      if (lba >= chd.GetSectorCount()) return (error = "overlay expected range exceeds stock CHD"), false;
      if (!(raw ? chd.ReadRawSector(uint32_t(lba), sector) : chd.ReadSector(uint32_t(lba), sector)))
        return (error = "cannot decode stock CHD overlay range"), false;
      // Takes what is left of the current sector or of the range, whichever is smaller. After the
      // first piece the position lies on a sector boundary.
      const uint64_t piece = std::min<uint64_t>(rest, unit - pos % unit);
      psx_sha256_update(&sha, sector + pos % unit, piece);
      pos += piece;
      rest -= piece;
    }
    digest = sha256_final_hex(sha);
    return true;
  }
  const fs::path source = mod_stock_image_source(disc, &error);
  if (source.empty()) return false;
  InputFile opened;
  const std::unique_ptr<FILE, int (*)(FILE*)> in(open_input_stream(source.c_str(), &opened, InputFileKind::disc_image),
                                                 std::fclose);
  if (!in) return (error = "cannot open stock image range: " + source.string()), false;
  const uint64_t file_size = opened.size;
  // User data of an image of raw sectors lies at byte 24 of each sector.
  const bool raw_image = !raw && file_size > 0 && file_size % PS1::kRawSectorBytes == 0;
  std::vector<char> buffer(PS1::kUserSectorBytes);
  for (uint64_t pos = start, rest = length; rest > 0;) {
    uint64_t offset = pos, piece = std::min<uint64_t>(rest, PS1::kUserSectorBytes);
    if (raw_image) {
      // With 2048 user bytes in 2352-byte raw sectors, position 5000 is byte 904 of sector 2, so
      // the read starts at 2 * 2352 + 24 + 904 = 5632 and covers at most 2048 - 904 = 1144 bytes
      // before the next header.
      offset = pos / PS1::kUserSectorBytes * PS1::kRawSectorBytes + 24 + pos % PS1::kUserSectorBytes;
      piece = std::min<uint64_t>(rest, PS1::kUserSectorBytes - pos % PS1::kUserSectorBytes);
    }
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    if (offset > file_size || file_size - offset < piece) return (error = "overlay expected range exceeds stock image"), false;
    if (fseeko(in.get(), off_t(offset), SEEK_SET) != 0 || std::fread(buffer.data(), 1, piece, in.get()) != piece)
      return (error = "cannot read stock image overlay range"), false;
    psx_sha256_update(&sha, buffer.data(), piece);
    pos += piece;
    rest -= piece;
  }
  digest = sha256_final_hex(sha);
  return true;
}

bool check_overlays(const fs::path& disc, const ModResolution& plan, std::string& error) {
  for (const auto& o : plan.overlays) {
    if (o.expected_sha256.empty()) continue;
    std::string digest;
    if (!stock_range_digest(disc, o, digest, error) && !error.empty()) return false;
    // A failure that came without an error text leaves the digest empty and is reported here as a
    // mismatch.
    if (digest.empty() || digest != o.expected_sha256) {
      error = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
      return false;
    }
  }
  return true;
}

bool compose_indexed_files(Commit& c, std::string& error) {
  ModResolution& p = c.plan;
  const bool disc_writes = std::any_of(p.writes.begin(), p.writes.end(),
                                       [](const auto& w) { return w.target != ModPatchTarget::MainExe; });
  if (disc_writes || !p.overlays.empty() || !p.derived_discs.empty())
    return (error = "indexed-file plans cannot be combined with disc patches, overlays, or derived discs"), false;
  // Reading the first entry requires at least one indexed file, which commit() checks before
  // calling.
  const std::string& format = p.indexed_files.front().format;
  for (const auto& f : p.indexed_files)
    if (f.format != format) return (error = "more than one indexed-file format is active"), false;
  const auto& handlers = mod_indexed_file_handlers();
  const auto handler = handlers.find(format);
  if (handler == handlers.end()) return (error = "indexed-file handler is unavailable: " + format), false;
  if (!c.reader) return (error = "cannot open stock disc for indexed-file resolution"), false;
  const uint32_t stock_sectors = c.reader->GetSectorCount();
  if (!mod_virtual_disc_extensible(*c.reader, &error)) return false;
  std::string text;
  if (!handler->second(*c.reader, p.indexed_files, stock_sectors, c.virtual_disc, &text))
    return (error = text.empty() ? "indexed-file handler failed: " + format : text), false;
  if (!mod_virtual_disc_valid(c.virtual_disc, stock_sectors, &error)) return false;
  // The virtual disc becomes part of the plan's identity, so the digest is changed only after the
  // layout has been validated.
  p.digest = mod_virtual_disc_identity(p.digest, c.virtual_disc);
  // The handler has used the payloads by now. Swapping them out here keeps them from being copied
  // into the preview and held for the run.
  for (auto& f : p.indexed_files) ModBytes().swap(f.payload);
  return true;
}

void build_indexes(Commit& c) {
  const ModResolution& p = c.plan;
  for (uint64_t i = 0; i < p.writes.size(); ++i) {
    const auto& w = p.writes[i];
    if (w.target == ModPatchTarget::DiscRaw) c.raw_patches[uint32_t(w.address / PS1::kRawSectorBytes)].push_back(i);
    if (w.target == ModPatchTarget::DiscUser) c.user_patches[uint32_t(w.address / PS1::kUserSectorBytes)].push_back(i);
  }
  for (uint64_t j = 0; j < p.overlays.size(); ++j) {
    const auto& o = p.overlays[j];
    // An empty payload has no last byte; the "- 1" in the range below would point before its
    // start.
    if (o.payload.empty()) continue;
    const bool raw = o.target == ModPatchTarget::DiscRaw;
    const uint64_t unit = raw ? PS1::kRawSectorBytes : PS1::kUserSectorBytes;
    SectorIndex& index = raw ? c.raw_overlays : c.user_overlays;
    // An overlay is listed under each sector it touches. With 2048-byte units, offset 2000 and 100
    // bytes end at byte 2099, giving keys 0 and 1. Lists stay in plan order because j only rises.
    for (uint64_t key = o.offset / unit; key <= (o.offset + o.payload.size() - 1) / unit; ++key)
      index[uint32_t(key)].push_back(j);
  }
}

// Step 4: a virtual-disc plan cannot outlive the disc it was composed from.
void drop_virtual_disc(ModRuntimeState& s) {
  s.raw_patch_index.clear();
  s.user_patch_index.clear();
  s.raw_overlay_index.clear();
  s.user_overlay_index.clear();
  s.virtual_disc = ModVirtualDisc{};
  s.verified_disc.reset();
  s.lent_disc = nullptr;
  s.verified_disc_path.clear();
  s.virtual_disc_active = false;
  s.disc_patches_enabled = false;
}

void publish(ModRuntimeState& s, const fs::path& disc, Commit& c, ModResolution&& preview, fs::path verified) {
  // Read before the plan is moved out of the record below.
  const bool virtual_disc = !c.plan.indexed_files.empty();
  s.disc_path = disc;
  s.disc_sha256 = std::move(c.identity);
  s.exe_sha256 = std::move(c.exe_sha256);
  s.active = std::move(c.plan);
  s.preview = std::move(preview);
  s.raw_patch_index = std::move(c.raw_patches);
  s.user_patch_index = std::move(c.user_patches);
  s.raw_overlay_index = std::move(c.raw_overlays);
  s.user_overlay_index = std::move(c.user_overlays);
  s.effective_disc_path = std::move(c.derived);
  s.virtual_disc = std::move(c.virtual_disc);
  s.verified_disc_path = std::move(verified);
  // Only a virtual disc keeps the stock reader open; otherwise it closes with the Commit record.
  s.verified_disc = virtual_disc ? std::move(c.reader) : nullptr;
  s.lent_disc = nullptr;
  s.virtual_disc_active = virtual_disc;
  s.writes_decided = s.writes_applied = false;
  s.disc_overlay_disabled = false;
  s.last_error.clear();
  // Comes last, when the new plan and its cleared write flags are in place.
  mod_runtime_arm_entry_writes();
}

bool commit(ModRuntimeState& s, const fs::path& disc, std::string* error) {
  // The flag is good for one use: the commit that follows a launcher commit of the same disc is
  // skipped, and the one after that runs in full.
  if (s.launcher_committed) {
    s.launcher_committed = false;
    // Both paths are resolved first, so the comparison is between image files and not between the
    // paths as given.
    if (mod_same_disc_file(resolve_disc_path(s.disc_path).image, resolve_disc_path(disc).image)) {
      if (error) error->clear();
      return true;
    }
  }
  Commit c;
  std::string text;
  if (!mod_open_mounted_disc(disc, c.mounted, c.reader, c.identity, &text)) return fail(s, error, text);
  if (s.virtual_disc_active && c.identity != s.disc_sha256) drop_virtual_disc(s);

  // Without a reader the digest already in the state is kept, and it also serves as the fallback
  // when the boot file cannot be hashed.
  c.exe_sha256 = c.reader ? boot_exe_digest(*c.reader, s.exe_sha256) : s.exe_sha256;
  c.plan = s.manager.resolve(s.game_id, c.exe_sha256, c.identity);
  if (!c.plan.ok) {
    // The failed plan goes to the preview so the launcher can show its diagnostics, while the
    // active plan stays.
    s.preview = c.plan;
    std::string joined;
    for (size_t i = 0; i < c.plan.errors.size(); ++i) joined += (i ? "\n" : "") + c.plan.errors[i];
    return fail(s, error, joined);
  }
  if (!check_overlays(disc, c.plan, text)) return fail(s, error, text);
  if (!c.plan.indexed_files.empty() && !compose_indexed_files(c, text)) return fail(s, error, text);
  if (!mod_prepare_derived_disc(s, c.plan, disc, c.derived, &text)) return fail(s, error, text);
  build_indexes(c);
  // Copied while the record still owns the plan, because publish() moves it away.
  ModResolution preview = c.plan;
  fs::path verified = c.plan.indexed_files.empty() ? fs::path() : c.mounted.image;
  if (!s.manager.save_state(&text)) return fail(s, error, text);
  if (!mod_native_prepare(c.plan, &text)) return fail(s, error, text);
  publish(s, disc, c, std::move(preview), std::move(verified));
  return true;
}

}  // namespace

bool mod_runtime_commit(const fs::path& disc, std::string* error) {
  // Runs ahead of the initialised test, so texture packs apply without a mod runtime, and the null
  // argument means a failure here does not stop the commit.
  hd_texture_packs_activate(nullptr);
  ModRuntimeState& s = mod_runtime_state();
  if (!s.initialized) return true;
  try {
    return commit(s, disc, error);
  } catch (const std::exception& e) {
    return fail(s, error, std::string("cannot commit mod plan: ") + e.what());
  }
}

}  // namespace CorvaneV4

bool mod_runtime_commit_from_launcher(const char* disc) {
  using namespace CorvaneV4;
  std::string error;
  const bool ok = mod_runtime_commit(disc ? fs::path(disc) : fs::path(), &error);
  ModRuntimeState& s = mod_runtime_state();
  if (ok) {
    // Set after the commit, since commit() clears the flag when it starts. The next commit of this
    // disc then finds the work done.
    s.launcher_committed = true;
    s.last_error.clear();
  } else {
    s.last_error = error;
  }
  return ok;
}
