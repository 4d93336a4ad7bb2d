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

namespace kiosk::updater {

// What the updater needs to know. Secrets (the access token) stay in memory and
// never reach a log or a message.
struct UpdaterOptions {
  std::vector<std::string> endpoints;  // HTTPS addresses of the manifest, tried in order
  std::string pubkey;                  // Base64 of the minisign public-key file
  std::string access_token;            // sent as "token {}" to the manifest's origin only
  std::string current_version;         // the running program's version
  std::filesystem::path staging_dir;   // where a verified package is written before it runs
  std::string ca_file;                 // extra trust anchors (PEM); empty: the system's store
};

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
  std::string manifest_url;  // the endpoint it came from; its origin may receive the token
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
  std::string authorization() const;  // the header value, "" without a token
  UpdateOffer offer_from(const std::string& manifest_url, const std::string& text) const;

  UpdaterOptions config_;
  std::function<void(int)> exit_process_;
};

}  // namespace kiosk::updater
