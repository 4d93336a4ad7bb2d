#pragma once

// Opening a link outside the kiosk window, in the system's default handler. Only
// addresses of the links rule are opened: mailto:, tel:, http:// and https://
// followed by a word character and more. Nothing goes through a shell.

#include <functional>
#include <string>
#include <string_view>

namespace kiosk::host {

bool link_allowed(std::string_view address);

class Links {
 public:
  // Hands an allowed address to the desktop; false with the reason otherwise.
  using Launcher = std::function<bool(const std::string& address, std::string& error)>;

  Links();  // the desktop's default handler (GIO)
  explicit Links(Launcher launcher) : launcher_(std::move(launcher)) {}

  // False with a reason when the address is refused or could not be opened.
  bool open(const std::string& address, std::string& error) const;

 private:
  Launcher launcher_;
};

}  // namespace kiosk::host
