#pragma once

// The payment-evidence journal: every payment step that head office may need to
// reconcile is kept here, protected, until the hosted back end has accepted it.
// One record per event under the key "hq-event:" + event id, in
// hq-payment-evidence-v1/events.jsonl of the application data folder.

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/command.h"
#include "hardware/terminal_wal/journal_file.h"

namespace kiosk::incident {

inline constexpr const char* kEvidenceFolder = "hq-payment-evidence-v1";
inline constexpr const char* kEvidenceFile = "events.jsonl";
inline constexpr uint64_t kRoutineLimitBytes = 16777216;       // 16 MiB
inline constexpr uint64_t kAcknowledgeCompactBytes = 1048576;  // 1 MiB
inline constexpr size_t kMaxListed = 50;
inline constexpr size_t kMaxAcknowledged = 50;

// Creates the journal folder and names the journal file.
wal::Failure incident_journal_path(platform::FileSystem& fs, const std::filesystem::path& data_dir,
                                   std::filesystem::path* path);

// File operations; callers hold the evidence mutex and the folder's OS lock.
wal::Failure put_incident_event(wal::JournalEnv& env, const std::filesystem::path& path,
                                const SortedJson& event);
wal::Failure list_incident_events(wal::JournalEnv& env, const std::filesystem::path& path,
                                  const std::string& store_id, SortedJson* events);
wal::Failure acknowledge_incident_events(wal::JournalEnv& env, const std::filesystem::path& path,
                                         const std::vector<std::string>& event_ids);

// The three commands' work, locks included.
bridge::Outcome terminal_incident_put(wal::JournalEnv& env, const std::filesystem::path& data_dir,
                                      const SortedJson& event);
bridge::Outcome terminal_incident_list(wal::JournalEnv& env, const std::filesystem::path& data_dir,
                                       const std::string& store_id);
bridge::Outcome terminal_incident_acknowledge(wal::JournalEnv& env,
                                              const std::filesystem::path& data_dir,
                                              const std::vector<std::string>& event_ids);

}  // namespace kiosk::incident
