#pragma once

// The record line shared by the terminal write-ahead log and the payment-evidence
// journal: one compact JSON envelope per line whose content is only ever stored
// protected, bound to the record's scope.
//
// Invariants, stated once:
// - A line never holds a plain payload; a reader refuses a line with `payload`.
// - The protection entropy is kEntropyPrefix + scope, so a line copied under
//   another scope does not open.
// - A payload (compact JSON) is at most kMaxPayloadBytes; null is a tombstone.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "platform/data_protection.h"

namespace kiosk::wal {

// An error text, or nothing on success. Texts reach the page unchanged.
using Failure = std::optional<std::string>;

// Fixed for the life of the stored data: records protected with one prefix
// cannot be read with another.
inline constexpr std::string_view kEntropyPrefix = "kr.co.coffeekiosk.terminal-wal-dp:v2:";
inline constexpr size_t kMaxPayloadBytes = 524288;
inline constexpr size_t kMaxOperationIdBytes = 128;

bool is_wal_scope(std::string_view text);
bool is_uuid_text(std::string_view text);
// "hq-event:" followed by UUID text.
bool is_journal_key(std::string_view text);

// The record's `operationId`; `label` is "record" or "live record".
std::optional<std::string> operation_id(const SortedJson& record, std::string* error,
                                        std::string_view label);

std::string encode_hex(std::string_view bytes);
Failure decode_hex(std::string_view text, std::string* bytes);

// RFC 3339 in UTC with "+00:00" and the shortest exact fraction of 3, 6 or 9 digits.
std::string format_utc(int64_t unix_nanos);
int64_t now_unix_nanos();

// Seals `value` into one line (without the line feed).
Failure seal_record(platform::DataProtection& protection, std::string_view scope,
                    const SortedJson& value, int64_t now_nanos, std::string* line);

// What a line holds once decoded.
struct DecodedRecord {
  enum class Kind {
    Value,           // a live value
    Tombstone,       // null: no live record
    Unreadable,      // the line itself is bad; `error` holds the detail
    KeyUnavailable,  // the line may be fine, the key is not; `error` is the full text
  };
  Kind kind = Kind::Tombstone;
  SortedJson value;
  std::string error;
};

// `envelope` is a line read as a JSON object; `scope` supplies the entropy.
DecodedRecord decode_record_payload(platform::DataProtection& protection,
                                    const SortedJson& envelope, std::string_view scope);

std::string wal_unreadable_error(std::string_view scope, std::string_view detail);
std::string key_unavailable_error(std::string_view detail);

// Compact JSON; invalid UTF-8 in texts throws nlohmann's type_error.
std::string compact_json(const SortedJson& value);

// Equality of JSON values in which numbers are equal only when both are
// integers of the same value or both are fractional numbers of the same value.
bool same_json(const SortedJson& a, const SortedJson& b);

}  // namespace kiosk::wal
