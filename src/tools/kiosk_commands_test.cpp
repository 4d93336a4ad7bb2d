// kiosk-commands as a process: JSON lines in, JSON lines out.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bridge/dispatch_harness.h"

namespace kiosk {
namespace {

using nlohmann::json;

// What one run of the command runner left behind. The exit code stays -1 unless the shell ended
// normally, and `lines` keeps the output in the order it was written, events included.
struct RunResult {
  int exit_code = -1;
  std::vector<json> lines;
  // Replies by their "id".
  std::map<int, json> by_id() const {
    // Lines without an integer "id", such as events and the answer to input that is not JSON, are
    // left out. If an id occurs twice, the later line wins.
    std::map<int, json> out;
    for (const auto& l : lines)
      if (l.contains("id") && l["id"].is_number_integer()) out[l["id"].get<int>()] = l;
    return out;
  }
};

// Runs with `options` on the command line (by default a data folder of its own)
// and `env` (a prefix such as "env HOME=…") in front.
RunResult run_commands(const std::vector<std::string>& input,
                       const std::string& options = "--data-dir '{dir}/data'",
                       const std::string& env = "") {
  bridge::testing::TempDir dir;
  std::string in = (dir.path() / "in.jsonl").string(), out = (dir.path() / "out.jsonl").string();
  {
    // The inner block closes the stream, so all input is on disk before the shell opens the file.
    std::ofstream f(in);
    for (const auto& l : input) f << l << "\n";
  }
  std::string opts = options;
  // Each search starts again from the front, so every `{dir}` is replaced; 5 is the length of that
  // marker. The loop ends because the folder's path does not contain the marker itself.
  for (auto at = opts.find("{dir}"); at != std::string::npos; at = opts.find("{dir}"))
    opts.replace(at, 5, dir.path().string());
  // `env` and `opts` stand outside the quotes so that the shell splits them into words; a caller
  // quotes the paths it puts in them.
  std::string cmd = env + " '" + KIOSK_BINARY_DIR + "/kiosk-commands' " + opts + " < '" + in +
                    "' > '" + out + "'";
  int status = std::system(cmd.c_str());
  RunResult run;
  // `std::system` returns a wait status, not the exit code: on Linux an exit with 3 arrives as
  // 768, and `WEXITSTATUS` turns it back into 3.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    // Parsing without exceptions yields a discarded value for a bad line, so the test fails with
    // that line's text and the rest is still read.
    json j = json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
    run.lines.push_back(j);
  }
  return run;
}

TEST(KioskCommands, AnswersEveryLineByItsIdAndWaitsForTasksAtTheEnd) {
  RunResult r = run_commands({
      R"({"cmd":"remote_support_enabled","args":{"extra":1},"id":1})",
      R"({"cmd":"remote_support_request","args":{"action":"status"},"id":2})",
      R"({"cmd":"remote_support_request","args":{"action":"STATUS"},"id":3})",
      R"({"cmd":"Remote_support_enabled","id":4})",
      R"(not json)",
      R"({"args":{},"id":5})",
      R"({"cmd":"list_serial_ports","id":6})",
  });
  EXPECT_EQ(r.exit_code, 0);
  auto replies = r.by_id();
  // Stops here if a reply is missing, because `operator[]` below would quietly insert a null for
  // an absent id.
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[1]["value"], false);
  EXPECT_EQ(replies[2]["error"], "Remote support is disabled in this build/configuration");
  EXPECT_EQ(replies[3]["ok"], false);
  // `rfind(prefix, 0) == 0` means "starts with"; the wording after the prefix is left open.
  EXPECT_EQ(replies[3]["error"].get<std::string>().rfind(
                "invalid args `action` for command `remote_support_request`: ", 0),
            0u);
  EXPECT_EQ(replies[4]["error"], "command Remote_support_enabled not found");
  EXPECT_EQ(replies[5]["ok"], false);
  EXPECT_TRUE(replies[6]["value"].is_array());
  // The line that was not JSON is answered without an id.
  EXPECT_EQ(r.lines.size(), 7u);
}

TEST(KioskCommands, DeliversEventsToListenersAndChecksTheCaller) {
  // Order matters: lines are handled in the order given, so the listener has to be registered
  // before the event is emitted.
  RunResult r = run_commands({
      R"({"cmd":"plugin:event|listen","args":{"event":"barcode-scanned","target":{"kind":"Any"}},"id":1})",
      R"({"emit":"barcode-scanned","payload":{"code":"8801234"}})",
      R"({"cmd":"plugin:shell|execute","args":{"program":"sh"},"id":2})",
      R"({"cmd":"plugin:app|version","caller":{"mainFrame":true,"window":"main","uri":"https://evil.example/"},"id":3})",
      R"({"cmd":"remote_support_enabled","caller":{"mainFrame":false,"window":"main","uri":"kiosk://app/"},"id":4})",
      R"({"cmd":"plugin:menu|new","id":5})",
  });
  EXPECT_EQ(r.exit_code, 0);
  auto replies = r.by_id();
  // The value of this reply is the listener id that the event must carry below.
  ASSERT_TRUE(replies[1]["ok"].get<bool>());
  json event;
  for (const auto& l : r.lines)
    if (l.contains("event")) event = l;
  // The whole object is compared, so a missing event (still null), a second listener or an extra
  // key fails.
  EXPECT_EQ(event, (json{{"event", "barcode-scanned"},
                         {"listeners", {replies[1]["value"]}},
                         {"payload", {{"code", "8801234"}}}}));
  EXPECT_EQ(replies[2]["error"], "Command plugin:shell|execute not allowed by ACL");
  // The same command is answered for the kiosk's own page in the identity test below; here the
  // foreign uri gets it refused.
  EXPECT_EQ(replies[3]["error"], "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(replies[4]["ok"], false);
  EXPECT_EQ(replies[5]["error"].get<std::string>().rfind("plugin:menu|new is not supported", 0),
            0u);
}

TEST(KioskCommands, AnswersTheAppIdentityAndUsesTheKioskDataFolderByDefault) {
  bridge::testing::TempDir home;
  // With no `--data-dir` and XDG_DATA_HOME removed, the folder has to come from HOME.
  RunResult r =
      run_commands({R"({"cmd":"plugin:app|version","id":1})", R"({"cmd":"plugin:app|name","id":2})",
                    R"({"cmd":"plugin:window|inner_size","id":3})",
                    R"({"cmd":"plugin:path|join","args":{"paths":["a","b.txt"]},"id":4})"},
                   "", "env -u XDG_DATA_HOME HOME='" + home.path().string() + "'");
  EXPECT_EQ(r.exit_code, 0);
  auto replies = r.by_id();
  EXPECT_EQ(replies[1]["value"], "0.2.187");
  EXPECT_EQ(replies[2]["value"], "Pernavik Kiosk");
  EXPECT_EQ(replies[3]["error"],
            "plugin:window|inner_size is not available in the window-less command runner");
  EXPECT_EQ(replies[4]["value"], "a/b.txt");
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".local/share/com.pernavik.kiosk"));
}

// A text can give a key twice, which no page object can: the record is refused
// before anything is charged, instead of taking the last amount.
TEST(KioskCommands, ARecordWithAKeyGivenTwiceIsRefused) {
  // Parsing keeps one value per key, so the repetition shows only in the raw line, which
  // `handle_line` scans for repeated keys under "/args". Id 3 fails inside its "value", not as an
  // "error": the command itself ran.
  RunResult r = run_commands(
      {R"({"cmd":"request_payment","args":{"request":{"amount":5,"amount":7,"payment_method":"card"}},"id":1})",
       R"({"cmd":"print_receipt","args":{"data":{"order_number":"1","order_number":"2","items":[]}},"id":2})",
       R"({"cmd":"request_payment","args":{"request":{"amount":5,"payment_method":"card"}},"id":3})"},
      "--data-dir '{dir}/data'", "env KIOSK_EASYCARD_PORT=1");
  EXPECT_EQ(r.exit_code, 0);
  auto replies = r.by_id();
  EXPECT_EQ(replies[1]["error"],
            "invalid args `request` for command `request_payment`: duplicate field `amount`");
  EXPECT_EQ(replies[2]["error"],
            "invalid args `data` for command `print_receipt`: duplicate field `order_number`");
  // The same request without the repeated key reaches the (absent) agent.
  EXPECT_EQ(replies[3]["value"]["error_code"], "EASYCARD_NOT_RUNNING");
}

TEST(KioskCommands, ProcessExitEndsTheRunWithItsCode) {
  // The exit marks the runner as stopped, and `handle_line` drops whatever comes after it, so id 2
  // gets no reply.
  RunResult r = run_commands({
      R"({"cmd":"plugin:process|exit","args":{"code":3},"id":1})",
      R"({"cmd":"remote_support_enabled","id":2})",
  });
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.by_id().count(2), 0u);
}

}  // namespace
}  // namespace kiosk
