#pragma once

// The machine's serial ports, as the system lists them, with the USB ids of
// USB adapters. Shared by the bridge's port list and the printer's auto-detection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiosk::platform {

struct SerialPortInfo {
  std::string name;  // e.g. "/dev/ttyUSB0" here, "COM3" on the target
  struct UsbIds {
    uint16_t vid;
    uint16_t pid;
  };
  std::optional<UsbIds> usb;  // only for ports the system reports as USB devices
};

// In the order of the system's listing, unsorted. A failed listing gives an
// empty list: callers treat "no ports" and "could not list" alike.
std::vector<SerialPortInfo> list_serial_ports();

// "NAME (USB VID:0403 PID:6001)" for a USB port, the bare name otherwise.
// Callers that need the port name take the text before the first blank.
std::string describe_serial_port(const SerialPortInfo& port);

}  // namespace kiosk::platform
