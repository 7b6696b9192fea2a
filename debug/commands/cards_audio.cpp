// Memory cards and the sound path: the card images and their buffers, the
// SPU's registers, voices, RAM and newest event, and the audio trace's newest
// event and WAV dump. The SPU and audio commands answer failures with the
// member "err".
#include <algorithm>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/output_files.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "host/audio/audio_pump.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/spu/spu.h"

// The host's audio output lives in the host's audio library, which the debug
// server does not link (the host program does): a weak reference, null in a
// program without it, whose output record then reads inactive.
#pragma weak psx_audio_out_stats

namespace {

using ull = unsigned long long;

// The size of one card image, 128 KiB, which bounds both offset and length in the buffer dump.
constexpr int32_t kCardBytes = 131072;


// The text goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters.
void reply_err(int32_t id, const char* text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text); }

char printable(uint8_t c) { return c >= 0x20 && c <= 0x7E ? char(c) : '?'; }

const char* spu_event_name(uint8_t kind) {
  switch (kind) {
    case 1: return "KEYON";
    case 2: return "KEYOFF";
    case 3: return "END_STOP";
    case 4: return "END_LOOP";
    case 5: return "IRQ";
    default: return "?";
  }
}

// The kind is the index into the table, so the order of the names is fixed and the bound of 10 has
// to follow the last entry. Larger kinds read as "?".
const char* audio_event_name(uint16_t kind) {
  static const char* const names[] = {"?",    "REG",     "RENDER",  "SKIP",   "UNDERRUN", "MUTE",
                                      "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
  return kind <= 10 ? names[kind] : "?";
}

}  // namespace

// Reports both slots in one object. The locals start as zero and null for each slot, so nothing
// carries over from slot 0 to slot 1.
void debug_cmd_mc_status(int32_t id, const char*) {
  // Sized for two escaped paths at their full length plus 512 bytes for the other members.
  DebugTextBlock b(2 * DEBUG_JSON_ESCAPE_BYTES + 512);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true", id);
  for (int slot = 0; slot < 2; ++slot) {
    const char* path = nullptr;
    uint8_t magic[2] = {0, 0};
    int32_t present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    char escaped[DEBUG_JSON_ESCAPE_BYTES];
    // A host path can hold quotes or backslashes, which would end or corrupt the JSON string if
    // copied as they are. A null path is shown as empty text.
    debug_json_escape(escaped, path ? path : "");
    b.add(",\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%c%c\",\"magic_hex\":\"%02X%02X\"}", slot,
          present ? "true" : "false", dirty ? "true" : "false", escaped, printable(magic[0]), printable(magic[1]),
          unsigned(magic[0]), unsigned(magic[1]));
  }
  b.add("}");
  debug_server_send_line(b.text);
}

// Checks the arguments in the order slot, offset, length, then reads into one block and prints the
// hex from a second one twice as large.
void debug_cmd_card_buffer_dump(int32_t id, const char* line) {
  const int32_t slot = debug_arg_int(line, "slot", 0);
  const int32_t offset = debug_arg_int(line, "offset", 0);
  int32_t len = debug_arg_int(line, "len", 256);
  if (slot != 0 && slot != 1) return debug_reply_error(id, "bad slot");
  // An offset equal to the card size passes this test. The length then shrinks to 0, the read is
  // skipped and the command ends with the read error.
  if (offset < 0 || offset > kCardBytes) return debug_reply_error(id, "bad offset");
  if (len <= 0) return debug_reply_error(id, "bad len");
  // Cuts the request at the end of the card: offset 131000 with len 256 leaves 72 bytes.
  // Subtracting from the card size avoids the overflow that offset + len could cause.
  if (len > kCardBytes - offset) len = kCardBytes - offset;
  DebugTextBlock bytes(size_t(len) + 1);
  DebugTextBlock b(size_t(len) * 2 + 256);
  if (!bytes.text || !b.text) return debug_reply_error(id, "alloc failed");
  uint8_t* data = reinterpret_cast<uint8_t*>(bytes.text);
  const uint32_t got = len ? memcard_debug_read_buffer(slot, uint32_t(offset), uint32_t(len), data) : 0;
  // A count of 0 is the one sign of failure, used for an empty slot as well as a failed read. A
  // short read succeeds, and len then gives the bytes obtained.
  if (!got) return debug_reply_error(id, "slot empty or read failed");
  b.add("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot, offset, int(got));
  b.add_hex(data, got);
  b.add("\"}");
  debug_server_send_line(b.text);
}

// Combines two snapshots of the SPU, one with mixer and CD counters and one with global registers.
// Both are cleared first, so a member left unfilled prints as 0.
void debug_cmd_spu_status(int32_t id, const char*) {
  SpuDebugInfo d{};
  SpuGlobalState g{};
  spu_debug_info(&d);
  spu_get_global_state(&g);
  // The voice masks are cut to 24 bits, one for each voice, and the RAM addresses to 20 bits,
  // matching the six and five hex digits they are printed with.
  constexpr uint32_t m24 = 0xFFFFFF, m20 = 0xFFFFF;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
      "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
      "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
      "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
      "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
      "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
      "\"sweep_main\":%u}",
      id, unsigned(d.spucnt), d.active_mask & m24, d.main_cur_l, d.main_cur_r, d.cd_vol_l, d.cd_vol_r, d.key_on_count,
      ull(d.frames_rendered), ull(d.nonzero_frames), int(d.last_peak), int(d.peak), d.cd_fill, ull(d.cd_pushed),
      ull(d.cd_dropped), ull(d.cd_underruns), g.pitch_mod_mask & m24, g.noise_mask & m24, g.reverb_mask & m24,
      g.endx & m24, unsigned(g.irq_flag), g.irq_addr & m20, unsigned(g.reverb_enabled), g.reverb_base & m20,
      g.reverb_cur & m20, g.capture_index & 0xFFF, unsigned(g.noise_level), g.sweep_mask_l & m24,
      g.sweep_mask_r & m24, unsigned(g.main_sweep));
}

// Prints the shared registers once and then all 24 voices, each fetched with its own call into a
// freshly cleared state.
void debug_cmd_spu_voices(int32_t id, const char*) {
  DebugTextBlock b(16384);
  if (!b.text) return reply_err(id, "alloc");
  SpuGlobalState g{};
  spu_get_global_state(&g);
  constexpr uint32_t m24 = 0xFFFFFF;
  b.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
        "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"active_mask\":\"0x%06X\",\"voices\":[",
        id, unsigned(g.spucnt), unsigned(g.main_vol_l), unsigned(g.main_vol_r), g.key_on_mask & m24,
        g.key_off_mask & m24, g.pitch_mod_mask & m24, g.noise_mask & m24, g.reverb_mask & m24, g.endx & m24,
        g.active_mask & m24);
  for (int v = 0; v < 24; ++v) {
    SpuVoiceState s{};
    spu_get_voice_state(v, &s);
    // start and repeat are held in units of 8 bytes and multiplied to give byte addresses, so
    // 0x0200 prints as 0x01000; cur_addr and repeat_addr are printed without scaling. The cast of
    // env_level to 16 bits keeps a negative level from printing as eight hex digits.
    b.add("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
          "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
          "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,\"phase\":\"0x%04X\",\"env\":\"0x%04X\","
          "\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
          v ? "," : "", v, s.active, unsigned(s.vol_l), unsigned(s.vol_r), unsigned(s.pitch), unsigned(s.start) * 8,
          unsigned(s.repeat) * 8, unsigned(s.adsr_lo), unsigned(s.adsr_hi), s.cur_addr, s.repeat_addr,
          unsigned(s.block_flags), s.sample_index, s.pitch_counter, unsigned(uint16_t(s.env_level)), int(s.env_phase),
          int(s.cur_vol_l), int(s.cur_vol_r));
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

// Reads up to 4096 bytes of sound RAM. The upper clamp on len equals the size of the stack buffer,
// so the two must change together.
void debug_cmd_spu_ram(int32_t id, const char* line) {
  const uint32_t addr = uint32_t(debug_arg_int(line, "addr", 0));
  const int32_t len = std::clamp(debug_arg_int(line, "len", 16), 1, 4096);
  uint8_t bytes[4096];
  // An address past the last byte of the 512 KiB RAM gives an ok reply with len 0 and no hex. A
  // negative addr becomes a large unsigned value and takes the same path.
  const uint32_t got = addr > 0x7FFFFu ? 0 : spu_ram_peek(addr, bytes, uint32_t(len));
  DebugTextBlock b(size_t(len) * 2 + 128);
  if (!b.text) return reply_err(id, "alloc");
  b.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, addr, got);
  for (uint32_t i = 0; i < got; ++i) b.add("%02X", bytes[i]);
  b.add("\"}");
  debug_server_send_line(b.text);
}

// Fetches a single record, so events holds one entry or none, while total comes from the SPU's own
// event counter.
void debug_cmd_spu_events(int32_t id, const char* line) {
  (void)std::clamp(debug_arg_int(line, "count", 256), 1, 4096);
  SpuEventRecord e{};
  const unsigned copied = spu_event_get(&e, 1) ? 1 : 0;
  DebugTextBlock b((copied + 1) * 256);
  if (!b.text) return reply_err(id, "alloc");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, ull(spu_event_total()), copied);
  // With no event recorded the array stays empty, and the cleared record is not printed as if it
  // were real. For a real one, addr shows the low 20 bits of the event's value.
  if (copied)
    b.add("{\"seq\":%llu,\"frame\":%u,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\","
          "\"addr\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
          ull(e.sequence), e.frame, e.store_pc, e.func_addr, spu_event_name(e.kind), int(e.voice), unsigned(e.pitch),
          uint32_t(e.value) & 0xFFFFF, unsigned(e.adsr_lo), unsigned(e.adsr_hi), unsigned(e.vol_l), unsigned(e.vol_r));
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_spu_events_reset(int32_t id, const char*) {
  spu_event_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Joins two sources: the trace's counters for three taps, and the host output's own figures under
// "out". Each has an underruns member, and the two are counted separately.
void debug_cmd_audio_stats(int32_t id, const char*) {
  AudioTraceStats t{};
  audio_trace_get_stats(&t);
  static const char* const taps[3] = {"spu_out", "cd_in", "host"};
  char tap_text[3][192];
  for (int i = 0; i < 3; ++i) {
    const AudioTraceTapStats& s = t.taps[i];
    // Each tap is formatted into its own buffer first so that the reply needs only three %s
    // fields. Even with the widest numbers the text is 147 characters, inside the 192 available.
    snprintf(tap_text[i], sizeof tap_text[i],
             "{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}", taps[i],
             ull(s.frames), ull(s.nonzero_frames), ull(s.loud_frames), int(s.peak), audio_trace_tap_rate(i));
  }
  double fill_ms = 0, target_ms = 0, trim = 0;
  uint64_t underruns = 0, dropped = 0;
  int32_t legacy = 0, rate = 44100, active = 0;
  // The address is tested because the weak symbol is null when the host's audio library is not
  // linked, and calling it would crash. The defaults above then stand: inactive, 44100 Hz and zero
  // for the rest.
  if (&psx_audio_out_stats) active = psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &dropped, &trim, &legacy, &rate);
  // The numbered trace counters get their names here: kinds 2, 3 and 4 are pump calls, skips and
  // underruns, and 5 and 6 are mutes and unmutes. This agrees with the names in audio_event_name.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"taps\":[%s,%s,%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
      "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
      "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
      "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f}}",
      id, tap_text[0], tap_text[1], tap_text[2], ull(t.kind2_count), ull(t.kind3_count), ull(t.kind4_count),
      t.kind2_max, t.kind2_min, ull(t.kind5_count), ull(t.kind6_count), ull(t.events), active,
      legacy ? "legacy-push" : "bridge-pull", rate, fill_ms, target_ms, ull(underruns), ull(dropped), trim);
}

// Follows the pattern of the SPU event command, with one record at most and an empty array when
// the trace has none.
void debug_cmd_audio_events(int32_t id, const char* line) {
  (void)std::clamp(debug_arg_int(line, "count", 256), 1, 8192);
  AudioTraceEvent e{};
  const unsigned copied = audio_trace_events_get(&e, 1) ? 1 : 0;
  DebugTextBlock b(copied * 192 + 256);
  if (!b.text) return reply_err(id, "alloc");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, ull(audio_trace_events_total()), copied);
  if (copied)
    b.add("{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", ull(e.number),
          ull(e.tap0_frames), e.host_frame, audio_event_name(e.kind), uint32_t(e.a), uint32_t(e.b));
  b.add("]}");
  debug_server_send_line(b.text);
}

// Writes a tap's recorded samples to a WAV file. The file is opened here and the dump gets a path
// to that open descriptor, so it writes to the very file that was opened.
void debug_cmd_audio_wav(int32_t id, const char* line) {
  char path[512];
  const char* why = nullptr;
  if (!debug_output_path_arg(line, "path", nullptr, path, sizeof path, &why)) return reply_err(id, why);
  const int32_t tap = debug_arg_int(line, "tap", 0);
  // When start is not given, the cast in the dump call turns this value back into -1, and count
  // stays 0.
  uint64_t start = uint64_t(-1), count = 0;
  debug_arg_num(line, "start", &start);
  debug_arg_num(line, "count", &count);
  bool outside = false, created = false;
  const int fd = debug_output_open_for_owner(path, &outside, &created);
  // A path outside the permitted place gets its own message. Other open failures leave frames at
  // -1 and end in the general error below.
  if (fd < 0 && outside) return reply_err(id, DEBUG_OUTPUT_OUTSIDE);
  int64_t frames = -1;
  if (fd >= 0) {
    char proc[32];
    debug_output_proc_path(fd, proc);
    // The proc path refers to fd and works only while it is open, so the close has to come after
    // the dump.
    frames = audio_trace_dump_wav(tap, proc, int64_t(start), count);
    close(fd);
  }
  if (frames < 0) {
    // Removes the file only if this command created it; one that existed before is left in place
    // after a failed dump.
    if (created) debug_output_remove(path);
    return reply_err(id, "dump failed (bad tap/path or empty ring)");
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                        static_cast<long long>(frames), audio_trace_tap_rate(tap), ull(audio_trace_tap_total(tap)));
}
