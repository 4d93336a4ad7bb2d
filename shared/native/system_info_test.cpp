/*
 * Checks the system report in two ways. One test gathers a real report and looks only at its shape
 * and at relations that hold on any suitable machine. The others feed fixed texts, times and fake
 * drive probes to the separate pieces and compare exact results.
 */
#include "shared/native/system_info.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace kiosk::system_info {
namespace {

// Runs against the live machine, so it needs an x86-64 build and a readable /proc/meminfo with
// both memory figures.
TEST(SystemInfo, ReportHasEverySectionWithItsTypes) {
  Report r = gather_system_info();
  // An added or dropped top-level key must fail here, since the checks below look at keys by name.
  EXPECT_EQ(r.size(), 8u);
  EXPECT_EQ(r["schema"], 1);
  EXPECT_TRUE(std::regex_match(
      r["collected_at"].get<std::string>(),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << r["collected_at"];

  const auto& os = r["os"];
  EXPECT_EQ(os["platform"], "linux");
  for (const char* key : {"product_name", "display_version", "build", "cpu_name"})
    EXPECT_TRUE(os[key].is_string() || os[key].is_null()) << key;
  EXPECT_TRUE(os.contains("ubr"));
  EXPECT_TRUE(os["build"].is_string());  // the kernel release is always there
  EXPECT_EQ(os["app_arch"], "x64");
  EXPECT_TRUE(os["os_arch"].is_string());
  EXPECT_GT(os["logical_cores"].get<int>(), 0);
  EXPECT_TRUE(os["uptime_minutes"].is_number_unsigned());

  ASSERT_TRUE(r["memory"].is_object());
  EXPECT_GT(r["memory"]["total_mb"].get<uint64_t>(), 0u);
  EXPECT_LE(r["memory"]["available_mb"].get<uint64_t>(), r["memory"]["total_mb"].get<uint64_t>());

  ASSERT_TRUE(r["disks"].is_array());
  for (const auto& d : r["disks"]) {
    EXPECT_TRUE(d["root"].is_string());
    EXPECT_LE(d["free_mb"].get<uint64_t>(), d["total_mb"].get<uint64_t>());
  }

  const auto& account = r["account"];
  EXPECT_EQ(account["is_elevated"], geteuid() == 0);
  EXPECT_TRUE(account["is_admin"].is_boolean());
  EXPECT_TRUE(account["elevation_type"] == 1 || account["elevation_type"] == 2 ||
              account["elevation_type"] == 3);
  EXPECT_EQ(r["uac"].size(), 3u);
  EXPECT_TRUE(r["auto_login"].contains("enabled"));
}

// One case for each form of the fraction: none, three, six and nine digits. All share the same
// second, so only the nanoseconds can change the text.
TEST(SystemInfo, CollectedAtUsesTheShortestFraction) {
  const std::pair<long, const char*> cases[] = {
      {0, "2026-12-21T09:45:42+00:00"},
      {120000000, "2026-12-21T09:45:42.120+00:00"},
      {120500000, "2026-12-21T09:45:42.120500+00:00"},
      {120500001, "2026-12-21T09:45:42.120500001+00:00"},
  };
  for (const auto& [ns, text] : cases) EXPECT_EQ(rfc3339_utc(timespec{1797846342, ns}), text);
}

TEST(SystemInfo, TextsAreTrimmedBlanksAreNullLongOnesCut) {
  EXPECT_EQ(clean_text("   \t "), std::nullopt);
  EXPECT_EQ(clean_text("  Debian GNU/Linux 12 \n"), "Debian GNU/Linux 12");
  // The ideographic, no-break and em spaces are several bytes each in UTF-8, so trimming ASCII
  // blanks alone would leave them in place.
  EXPECT_EQ(clean_text("\u3000\u00A0Debian GNU/Linux 12\u2003"), "Debian GNU/Linux 12");
  EXPECT_EQ(clean_text("\u3000\u00A0"), std::nullopt);
  EXPECT_EQ(clean_text(std::string(200, 'x'))->size(), 128u);
  // 200 Korean characters of three bytes each: cut by characters, not bytes.
  std::string korean;
  // Makes 600 bytes; the cut must leave 128 whole characters, which are 384 bytes. A cut at 128
  // bytes would split the 43rd character.
  for (int i = 0; i < 200; ++i) korean += "가";
  EXPECT_EQ(clean_text(korean)->size(), 128u * 3);
}

TEST(SystemInfo, ArchitectureNames) {
  // "armv7l" is matched by its prefix alone, and "ia64" shows that an unlisted name is not taken
  // for a known one.
  const std::pair<const char*, const char*> cases[] = {{"x86_64", "x64"},
                                                       {"i686", "x86"},
                                                       {"aarch64", "arm64"},
                                                       {"armv7l", "arm"},
                                                       {"ia64", "unknown"}};
  for (const auto& [machine, arch] : cases) EXPECT_EQ(arch_of_machine(machine), arch) << machine;
}

TEST(SystemInfo, MemoryInWholeMebibytes) {
  // 16384000 >> 10 is exactly 16000, while 2049 >> 10 drops the remainder and gives 2. MemFree
  // must not be mistaken for the available figure.
  EXPECT_EQ(
      memory_from_meminfo("MemTotal:       16384000 kB\nMemFree: 1 kB\nMemAvailable:    2049 kB\n"),
      (Report{{"total_mb", 16000}, {"available_mb", 2}}));
  // One figure without the other gives null for the whole section, not a half-filled object.
  EXPECT_TRUE(memory_from_meminfo("MemTotal: 1024 kB\n").is_null());
  EXPECT_TRUE(memory_from_meminfo("").is_null());
}

TEST(SystemInfo, OnlyFixedDrivesWhoseSizeIsKnown) {
  const char* mounts =
      "proc /proc proc rw 0 0\n"
      "/dev/sda2 / ext4 rw 0 0\n"
      "/dev/sda2 /var/lib/docker ext4 rw 0 0\n"  // the same drive again
      "/dev/sdb1 /media/stick vfat rw 0 0\n"     // removable
      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"   // optical
      "server:/share /mnt/net nfs4 rw 0 0\n"     // network
      "/dev/loop3 /snap/core squashfs ro 0 0\n"
      "/dev/nvme0n1p1 /data\\040disk xfs rw 0 0\n"
      "/dev/sdc1 /broken ext4 rw 0 0\n";  // its size query fails
  // Keyed by the decoded mount point, so "/data disk" is found only if \040 was turned into a
  // space before the probe was called. "/broken" has no entry, which makes its size query fail.
  std::map<std::string, unsigned long> blocks = {{"/", 262144}, {"/data disk", 1048576}};
  DriveProbe probe{[&](const std::string& point, struct statvfs& st) {
                     auto it = blocks.find(point);
                     if (it == blocks.end()) return false;
                     st = {};
                     // With 4096-byte blocks, 262144 of them are 1024 MiB and 1048576 are 4096
                     // MiB; a quarter of each is free.
                     st.f_frsize = 4096;
                     st.f_blocks = it->second;
                     st.f_bfree = it->second / 4;
                     return true;
                   },
                   [](const std::string& dev) { return dev == "/dev/sdb1" || dev == "/dev/sr0"; }};
  Report disks = disks_from_mounts(mounts, probe);
  // Comparing the whole array also pins the mount order and the single entry for /dev/sda2, whose
  // second mount point must not appear.
  EXPECT_EQ(
      disks,
      (Report::array({Report{{"root", "/"}, {"total_mb", 1024}, {"free_mb", 256}},
                      Report{{"root", "/data disk"}, {"total_mb", 4096}, {"free_mb", 1024}}})));
}

}  // namespace
}  // namespace kiosk::system_info
