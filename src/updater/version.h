#pragma once

// Semantic versions of the application and of offered updates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiosk::updater {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release

  // "1.2.3", "v1.2.3", "1.2.3-rc.1", "1.2.3+build.5" (build metadata is ignored).
  static std::optional<Version> parse(std::string_view text);
};

// Negative, zero or positive as a is older than, equal to or newer than b, by
// the precedence rules of semantic versioning.
int compare(const Version& a, const Version& b);

}  // namespace kiosk::updater
