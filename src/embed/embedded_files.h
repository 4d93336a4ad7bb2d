#pragma once

// The front end's build output, packed into the binary at build time: each file
// is one Brotli stream, with its plain size, content type and SHA-256 digest.
// The table is generated from frontend/dist (cmake/tools/embed_frontend.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiosk::embed {

struct EmbeddedFile {
  std::string_view path;  // absolute, beginning with "/"
  std::span<const unsigned char> brotli;
  std::size_t plain_size = 0;
  std::string_view content_type;
  std::array<uint8_t, 32> sha256{};
  // Policy sources ('sha256-…') of the inline scripts of an HTML page.
  std::span<const std::string_view> inline_script_digests;
};

struct EmbeddedFileTable {
  std::span<const EmbeddedFile> files;  // sorted by path
  // One policy source ('sha256-…') per packed script file.
  std::span<const std::string_view> script_digests;
  // Origins outside kiosk://app that the page was built to reach over plain
  // HTTP (the local stand-in of the hosted back end).
  std::span<const std::string_view> connect_origins;

  // Exact lookup; nullptr when no file has this path.
  const EmbeddedFile* find(std::string_view path) const;
};

// The plain bytes of a packed file; nullopt when the stream is corrupt or does
// not decode to the recorded size.
std::optional<std::string> decompress(const EmbeddedFile& file);

// The table compiled into this binary.
const EmbeddedFileTable& embedded_frontend();

}  // namespace kiosk::embed
