/*
 * Reports a start-up failure with its call site, then ends the process through std::exit.
 */
#include "fatal.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

namespace kiosk {

void fatal(std::string_view message, std::source_location where) {
  fmt::print(stderr, "{} (at {}:{})\n", message, where.file_name(), where.line());
  std::fflush(stderr);
  std::exit(kFatalExitCode);
}

}  // namespace kiosk
