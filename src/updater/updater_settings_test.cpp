#include "updater/updater_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kiosk::updater {
namespace {

UpdaterSettings settings_with_token() {
  UpdaterSettings s({{"https://Updates.Example.com/kiosk/prod-latest-kiosk.json"}, "KEY"});
  EXPECT_TRUE(s.add_header("Authorization", "token ghp_0123456789abcdefghijABCDEFGHIJ012345"));
  EXPECT_TRUE(s.add_header("Accept", "application/octet-stream"));
  return s;
}

bool has(const std::vector<Header>& headers, const std::string& name) {
  for (const auto& h : headers) {
    if (h.name == name) return true;
  }
  return false;
}

TEST(UpdaterSettings, HeaderValuesWithControlCharactersAreRefused) {
  for (const char* bad : {"tok\nen", "tok\ren", "tok\ten", "tok\x7f", "\x1b[0m"}) {
    UpdaterSettings s({{}, ""});
    EXPECT_FALSE(s.add_header("Authorization", std::string("token ") + bad)) << bad;
    EXPECT_FALSE(s.has_authorization());
  }
  UpdaterSettings s({{}, ""});
  EXPECT_FALSE(s.add_header("Authorization", std::string("token a\0b", 9)));
  EXPECT_TRUE(s.add_header("Accept", "application/octet-stream"));
}

TEST(UpdaterSettings, TheTokenGoesOnlyOverHttpsToTheManifestsHost) {
  const UpdaterSettings s = settings_with_token();
  const struct {
    const char* url;
    bool authorization;
  } cases[] = {
      {"https://updates.example.com/kiosk/prod-latest-kiosk.json", true},
      {"https://UPDATES.example.com/kiosk/kiosk-0.2.188.msi", true},
      {"http://updates.example.com/kiosk/prod-latest-kiosk.json", false},
      {"https://objects.cdn.example.net/kiosk-0.2.188.msi", false},
      {"https://updates.example.com.evil.test/x", false},
      {"https://evil.test/?u=https://updates.example.com/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    const auto headers = s.headers_for(c.url);
    EXPECT_EQ(has(headers, "Authorization"), c.authorization) << c.url;
    EXPECT_TRUE(has(headers, "Accept")) << c.url;
  }
  EXPECT_TRUE(s.has_authorization());
}

TEST(UpdaterSettings, TheTokenComesFromTheEnvironmentThenTheTokenFile) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("kiosk-token-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "update_token";
  std::map<std::string, std::string> env;
  TokenSource src{[&](const char* n) -> std::optional<std::string> {
                    auto it = env.find(n);
                    if (it == env.end()) return std::nullopt;
                    return it->second;
                  },
                  file};

  EXPECT_EQ(load_access_token(src), std::nullopt);
  std::ofstream(file) << "  ghp_fromfile \r\nsecond line\n";
  EXPECT_EQ(load_access_token(src), "ghp_fromfile");
  env["KIOSK_UPDATE_TOKEN"] = "ghp_fromenv";
  EXPECT_EQ(load_access_token(src), "ghp_fromenv");
  env["KIOSK_UPDATE_TOKEN"] = "";
  EXPECT_EQ(load_access_token(src), "ghp_fromfile");
  std::ofstream(file) << "bad\x01token\n";
  EXPECT_EQ(load_access_token(src), "bad\x01token");  // kept, so validation refuses it
  std::filesystem::remove_all(dir);
}

TEST(UpdaterSettings, HttpsAddresses) {
  EXPECT_TRUE(is_https_url("https://a.example/prod-latest-kiosk.json"));
  EXPECT_FALSE(is_https_url("http://a.example/prod-latest-kiosk.json"));
  EXPECT_FALSE(is_https_url("https:///nohost"));
  EXPECT_FALSE(is_https_url(""));
}

}  // namespace
}  // namespace kiosk::updater
