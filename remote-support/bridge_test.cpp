#include "remote-support/bridge.h"

#include <gtest/gtest.h>

namespace kiosk::remote_support {
namespace {

using bridge::Json;

TEST(RemoteSupport, RequestsAreCheckedThenRefusedAsDisabled) {
  App app("/tmp", nullptr);
  for (Json args :
       {Json{{"action", "heartbeat"}}, Json{{"action", "status"}, {"sessionId", nullptr}},
        Json{{"action", "approve"}, {"sessionId", "s-1"}}}) {
    auto out = remote_support_request(bridge::Args(args), app);
    EXPECT_FALSE(out.ok) << args;
    EXPECT_EQ(out.error, kDisabled);
  }
}

TEST(RemoteSupport, BadArgumentsAreArgumentErrors) {
  App app("/tmp", nullptr);
  const std::pair<Json, const char*> cases[] = {
      {Json::object(), "action"},
      {Json{{"action", "pause"}}, "action"},
      {Json{{"action", "STATUS"}}, "action"},
      {Json{{"action", 1}}, "action"},
      {Json{{"action", "stop"}, {"sessionId", 5}}, "sessionId"},
  };
  for (const auto& [args, key] : cases) {
    try {
      remote_support_request(bridge::Args(args), app);
      ADD_FAILURE() << "accepted " << args;
    } catch (const bridge::ArgError& e) {
      EXPECT_EQ(e.key(), key) << args;
    }
  }
}

}  // namespace
}  // namespace kiosk::remote_support
