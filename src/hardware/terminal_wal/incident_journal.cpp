/*
 * Stores, lists and acknowledges protected event records in a journal that grows by appending
 * lines. The three commands at the end run their work through with_evidence_locks, which takes the
 * process mutex, creates the folder and then takes the OS lock; error texts become rejected
 * Outcomes. The newest record under a key is the one that counts, so an acknowledgement is just a
 * null appended under the event's key. Compaction is what shrinks the file again: a routine put
 * may trigger it when the journal is full, and an acknowledgement when the file has passed a
 * smaller size.
 */
#include "hardware/terminal_wal/incident_journal.h"

#include <algorithm>
#include <map>
#include <set>

#include "hardware/terminal_wal/journal_lock.h"

namespace kiosk::incident {

using bridge::Outcome;
using platform::Status;
using wal::Failure;
using wal::JournalEnv;
using wal::Lookup;

namespace {

constexpr std::string_view kKeyPrefix = "hq-event:";

// The id is used as spelled, so two spellings that differ only in case are two separate events.
std::string key_of(const std::string& event_id) { return std::string(kKeyPrefix) + event_id; }

// Gives null alike for a non-object, a missing key and a value that is not text. The pointer leads
// into the object, so it is good only while the object lives unchanged.
const std::string* text_member(const SortedJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// A size that cannot be read counts as 0, so the journal is then taken as not full and the put
// goes on to the append, which reports its own errors.
uint64_t journal_file_size(platform::FileSystem& fs, const std::filesystem::path& path) {
  uint64_t size = 0;
  return fs.file_size(path, &size).is_ok() ? size : 0;
}

void log(JournalEnv& env, const std::string& line) {
  if (env.log_line) env.log_line(line);
}

// A lone line feed, then the sealed record: whatever a crash left at the end of
// the file, the record starts on a line of its own.
Failure journal_append(JournalEnv& env, const std::filesystem::path& path, const std::string& key,
                       const SortedJson& value) {
  uint64_t size = 0;
  // Must be asked before the file is opened for appending, since that creates it and the answer
  // would be lost.
  bool created = env.fs.file_size(path, &size).is_not_found();
  std::unique_ptr<platform::WritableFile> file;
  Status s = env.fs.open_append(path, &file);
  if (!s.is_ok()) return s.message();
  s = file->append("\n");
  // Closed even after a failed append; the append's error is then the one reported.
  Status c = file->close();
  if (s.is_ok()) s = c;
  // A new file's name survives a crash only once its folder is synced too; later appends leave the
  // name as it is.
  if (s.is_ok() && created) s = env.fs.sync_dir(path.parent_path());
  if (!s.is_ok()) return s.message();
  return wal::append_wal_record(env, path, key, value);
}

// The size a full journal had right after its last compaction, per journal:
// until it grows past that again, compacting it once more cannot make room.
// Read and written under the evidence mutex only.
std::map<std::filesystem::path, uint64_t>& size_after_fruitless_compaction() {
  // Starts empty with each process, so the first routine put on a full journal after a start
  // compacts once.
  static std::map<std::filesystem::path, uint64_t> sizes;
  return sizes;
}

// Whether the journal holds more than 16 MiB. Acknowledged events may be what
// fills it, so a full journal is compacted first, but only once until it has
// grown again: otherwise every routine put would rewrite the whole journal.
bool journal_is_full(JournalEnv& env, const std::filesystem::path& path) {
  uint64_t size = journal_file_size(env.fs, path);
  if (size <= kRoutineLimitBytes) return false;
  auto& sizes = size_after_fruitless_compaction();
  auto known = sizes.find(path);
  // With 17,000,000 remembered, a file of that size is refused at once, while one of 17,000,001
  // bytes is compacted again.
  if (known != sizes.end() && size <= known->second) return true;
  // A failed compaction does not fail the put. The size is measured again below and remembered if
  // still too large, so a failure is not repeated on every put either.
  if (auto f = wal::compact_wal_file(env, path))
    log(env, "[terminal_incident] compaction failed: " + *f);
  size = journal_file_size(env.fs, path);
  if (size <= kRoutineLimitBytes) {
    // Forgotten once there is room, or the next filling would be measured against an outdated size
    // and refused without a compaction.
    sizes.erase(path);
    return false;
  }
  sizes[path] = size;
  return true;
}

// An event with another state, or with none, is not routine and is stored even when the journal is
// full.
bool is_routine(const SortedJson& event) {
  const std::string* state = text_member(event, "state");
  return state != nullptr && (*state == "approved" || *state == "requested");
}

template <class Work>
Outcome with_evidence_locks(JournalEnv& env, const std::filesystem::path& data_dir, Work&& work) {
  return wal::evidence_mutex().run(
      [&]() -> Outcome {
        std::filesystem::path path;
        if (auto f = incident_journal_path(env.fs, data_dir, &path)) return Outcome::reject(*f);
        // Held until work has returned its Outcome, so everything that touches the file has to
        // happen inside work.
        std::unique_ptr<platform::FileLock> lock;
        if (auto f = wal::acquire_os_lock(env.fs, path, &lock)) return Outcome::reject(*f);
        return work(path);
      },
      [](const std::string& text) { return Outcome::reject(text); });
}

}  // namespace

// Sets the path only on success. An empty data folder is refused because the journal would
// otherwise land relative to the current directory. Listing comes through here as well, so it
// creates the folder too.
Failure incident_journal_path(platform::FileSystem& fs, const std::filesystem::path& data_dir,
                              std::filesystem::path* path) {
  if (data_dir.empty()) return "the application data folder is not known";
  std::filesystem::path dir = data_dir / kEvidenceFolder;
  Status s = fs.create_dirs(dir);
  if (!s.is_ok()) return s.message();
  *path = dir / kEvidenceFile;
  return std::nullopt;
}

Failure put_incident_event(JournalEnv& env, const std::filesystem::path& path,
                           const SortedJson& event) {
  const std::string* event_id = text_member(event, "event_id");
  if (event_id == nullptr) return "missing event id";
  const std::string* store_id = text_member(event, "store_id");
  if (!wal::is_uuid_text(*event_id) || store_id == nullptr || !wal::is_uuid_text(*store_id))
    return "invalid evidence identifiers";

  std::string key = key_of(*event_id);
  // Looked up before the size check: repeating a put that already succeeded succeeds again even on
  // a full journal, and a lookup error stops the put before anything is appended.
  Lookup stored = wal::find_latest_record(env, path, key);
  if (stored.is_error()) return stored.error;
  // An acknowledged event is no longer live, so its id may be stored again, even with other
  // content.
  if (stored.kind == Lookup::Kind::Live) {
    if (wal::same_json(stored.value, event)) return std::nullopt;
    return "evidence event id already exists";
  }
  if (is_routine(event) && journal_is_full(env, path))
    return "evidence journal full: routine events are not stored while the journal holds more "
           "than 16 MiB";
  return journal_append(env, path, key, event);
}

Failure list_incident_events(JournalEnv& env, const std::filesystem::path& path,
                             const std::string& store_id, SortedJson* events) {
  *events = SortedJson::array();
  std::string content;
  Status s = env.fs.read_file(path, &content);
  // No journal yet means no events: the caller gets the empty array set above.
  if (s.is_not_found()) return std::nullopt;
  if (!s.is_ok()) return s.message();

  std::vector<SortedJson> found;
  std::set<std::string> met;
  Failure key_error;
  // Read from the end, so the first line met for a key is its newest. Returning true goes on to
  // the older lines, false stops.
  wal::for_each_line_backward(content, [&](std::string_view line) {
    SortedJson v = wal::parse_journal_line(line);
    if (v.is_null()) return true;
    const std::string& key = v["scope"].get_ref<const std::string&>();
    // The key is noted before the record is decoded. A newest record that is a tombstone or
    // unreadable thus still hides the older ones, and an acknowledged event cannot come back.
    if (!key.starts_with(kKeyPrefix) || !met.insert(key).second) return true;
    wal::DecodedRecord d = wal::decode_record_payload(env.protection, v, key);
    if (d.kind == wal::DecodedRecord::Kind::KeyUnavailable) {
      // Without the key nothing can be listed; an empty answer would read as
      // "nothing waits" and hide evidence that head office still needs.
      key_error = d.error;
      return false;
    }
    if (d.kind != wal::DecodedRecord::Kind::Value) return true;
    const std::string* sid = text_member(d.value, "store_id");
    if (sid != nullptr && *sid == store_id) found.push_back(std::move(d.value));
    return true;
  });
  if (key_error) return key_error;

  // Events without a text time come first. The sort is stable over a newest-first list, so equal
  // times keep the latest written in front. Times are compared as text, which follows the clock
  // only while they share one format.
  std::stable_sort(found.begin(), found.end(), [](const SortedJson& a, const SortedJson& b) {
    const std::string* ta = text_member(a, "occurred_at");
    const std::string* tb = text_member(b, "occurred_at");
    if (ta == nullptr) return tb != nullptr;
    if (tb == nullptr) return false;
    return *ta < *tb;
  });
  // Cut after sorting, so the earliest are kept: of 60 waiting events 50 are returned, and the
  // other 10 follow once those are acknowledged.
  if (found.size() > kMaxListed) found.resize(kMaxListed);
  for (auto& e : found) events->push_back(std::move(e));
  return std::nullopt;
}

Failure acknowledge_incident_events(JournalEnv& env, const std::filesystem::path& path,
                                    const std::vector<std::string>& event_ids) {
  if (event_ids.size() > kMaxAcknowledged) return "invalid evidence acknowledgement";
  // All ids are checked before the first write, so one bad id leaves the journal untouched. A
  // write error further down can still leave the earlier ids acknowledged.
  for (const auto& id : event_ids)
    if (!wal::is_uuid_text(id)) return "invalid evidence acknowledgement";
  for (const auto& id : event_ids)
    if (auto f = journal_append(env, path, key_of(id), nullptr)) return f;
  uint64_t size = 0;
  if (env.fs.file_size(path, &size).is_ok() && size > kAcknowledgeCompactBytes) {
    // The acknowledgements are already written here, so a failed compaction is only logged.
    if (auto f = wal::compact_wal_file(env, path))
      log(env, "[terminal_incident] compaction failed: " + *f);
  }
  return std::nullopt;
}

Outcome terminal_incident_put(JournalEnv& env, const std::filesystem::path& data_dir,
                              const SortedJson& event) {
  return with_evidence_locks(env, data_dir, [&](const std::filesystem::path& path) {
    if (auto f = put_incident_event(env, path, event)) return Outcome::reject(*f);
    return Outcome::reply(nullptr);
  });
}

Outcome terminal_incident_list(JournalEnv& env, const std::filesystem::path& data_dir,
                               const std::string& store_id) {
  // Checked before the locks, so a bad id neither waits for them nor creates the folder.
  if (!wal::is_uuid_text(store_id)) return Outcome::reject("invalid store id");
  return with_evidence_locks(env, data_dir, [&](const std::filesystem::path& path) {
    SortedJson events;
    if (auto f = list_incident_events(env, path, store_id, &events)) return Outcome::reject(*f);
    return Outcome::reply(std::move(events));
  });
}

Outcome terminal_incident_acknowledge(JournalEnv& env, const std::filesystem::path& data_dir,
                                      const std::vector<std::string>& event_ids) {
  return with_evidence_locks(env, data_dir, [&](const std::filesystem::path& path) {
    if (auto f = acknowledge_incident_events(env, path, event_ids)) return Outcome::reject(*f);
    return Outcome::reply(nullptr);
  });
}

}  // namespace kiosk::incident
