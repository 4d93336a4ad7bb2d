// The one table of the native commands. Each subsystem adds its rows in its own
// section; a command not in the table is rejected by the dispatcher as unknown.

#include "bridge/bridge_commands.h"
#include "bridge/command.h"
#include "bridge/kicc_process.h"
#include "hardware/barcode/scanner.h"
#include "hardware/payment/commands.h"
#include "hardware/printer/printer.h"
#include "hardware/terminal_wal/incident_journal.h"
#include "hardware/terminal_wal/terminal_wal.h"
#include "remote-support/bridge.h"
#include "shared/native/system_info.h"

namespace kiosk::bridge {

// Maps each command name to the place its body runs and to the code that reads the page's
// arguments, calls a subsystem and wraps the result in an Outcome. The dispatcher indexes these
// rows by name and keeps pointers into the returned vector, so the table has to stay alive and
// unchanged while a dispatcher uses it. An InPlace body holds up the thread that called invoke(),
// while Task and Blocking bodies go to two separate thread pools and may overlap. A body lets an
// ArgError escape when an argument is bad, and the dispatcher turns it into a rejection.
const std::vector<Command>& command_table() {
  // Built once, on the first call; C++ makes other threads wait until that is finished. The row
  // lambdas capture nothing, so a body gets its input through Args and its shared state through
  // App.
  static const std::vector<Command> table = {
      // --- printing and scanning ---
      {"init_printer", Runs::InPlace,
       [](const Args&, App& app) {
         // The port lister is passed as a callable, not as a finished list, so this row does no
         // port enumeration of its own.
         return Outcome::reply(
             printer::init_printer(app, ConfigFolders::of(app), printer::system_port_names)
                 .to_json());
       }},
      {"check_printer", Runs::InPlace,
       [](const Args&, App& app) { return Outcome::reply(printer::check_printer(app).to_json()); }},
      {"set_printer_config", Runs::InPlace,
       [](const Args& args, App& app) {
         std::string port = args.text("port");
         uint32_t baud = args.integer("baudRate");
         return Outcome::reply(
             printer::set_printer_config(app, ConfigFolders::of(app), port, baud).to_json());
       }},
      {"auto_detect_printer", Runs::InPlace,
       [](const Args&, App& app) {
         return Outcome::reply(
             printer::auto_detect_printer(app, ConfigFolders::of(app), printer::system_port_names)
                 .to_json());
       }},
      {"probe_printer", Runs::InPlace,
       [](const Args& args, App&) {
         std::string port = args.text("port");
         uint32_t baud = args.integer("baudRate");
         // The printer calls ending in _now return a value only on failure, so a filled result
         // means reject and an empty one means success. For port "COM3" and baud 9600 the success
         // text becomes "COM3@9600 출력 성공".
         if (auto failed = printer::probe_printer_now(port, baud)) return Outcome::reject(*failed);
         return Outcome::reply(port + "@" + std::to_string(baud) + " 출력 성공");
       }},
      {"print_receipt", Runs::InPlace,
       [](const Args& args, App& app) {
         // The reader function converts the JSON under "data" into a ReceiptData before the
         // printer is touched, so an ArgError here ends the command with nothing printed.
         auto data = args.record<printer::ReceiptData>("data", printer::read_receipt_data);
         if (auto failed = printer::print_receipt_now(app, data)) return Outcome::reject(*failed);
         return Outcome::reply("Receipt printed");
       }},
      {"print_test_page", Runs::InPlace,
       [](const Args&, App& app) {
         if (auto failed = printer::print_test_page_now(app)) return Outcome::reject(*failed);
         return Outcome::reply("Receipt printed");
       }},
      {"print_order_ticket", Runs::InPlace,
       [](const Args& args, App& app) {
         printer::OrderTicket ticket;
         ticket.order_number = args.text("orderNumber");
         // Optional fields are read with opt_text, so a ticket without a store name or Wi-Fi
         // details is still accepted, whereas orderNumber and items are required.
         ticket.store_name = args.opt_text("storeName");
         ticket.items = args.record<std::vector<printer::OrderTicketItem>>(
             "items", printer::read_order_ticket_items);
         // A page that leaves this key out gets a ticket with the message image off.
         ticket.message_image = args.opt_boolean("messageImageEnabled").value_or(false);
         ticket.wifi_ssid = args.opt_text("wifiSsid");
         ticket.wifi_password = args.opt_text("wifiPassword");
         if (auto failed = printer::print_order_ticket_now(app, ticket))
           return Outcome::reject(*failed);
         return Outcome::reply("Order ticket printed");
       }},
      {"get_scanner_config", Runs::InPlace,
       [](const Args&, App& app) {
         return Outcome::reply(barcode::get_scanner_config(app).to_json());
       }},
      {"set_scanner_config", Runs::InPlace,
       [](const Args& args, App& app) {
         // All three values are required even when the scanner is being switched off: enabled =
         // false without port and baudRate is rejected and the configuration call is not reached.
         bool enabled = args.boolean("enabled");
         std::string port = args.text("port");
         uint32_t baud = args.integer("baudRate");
         return Outcome::reply(barcode::set_scanner_config(app, enabled, port, baud).to_json());
       }},

      // --- journals ---
      {"terminal_wal_load", Runs::InPlace,
       [](const Args& a, App& app) {
         // The scope is read before the journal runtime is built, so a call without it is rejected
         // before any journal work starts. The same order is kept in the other journal rows.
         std::string scope = a.text("scope");
         // The runtime is a local of this call and must outlive the use of rt.env() below. The
         // three terminal_wal rows also pass it a host journal view, which the incident rows do
         // not.
         wal::JournalRuntime rt(app.data_dir(), wal::host_journal_view(app.data_dir()));
         return wal::terminal_wal_load(rt.env(), app.data_dir(), scope);
       }},
      {"terminal_wal_write", Runs::InPlace,
       [](const Args& a, App& app) {
         std::string scope = a.text("scope");
         SortedJson record = a.value("record");
         // Being InPlace, a write has finished before invoke() returns, so load, write and clear
         // calls made from one thread take effect in the order they were made. On a pool with
         // several threads a later clear could overtake an earlier write.
         wal::JournalRuntime rt(app.data_dir(), wal::host_journal_view(app.data_dir()));
         return wal::terminal_wal_write(rt.env(), app.data_dir(), scope, std::move(record));
       }},
      {"terminal_wal_clear", Runs::InPlace,
       [](const Args& a, App& app) {
         std::string scope = a.text("scope");
         std::string id = a.text("operationId");
         wal::JournalRuntime rt(app.data_dir(), wal::host_journal_view(app.data_dir()));
         return wal::terminal_wal_clear(rt.env(), app.data_dir(), scope, id);
       }},
      {"terminal_incident_put", Runs::Blocking,
       [](const Args& a, App& app) {
         SortedJson event = a.value("event");
         // Incident rows run on the blocking pool, where a put and a list may be in progress at
         // the same moment. Each call therefore works with its own JournalRuntime and shares none
         // between threads.
         wal::JournalRuntime rt(app.data_dir());
         return incident::terminal_incident_put(rt.env(), app.data_dir(), event);
       }},
      {"terminal_incident_list", Runs::Blocking,
       [](const Args& a, App& app) {
         std::string store_id = a.text("storeId");
         wal::JournalRuntime rt(app.data_dir());
         return incident::terminal_incident_list(rt.env(), app.data_dir(), store_id);
       }},
      {"terminal_incident_acknowledge", Runs::Blocking,
       [](const Args& a, App& app) {
         // Takes a list, so one call can acknowledge several events.
         std::vector<std::string> ids = a.texts("eventIds");
         wal::JournalRuntime rt(app.data_dir());
         return incident::terminal_incident_acknowledge(rt.env(), app.data_dir(), ids);
       }},

      // --- device maintenance ---
      {"kicc_start_ezmsr", Runs::InPlace,
       [](const Args&, App& app) { return kicc_start_command(app, kEzMsr); }},
      {"kicc_start_ezcomm", Runs::InPlace,
       [](const Args&, App& app) { return kicc_start_command(app, kEzComm); }},
      {"kicc_start_ezcardca", Runs::InPlace,
       [](const Args&, App& app) { return kicc_start_command(app, kEzCardCa); }},
      {"kicc_kill_ezmsr", Runs::InPlace,
       [](const Args&, App&) { return kicc_kill_command(kEzMsr); }},
      {"kicc_kill_ezcardca", Runs::InPlace,
       [](const Args&, App&) { return kicc_kill_command(kEzCardCa); }},
      {"kicc_check_processes", Runs::InPlace,
       [](const Args&, App& app) { return kicc_check_command(app); }},
      {"collect_system_info", Runs::Blocking,
       [](const Args&, App&) {
         // Runs on the blocking pool so that gathering the facts holds up neither the calling
         // thread nor the pool that serves payments.
         return Outcome::reply(OrderedJson(system_info::gather_system_info()));
       }},
      {"remote_support_request", Runs::Task, remote_support::remote_support_request},

      // --- card payment ---
      {"request_payment", Runs::Task,
       [](const Args& a, App& app) {
         // The request is converted as a whole before request_payment is called, so a request that
         // fails to convert never starts a payment.
         auto request =
             a.record<payment::PaymentRequest>("request", payment::payment_request_from_json);
         // There is no failure branch here: whatever result request_payment returns goes back as a
         // successful reply, and the page has to read the outcome from its JSON. Only an exception
         // becomes a rejection.
         return Outcome::reply(OrderedJson(payment::request_payment(app, request).to_json()));
       }},
      {"cancel_payment", Runs::Task,
       [](const Args& a, App& app) {
         // Arguments are read into locals because C++ leaves the evaluation order of call
         // arguments open. Read this way, the first missing key is the one reported: with only
         // approvalNo present, the rejection names transactionId.
         auto approval_no = a.text("approvalNo");
         auto transaction_id = a.text("transactionId");
         auto transaction_date = a.text("transactionDate");
         auto amount = a.integer("amount");
         return Outcome::reply(OrderedJson(
             payment::cancel_payment(app, approval_no, transaction_id, transaction_date, amount)
                 .to_json()));
       }},
      {"request_simple_payment", Runs::Task,
       [](const Args& a, App& app) {
         auto amount = a.integer("amount");
         auto barcode = a.text("barcodeData");
         return Outcome::reply(
             OrderedJson(payment::request_simple_payment(app, amount, barcode).to_json()));
       }},
      {"cancel_simple_payment", Runs::Task,
       [](const Args& a, App& app) {
         // Needs the same four keys as cancel_payment but goes to the simple payment call, so the
         // two cancel commands are not interchangeable.
         auto approval_no = a.text("approvalNo");
         auto transaction_id = a.text("transactionId");
         auto transaction_date = a.text("transactionDate");
         auto amount = a.integer("amount");
         return Outcome::reply(
             OrderedJson(payment::cancel_simple_payment(app, approval_no, transaction_id,
                                                        transaction_date, amount)
                             .to_json()));
       }},
      {"request_cash_receipt", Runs::Task,
       [](const Args& a, App& app) {
         auto amount = a.integer("amount");
         // Required when a cash receipt is requested, although the matching cancel command accepts
         // a call without it.
         auto purpose = a.text("purpose");
         return Outcome::reply(
             OrderedJson(payment::request_cash_receipt(app, amount, purpose).to_json()));
       }},
      {"cancel_cash_receipt", Runs::Task,
       [](const Args& a, App& app) {
         auto approval_no = a.text("approvalNo");
         auto transaction_date = a.text("transactionDate");
         auto amount = a.integer("amount");
         // These four are handed on as absent when the page omits them, leaving the payment code
         // to decide what absence means. The approval number, date and amount above have no such
         // fallback.
         auto reason = a.opt_text("reason");
         auto purpose = a.opt_text("purpose");
         auto identifier = a.opt_text("identifier");
         auto mode = a.opt_text("mode");
         return Outcome::reply(
             OrderedJson(payment::cancel_cash_receipt(app, approval_no, transaction_date, amount,
                                                      reason, purpose, identifier, mode)
                             .to_json()));
       }},
      {"request_identifier_input", Runs::Task,
       [](const Args& a, App& app) {
         auto prompt = a.opt_text("prompt");
         // No default is filled in here; a missing timeout reaches the payment code as an empty
         // optional, not as zero.
         auto timeout_sec = a.opt_integer("timeoutSec");
         return Outcome::reply(
             OrderedJson(payment::request_identifier_input(app, prompt, timeout_sec).to_json()));
       }},
      {"resend_last_transaction", Runs::Task,
       [](const Args&, App& app) {
         return Outcome::reply(OrderedJson(payment::resend_last_transaction(app).to_json()));
       }},
      {"check_payment_module", Runs::Task,
       [](const Args&, App& app) {
         return Outcome::reply(
             OrderedJson(payment::check_payment_module(payment::default_client(), [&app] {
                           // The machine facts are supplied as a callback, so they are gathered
                           // only if the check asks for them. The callback holds app by reference
                           // and must not be kept beyond the life of the App.
                           return payment::machine_kicc_facts(app);
                         }).to_json()));
       }},

      // --- answered by the bridge itself ---
      {"list_serial_ports", Runs::InPlace, list_serial_ports},
      {"remote_support_enabled", Runs::InPlace, remote_support_enabled},
  };
  return table;
}

}  // namespace kiosk::bridge
