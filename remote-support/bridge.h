#pragma once

// The native half of remote support, switched off in this build: requests are
// read and checked like any command's, then refused.

#include <string>

#include "bridge/command.h"

namespace kiosk::remote_support {

enum class Action { Status, Approve, Reject, Stop, Heartbeat };

// Reads an `Action` from its JSON name; anything else is a FieldError.
Action read_action(const OrderedJson& v);

inline constexpr const char* kDisabled = "Remote support is disabled in this build/configuration";

// `remote_support_request`: `action` (Action), `sessionId` (optional text).
bridge::Outcome remote_support_request(const bridge::Args& args, App& app);

}  // namespace kiosk::remote_support
