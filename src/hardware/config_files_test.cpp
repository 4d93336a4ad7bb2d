/*
 * Breaks one step of the configuration file write at a time through a fault-injecting file system,
 * then looks at the folder through the real one.
 */
#include "hardware/config_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "bridge/dispatch_harness.h"
#include "platform/fault_file_system.h"

namespace kiosk {
namespace {

using platform::FaultFileSystem;

TEST(ConfigFiles, AFailedStepLeavesTheOldFileWholeAndNoTemporaryBehind) {
  bridge::testing::TempDir dir;
  auto path = dir.path() / "printer_config.json";
  FaultFileSystem fs(platform::local_file_system());
  ASSERT_TRUE(write_config_file(fs, path, "old").is_ok());

  for (FaultFileSystem::Op op : {FaultFileSystem::Op::CreateExclusive, FaultFileSystem::Op::Append,
                                 FaultFileSystem::Op::Sync, FaultFileSystem::Op::Rename}) {
    // Append fails as a full disk would, the other steps with an I/O error.
    fs.fail_nth(op, 1, op == FaultFileSystem::Op::Append ? ENOSPC : EIO, 2);
    platform::Status s = write_config_file(fs, path, "new contents");
    EXPECT_FALSE(s.is_ok()) << static_cast<int>(op);
    std::string text;
    ASSERT_TRUE(platform::local_file_system().read_file(path, &text).is_ok());
    EXPECT_EQ(text, "old") << static_cast<int>(op);
    size_t files = 0;
    // Counting regular files finds a leftover whatever its name; only printer_config.json may
    // remain.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "a temporary file was left after a failed step "
                         << static_cast<int>(op);
  }
  fs.clear_faults();
  ASSERT_TRUE(write_config_file(fs, path, "new contents").is_ok());
  // The rename itself is lasting only once the folder has been flushed, so at least one folder
  // sync is expected.
  EXPECT_GE(fs.count(FaultFileSystem::Op::SyncDir), 1);
  std::string text;
  platform::local_file_system().read_file(path, &text);
  EXPECT_EQ(text, "new contents");
}

}  // namespace
}  // namespace kiosk
