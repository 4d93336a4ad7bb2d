#pragma once

// Virtual serial lines for rig tests: socat pseudo-terminal pairs and the
// virtual printer of sims/serial, each started in a temporary folder and
// stopped by the test that made it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatch_harness.h"

extern char** environ;

namespace kiosk::testing {

// A child process, ended (SIGTERM, then waited for) when the handle goes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

inline bool wait_for_path(const std::filesystem::path& p,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A temporary folder of its own for each rig.
using RigDir = bridge::testing::TempDir;

// Two linked pseudo-terminals: what is written on one end is read on the other.
class SocatPair {
 public:
  SocatPair(const std::filesystem::path& dir, const std::string& name)
      : kiosk_end_((dir / (name + "-kiosk")).string()),
        device_end_((dir / (name + "-device")).string()),
        socat_(
            {"socat", "pty,raw,echo=0,link=" + kiosk_end_, "pty,raw,echo=0,link=" + device_end_}) {
    if (!wait_for_path(kiosk_end_) || !wait_for_path(device_end_))
      throw std::runtime_error("socat did not make the pair " + name);
  }
  // The port name the kiosk opens.
  const std::string& kiosk_end() const { return kiosk_end_; }
  // Writes bytes as the device on the far end would send them.
  void send(const std::string& bytes) const {
    int fd = ::open(device_end_.c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0) throw std::runtime_error("cannot open " + device_end_);
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write");
  }

 private:
  std::string kiosk_end_;
  std::string device_end_;
  Child socat_;
};

// sims/serial/virtual_printer.py: records every byte and answers the status
// probe at its own speed only.
class VirtualPrinter {
 public:
  VirtualPrinter(const std::filesystem::path& dir, const std::string& name, uint32_t baud,
                 bool silent = false)
      : port_((dir / name).string()),
        record_((dir / (name + ".bin")).string()),
        child_(args(baud, silent)) {
    if (!wait_for_path(port_)) throw std::runtime_error("the virtual printer did not start");
  }
  const std::string& port() const { return port_; }
  std::string received() const {
    std::ifstream in(record_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits until `count` printouts have ended with their cut (GS V 1).
  std::string received_printouts(size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::string got = received();
      size_t cuts = 0;
      for (size_t at = got.find("\x1D\x56\x01"); at != std::string::npos;
           at = got.find("\x1D\x56\x01", at + 3))
        ++cuts;
      if (cuts >= count || std::chrono::steady_clock::now() >= deadline) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Waits until at least `size` bytes have arrived.
  std::string received_at_least(size_t size,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string got = received();
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      got = received();
    }
    return got;
  }

 private:
  std::vector<std::string> args(uint32_t baud, bool silent) const {
    std::vector<std::string> a = {
        "python3",  std::string(KIOSK_SOURCE_DIR) + "/sims/serial/virtual_printer.py",
        "--link",   port_,
        "--record", record_,
        "--baud",   std::to_string(baud)};
    if (silent) a.push_back("--silent");
    return a;
  }
  std::string port_;
  std::string record_;
  Child child_;
};

}  // namespace kiosk::testing
