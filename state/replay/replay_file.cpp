// Reader of replay files: a line-oriented subset of TOML. Schemas v1, v2 and
// v3 are read; v2 and v3 require every pad key in every entry (full state).
// A file holds completion metadata, an optional checkpoint (a guest halfword
// that must reach a value) and either a run-length encoded trace of pad
// states ([[vblank]] entries) or, in v1 only, scripted actions ([[action]]).
// The reader stops at the first error; the trace it builds is expanded, one
// entry per VBlank, and bounded by vblank_budget (at most 1,000,000).
#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <optional>

#include "state/replay/input_replay.h"

namespace input_replay {
namespace {

// The list index plus one is the schema number that Reader::key stores. The quotes are part of the
// strings because values are compared as raw text, still quoted.
constexpr const char* kSchemaNames[] = {
    "\"orvandale.native-render-replay/v1\"",
    "\"orvandale.native-render-replay/v2\"",
    "\"orvandale.native-render-replay/v3\"",
};
// Also bounds memory, since the trace holds one element per VBlank however short the file is.
constexpr uint64_t kMaxBudget = 1000000;

// Pad key suffixes; their index is the bit recorded in an entry's key set.
constexpr const char* kPadSuffixes[] = {
    "connected", "mode", "buttons", "left_x", "left_y", "right_x", "right_y", "trigger_left", "trigger_right",
};
// 0x1FF, one bit for each entry of kPadSuffixes; a new suffix needs a wider mask here and a longer
// loop in apply_pad_key.
constexpr unsigned kAllPadKeys = (1u << 9) - 1;

// Includes '\r', so files with CRLF line ends read the same after trimming. Plain comparisons keep
// the result independent of the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
  // On text that is all white space b reaches e, the second loop does not run, and the result is
  // empty.
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The digits after an optional sign: decimal, 0x hexadecimal or leading-0
// octal, with nothing but white space after them.
std::optional<uint64_t> parse_magnitude(const char* begin) {
  // strtoull would itself skip leading white space and accept a sign, turning "-1" into the
  // largest 64-bit value. Refusing both here leaves the sign to the callers, and also rejects
  // doubled signs such as "+-5".
  if (*begin == '\0' || *begin == '+' || *begin == '-' || is_space(*begin)) return std::nullopt;
  // strtoull sets errno on overflow but never clears it, and its overflow result is also a valid
  // number, so a stale ERANGE would refuse good input.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(begin, &end, 0);
  if (end == begin || errno == ERANGE) return std::nullopt;
  while (is_space(*end)) ++end;
  if (*end != '\0') return std::nullopt;
  return static_cast<uint64_t>(v);
}

// Unsigned, with an optional "+"; empty or negative is refused.
std::optional<uint64_t> parse_unsigned(const std::string& text) {
  if (text.empty() || text[0] == '-') return std::nullopt;
  // Skips at most one "+"; a lone "+" leaves an empty string, which parse_magnitude refuses.
  return parse_magnitude(text.c_str() + (text[0] == '+' ? 1 : 0));
}

// Axis: signed, -32768..32767; empty reads as 0.
std::optional<int16_t> parse_axis(const std::string& text) {
  if (text.empty()) return int16_t{0};
  const bool negative = text[0] == '-';
  const std::optional<uint64_t> magnitude = parse_magnitude(text.c_str() + (text[0] == '+' || negative ? 1 : 0));
  // The negative side reaches one further: "-32768" gives magnitude 32768 and passes, while
  // "32768" is refused.
  if (!magnitude || *magnitude > (negative ? 32768u : 32767u)) return std::nullopt;
  // Negated in 64 signed bits, because 32768 does not fit an int16_t until its sign is applied.
  return static_cast<int16_t>(negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude));
}

// ["a", "dpup"]: appends the names; false for anything malformed.
bool parse_buttons(const std::string& text, std::vector<std::string>* names) {
  // The size test keeps a lone "[" or "]" from reaching the substr below, where size minus 2 would
  // wrap.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  std::string inner = trim(text.substr(1, text.size() - 2));
  if (inner.empty()) return true;
  // Allows one trailing comma, as in ["a",]. A second one leaves an empty item, which the loop
  // refuses.
  if (inner.back() == ',') inner = trim(inner.substr(0, inner.size() - 1));
  // Names are gathered here and appended after the whole list has passed, so a refused list leaves
  // the caller's vector unchanged.
  std::vector<std::string> parsed;
  size_t pos = 0;
  for (;;) {
    const size_t comma = inner.find(',', pos);
    const std::string item = trim(inner.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (item.size() < 2 || item.front() != '"' || item.back() != '"') return false;
    const std::string name = item.substr(1, item.size() - 2);
    // Names must be ones SDL knows for gamepad buttons; the spelling from the file is what gets
    // stored, not the SDL number.
    if (SDL_GetGamepadButtonFromString(name.c_str()) == SDL_GAMEPAD_BUTTON_INVALID) return false;
    parsed.push_back(name);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // Appends rather than replaces, so a buttons key repeated within one entry adds to the earlier
  // list.
  names->insert(names->end(), parsed.begin(), parsed.end());
  return true;
}

// One entry's pad state with the pad keys it named, per player.
struct PadEntry {
  // Index 0 holds the p1_ keys and index 1 the p2_ keys.
  ReplayPadState player[2];
  unsigned keys_seen[2] = {0, 0};
};

// Applies "p1_..." / "p2_..." to an entry; -1 when the key is no pad key,
// 0 when its value is refused, 1 when applied.
int apply_pad_key(PadEntry* entry, const std::string& key, const std::string& value) {
  // The length test comes first, so the three index reads are in range and the suffix has at least
  // one character.
  if (key.size() < 4 || key[0] != 'p' || (key[1] != '1' && key[1] != '2') || key[2] != '_') return -1;
  const int p = key[1] - '1';
  const std::string suffix = key.substr(3);
  int which = -1;
  for (int i = 0; i < 9; ++i) {
    if (suffix == kPadSuffixes[i]) which = i;
  }
  if (which < 0) return -1;
  ReplayPadState& pad = entry->player[p];
  switch (which) {
    case 0:
      if (value == "true") pad.connected = true;
      else if (value == "false") pad.connected = false;
      else return 0;
      break;
    case 1:
      if (value == "\"hybrid\"") pad.mode = 0;
      else if (value == "\"analog\"") pad.mode = 1;
      else if (value == "\"digital\"") pad.mode = 2;
      else return 0;
      break;
    case 2:
      if (!parse_buttons(value, &pad.buttons)) return 0;
      break;
    default: {
      const std::optional<int16_t> axis = parse_axis(value);
      if (!axis) return 0;
      // Suffixes 3 to 8 map to axes 0 to 5: "p1_trigger_left" is suffix 7 and lands in axes[4].
      // Reordering kPadSuffixes would move values to other axes.
      pad.axes[which - 3] = *axis;
      break;
    }
  }
  // Reached after the value was accepted, so a set bit means the key was present and valid.
  // close_vblank compares these bits with kAllPadKeys.
  entry->keys_seen[p] |= 1u << which;
  return 1;
}

// Request word of an action's player-1 buttons: none or one of four buttons.
std::optional<uint16_t> request_word(const std::vector<std::string>& buttons) {
  // All bits set means no button. Each accepted button clears a single bit: "start" gives 0xFFF7,
  // with bit 3 at 0. Two or more buttons have no word, so close_action refuses them.
  if (buttons.empty()) return uint16_t{0xFFFF};
  if (buttons.size() != 1) return std::nullopt;
  const std::string& b = buttons[0];
  if (b == "start") return uint16_t{0xFFF7};
  if (b == "a") return uint16_t{0xBFFF};
  if (b == "dpdown") return uint16_t{0xFFBF};
  if (b == "dpup") return uint16_t{0xFFEF};
  return std::nullopt;
}

// An [[action]] table of a version-1 file, before it becomes steps. Declared
// outside the reader so it is complete where the reader's members use it.
struct ActionEntry {
  PadEntry pad;
  // Zero means the key was not given, since the reader accepts values from 1 up. close_action
  // insists on min_polls; the others may stay 0.
  uint64_t min_polls = 0, max_vblanks = 0, repeat_cycles = 0;
  uint32_t until_request = 0;
  bool after_lifecycle = false, until_change = false;
};

// Line-driven state machine. An entry stays open while its keys arrive and is checked and stored
// when the next header of the same kind, or finish(), closes it. Call line() for each line in file
// order, stop at the first false, and call finish() once at the end, or the last entry is lost.
class Reader {
 public:
  explicit Reader(ReplayFile* out) : out_(out) {}

  bool line(const std::string& raw) {
    // The cut ignores quotes, so no value can contain '#'. Without a '#', find gives npos and the
    // whole line is kept.
    std::string text = raw.substr(0, raw.find('#'));
    text = trim(text);
    // The checkpoint header opens no scope: its keys are recognised by name wherever they stand.
    if (text.empty() || text == "[checkpoint]") return true;
    if (text == "[[vblank]]") {
      if (vblank_ && !close_vblank()) return false;
      vblank_.emplace();
      // Must be reset with the new entry, or one without a repeat key would inherit the previous
      // count.
      repeat_ = 1;
      return true;
    }
    if (text == "[[action]]") {
      // An action placed ahead of the schema line still passes here, with schema at 0; finish()
      // then refuses it in v2 and v3, which require an empty action list.
      if (out_->schema >= 2) return fail("invalid input replay action");
      if (action_ && !close_action()) return false;
      action_.emplace();
      return true;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return fail("malformed input replay");
    return key(trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
  }

  bool finish() {
    // Closing comes first because the checks below use the final trace length and last entry.
    if (vblank_ && !close_vblank()) return false;
    if (action_ && !close_action()) return false;
    // An address or value given as 0 counts as no checkpoint.
    const bool no_checkpoint = (!address_given_ || out_->checkpoint_address == 0) &&
                               (!equals_given_ || out_->checkpoint_equals == 0);
    const bool neutral_end = !out_->trace.empty() && is_neutral(out_->trace.back());
    const uint64_t length = out_->trace.size();
    // Three shapes are accepted: a v3 trace recorded to close, filling its budget exactly and
    // carrying no checkpoint; a v2 or v3 trace whose checkpoint value equals the stop field; and a
    // v1 file with a checkpoint and either a trace or actions, not both. An input without a schema
    // line matches none.
    if (out_->schema == 3 && record_on_close_ && complete_ && stop_field_ == 0 && !stability_ &&
        !kind_ && !baseline_ && no_checkpoint && out_->actions.empty() &&
        length == out_->vblank_budget && neutral_end) {
      out_->close_trace = true;
    } else if (out_->schema >= 2 && !record_on_close_ && complete_ && stop_field_ != 0 && stability_ &&
               kind_ && out_->checkpoint_equals == stop_field_ && out_->checkpoint_address != 0 &&
               neutral_end && out_->actions.empty() && length <= out_->vblank_budget) {
      out_->checkpoint_present = true;
    } else if (out_->schema == 1 && out_->checkpoint_address != 0 && out_->vblank_budget != 0 &&
               ((length != 0 && out_->actions.empty()) || (!out_->actions.empty() && length == 0)) &&
               length <= out_->vblank_budget) {
      out_->checkpoint_present = true;
    } else {
      return fail("incomplete input replay");
    }

    // A baseline may also be asked for from the environment.
    bool baseline = baseline_;
    // The variable can turn the request on but not off; any value starting with '1' counts.
    if (const char* env = std::getenv("PSX_INPUT_REPLAY_BASELINE"); env && env[0] == '1') baseline = true;
    // Applies to the environment's request too: with it set, a v1, v2 or record-on-close file is
    // refused instead of being read without a baseline.
    if (baseline && !(out_->schema == 3 && stop_field_ != 0 && out_->checkpoint_equals == stop_field_)) {
      return fail("baseline request requires a complete checkpoint trace");
    }
    out_->baseline_requested = baseline;
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Returns false so that callers can record the message and stop in one statement.
  bool fail(const char* message) {
    error_ = message;
    return false;
  }

  bool key(const std::string& k, const std::string& v) {
    if (k == "schema") {
      // A second schema line is refused. Since the version gates later keys, the schema has to
      // come before complete, record_on_close, baseline and the record_ keys.
      if (out_->schema != 0) return fail("unsupported input replay schema");
      for (int i = 0; i < 3; ++i) {
        if (v == kSchemaNames[i]) out_->schema = i + 1;
      }
      if (out_->schema == 0) return fail("unsupported input replay schema");
      out_->full_state = out_->schema >= 2;
      return true;
    }
    if (k == "complete") {
      if (out_->schema < 2 || v != "true") return fail("incomplete input replay");
      complete_ = true;
      return true;
    }
    if (k == "vblank_budget") {
      const auto n = parse_unsigned(v);
      // Must be read before the first entry closes, because close_vblank refuses a zero budget.
      if (!n || *n < 1 || *n > kMaxBudget) return fail("invalid vblank budget");
      out_->vblank_budget = *n;
      return true;
    }
    if (k == "record_on_close") {
      if (out_->schema != 3 || record_on_close_ || v != "true") return fail("invalid close-record completion");
      record_on_close_ = true;
      return true;
    }
    if (k == "baseline") {
      if (out_->schema != 3 || baseline_ || v != "true") return fail("invalid baseline request");
      baseline_ = true;
      return true;
    }
    // In a v1 file this test fails and the key falls through to the pad keys, which refuse it as
    // invalid input.
    if (k == "record_stop_field" && out_->schema >= 2) {
      const auto n = parse_unsigned(v);
      if (!n || *n < 1 || *n > 65535) return fail("invalid record stop field");
      stop_field_ = static_cast<uint16_t>(*n);
      return true;
    }
    if (k == "record_stable_vblanks" && out_->schema >= 2) {
      const auto n = parse_unsigned(v);
      // 4 is the sole accepted value, the one write_replay_v3 emits.
      if (!n || *n != 4) return fail("invalid record stability");
      stability_ = true;
      return true;
    }
    // Another kind does not match here and ends as invalid input further down.
    if (k == "kind" && v == "\"u16\"") {
      kind_ = true;
      return true;
    }
    if (k == "address") {
      // The value is quoted; its outer characters are dropped unexamined.
      const auto n = v.size() < 2 ? std::nullopt : parse_unsigned(v.substr(1, v.size() - 2));
      if (!n || *n > 0xFFFFFFFFull) return fail("invalid checkpoint address");
      out_->checkpoint_address = static_cast<uint32_t>(*n);
      address_given_ = true;
      return true;
    }
    if (k == "equals") {
      const auto n = parse_unsigned(v);
      if (!n || *n > 65535) return fail("invalid checkpoint value");
      out_->checkpoint_equals = static_cast<uint16_t>(*n);
      equals_given_ = true;
      return true;
    }
    if (k == "repeat" && vblank_) {
      const auto n = parse_unsigned(v);
      if (!n || *n < 1) return fail("invalid replay repeat");
      // Has no upper limit here; close_vblank measures it against the remaining budget.
      repeat_ = *n;
      return true;
    }
    if (action_) {
      if (k == "min_polls") return action_number(v, 1, UINT64_MAX, &action_->min_polls, "invalid action poll threshold");
      if (k == "max_vblanks") return action_number(v, 1, UINT64_MAX, &action_->max_vblanks, "invalid action VBlank bound");
      if (k == "repeat_cycles") return action_number(v, 1, 8, &action_->repeat_cycles, "invalid repeat cycle bound");
      if (k == "until_request") {
        uint64_t n = 0;
        if (!action_number(v, 1, 0xFFFFFFFFull, &n, "invalid action request condition")) return false;
        action_->until_request = static_cast<uint32_t>(n);
        return true;
      }
      if (k == "after_lifecycle") {
        if (v != "true") return fail("invalid lifecycle condition");
        action_->after_lifecycle = true;
        return true;
      }
      if (k == "until_change") {
        if (v != "true") return fail("invalid action change condition");
        action_->until_change = true;
        return true;
      }
    }
    // Pad keys: from the first [[action]] on (an action then stays open to
    // the end) they go to the current action; what the action refuses goes
    // to the open [[vblank]] entry.
    if (action_) {
      const int r = apply_pad_key(&action_->pad, k, v);
      if (r == 1) return true;
      if (r == -1 && !vblank_) return fail("invalid replay input");
    }
    if (vblank_ && apply_pad_key(&*vblank_, k, v) == 1) return true;
    return fail("invalid replay input");
  }

  bool action_number(const std::string& v, uint64_t lo, uint64_t hi, uint64_t* field, const char* message) {
    const auto n = parse_unsigned(v);
    if (!n || *n < lo || *n > hi) return fail(message);
    *field = *n;
    return true;
  }

  bool close_vblank() {
    // Moved out and cleared before the checks, so the slot is free for the next header.
    PadEntry entry = std::move(*vblank_);
    vblank_.reset();
    if (out_->full_state && (entry.keys_seen[0] != kAllPadKeys || entry.keys_seen[1] != kAllPadKeys)) {
      return fail("incomplete input replay state");
    }
    const uint64_t length = out_->trace.size();
    // The length test precedes the subtraction so it cannot wrap, and subtracting avoids overflow
    // from a huge repeat. With a budget of 10 and 8 entries stored, 2 remain, so a repeat of 3 is
    // refused.
    if (out_->vblank_budget == 0 || length > out_->vblank_budget || out_->vblank_budget - length < repeat_) {
      return fail("replay duration exceeds bound");
    }
    ReplayVBlank v;
    v.player[0] = std::move(entry.player[0]);
    v.player[1] = std::move(entry.player[1]);
    out_->trace.insert(out_->trace.end(), repeat_, v);
    return true;
  }

  bool close_action() {
    ActionEntry entry = std::move(*action_);
    action_.reset();
    // Taken from player 1's buttons before they are moved into the action below; player 2's
    // buttons are stored but do not affect the word.
    const std::optional<uint16_t> word = request_word(entry.pad.player[0].buttons);
    if (entry.min_polls == 0 || !word) return fail("invalid replay action");
    ReplayAction a;
    a.player[0] = std::move(entry.pad.player[0]);
    a.player[1] = std::move(entry.pad.player[1]);
    a.request_word = *word;
    a.min_polls = entry.min_polls;
    a.max_vblanks = entry.max_vblanks;
    a.repeat_cycles = entry.repeat_cycles;
    a.until_request = entry.until_request;
    a.after_lifecycle = entry.after_lifecycle;
    a.until_change = entry.until_change;
    out_->actions.push_back(std::move(a));
    return true;
  }

  // Not owned; has to outlive the reader. Values are written as they are read, so a failure leaves
  // it half filled until parse_replay clears it.
  ReplayFile* out_;
  std::string error_;
  std::optional<PadEntry> vblank_;
  uint64_t repeat_ = 1;
  std::optional<ActionEntry> action_;
  bool complete_ = false, record_on_close_ = false, baseline_ = false;
  bool stability_ = false, kind_ = false, address_given_ = false, equals_given_ = false;
  uint16_t stop_field_ = 0;
};

}  // namespace

// Connection and mode are ignored: a disconnected or digital pad is neutral as long as no button
// is held and the axes are 0.
bool is_neutral(const ReplayVBlank& v) {
  for (const ReplayPadState& pad : v.player) {
    if (!pad.buttons.empty()) return false;
    for (int16_t axis : pad.axes) {
      if (axis != 0) return false;
    }
  }
  return true;
}

// Button lists compare in order, so ["a", "b"] and ["b", "a"] count as different even though the
// same buttons are held.
bool same_pad(const ReplayPadState& a, const ReplayPadState& b) {
  return a.buttons == b.buttons && std::equal(a.axes, a.axes + 6, b.axes) && a.connected == b.connected &&
         a.mode == b.mode;
}

bool parse_replay(std::istream& in, ReplayFile* out, std::string* error) {
  *out = ReplayFile{};
  Reader reader(out);
  std::string raw;
  bool ok = true;
  while (ok && std::getline(in, raw)) ok = reader.line(raw);
  if (ok) ok = reader.finish();
  if (!ok) {
    // The error pointer may be null, and its string is left untouched on success. On failure the
    // output is reset, so callers never see a partial replay.
    if (error) *error = reader.error();
    *out = ReplayFile{};
  }
  return ok;
}

}  // namespace input_replay

namespace input_replay {

// Writes what parse_replay accepts back, provided the runs end neutral, have repeats of at least 1
// and total no more than kMaxBudget; none of this is checked here.
void write_replay_v3(std::ostream& out, const std::vector<RecordRun>& runs, uint16_t stop_field) {
  // Order must follow the mode numbers in apply_pad_key, and kAxes the axis order of kPadSuffixes,
  // or a written file would read back differently.
  static constexpr const char* kModes[] = {"hybrid", "analog", "digital"};
  static constexpr const char* kAxes[] = {"left_x", "left_y", "right_x", "right_y", "trigger_left", "trigger_right"};
  uint64_t budget = 0;
  // The exact sum of the repeats satisfies the reader's rule that a record-on-close trace fills
  // its budget: runs of 3 and 5 give 8.
  for (const RecordRun& run : runs) budget += run.repeat;
  out << "schema = \"orvandale.native-render-replay/v3\"\ncomplete = true\nvblank_budget = " << budget << "\n";
  if (stop_field == 0) {
    out << "record_on_close = true\n";
  } else {
    // The checkpoint is the halfword whose low 11 bits hold the field id.
    out << "record_stop_field = " << stop_field << "\nrecord_stable_vblanks = 4\n\n[checkpoint]\nkind = \"u16\"\n"
        << "address = \"0x8006F94E\"\nequals = " << stop_field << "\n";
  }
  for (const RecordRun& run : runs) {
    out << "\n[[vblank]]\nrepeat = " << run.repeat << "\n";
    // Both players get all nine keys, even when disconnected, because a v3 entry lacking one is
    // refused.
    for (int p = 0; p < 2; ++p) {
      const ReplayPadState& pad = run.vblank.player[p];
      const std::string k = p == 0 ? "p1_" : "p2_";
      out << k << "connected = " << (pad.connected ? "true" : "false") << "\n";
      // A mode above 2 is written as "digital", which keeps the table index in range.
      out << k << "mode = \"" << kModes[pad.mode > 2 ? 2 : pad.mode] << "\"\n";
      out << k << "buttons = [";
      for (size_t i = 0; i < pad.buttons.size(); ++i) out << (i ? ", " : "") << '"' << pad.buttons[i] << '"';
      out << "]\n";
      for (int a = 0; a < 6; ++a) out << k << kAxes[a] << " = " << pad.axes[a] << "\n";
    }
  }
}

}  // namespace input_replay
