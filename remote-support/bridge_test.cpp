/*
 * Pins the two ways remote support answers: well-formed requests come back as a disabled outcome,
 * while malformed ones leave by exception and never get that far.
 */
#include "remote-support/bridge.h"

#include <gtest/gtest.h>

namespace kiosk::remote_support {
namespace {

TEST(RemoteSupport, RequestsAreCheckedThenRefusedAsDisabled) {
  App app("/tmp", nullptr);
  // The session id may be absent, null or text; all three forms must pass the checks.
  for (OrderedJson args : {OrderedJson{{"action", "heartbeat"}},
                           OrderedJson{{"action", "status"}, {"sessionId", nullptr}},
                           OrderedJson{{"action", "approve"}, {"sessionId", "s-1"}}}) {
    auto out = remote_support_request(bridge::Args(args), app);
    EXPECT_FALSE(out.ok) << args;
    EXPECT_EQ(out.error, kDisabled);
  }
}

TEST(RemoteSupport, BadArgumentsAreArgumentErrors) {
  App app("/tmp", nullptr);
  const std::pair<OrderedJson, const char*> cases[] = {
      {OrderedJson::object(), "action"},
      {OrderedJson{{"action", "pause"}}, "action"},
      {OrderedJson{{"action", "STATUS"}}, "action"},
      {OrderedJson{{"action", 1}}, "action"},
      {OrderedJson{{"action", "stop"}, {"sessionId", 5}}, "sessionId"},
  };
  for (const auto& [args, key] : cases) {
    try {
      remote_support_request(bridge::Args(args), app);
      // Reached only when nothing was thrown; without it a wrongly accepted request would pass
      // unnoticed.
      ADD_FAILURE() << "accepted " << args;
    } catch (const bridge::ArgError& e) {
      EXPECT_EQ(e.key(), key) << args;
    }
  }
}

}  // namespace
}  // namespace kiosk::remote_support
