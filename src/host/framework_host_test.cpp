/*
 * Drives FrameworkAnswers through framework_command, as the page would, with a fixed fake window,
 * an opener that records addresses, and exit and restart callbacks that only note the call. The
 * fixture's call catches the reply, if one comes, and value and error build on it to check for
 * success or failure and hand back the content. Tests then compare that content with the fake's
 * values or with what the callbacks recorded. The updater route is unset unless a test installs
 * one.
 */
#include "host/framework_host.h"

#include <gtest/gtest.h>

namespace kiosk::host {
namespace {

using json = kiosk::OrderedJson;

// A fullscreen, undecorated portrait window whose answers never change, so a test can compare
// against literals.
class FakeFacts : public WindowFacts {
 public:
  std::string title() const override { return "Pernavik Kiosk"; }
  PhysicalSize inner_size() const override { return {1080, 1920}; }
  PhysicalSize outer_size() const override { return {1080, 1920}; }
  PhysicalPosition inner_position() const override { return {0, 0}; }
  PhysicalPosition outer_position() const override { return {0, 0}; }
  bool is_fullscreen() const override { return true; }
  bool is_maximized() const override { return false; }
  bool is_minimized() const override { return false; }
  bool is_visible() const override { return true; }
  bool is_focused() const override { return true; }
  bool is_decorated() const override { return false; }
  bool is_resizable() const override { return false; }
  bool is_enabled() const override { return true; }
  double scale_factor() const override { return 1; }
  std::optional<MonitorInfo> current_monitor() const override { return monitor(); }
  std::optional<MonitorInfo> primary_monitor() const override { return monitor(); }
  std::vector<MonitorInfo> monitors() const override { return {monitor()}; }
  // Whatever the point, no monitor is found, which is the case that turns into JSON null.
  std::optional<MonitorInfo> monitor_at(int, int) const override { return std::nullopt; }
  PhysicalPosition cursor_position() const override { return {5, 6}; }
  PhysicalSize view_size() const override { return {1080, 1920}; }
  PhysicalPosition view_position() const override { return {0, 0}; }

 private:
  // The braces follow the field order of MonitorInfo, where each size comes before its position:
  // size, position, work size, work position. The scale factor comes last.
  static MonitorInfo monitor() { return {"screen", {1080, 1920}, {0, 0}, {1080, 1920}, {0, 0}, 1}; }
};

// GoogleTest builds a new fixture for each test, so counters, opened addresses and resource ids
// start afresh.
class FrameworkAnswersTest : public ::testing::Test {
 protected:
  FrameworkAnswersTest()
      : context_(build_app_context(table_)),
        links_([this](const std::string& a, std::string&) {
          // Links runs this only for an address it has accepted, so opened_ shows what would have
          // reached the desktop.
          opened_.push_back(a);
          return true;
        }),
        answers_(context_, "/data/com.pernavik.kiosk",
                 ExitAndRestart{[this](int code) { exit_code_ = code; },
                                [this](std::string&) { return ++restarts_ > 0; }},
                 links_, resources_) {
    answers_.set_window(&facts_);
  }

  // The answer, or nullopt when none came.
  std::optional<bridge::Outcome> call(const std::string& key, const json& args = json::object()) {
    // The reply writes to this local through a reference, so it must arrive before
    // framework_command returns. An empty result therefore means the command sent no answer.
    std::optional<bridge::Outcome> got;
    answers_.framework_command(key, args, bridge::Caller{true, "main", "kiosk://app/"},
                               [&](const bridge::Outcome& o) { got = o; });
    return got;
  }
  json value(const std::string& key, const json& args = json::object()) {
    auto o = call(key, args);
    // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so the check
    // lets the code go on and the return below has to cope with a missing answer.
    EXPECT_TRUE(o && o->ok) << key << ": " << (o ? o->error : "no answer");
    return o ? o->value : json();
  }
  std::string error(const std::string& key, const json& args = json::object()) {
    auto o = call(key, args);
    EXPECT_TRUE(o && !o->ok) << key;
    return o ? o->error : "";
  }

  embed::EmbeddedFileTable table_;
  AppContext context_;
  std::vector<std::string> opened_;
  Links links_;
  ResourceTable resources_;
  FakeFacts facts_;
  // Starts at -1 so that an exit with code 0 can be told from no exit at all.
  int exit_code_ = -1;
  // The restart callback increments this before comparing it with 0, so it counts the call and
  // reports success in one expression.
  int restarts_ = 0;
  // Declared last because members are built in declaration order and this one keeps references to
  // context_, links_ and resources_. It is also destroyed first, before the things it refers to.
  FrameworkAnswers answers_;
};

TEST_F(FrameworkAnswersTest, IdentityAndWindowFacts) {
  EXPECT_EQ(value("plugin:app|version"), "0.2.187");
  EXPECT_EQ(value("plugin:app|name"), "Pernavik Kiosk");
  EXPECT_EQ(value("plugin:app|identifier"), "com.pernavik.kiosk");
  EXPECT_EQ(value("plugin:window|is_fullscreen", {{"label", "main"}}), true);
  EXPECT_EQ(value("plugin:window|is_resizable", {{"label", "main"}}), false);
  // This one comes from the window configuration; the two checks above it read the fake window.
  EXPECT_EQ(value("plugin:window|is_closable", {{"label", "main"}}), true);
  EXPECT_EQ(value("plugin:window|inner_size", {{"label", "main"}}),
            (json{{"width", 1080}, {"height", 1920}}));
  // No label is passed here, which shows that the label is optional.
  EXPECT_EQ(value("plugin:window|get_all_windows"), json::array({"main"}));
  EXPECT_EQ(
      value("plugin:window|current_monitor", {{"label", "main"}})["workArea"]["size"]["height"],
      1920);
  EXPECT_EQ(value("plugin:webview|webview_size", {{"label", "main"}})["width"], 1080);
  // The label is checked before the title is looked up, so the fake's title is not returned under
  // another name.
  EXPECT_EQ(error("plugin:window|title", {{"label", "other"}}), "window not found: other");
}

TEST_F(FrameworkAnswersTest, ProcessLinksAndResources) {
  EXPECT_FALSE(call("plugin:process|exit", {{"code", 0}}).has_value());  // no answer: the loop ends
  EXPECT_EQ(exit_code_, 0);
  EXPECT_FALSE(call("plugin:process|restart").has_value());
  EXPECT_EQ(restarts_, 1);

  EXPECT_EQ(value("plugin:shell|open", {{"path", "https://pernavik.example/manual"}}), nullptr);
  // The rejection has to quote the refused address.
  EXPECT_NE(error("plugin:shell|open", {{"path", "file:///etc/passwd"}}).find("file:///etc/passwd"),
            std::string::npos);
  // The address alone would be acceptable, so it is the named program that causes the refusal.
  EXPECT_EQ(error("plugin:shell|open", {{"path", "https://a.example/"}, {"with", "sh"}}),
            "opening with a named program is not allowed");
  // Three opens were asked for and one address arrived, so neither refusal reached the opener.
  EXPECT_EQ(opened_, std::vector<std::string>{"https://pernavik.example/manual"});

  const uint32_t rid = resources_.add(std::make_shared<int>(7));
  EXPECT_EQ(value("plugin:resources|close", {{"rid", rid}}), nullptr);
  // The first close removed the id, so closing it again is an error, not a silent success.
  EXPECT_EQ(error("plugin:resources|close", {{"rid", rid}}),
            "resource id " + std::to_string(rid) + " is invalid");
}

TEST_F(FrameworkAnswersTest, UpdaterCommandsAndItsResourcesGoToTheUpdateService) {
  // Run before set_updater, while no route exists to take the command.
  EXPECT_EQ(error("plugin:updater|check"), "the update service is not running");
  std::vector<std::string> routed;
  answers_.set_updater([&](const std::string& key, const json& args, bridge::Reply reply) {
    // Declining must come before the reply is used, so that the host can still close the id in its
    // own table.
    if (key == "plugin:resources|close" && args["rid"] != 900) return false;
    routed.push_back(key);
    reply(bridge::Outcome::reply("updater"));
    return true;
  });
  EXPECT_EQ(value("plugin:updater|check"), "updater");
  EXPECT_EQ(value("plugin:resources|close", {{"rid", 900}}), "updater");
  // The first id in a fresh table is 1, not 900, so the route declines it and resources_ releases
  // it.
  const uint32_t rid = resources_.add(std::make_shared<int>(7));
  EXPECT_EQ(value("plugin:resources|close", {{"rid", rid}}), nullptr);
  // Two entries and not three: the declined close returned before it was recorded.
  EXPECT_EQ(routed, (std::vector<std::string>{"plugin:updater|check", "plugin:resources|close"}));
}

TEST_F(FrameworkAnswersTest, Paths) {
  EXPECT_EQ(value("plugin:path|join", {{"paths", {"a", "b", "c.txt"}}}), "a/b/c.txt");
  EXPECT_EQ(value("plugin:path|basename", {{"path", "/x/y/z.json"}, {"ext", ".json"}}), "z");
  EXPECT_EQ(value("plugin:path|dirname", {{"path", "/x/y/z.json"}}), "/x/y");
  EXPECT_EQ(value("plugin:path|extname", {{"path", "/x/y/z.json"}}), "json");
  EXPECT_EQ(value("plugin:path|is_absolute", {{"path", "x/y"}}), false);
  // The single dot disappears and "y/.." cancels out, leaving "/x/z". This is done on the text, so
  // the directories need not exist.
  EXPECT_EQ(value("plugin:path|normalize", {{"path", "/x/./y/../z"}}), "/x/z");
  // Base 14 is the data directory given to the constructor, so the result does not depend on the
  // environment.
  EXPECT_EQ(value("plugin:path|resolve_directory", {{"directory", 14}, {"path", "logs/a.txt"}}),
            "/data/com.pernavik.kiosk/logs/a.txt");
  EXPECT_EQ(
      error("plugin:path|resolve_directory", {{"directory", 14}, {"path", "../../etc/passwd"}}),
      "path must stay inside its base directory");
  // A string where a list is expected is refused, not treated as a list of one.
  EXPECT_FALSE(error("plugin:path|join", {{"paths", "nope"}}).empty());
}

}  // namespace
}  // namespace kiosk::host
