// How code overlays get their code: the overlay loader's switches, probes
// and dumps, the capture store and auto-capture, the autocompile worker
// behind the code provider, the vsync-query HLE, the data-shard recorder, a
// dump of modified guest RAM to files, and the fixed answers for the
// on-screen debug overlay this system does not have.
#include <algorithm>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/output_files.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/overlays/data_shards.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/overlay_services.h"
#include "runtime/core/overlays/overlay_shadow.h"
#include "runtime/core/overlay_static.h"
#include "runtime/core/kernel/vsync_query_hle.h"

// The overlay loader, its code providers and the recorders come with the
// translated game: a program without them (the runtime's own tests) links
// the debug server all the same, so they are reached through weak
// references and answer zeros there.
#pragma weak overlay_loader_rescan
#pragma weak overlay_loader_set_native_exec
#pragma weak overlay_loader_native_block_clear
#pragma weak overlay_loader_native_block_add
#pragma weak overlay_loader_native_block_list
#pragma weak overlay_loader_native_block_hits
#pragma weak overlay_loader_cps_probe_set
#pragma weak overlay_loader_cps_probe_get
#pragma weak overlay_loader_set_diff_mode
#pragma weak overlay_loader_set_irq_suppress
#pragma weak overlay_loader_get_irq_suppress
#pragma weak overlay_loader_dump_shadow_detail
#pragma weak overlay_loader_dump_shadow
#pragma weak overlay_loader_write_fp_file
#pragma weak overlay_loader_dump_native_ring
#pragma weak overlay_loader_dump_candidates
#pragma weak overlay_loader_dump_lazy_at
#pragma weak overlay_loader_dump_candidates_at
#pragma weak overlay_loader_get_status
#pragma weak overlay_loader_last_msg
#pragma weak overlay_loader_get_counters
#pragma weak overlay_loader_registered_count
#pragma weak overlay_loader_get_reload_debug
#pragma weak overlay_loader_gen_fastpath
#pragma weak overlay_loader_range_link_count
#pragma weak overlay_loader_range_index_overflow
#pragma weak overlay_loader_lazy_manifest_count
#pragma weak overlay_loader_lazy_manifest_overflow
#pragma weak overlay_loader_candidate_overflow
#pragma weak overlay_loader_pair_aliases
#pragma weak psx_overlay_static_get_stats
#pragma weak psx_overlay_static_image_get_stats
#pragma weak overlay_loader_static_match_stats
#pragma weak overlay_capture_write_json
#pragma weak overlay_capture_count
#pragma weak code_provider_active
#pragma weak overlay_autocapture_get_status
#pragma weak overlay_autocapture_get_futility
#pragma weak overlay_autocapture_last_insns_delta
#pragma weak overlay_autocapture_gate_name
#pragma weak overlay_autocapture_ms_since_sample
#pragma weak overlay_autocapture_get_gates
#pragma weak autocompile_status_json
#pragma weak psx_vsync_query_hle_set_enabled
#pragma weak psx_vsync_query_hle_set_horizon_enabled
#pragma weak psx_vsync_query_hle_set_extra_horizon_enabled
#pragma weak psx_vsync_query_hle_stats_json
#pragma weak ds_set_enabled
#pragma weak ds_stats_json

namespace {

using ull = unsigned long long;

// f(args), or a zero result where f is not linked.
template <typename F, typename... A>
auto call(F* f, A... args) -> decltype(f(args...)) {
  // A weak function that was not linked has a null address, so the test skips the call and returns
  // the value-initialised result: 0 for a number, a null pointer for a pointer, nothing for void.
  // The arguments are untouched in that case, which is why callers set their output variables to
  // zero before passing their addresses.
  if (!f) return decltype(f(args...))();
  return f(args...);
}

// Serves both as the size of the address array and as the upper bound of the count read back. Each
// address takes at most 13 characters in the reply, comma and quotes included, so 64 of them need
// 832 bytes of the 2048-byte block.
constexpr int kBlockedMax = 64;

// A loader dump into its block, embedded in {"id":..,"ok":true,"<member>":..}.
void send_dump(int32_t id, const char* member, size_t bytes, int32_t (*dump)(char*, int32_t)) {
  DebugTextBlock block(bytes);
  if (!block.text) return debug_reply_error(id, "oom");
  // Starting from an empty string lets the reply tell "nothing written" from a real dump,
  // including when the dump function is not linked.
  block.text[0] = '\0';
  if (dump) dump(block.text, int32_t(bytes));
  // Bounds the string whatever the dump left in the last byte, so formatting the reply cannot run
  // past the block.
  block.text[bytes - 1] = '\0';
  // The dump goes in unquoted and unescaped, so it has to be a complete JSON value by itself; an
  // empty one becomes null to keep the reply parseable.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}\n", id, member, block.text[0] ? block.text : "null");
}

// The members a stats writer puts between the reply's braces.
void send_members(int32_t id, size_t bytes, int (*write)(char*, size_t)) {
  DebugTextBlock block(bytes);
  if (!block.text) return debug_reply_error(id, "oom");
  block.text[0] = '\0';
  // The writer supplies bare members such as "a":1, without braces or a leading comma.
  if (write) write(block.text, bytes);
  block.text[bytes - 1] = '\0';
  // The comma depends on the writer having produced something: with "a":1 the reply reads
  // {"id":7,"ok":true,"a":1}, and with nothing it closes right after true.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, block.text[0] ? "," : "", block.text);
}

}  // namespace

// ---- Loader switches and probes --------------------------------------------

void debug_cmd_overlay_rescan(int32_t id, const char*) {
  call(overlay_loader_rescan);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// The value in the reply is the one just requested, not one read back from the loader, so it reads
// 1 in a program without the loader as well. The off command and the diff_mode pair answer in the
// same way.
void debug_cmd_overlay_native_on(int32_t id, const char*) {
  call(overlay_loader_set_native_exec, 1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void debug_cmd_overlay_native_off(int32_t id, const char*) {
  call(overlay_loader_set_native_exec, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

// One command covers three uses: clear empties the list, addr adds an entry, and a request with
// neither only reports. The list is read after both changes, so the reply shows their effect.
void debug_cmd_overlay_native_block(int32_t id, const char* line) {
  const bool clear = debug_arg_int(line, "clear", 0) != 0;
  uint32_t address = 0;
  const bool add = debug_arg_hex(line, "addr", &address);
  // Clearing comes before adding, so a request with both replaces the list; the other order would
  // wipe the address just added.
  if (clear) call(overlay_loader_native_block_clear);
  if (add) call(overlay_loader_native_block_add, address);
  uint32_t blocked[kBlockedMax];
  // The array is not initialised, so only the entries counted here may be read. The clamp turns a
  // negative count into 0 and keeps a larger one within the 64 slots.
  const int count = std::clamp(call(overlay_loader_native_block_list, blocked, kBlockedMax), 0, kBlockedMax);
  DebugTextBlock b(2048);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
        ull(call(overlay_loader_native_block_hits)));
  for (int i = 0; i < count; ++i) b.add("%s\"0x%08X\"", i ? "," : "", blocked[i]);
  b.add("]}\n");
  debug_server_send_line(b.text);
}

// With addr the probe is moved first and then read, so the reply already carries the new address;
// without addr the command only reads the current results.
void debug_cmd_overlay_cps_probe(int32_t id, const char* line) {
  uint32_t address = 0;
  if (debug_arg_hex(line, "addr", &address)) call(overlay_loader_cps_probe_set, address);
  uint32_t probe = 0, chosen = 0, covering_count = 0;
  uint64_t hits = 0;
  int32_t covering = 0, ranges = 0, validation = 0, outcome = 0;
  // The outputs are positional and their local names differ from the reply's keys: covering is
  // sent as ci, ranges as chosen_nranges, covering_count as cands_in_range and validation as
  // crc_matched. Keep the two orders in step when either list changes.
  call(overlay_loader_cps_probe_get, &probe, &hits, &chosen, &covering, &ranges, &validation, &outcome, &covering_count);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
      "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
      id, probe, ull(hits), chosen, covering, ranges, int32_t(covering_count), validation, outcome);
}

void debug_cmd_overlay_diff_on(int32_t id, const char*) {
  call(overlay_loader_set_diff_mode, 1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void debug_cmd_overlay_diff_off(int32_t id, const char*) {
  call(overlay_loader_set_diff_mode, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void debug_cmd_overlay_irq_suppress_on(int32_t id, const char*) {
  // The second argument is the rate-limit figure. Zero is sent only from here and from the off
  // command, since overlay_irq_ratelimit raises its own figure to at least 1.
  call(overlay_loader_set_irq_suppress, 1, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void debug_cmd_overlay_irq_ratelimit(int32_t id, const char* line) {
  int32_t n = debug_arg_int(line, "n", 1);
  // A missing n already defaults to 1; zero and negative values are raised to it as well. Without
  // this, -1 would turn into 4294967295 in the unsigned cast below.
  if (n <= 0) n = 1;
  call(overlay_loader_set_irq_suppress, 1, uint32_t(n));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void debug_cmd_overlay_irq_suppress_off(int32_t id, const char*) {
  uint64_t suppressed = 0;
  // The count is fetched while suppression is still set, so was_suppressed does not depend on what
  // switching it off does to the counter.
  call(overlay_loader_get_irq_suppress, nullptr, nullptr, &suppressed);
  call(overlay_loader_set_irq_suppress, 0, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id, ull(suppressed));
}

// ---- Loader dumps ------------------------------------------------------------

void debug_cmd_overlay_shadow_detail(int32_t id, const char*) {
  send_dump(id, "detail", 8192, overlay_loader_dump_shadow_detail);
}

void debug_cmd_overlay_shadow_dump(int32_t id, const char*) {
  send_dump(id, "shadow", 262144, overlay_loader_dump_shadow);
}

// The file lies beneath the debug output folder: the loader is handed the
// name of the file already opened there, and a failed write removes a file
// this command created.
void debug_cmd_overlay_fp_dump(int32_t id, const char* line) {
  char path[512];
  const char* why = nullptr;
  if (!debug_output_path_arg(line, "path", "overlay_fp.json", path, sizeof path, &why))
    return debug_reply_error(id, why);
  // A path that comes back empty gets the same default name as a missing one.
  if (!path[0]) snprintf(path, sizeof path, "overlay_fp.json");
  char escaped[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(escaped, path);
  bool outside = false, created = false;
  // The two flags drive the error handling: outside selects the message for a refused path, and
  // created records whether the file is new and may be removed again.
  const int fd = debug_output_open_for_owner(path, &outside, &created);
  if (fd < 0) return debug_reply_error(id, outside ? DEBUG_OUTPUT_OUTSIDE : "cannot open file");
  char owner_path[32];
  // The loader takes a file name, not a descriptor, so the open descriptor is turned into a name
  // that leads back to the same file.
  debug_output_proc_path(fd, owner_path);
  const int32_t entries = int32_t(call(overlay_loader_write_fp_file, owner_path));
  // The descriptor must stay open until the loader has returned, because the name it was given
  // refers to this descriptor.
  close(fd);
  // Only a negative result is a failure. Zero entries is a normal answer, and also the one given
  // when the loader is not linked.
  if (entries < 0) {
    // A file that existed before the command is left in place, even though the write failed.
    if (created) debug_output_remove(path);
    return debug_reply_error(id, "cannot open file");
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, escaped, entries);
}

// Uses two blocks instead of send_dump: one of 2 MiB for the raw ring, and a second sized to what
// was actually written for the finished reply.
void debug_cmd_overlay_native_ring(int32_t id, const char*) {
  constexpr int32_t kRing = 2097152;
  DebugTextBlock ring(kRing);
  if (!ring.text) return debug_reply_error(id, "oom");
  const int32_t length = call(overlay_loader_dump_native_ring, ring.text, kRing);
  ring.text[kRing - 1] = '\0';
  // The extra 128 bytes hold the id, the fixed text around the ring and the terminator; a ring of
  // 1000 characters gets a block of 1128. A negative length needs room for the null reply alone.
  DebugTextBlock b(length < 0 ? 128 : size_t(length) + 128);
  if (!b.text) return debug_reply_error(id, "oom");
  // A program without the loader writes nothing: the ring is null then too.
  b.add("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, length < 0 || !ring.text[0] ? "null" : ring.text);
  debug_server_send_line(b.text);
}

// Three dumps share this reply. Without pc the general dump is taken and lazy is ignored; with pc,
// a nonzero lazy selects the lazy dump for that address and anything else the ordinary candidates
// there.
void debug_cmd_overlay_candidates(int32_t id, const char* line) {
  constexpr int32_t kCandidates = 65536;
  DebugTextBlock block(kCandidates);
  if (!block.text) return debug_reply_error(id, "oom");
  uint32_t pc = 0;
  const bool has_pc = debug_arg_hex(line, "pc", &pc);
  if (!has_pc)
    call(overlay_loader_dump_candidates, block.text, kCandidates);
  else if (debug_arg_int(line, "lazy", 0) != 0)
    call(overlay_loader_dump_lazy_at, pc, block.text, kCandidates);
  else
    call(overlay_loader_dump_candidates_at, pc, block.text, kCandidates);
  block.text[kCandidates - 1] = '\0';
  // An empty dump is sent as an empty list, where send_dump would send null.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, block.text[0] ? block.text : "[]");
}

// The cache folder, game id and last message are cut to the loader's own
// sizes and escaped whole for their JSON strings.
void debug_cmd_overlay_loader_status(int32_t id, const char*) {
  int active = 0, file_found = 0;
  int32_t registered = 0, checked_count = 0, region_total = 0;
  char cache_dir[512] = "", game_id[64] = "";
  // Eight slots, matching the capacity passed to the loader below. The number checked is returned
  // separately and is not assumed to stay within eight.
  uint32_t checked[8] = {}, last_crc = 0;
  call(overlay_loader_get_status, &active, &registered, &region_total, cache_dir, sizeof cache_dir, game_id, sizeof game_id,
                            checked, 8, &checked_count, &last_crc, &file_found);
  char message[512];
  const char* last = call(overlay_loader_last_msg);
  // The message pointer is null when the loader is not linked, and a null must not reach %s.
  // Copying also cuts long text to 511 characters before it is escaped.
  snprintf(message, sizeof message, "%s", last ? last : "");
  char cache_json[DEBUG_JSON_ESCAPE_BYTES], game_json[DEBUG_JSON_ESCAPE_BYTES], message_json[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(cache_json, cache_dir);
  debug_json_escape(game_json, game_id);
  debug_json_escape(message_json, message);

  DebugTextBlock b(8192);
  if (!b.text) return debug_reply_error(id, "oom");
  // The object is left open here: the later additions each begin with a comma, and only the static
  // counters at the end supply the closing brace. New members therefore belong between the two.
  b.add("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
        "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
        id, active, registered, region_total, last_crc, file_found, cache_json, game_json, message_json);
  // The checked member is left out entirely when there is nothing to list. With a count of 11, the
  // first 8 values are printed.
  if (checked_count > 0) {
    b.add(",\"checked\":[");
    for (int32_t i = 0; i < std::min(checked_count, 8); ++i) b.add("%s\"0x%08X\"", i ? "," : "", checked[i]);
    b.add("]");
  }

  uint64_t loads = 0, invalidations = 0, unregistered = 0, native = 0, fallback = 0, stale = 0, revalidations = 0;
  uint32_t write_pc = 0, write_addr = 0, write_size = 0;
  call(overlay_loader_get_counters, &loads, &invalidations, &unregistered, &native, &fallback, &stale, &write_pc,
                              &write_addr, &write_size, nullptr, &revalidations);
  // The load, invalidation, revalidation and unregistered counts are narrowed to 32 bits and wrap
  // past 4294967295, while the dispatch and stale counts keep their full 64 bits.
  b.add(",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
        "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        call(overlay_loader_registered_count), unsigned(loads), unsigned(invalidations), unsigned(revalidations),
        unsigned(unregistered), ull(native), ull(fallback), ull(stale), write_pc, write_addr, write_size);

  int32_t r0_valid = 0, r0_fn_lo = 0;
  uint64_t r0_writes = 0, r0_fn_hi = 0, reval_attempts = 0, reval_miss = 0;
  uint32_t r0_crc = 0, reval_crc = 0;
  call(overlay_loader_get_reload_debug, &r0_valid, &r0_writes, &r0_fn_lo, &r0_fn_hi, &r0_crc, &reval_attempts, &reval_miss,
                                  &reval_crc);
  // r0_fn_lo and r0_fn_hi arrive as a signed 32-bit and an unsigned 64-bit value; the casts make
  // both fit %08X, so only the low 32 bits of r0_fn_hi are shown.
  b.add(",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
        "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
        "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu",
        r0_valid, unsigned(r0_writes), uint32_t(r0_fn_lo), uint32_t(r0_fn_hi), r0_crc, unsigned(reval_attempts),
        unsigned(reval_miss), reval_crc, ull(call(overlay_loader_gen_fastpath)), call(overlay_loader_range_link_count),
        call(overlay_loader_range_index_overflow), call(overlay_loader_lazy_manifest_count),
        call(overlay_loader_lazy_manifest_overflow), ull(call(overlay_loader_candidate_overflow)),
        ull(call(overlay_loader_pair_aliases)));

  uint64_t defer = 0, delivery = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
  // Called directly and not through call(): this function is not among the weak references, so
  // each program that links this code must provide it. The two image_warm globals below are needed
  // in the same way.
  psx_interrupt_delivery_diag(&defer, &delivery, &none, &sr, &cooldown, &nested);
  b.add(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
        "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
        ull(defer), ull(delivery), ull(none), ull(sr), ull(cooldown), ull(nested));
  b.add(",\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld", long(g_overlay_image_warm_loaded),
        long(g_overlay_image_warm_pending));

  uint64_t checks = 0, hits = 0, variant = 0, address = 0, image_checks = 0, image_hits = 0, image_misses = 0;
  uint64_t rehashes = 0, crc_misses = 0, fastpath = 0;
  call(psx_overlay_static_get_stats, &checks, &hits, &variant, &address);
  call(psx_overlay_static_image_get_stats, &image_checks, &image_hits, &image_misses);
  call(overlay_loader_static_match_stats, &rehashes, &crc_misses, &fastpath);
  b.add(",\"static_checks\":%llu,\"static_hits\":%llu,\"static_variant_misses\":%llu,\"static_address_misses\":%llu,"
        "\"static_image_checks\":%llu,\"static_image_hits\":%llu,\"static_image_misses\":%llu,"
        "\"static_rehashes\":%llu,\"static_crc_misses\":%llu,\"static_gen_fastpath\":%llu}\n",
        ull(checks), ull(hits), ull(variant), ull(address), ull(image_checks), ull(image_hits), ull(image_misses),
        ull(rehashes), ull(crc_misses), ull(fastpath));
  debug_server_send_line(b.text);
}

// ---- Capture, autocompile and other code providers ------------------------

void debug_cmd_overlay_capture_dump(int32_t id, const char*) {
  call(overlay_capture_write_json);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, call(overlay_capture_count));
}

void debug_cmd_autocompile_run(int32_t id, const char*) {
  // The provider may be null, and so may its request function or its name. Each is tested on its
  // own, so a provider without a request function still reports its name, with started as 0.
  const PsxCodeProvider* provider = call(code_provider_active);
  const int started = provider && provider->request ? provider->request() : 0;
  char name[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(name, provider && provider->name ? provider->name : "");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}

// Gathers auto-capture's counters, its futility back-off, its gate states and the compile worker's
// own status into a single reply.
void debug_cmd_autocompile_status(int32_t id, const char*) {
  uint32_t enabled = 0, triggers = 0, backoff = 0, futile = 0;
  uint64_t pressure = 0;
  call(overlay_autocapture_get_status, &enabled, &triggers, &pressure);
  call(overlay_autocapture_get_futility, &backoff, &futile);
  const uint64_t since = call(overlay_autocapture_ms_since_sample);
  uint32_t capture_active = 0, write_state = 0, job_pending = 0, job_attempts = 0, provider_pending = 0;
  uint32_t provider_attempts = 0;
  call(overlay_autocapture_get_gates, &capture_active, &write_state, &job_pending, &job_attempts, &provider_pending,
                                &provider_attempts);
  // Auto-capture is wedged when it is on but has not sampled for 30 s.
  const int wedged = enabled && since > 30000 ? 1 : 0;
  char compile[4096];
  if (call(autocompile_status_json, compile, sizeof compile) < 0 || !compile[0]) snprintf(compile, sizeof compile, "{}");
  compile[sizeof compile - 1] = '\0';
  char gate[DEBUG_JSON_ESCAPE_BYTES];
  const char* gate_name = call(overlay_autocapture_gate_name);
  debug_json_escape(gate, gate_name ? gate_name : "");
  // The gate name is quoted text and so was escaped, while compile is already a JSON object and
  // goes in as it is; escaping it would break the nesting.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
      "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
      "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
      "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}\n",
      id, int(enabled), triggers, futile, backoff, ull(pressure), ull(call(overlay_autocapture_last_insns_delta)), wedged,
      gate, ull(since), int(capture_active), int(write_state), int(job_pending), job_attempts, int(provider_pending),
      provider_attempts, compile);
}

// Each switch defaults to -1, meaning leave it alone, and values other than 0 and 1 are ignored
// too. A request without arguments is therefore a plain query, and the statistics are written
// after any change.
void debug_cmd_vsync_query_hle(int32_t id, const char* line) {
  const int32_t enable = debug_arg_int(line, "enable", -1);
  const int32_t horizon = debug_arg_int(line, "horizon", -1);
  const int32_t extra = debug_arg_int(line, "extra", -1);
  if (enable == 0 || enable == 1) call(psx_vsync_query_hle_set_enabled, enable);
  if (horizon == 0 || horizon == 1) call(psx_vsync_query_hle_set_horizon_enabled, horizon);
  if (extra == 0 || extra == 1) call(psx_vsync_query_hle_set_extra_horizon_enabled, extra);
  send_members(id, 512, psx_vsync_query_hle_stats_json);
}

// Follows the vsync-query command: only 0 or 1 changes the recorder, and the statistics are sent
// in either case.
void debug_cmd_data_shards(int32_t id, const char* line) {
  const int32_t enable = debug_arg_int(line, "enable", -1);
  if (enable == 0 || enable == 1) call(ds_set_enabled, enable);
  send_members(id, 1024, ds_stats_json);
}

// Each run of modified pages from the first page on goes to a file named by
// the CRC-32 of its bytes, in a folder beneath the debug output folder; a
// folder or file that cannot be made or written ends the dump with an error.
// The reply lists the runs that fit in its block; the files are all written.
void debug_cmd_overlay_dump(int32_t id, const char* line) {
  constexpr uint32_t kPage = 4096;
  char lo[32] = "", dir[512] = "";
  // The default start is page 152 (0x98000 / 4096). An address given in lo is rounded down to its
  // page: 0xA0010 starts at page 160, the same as 0xA0000.
  uint32_t first = 0x98000 / kPage;
  // Left unset because it is read only after debug_arg_num has succeeded.
  uint64_t offset;
  // An empty lo keeps the default page.
  if (debug_arg_text(line, "lo", sizeof lo, lo) && lo[0] && debug_arg_num(line, "lo", &offset))
    first = uint32_t(offset >> 12);
  const char* why = nullptr;
  if (!debug_output_path_arg(line, "dir", "overlays", dir, sizeof dir, &why)) return debug_reply_error(id, why);
  if (!dir[0]) snprintf(dir, sizeof dir, "overlays");
  bool outside = false;
  const bool made = debug_output_make_folders(dir, &outside);
  // Tested before made, so a folder outside the output area gets its specific message and not the
  // general one.
  if (outside) return debug_reply_error(id, DEBUG_OUTPUT_OUTSIDE);
  if (!made) return debug_reply_error(id, "cannot create folder");

  DebugTextBlock b(65536);
  if (!b.text) return debug_reply_error(id, "oom");
  // The reply is built up as the files are written but sent only at the end, so an error midway
  // sends just the error and drops this text. Files already written stay on disk.
  b.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
  // The bitmap holds one bit per page, 32 to a word. The loops stop at whichever is smaller, this
  // or the RAM's own page count, so neither the bitmap nor RAM is read past its end.
  const uint32_t pages = dirty_ram_get_bitmap_word_count() * 32;
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t ram_pages = memory_get_ram_size() / kPage;
  int listed = 0;
  // Once set it stays set: a shorter region after one that did not fit is not listed either, so
  // the list is an unbroken beginning of the dump.
  bool full = false;
  // There is no step in the loop header: an unmodified page advances by one, and a modified one
  // jumps to the end of its run.
  for (uint32_t page = first; page < pages && page < ram_pages;) {
    // The shift binds tighter than the &, so this isolates one bit: page 152 is bit 24 of word 4.
    if (!(dirty_ram_get_bitmap_word(page / 32) >> (page % 32) & 1)) {
      ++page;
      continue;
    }
    // Ends up one past the last modified page. The bit for page itself is set, so the run holds at
    // least one page and its size is never zero.
    uint32_t end = page;
    while (end < pages && end < ram_pages && (dirty_ram_get_bitmap_word(end / 32) >> (end % 32) & 1)) ++end;
    // For modified pages 152 to 154, end is 155, giving offset 0x98000 and size 12288. The offset
    // counts from the start of RAM and is what the reply sends as addr.
    const uint32_t offset = page * kPage, size = (end - page) * kPage;
    // Since the name comes from the contents alone, two runs with identical bytes share one file,
    // and both entries in the reply point to it.
    const uint32_t crc = crc32_compute(ram + offset, size);
    char file[16], path[600];
    snprintf(file, sizeof file, "%08X.bin", crc);
    snprintf(path, sizeof path, "%s/%s", dir, file);
    FILE* f = debug_output_fopen(path, nullptr);
    const bool written = f && fwrite(ram + offset, 1, size, f) == size;
    // The order matters: fclose runs even after a short write, so the file is closed, and its
    // result is checked because buffered data may fail to reach the disk only at that point.
    if (!f || fclose(f) != 0 || !written) return debug_reply_error(id, "cannot write file");
    char region[128];
    const int n = snprintf(region, sizeof region, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                           listed ? "," : "", offset, size, crc, file);
    // Every region is written; the list takes them in order while they fit
    // with the closing text.
    full = full || b.length + size_t(n) + 4 > b.size;
    // The 4 bytes reserved in the test above are the closing bracket, brace, newline and
    // terminator. A region skipped here has already had its file written.
    if (!full) {
      b.add("%s", region);
      ++listed;
    }
    page = end;
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

// ---- The on-screen debug overlay (none in this system) --------------------

void debug_cmd_overlay_state(int32_t id, const char*) {
  // The word goes in without quotes, so clients receive a JSON boolean and not a string.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"visible\":%s}\n", id, "false");
}

void debug_cmd_overlay_capture_state(int32_t id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"visible\":%s,\"want_capture_keyboard\":%s,\"swallow_keyboard\":%s}\n", id, "false",
      "false", "false");
}

// The request is accepted for compatibility of the reply's shape, but the on argument changes
// nothing: force_capture is 0 whatever was asked.
void debug_cmd_overlay_force_capture(int32_t id, const char* line) {
  (void)debug_arg_int(line, "on", -1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"force_capture\":%d}\n", id, 0);
}
