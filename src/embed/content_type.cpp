/*
 * Derives a file's content type, and whether it counts as a script, from the lower-cased extension
 * of its path alone; the content is never looked at.
 */
#include "embed/content_type.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace kiosk::embed {
namespace {

// Looks for the dot only after the last slash, so "/v1.2/readme" has no extension and gives an
// empty string, while "/assets/app.min.JS" gives "js".
std::string lower_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  // std::tolower is undefined for negative values, which a plain char above 0x7F can have, hence
  // the unsigned char parameter.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"wasm", "application/wasm"},
  };
  const std::string ext = lower_extension(path);
  // The comparison is exact, so table entries have to be lower case and without the dot.
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

// Accepts the same extensions that content_type_for() maps to text/javascript. A source map such
// as "index.js.map" ends in "map" and is no script.
bool is_script(std::string_view path) {
  const std::string ext = lower_extension(path);
  return ext == "js" || ext == "mjs";
}

}  // namespace kiosk::embed
