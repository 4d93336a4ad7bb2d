// Build-time generator: packs every file under the front end's build folder into
// a C++ source holding the Brotli-compressed bytes, plain sizes, content types,
// SHA-256 digests and the policy sources of the scripts.
//
//   embed_frontend <dist-folder> <output.cpp>
//
// A missing folder gives an empty table, so the native build and its tests work
// before the front end has been built.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "embed/content_type.h"

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  out = s.str();
  return true;
}

std::string policy_digest(std::string_view bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The bodies of the inline <script> elements of a page (those without src).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string lc = lower(html);
  size_t pos = 0;
  while ((pos = lc.find("<script", pos)) != std::string::npos) {
    const size_t tag_end = lc.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = lc.substr(pos, tag_end - pos);
    const size_t close = lc.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool external = tag.find(" src=") != std::string::npos ||
                          tag.find("\tsrc=") != std::string::npos ||
                          tag.find("\nsrc=") != std::string::npos;
    if (!external) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Packed {
  std::string path;
  std::string brotli;
  size_t plain_size;
  unsigned char sha256[crypto_hash_sha256_BYTES];
  std::vector<std::string> inline_digests;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_frontend <dist-folder> <output.cpp>\n";
    return 2;
  }
  if (sodium_init() < 0) {
    std::cerr << "embed_frontend: libsodium failed to initialise\n";
    return 1;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  std::vector<Packed> files;
  std::error_code ec;
  if (fs::is_directory(dist, ec)) {
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      const fs::path rel = fs::relative(it->path(), dist);
      // Dot files (the entry script's build stamp) are not part of the page.
      if (rel.filename().string().starts_with(".")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      Packed p;
      p.path = "/" + rel.generic_string();
      std::string plain;
      if (!read_file(it->path(), plain)) {
        std::cerr << "embed_frontend: cannot read " << it->path() << "\n";
        return 1;
      }
      p.plain_size = plain.size();
      crypto_hash_sha256(p.sha256, reinterpret_cast<const unsigned char*>(plain.data()),
                         plain.size());
      size_t size = BrotliEncoderMaxCompressedSize(plain.size());
      if (size == 0) size = plain.size() + 1024;
      p.brotli.resize(size);
      if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                 plain.size(), reinterpret_cast<const uint8_t*>(plain.data()),
                                 &size, reinterpret_cast<uint8_t*>(p.brotli.data()))) {
        std::cerr << "embed_frontend: compression failed for " << p.path << "\n";
        return 1;
      }
      p.brotli.resize(size);
      if (kiosk::embed::content_type_for(p.path).starts_with("text/html")) {
        for (const auto& body : inline_scripts(plain))
          p.inline_digests.push_back(policy_digest(body));
      }
      files.push_back(std::move(p));
    }
    if (ec) {
      std::cerr << "embed_frontend: cannot list " << dist << ": " << ec.message() << "\n";
      return 1;
    }
  }
  std::sort(files.begin(), files.end(),
            [](const Packed& a, const Packed& b) { return a.path < b.path; });

  // The front end's build records the plain-HTTP origins it talks to (the local
  // stand-in of the hosted back end), so the policy always matches the page.
  std::vector<std::string> connect_origins;
  std::string settings_text;
  if (read_file(dist / ".kiosk-build.json", settings_text)) {
    const auto settings = nlohmann::json::parse(settings_text, nullptr, false);
    const std::regex origin(R"(^https?://[A-Za-z0-9.\-]+(:[0-9]{1,5})?$)");
    if (settings.is_discarded() || !settings.is_object()) {
      std::cerr << "embed_frontend: .kiosk-build.json is not a JSON object\n";
      return 1;
    }
    for (const auto& o : settings.value("connectOrigins", nlohmann::json::array())) {
      if (!o.is_string() || !std::regex_match(o.get<std::string>(), origin)) {
        std::cerr << "embed_frontend: not an origin in .kiosk-build.json: " << o.dump() << "\n";
        return 1;
      }
      connect_origins.push_back(o.get<std::string>());
    }
  }

  std::vector<std::string> script_digests;
  std::ostringstream src;
  src << "// Generated by embed_frontend from the front end's build output. Do not edit.\n"
         "#include \"embed/embedded_files.h\"\n\nnamespace kiosk::embed {\nnamespace {\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const Packed& f = files[i];
    src << "// " << f.path << "\nalignas(8) const unsigned char kData" << i << "[] = {";
    for (size_t b = 0; b < f.brotli.size(); ++b) {
      if (b % 24 == 0) src << "\n";
      src << static_cast<unsigned>(static_cast<unsigned char>(f.brotli[b])) << ",";
    }
    src << "};\n";
    if (!f.inline_digests.empty()) {
      src << "const std::string_view kInline" << i << "[] = {";
      for (const auto& d : f.inline_digests) src << cpp_string(d) << ", ";
      src << "};\n";
    }
  }
  // A zero-length array is not C++, so an empty table gets one unused entry.
  src << "\nconst EmbeddedFile kFiles[] = {\n";
  if (files.empty()) src << "    {},\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const Packed& f = files[i];
    if (kiosk::embed::is_script(f.path)) {
      std::string plain;
      read_file(dist / f.path.substr(1), plain);
      script_digests.push_back(policy_digest(plain));
    }
    src << "    {" << cpp_string(f.path) << ", {kData" << i << ", " << f.brotli.size() << "}, "
        << f.plain_size << ", " << cpp_string(kiosk::embed::content_type_for(f.path)) << ", {";
    for (unsigned char c : f.sha256) src << static_cast<unsigned>(c) << ",";
    src << "}, ";
    if (f.inline_digests.empty()) {
      src << "{}";
    } else {
      src << "{kInline" << i << ", " << f.inline_digests.size() << "}";
    }
    src << "},\n";
  }
  src << "};\n\n";
  src << "const std::string_view kScriptDigests[] = {";
  for (const auto& d : script_digests) src << cpp_string(d) << ", ";
  src << "\"\"};\n";
  src << "const std::string_view kConnectOrigins[] = {";
  for (const auto& o : connect_origins) src << cpp_string(o) << ", ";
  src << "\"\"};\n\n}  // namespace\n\n"
         "const EmbeddedFileTable& embedded_frontend() {\n"
         "  static const EmbeddedFileTable table{\n"
      << "      std::span<const EmbeddedFile>(kFiles, " << files.size() << "),\n"
      << "      std::span<const std::string_view>(kScriptDigests, " << script_digests.size()
      << "),\n"
      << "      std::span<const std::string_view>(kConnectOrigins, " << connect_origins.size()
      << ")};\n  return table;\n}\n\n}  // namespace kiosk::embed\n";

  const std::string text = src.str();
  fs::create_directories(output.parent_path(), ec);
  const fs::path tmp = output.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::cerr << "embed_frontend: cannot write " << tmp << "\n";
      return 1;
    }
  }
  fs::rename(tmp, output, ec);
  if (ec) {
    std::cerr << "embed_frontend: cannot replace " << output << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
