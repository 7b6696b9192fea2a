// The names of write_text_file_atomic's temporaries, shared by the writer
// that makes them and the sweep that removes a killed writer's leftovers:
// "<target>.tmp<pid>-<n>", the writer's process id in decimal and n the
// attempt (0 to kAtomicTemporaryAttempts - 1) whose exclusive create won,
// both without leading zeros.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace CorvaneV4 {

constexpr unsigned kAtomicTemporaryAttempts = 100;

std::string atomic_temporary_name(const std::string& target, pid_t pid, unsigned attempt);

// The target of a temporary named `name`; false for any other name (a pid
// that is not a positive pid_t, an attempt the writer never makes).
bool atomic_temporary_target(std::string_view name, std::string_view& target);

}  // namespace CorvaneV4
