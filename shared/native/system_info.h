#pragma once

// A snapshot of the machine's state for head office: operating system,
// processor, memory, fixed drives, the account's rights, and the log-on
// policies. Every probe may fail: its value is then null and the report is
// still whole.

#include <sys/statvfs.h>
#include <time.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kiosk::system_info {

using Report = nlohmann::ordered_json;

// The whole report (schema 1). Blocks on file reads; run it off the main thread.
Report gather_system_info();

// Pieces of the gathering, apart for tests.

// Trimmed; null when empty; cut to its first 128 characters (not bytes).
std::optional<std::string> clean_text(std::string_view raw);

// RFC 3339 in UTC with "+00:00", the fraction as 3, 6 or 9 digits as the value
// needs, none when it is zero.
std::string rfc3339_utc(const timespec& t);

// "x64", "x86", "arm64", "arm" or "unknown" for a uname machine name.
std::string arch_of_machine(std::string_view machine);

// {total_mb, available_mb} from the text of /proc/meminfo, or null.
Report memory_from_meminfo(std::string_view meminfo);

// The fixed drives among the mounts (text of /proc/self/mounts): local block
// devices that are not removable, one entry per device, in mount order. A drive
// whose size query fails is left out.
struct DriveProbe {
  std::function<bool(const std::string& mount_point, struct statvfs& out)> stat;
  std::function<bool(const std::string& device)> removable;
};
Report disks_from_mounts(std::string_view mounts, const DriveProbe& probe);

}  // namespace kiosk::system_info
