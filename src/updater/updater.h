#pragma once

// The self-update: check the signed manifest, download the package for this
// platform, verify its minisign signature, and start it.
//
// The manifest is a JSON document {version, notes, pub_date, platforms: {KEY:
// {url, signature}}}, where KEY names an operating system and a processor
// ("linux-x86_64") and `signature` is the Base64 of the package's .minisig.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/updater_settings.h"

namespace kiosk::updater {

// What the updater needs to know besides the host's settings (endpoints, the
// public key and the request headers with the access token, which never
// reaches a log or a message).
struct UpdaterOptions {
  UpdaterSettings settings;
  std::string current_version;        // the running program's version
  std::filesystem::path staging_dir;  // where a verified package is written before it runs
  std::string ca_file;                // extra trust anchors (PEM); empty: the system's store
};

// The options of the running program: packages are staged in "updates" of the
// application data folder; $KIOSK_UPDATE_CA_FILE, when set, names extra trust
// anchors for an update server under a private authority.
UpdaterOptions updater_options(const UpdaterSettings& settings,
                               const std::filesystem::path& data_dir, std::string current_version);

// A failed step, in an English sentence fit for the page and the log.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The package this platform's key names in the manifest.
struct UpdateOffer {
  std::string version;
  std::string current_version;
  nlohmann::json date;  // pub_date text, or null
  nlohmann::json body;  // the release notes text, or null
  nlohmann::json raw_json;
  std::string url;
  std::string signature;
};

// Download progress, as the page's update screen follows it.
struct DownloadProgress {
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// This build's key in the manifest's `platforms`.
std::string platform_key();

class Updater {
 public:
  // `exit_process` ends the program once the package runs (default: exit code 0
  // at once, without unwinding the other threads).
  explicit Updater(UpdaterOptions config, std::function<void(int)> exit_process = {});

  // The newer package for this platform, or nothing when the manifest offers
  // this version or an older one. Throws UpdateError.
  std::optional<UpdateOffer> check() const;

  // The package's bytes, verified against the configured key. Throws
  // UpdateError; nothing of a refused package is kept.
  std::string download(const UpdateOffer& offer, const DownloadProgress& progress) const;

  // Writes the package where it can run, checks the written bytes once more,
  // starts it and ends the program. Returns only by throwing UpdateError.
  void install(const UpdateOffer& offer, const std::string& bytes) const;

  // Throws UpdateError unless `bytes` carry a valid signature by the configured key.
  void verify(const UpdateOffer& offer, std::string_view bytes) const;

 private:
  std::vector<std::pair<std::string, std::string>> headers_for(const std::string& url) const;
  UpdateOffer offer_from(const std::string& text) const;

  UpdaterOptions config_;
  std::function<void(int)> exit_process_;
};

}  // namespace kiosk::updater
