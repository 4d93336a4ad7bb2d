#include "updater/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "updater/minisign.h"
#include "updater/updater_service.h"
#include "updater/version.h"

extern char** environ;

namespace kiosk::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

int sh(const std::string& command) { return std::system(command.c_str()); }

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A local HTTPS update server with its own certificate authority, and two
// minisign key pairs: "good" is the configured key, "other" is not.
class UpdaterTest : public ::testing::Test {
 protected:
  static inline fs::path dir_;
  static inline pid_t server_ = 0;
  static inline int port_ = 0;
  static inline bool ready_ = false;  // a failed suite set-up must fail every test, not skip it

  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    fs::create_directories(dir_ / "www");
    std::string src = KIOSK_SOURCE_DIR "/src/updater/";
    ASSERT_EQ(sh("bash " + src + "make_test_pki.sh " + dir_.string()), 0);
    for (const char* name : {"good", "other"})
      ASSERT_EQ(sh(fmt("minisign -G -W -p {0}/{1}.pub -s {0}/{1}.key >/dev/null", name)), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string port_file = (dir_ / "port").string();
    posix_spawn_file_actions_addopen(&actions, 1, port_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> args = {
        "python3", src + "update_test_server.py",   "--root", (dir_ / "www").string(),
        "--cert",  (dir_ / "server.pem").string(),  "--key",  (dir_ / "server.key").string(),
        "--log",   (dir_ / "requests.log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&server_, "python3", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::string text = slurp(port_file);
      if (!text.empty() && text.back() == '\n') port_ = std::stoi(text);
    }
    ASSERT_NE(port_, 0) << "the test server did not start";
    ready_ = true;
  }

  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  static std::string fmt(const std::string& pattern, const char* name) {
    std::string out = pattern;
    for (std::string::size_type at; (at = out.find("{0}")) != std::string::npos;)
      out.replace(at, 3, dir_.string());
    for (std::string::size_type at; (at = out.find("{1}")) != std::string::npos;)
      out.replace(at, 3, name);
    return out;
  }

  // An address on the server; `host` "localhost" is another origin than "127.0.0.1".
  static std::string url(const std::string& path, const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(port_) + "/" + path;
  }

  // Puts a package on the server and returns the manifest's signature field
  // (Base64 of the .minisig) made with `key` ("good" or "other").
  static std::string publish(const std::string& name, const std::string& bytes,
                             const char* key = "good", bool legacy = false) {
    fs::path file = dir_ / "www" / name;
    spill(file, bytes);
    std::string sig = (dir_ / (name + ".minisig")).string();
    EXPECT_EQ(sh(fmt("minisign -S -s {0}/{1}.key", key) + (legacy ? " -l" : "") + " -m " +
                 file.string() + " -x " + sig + " >/dev/null"),
              0);
    return base64(slurp(sig));
  }

  static std::string manifest(const std::string& name, const std::string& version,
                              const std::string& package_url, const std::string& signature) {
    json m = {{"version", version},
              {"notes", "테스트 릴리스"},
              {"pub_date", "2026-12-20T10:00:00Z"},
              {"platforms",
               {{"windows-x86_64", {{"url", url("windows.exe")}, {"signature", "x"}}},
                {platform_key(), {{"url", package_url}, {"signature", signature}}}}}};
    spill(dir_ / "www" / name, m.dump());
    return url(name);
  }

  UpdaterOptions config(const std::string& endpoint) const {
    UpdaterSettings settings(UpdaterConfig{{endpoint}, base64(slurp(dir_ / "good.pub"))});
    settings.add_header("Authorization", "token ghp_kioskUpdateToken0123456789abcdefghij");
    settings.add_header("Accept", "application/octet-stream");
    return UpdaterOptions{settings, "0.2.187", staging_, (dir_ / "ca.pem").string()};
  }

  std::vector<json> requests_for(const std::string& path) const {
    std::vector<json> out;
    std::istringstream log(slurp(dir_ / "requests.log"));
    for (std::string line; std::getline(log, line);) {
      auto r = json::parse(line);
      if (r["path"] == "/" + path) out.push_back(r);
    }
    return out;
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "the update server, its authority or the signing keys are missing";
    staging_ =
        dir_ /
        ("staging-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }

  fs::path staging_;
};

TEST_F(UpdaterTest, NewerVersionIsOfferedWithTheHeadersAndThisPlatformsPackage) {
  std::string sig = publish("pkg-newer.sh", "#!/bin/sh\n");
  std::string endpoint = manifest("newer.json", "0.3.0", url("pkg-newer.sh"), sig);
  auto offer = Updater(config(endpoint)).check();
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->version, "0.3.0");
  EXPECT_EQ(offer->current_version, "0.2.187");
  EXPECT_EQ(offer->url, url("pkg-newer.sh"));
  EXPECT_EQ(offer->body, "테스트 릴리스");
  auto seen = requests_for("newer.json");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["authorization"], "token ghp_kioskUpdateToken0123456789abcdefghij");
  EXPECT_EQ(seen[0]["accept"], "application/octet-stream");
}

TEST_F(UpdaterTest, EqualOrOlderVersionIsNotOffered) {
  for (const char* version : {"0.2.187", "v0.2.187", "0.2.99", "0.2.187-rc.1"}) {
    std::string endpoint = manifest("same.json", version, url("none"), "x");
    EXPECT_FALSE(Updater(config(endpoint)).check().has_value()) << version;
  }
  // The running version itself, released for other platforms only.
  spill(dir_ / "www" / "others.json",
        json{{"version", "0.2.187"}, {"platforms", {{"windows-x86_64", {{"url", "x"}}}}}}.dump());
  EXPECT_FALSE(Updater(config(url("others.json"))).check().has_value());
}

TEST_F(UpdaterTest, ServerOutsideTheTrustedAuthorityIsRefused) {
  std::string endpoint = manifest("untrusted.json", "0.3.0", url("none"), "x");
  auto c = config(endpoint);
  c.ca_file.clear();  // the system's store does not know the test authority
  EXPECT_THROW(Updater(c).check(), UpdateError);
  EXPECT_THROW(
      Updater(config("http://127.0.0.1:" + std::to_string(port_) + "/untrusted.json")).check(),
      UpdateError);
}

TEST_F(UpdaterTest, TokenGoesOnlyToTheManifestsHost) {
  std::string sig = publish("pkg-elsewhere.sh", "#!/bin/sh\n");
  // The manifest is reached through a redirect to another host, where its
  // package lives too: only the endpoint's own host may see the token.
  manifest("moved.json", "0.3.0", url("pkg-elsewhere.sh", "localhost"), sig);
  std::string endpoint = url("redirect?to=" + url("moved.json", "localhost"));
  Updater updater(config(endpoint));
  auto offer = updater.check();
  ASSERT_TRUE(offer.has_value());
  updater.download(*offer, {});
  auto first = requests_for("redirect");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["authorization"], "token ghp_kioskUpdateToken0123456789abcdefghij");
  for (const char* path : {"moved.json", "pkg-elsewhere.sh"}) {
    auto seen = requests_for(path);
    ASSERT_EQ(seen.size(), 1u) << path;
    EXPECT_TRUE(seen[0]["authorization"].is_null()) << path;
    EXPECT_EQ(seen[0]["accept"], "application/octet-stream") << path;
  }
}

TEST_F(UpdaterTest, GoodPackageIsVerifiedStartedAndTheProgramEnds) {
  fs::path marker = dir_ / "installer-ran";
  fs::remove(marker);
  // Written aside and renamed, so the test never reads a half-written marker.
  std::string script = "#!/bin/sh\necho \"$PWD\" > '" + marker.string() + ".part' && mv '" +
                       marker.string() + ".part' '" + marker.string() + "'\n";
  std::string sig = publish("kiosk-setup.sh", script);
  std::string endpoint = manifest("good.json", "0.3.0", url("kiosk-setup.sh"), sig);

  int exit_code = -1;
  UpdaterService service(Updater(config(endpoint), [&](int code) { exit_code = code; }));
  auto checked = service.handle("plugin:updater|check", json::object(), {});
  ASSERT_TRUE(checked && checked->ok) << (checked ? checked->error : "");
  EXPECT_EQ(checked->value["version"], "0.3.0");
  EXPECT_EQ(checked->value["currentVersion"], "0.2.187");
  uint32_t rid = checked->value["rid"];

  std::vector<json> events;
  auto got = service.handle("plugin:updater|download", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}},
                            [&](const json& e) { events.push_back(e); });
  ASSERT_TRUE(got && got->ok) << (got ? got->error : "");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            (json{{"event", "Started"}, {"data", {{"contentLength", script.size()}}}}));
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
  uint64_t received = 0;
  for (size_t i = 1; i + 1 < events.size(); ++i)
    received += events[i]["data"]["chunkLength"].get<uint64_t>();
  EXPECT_EQ(received, script.size());
  EXPECT_EQ(exit_code, -1);

  uint32_t bytes_rid = got->value;
  auto installed =
      service.handle("plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes_rid}}, {});
  ASSERT_TRUE(installed && installed->ok) << (installed ? installed->error : "");
  EXPECT_EQ(exit_code, 0);
  for (int i = 0; i < 250 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(marker)) << "the package did not run";
  EXPECT_EQ(slurp(marker), staging_.string() + "\n");
  EXPECT_EQ(fs::status(staging_).permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_TRUE(service.owns(bytes_rid));
  auto closed = service.handle("plugin:resources|close", {{"rid", bytes_rid}}, {});
  ASSERT_TRUE(closed && closed->ok);
  EXPECT_FALSE(service.owns(bytes_rid));
  EXPECT_FALSE(service.handle("plugin:resources|close", {{"rid", 9999}}, {}).has_value());
}

TEST_F(UpdaterTest, HostEntryRunsOffTheMainThreadAndAnswersThroughIt) {
  std::string endpoint = manifest("entry.json", "0.3.0", url("none"), "x");
  UpdaterService service(Updater(config(endpoint), [](int) {}));
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::function<void()>> posted;
  bridge::MainPoster post = [&](std::function<void()> f) {
    std::lock_guard<std::mutex> lock(m);
    posted.push_back(std::move(f));
    cv.notify_all();
  };
  std::optional<bridge::Outcome> answer;
  EXPECT_FALSE(service.framework_command("plugin:app|version", json::object(), post,
                                         [](const bridge::Outcome&) {}, {}));
  EXPECT_FALSE(service.framework_command("plugin:resources|close", {{"rid", 1}}, post,
                                         [](const bridge::Outcome&) {}, {}));
  ASSERT_TRUE(service.framework_command("plugin:updater|check", json::object(), post,
                                        [&](const bridge::Outcome& o) { answer = o; }, {}));
  std::unique_lock<std::mutex> lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !posted.empty(); }));
  EXPECT_FALSE(answer.has_value());  // nothing answers until the main loop runs it
  posted.front()();
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value["version"], "0.3.0");
  EXPECT_TRUE(service.owns(answer->value["rid"]));
}

// Each way a package can fail its signature: nothing of it is written where it
// could run, nothing is started, and the program goes on.
TEST_F(UpdaterTest, PackagesThatFailTheirSignatureAreRefusedAndNeverRun) {
  fs::path marker = dir_ / "must-not-run";
  std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
  std::string good_sig = publish("signed.sh", script);

  // The other key's signature carrying the configured key's id.
  auto other = std::get<Signature>(parse_signature(publish("by-other.sh", script, "other")));
  auto good_key = std::get<PublicKey>(parse_public_key(base64(slurp(dir_ / "good.pub"))));
  std::string other_text = slurp(dir_ / "by-other.sh.minisig");
  std::istringstream lines(other_text);
  std::string l1, l2, rest, l;
  std::getline(lines, l1);
  std::getline(lines, l2);
  while (std::getline(lines, l)) rest += l + "\n";
  std::string raw(reinterpret_cast<const char*>("ED"), 2);
  raw += std::string(good_key.key_id.begin(), good_key.key_id.end());
  raw += std::string(other.signature.begin(), other.signature.end());
  std::string forged_id = base64(l1 + "\n" + base64(raw) + "\n" + rest);

  std::string bytes_changed = script + "rm -rf /tmp/x\n";
  spill(dir_ / "www" / "tampered.sh", bytes_changed);
  std::string comment_changed = base64([&] {
    std::string t = slurp(dir_ / "signed.sh.minisig");
    auto at = t.find("\ntrusted comment: ");
    t.insert(at + 18, "x");
    return t;
  }());

  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    const char* why;
  } cases[] = {
      {"changed bytes", "tampered.sh", good_sig, "does not match its bytes"},
      {"wrong key id", "by-other.sh", publish("by-other.sh", script, "other"),
       "signed with key id"},
      {"wrong key", "by-other.sh", forged_id, "does not match its bytes"},
      {"altered trusted comment", "signed.sh", comment_changed, "trusted comment was altered"},
  };
  for (const auto& c : cases) {
    std::string endpoint = manifest("bad.json", "0.3.0", url(c.package), c.signature);
    int exit_code = -1;
    UpdaterService service(Updater(config(endpoint), [&](int code) { exit_code = code; }));
    auto checked = service.handle("plugin:updater|check", json::object(), {});
    ASSERT_TRUE(checked && checked->ok) << c.name;
    auto done =
        service.handle("plugin:updater|download_and_install", {{"rid", checked->value["rid"]}}, {});
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->ok) << c.name;
    EXPECT_NE(done->error.find(c.why), std::string::npos) << c.name << ": " << done->error;
    EXPECT_EQ(exit_code, -1) << c.name;
    EXPECT_FALSE(fs::exists(staging_) && !fs::is_empty(staging_)) << c.name;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(UpdaterOptions, RunningProgramStagesInItsDataFolderAndMayTrustAPrivateAuthority) {
  UpdaterSettings settings(UpdaterConfig{{"https://updates.example/latest.json"}, "key"});
  ASSERT_EQ(unsetenv("KIOSK_UPDATE_CA_FILE"), 0);
  auto plain = updater_options(settings, "/data/kiosk", "0.2.187");
  EXPECT_EQ(plain.staging_dir, fs::path("/data/kiosk/updates"));
  EXPECT_EQ(plain.current_version, "0.2.187");
  EXPECT_EQ(plain.ca_file, "");
  EXPECT_EQ(plain.settings.config().endpoints, settings.config().endpoints);
  ASSERT_EQ(setenv("KIOSK_UPDATE_CA_FILE", "/etc/kiosk/update-ca.pem", 1), 0);
  EXPECT_EQ(updater_options(settings, "/data/kiosk", "0.2.187").ca_file,
            "/etc/kiosk/update-ca.pem");
}

TEST(Minisign, LegacyAndPrehashedSignaturesBothVerify) {
  // Made once with `minisign -G`, `-S` and `-S -l` over the bytes "hi\n".
  const std::string pub =
      "untrusted comment: minisign public key A3F6CEEF903C61CF\n"
      "RWTPYTyQ7872o7ZjQuMrtlq0oaXDaQ6/Ssy3zd+5Kt9oN1tdFWo08HRr\n";
  const std::string hashed =
      "untrusted comment: signature from minisign secret key\n"
      "RUTPYTyQ7872ozpXHHWaNrWBb1LJu2DlQMSOVmwzBmxKZdqNV4lP4osTR5Yv7kmnrmiK2v8q03o4Yk39s1xLd9WpcyCJ"
      "2ayedAI=\n"
      "trusted comment: timestamp:1797847132\tfile:f\thashed\n"
      "uB3En+ayGUPcesDjHimXEUDeJRTfO/s/BFY6pniOzgbuNZRKL54RFRanhl3kIHoTgvP8NM2q88XMsVy3ZHOwBg==\n";
  const std::string legacy =
      "untrusted comment: signature from minisign secret key\n"
      "RWTPYTyQ7872o9f4uoRN/ZFLAizwMQZgOC8wFpbD0qA5kXKfmqzqlF8IN1rYjQhDJ/ZPJEZY2dKIxr2h47pF+B/"
      "oKgCMrRA2Bgw=\n"
      "trusted comment: timestamp:1797847132\tfile:f\n"
      "KuUHOtc8yDoss/I5IhM8Ni+qKo3aBWYOu2Ep8HSsU5V+NL2NBXORfUzdfCZqKfQ6WVf4zBjSS8YG32KLrQ8JCA==\n";
  auto key = std::get<PublicKey>(parse_public_key(base64(pub)));
  EXPECT_EQ(key_id_text(key.key_id), "A3F6CEEF903C61CF");
  for (const auto& text : {hashed, legacy}) {
    auto sig = std::get<Signature>(parse_signature(base64(text)));
    EXPECT_EQ(verify(key, sig, "hi\n"), std::nullopt);
    EXPECT_TRUE(verify(key, sig, "hi!\n").has_value());
  }
  EXPECT_TRUE(std::get<Signature>(parse_signature(base64(hashed))).prehashed);
  EXPECT_FALSE(std::get<Signature>(parse_signature(base64(legacy))).prehashed);
  EXPECT_TRUE(std::holds_alternative<VerifyError>(parse_public_key("not a key")));
  EXPECT_TRUE(
      std::holds_alternative<VerifyError>(parse_signature(base64("untrusted comment: x\nAAAA\n"))));
}

TEST(Version, PrecedenceOfSemanticVersions) {
  const std::pair<const char*, const char*> older_newer[] = {
      {"0.2.187", "0.3.0"},
      {"0.2.99", "0.2.187"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.2", "1.0.0-alpha.10"},
      {"1.0.0-2", "1.0.0-alpha"},
  };
  for (const auto& [a, b] : older_newer) {
    auto x = Version::parse(a), y = Version::parse(b);
    ASSERT_TRUE(x && y) << a << " " << b;
    EXPECT_LT(compare(*x, *y), 0) << a << " < " << b;
    EXPECT_GT(compare(*y, *x), 0) << b << " > " << a;
  }
  EXPECT_EQ(compare(*Version::parse("v1.2.3+build.7"), *Version::parse("1.2.3")), 0);
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01"})
    EXPECT_FALSE(Version::parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kiosk::updater
