#pragma once

// The two commands the bridge answers itself.

#include <vector>

#include "bridge/command.h"
#include "platform/serial_list.h"

namespace kiosk::bridge {

// One text per port, in the listing's order (see describe_serial_port).
OrderedJson serial_port_texts(const std::vector<platform::SerialPortInfo>& ports);

Outcome list_serial_ports(const Args& args, App& app);
Outcome remote_support_enabled(const Args& args, App& app);

}  // namespace kiosk::bridge
