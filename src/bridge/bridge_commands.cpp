#include "bridge/bridge_commands.h"

namespace kiosk::bridge {

OrderedJson serial_port_texts(const std::vector<platform::SerialPortInfo>& ports) {
  OrderedJson list = OrderedJson::array();
  for (const auto& port : ports) list.push_back(platform::describe_serial_port(port));
  return list;
}

Outcome list_serial_ports(const Args&, App&) {
  return Outcome::reply(serial_port_texts(platform::list_serial_ports()));
}

// Remote support is not part of this build; the panel asks and stays hidden.
Outcome remote_support_enabled(const Args&, App&) { return Outcome::reply(false); }

}  // namespace kiosk::bridge
