/*
 * Builds a JSON snapshot of a Linux machine from /proc, /sys, /etc and a few system calls.
 * gather_system_info runs the sections one after another and adds each under its own key, in a
 * fixed order that the ordered JSON type keeps. Reading is mostly kept apart from parsing: the
 * meminfo and mounts parsers take plain text, and the drive probes are passed in, so they run
 * without the real machine. Missing texts travel as empty optionals and become JSON null at the
 * end. No state is shared between calls.
 */
#include "shared/native/system_info.h"

#include <fmt/format.h>
#include <grp.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "platform/utf8.h"

namespace kiosk::system_info {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxTextChars = 128;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

using utf8::trim;

// The pieces are views into the caller's text, which must outlive them. A newline at the very end
// adds no empty last line, but blank lines in the middle are kept: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

Report text_or_null(const std::optional<std::string>& v) { return v ? Report(*v) : Report(); }

// KEY=value lines of os-release, with the shell quoting it allows.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
  for (auto line : lines_of(text)) {
    line = trim(line);
    // The character after the key must be "=", so looking for VERSION does not stop at a
    // VERSION_ID line. The size test comes first because it makes that index valid.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
      continue;
    std::string_view v = line.substr(key.size() + 1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      // A backslash gives way to the character after it, so \$ becomes $; one at the very end has
      // nothing to escape and stays.
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    // The first line with the key decides, even when its value is blank and the result is
    // therefore null.
    return clean_text(out);
  }
  return std::nullopt;
}

std::optional<std::string> cpu_name() {
  auto info = read_file("/proc/cpuinfo");
  if (!info) return std::nullopt;
  // The keys are tried in order of preference, each over the whole text, so a "model name" line
  // wins over a "Hardware" line that stands above it.
  for (const char* key : {"model name", "Model", "Hardware"}) {
    for (auto line : lines_of(*info)) {
      auto colon = line.find(':');
      if (colon == std::string_view::npos || trim(line.substr(0, colon)) != key) continue;
      return clean_text(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

const char* app_arch() {
#if defined(__x86_64__)
  return "x64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

Report os_section() {
  Report os;
  os["platform"] = "linux";
  struct utsname u {};
  bool have_uname = uname(&u) == 0;
  auto release = read_file("/etc/os-release");
  // The second path is read only when the first cannot be. With neither, the text is empty and the
  // name and version below become null.
  if (!release) release = read_file("/usr/lib/os-release");
  std::string rel = release.value_or("");
  os["product_name"] = text_or_null(os_release_value(rel, "PRETTY_NAME"));
  auto version = os_release_value(rel, "VERSION_ID");
  if (!version) version = os_release_value(rel, "VERSION");
  os["display_version"] = text_or_null(version);
  os["build"] = have_uname ? text_or_null(clean_text(u.release)) : Report();
  os["ubr"] = nullptr;  // no update-revision counter on Linux
  // The kernel's architecture, asked at run time; app_arch is fixed when the program is compiled.
  // They differ when, say, a 32-bit build runs on a 64-bit kernel.
  os["os_arch"] = have_uname ? arch_of_machine(u.machine) : "unknown";
  os["app_arch"] = app_arch();
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  os["logical_cores"] = cores > 0 ? cores : 0;
  os["cpu_name"] = text_or_null(cpu_name());
  timespec boot{};
  uint64_t uptime_ms = 0;
  // CLOCK_BOOTTIME goes on counting while the machine is suspended, which CLOCK_MONOTONIC does
  // not. The minutes are cut, not rounded: 119999 ms is reported as 1.
  if (clock_gettime(CLOCK_BOOTTIME, &boot) == 0)
    uptime_ms = uint64_t(boot.tv_sec) * 1000 + uint64_t(boot.tv_nsec) / 1000000;
  os["uptime_minutes"] = uptime_ms / 60000;
  return os;
}

// Whether the block device behind a mount is removable (a USB stick, a card
// reader, an optical drive). A partition answers for its whole disk.
bool device_removable(const std::string& device) {
  std::error_code ec;
  // Resolves links such as those under /dev/disk to the kernel's own device name, the one
  // /sys/class/block lists. Failure here or below answers false, so the drive is treated as fixed.
  fs::path real = fs::canonical(device, ec);
  if (ec) return false;
  fs::path sys = fs::path("/sys/class/block") / real.filename();
  fs::path node = fs::canonical(sys, ec);
  if (ec) return false;
  // The removable flag belongs to the disk, not to its partitions. The resolved path of sda1 ends
  // in sda/sda1, so its parent is the disk's folder.
  if (fs::exists(node / "partition", ec)) node = node.parent_path();
  auto flag = read_file(node / "removable");
  return flag && trim(*flag) == "1";
}

// The mounts table writes blanks inside a field as a backslash and three octal digits: \040 is
// 0*64 + 4*8 + 0 = 32, a space. Anything that does not fit the pattern is copied as it stands.
std::string unescape_mount_field(std::string_view f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '\\' && i + 3 < f.size()) {
      auto oct = f.substr(i + 1, 3);
      if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += char((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += f[i];
  }
  return out;
}

bool is_admin_group_member() {
  // A size of zero only asks for the number of groups; the second call fills the list. The extra
  // element keeps the vector from being empty when there are none.
  int n = getgroups(0, nullptr);
  if (n < 0) return false;
  std::vector<gid_t> groups(size_t(n) + 1);
  n = getgroups(n, groups.data());
  if (n < 0) return false;
  groups.resize(size_t(n));
  // getgroups need not include the effective group, so it is added by hand; a duplicate only costs
  // a second lookup.
  groups.push_back(getegid());
  // Reports may be gathered on several threads at once: the re-entrant lookup.
  std::vector<char> buffer(16384);
  for (gid_t g : groups) {
    group entry{};
    group* gr = nullptr;
    if (getgrgid_r(g, &entry, buffer.data(), buffer.size(), &gr) != 0 || gr == nullptr) continue;
    std::string_view name = gr->gr_name;
    if (name == "sudo" || name == "wheel" || name == "admin") return true;
  }
  return false;
}

// The Windows token's view, mapped: root is the elevated administrator (type 2
// "full"); a member of the sudo group running as itself is an administrator
// without elevation (type 3 "limited"); anyone else is a plain user (type 1).
Report account_section() {
  bool root = geteuid() == 0;
  bool admin = root || is_admin_group_member();
  return Report{{"is_admin", admin},
                {"is_elevated", root},
                {"elevation_type", root    ? 2
                                   : admin ? 3
                                           : 1}};
}

// Automatic log-on of the display managers a kiosk image may use: true when
// one of them logs a user on by itself, false when their settings exist and
// none does, null when no such settings are found.
Report auto_login_section() {
  std::optional<bool> enabled;
  auto scan = [&](const char* path, auto&& configured) {
    auto text = read_file(path);
    if (!text) return;
    bool on = false;
    for (auto line : lines_of(*text)) {
      line = trim(line);
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      auto eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      // Once a line has matched, later lines of the same file cannot turn the answer back to
      // false.
      on = on || configured(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    // Any readable file turns null into at least false, and a true from one file survives a false
    // from the other. A false from gdm3 and a named user in lightdm give true.
    enabled = enabled.value_or(false) || on;
  };
  scan("/etc/gdm3/daemon.conf", [](std::string_view k, std::string_view v) {
    return k == "AutomaticLoginEnable" && (v == "true" || v == "True" || v == "1");
  });
  scan("/etc/lightdm/lightdm.conf",
       [](std::string_view k, std::string_view v) { return k == "autologin-user" && !v.empty(); });
  return Report{{"enabled", enabled ? Report(*enabled) : Report()}};
}

}  // namespace

std::optional<std::string> clean_text(std::string_view raw) {
  // Trimming comes before the cut, so leading blanks do not use up any of the 128 characters.
  std::string_view t = trim(raw);
  if (t.empty()) return std::nullopt;
  return std::string(utf8::first_chars(t, kMaxTextChars));
}

std::string rfc3339_utc(const timespec& t) {
  std::tm tm{};
  time_t secs = t.tv_sec;
  gmtime_r(&secs, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  long ns = t.tv_nsec;
  if (ns != 0) {
    // The coarsest unit that loses nothing is chosen: 120000000 ns gives .120, 120500000 gives
    // .120500 and 120500001 needs all nine digits. Zero padding keeps 5000000 ns as .005.
    if (ns % 1000000 == 0)
      out += fmt::format(".{:03}", ns / 1000000);
    else if (ns % 1000 == 0)
      out += fmt::format(".{:06}", ns / 1000);
    else
      out += fmt::format(".{:09}", ns);
  }
  return out + "+00:00";
}

std::string arch_of_machine(std::string_view m) {
  if (m == "x86_64" || m == "amd64") return "x64";
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return "x86";
  if (m == "aarch64" || m == "arm64") return "arm64";
  // Covers names such as armv7l. It must follow the arm64 test, since that name starts with "arm"
  // too.
  if (m.substr(0, 3) == "arm") return "arm";
  return "unknown";
}

Report memory_from_meminfo(std::string_view meminfo) {
  std::optional<uint64_t> total, available;
  for (auto line : lines_of(meminfo)) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto key = line.substr(0, colon);
    std::string rest(trim(line.substr(colon + 1)));
    char* end = nullptr;
    unsigned long long kb = std::strtoull(rest.c_str(), &end, 10);
    // Lines without a leading number or with a unit other than kB are skipped, among them the
    // plain counters such as HugePages_Total.
    if (end == rest.c_str() || trim(end) != "kB") continue;
    if (key == "MemTotal") total = kb;
    if (key == "MemAvailable") available = kb;
  }
  if (!total || !available) return nullptr;
  // kB are KiB here; bytes >> 20 is KiB >> 10.
  return Report{{"total_mb", *total >> 10}, {"available_mb", *available >> 10}};
}

// The filters run from cheap to costly: device name, file system type, repeats, and then the two
// probes. An unset removable probe lets every drive through; an unset stat probe leaves the list
// empty.
Report disks_from_mounts(std::string_view mounts, const DriveProbe& probe) {
  static const std::set<std::string, std::less<>> kNotFixed = {
      "iso9660", "udf", "squashfs", "nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
  Report disks = Report::array();
  std::set<std::string> seen;
  for (auto line : lines_of(mounts)) {
    std::istringstream fields{std::string(line)};
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    device = unescape_mount_field(device);
    point = unescape_mount_field(point);
    if (device.rfind("/dev/", 0) != 0 || device.rfind("/dev/loop", 0) == 0) continue;
    if (kNotFixed.count(type) != 0) continue;
    if (seen.count(device) != 0) continue;  // bind mounts and sub-volumes of one drive
    if (probe.removable && probe.removable(device)) continue;
    struct statvfs st {};
    if (!probe.stat || !probe.stat(point, st)) continue;
    // Marked only after the size is known, so when one mount point of a device cannot be queried,
    // a later mount of the same device may still supply the entry.
    seen.insert(device);
    // Block counts are in units of f_frsize; f_bsize stands in when that is zero. The widening to
    // 64 bits comes before the multiplication: 262144 blocks of 4096 bytes make 1024 MiB.
    uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    disks.push_back(Report{{"root", point},
                           {"total_mb", (uint64_t(st.f_blocks) * unit) >> 20},
                           {"free_mb", (uint64_t(st.f_bfree) * unit) >> 20}});
  }
  return disks;
}

Report gather_system_info() {
  Report r;
  r["schema"] = 1;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  r["collected_at"] = rfc3339_utc(now);
  r["os"] = os_section();
  auto meminfo = read_file("/proc/meminfo");
  r["memory"] = meminfo ? memory_from_meminfo(*meminfo) : Report();
  DriveProbe probe{[](const std::string& point, struct statvfs& out) {
                     return statvfs(point.c_str(), &out) == 0;
                   },
                   device_removable};
  // An unreadable mounts table yields an empty array here, whereas unreadable memory figures yield
  // null.
  r["disks"] = disks_from_mounts(read_file("/proc/self/mounts").value_or(""), probe);
  r["account"] = account_section();
  // User-account control has no Linux counterpart; sudo's prompt is not a policy
  // of the account's token.
  r["uac"] = Report{{"enable_lua", nullptr},
                    {"consent_prompt_admin", nullptr},
                    {"prompt_on_secure_desktop", nullptr}};
  r["auto_login"] = auto_login_section();
  return r;
}

}  // namespace kiosk::system_info
