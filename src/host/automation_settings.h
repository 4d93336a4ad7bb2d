#pragma once

// Settings that only a kiosk started under test automation (--automation)
// reads from its environment, so that many driven kiosks can run side by side
// on one machine, each against a back end of its own, and the tests need not
// wait out the long customer-facing timers. A kiosk started plainly ignores
// them all; its page talks to the address it was built for.
//
//   KIOSK_BACKEND_URL  the back end's address, handed to the page, with the
//                      content security policy following it
//   KIOSK_TIMER_SCALE  a factor in (0, 1] for the idle countdown and the
//                      card agent's read limit together, so that their order
//                      and ratio stay what they are in production
//   KIOSK_PAGE_CLOCK_RATE  a whole factor from 1 to 1000 by which the page's
//                      clock (Date) and its timers run faster, so that a
//                      benchmark can replay hours of the background loops in
//                      minutes; the host's own clocks are not touched

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiosk::host {

struct AutomationSettings {
  std::optional<std::string> backend_url;  // an http:// or https:// origin, no path
  double timer_scale = 1.0;
  int page_clock_rate = 1;

  // What is refused is named here, so that a test sees why it was ignored.
  std::vector<std::string> ignored;

  // The plain-HTTP origin the content security policy must allow, if any:
  // https: is allowed already.
  std::optional<std::string> plain_http_origin() const;
  // The script the page gets at document start, before its modules run; empty
  // when there is nothing to hand over.
  std::string page_script() const;
};

using EnvLookup = std::function<const char*(const char*)>;

AutomationSettings read_automation_settings(const EnvLookup& env);

}  // namespace kiosk::host
