// The argument contract of every command, checked through the real table: a
// row whose argument reading differs from its signature here fails, and a row
// without a signature, or a signature without a row, fails too. Each subsystem
// keeps its signatures in its own table below.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "bridge/dispatch_harness.h"

namespace kiosk::bridge {
namespace {

// Each kind stands for one reader of Args. The Opt kinds accept an absent or null argument, and
// Record is the only one whose accepted values depend on the command.
enum class Kind { Text, Integer, Boolean, OptText, OptInteger, OptBoolean, Value, Texts, Record };

struct Arg {
  const char* key;
  Kind kind;
  OrderedJson valid = nullptr;        // Record only: a value the reader accepts
  std::vector<OrderedJson> bad = {};  // Record only: values the reader must reject
};

struct Signature {
  const char* name;
  Runs runs;
  std::vector<Arg> args;  // in the order the body reads them
};

// Decides two things in the check below: whether leaving the argument out must be refused, and
// whether a valid value has to be supplied before later arguments can be reached. Value counts as
// required although it accepts null.
bool required(Kind k) {
  return k == Kind::Text || k == Kind::Integer || k == Kind::Boolean || k == Kind::Value ||
         k == Kind::Texts || k == Kind::Record;
}

// Supplies an argument that has already been checked, so that reading gets past it to the next
// one. The values only need the right type; they need not make sense to the command.
OrderedJson valid_value(const Arg& a) {
  switch (a.kind) {
    case Kind::Text:
    case Kind::OptText:
      return "A1";
    case Kind::Integer:
    case Kind::OptInteger:
      return 1000;
    case Kind::Boolean:
    case Kind::OptBoolean:
      return false;
    case Kind::Value:
      return OrderedJson{{"any", "thing"}};
    case Kind::Texts:
      return OrderedJson::array({"a", "b"});
    case Kind::Record:
      return a.valid;
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new Kind here.
  return nullptr;
}

// Values of the wrong JSON type or range for the argument.
std::vector<OrderedJson> wrong_values(const Arg& a) {
  switch (a.kind) {
    case Kind::Text:
    case Kind::OptText:
      // None of these may be turned into text, not even the number or the boolean.
      return {5, true, OrderedJson::array({"x"}), OrderedJson::object()};
    case Kind::Integer:
    case Kind::OptInteger:
      // Each value breaks a different rule: text, below zero, a fraction, one above the largest
      // 32-bit value, and two other types. 9600.0 is absent because a whole number written as a
      // float is accepted.
      return {"9600", -1, 9600.5, 4294967296ull, true, OrderedJson::array({1})};
    case Kind::Boolean:
    case Kind::OptBoolean:
      // 1 and 0 are here because numbers do not stand in for booleans.
      return {"true", 1, 0, OrderedJson::array()};
    case Kind::Value:
      // Every JSON value is acceptable, so the only bad case is a missing key, which the check
      // adds itself.
      return {};
    case Kind::Texts:
      // The second value has a good first element, so a reader that looked only at the start of
      // the array would be caught.
      return {"a", OrderedJson::array({"a", 1}), OrderedJson::object(), 3};
    case Kind::Record:
      return a.bad;
  }
  return {};
}

// Must stay above the tables that copy it: objects at namespace scope in one source file are
// initialised from top to bottom, and a table placed earlier would copy a list not yet built. Null
// is left out, since the check tries it for each required argument except a Value.
const std::vector<OrderedJson> kNotAnObject = {"x", 5, true, OrderedJson::array()};

// A record followed by other arguments needs a valid value, as items has with its empty array, or
// the checks of the later ones would stop at the record. The data of print_receipt is the last
// argument, so its null is never relied on.
const std::vector<Signature> kPrintingAndScanning = {
    {"init_printer", Runs::InPlace, {}},
    {"check_printer", Runs::InPlace, {}},
    {"set_printer_config", Runs::InPlace, {{"port", Kind::Text}, {"baudRate", Kind::Integer}}},
    {"auto_detect_printer", Runs::InPlace, {}},
    {"probe_printer", Runs::InPlace, {{"port", Kind::Text}, {"baudRate", Kind::Integer}}},
    {"print_receipt", Runs::InPlace, {{"data", Kind::Record, nullptr, kNotAnObject}}},
    {"print_test_page", Runs::InPlace, {}},
    {"print_order_ticket",
     Runs::InPlace,
     {{"orderNumber", Kind::Text},
      {"storeName", Kind::OptText},
      {"items",
       Kind::Record,
       OrderedJson::array(),
       {"x", 5, OrderedJson::object(), OrderedJson::array({{{"qty", 1}}}),
        OrderedJson::array({{{"name", "Americano"}, {"qty", "1"}}}),
        OrderedJson::array({{{"name", "Americano"}, {"qty", -1}}})}},
      {"messageImageEnabled", Kind::OptBoolean},
      {"wifiSsid", Kind::OptText},
      {"wifiPassword", Kind::OptText}}},
    {"get_scanner_config", Runs::InPlace, {}},
    {"set_scanner_config",
     Runs::InPlace,
     {{"enabled", Kind::Boolean}, {"port", Kind::Text}, {"baudRate", Kind::Integer}}},
};

// In terminal_wal_write the record is a Value, so null has to reach the body while a missing key
// is refused.
const std::vector<Signature> kJournals = {
    {"terminal_wal_load", Runs::InPlace, {{"scope", Kind::Text}}},
    {"terminal_wal_write", Runs::InPlace, {{"scope", Kind::Text}, {"record", Kind::Value}}},
    {"terminal_wal_clear", Runs::InPlace, {{"scope", Kind::Text}, {"operationId", Kind::Text}}},
    {"terminal_incident_put", Runs::Blocking, {{"event", Kind::Value}}},
    {"terminal_incident_list", Runs::Blocking, {{"storeId", Kind::Text}}},
    {"terminal_incident_acknowledge", Runs::Blocking, {{"eventIds", Kind::Texts}}},
};

// The bad values for action include "STATUS" and "Status", so the match must be case-sensitive;
// the empty text and a number are refused as well.
const std::vector<Signature> kDeviceMaintenance = {
    {"kicc_start_ezmsr", Runs::InPlace, {}},
    {"kicc_start_ezcomm", Runs::InPlace, {}},
    {"kicc_start_ezcardca", Runs::InPlace, {}},
    {"kicc_kill_ezmsr", Runs::InPlace, {}},
    {"kicc_kill_ezcardca", Runs::InPlace, {}},
    {"kicc_check_processes", Runs::InPlace, {}},
    {"collect_system_info", Runs::Blocking, {}},
    {"remote_support_request",
     Runs::Task,
     {{"action", Kind::Record, "status", {"STATUS", "Status", "bogus", "", 1}},
      {"sessionId", Kind::OptText}}},
};

// The valid request holds just the two required fields. The bad ones are values that are not
// objects, a request lacking one of those fields, and requests with one field of the wrong type or
// range, including an optional installment given as text.
const std::vector<Signature> kCardPayment = {
    {"request_payment",
     Runs::Task,
     {{"request",
       Kind::Record,
       OrderedJson{{"amount", 1000}, {"payment_method", "card"}},
       {"x", 5, OrderedJson{{"payment_method", "card"}}, OrderedJson{{"amount", 1000}},
        OrderedJson{{"amount", "1000"}, {"payment_method", "card"}},
        OrderedJson{{"amount", -1}, {"payment_method", "card"}},
        OrderedJson{{"amount", 1000}, {"payment_method", 1}},
        OrderedJson{{"amount", 1000}, {"payment_method", "card"}, {"installment", "0"}}}}}},
    {"cancel_payment",
     Runs::Task,
     {{"approvalNo", Kind::Text},
      {"transactionId", Kind::Text},
      {"transactionDate", Kind::Text},
      {"amount", Kind::Integer}}},
    {"request_simple_payment",
     Runs::Task,
     {{"amount", Kind::Integer}, {"barcodeData", Kind::Text}}},
    {"cancel_simple_payment",
     Runs::Task,
     {{"approvalNo", Kind::Text},
      {"transactionId", Kind::Text},
      {"transactionDate", Kind::Text},
      {"amount", Kind::Integer}}},
    {"request_cash_receipt", Runs::Task, {{"amount", Kind::Integer}, {"purpose", Kind::Text}}},
    {"cancel_cash_receipt",
     Runs::Task,
     {{"approvalNo", Kind::Text},
      {"transactionDate", Kind::Text},
      {"amount", Kind::Integer},
      {"reason", Kind::OptText},
      {"purpose", Kind::OptText},
      {"identifier", Kind::OptText},
      {"mode", Kind::OptText}}},
    {"request_identifier_input",
     Runs::Task,
     {{"prompt", Kind::OptText}, {"timeoutSec", Kind::OptInteger}}},
    {"resend_last_transaction", Runs::Task, {}},
    {"check_payment_module", Runs::Task, {}},
};

const std::vector<Signature> kBridge = {
    {"list_serial_ports", Runs::InPlace, {}},
    {"remote_support_enabled", Runs::InPlace, {}},
};

// The pointers lead into the constant tables above, which last for the whole run. emplace keeps
// the first entry for a name, so a command listed in two tables shows up as a lower count in the
// next test.
std::map<std::string, const Signature*> all_signatures() {
  std::map<std::string, const Signature*> out;
  for (const auto* table :
       {&kPrintingAndScanning, &kJournals, &kDeviceMaintenance, &kCardPayment, &kBridge})
    for (const auto& s : *table) out.emplace(s.name, &s);
  return out;
}

TEST(CommandSignatures, TheContractNamesThirtyFiveCommands) {
  // The five tables hold 10 + 6 + 8 + 9 + 2 = 35 names; adding or removing a command means
  // changing this number too.
  EXPECT_EQ(all_signatures().size(), 35u);
}

TEST(CommandSignatures, RowsAndSignaturesMatchOneToOneAndRunWhereTheyShould) {
  auto signatures = all_signatures();
  std::set<std::string_view> seen;
  for (const auto& row : command_table()) {
    // insert reports false when the name is already in the set, which is how a second row for the
    // same command is found.
    EXPECT_TRUE(seen.insert(row.name).second) << "duplicate row " << row.name;
    auto it = signatures.find(std::string(row.name));
    if (it == signatures.end()) {
      ADD_FAILURE() << "no signature for the row " << row.name;
      // There is no signature to compare with, so the row is skipped and the loop goes on to
      // report any others.
      continue;
    }
    EXPECT_EQ(row.runs, it->second->runs) << row.name;
  }
  // A signature without a row would let its checks below pass on nothing.
  for (const auto& [name, sig] : signatures)
    EXPECT_TRUE(seen.contains(name)) << "no row for the signature " << name;
}

// Every bad value of every argument is rejected naming that argument, with the
// arguments before it valid and the ones after it absent, and an unrelated key
// beside them; so the body never gets to run.
void expect_bad_arguments_rejected(const std::vector<Command>& table) {
  testing::Harness h(&table);
  auto signatures = all_signatures();
  for (const auto& row : table) {
    auto it = signatures.find(std::string(row.name));
    // A row without a signature is passed over quietly here; the one-to-one test above is what
    // reports it.
    if (it == signatures.end()) continue;
    const Signature& sig = *it->second;
    // Holds the valid values of the required arguments checked so far. For set_printer_config,
    // port is tried with only the unrelated key beside it; then port "A1" joins, and baudRate is
    // tried with both present.
    OrderedJson prefix = {{"unrelatedKey", "ignored"}};
    for (const Arg& arg : sig.args) {
      std::string expected_start =
          fmt::format("invalid args `{}` for command `{}`: ", arg.key, sig.name);
      std::vector<std::pair<std::string, OrderedJson>> cases;
      if (required(arg.kind)) {
        // The prefix does not yet hold the argument under test, so it serves unchanged as the case
        // of a missing key.
        cases.emplace_back("absent", prefix);
        // Null is a valid Value and would let the body run, so it must not be tried as a bad one.
        if (arg.kind != Kind::Value) {
          OrderedJson with_null = prefix;
          with_null[arg.key] = nullptr;
          cases.emplace_back("null", with_null);
        }
      }
      // For an optional argument these are the only cases, because absent and null are both
      // accepted there.
      for (const OrderedJson& bad : wrong_values(arg)) {
        OrderedJson with_bad = prefix;
        with_bad[arg.key] = bad;
        cases.emplace_back(bad.dump(), with_bad);
      }
      for (const auto& [what, args] : cases) {
        Outcome o = h.call(sig.name, args);
        EXPECT_FALSE(o.ok) << sig.name << " " << arg.key << " " << what << " was accepted";
        // rfind with position 0 matches only at the start, so the message must open with this
        // argument's name; an error about an earlier or later argument fails the check.
        EXPECT_EQ(o.error.rfind(expected_start, 0), 0u)
            << sig.name << " " << arg.key << " " << what << ": " << o.error;
        if (what == "absent") {
          EXPECT_NE(
              o.error.find(fmt::format("command {} missing required key {}", sig.name, arg.key)),
              std::string::npos)
              << o.error;
        }
      }
      // Added only after the argument's own cases have run. Optional ones stay out, so later
      // arguments are also tried with the optional ones before them absent.
      if (required(arg.kind)) prefix[arg.key] = valid_value(arg);
    }
  }
}

TEST(CommandSignatures, BadArgumentsAreRejectedNamingTheKeyBeforeTheBodyRuns) {
  expect_bad_arguments_rejected(command_table());
}

// Reads the arguments of a signature the way a body must; records are not
// covered here, their readers belong to the subsystems.
Body reader_of(const Signature& sig) {
  // The signature is captured by reference and must outlive the body; the callers here pass
  // elements of the constant tables.
  return [&sig](const Args& a, App&) {
    for (const Arg& arg : sig.args) {
      switch (arg.kind) {
        case Kind::Text:
          // The values read are dropped in each branch, because only the ArgError for a bad
          // argument matters.
          a.text(arg.key);
          break;
        case Kind::Integer:
          a.integer(arg.key);
          break;
        case Kind::Boolean:
          a.boolean(arg.key);
          break;
        case Kind::OptText:
          a.opt_text(arg.key);
          break;
        case Kind::OptInteger:
          a.opt_integer(arg.key);
          break;
        case Kind::OptBoolean:
          a.opt_boolean(arg.key);
          break;
        case Kind::Value:
          a.value(arg.key);
          break;
        case Kind::Texts:
          a.texts(arg.key);
          break;
        case Kind::Record:
          // Nothing is read for a record, so a bad one would pass unnoticed; rows that have one
          // must be kept out of the check.
          break;
      }
    }
    return Outcome::reply("body ran");
  };
}

// The check above, over rows that read exactly their signatures: it must pass,
// and a well-formed call must reach the body.
TEST(CommandSignatures, TheCheckHoldsForRowsThatReadTheirSignature) {
  std::vector<Command> rows;
  for (const auto* table : {&kPrintingAndScanning, &kJournals, &kCardPayment})
    for (const auto& sig : *table) {
      bool has_record = false;
      for (const auto& arg : sig.args) has_record |= arg.kind == Kind::Record;
      // Rows with a record are dropped whole, not just the one argument, since the check would
      // expect a refusal that reader_of cannot give.
      if (!has_record) rows.push_back({sig.name, sig.runs, reader_of(sig)});
    }
  expect_bad_arguments_rejected(rows);
  testing::Harness h(&rows);
  // The three calls cover all arguments given, a null Value, and optional arguments left out. The
  // reply text comes only from the end of reader_of, so it proves that every read before it
  // succeeded.
  EXPECT_EQ(
      h.call("set_scanner_config", {{"enabled", true}, {"port", "COM3"}, {"baudRate", 9600}}).value,
      "body ran");
  EXPECT_EQ(h.call("terminal_wal_write", {{"scope", "purchase"}, {"record", nullptr}}).value,
            "body ran");
  EXPECT_EQ(h.call("request_identifier_input", OrderedJson::object()).value, "body ran");
}

}  // namespace
}  // namespace kiosk::bridge
