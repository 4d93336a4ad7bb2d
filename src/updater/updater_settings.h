#pragma once

// Settings of the update service. The manifest endpoints and the minisign public
// key are settings of the build; the access token is a secret kept outside the
// program and its repository (the environment or a file in the application data
// folder), never logged, and sent only over HTTPS to a manifest endpoint's host.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiosk::updater {

// The updater section of the application configuration.
struct UpdaterConfig {
  std::vector<std::string> endpoints;  // HTTPS addresses of the update manifest
  std::string pubkey;                  // Base64 text of a minisign public-key file
};

// The build's values (KIOSK_UPDATE_ENDPOINT, KIOSK_UPDATE_PUBKEY at configure time).
UpdaterConfig build_updater_config();

struct Header {
  std::string name;
  std::string value;
};

// An HTTP header value without control characters (RFC 9110 field-value, no tab).
bool is_valid_header_value(std::string_view value);

// An https:// address with a host; the updater never speaks plain HTTP.
bool is_https_url(std::string_view url);

// Where the access token is found: the environment variable KIOSK_UPDATE_TOKEN,
// else the first line of the file "update_token" in the application data folder.
struct TokenSource {
  std::function<std::optional<std::string>(const char*)> getenv;
  std::filesystem::path token_file;

  static TokenSource system(const std::filesystem::path& data_dir);
};

// The configured token, or nullopt when none is set. An empty value counts as
// none; surrounding white space of the file's line is dropped, control
// characters inside are kept so that validation refuses them.
std::optional<std::string> load_access_token(const TokenSource& source);

class UpdaterSettings {
 public:
  explicit UpdaterSettings(UpdaterConfig config);

  const UpdaterConfig& config() const { return config_; }

  // Adds a header that every request to the update service carries; false
  // (and nothing added) when the value is not a valid header value.
  bool add_header(std::string name, std::string value);

  // The headers for one request: every added header, except that
  // "Authorization" goes only to https:// addresses on the host of a manifest
  // endpoint, so that a redirect or a download elsewhere never receives the token.
  std::vector<Header> headers_for(std::string_view url) const;

  bool has_authorization() const;

 private:
  UpdaterConfig config_;
  std::vector<Header> headers_;
};

}  // namespace kiosk::updater
