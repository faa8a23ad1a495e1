#pragma once

// What the STM32F4 ROM boot loader (bcdDevice 0x2200) tells the host about itself: the device
// and configuration descriptors, the DFU functional descriptor and the string descriptors.

#include "libusbheader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

constexpr std::uint16_t kVendorId = 0x0483;
constexpr std::uint16_t kProductId = 0xDF11;
constexpr std::uint16_t kBcdDevice = 0x2200;
constexpr std::uint8_t kSerialIndex = 3;
constexpr std::uint8_t kFirstAltNameIndex = 4;

libusb_device_descriptor deviceDescriptor();

// Allocated as libusb does it; released with freeConfigDescriptor.
libusb_config_descriptor *newConfigDescriptor();
void freeConfigDescriptor(libusb_config_descriptor *config);

// Raw descriptor bytes as sent on the wire for GET_DESCRIPTOR(type, index); empty if none.
std::vector<std::uint8_t> rawDescriptor(std::uint8_t type, std::uint8_t index,
                                        const std::string &serial);

} // namespace emu
