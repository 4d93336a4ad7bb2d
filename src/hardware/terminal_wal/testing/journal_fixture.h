#pragma once

// A journal environment in a fresh temporary folder: the real Linux file system
// behind a fault injector, the real sodium protection, and captured diagnostics.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/terminal_wal/journal_file.h"
#include "hardware/terminal_wal/terminal_wal.h"
#include "platform/data_protection.h"
#include "platform/fault_file_system.h"

namespace kiosk::wal::testing {

inline std::filesystem::path make_temp_dir(const char* tag) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX"));
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  return made;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

// A sealed payload in hex with its first byte changed. Overwriting it with a
// fixed byte would leave one payload in 256 intact (the byte is random).
inline std::string with_first_byte_flipped(std::string hex) {
  hex[0] = hex[0] == '0' ? '1' : '0';
  return hex;
}

// The product makes one protection per command, so a key removed between two
// commands is noticed; this one reads the key afresh on every call the same way.
class PerCallProtection final : public platform::DataProtection {
 public:
  PerCallProtection(platform::FileSystem& fs, std::filesystem::path dir) : fs_(fs), dir_(dir) {}
  std::string_view marker() const override { return platform::SodiumDataProtection::kMarker; }
  platform::Status protect(std::string_view plain, std::string_view entropy,
                           std::string* sealed) override {
    return fresh().protect(plain, entropy, sealed);
  }
  platform::Status unprotect(std::string_view sealed, std::string_view entropy,
                             std::string* plain) override {
    return fresh().unprotect(sealed, entropy, plain);
  }

 private:
  platform::SodiumDataProtection fresh() {
    return platform::SodiumDataProtection(
        fs_, dir_ / platform::SodiumDataProtection::kKeyFileName,
        [this] { return journals_hold_protected_lines(fs_, dir_); });
  }
  platform::FileSystem& fs_;
  std::filesystem::path dir_;
};

class JournalFixture : public ::testing::Test {
 protected:
  JournalFixture()
      : dir_(make_temp_dir("kiosk-wal")),
        faults_(platform::local_file_system()),
        protection_(faults_, dir_),
        env_{faults_, protection_, [this] { return ++clock_; },
             [this](const std::string& l) { log_.push_back(l); },
             [this](const std::string& scope, const std::string& reason) {
               card_log_.push_back(scope + "|" + reason);
             }} {}
  ~JournalFixture() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path wal_path() const { return dir_ / kWalFileName; }
  std::filesystem::path quarantine_path() const { return dir_ / kQuarantineFileName; }
  std::string wal_text() const { return read_text(wal_path()); }

  bridge::Outcome load(const std::string& scope) { return terminal_wal_load(env_, dir_, scope); }
  bridge::Outcome write(const std::string& scope, const SortedJson& record) {
    return terminal_wal_write(env_, dir_, scope, record);
  }
  bridge::Outcome clear(const std::string& scope, const std::string& id) {
    return terminal_wal_clear(env_, dir_, scope, id);
  }

  std::filesystem::path dir_;
  platform::FaultFileSystem faults_;
  PerCallProtection protection_;
  int64_t clock_ = 1'700'000'000'000'000'000;
  std::vector<std::string> log_;
  std::vector<std::string> card_log_;
  JournalEnv env_;
};

inline SortedJson rec(const std::string& id, int version = 1) {
  return SortedJson{{"operationId", id}, {"version", version}};
}

}  // namespace kiosk::wal::testing
