/*
 * Answers lookups from a map of each scope's latest line, which is rebuilt from the file whenever
 * the file's stamp differs from the stored one. Lines are decoded on first lookup and the result
 * is kept. Appends and compactions update the map or the stamp afterwards, and a failed stamp or
 * read leaves the view unloaded, so the next lookup starts from the file.
 */
#include "hardware/terminal_wal/journal_view.h"

namespace kiosk::wal {

using platform::FileStamp;
using platform::Status;

Lookup JournalView::find(JournalEnv& env, std::string_view scope, Want want) {
  FileStamp now;
  Status s = env.fs.file_stamp(path_, &now);
  if (!s.is_ok()) {
    loaded_ = false;
    return Lookup::failed("terminal WAL open failed: " + s.message());
  }
  if (!loaded_ || now != stamp_) {
    Lookup failed = reload(env, now);
    if (failed.is_error()) return failed;
  }
  auto it = latest_.find(scope);
  if (it == latest_.end()) return Lookup::empty();
  Latest& latest = it->second;
  if (!latest.decoded) {
    DecodedRecord d = decode_record_payload(env.protection, parse_journal_line(latest.line), scope);
    switch (d.kind) {
      case DecodedRecord::Kind::Value:
      case DecodedRecord::Kind::Tombstone:
        latest.value = std::move(d.value);
        latest.decoded = true;
        break;
      // Neither is kept: a key put back, or the quarantine's tombstone, changes
      // the answer, and both are rare.
      case DecodedRecord::Kind::KeyUnavailable:
        return Lookup::failed(std::move(d.error));
      case DecodedRecord::Kind::Unreadable:
        return {Lookup::Kind::Unreadable, nullptr, wal_unreadable_error(scope, d.error)};
    }
  }
  if (latest.value.is_null()) return Lookup::empty();
  if (want == Want::OperationId && latest.value.is_object()) {
    SortedJson id = SortedJson::object();
    auto member = latest.value.find("operationId");
    // A record without the member still comes back live, as an empty object, so the caller can
    // tell it from an empty scope.
    if (member != latest.value.end()) id["operationId"] = *member;
    return Lookup::live(std::move(id));
  }
  return Lookup::live(latest.value);
}

Lookup JournalView::reload(JournalEnv& env, const FileStamp& stamp) {
  // Cleared before the read, so a read that fails cannot leave an emptied map passing for the
  // file.
  loaded_ = false;
  latest_.clear();
  ++file_reads_;
  std::string content;
  if (stamp.exists) {
    bool opened = false;
    Status s = env.fs.read_file(path_, &content, &opened);
    // A file removed between the stamp and this read counts as empty.
    if (!s.is_ok() && !s.is_not_found())
      return Lookup::failed((opened ? "terminal WAL read failed: " : "terminal WAL open failed: ") +
                            s.message());
  }
  // The stamp was taken before the read: a change in between shows as another
  // stamp at the next lookup, which then reads again.
  size_t begin = 0;
  while (begin < content.size()) {
    size_t nl = content.find('\n', begin);
    size_t end = nl == std::string::npos ? content.size() : nl;
    std::string_view piece = std::string_view(content).substr(begin, end - begin);
    SortedJson v = parse_journal_line(piece);
    // Later lines overwrite earlier ones: of two "purchase" lines, the second stays. Pieces that
    // do not parse, such as a torn last line, are skipped and leave the scope's earlier line
    // standing.
    if (!v.is_null())
      latest_[v["scope"].get<std::string>()] = Latest{std::string(piece), false, false, nullptr};
    if (nl == std::string::npos) break;
    begin = nl + 1;
  }
  stamp_ = stamp;
  loaded_ = true;
  return Lookup::empty();
}

// A stamp that cannot be taken counts as a change, so the caller then works from the file.
bool JournalView::current(JournalEnv& env) {
  if (!loaded_) return false;
  FileStamp now;
  return env.fs.file_stamp(path_, &now).is_ok() && now == stamp_;
}

void JournalView::appended(JournalEnv& env, std::string_view scope, SortedJson value,
                           std::string line) {
  // Counted before the loaded check, because an append made while the view is forgotten is durable
  // too.
  uint64_t n = ++appends_[std::string(scope)];
  if (log_appends && env.log_line)
    env.log_line("[terminal_wal] durable append " + std::to_string(n) + " of " +
                 std::string(scope));
  if (!loaded_) return;
  Latest& latest = latest_[std::string(scope)];
  latest = Latest{std::move(line), true, true, std::move(value)};
  restamp(env);
}

Failure JournalView::compacted(JournalEnv& env, std::string* out) {
  out->clear();
  for (const auto& [scope, latest] : latest_) {
    if (!is_wal_scope(scope) && !is_journal_key(scope)) continue;
    // Decoded only when not known, as the file's compaction does: a line that
    // does not decode is kept for the next operation to quarantine.
    SortedJson parsed = latest.sealed_here ? SortedJson(nullptr) : parse_journal_line(latest.line);
    // A line sealed here is always stored as decoded, so the null left in `parsed` for it never
    // reaches the decoder.
    bool tombstone = latest.decoded ? latest.value.is_null()
                                    : decode_record_payload(env.protection, parsed, scope).kind ==
                                          DecodedRecord::Kind::Tombstone;
    if (tombstone) continue;
    try {
      *out += latest.sealed_here ? latest.line : compact_json(parsed);
    } catch (const SortedJson::exception& e) {
      // `out` may already hold earlier scopes here; compact_file returns on this error before it
      // creates the temporary file.
      return "terminal WAL compact serialization failed: " + std::string(e.what());
    }
    out->push_back('\n');
  }
  return std::nullopt;
}

void JournalView::rewritten(JournalEnv& env) {
  if (loaded_) restamp(env);
}

// Takes the file's present stamp as the view's own after a change made through it; without this
// the next lookup would see a foreign change and read everything again.
void JournalView::restamp(JournalEnv& env) {
  FileStamp now;
  if (env.fs.file_stamp(path_, &now).is_ok() && now.exists)
    stamp_ = now;
  else
    loaded_ = false;
}

uint64_t JournalView::appends(std::string_view scope) const {
  auto it = appends_.find(scope);
  return it == appends_.end() ? 0 : it->second;
}

}  // namespace kiosk::wal
