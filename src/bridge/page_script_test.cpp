/*
 * Checks that event scripts are pure ASCII and still parse back to the original message, and that
 * both reply envelopes have their agreed shape.
 */
#include "bridge/page_script.h"

#include <gtest/gtest.h>

namespace kiosk::bridge {
namespace {

TEST(PageScript, EventScriptsCarryOnlyAsciiJsonAndNoRawText) {
  OrderedJson payload = {{"code", "카드\u2028\"');alert(1)//"}};
  std::string script = event_script("barcode-scanned", {3, 9}, payload);
  // Read as unsigned char, since a signed char would make non-ASCII bytes negative and let them
  // pass.
  for (unsigned char c : script) ASSERT_LT(c, 0x80) << script;
  EXPECT_NE(script.find("\\u2028"), std::string::npos);
  // The JSON inside the call reads back to the same message.
  auto open = script.find(".__emit(") + 8;
  // The payload itself contains ");", so the end of the call is searched from the back.
  OrderedJson message = OrderedJson::parse(script.substr(open, script.rfind(");") - open));
  EXPECT_EQ(message,
            (OrderedJson{{"event", "barcode-scanned"}, {"ids", {3, 9}}, {"payload", payload}}));
}

TEST(PageScript, RepliesTravelInAnEnvelopeTheScriptUnwraps) {
  EXPECT_EQ(reply_envelope(Outcome::reply(nullptr)),
            (OrderedJson{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reply_envelope(Outcome::reject("EASYCARD_BUSY: 잠시 후")),
            (OrderedJson{{"ok", false}, {"error", "EASYCARD_BUSY: 잠시 후"}}));
  const std::string& script = page_script();
  EXPECT_NE(script.find(std::string("messageHandlers")), std::string::npos);
  EXPECT_NE(script.find(kShellGlobal), std::string::npos);
}

}  // namespace
}  // namespace kiosk::bridge
