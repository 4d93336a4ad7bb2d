/*
 * Checks the port texts on fixed entries, then on whatever ports the machine running the test has.
 */
#include "platform/serial_list.h"

#include <gtest/gtest.h>

#include "bridge/bridge_commands.h"

namespace kiosk::platform {
namespace {

TEST(SerialPortList, UsbPortsCarryTheirIdsInUpperCaseHexAndOthersTheirBareName) {
  std::vector<SerialPortInfo> ports = {
      {"/dev/ttyUSB0", SerialPortInfo::UsbIds{0x0403, 0x6001}},
      {"/dev/ttyS0", std::nullopt},
      {"COM3", SerialPortInfo::UsbIds{0x1a, 0xabc}},
      {"/dev/ttyS0", std::nullopt},  // the listing's duplicates stay
  };
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(bridge::serial_port_texts(ports),
            (nlohmann::json{"/dev/ttyUSB0 (USB VID:0403 PID:6001)", "/dev/ttyS0",
                            "COM3 (USB VID:001A PID:0ABC)", "/dev/ttyS0"}));
  EXPECT_EQ(bridge::serial_port_texts({}), nlohmann::json::array());
}

TEST(SerialPortList, ListingThisMachineGivesNamesOnly) {
  for (const auto& port : list_serial_ports()) {
    EXPECT_FALSE(port.name.empty());
    // The text must start with the name whether or not ids follow; with no ports the loop body is
    // skipped and the test passes.
    EXPECT_EQ(describe_serial_port(port).substr(0, port.name.size()), port.name);
  }
}

}  // namespace
}  // namespace kiosk::platform
