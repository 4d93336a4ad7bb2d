/*
 * Looks for a newer version, downloads its package, checks the signature and starts it in place of
 * the running program. check asks the configured endpoints in order and turns a manifest into an
 * UpdateOffer, which the caller passes to download and then, with the bytes, to install. Both of
 * those verify the bytes against the configured public key, and install does so again on what it
 * reads back from disk. Failures are thrown as UpdateError. The methods are const and leave the
 * configuration as it was, so the offer carries the state from one step to the next.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/program_control.h"
#include "updater/https_fetch.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace kiosk::updater {
namespace {

// 1 MiB for the manifest and, below, 2 GiB for the package. Both are gathered in memory, so the
// limits also bound what a server can make the process hold.
constexpr uint64_t kMaxManifestBytes = 1 << 20;
constexpr uint64_t kMaxPackageBytes = uint64_t(2) << 30;

std::string os_error(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

Version parse_version(const std::string& text, const char* what) {
  auto v = Version::parse(text);
  if (!v) throw UpdateError(fmt::format("{} \"{}\" is not a semantic version", what, text));
  return *v;
}

// Only letters, digits, dots, dashes and underscores of the address's last
// segment; the package's name must never steer where it is written.
std::string package_file_name(const std::string& url, const std::string& version) {
  // The query and fragment go first, since either may contain a slash. A last segment of "App
  // 1.2.run?x=a/b" becomes "App1.2.run".
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::string last = path.substr(path.find_last_of('/') + 1);
  std::string name;
  for (char c : last)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') name += c;
  // A leading dot would allow "." and ".." or a hidden file, so such names give way to the fixed
  // one, as does a name with nothing left.
  if (name.empty() || name[0] == '.') name = "kiosk-update-" + version;
  return name;
}

// Creates the file anew instead of overwriting it. The old name is unlinked first, and O_EXCL with
// O_NOFOLLOW then makes open fail if something, a symbolic link included, has taken its place.
// Mode 0700 lets the owner alone read and run it.
void write_private_file(const std::filesystem::path& path, const std::string& bytes) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw UpdateError("could not replace the earlier package: " + os_error(errno));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) throw UpdateError("could not write the package: " + os_error(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so done advances by what was accepted; a call
    // interrupted by a signal is repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved at once, because close and unlink may overwrite errno before the message is built.
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw UpdateError("could not write the package: " + os_error(err));
    }
    done += size_t(n);
  }
  // A failed write may show up only here, so neither result can be ignored before the package is
  // used.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    throw UpdateError("could not write the package: " + os_error(err));
  }
}

// An empty optional means the file could not be read, while an empty file gives an empty string.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// _exit skips exit handlers and static destructors, so stdio buffers are flushed by hand first.
void default_exit(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace

// Fixed when the program is built, not read from the machine: a 32-bit x86 build on a 64-bit
// system still asks for linux-i686. The text must equal a key under "platforms" in the manifest.
std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

UpdaterOptions updater_options(const UpdaterSettings& settings,
                               const std::filesystem::path& data_dir, std::string current_version) {
  UpdaterOptions o{settings, std::move(current_version), data_dir / "updates", {}};
  // When the variable is set, its path reaches every request as the file of trust anchors.
  if (const char* ca = std::getenv("KIOSK_UPDATE_CA_FILE"); ca != nullptr) o.ca_file = ca;
  return o;
}

// An empty exit_process selects default_exit. A caller may pass its own function, and if that
// returns, so does install.
Updater::Updater(UpdaterOptions config, std::function<void(int)> exit_process)
    : config_(std::move(config)),
      exit_process_(exit_process ? std::move(exit_process) : default_exit) {}

// check and download hand this to https_get, which calls it with each hop's address, so the
// settings decide anew after a redirect.
std::vector<std::pair<std::string, std::string>> Updater::headers_for(
    const std::string& url) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : config_.settings.headers_for(url)) out.emplace_back(h.name, h.value);
  return out;
}

UpdateOffer Updater::offer_from(const std::string& text) const {
  // With exceptions turned off, bad JSON yields a discarded value, which is reported below as an
  // UpdateError like other manifest faults.
  nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object())
    throw UpdateError("the update manifest is not a JSON object");
  if (!m.contains("version") || !m["version"].is_string())
    throw UpdateError("the update manifest has no version");
  UpdateOffer offer;
  offer.version = m["version"].get<std::string>();
  // "v1.2.3" becomes "1.2.3". The length test keeps a lone "v" from turning into an empty version.
  if (offer.version.size() > 1 && (offer.version[0] == 'v' || offer.version[0] == 'V'))
    offer.version.erase(0, 1);
  offer.current_version = config_.current_version;
  // The date and the notes are optional: a missing or non-text value becomes JSON null instead of
  // failing the offer.
  offer.date =
      m.contains("pub_date") && m["pub_date"].is_string() ? m["pub_date"] : nlohmann::json();
  offer.body = m.contains("notes") && m["notes"].is_string() ? m["notes"] : nlohmann::json();
  offer.raw_json = m;
  std::string key = platform_key();
  const auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object() || !platforms->contains(key))
    throw UpdateError(fmt::format("the update manifest offers no package for {}", key));
  const auto& entry = (*platforms)[key];
  if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() ||
      !entry.contains("signature") || !entry["signature"].is_string())
    throw UpdateError(
        fmt::format("the update manifest's {} entry needs a url and a signature", key));
  offer.url = entry["url"].get<std::string>();
  offer.signature = entry["signature"].get<std::string>();
  return offer;
}

// Returns an offer for a newer version and nothing when the first usable answer is not newer. An
// endpoint that fails is logged and the next one is tried; if none gives an answer, the last error
// is thrown.
std::optional<UpdateOffer> Updater::check() const {
  const auto& endpoints = config_.settings.config().endpoints;
  if (endpoints.empty()) throw UpdateError("no update endpoint is configured");
  // Parsed before the loop, so a malformed running version throws at once instead of being blamed
  // on each endpoint.
  Version current = parse_version(config_.current_version, "the running version");
  std::string last_error;
  for (const auto& endpoint : endpoints) {
    std::string text;
    FetchRequest req;
    req.url = endpoint;
    req.headers_for = [this](const std::string& url) { return headers_for(url); };
    req.ca_file = config_.ca_file;
    req.total_timeout_s = 60;
    req.max_bytes = kMaxManifestBytes;
    // https_get returns after the transfer is over, so the handler may hold text by reference.
    auto got = https_get(req, {nullptr, [&](std::string_view chunk) { text.append(chunk); }});
    if (!got.ok) {
      last_error = "could not fetch the update manifest: " + got.error;
      std::fprintf(stderr, "[updater] %s\n", last_error.c_str());
      continue;
    }
    try {
      // Only a newer version needs a package for this platform.
      nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
      // With 1.4.0 running, an offered 1.4.0 or 1.3.9 ends the search here, without asking later
      // endpoints; 1.5.0 goes on to offer_from. A manifest without a usable version also goes
      // there, to get its precise error.
      if (m.is_object() && m.contains("version") && m["version"].is_string() &&
          compare(parse_version(m["version"].get<std::string>(), "the offered version"), current) <=
              0)
        return std::nullopt;
      return offer_from(text);
    } catch (const UpdateError& e) {
      last_error = e.what();
      std::fprintf(stderr, "[updater] %s\n", last_error.c_str());
    }
  }
  throw UpdateError(last_error);
}

// Turns the VerifyError of each stage into an UpdateError. The key is parsed on each call, so a
// bad configured key shows up here and not at construction.
void Updater::verify(const UpdateOffer& offer, std::string_view bytes) const {
  auto key = parse_public_key(config_.settings.config().pubkey);
  if (auto* e = std::get_if<VerifyError>(&key)) throw UpdateError(e->message);
  auto sig = parse_signature(offer.signature);
  if (auto* e = std::get_if<VerifyError>(&sig)) throw UpdateError(e->message);
  // The namespace is spelled out because the member of the same name hides the free function.
  if (auto e = updater::verify(std::get<PublicKey>(key), std::get<Signature>(sig), bytes))
    throw UpdateError(e->message);
}

std::string Updater::download(const UpdateOffer& offer, const DownloadProgress& progress) const {
  std::string bytes;
  FetchRequest req;
  req.url = offer.url;
  req.headers_for = [this](const std::string& url) { return headers_for(url); };
  req.ca_file = config_.ca_file;
  // No total timeout is set, so a slow but moving download may take as long as it needs; the stall
  // limit in https_get still applies.
  req.max_bytes = kMaxPackageBytes;
  FetchHandlers handlers{[&](std::optional<uint64_t> length) {
                           if (progress.started) progress.started(length);
                         },
                         [&](std::string_view chunk) {
                           bytes.append(chunk);
                           // Reports the size of this piece, not the sum so far.
                           if (progress.chunk) progress.chunk(chunk.size());
                         }};
  auto got = https_get(req, handlers);
  if (!got.ok) throw UpdateError("could not download the update package: " + got.error);
  // Runs before the signature check, so finished means that the bytes have arrived, not that they
  // were accepted; verify may still throw.
  if (progress.finished) progress.finished();
  verify(offer, bytes);
  return bytes;
}

// Takes the bytes from the caller, so they are verified before anything is written. The order
// matters: protect the folder, write, read back, verify, start, and exit only after a successful
// start.
void Updater::install(const UpdateOffer& offer, const std::string& bytes) const {
  verify(offer, bytes);
  std::error_code ec;
  std::filesystem::create_directories(config_.staging_dir, ec);
  if (ec) throw UpdateError("could not create the update folder: " + ec.message());
  // create_directories accepts a folder that already exists, whatever its mode, so access is
  // narrowed to the owner each time.
  if (::chmod(config_.staging_dir.c_str(), 0700) != 0)
    throw UpdateError("could not protect the update folder: " + os_error(errno));
  auto path = config_.staging_dir / package_file_name(offer.url, offer.version);
  write_private_file(path, bytes);

  // What runs is what is on disk: check those bytes, not only the ones we meant to write.
  auto written = read_whole(path);
  try {
    // Thrown inside the try so that an unreadable file is removed in the same way as one that
    // fails the check.
    if (!written) throw UpdateError("could not read back the package");
    verify(offer, *written);
  } catch (const UpdateError&) {
    ::unlink(path.c_str());
    throw;
  }
  // Detached, since this process is about to exit. If the start fails, the exception leaves the
  // current version running.
  auto started = platform::system_program_control().start_detached(path);
  if (!started.started) throw UpdateError("could not start the update package: " + started.error);
  std::fprintf(stderr, "[updater] started the package of version %s; exiting\n",
               offer.version.c_str());
  exit_process_(0);
}

}  // namespace kiosk::updater
