/*
 * Parses minisign public keys and signatures and checks data against them with libsodium. Both
 * parsers go through file_lines, which accepts the plain text or its Base64, then decode
 * fixed-size records and cut them into fields by offset. verify takes the parsed values and makes
 * two signature checks, one over the data and one over the trusted comment. Failures come back as
 * VerifyError values rather than exceptions.
 */
#include "updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kiosk::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Decoded bytes are fewer than the characters they came from, so a buffer of the text's size is
// enough. Spaces and line ends are skipped; any other foreign character fails the whole text,
// because no end pointer is passed to sodium.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// Empty lines are kept, since the parsers pick lines by position. A final newline adds no extra
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    auto line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// A minisign file as text: either as it is, or Base64 of it.
std::optional<std::vector<std::string>> file_lines(std::string_view text) {
  auto starts_like_file = [](std::string_view t) {
    return t.substr(0, kUntrusted.size()) == kUntrusted;
  };
  std::string body(text);
  if (!starts_like_file(body)) {
    auto decoded = from_base64(text);
    if (!decoded || !starts_like_file(*decoded)) return std::nullopt;
    body = std::move(*decoded);
  }
  return lines_of(body);
}

// The caller must have checked that bytes holds at least offset + N bytes; nothing is checked
// here.
template <size_t N>
void copy_into(std::array<uint8_t, N>& out, const std::string& bytes, size_t offset) {
  std::memcpy(out.data(), bytes.data() + offset, N);
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  std::string out;
  // Walks from the last byte to the first because the id is stored little-endian: bytes 01 02 03
  // 04 05 06 07 08 print as 0807060504030201.
  for (size_t i = id.size(); i-- > 0;) out += fmt::format("{:02X}", id[i]);
  return out;
}

std::variant<PublicKey, VerifyError> parse_public_key(std::string_view text) {
  auto lines = file_lines(text);
  if (!lines || lines->size() < 2)
    return VerifyError{"the update public key is not a minisign public key"};
  auto raw = from_base64((*lines)[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return VerifyError{"the update public key is not a minisign Ed25519 public key"};
  PublicKey key;
  copy_into(key.key_id, *raw, 2);
  copy_into(key.key, *raw, 10);
  return key;
}

std::variant<Signature, VerifyError> parse_signature(std::string_view text) {
  auto lines = file_lines(text);
  if (!lines || lines->size() < 4)
    return VerifyError{"the package signature is not a minisign signature"};
  auto raw = from_base64((*lines)[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) return VerifyError{"the package signature line is malformed"};
  Signature sig;
  auto alg = raw->substr(0, 2);
  // The case of the second letter selects the form: "ED" signs the BLAKE2b digest, "Ed" the bytes
  // themselves. A wrong choice would make verify check the wrong message.
  if (alg == "ED") {
    sig.prehashed = true;
  } else if (alg != "Ed") {
    return VerifyError{"the package signature uses an unknown algorithm"};
  }
  copy_into(sig.key_id, *raw, 2);
  copy_into(sig.signature, *raw, 10);
  const std::string& trusted = (*lines)[2];
  if (trusted.substr(0, kTrusted.size()) != kTrusted)
    return VerifyError{"the package signature has no trusted comment"};
  // Stored without its prefix, because the global signature covers the comment's text alone.
  sig.trusted_comment = trusted.substr(kTrusted.size());
  auto global = from_base64((*lines)[3]);
  if (!global || global->size() != 64)
    return VerifyError{"the package signature's comment signature is malformed"};
  copy_into(sig.global_signature, *global, 0);
  return sig;
}

std::optional<VerifyError> verify(const PublicKey& key, const Signature& sig,
                                  std::string_view data) {
  // sodium_init returns 1 when the library is already initialised, so only negative values are
  // failures.
  if (sodium_init() < 0) return VerifyError{"the signature library could not start"};
  // The id tells which key was used and gives a clearer message; the proof is in the signature
  // checks below.
  if (sig.key_id != key.key_id)
    return VerifyError{
        fmt::format("the package was signed with key id {}, not with the configured key {}",
                    key_id_text(sig.key_id), key_id_text(key.key_id))};
  std::array<uint8_t, 64> digest{};
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  size_t message_len = data.size();
  // message is redirected to the 64-byte digest, so the check below serves both forms. digest is
  // declared outside this block because message still points into it then.
  if (sig.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_len, nullptr, 0);
    message = digest.data();
    message_len = digest.size();
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message, message_len, key.key.data()) != 0)
    return VerifyError{"the package signature does not match its bytes"};
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this one signature. Moving a comment over from another signature therefore fails.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return VerifyError{"the package signature's trusted comment was altered"};
  return std::nullopt;
}

}  // namespace kiosk::updater
