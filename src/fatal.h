#pragma once

#include <source_location>
#include <string_view>

namespace kiosk {

// The exit code of every fatal start-up error.
inline constexpr int kFatalExitCode = 101;

// Writes the message and where start-up failed to standard error and ends the
// process with kFatalExitCode.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace kiosk
