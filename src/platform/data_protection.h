#pragma once

// Data protection of journal lines: authenticated encryption bound to the
// user's own key and to an entropy text (the journal scope), so that a line
// copied under another scope, or to another user's folder, does not open.
//
// A lost key makes every protected line unreadable for good. The key is
// therefore created only when the caller states that no protected data exists
// yet; a missing or unreadable key is reported as KeyUnavailable and never
// silently replaced.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

namespace kiosk::platform {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // The marker that names this protection in a stored line.
  virtual std::string_view marker() const = 0;
  virtual Status protect(std::string_view plain, std::string_view entropy, std::string* sealed) = 0;
  // AuthFailed when the bytes were not protected with this key and entropy.
  virtual Status unprotect(std::string_view sealed, std::string_view entropy,
                           std::string* plain) = 0;
};

// XChaCha20-Poly1305 (libsodium) with a 32-byte key in an owner-only (0600)
// file. Sealed bytes are the 24-byte nonce followed by the ciphertext and tag;
// the entropy is the associated data. Not thread-safe: one instance per operation.
class SodiumDataProtection final : public DataProtection {
 public:
  static constexpr std::string_view kMarker = "linux-xchacha20poly1305-scope-v1";
  static constexpr const char* kKeyFileName = "journal_protection.key";

  // `protected_data_exists` is asked only when the key file is missing: when it
  // answers true (or cannot tell) no new key is made.
  SodiumDataProtection(FileSystem& fs, std::filesystem::path key_path,
                       std::function<bool()> protected_data_exists);
  ~SodiumDataProtection() override;

  std::string_view marker() const override { return kMarker; }
  Status protect(std::string_view plain, std::string_view entropy, std::string* sealed) override;
  Status unprotect(std::string_view sealed, std::string_view entropy, std::string* plain) override;

 private:
  Status load_key(bool may_create, std::string* key);
  Status create_key(std::string* key);

  FileSystem& fs_;
  std::filesystem::path key_path_;
  std::function<bool()> protected_data_exists_;
  // Read once per instance; an instance lives for one journal operation.
  std::string key_;
};

}  // namespace kiosk::platform
