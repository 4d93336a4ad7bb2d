/*
 * Tests the sealing of data and the life of its key file in a temporary folder. Each instance from
 * make reads the same key path, so the tests can tell what is kept on disk from what one instance
 * has cached. The later tests cover first uses that compete to create the key, once with threads
 * and once with a forced order.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "hardware/terminal_wal/testing/journal_fixture.h"
#include "platform/fault_file_system.h"

namespace kiosk::platform {
namespace {

using kiosk::wal::testing::make_temp_dir;
using kiosk::wal::testing::read_text;
using kiosk::wal::testing::write_text;

class DataProtectionTest : public ::testing::Test {
 protected:
  ~DataProtectionTest() override { std::filesystem::remove_all(dir_); }
  // The flag is the answer to whether protected data exists; the default false permits a new key.
  SodiumDataProtection make(bool data_exists = false) {
    return SodiumDataProtection(local_file_system(), key_, [=] { return data_exists; });
  }
  std::filesystem::path dir_ = make_temp_dir("kiosk-dp");
  std::filesystem::path key_ = dir_ / SodiumDataProtection::kKeyFileName;
};

TEST_F(DataProtectionTest, SealsBoundToEntropyWithAnOwnerOnlyKey) {
  auto dp = make();
  std::string sealed, plain;
  ASSERT_TRUE(dp.protect("card 1234", "scope:purchase", &sealed).is_ok());
  EXPECT_EQ(sealed.find("card 1234"), std::string::npos);
  ASSERT_TRUE(dp.unprotect(sealed, "scope:purchase", &plain).is_ok());
  EXPECT_EQ(plain, "card 1234");
  EXPECT_EQ(dp.unprotect(sealed, "scope:refund", &plain).code(), Status::Code::AuthFailed);
  std::string flipped = sealed;
  // The last byte belongs to the tag, so changing a single bit there must be enough to fail
  // authentication.
  flipped.back() ^= 1;
  EXPECT_EQ(dp.unprotect(flipped, "scope:purchase", &plain).code(), Status::Code::AuthFailed);
  // Five bytes are fewer than nonce and tag together, so this is refused before the cipher runs.
  EXPECT_EQ(dp.unprotect("short", "scope:purchase", &plain).code(), Status::Code::AuthFailed);
  std::string again;
  ASSERT_TRUE(dp.protect("card 1234", "scope:purchase", &again).is_ok());
  EXPECT_NE(again, sealed);  // a fresh nonce every time

  struct stat st {};
  ASSERT_EQ(::stat(key_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(DataProtectionTest, NeverReplacesAMissingOrBadKeyWhileDataExists) {
  std::string sealed, plain;
  auto guarded = make(/*data_exists=*/true);
  EXPECT_EQ(guarded.protect("x", "e", &sealed).code(), Status::Code::KeyUnavailable);
  EXPECT_FALSE(std::filesystem::exists(key_));

  auto dp = make();
  // The key is loaded before the input is examined, so the missing key is reported and not a
  // failed authentication.
  EXPECT_EQ(dp.unprotect(std::string(64, 'a'), "e", &plain).code(), Status::Code::KeyUnavailable);
  EXPECT_FALSE(std::filesystem::exists(key_));  // reading never creates a key

  // One byte short of the 32 needed. The file must be refused and also left exactly as it was,
  // since it may be all that remains of a real key.
  write_text(key_, std::string(31, 'k'));
  EXPECT_EQ(dp.protect("x", "e", &sealed).code(), Status::Code::KeyUnavailable);
  EXPECT_EQ(read_text(key_), std::string(31, 'k'));
}

TEST_F(DataProtectionTest, ConcurrentFirstUseAgreesOnOneKey) {
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sealed.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread has its own instance, so nothing but the file system settles which key wins.
      auto dp = make();
      ASSERT_TRUE(dp.protect("v", "e", &sealed[i]).is_ok());
    });
  for (auto& t : threads) t.join();
  // A new instance has to read the key from disk. If any thread had sealed with a key that lost
  // the race, its line would not open here.
  auto dp = make();
  for (const auto& s : sealed) {
    std::string plain;
    EXPECT_TRUE(dp.unprotect(s, "e", &plain).is_ok());
  }
  // Only the key file may remain; a second file would be a temporary one left behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// The race made certain: another first use publishes its key while this one
// is about to link its own. This one must take the published key, and leave
// nothing behind but it.
TEST_F(DataProtectionTest, AFirstUseThatLosesThePublishingTakesTheWinnersKey) {
  FaultFileSystem faults(local_file_system());
  SodiumDataProtection late(faults, key_, [] { return false; });
  auto early = make();
  std::string early_sealed;
  bool raced = false;
  faults.set_hook([&](FaultFileSystem::Op op,
                      const std::filesystem::path&) -> std::optional<FaultFileSystem::Fault> {
    // The flag lets the competing protect run only at the first link. It uses the plain local file
    // system, so its own link does not enter this hook.
    if (op == FaultFileSystem::Op::Link && !raced) {
      raced = true;
      EXPECT_TRUE(early.protect("first", "e", &early_sealed).is_ok());
    }
    // No fault is injected: the late link goes ahead and fails because the name is now taken.
    return std::nullopt;
  });
  std::string sealed, plain;
  ASSERT_TRUE(late.protect("second", "e", &sealed).is_ok());
  ASSERT_TRUE(raced);
  // Both texts must open with the one key on disk, which shows that the late instance sealed with
  // the published key and not with its own.
  auto fresh = make();
  ASSERT_TRUE(fresh.unprotect(sealed, "e", &plain).is_ok());
  EXPECT_EQ(plain, "second");
  ASSERT_TRUE(fresh.unprotect(early_sealed, "e", &plain).is_ok());
  EXPECT_EQ(plain, "first");
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace kiosk::platform
