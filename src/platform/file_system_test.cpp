/*
 * Exercises the local file system against real files, each test in its own temporary folder that
 * the fixture deletes afterwards. Writes go through a WritableFile and are checked by reading the
 * path back separately, while the lock test probes from a second descriptor. ASSERT guards the
 * steps that later lines depend on, since a failed open would leave no file object to call.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "hardware/terminal_wal/testing/journal_fixture.h"

namespace kiosk::platform {
namespace {

using kiosk::wal::testing::make_temp_dir;
using kiosk::wal::testing::read_text;

class LocalFileSystemTest : public ::testing::Test {
 protected:
  ~LocalFileSystemTest() override { std::filesystem::remove_all(dir_); }
  FileSystem& fs_ = local_file_system();
  std::filesystem::path dir_ = make_temp_dir("kiosk-fs");
};

// True when another open file description can take the lock right now.
bool lock_is_free(const std::filesystem::path& p) {
  // flock belongs to the open file description, so a fresh open conflicts with a lock held even by
  // this same process. Without O_CREAT a missing file counts as not free; closing drops the
  // probe's own lock.
  int fd = ::open(p.c_str(), O_RDWR);
  bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

TEST_F(LocalFileSystemTest, AppendSyncReadAndMissingFiles) {
  std::string out;
  EXPECT_TRUE(fs_.read_file(dir_ / "none", &out).is_not_found());
  uint64_t size = 0;
  EXPECT_TRUE(fs_.file_size(dir_ / "none", &size).is_not_found());
  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(fs_.open_append(dir_ / "a", &f).is_ok());
  ASSERT_TRUE(f->append("hello\n").is_ok());
  ASSERT_TRUE(f->sync().is_ok());
  ASSERT_TRUE(f->append("world").is_ok());
  // "hello\n" is 6 bytes, so cutting the 11 written bytes to 6 removes exactly "world".
  ASSERT_TRUE(f->truncate(6).is_ok());
  ASSERT_TRUE(f->close().is_ok());
  EXPECT_EQ(read_text(dir_ / "a"), "hello\n");
  // Offset 5 leaves one byte before the end; asking for 10 succeeds with that single byte.
  ASSERT_TRUE(fs_.read_range(dir_ / "a", 5, 10, &out).is_ok());
  EXPECT_EQ(out, "\n");
  Status s = fs_.create_exclusive(dir_ / "a", &f);
  EXPECT_EQ(s.code(), Status::Code::Exists);
  EXPECT_EQ(s.message(), "File exists (os error 17)");
}

TEST_F(LocalFileSystemTest, ReplaceDurablySwapsTheWholeFile) {
  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(fs_.create_exclusive(dir_ / "t.tmp", &f).is_ok());
  ASSERT_TRUE(f->append("new").is_ok());
  ASSERT_TRUE(f->close().is_ok());
  ASSERT_TRUE(fs_.open_append(dir_ / "t", &f).is_ok());
  ASSERT_TRUE(f->append("old").is_ok());
  ASSERT_TRUE(f->close().is_ok());
  ASSERT_TRUE(replace_durably(fs_, dir_ / "t.tmp", dir_ / "t").is_ok());
  EXPECT_EQ(read_text(dir_ / "t"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "t.tmp"));
  // A missing source must fail without touching the existing target.
  EXPECT_TRUE(replace_durably(fs_, dir_ / "gone.tmp", dir_ / "t").is_not_found());
  EXPECT_EQ(read_text(dir_ / "t"), "new");
}

TEST_F(LocalFileSystemTest, LockIsExclusiveAndEndsWithItsHolder) {
  const auto path = dir_ / "x.lock";
  {
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(fs_.lock_file(path, &lock).is_ok());
    EXPECT_FALSE(lock_is_free(path));
  }
  EXPECT_TRUE(lock_is_free(path));
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(LocalFileSystemTest, CreateDirsMakesPrivateFolders) {
  ASSERT_TRUE(fs_.create_dirs(dir_ / "a" / "b").is_ok());
  EXPECT_TRUE(fs_.create_dirs(dir_ / "a" / "b").is_ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "a" / "b").c_str(), &st), 0);
  // The mask drops the file type bits, leaving owner-only permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(fs_.open_append(dir_ / "file", &f).is_ok());
  EXPECT_FALSE(fs_.create_dirs(dir_ / "file" / "sub").is_ok());
}

}  // namespace
}  // namespace kiosk::platform
