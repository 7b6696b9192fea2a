// Reading the command line into HostStartupState (see command_line.h).
//
// Paths that a desktop may have split at blanks (--bios, --game, --disc,
// --memcard-dir) are rebuilt: the value grows by one blank and the next
// argument while no argument begins with "--", and the longest candidate that
// names an existing entry wins; when none exists, the argument after the
// option is the value. Numbers that do not parse read as 0.
#include "host/startup/command_line/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/core/util/env_switch.h"

namespace {

namespace fs = std::filesystem;

bool entry_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool starts_with_dashes(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

// Unsigned in decimal, 0x hexadecimal or leading-0 octal; a negative or
// unparsable value reads as 0, a malformed one as its leading digits.
uint64_t unsigned_value(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '-') return 0;
  errno = 0;
  const unsigned long long v = std::strtoull(text, nullptr, 0);
  return errno == ERANGE ? 0 : static_cast<uint64_t>(v);
}

int32_t decimal_value(const char* text) {
  errno = 0;
  const long v = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<int32_t>(v);
}

uint32_t unsigned_decimal_value(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '-') return 0;
  errno = 0;
  const unsigned long long v = std::strtoull(text, nullptr, 10);
  return (errno == ERANGE || v > UINT32_MAX) ? 0 : static_cast<uint32_t>(v);
}

class ArgumentReader {
 public:
  ArgumentReader(int argc, char* const* argv, HostStartupState* state)
      : argc_(argc), argv_(argv), s_(state) {}

  bool run(std::string* error) {
    for (i_ = 1; i_ < argc_; ++i_) {
      const char* arg = argv_[i_];
      const bool has_value = i_ + 1 < argc_;
      if (!std::strcmp(arg, "--disc-hash")) {
        if (!has_value) {
          if (error) *error = "corvane: --disc-hash requires a path";
          return false;
        }
        s_->disc_hash_path = argv_[++i_];
      } else if (flag(arg)) {
        // handled
      } else if (has_value && value_option(arg)) {
        // handled
      } else {
        positional(arg);
      }
    }
    return true;
  }

 private:
  bool flag(const char* arg) {
    if (!std::strcmp(arg, "--record-on-close")) s_->record_on_close = true;
    else if (!std::strcmp(arg, "--launcher")) s_->force_launcher = true;
    else if (!std::strcmp(arg, "--no-launcher")) s_->skip_launcher = true;
    else if (!std::strcmp(arg, "--headless")) { s_->skip_launcher = true; s_->headless = 1; }
    else if (!std::strcmp(arg, "--netplay")) s_->netplay.enabled = 1;
    else return false;
    return true;
  }

  // Options followed by a value; the caller made sure one follows.
  bool value_option(const char* arg) {
    PsxNetplayConfig& net = s_->netplay;
    if (!std::strcmp(arg, "--bios")) {
      s_->bios_path = joined_value();
      s_->bios_explicit = true;
    } else if (!std::strcmp(arg, "--game")) {
      s_->game_config_path = joined_value();
    } else if (!std::strcmp(arg, "--disc")) {
      s_->disc_arg = joined_value();
    } else if (!std::strcmp(arg, "--memcard-dir")) {
      s_->memcard_dir_arg = joined_value();
    } else if (!std::strcmp(arg, "--debug-port")) {
      // Accepted for compatibility; start-up never starts the debug server.
      (void)decimal_value(next());
    } else if (!std::strcmp(arg, "--runtime-state")) {
      s_->runtime_state_arg = next();
    } else if (!std::strcmp(arg, "--input-replay")) {
      s_->input_replay_path = next();
    } else if (!std::strcmp(arg, "--evidence-out")) {
      s_->evidence_path = next();
    } else if (!std::strcmp(arg, "--input-record")) {
      s_->input_record_path = next();
    } else if (!std::strcmp(arg, "--record-stop-field")) {
      const uint64_t field = unsigned_value(next());
      if (field <= 0xFFFF) s_->record_stop_field = static_cast<uint16_t>(field);
    } else if (!std::strcmp(arg, "--record-max-vblanks")) {
      s_->record_max_vblanks = unsigned_value(next());
    } else if (!std::strcmp(arg, "--render-mode")) {
      s_->render_mode = next();
    } else if (!std::strcmp(arg, "--renderer")) {
      const char* name = next();
      if (!std::strcmp(name, "software")) s_->renderer = HOST_RENDERER_SOFTWARE;
      else if (!std::strcmp(name, "opengl")) s_->renderer = HOST_RENDERER_OPENGL;
      else if (!std::strcmp(name, "vulkan")) s_->renderer = HOST_RENDERER_VULKAN;
    } else if (!std::strcmp(arg, "--window-title")) {
      s_->window_title = next();
    } else if (!std::strcmp(arg, "--net-slot")) {
      net.slot = decimal_value(next());
      net.enabled = 1;
    } else if (!std::strcmp(arg, "--net-input-player")) {
      net.input_player = decimal_value(next());
      net.enabled = 1;
    } else if (!std::strcmp(arg, "--net-bind")) {
      psx_netplay_copy_address(net.bind, next());
      net.enabled = 1;
    } else if (!std::strcmp(arg, "--net-peer")) {
      psx_netplay_copy_address(net.peer, next());
      net.enabled = 1;
    } else if (!std::strcmp(arg, "--net-delay")) {
      net.delay = decimal_value(next());
      net.enabled = 1;
    } else if (!std::strcmp(arg, "--net-session-id")) {
      net.session_id = unsigned_decimal_value(next());
      net.enabled = 1;
    } else {
      return false;
    }
    return true;
  }

  const char* next() { return argv_[++i_]; }

  // The longest existing path rebuilt from the arguments after the option.
  const char* joined_value() {
    int j = i_ + 1;
    std::string candidate = argv_[j];
    std::string found;
    int found_j = -1;
    for (;;) {
      if (entry_exists(candidate)) {
        found = candidate;
        found_j = j;
      }
      if (j + 1 >= argc_ || starts_with_dashes(argv_[j + 1])) break;
      candidate += ' ';
      candidate += argv_[++j];
    }
    if (found_j < 0) {
      found = argv_[i_ + 1];
      found_j = i_ + 1;
    }
    i_ = found_j;
    s_->argument_store.push_back(std::move(found));
    return s_->argument_store.back().c_str();
  }

  void positional(const char* arg) {
    if (arg[0] == '-') return;
    if (!s_->bios_explicit) {
      s_->bios_path = arg;
      s_->bios_explicit = true;
      return;
    }
    std::fprintf(stderr, "corvane: ignoring unexpected positional argument after BIOS selection: %s\n", arg);
  }

  int argc_;
  char* const* argv_;
  HostStartupState* s_;
  int i_ = 1;
};

}  // namespace

bool host_read_command_line(int argc, char* const* argv, HostStartupState* state,
                            std::string* error) {
  return ArgumentReader(argc, argv, state).run(error);
}

void host_apply_headless_env(HostStartupState* state) {
  if (psx_env_switch_on("PSX_HEADLESS")) {
    state->headless = 1;
    state->skip_launcher = true;
  }
}
