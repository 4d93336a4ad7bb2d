#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "platform/process_list.h"

namespace kiosk::platform {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The image name of a process: the file name of argv[0], which launchers and
// simulators set to the program name they stand for; comm is cut to 15 bytes,
// so it is only the fallback.
std::string image_name(const std::string& pid_dir) {
  std::ifstream cmdline(pid_dir + "/cmdline", std::ios::binary);
  std::string argv0;
  if (cmdline && std::getline(cmdline, argv0, '\0') && !argv0.empty()) {
    auto slash = argv0.find_last_of('/');
    return slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
  }
  std::ifstream comm(pid_dir + "/comm");
  std::string name;
  if (comm) std::getline(comm, name);
  return name;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* e = readdir(proc)) {
    std::string_view d(e->d_name);
    if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::string name = image_name("/proc/" + std::string(d));
    if (name.empty()) continue;  // ended while we looked, or a kernel thread
    out.push_back(ProcessEntry{std::stoi(std::string(d)), std::move(name)});
  }
  closedir(proc);
  return out;
}

bool is_process_running(std::string_view image) {
  auto all = list_processes();
  return std::any_of(all.begin(), all.end(),
                     [&](const ProcessEntry& p) { return equal_ignoring_case(p.name, image); });
}

std::vector<int> find_processes(std::string_view image) {
  std::vector<int> pids;
  for (const auto& p : list_processes())
    if (equal_ignoring_case(p.name, image)) pids.push_back(p.pid);
  return pids;
}

}  // namespace kiosk::platform
