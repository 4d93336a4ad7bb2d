#include "hardware/terminal_wal/journal_file.h"

#include <unistd.h>

#include <map>

#include "hardware/terminal_wal/journal_view.h"
#include "platform/utf8.h"

namespace kiosk::wal {

using platform::Status;

namespace {

// Where an append stopped.
enum class AppendStep { Done, Size, Open, Write };

struct AppendResult {
  AppendStep step = AppendStep::Done;
  Status status;
  std::string torn_tail;  // the bytes of a torn last line that this append ended
};

// Appends `lines` (whole lines, each ending in a line feed) and syncs the file,
// and its folder when the file is new. When the file does not end with a line
// feed its last line was torn by a crash: a line feed goes first, so that the
// new record is not glued to the fragment and skipped with it.
AppendResult append_lines_durably(JournalEnv& env, const std::filesystem::path& path,
                                  std::string_view lines, bool want_torn_tail) {
  AppendResult r;
  uint64_t size = 0;
  Status s = env.fs.file_size(path, &size);
  bool created = s.is_not_found();
  if (!s.is_ok() && !created) return {AppendStep::Size, s, {}};

  // Only a torn last line needs its line feed in front of the new lines.
  std::string ended;
  if (size > 0) {
    std::string last;
    s = env.fs.read_range(path, size - 1, 1, &last);
    if (!s.is_ok()) return {AppendStep::Size, s, {}};
    if (last != "\n") {
      ended = "\n";
      if (want_torn_tail) {
        std::string whole;
        if (env.fs.read_file(path, &whole).is_ok()) {
          size_t cut = whole.rfind('\n');
          r.torn_tail = whole.substr(cut == std::string::npos ? 0 : cut + 1);
        }
      }
    }
  }
  if (!ended.empty()) ended.append(lines);
  std::string_view data = ended.empty() ? lines : std::string_view(ended);

  std::unique_ptr<platform::WritableFile> file;
  s = env.fs.open_append(path, &file);
  if (!s.is_ok()) return {AppendStep::Open, s, {}};
  s = file->append(data);
  if (s.is_ok()) s = file->sync();
  if (!s.is_ok()) {
    // The caller is told the record was not stored, so it must not be found
    // there later either: cut the file back to where this append began.
    if (file->truncate(size).is_ok()) file->sync();
  }
  Status c = file->close();
  if (s.is_ok()) s = c;
  if (s.is_ok() && created) s = env.fs.sync_dir(path.parent_path());
  if (!s.is_ok()) return {AppendStep::Write, s, {}};
  return r;
}

std::filesystem::path quarantine_path(const std::filesystem::path& journal) {
  return journal.parent_path() / kQuarantineFileName;
}

void log(JournalEnv& env, const std::string& line) {
  if (env.log_line) env.log_line(line);
}

// Appends one quarantine entry; the texts are those of the quarantine steps.
Failure write_quarantine_entry(JournalEnv& env, const std::filesystem::path& journal,
                               const SortedJson& entry) {
  std::string text;
  try {
    text = compact_json(entry);
  } catch (const SortedJson::exception& e) {
    return "terminal WAL quarantine serialization failed: " + std::string(e.what());
  }
  text.push_back('\n');
  AppendResult r = append_lines_durably(env, quarantine_path(journal), text, false);
  switch (r.step) {
    case AppendStep::Done:
      return std::nullopt;
    case AppendStep::Size:
    case AppendStep::Open:
      return "terminal WAL quarantine open failed: " + r.status.message();
    case AppendStep::Write:
      break;
  }
  return "terminal WAL quarantine write failed: " + r.status.message();
}

// A torn last line is never a record anyone was told was stored; it is kept
// in the quarantine file for inspection rather than silently dropped.
void quarantine_torn_tail(JournalEnv& env, const std::filesystem::path& path,
                          const std::string& fragment) {
  SortedJson entry = SortedJson::object();
  entry["quarantinedAt"] = format_utc(env.now_nanos());
  entry["reason"] =
      "TERMINAL_WAL_TORN_TAIL:" + std::to_string(fragment.size()) + " bytes without a line end";
  entry["record"] = nullptr;
  entry["scope"] = "";
  // Replace invalid UTF-8 so that a garbage fragment can still be written.
  entry["tornTail"] = SortedJson::parse(
      SortedJson(fragment).dump(-1, ' ', false, SortedJson::error_handler_t::replace));
  if (auto f = write_quarantine_entry(env, path, entry))
    log(env, "[terminal_wal] torn last line could not be quarantined: " + *f);
  else
    log(env, "[terminal_wal] quarantined torn last line of " + std::to_string(fragment.size()) +
                 " bytes");
}

// Temporary files of compactions that a crash interrupted. The caller holds the
// journal's OS lock, so no compaction of this file is running anywhere: every
// such file is stale and, left alone, each crash would strand up to 8 MiB.
void remove_stale_compactions(JournalEnv& env, const std::filesystem::path& path) {
  std::vector<std::string> names;
  if (!env.fs.list_dir(path.parent_path(), &names).is_ok()) return;
  const std::string prefix = path.stem().string() + ".compact-";
  for (const auto& name : names)
    if (name.starts_with(prefix) && name.ends_with(".tmp"))
      env.fs.remove_file(path.parent_path() / name);
}

// The view that copies this file, if any.
JournalView* view_of(JournalEnv& env, const std::filesystem::path& path) {
  return env.view != nullptr && env.view->path() == path ? env.view : nullptr;
}

std::string compact_temp_name(const std::filesystem::path& path, int64_t nanos) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("compact-" + std::to_string(::getpid()) + "-" +
                        std::to_string(nanos < 0 ? 0 : nanos) + ".tmp");
  return tmp.string();
}

}  // namespace

void for_each_line_backward(std::string_view content,
                            const std::function<bool(std::string_view)>& visit) {
  size_t end = content.size();
  for (;;) {
    size_t nl = end == 0 ? std::string_view::npos : content.rfind('\n', end - 1);
    size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    if (!visit(content.substr(begin, end - begin))) return;
    if (nl == std::string_view::npos) return;
    end = nl;
  }
}

SortedJson parse_journal_line(std::string_view line) {
  SortedJson v = SortedJson::parse(line, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return nullptr;
  auto scope = v.find("scope");
  if (scope == v.end() || !scope->is_string()) return nullptr;
  return v;
}

namespace {

// The latest line of `scope` as JSON, or null; no decoding.
SortedJson latest_line_of(std::string_view content, std::string_view scope) {
  SortedJson found = nullptr;
  for_each_line_backward(content, [&](std::string_view line) {
    SortedJson v = parse_journal_line(line);
    if (v.is_null() || v["scope"].get_ref<const std::string&>() != scope) return true;
    found = std::move(v);
    return false;
  });
  return found;
}

}  // namespace

Lookup find_latest_record(JournalEnv& env, const std::filesystem::path& path,
                          std::string_view scope, Want want) {
  if (JournalView* view = view_of(env, path)) return view->find(env, scope, want);
  std::string content;
  bool opened = false;
  Status s = env.fs.read_file(path, &content, &opened);
  if (s.is_not_found()) return Lookup::empty();
  if (!s.is_ok())
    return Lookup::failed((opened ? "terminal WAL read failed: " : "terminal WAL open failed: ") +
                          s.message());

  SortedJson line = latest_line_of(content, scope);
  if (line.is_null()) return Lookup::empty();
  DecodedRecord d = decode_record_payload(env.protection, line, scope);
  switch (d.kind) {
    case DecodedRecord::Kind::Value:
      return Lookup::live(std::move(d.value));
    case DecodedRecord::Kind::Tombstone:
      return Lookup::empty();
    case DecodedRecord::Kind::KeyUnavailable:
      return Lookup::failed(std::move(d.error));
    case DecodedRecord::Kind::Unreadable:
      break;
  }
  return {Lookup::Kind::Unreadable, nullptr, wal_unreadable_error(scope, d.error)};
}

Lookup load_or_quarantine(JournalEnv& env, const std::filesystem::path& path,
                          std::string_view scope, Want want) {
  Lookup found = find_latest_record(env, path, scope, want);
  if (found.kind != Lookup::Kind::Unreadable) return found;

  std::string content;
  Status s = env.fs.read_file(path, &content);
  if (!s.is_ok() && !s.is_not_found())
    return Lookup::failed("terminal WAL quarantine read failed: " + s.message());
  std::string reason(utf8::first_chars(found.error, 300));
  SortedJson entry = SortedJson::object();
  entry["quarantinedAt"] = format_utc(env.now_nanos());
  entry["reason"] = reason;
  entry["record"] = latest_line_of(content, scope);
  entry["scope"] = std::string(scope);
  if (auto f = write_quarantine_entry(env, path, entry)) return Lookup::failed(*f);
  if (auto f = append_wal_record(env, path, scope, nullptr)) return Lookup::failed(*f);

  log(env,
      "[terminal_wal] quarantined unreadable " + std::string(scope) + " record: " + found.error);
  if (env.card_log) env.card_log(std::string(scope), reason);
  return Lookup::empty();
}

Failure append_wal_record(JournalEnv& env, const std::filesystem::path& path,
                          std::string_view scope, SortedJson value) {
  std::string line;
  if (auto f = seal_record(env.protection, scope, value, env.now_nanos(), &line)) return f;

  uint64_t size = 0;
  Status s = env.fs.file_size(path, &size);
  if (!s.is_ok() && !s.is_not_found()) return "terminal WAL metadata read failed: " + s.message();
  if (!value.is_null() && size + line.size() >= env.compact_threshold) {
    if (auto f = compact_wal_file(env, path))
      log(env, "[terminal_wal] threshold compaction failed: " + *f);
  }

  JournalView* view = view_of(env, path);
  // Checked after the threshold compaction, which keeps the view in step itself.
  bool tracked = view != nullptr && view->current(env);
  line.push_back('\n');
  AppendResult r = append_lines_durably(env, path, line, env.quarantine_torn_tail);
  if (view != nullptr) {
    // A failed append may still have left its line (when cutting it back failed
    // too), so the view must not go on claiming the older record.
    if (!tracked || r.step != AppendStep::Done) view->forget();
    if (r.step == AppendStep::Done) {
      line.pop_back();
      view->appended(env, scope, std::move(value), std::move(line));
    }
  }
  switch (r.step) {
    case AppendStep::Done:
      break;
    case AppendStep::Size:
      return "terminal WAL metadata read failed: " + r.status.message();
    case AppendStep::Open:
      return "terminal WAL append open failed: " + r.status.message();
    case AppendStep::Write:
      return "terminal WAL durable write failed: " + r.status.message();
  }
  // A last line complete but for its line feed is a record, not a fragment.
  if (!r.torn_tail.empty() && parse_journal_line(r.torn_tail).is_null())
    quarantine_torn_tail(env, path, r.torn_tail);
  return std::nullopt;
}

namespace {
Failure compact_file(JournalEnv& env, const std::filesystem::path& path, JournalView* from);
}  // namespace

Failure compact_wal_file(JournalEnv& env, const std::filesystem::path& path) {
  JournalView* view = view_of(env, path);
  bool tracked = view != nullptr && view->current(env);
  // A view that holds the file builds the new content without reading it.
  Failure f = compact_file(env, path, tracked ? view : nullptr);
  if (view != nullptr) {
    // The latest line of every scope survives a compaction, and a tombstone
    // only disappears: what the view holds stays true of the new file.
    if (tracked && !f)
      view->rewritten(env);
    else
      view->forget();
  }
  return f;
}

namespace {

// The new content from the file: the latest surviving line of every scope.
Failure compacted_from_file(JournalEnv& env, const std::filesystem::path& path, std::string* out,
                            bool* missing) {
  std::string content;
  Status s = env.fs.read_file(path, &content);
  *missing = s.is_not_found();
  if (*missing) return std::nullopt;
  if (!s.is_ok()) return "terminal WAL compact read failed: " + s.message();

  // Latest surviving line per scope; the map's byte order is the output order.
  std::map<std::string, SortedJson> kept;
  size_t begin = 0;
  while (begin <= content.size()) {
    size_t nl = content.find('\n', begin);
    size_t end = nl == std::string::npos ? content.size() : nl;
    SortedJson v = parse_journal_line(std::string_view(content).substr(begin, end - begin));
    if (!v.is_null()) {
      std::string scope = v["scope"].get<std::string>();
      if (is_wal_scope(scope) || is_journal_key(scope)) kept[scope] = std::move(v);
    }
    if (nl == std::string::npos) break;
    begin = nl + 1;
  }

  for (const auto& [scope, line] : kept) {
    // A line that does not decode is kept: the next operation on its scope
    // quarantines it, and a missing key must never turn records into tombstones.
    if (decode_record_payload(env.protection, line, scope).kind == DecodedRecord::Kind::Tombstone)
      continue;
    try {
      *out += compact_json(line);
    } catch (const SortedJson::exception& e) {
      return "terminal WAL compact serialization failed: " + std::string(e.what());
    }
    out->push_back('\n');
  }
  return std::nullopt;
}

Failure compact_file(JournalEnv& env, const std::filesystem::path& path, JournalView* from) {
  std::string out;
  bool missing = false;
  if (from != nullptr) {
    platform::FileStamp stamp;
    missing = !env.fs.file_stamp(path, &stamp).is_ok() || !stamp.exists;
    if (!missing) {
      if (auto f = from->compacted(env, &out)) return f;
    }
  } else if (auto f = compacted_from_file(env, path, &out, &missing)) {
    return f;
  }
  if (missing) return std::nullopt;

  remove_stale_compactions(env, path);
  Status s;
  std::filesystem::path tmp = compact_temp_name(path, env.now_nanos());
  std::unique_ptr<platform::WritableFile> file;
  s = env.fs.create_exclusive(tmp, &file);
  if (!s.is_ok()) return "terminal WAL compact temp open failed: " + s.message();
  s = file->append(out);
  if (s.is_ok()) s = file->sync();
  Status c = file->close();
  if (s.is_ok()) s = c;
  if (!s.is_ok()) {
    env.fs.remove_file(tmp);
    return "terminal WAL compact durable write failed: " + s.message();
  }
  s = platform::replace_durably(env.fs, tmp, path);
  if (!s.is_ok()) {
    env.fs.remove_file(tmp);
    return "terminal WAL compact replace failed: " + s.message();
  }
  return std::nullopt;
}

}  // namespace

bool holds_protected_lines(platform::FileSystem& fs, const std::filesystem::path& path) {
  std::string content;
  Status s = fs.read_file(path, &content);
  if (s.is_not_found()) return false;
  if (!s.is_ok()) return true;
  return content.find("\"protectedPayload\"") != std::string::npos;
}

}  // namespace kiosk::wal
