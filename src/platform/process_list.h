#pragma once

// The process list of the machine. On the target this is the tasklist of the
// operating system; on Linux it is read from /proc.

#include <string>
#include <string_view>
#include <vector>

namespace kiosk::platform {

struct ProcessEntry {
  int pid = 0;
  std::string name;  // the image name: the executable's file name (or its comm when unreadable)
};

// Every process the current user can see. A process that ends while the list is
// read is left out; an unreadable /proc gives an empty list.
std::vector<ProcessEntry> list_processes();

// True when some process's image name equals `image` (case-insensitive, as on
// the target, where image names such as "EasyCard.exe" are not case-sensitive).
bool is_process_running(std::string_view image);

// The process ids whose image name equals `image`, by the same comparison.
std::vector<int> find_processes(std::string_view image);

}  // namespace kiosk::platform
