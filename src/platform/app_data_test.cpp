/*
 * Tests the choice of the data folder from a made-up environment, and its creation on the real
 * file system.
 */
#include "platform/app_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

namespace kiosk::platform {
namespace {

TEST(AppData, TheFolderFollowsXdgDataHomeThenHome) {
  // Each row pairs an environment with the expected path. The relative and the empty XDG_DATA_HOME
  // must both fall through to HOME, and an empty environment must give no path at all.
  const struct {
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/k"}}, "/data/com.pernavik.kiosk"},
      {{{"XDG_DATA_HOME", "relative/path"}, {"HOME", "/home/k"}},
       "/home/k/.local/share/com.pernavik.kiosk"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/k"}}, "/home/k/.local/share/com.pernavik.kiosk"},
      {{{"HOME", "/home/k"}}, "/home/k/.local/share/com.pernavik.kiosk"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto env = c.env;
    const auto dir = application_data_dir("com.pernavik.kiosk",
                                          [&](const char* n) -> std::optional<std::string> {
                                            auto it = env.find(n);
                                            if (it == env.end()) return std::nullopt;
                                            return it->second;
                                          });
    if (c.expected) {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(dir->string(), *c.expected);
    } else {
      EXPECT_FALSE(dir.has_value());
    }
  }
}

TEST(AppData, TheFolderIsCreatedPrivateAndAWiderOneIsNarrowed) {
  // The process id in the name keeps test runs that happen at the same time apart.
  const auto base =
      std::filesystem::temp_directory_path() / ("kiosk-appdata-" + std::to_string(::getpid()));
  const auto dir = base / "share" / "com.pernavik.kiosk";
  std::string error;
  ASSERT_TRUE(ensure_private_dir(dir, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(dir.c_str(), 0755);
  // The folder now exists with mode 0755, so this call passes through the EEXIST branch and must
  // narrow the mode to 0700.
  ASSERT_TRUE(ensure_private_dir(dir, error)) << error;
  ::stat(dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // mkdir reports EEXIST for a plain file too, so only the folder check can refuse it.
  const auto file = base / "plain-file";
  std::ofstream(file.string()) << "x";
  EXPECT_FALSE(ensure_private_dir(file, error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace kiosk::platform
