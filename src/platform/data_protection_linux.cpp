/*
 * Seals and opens journal lines with libsodium, using a key kept in a file. Both directions
 * initialise the library, get the key through load_key and then run the cipher; only protect may
 * lead on to create_key. A key read from the file is cached in the instance, and the copy used by
 * a cipher call is wiped after it.
 */
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/data_protection.h"

namespace kiosk::platform {

namespace {

constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

Status sodium_ready() {
  // The static makes initialisation run once, even with several threads. sodium_init returns 1
  // when the library was already initialised, so only a negative value is a failure.
  static const int rc = sodium_init();
  if (rc < 0) return Status::error(Status::Code::IoError, "libsodium could not be initialised");
  return Status::ok();
}

Status key_unavailable(const std::filesystem::path& path, const std::string& why) {
  return Status::error(Status::Code::KeyUnavailable,
                       "protection key " + path.string() + " is unavailable: " + why);
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

SodiumDataProtection::SodiumDataProtection(FileSystem& fs, std::filesystem::path key_path,
                                           std::function<bool()> protected_data_exists)
    : fs_(fs),
      key_path_(std::move(key_path)),
      protected_data_exists_(std::move(protected_data_exists)) {}

SodiumDataProtection::~SodiumDataProtection() { sodium_memzero(key_.data(), key_.size()); }

Status SodiumDataProtection::load_key(bool may_create, std::string* key) {
  if (!key_.empty()) {
    *key = key_;
    return Status::ok();
  }
  Status s = fs_.read_file(key_path_, key);
  if (s.is_not_found()) {
    if (!may_create) return key_unavailable(key_path_, s.message());
    // A missing callback counts as "data exists", so without an explicit no from the caller no key
    // is made.
    if (!protected_data_exists_ || protected_data_exists_())
      return key_unavailable(key_path_,
                             "the key file is missing while protected records exist; restore the "
                             "key file instead of creating a new one");
    return create_key(key);
  }
  if (!s.is_ok()) return key_unavailable(key_path_, s.message());
  // The length is checked before caching, because the cipher reads exactly kKeyBytes through a
  // bare pointer.
  if (key->size() != kKeyBytes)
    return key_unavailable(key_path_, "the key file holds " + std::to_string(key->size()) +
                                          " bytes instead of " + std::to_string(kKeyBytes));
  key_ = *key;
  return Status::ok();
}

// Writes the key to a private temporary file and publishes it with link(), which
// never replaces an existing key: when another process wins the race, its key
// is the one used.
Status SodiumDataProtection::create_key(std::string* key) {
  key->assign(kKeyBytes, '\0');
  crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char*>(key->data()));
  // Threads of one process may read the same clock value: the serial keeps
  // their temporary files apart, so none removes another's before its link.
  static std::atomic<uint64_t> serial{0};
  auto nanos = std::chrono::system_clock::now().time_since_epoch().count();
  std::filesystem::path tmp = key_path_;
  tmp += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(nanos) + "-" +
         std::to_string(serial.fetch_add(1));
  std::unique_ptr<WritableFile> file;
  // The steps below run only while s is ok, so s keeps the first failure. The contents are synced
  // before the link, so that the key's final name never refers to a half-written key.
  Status s = fs_.create_exclusive(tmp, &file);
  const bool created = s.is_ok();
  if (s.is_ok()) s = file->append(*key);
  if (s.is_ok()) s = file->sync();
  // The file is closed even after a failed step, but a close error counts only when nothing failed
  // earlier.
  if (file) {
    Status c = file->close();
    if (s.is_ok()) s = c;
  }
  bool lost_race = false;
  if (s.is_ok()) {
    s = fs_.link_file(tmp, key_path_);
    lost_race = s.code() == Status::Code::Exists;
  }
  // After a successful link the key stays reachable under its final name, so the temporary name
  // can go in every outcome. It is removed only if this call created it.
  if (created) fs_.remove_file(tmp);
  // Passing false means load_key can only read the winner's file and cannot come back here to
  // create another.
  if (lost_race) return load_key(false, key);
  if (!s.is_ok()) return key_unavailable(key_path_, "creating the key failed: " + s.message());
  // The new directory entry must be on disk before anything is sealed; a key lost in a power cut
  // would leave those lines unreadable.
  s = fs_.sync_dir(key_path_.parent_path());
  if (!s.is_ok())
    return key_unavailable(key_path_, "syncing the key's folder failed: " + s.message());
  return Status::ok();
}

Status SodiumDataProtection::protect(std::string_view plain, std::string_view entropy,
                                     std::string* sealed) {
  Status s = sodium_ready();
  if (!s.is_ok()) return s;
  std::string key;
  s = load_key(true, &key);
  if (!s.is_ok()) return s;
  // Room for nonce, ciphertext and tag: 9 bytes of text need 24 + 9 + 16 = 49.
  sealed->assign(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed->data());
  randombytes_buf(out, kNonceBytes);
  unsigned long long written = 0;
  // The nonce just written at the front of the output is also the cipher's input; the ciphertext
  // starts right behind it.
  crypto_aead_xchacha20poly1305_ietf_encrypt(out + kNonceBytes, &written, bytes(plain),
                                             plain.size(), bytes(entropy), entropy.size(), nullptr,
                                             out, bytes(key));
  sodium_memzero(key.data(), key.size());
  sealed->resize(kNonceBytes + written);
  return Status::ok();
}

Status SodiumDataProtection::unprotect(std::string_view sealed, std::string_view entropy,
                                       std::string* plain) {
  Status s = sodium_ready();
  if (!s.is_ok()) return s;
  std::string key;
  s = load_key(false, &key);
  if (!s.is_ok()) return s;
  // Without this check the subtraction below would wrap around for short input. Exactly 40 bytes
  // is valid and opens to an empty text.
  if (sealed.size() < kNonceBytes + kTagBytes) {
    sodium_memzero(key.data(), key.size());
    return Status::error(Status::Code::AuthFailed, os_error_text(EBADMSG), EBADMSG);
  }
  plain->assign(sealed.size() - kNonceBytes - kTagBytes, '\0');
  unsigned long long got = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain->data()), &got, nullptr, bytes(sealed) + kNonceBytes,
      sealed.size() - kNonceBytes, bytes(entropy), entropy.size(), bytes(sealed), bytes(key));
  sodium_memzero(key.data(), key.size());
  if (rc != 0) {
    // The caller's string is emptied, so a failed check leaves no output behind.
    plain->clear();
    return Status::error(Status::Code::AuthFailed, os_error_text(EBADMSG), EBADMSG);
  }
  plain->resize(got);
  return Status::ok();
}

}  // namespace kiosk::platform
