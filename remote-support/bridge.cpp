/*
 * Checks the arguments of a remote support request and then turns it down, with read_action as the
 * reader for the action field.
 */
#include "remote-support/bridge.h"

#include <array>
#include <utility>

namespace kiosk::remote_support {

Action read_action(const OrderedJson& v) {
  static constexpr std::array<std::pair<const char*, Action>, 5> kNames{{
      {"status", Action::Status},
      {"approve", Action::Approve},
      {"reject", Action::Reject},
      {"stop", Action::Stop},
      {"heartbeat", Action::Heartbeat},
  }};
  if (!v.is_string()) throw bridge::FieldError("expected one of the action names, got " + v.dump());
  const auto& name = v.get_ref<const std::string&>();
  // The match is exact, case included, so "STATUS" finds no entry and reaches the throw below.
  for (const auto& [text, action] : kNames)
    if (name == text) return action;
  throw bridge::FieldError("unknown variant `" + name +
                           "`, expected one of `status`, `approve`, `reject`, `stop`, `heartbeat`");
}

bridge::Outcome remote_support_request(const bridge::Args& args, App&) {
  // Both reads are made for their checks alone: a bad value throws before the refusal is reached.
  args.record<Action>("action", read_action);
  args.opt_text("sessionId");
  return bridge::Outcome::reject(kDisabled);
}

}  // namespace kiosk::remote_support
