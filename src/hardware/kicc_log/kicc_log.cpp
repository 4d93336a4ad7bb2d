/*
 * Turns one payment record into one masked JSON line and appends it to the log. The digest of the
 * reply is taken first, because the redaction that follows erases the reply; the log's own members
 * are set last, over the caller's. Masking and formatting happen before the process-wide lock is
 * taken, and the file work happens under it. That work goes through LogFiles and AppendFile, so
 * the same path runs on real files or on substitutes. Errors are printed and not returned.
 */
#include "hardware/kicc_log/kicc_log.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>

#include "hardware/payment/card_numbers.h"
#include "json.h"
#include "platform/utf8.h"

namespace kiosk::kicc_log {
namespace {

// Entries must be in lower case, since keys are lowered before the lookup. The whole key has to
// match, so "card-no" is not covered by "card_no". Keep the array size equal to the list: a spare
// entry would be an empty name and match an empty key.
constexpr std::array<std::string_view, 14> kMasked = {"rs08",
                                                      "rs09",
                                                      "rdata",
                                                      "cardno",
                                                      "card_no",
                                                      "approvalno",
                                                      "approval_no",
                                                      "identifier",
                                                      "coupon_num",
                                                      "barcode_data",
                                                      "transactionid",
                                                      "transaction_id",
                                                      "brand_auth_code",
                                                      "original_auth_code"};
// Members with these names are dropped altogether, value and key, where those in kMasked keep
// their key.
constexpr std::array<std::string_view, 5> kRemoved = {"rawtext", "payload", "vendorraw",
                                                      "vendor_raw", "raw_response"};

// Changes A to Z only, whatever the locale, so the bytes of other UTF-8 characters stay as they
// are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& key) {
  for (auto k : list)
    if (k == key) return true;
  return false;
}

SortedJson masked(const SortedJson& v) {
  // Numbers, null, objects and arrays show neither length nor contents.
  if (!v.is_string()) return "[REDACTED]";
  const auto& s = v.get_ref<const std::string&>();
  // Length and suffix count characters and not bytes, so a multi-byte character is not cut in
  // half: a Korean text of seven characters gives length=7 and its last four characters.
  return fmt::format("[REDACTED:length={}:suffix={}]", utf8::length(s), utf8::last_chars(s, 4));
}

std::string trimmed_text(const SortedJson& reply, const char* key) {
  auto it = reply.find(key);
  // A missing member and one that is not a text look the same in the digest.
  if (it == reply.end() || !it->is_string()) return "";
  return std::string(utf8::trim(it->get_ref<const std::string&>()));
}

SortedJson presence(const SortedJson& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return {{"length", 0}, {"present", false}};
  const auto& s = it->get_ref<const std::string&>();
  // The length counts the text as received, while presence looks at it trimmed: three blanks give
  // length 3 and present false.
  return {{"length", utf8::length(s)}, {"present", !utf8::trim(s).empty()}};
}

std::string system_message(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

// Owns the descriptor and closes it when destroyed.
class PosixAppendFile : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }

  std::error_code ends_with_newline(bool& yes) override {
    // Moving the offset does no harm: the file is opened with O_APPEND, so each write goes to the
    // end regardless.
    off_t size = ::lseek(fd_, 0, SEEK_END);
    if (size < 0) return {errno, std::generic_category()};
    // An empty file has no torn line, and there is no last byte to read.
    if (size == 0) {
      yes = true;
      return {};
    }
    char last = 0;
    ssize_t n = ::pread(fd_, &last, 1, size - 1);
    if (n < 0) return {errno, std::generic_category()};
    yes = n == 1 && last == '\n';
    return {};
  }

  std::error_code append(std::string_view bytes) override {
    // write() may take fewer bytes than it was given. With 60 of 100 written, the next round sends
    // the other 40; a call interrupted by a signal is simply repeated.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return {errno, std::generic_category()};
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  std::error_code sync() override {
    if (::fsync(fd_) != 0) return {errno, std::generic_category()};
    return {};
  }

 private:
  int fd_;
};

class PosixLogFiles : public LogFiles {
 public:
  std::error_code create_directories(const std::filesystem::path& dir) override {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return ec;
  }
  // Mode 0600 applies when the file is created here: only its owner can read and write it. An
  // existing file keeps its mode.
  std::unique_ptr<AppendFile> open_append(const std::filesystem::path& file,
                                          std::error_code& ec) override {
    // O_RDWR rather than O_WRONLY: the torn-line check reads the last byte.
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      ec = {errno, std::generic_category()};
      return nullptr;
    }
    // Clears an error the caller's variable may still hold from before.
    ec.clear();
    return std::make_unique<PosixAppendFile>(fd);
  }
};

// Appends are serialised process-wide so that two lines can never interleave
// and the torn-line check sees the end that the next write extends.
std::mutex& append_mutex() {
  // A function-local static is set up once, on first use, even when several threads arrive
  // together.
  static std::mutex m;
  return m;
}

}  // namespace

LogFiles& system_files() {
  static PosixLogFiles files;
  return files;
}

namespace {

// `key`: the member the value belongs to (an array's elements share it).
void redact(SortedJson& value, std::string_view key) {
  if (value.is_string()) {
    // The log's own lines never hold a full card number either, whatever
    // member a caller put it in; dates and ids are not card numbers.
    if (!payment::holds_number_or_id(key))
      value = payment::mask_card_numbers(value.get_ref<const std::string&>());
    return;
  }
  if (value.is_array()) {
    for (auto& element : value) redact(element, key);
    return;
  }
  if (!value.is_object()) return;
  // The keys are copied first because erasing a member while iterating over the object would
  // invalidate the iterator.
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  for (const auto& k : keys) {
    std::string lower = ascii_lower(k);
    if (listed(kRemoved, lower)) {
      value.erase(k);
    } else if (listed(kMasked, lower)) {
      // A masked value is not descended into: an object or array under such a key becomes
      // "[REDACTED]" as a whole.
      value[k] = masked(value[k]);
    } else {
      // Passes the key in its own spelling; the lowered copy serves the two lists only.
      redact(value[k], k);
    }
  }
}

}  // namespace

// The outermost value belongs to no member, hence the empty key.
void redact_sensitive_fields(SortedJson& value) { redact(value, ""); }

// Gives the same twelve members for any reply: nine trimmed texts, empty when missing, and three
// that tell only length and presence.
SortedJson response_diagnostics(const SortedJson& reply) {
  SortedJson d = SortedJson::object();
  for (auto [name, key] : {std::pair{"suc", "SUC"},
                           {"rs02", "RS02"},
                           {"rs03", "RS03"},
                           {"rs04", "RS04"},
                           {"rq01", "RQ01"},
                           {"rq02", "RQ02"},
                           {"rq03", "RQ03"},
                           {"rq07", "RQ07"},
                           {"rs21", "RS21"}})
    d[name] = trimmed_text(reply, key);
  d["rs07"] = presence(reply, "RS07");
  d["rs08"] = presence(reply, "RS08");
  d["rs09"] = presence(reply, "RS09");
  return d;
}

std::string rfc3339_utc(int64_t seconds, uint32_t nanos) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string fraction;
  if (nanos != 0) {
    // Tried from coarse to fine, since a multiple of 1000000 is also one of 1000. So 123000000
    // gives ".123", 123456000 gives ".123456" and 1 gives ".000000001".
    if (nanos % 1000000 == 0)
      fraction = fmt::format(".{:03}", nanos / 1000000);
    else if (nanos % 1000 == 0)
      fraction = fmt::format(".{:06}", nanos / 1000);
    else
      fraction = fmt::format(".{:09}", nanos);
  }
  // tm_year counts from 1900 and tm_mon from 0. The offset is fixed because gmtime_r already
  // yields UTC.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

void append_kicc_log(const App& app, std::string_view kind, std::string_view payment_method,
                     uint32_t amount, SortedJson record) {
  append_kicc_log(app.data_dir(), kind, payment_method, amount, std::move(record), system_files());
}

void append_kicc_log(const std::filesystem::path& data_dir, std::string_view kind,
                     std::string_view payment_method, uint32_t amount, SortedJson record,
                     LogFiles& files) {
  // Members cannot be added to an array or a plain value, so such a record is replaced by an empty
  // object and the line still gets written.
  if (!record.is_object()) record = SortedJson::object();
  // Stays null unless the reply is an object, and then no digest is added.
  SortedJson diagnostics;
  if (auto it = record.find("raw_response"); it != record.end() && it->is_object())
    diagnostics = response_diagnostics(*it);
  redact_sensitive_fields(record);
  // Added after the redaction: its "rs08" and "rs09" members carry masked names and would
  // otherwise be turned into "[REDACTED]".
  if (!diagnostics.is_null()) record["response_diagnostics"] = std::move(diagnostics);
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  // What is left after the whole seconds is below 1000000000 and fits the 32-bit parameter.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs);
  // These four assignments replace members of the same name in the record, so a caller's own
  // "kind" or "amount" does not reach the log.
  record["ts"] = rfc3339_utc(secs.count(), static_cast<uint32_t>(nanos.count()));
  record["kind"] = std::string(kind);
  record["payment_method"] = std::string(payment_method);
  record["amount"] = amount;

  if (data_dir.empty()) {
    std::cerr << "[kicc_log] app_data_dir resolve 실패: no application data folder\n";
    return;
  }
  std::string line;
  try {
    // Keys come out in byte order at every depth (the map of nlohmann::json); a
    // damaged UTF-8 byte becomes U+FFFD rather than losing the line.
    line = record.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
  } catch (const SortedJson::exception& e) {
    std::cerr << "[kicc_log] 직렬화 실패: " << e.what() << "\n";
    return;
  }
  line += '\n';

  // Held until the function returns. The file object is declared later and so is destroyed first,
  // which closes the file before the next append may begin.
  std::lock_guard<std::mutex> lock(append_mutex());
  if (auto ec = files.create_directories(data_dir)) {
    std::cerr << fmt::format("[kicc_log] 디렉토리 생성 실패 ({}): {}\n", data_dir.string(),
                             system_message(ec));
    return;
  }
  auto path = data_dir / kFileName;
  std::error_code ec;
  auto file = files.open_append(path, ec);
  if (!file) {
    std::cerr << fmt::format("[kicc_log] open 실패 ({}): {}\n", path.string(), system_message(ec));
    return;
  }
  // A line torn by an earlier failed write must not swallow this one.
  bool clean = true;
  // The newline is added only when the check succeeded and found a torn end. If the check itself
  // fails, the line is written as it is.
  if (!file->ends_with_newline(clean) && !clean) line.insert(line.begin(), '\n');
  if (auto wec = file->append(line)) {
    std::cerr << fmt::format("[kicc_log] write 실패: {}\n", system_message(wec));
    return;
  }
  // The line is already in the file at this point, so a failed flush is reported and nothing is
  // undone.
  if (auto sec = file->sync())
    std::cerr << fmt::format("[kicc_log] durable flush 실패: {}\n", system_message(sec));
}

}  // namespace kiosk::kicc_log
