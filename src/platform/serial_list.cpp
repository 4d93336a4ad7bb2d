/*
 * Copies libserialport's port list into plain values and turns each into display text.
 */
#include "platform/serial_list.h"

#include <fmt/format.h>
#include <libserialport.h>

namespace kiosk::platform {

std::vector<SerialPortInfo> list_serial_ports() {
  std::vector<SerialPortInfo> out;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK || ports == nullptr) return out;
  for (sp_port** p = ports; *p != nullptr; ++p) {
    const char* name = sp_get_port_name(*p);
    if (name == nullptr) continue;
    SerialPortInfo info{name, std::nullopt};
    int vid = 0, pid = 0;
    // The library reports ids as ints, so both are range-checked before narrowing to 16 bits; a
    // port that fails any check is still listed, just without ids.
    if (sp_get_port_transport(*p) == SP_TRANSPORT_USB &&
        sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK && vid >= 0 && vid <= 0xFFFF && pid >= 0 &&
        pid <= 0xFFFF)
      info.usb = SerialPortInfo::UsbIds{static_cast<uint16_t>(vid), static_cast<uint16_t>(pid)};
    out.push_back(std::move(info));
  }
  // Safe only after the loop, because the names belong to the list until copied into each info.
  sp_free_port_list(ports);
  return out;
}

std::string describe_serial_port(const SerialPortInfo& port) {
  if (!port.usb) return port.name;
  return fmt::format("{} (USB VID:{:04X} PID:{:04X})", port.name, port.usb->vid, port.usb->pid);
}

}  // namespace kiosk::platform
