// The six journal commands through the real command table and dispatcher: the
// product's wiring of files, protection, key and card transaction log.

#include <gtest/gtest.h>

#include "bridge/dispatch_harness.h"
#include "hardware/kicc_log/kicc_log.h"
#include "hardware/terminal_wal/journal_file.h"
#include "hardware/terminal_wal/testing/journal_fixture.h"

namespace kiosk::wal {
namespace {

using bridge::testing::Harness;
using testing::lines_of;
using testing::read_text;
using testing::write_text;

const std::string kStore = "11111111-1111-1111-1111-111111111111";
const std::string kEvent = "22222222-2222-4222-8222-222222222222";

// Takes a sale record and then an event through write, load and removal, with arguments and
// replies as the command table passes them.
TEST(JournalCommandsTest, SaleRoundTripThroughTheTable) {
  Harness h;
  SortedJson rec = {{"operationId", "order-1"}, {"state", "dispatching"}};
  auto w = h.call("terminal_wal_write", {{"scope", "purchase"}, {"record", rec}});
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(w.value, nullptr);
  EXPECT_EQ(h.call("terminal_wal_load", {{"scope", "purchase"}}).value, rec);
  // A null record is refused on write; removing a record is left to terminal_wal_clear, which also
  // asks for the operation id.
  EXPECT_EQ(h.call("terminal_wal_write", {{"scope", "purchase"}, {"record", nullptr}}).error,
            "invalid terminal WAL scope or record");
  // While order-1 is still stored, a record with another operation id cannot replace it, and the
  // error names the one in the way.
  EXPECT_EQ(
      h.call("terminal_wal_write", {{"scope", "purchase"}, {"record", {{"operationId", "o2"}}}})
          .error,
      "TERMINAL_WAL_OPERATION_CONFLICT:purchase:order-1");
  EXPECT_EQ(h.call("terminal_wal_clear", {{"scope", "purchase"}, {"operationId", "order-1"}}).value,
            true);
  // A cleared scope loads as null and not as an error.
  EXPECT_EQ(h.call("terminal_wal_load", {{"scope", "purchase"}}).value, nullptr);

  SortedJson event = {{"event_id", kEvent}, {"store_id", kStore}, {"state", "approved"}};
  ASSERT_TRUE(h.call("terminal_incident_put", {{"event", event}}).ok);
  auto listed = h.call("terminal_incident_list", {{"storeId", kStore}});
  ASSERT_TRUE(listed.ok) << listed.error;
  EXPECT_EQ(listed.value, SortedJson::array({event}));
  EXPECT_EQ(h.call("terminal_incident_list", {{"storeId", "x"}}).error, "invalid store id");
  ASSERT_TRUE(h.call("terminal_incident_acknowledge", {{"eventIds", {kEvent}}}).ok);
  EXPECT_EQ(h.call("terminal_incident_list", {{"storeId", kStore}}).value, SortedJson::array());

  // Nothing of the record is in the clear on disk.
  const auto dir = h.app().data_dir();
  // This word stands only in the record's content. The scope is no use for such a check, because
  // it stays readable in the line.
  EXPECT_EQ(read_text(dir / kWalFileName).find("dispatching"), std::string::npos);
  EXPECT_EQ(read_text(dir / "hq-payment-evidence-v1" / "events.jsonl").find(kStore),
            std::string::npos);
}

TEST(JournalCommandsTest, QuarantineIsWrittenToTheCardTransactionLog) {
  Harness h;
  const auto dir = h.app().data_dir();
  // A line with its content in a plain "payload" member, which this platform refuses. The load
  // answers null as if nothing were stored, so the card transaction log is where the loss can be
  // seen.
  write_text(dir / kWalFileName, SortedJson{{"payload", 1}, {"scope", "refund"}}.dump() + "\n");
  auto o = h.call("terminal_wal_load", {{"scope", "refund"}});
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value, nullptr);
  auto card = lines_of(read_text(dir / kicc_log::kFileName));
  ASSERT_EQ(card.size(), 1u);
  SortedJson line = SortedJson::parse(card[0]);
  EXPECT_EQ(line["kind"], "terminal_wal_quarantined");
  // The scope stands in for the payment method and the amount is 0, as the entry belongs to no
  // sale.
  EXPECT_EQ(line["payment_method"], "refund");
  EXPECT_EQ(line["amount"], 0);
  EXPECT_EQ(line["scope"], "refund");
  EXPECT_EQ(line["reason"],
            "TERMINAL_WAL_UNREADABLE:refund:terminal WAL plaintext payload is forbidden on this "
            "platform");
}

// The sale log and the evidence journal share one key file, so whether a new key may be made
// depends on both of them.
TEST(JournalCommandsTest, NoNewKeyWhileTheOtherJournalHoldsProtectedLines) {
  Harness h;
  SortedJson event = {{"event_id", kEvent}, {"store_id", kStore}, {"state", "approved"}};
  ASSERT_TRUE(h.call("terminal_incident_put", {{"event", event}}).ok);
  const auto key = h.app().data_dir() / platform::SodiumDataProtection::kKeyFileName;
  // Kept so that the last check can show that the evidence was still intact.
  const std::string saved = read_text(key);
  std::filesystem::remove(key);
  // The log is empty, but a new key would orphan the evidence for good.
  auto w = h.call("terminal_wal_write",
                  {{"scope", "purchase"}, {"record", {{"operationId", "order-1"}}}});
  // Compares only the beginning, since the rest of the text is not fixed here.
  EXPECT_EQ(w.error.rfind("terminal WAL protection key unavailable: ", 0), 0u) << w.error;
  EXPECT_FALSE(std::filesystem::exists(key));
  // With the same key back in place the event can be read again: the refused write has neither
  // replaced the key nor touched the evidence.
  write_text(key, saved);
  EXPECT_EQ(h.call("terminal_incident_list", {{"storeId", kStore}}).value,
            SortedJson::array({event}));
}

}  // namespace
}  // namespace kiosk::wal
