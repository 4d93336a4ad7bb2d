// What a driven kiosk takes from its environment, and what it refuses.

#include "host/automation_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kiosk::host {
namespace {

// The map stands in for the environment: a name absent from it reads as nullptr, like an unset
// variable under getenv. The pointers handed out point into vars, which at the call sites is a
// temporary that dies with the statement.
AutomationSettings read(const std::map<std::string, std::string>& vars) {
  return read_automation_settings([&vars](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
}

TEST(AutomationSettings, NothingSetHandsNothingToThePage) {
  const AutomationSettings s = read({});
  EXPECT_FALSE(s.backend_url);
  EXPECT_EQ(s.timer_scale, 1.0);
  // An empty string, not a script with default values in it, is what the page gets when no setting
  // is given.
  EXPECT_EQ(s.page_script(), "");
  EXPECT_TRUE(s.ignored.empty());
}

TEST(AutomationSettings, TheBackEndAddressIsAnOriginOrIgnored) {
  // One trailing slash is dropped to leave the bare origin, while a path, a user name or a query
  // makes the whole address ignored instead of being trimmed off.
  const struct {
    const char* given;
    const char* origin;  // nullptr: ignored
  } cases[] = {
      {"http://127.0.0.1:40123", "http://127.0.0.1:40123"},
      {"http://127.0.0.1:40123/", "http://127.0.0.1:40123"},
      {"https://backend.example", "https://backend.example"},
      {"http://127.0.0.1:40123/rest/v1", nullptr},
      {"http://user@127.0.0.1:40123", nullptr},
      {"http://127.0.0.1:40123/?x=1", nullptr},
      {"ftp://127.0.0.1/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"127.0.0.1:40123", nullptr},
  };
  for (const auto& c : cases) {
    const AutomationSettings s = read({{"KIOSK_BACKEND_URL", c.given}});
    if (c.origin == nullptr) {
      EXPECT_FALSE(s.backend_url) << c.given;
      // A refused address leaves exactly one entry in ignored, so a bad value can be told from an
      // unset one.
      EXPECT_EQ(s.ignored.size(), 1u) << c.given;
    } else {
      // value_or turns a missing address into a failed comparison, where dereferencing an empty
      // optional would be undefined.
      EXPECT_EQ(s.backend_url.value_or(""), c.origin) << c.given;
    }
  }
}

TEST(AutomationSettings, OnlyAPlainHttpBackEndWidensThePolicy) {
  EXPECT_EQ(read({{"KIOSK_BACKEND_URL", "http://127.0.0.1:1"}}).plain_http_origin().value_or(""),
            "http://127.0.0.1:1");
  // The https address is accepted as a back end, yet yields no plain http origin.
  EXPECT_FALSE(read({{"KIOSK_BACKEND_URL", "https://b.example"}}).plain_http_origin());
}

TEST(AutomationSettings, TheTimerScaleIsAFactorUpToOne) {
  // The accepted range is above 0 up to and including 1. Refused values fall back to 1.0 rather
  // than to the nearest bound, and "0.5x" shows that the whole text must be a number.
  const struct {
    const char* given;
    double scale;
    bool ignored;
  } cases[] = {
      {"0.25", 0.25, false}, {"1", 1.0, false},   {"0", 1.0, true},   {"-0.5", 1.0, true},
      {"2", 1.0, true},      {"0.5x", 1.0, true}, {"nan", 1.0, true}, {"inf", 1.0, true},
  };
  for (const auto& c : cases) {
    const AutomationSettings s = read({{"KIOSK_TIMER_SCALE", c.given}});
    // Exact comparison works because 0.25 and 1.0 have exact binary forms.
    EXPECT_EQ(s.timer_scale, c.scale) << c.given;
    EXPECT_EQ(!s.ignored.empty(), c.ignored) << c.given;
  }
}

TEST(AutomationSettings, ThePageClockRateIsAWholeFactorAndOnlyThenInTheScript) {
  // Both ends of the range, 1 and 1000, are accepted. 1001 is refused and gives rate 1; it is not
  // capped at 1000.
  const struct {
    const char* given;
    int rate;
    bool ignored;
  } cases[] = {
      {"48", 48, false}, {"1", 1, false},  {"1000", 1000, false}, {"0", 1, true},
      {"1001", 1, true}, {"2.5", 1, true}, {"-3", 1, true},       {"x", 1, true},
  };
  for (const auto& c : cases) {
    const AutomationSettings s = read({{"KIOSK_PAGE_CLOCK_RATE", c.given}});
    EXPECT_EQ(s.page_clock_rate, c.rate) << c.given;
    EXPECT_EQ(!s.ignored.empty(), c.ignored) << c.given;
    // A rate of 1 is valid but changes nothing, so the Date replacement must be absent both for
    // "1" and for each refused value.
    EXPECT_EQ(s.page_script().find("window.Date = PageDate") != std::string::npos, c.rate > 1)
        << c.given;
  }
  EXPECT_EQ(read({}).page_script(), "");
}

TEST(AutomationSettings, ThePageScriptCannotBeBrokenOutOf) {
  const AutomationSettings s =
      read({{"KIOSK_BACKEND_URL", "http://127.0.0.1:5"}, {"KIOSK_TIMER_SCALE", "0.5"}});
  // The script is compared character for character, so key order and number format are fixed here
  // too.
  EXPECT_EQ(s.page_script(),
            "Object.defineProperty(window, '__KIOSK_HOST_SETTINGS__', {value: Object.freeze("
            "{\"backendUrl\":\"http://127.0.0.1:5\",\"timerScale\":0.5})});");
  // Only an origin gets through, so no quote or angle bracket reaches the script.
  EXPECT_FALSE(read({{"KIOSK_BACKEND_URL", "http://a\"b/</script>"}}).backend_url);
}

}  // namespace
}  // namespace kiosk::host
