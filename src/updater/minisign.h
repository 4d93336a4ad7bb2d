#pragma once

// Verification of minisign signatures with libsodium (Ed25519), in both the
// legacy form (the signature covers the bytes) and the prehashed form (it
// covers their BLAKE2b-512 digest). The trusted comment is checked too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiosk::updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// A failure: an English sentence that names what did not hold.
struct VerifyError {
  std::string message;
};

// The public key from the text of a minisign public-key file (an untrusted
// comment line and the key line), or from the Base64 of that text as the
// update settings carry it.
std::variant<PublicKey, VerifyError> parse_public_key(std::string_view text);

// The signature from the text of a .minisig file, or from its Base64 as the
// update manifest carries it.
std::variant<Signature, VerifyError> parse_signature(std::string_view text);

// Empty when `data` is signed by `key`; otherwise why not. A different key id
// is refused before any arithmetic, and so is a forged trusted comment.
std::optional<VerifyError> verify(const PublicKey& key, const Signature& sig,
                                  std::string_view data);

// Key ids are shown as minisign shows them: 16 upper-case hexadecimal digits of
// the little-endian number.
std::string key_id_text(const std::array<uint8_t, 8>& id);

}  // namespace kiosk::updater
