#include "updater/updater_settings.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "updater_build_settings.h"  // generated from the build's settings

namespace kiosk::updater {
namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> parse(std::string_view url) {
  GError* error = nullptr;
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  UrlParts parts;
  const auto lower = [](const char* text) {
    gchar* l = g_ascii_strdown(text, -1);
    std::string out(l);
    g_free(l);
    return out;
  };
  if (const char* s = g_uri_get_scheme(uri)) parts.scheme = lower(s);
  if (const char* h = g_uri_get_host(uri)) parts.host = lower(h);
  g_uri_unref(uri);
  return parts;
}

std::string trim(std::string s) {
  const auto not_space = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\r'; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

}  // namespace

UpdaterConfig build_updater_config() {
  UpdaterConfig c;
  if (std::string_view(KIOSK_UPDATE_ENDPOINT).size() > 0)
    c.endpoints.push_back(KIOSK_UPDATE_ENDPOINT);
  c.pubkey = KIOSK_UPDATE_PUBKEY;
  return c;
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool is_https_url(std::string_view url) {
  const auto parts = parse(url);
  return parts && parts->scheme == "https" && !parts->host.empty();
}

TokenSource TokenSource::system(const std::filesystem::path& data_dir) {
  TokenSource s;
  s.getenv = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  s.token_file = data_dir / "update_token";
  return s;
}

std::optional<std::string> load_access_token(const TokenSource& source) {
  if (source.getenv) {
    if (auto v = source.getenv("KIOSK_UPDATE_TOKEN"); v && !v->empty()) return v;
  }
  if (source.token_file.empty()) return std::nullopt;
  std::ifstream in(source.token_file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  line = trim(std::move(line));
  if (line.empty()) return std::nullopt;
  return line;
}

UpdaterSettings::UpdaterSettings(UpdaterConfig config) : config_(std::move(config)) {}

bool UpdaterSettings::add_header(std::string name, std::string value) {
  if (name.empty() || !is_valid_header_value(name) || !is_valid_header_value(value)) return false;
  headers_.push_back({std::move(name), std::move(value)});
  return true;
}

std::vector<Header> UpdaterSettings::headers_for(std::string_view url) const {
  bool token_allowed = false;
  if (const auto target = parse(url); target && target->scheme == "https") {
    for (const auto& endpoint : config_.endpoints) {
      const auto e = parse(endpoint);
      if (e && e->scheme == "https" && e->host == target->host) token_allowed = true;
    }
  }
  std::vector<Header> out;
  for (const auto& h : headers_) {
    if (g_ascii_strcasecmp(h.name.c_str(), "Authorization") == 0 && !token_allowed) continue;
    out.push_back(h);
  }
  return out;
}

bool UpdaterSettings::has_authorization() const {
  return std::any_of(headers_.begin(), headers_.end(), [](const Header& h) {
    return g_ascii_strcasecmp(h.name.c_str(), "Authorization") == 0;
  });
}

}  // namespace kiosk::updater
