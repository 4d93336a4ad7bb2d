/*
 * Takes the scanner from raw bytes to application events in three stages. The assembler tests pass
 * in their own time points, so they need neither a port nor a sleep. The configuration tests check
 * the text form in both directions. The rig tests start real readers: bytes sent into one end of a
 * serial pair pass through the reader thread and come back as App events, which EventApp gathers
 * under a lock. Sleeps in the rig tests give an unwanted extra event time to show up.
 */
#include "hardware/barcode/scanner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "hardware/testing/serial_rig.h"
#include "setup_hook.h"

namespace kiosk::barcode {
namespace {

using namespace std::chrono_literals;
using kiosk::testing::RigDir;
using kiosk::testing::SocatPair;
using Clock = LineAssembler::Clock;

// The length comes from size() and not from a terminator, so control bytes inside the text reach
// the assembler as they are.
std::vector<std::string> feed(LineAssembler& a, const std::string& bytes, Clock::time_point at) {
  return a.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at);
}

TEST(LineAssembler, CutsLinesAtCrOrLfAndKeepsPrintableAsciiOnly) {
  Clock::time_point t0{};
  // "12345\r\n" gives two lines because CR ends "12345" and LF then ends an empty one; the
  // assembler neither joins the pair nor trims blanks. Text with no end, as in the last case,
  // returns nothing yet. The literals are split after \x1D and \x7F because the B or C that
  // follows is a hex digit and would be read as part of the escape.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"12345\r\n", {"12345", ""}},
      {std::string("A\x1D"
                   "B\r",
                   4),
       {"AB"}},
      {"\xFF\x7F"
       "C\n",
       {"C"}},
      {"  A B  \r", {"  A B  "}},
      {"no end", {}},
  };
  for (const Case& c : cases) {
    LineAssembler a(t0);
    EXPECT_EQ(feed(a, c.bytes, t0), c.lines) << c.bytes;
  }
}

// The quiet time runs from the last byte that was kept. "ABC" arrives at 0 ms, so it is still held
// at 119.9 ms and handed over at 120 ms; had the dropped byte at 100 ms counted, the wait would
// last until 220 ms. Taking the text empties the buffer, so the call at 500 ms finds nothing.
TEST(LineAssembler, ALineWithoutAnEndIsTakenAfter120QuietMilliseconds) {
  Clock::time_point t0{};
  LineAssembler a(t0);
  feed(a, "ABC", t0);
  EXPECT_FALSE(a.idle(t0 + 119900us));
  feed(a, std::string("\x01", 1), t0 + 100ms);  // a dropped byte does not count as activity
  ASSERT_EQ(a.idle(t0 + 120ms), "ABC");
  EXPECT_FALSE(a.idle(t0 + 500ms));

  // A stream that never ends a line is cut at kMaxPending characters. Of the kMaxPending + 10
  // sevens, one full line comes back at once and the last ten are not returned by this call.
  LineAssembler endless(t0);
  std::vector<std::string> got =
      feed(endless, std::string(LineAssembler::kMaxPending + 10, '7'), t0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), LineAssembler::kMaxPending);
}

TEST(ScannerConfigFile, ReadsObjectsInAnyOrderAndArraysAndRefusesTheRest) {
  EXPECT_EQ(scanner_config_json({true, "COM3", 9600}),
            "{\n  \"enabled\": true,\n  \"port\": \"COM3\",\n  \"baud_rate\": 9600\n}");
  // Unknown members such as "extra" are ignored, and blanks after the closing brace are allowed.
  auto c = parse_scanner_config(
      R"({"baud_rate": 19200, "extra": [1], "port": "ttyS1", "enabled": true} )");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->port, "ttyS1");
  EXPECT_EQ(c->baud_rate, 19200u);
  // The array form goes by position: enabled, port, baud rate.
  EXPECT_TRUE(parse_scanner_config(R"([false, "", 9600])"));
  // In order: a missing member, text after the object, a string in place of a boolean, a
  // fractional baud rate, empty text and an array that is too short.
  for (const char* bad :
       {R"({"enabled": true, "port": "x"})",
        R"({"enabled": true, "port": "x", "baud_rate": 9600} x)",
        R"({"enabled": "true", "port": "x", "baud_rate": 9600})",
        R"({"enabled": true, "port": "x", "baud_rate": 9600.5})", "", R"([true, "x"])"})
    EXPECT_FALSE(parse_scanner_config(bad)) << bad;
}

// An application whose events are collected for the test.
class EventApp {
 public:
  // The callback uses the mutex, the condition and the list, and it may run on the reader's
  // thread. They are declared before app_, so they exist before the App can call it.
  explicit EventApp(const std::filesystem::path& dir)
      : app_(dir, [this](std::string_view name, const nlohmann::json& payload) {
          std::lock_guard<std::mutex> lock(mutex_);
          events_.push_back({std::string(name), payload});
          arrived_.notify_all();
        }) {}
  App& app() { return app_; }
  // Waits for `count` events in all and returns the codes of every event so far.
  std::vector<std::string> codes(size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once when enough events are already there. When the limit passes it goes on with
    // what has arrived, so a missing scan shows as a failed comparison and not as a hang.
    arrived_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) {
      EXPECT_EQ(name, "barcode-scanned");
      out.push_back(payload.at("code").get<std::string>());
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  App app_;  // last: its reader thread stops before the event list goes
};

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ScannerRig, ScannedLinesArriveAsEventsTrimmedWithoutBlankLines) {
  RigDir dir;
  SocatPair line(dir.path(), "scanner");
  EventApp events(dir.path() / "data");
  ::testing::internal::CaptureStderr();
  ScannerStatus s = set_scanner_config(events.app(), true, line.kiosk_end(), 9600);
  ASSERT_TRUE(s.running) << s.error.value_or("");
  EXPECT_FALSE(s.error);
  EXPECT_EQ(parse_scanner_config(read_file(dir.path() / "data" / "barcode_config.json"))->port,
            line.kiosk_end());

  // Three lines go in and one event comes out: the first loses its outer blanks, while the empty
  // line and the one of three blanks give no event.
  line.send("  8801234567890  \r\n\r\n   \r\n");
  // Eight bytes with no line end: the 0x1D is dropped and the seven characters left are sent on
  // after the quiet time.
  line.send(
      std::string("PAY\x1D"
                  "CODE",
                  8));
  std::vector<std::string> want = {"8801234567890", "PAYCODE"};
  EXPECT_EQ(events.codes(2), want);
  // Longer than the 120 ms quiet time, so a late third event would be in the list by the next
  // check.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events.codes(2).size(), 2u);

  // Switched off before the capture ends, so that the line logged when the reader closes falls
  // inside the captured text.
  set_scanner_config(events.app(), false, line.kiosk_end(), 9600);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[바코드] 스캔 방출: [REDACTED:length=13:suffix=7890]"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("8801234567890"), std::string::npos) << "a code was logged in the clear";
  EXPECT_NE(log.find("[바코드] 시리얼 리더 종료: " + line.kiosk_end()), std::string::npos);
}

TEST(ScannerRig, RestartOnTheSamePortWaitsForTheOldReader) {
  RigDir dir;
  SocatPair line(dir.path(), "scanner");
  EventApp events(dir.path() / "data");
  ASSERT_TRUE(set_scanner_config(events.app(), true, line.kiosk_end(), 9600).running);
  // The same settings are applied again each round, which must still stop the old reader and start
  // a new one. Capturing per round ties the closing line to that one restart.
  for (int i = 0; i < 3; ++i) {
    ::testing::internal::CaptureStderr();
    ScannerStatus again = set_scanner_config(events.app(), true, line.kiosk_end(), 9600);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(again.running);
    EXPECT_FALSE(again.error) << *again.error;
    // The old reader has closed its port before the call returns.
    EXPECT_NE(log.find("[바코드] 시리얼 리더 종료: " + line.kiosk_end()), std::string::npos) << log;
  }
  line.send("ONE\r");
  EXPECT_EQ(events.codes(1), std::vector<std::string>{"ONE"});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events.codes(1).size(), 1u) << "an old reader still read the line";

  ScannerStatus off = set_scanner_config(events.app(), false, line.kiosk_end(), 9600);
  EXPECT_FALSE(off.running);
  // The status has no error member when there is no error to report.
  EXPECT_EQ(off.to_json(), (nlohmann::ordered_json{{"enabled", false},
                                                   {"port", line.kiosk_end()},
                                                   {"baud_rate", 9600},
                                                   {"running", false}}));
  EXPECT_FALSE(
      parse_scanner_config(read_file(dir.path() / "data" / "barcode_config.json"))->enabled);
  // Enabled with an empty port: nothing is started.
  EXPECT_FALSE(set_scanner_config(events.app(), true, "", 9600).running);
  EXPECT_FALSE(get_scanner_config(events.app()).running);
}

TEST(ScannerRig, APortThatDoesNotOpenIsReportedAndNothingRuns) {
  RigDir dir;
  EventApp events(dir.path() / "data");
  ScannerStatus s = set_scanner_config(events.app(), true, "/dev/ttyKIOSKNONE", 9600);
  EXPECT_FALSE(s.running);
  ASSERT_TRUE(s.error);
  // rfind from position 0 is a starts-with test; the reason after the colon comes from the system
  // and is left open.
  EXPECT_EQ(s.error->rfind(" 바코드 포트 열기 실패 (/dev/ttyKIOSKNONE): ", 0), 0u) << *s.error;
  // /dev/null can be opened but is not a terminal, so the refusal has the program's own fixed
  // reason.
  ScannerStatus not_serial = set_scanner_config(events.app(), true, "/dev/null", 9600);
  EXPECT_EQ(not_serial.error, " 바코드 포트 열기 실패 (/dev/null): not a serial port");
  // The failed opening does not switch the setting off: the configuration remains enabled while
  // nothing runs.
  EXPECT_TRUE(get_scanner_config(events.app()).config.enabled);
}

TEST(ScannerRig, AReaderWhoseOwnOpeningFailsDoesNotCountAsRunning) {
  RigDir dir;
  EventApp events(dir.path() / "data");
  // Built directly, because set_scanner_config would already report /dev/null as a failure and the
  // reader's own failure would not be reached.
  auto reader = std::make_shared<BarcodeReader>(events.app(), "/dev/null", 9600);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // The opening fails on the reader's side some time after construction, so the state is polled,
  // for five seconds at the longest.
  while (reader->running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(reader->running());
  // Puts the stopped reader into the runtime as if it were current. The status must then come from
  // the reader's state and not from a reader merely being there.
  events.app().scanner().with([&](ScannerRuntime& r) {
    r.config = {true, "/dev/null", 9600};
    r.reader = reader;
  });
  EXPECT_FALSE(get_scanner_config(events.app()).running);
}

// Three starts share one data folder: with no file, with a file that does not parse, and with a
// good one. The inner scopes end each App before the next one starts.
TEST(ScannerRig, StartsAtStartUpFromTheSavedConfiguration) {
  RigDir dir;
  SocatPair line(dir.path(), "scanner");
  auto data = dir.path() / "data";
  std::filesystem::create_directories(data);
  {
    EventApp fresh(data);
    start_barcode_on_setup(fresh.app());  // no file: off with the start values
    ScannerStatus s = get_scanner_config(fresh.app());
    EXPECT_EQ(s.to_json(),
              (nlohmann::ordered_json{
                  {"enabled", false}, {"port", ""}, {"baud_rate", 9600}, {"running", false}}));
  }
  // The object itself is valid and says enabled, but the text after it makes the whole file
  // unreadable, so the scanner must stay off.
  std::ofstream(data / "barcode_config.json")
      << R"({"port": ")" << line.kiosk_end()
      << R"(", "enabled": true, "baud_rate": 9600} trailing)";
  {
    EventApp broken(data);
    start_barcode_on_setup(broken.app());
    EXPECT_FALSE(get_scanner_config(broken.app()).config.enabled);
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the App below reads it.
  std::ofstream(data / "barcode_config.json", std::ios::trunc)
      << scanner_config_json({true, line.kiosk_end(), 9600});
  EventApp events(data);
  setup_hook(events.app());  // the start of the real program
  EXPECT_TRUE(get_scanner_config(events.app()).running);
  line.send("MEMBER-42\n");
  EXPECT_EQ(events.codes(1), std::vector<std::string>{"MEMBER-42"});
}

}  // namespace
}  // namespace kiosk::barcode
