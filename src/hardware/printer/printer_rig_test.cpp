// The printer over virtual serial lines: the status probe, auto-detection over
// several ports and speeds, the saved configuration, and printing through the
// command table.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "bridge/dispatch_harness.h"
#include "hardware/printer/printer.h"
#include "hardware/testing/serial_rig.h"
#include "platform/euc_kr.h"

namespace kiosk::printer {
namespace {

using kiosk::testing::RigDir;
using kiosk::testing::SocatPair;
using kiosk::testing::VirtualPrinter;

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces earlier content and creates missing parent folders, which lets a test write into "exe"
// or "data" before anything else has made them.
void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The members depend on their order: dir is built first because app and folders take their paths
// from it, and it is destroyed last, after the app that uses it.
struct Rig {
  RigDir dir;
  App app{dir.path() / "data", nullptr};
  ConfigFolders folders{dir.path() / "data", dir.path() / "exe"};
  std::filesystem::path config() const { return dir.path() / "data" / "printer_config.json"; }
};

// Opening succeeds in all four cases, so the differences come from the probe alone: the right
// speed, a wrong speed, a silent printer and a line with nobody at the far end.
TEST(PrinterRig, ProbeAnswersOnlyWhenAPrinterListensAtThatSpeed) {
  Rig rig;
  VirtualPrinter printer(rig.dir.path(), "printer", 9600);
  VirtualPrinter off(rig.dir.path(), "off", 9600, /*silent=*/true);
  SocatPair nothing(rig.dir.path(), "nothing");
  struct Case {
    std::string port;
    uint32_t baud;
    bool answers;
  } cases[] = {
      {printer.port(), 9600, true},
      {printer.port(), 115200, false},
      {off.port(), 9600, false},
      {nothing.kiosk_end(), 9600, false},
  };
  for (const Case& c : cases) {
    platform::OpenResult opened = open_printer_port(c.port, c.baud);
    ASSERT_TRUE(opened.port) << opened.error;
    EXPECT_EQ(probe_printer_status(*opened.port), c.answers) << c.port << " @ " << c.baud;
  }
  // Two of the cases probe this printer, at 9600 and at 115200, and each sends the three request
  // bytes. Both requests are recorded, so the wrong speed holds back the answer and not the
  // arrival of the bytes.
  EXPECT_EQ(printer.received_at_least(6).substr(0, 6), "\x10\x04\x01\x10\x04\x01");
}

TEST(PrinterRig, OnlySerialDevicesAreOpened) {
  Rig rig;
  write_file(rig.dir.path() / "plain.txt", "x");
  // A device that is not a serial line, a plain file, a folder and a relative path are among the
  // names; each has to fail with an error that still quotes the name as given.
  for (std::string name : {std::string("/dev/null"), (rig.dir.path() / "plain.txt").string(),
                           rig.dir.path().string(), std::string("../dev/null"), std::string("")}) {
    platform::OpenResult opened = open_printer_port(name, 9600);
    EXPECT_FALSE(opened.port) << name;
    // rfind with start position 0 matches only at the beginning, so this is a prefix test that
    // leaves the system's reason open.
    EXPECT_EQ(opened.error.rfind("프린터 연결 실패 (" + name + "): ", 0), 0u) << opened.error;
  }
  // The two exact texts separate a path that exists but is no serial port from one that does not
  // exist.
  EXPECT_EQ(open_printer_port("/dev/null", 9600).error,
            "프린터 연결 실패 (/dev/null): not a serial port");
  EXPECT_EQ(open_printer_port("COM9", 9600).error,
            "프린터 연결 실패 (COM9): No such file or directory (os error 2)");
}

TEST(PrinterRig, AutoDetectionTriesEveryPortAndSpeedAndSkipsTheScanner) {
  Rig rig;
  SocatPair dead(rig.dir.path(), "dead");
  VirtualPrinter printer(rig.dir.path(), "printer", 19200);
  // The order covers the ways a port can fail before the right one is reached: the first does not
  // open, the second opens but stays silent at every speed, the third answers.
  std::vector<std::string> ports = {"/dev/null", dead.kiosk_end(), printer.port()};

  // The scanner sits on the printer's port: it is never probed.
  rig.app.scanner().with([&](ScannerRuntime& r) { r.config = {true, printer.port(), 9600}; });
  ::testing::internal::CaptureStderr();
  PrinterStatus skipped = auto_detect_printer(rig.app, rig.folders, [&] { return ports; });
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(skipped.connected);
  EXPECT_EQ(skipped.port, "COM5");
  EXPECT_EQ(skipped.error, "프린터를 찾을 수 없습니다. COM 포트와 연결 상태를 확인해주세요.");
  // The skip comes before the port is opened or logged, so its name must be missing from the log
  // altogether.
  EXPECT_EQ(log.find(printer.port()), std::string::npos) << log;
  // The silent port has to be tried at all five speeds before detection gives up on it.
  for (uint32_t baud : {9600, 115200, 19200, 38400, 57600})
    EXPECT_NE(log.find(fmt::format("[프린터] 스캔 중: {} @ {}bps", dead.kiosk_end(), baud)),
              std::string::npos)
        << log;
  // A failed detection leaves the default port in memory and writes no file.
  EXPECT_EQ(rig.app.printer().snapshot().port, "COM5");
  EXPECT_FALSE(std::filesystem::exists(rig.config()));

  // With the default scanner settings the printer's port is no longer excluded, so the same list
  // now leads to a find.
  rig.app.scanner().with([&](ScannerRuntime& r) { r.config = {}; });
  PrinterStatus found = auto_detect_printer(rig.app, rig.folders, [&] { return ports; });
  EXPECT_TRUE(found.connected);
  EXPECT_EQ(found.port, printer.port());
  // 19200 is third in the speed list, so the 9600 and 115200 probes on this port had to fail and
  // close it first.
  EXPECT_EQ(found.baud_rate, 19200u);
  EXPECT_EQ(rig.app.printer().snapshot().port, printer.port());
  // Compares the whole file: baud_rate before port, an indent of two spaces and no line end after
  // the brace. The doubled braces are fmt's escape for single ones.
  EXPECT_EQ(read_file(rig.config()),
            fmt::format("{{\n  \"baud_rate\": 19200,\n  \"port\": \"{}\"\n}}", printer.port()));
}

TEST(PrinterRig, InitPrinterUsesTheSavedOrLegacyConfigurationElseDetects) {
  Rig rig;
  VirtualPrinter printer(rig.dir.path(), "printer", 9600);
  // With no ports to scan, detection cannot succeed, so a connected status can only come from a
  // configuration file.
  auto none = [] { return std::vector<std::string>{}; };

  // A legacy copy beside the executable is taken over into the data folder.
  std::string legacy =
      fmt::format("{{\"port\": \"{}\", \"baud_rate\": 9600, \"extra\": 1}}", printer.port());
  write_file(rig.dir.path() / "exe" / "printer_config.json", legacy);
  ::testing::internal::CaptureStderr();
  PrinterStatus s = init_printer(rig.app, rig.folders, none);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.connected);
  EXPECT_NE(log.find("@ 9600bps (레거시 exe 옆 위치)"), std::string::npos) << log;
  EXPECT_NE(log.find("상태응답=true"), std::string::npos) << log;
  // The settings now exist in the data folder too, without the unknown "extra" key having stopped
  // the parse.
  EXPECT_EQ(parse_printer_config(read_file(rig.config()))->port, printer.port());
  // The legacy file is copied, not moved or rewritten.
  EXPECT_EQ(read_file(rig.dir.path() / "exe" / "printer_config.json"), legacy);

  // A broken file in the data folder is not replaced by the legacy copy.
  struct Case {
    const char* text;
  } broken[] = {{"{not json"},
                {R"({"port":"x","baud_rate":9600.0})"},
                {R"({"port":"x","baud_rate":"9600"})"},
                {R"({"baud_rate":9600})"},
                {R"({"port":"x","baud_rate":-1})"}};
  // The working legacy file from the first part is still in place. If a broken data file fell back
  // to it, the status would be connected and the check below would fail.
  for (const Case& c : broken) {
    write_file(rig.config(), c.text);
    ::testing::internal::CaptureStderr();
    PrinterStatus detected = init_printer(rig.app, rig.folders, none);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(detected.connected) << c.text;
    EXPECT_NE(log.find("[프린터] 자동감지 실패: Some(\"프린터를 찾을 수 없습니다."),
              std::string::npos)
        << log;
  }

  // A saved port that does not open keeps the configuration.
  write_file(rig.config(), R"({"baud_rate": 38400, "port": "/dev/ttyKIOSKNONE"})");
  PrinterStatus gone = init_printer(rig.app, rig.folders, none);
  EXPECT_FALSE(gone.connected);
  EXPECT_EQ(gone.error, "저장된 프린터에 연결할 수 없습니다. 프린터 전원/케이블을 확인해주세요.");
  // The unreachable printer's speed is in the managed state, so later prints will try the saved
  // settings and not the defaults.
  EXPECT_EQ(rig.app.printer().snapshot().baud_rate, 38400u);
}

TEST(PrinterRig, SetAndCheckKeepTheChosenPortAndSaveOnlyWhatOpened) {
  Rig rig;
  VirtualPrinter printer(rig.dir.path(), "printer", 9600);
  // The printer listens at 9600, yet setting 115200 reports connected, because this command only
  // opens the port and does not wait for an answer.
  PrinterStatus ok = set_printer_config(rig.app, rig.folders, printer.port(), 115200);
  EXPECT_TRUE(ok.connected);
  EXPECT_FALSE(ok.error);
  EXPECT_EQ(parse_printer_config(read_file(rig.config()))->baud_rate, 115200u);

  // From here memory and file differ: memory takes the refused port, the file keeps the one that
  // opened.
  PrinterStatus bad = set_printer_config(rig.app, rig.folders, "/etc/passwd", 9600);
  EXPECT_FALSE(bad.connected);
  EXPECT_EQ(bad.error, "프린터 연결 실패 (/etc/passwd): not a serial port");
  // check_printer tries the port held in memory, so it reports the refused choice and not the
  // saved file.
  PrinterStatus checked = check_printer(rig.app);
  EXPECT_EQ(checked.port, "/etc/passwd");
  EXPECT_FALSE(checked.connected);
  EXPECT_EQ(parse_printer_config(read_file(rig.config()))->port, printer.port());
  // A status without an error must still carry the "error" key, with null as its value.
  EXPECT_EQ(ok.to_json(), (nlohmann::ordered_json{{"connected", true},
                                                  {"port", printer.port()},
                                                  {"baud_rate", 115200},
                                                  {"error", nullptr}}));
}

TEST(PrinterRig, ASaveThatCannotBeWrittenIsLoggedAndTheAnswerStands) {
  Rig rig;
  VirtualPrinter printer(rig.dir.path(), "printer", 9600);
  // The settings file cannot replace a folder of the same name, so the save fails although the
  // port opens normally.
  std::filesystem::create_directories(rig.config());  // a folder in the file's place
  ::testing::internal::CaptureStderr();
  PrinterStatus s = set_printer_config(rig.app, rig.folders, printer.port(), 9600);
  std::string log = ::testing::internal::GetCapturedStderr();
  // The answer describes the printer, so a failed save does not turn it into an error.
  EXPECT_TRUE(s.connected);
  EXPECT_NE(log.find("[프린터] 설정 저장 실패 (" + rig.config().string() + "): "),
            std::string::npos)
      << log;
  // No temporary file is left behind.
  size_t files = 0;
  // Adds one for each regular file. The folder standing in for the settings file is not counted,
  // so a leftover temporary file would be the only thing to raise the sum.
  for (auto& e : std::filesystem::directory_iterator(rig.dir.path() / "data"))
    files += e.is_regular_file();
  EXPECT_EQ(files, 0u);
}

TEST(PrinterRig, PrintingThroughTheCommandTable) {
  bridge::testing::Harness h;
  RigDir dir;
  VirtualPrinter printer(dir.path(), "printer", 9600);
  // The print commands take no port, so this has to come first: they use the configuration it
  // stores.
  ASSERT_TRUE(h.call("set_printer_config", {{"port", printer.port()}, {"baudRate", 9600}}).ok);

  nlohmann::json receipt = nlohmann::json::parse(R"({
    "order_number": "12", "items": [{"name": "아메리카노", "qty": 2, "price": 4500}],
    "subtotal": 9000, "discount": 0, "total": 9000, "payment_method": "신용카드",
    "store_name": "페르나빅", "pos_no": "K1", "bill_no": "000007"})");
  bridge::Outcome printed = h.call("print_receipt", {{"data", receipt}});
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(printed.value, "Receipt printed");
  std::string bytes = printer.received_printouts(1);
  // A complete printout begins with the initialise command and ends with the cut, so these two
  // checks show that neither end was lost on the line.
  EXPECT_EQ(bytes.substr(0, 2), "\x1B\x40");
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "\x1D\x56\x01");
  EXPECT_NE(bytes.find(platform::encode_euc_kr("아메리카노").bytes), std::string::npos);
  EXPECT_NE(bytes.find("BILL:000007"), std::string::npos);
  // The virtual printer's record keeps growing, so this marks where the ticket's bytes begin.
  size_t receipt_size = bytes.size();

  bridge::Outcome ticket = h.call(
      "print_order_ticket",
      {{"orderNumber", "12"}, {"items", nlohmann::json::array()}, {"messageImageEnabled", true}});
  ASSERT_TRUE(ticket.ok) << ticket.error;
  EXPECT_EQ(ticket.value, "Order ticket printed");
  bytes = printer.received_printouts(2);
  // Searching from the end of the receipt makes sure the picture header belongs to the ticket.
  EXPECT_NE(bytes.find("\x1D\x76\x30\x03", receipt_size), std::string::npos);

  bridge::Outcome test_page = h.call("print_test_page");
  EXPECT_EQ(test_page.value, "Receipt printed");
  // The slip is sent at 19200 to a printer set to 9600 and still reports success: this command
  // writes without asking for a status answer. It is the fourth printout, after the receipt, the
  // ticket and the test page.
  bridge::Outcome probe = h.call("probe_printer", {{"port", printer.port()}, {"baudRate", 19200}});
  EXPECT_EQ(probe.value, printer.port() + "@19200 출력 성공");
  EXPECT_NE(printer.received_printouts(4).find("PRINTER TEST"), std::string::npos);

  // A missing printer fails the print with the opening error, nothing is sent.
  ASSERT_TRUE(h.call("set_printer_config", {{"port", "/dev/ttyKIOSKNONE"}, {"baudRate", 9600}}).ok);
  // The failed set command above still stored the missing port, which is why this print now fails
  // on opening it.
  bridge::Outcome failed = h.call("print_receipt", {{"data", receipt}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error,
            "프린터 연결 실패 (/dev/ttyKIOSKNONE): No such file or directory (os error 2)");
  bridge::Outcome status = h.call("check_printer");
  EXPECT_EQ(status.value["port"], "/dev/ttyKIOSKNONE");
  EXPECT_EQ(status.value["connected"], false);
}

// The window-less runner drives the same commands from JSON lines.
TEST(PrinterRig, PrintingThroughTheCommandRunner) {
  RigDir dir;
  VirtualPrinter printer(dir.path(), "printer", 9600);
  // The second request leaves out the required items, so it must be refused without stopping the
  // two that follow.
  std::vector<nlohmann::json> input = {
      {{"id", 1},
       {"cmd", "set_printer_config"},
       {"args", {{"port", printer.port()}, {"baudRate", 9600}}}},
      {{"id", 2}, {"cmd", "print_receipt"}, {"args", {{"data", {{"order_number", "1"}}}}}},
      {{"id", 3},
       {"cmd", "print_order_ticket"},
       {"args", {{"orderNumber", "77"}, {"items", {{{"name", "카페 라떼"}, {"qty", 2}}}}}}},
      {{"id", 4}, {"cmd", "check_printer"}},
  };
  // Writes one JSON object per line, the form the runner reads from standard input.
  write_file(dir.path() / "in.jsonl", [&] {
    std::string text;
    for (const auto& l : input) text += l.dump() + "\n";
    return text;
  }());
  // Replies go to a file of their own and the log is dropped, so each line of out.jsonl can be
  // parsed as JSON.
  std::string cmd = fmt::format(
      "'{}/kiosk-commands' --data-dir '{}/data' < '{}/in.jsonl' > '{}/out.jsonl' 2>/dev/null",
      KIOSK_BINARY_DIR, dir.path().string(), dir.path().string(), dir.path().string());
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Keyed by request id, so the checks do not depend on the order of the replies.
  std::map<int, nlohmann::json> replies;
  std::stringstream out(read_file(dir.path() / "out.jsonl"));
  for (std::string line; std::getline(out, line);) {
    auto j = nlohmann::json::parse(line);
    replies[j["id"].get<int>()] = j;
  }
  EXPECT_EQ(replies[1]["value"]["connected"], true);
  EXPECT_EQ(replies[2]["ok"], false);
  EXPECT_NE(replies[2]["error"].get<std::string>().find("missing field `items`"), std::string::npos)
      << replies[2];
  EXPECT_EQ(replies[3]["value"], "Order ticket printed");
  EXPECT_EQ(replies[4]["value"]["port"], printer.port());
  // One printout is expected from two print requests, since the refused receipt must not reach the
  // printer.
  std::string bytes = printer.received_printouts(1);
  EXPECT_NE(bytes.find(platform::encode_euc_kr("카페 라떼").bytes), std::string::npos);
  EXPECT_EQ(bytes.find(platform::encode_euc_kr("[ 정상영수증 ]").bytes), std::string::npos)
      << "a rejected receipt printed";
  // The runner keeps its settings under the given data directory, where a later start would find
  // them.
  EXPECT_EQ(parse_printer_config(read_file(dir.path() / "data" / "printer_config.json"))->port,
            printer.port());
}

}  // namespace
}  // namespace kiosk::printer
