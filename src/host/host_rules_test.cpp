// The host's small rules: where the window may navigate, which links open
// outside it, and how the window `main` is brought forward.

#include <gtest/gtest.h>

#include "host/kiosk_window.h"
#include "host/links.h"
#include "host/navigation.h"

namespace kiosk::host {
namespace {

// Scheme and host are compared without regard to case, and a missing path is accepted. A port or a
// user name makes it a different address, even with the right host.
TEST(Navigation, OnlyTheAppOriginIsEverShown) {
  const struct {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"kiosk://app/", true},
      {"kiosk://app/index.html", true},
      {"kiosk://app/menu?x=1#y", true},
      {"KIOSK://APP/menu", true},
      {"kiosk://app", true},
      {"kiosk://app:8080/", false},
      {"kiosk://user@app/", false},
      {"kiosk://other/", false},
      {"kiosk://localhost/index.html", false},
      {"file:///home/kiosk/dropped.png", false},
      {"https://example.com/", false},
      {"http://127.0.0.1:54321/", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.uri), c.allowed) << c.uri;
}

TEST(Navigation, TheConfiguredPageOpensAtThePathTheRouterKnows) {
  // A last segment of exactly "index.html" is dropped and its directory kept, so "docs/index.html"
  // gives "docs/". "myindex.html" only ends the same way and stays whole.
  const struct {
    const char* configured;
    const char* address;
  } cases[] = {
      {"index.html", "kiosk://app/"},
      {"/index.html", "kiosk://app/"},
      {"", "kiosk://app/"},
      {"/", "kiosk://app/"},
      {"docs/index.html", "kiosk://app/docs/"},
      {"menu", "kiosk://app/menu"},
      {"myindex.html", "kiosk://app/myindex.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_page_address(c.configured), c.address) << c.configured;
    // The start page must pass the navigation rule as well, or the window would be refused its own
    // first address.
    EXPECT_TRUE(navigation_allowed(app_page_address(c.configured))) << c.configured;
  }
}

TEST(Links, OnlyMailTelAndWebAddressesOpen) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://pernavik.example/manual", true},
      {"http://pernavik.example/", true},
      {"mailto:help@pernavik.example", true},
      {"tel:0212345678", true},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"https:///x", false},
      {"ftp://example.com/", false},
      {"javascript:alert(1)", false},
      {"kiosk://app/", false},
      {"HTTPS://example.com/", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(link_allowed(c.address), c.allowed) << c.address;
}

TEST(Links, ARefusedAddressNeverReachesTheDesktop) {
  std::vector<std::string> launched;
  // This launcher reports success each time, so a false result from open can only come from the
  // address check.
  Links links([&](const std::string& a, std::string&) {
    launched.push_back(a);
    return true;
  });
  std::string error;
  EXPECT_FALSE(links.open("file:///etc/passwd", error));
  // The error names the refused address, so the caller can tell what was turned down.
  EXPECT_NE(error.find("file:///etc/passwd"), std::string::npos);
  EXPECT_TRUE(links.open("https://pernavik.example/manual", error));
  // One entry after two attempts shows that the refusal came before the launcher was called.
  EXPECT_EQ(launched, std::vector<std::string>{"https://pernavik.example/manual"});
}

// Records the calls in one list, which lets a test check their order as well as their presence.
class FakeWindow : public FocusableWindow {
 public:
  void unminimize() override { calls.push_back("unminimize"); }
  void show() override { calls.push_back("show"); }
  void take_focus() override { calls.push_back("focus"); }
  std::vector<std::string> calls;
};

TEST(FocusMainWindow, UnminimisesShowsAndFocusesInThatOrder) {
  FakeWindow w;
  // The arguments and the directory are made-up values, and the expected calls are the same three
  // whatever they say.
  focus_main_window(&w, {"--anything", "ignored"}, "/elsewhere");
  EXPECT_EQ(w.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  // A null window must be accepted. There is nothing to compare afterwards; the test passes by
  // returning without a crash.
  focus_main_window(nullptr, {}, "/");  // no window yet: nothing happens
}

}  // namespace
}  // namespace kiosk::host
