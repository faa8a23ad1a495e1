/*
 * Builds the emulated device's USB descriptors in two forms: libusb structures for a caller that
 * wants them parsed, and wire bytes for GET_DESCRIPTOR. The wire form of the device and interface
 * descriptors is serialised from the same builders that fill the structures, so those two agree by
 * construction. The configuration header is spelled out separately in each form and has to be
 * changed in both places. Nothing here keeps mutable state; the serial number is passed in by the
 * caller.
 */
#include "descriptors.h"

#include "memorymap.h"

#include <cstring>

namespace emu {

namespace {

constexpr std::uint8_t kDfuFunctionalType = 0x21;
constexpr std::uint8_t kDfuClass = 0xFE;
constexpr std::uint8_t kDfuSubclass = 1;
constexpr std::uint8_t kDfuModeProtocol = 2;
constexpr std::uint16_t kDfuSeVersion = 0x011A;
// Download and upload capable, will detach; not manifestation tolerant.
constexpr std::uint8_t kDfuAttributes = 0x0B;
constexpr std::uint16_t kDetachTimeout = 255;
// Configuration header, one interface descriptor per alternate setting, then the functional
// descriptor: four settings give 9 + 36 + 9 = 54 bytes. Adding a descriptor to the configuration
// means raising this sum too.
constexpr std::uint16_t kConfigTotalLength = 9 + kAltCount * 9 + 9;

// The spacing is the real boot loader's and is visible in dfu-util's listing.
const char *const kAltNames[kAltCount] = {
    "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
    "@Option Bytes  /0x1FFFC000/01*016 e",
    "@OTP Memory /0x1FFF7800/01*512 e,01*016 e",
    "@Device Feature/0xFFFF0000/01*004 e",
};
const char *const kManufacturer = "STMicroelectronics";
const char *const kProduct = "STM32  BOOTLOADER";

// Multi-byte fields go low byte first, so the timeout 255 is FF 00 and the version 0x011A is 1A
// 01. The array has static lifetime because configuration structures point straight at it.
const std::uint8_t kFunctionalDescriptor[9] = {
    9,
    kDfuFunctionalType,
    kDfuAttributes,
    std::uint8_t(kDetachTimeout & 0xFF),
    std::uint8_t(kDetachTimeout >> 8),
    std::uint8_t(kTransferSize & 0xFF),
    std::uint8_t(kTransferSize >> 8),
    std::uint8_t(kDfuSeVersion & 0xFF),
    std::uint8_t(kDfuSeVersion >> 8),
};

void put16(std::vector<std::uint8_t> &out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value & 0xFF));
    out.push_back(std::uint8_t(value >> 8));
}

std::vector<std::uint8_t> stringDescriptor(const std::string &text)
{
    // The length byte counts this two-byte header plus two bytes per character: the 17 characters
    // of the product name give 36. It must fit one byte, which limits a text to 126 characters.
    std::vector<std::uint8_t> out{std::uint8_t(2 + 2 * text.size()), LIBUSB_DT_STRING};
    // Each char becomes one UTF-16 unit with a zero high byte, which suits ASCII text. The cast to
    // unsigned keeps a negative char from filling the high byte with ones.
    for (const char c : text)
        put16(out, std::uint8_t(c));
    return out;
}

libusb_interface_descriptor altDescriptor(int alt)
{
    libusb_interface_descriptor d;
    // Zeroing leaves the endpoint and extra pointers null and extra_length 0, so a setting has no
    // extra bytes unless the caller adds them.
    std::memset(&d, 0, sizeof d);
    d.bLength = LIBUSB_DT_INTERFACE_SIZE;
    d.bDescriptorType = LIBUSB_DT_INTERFACE;
    d.bInterfaceNumber = 0;
    d.bAlternateSetting = std::uint8_t(alt);
    d.bNumEndpoints = 0;
    d.bInterfaceClass = kDfuClass;
    d.bInterfaceSubClass = kDfuSubclass;
    d.bInterfaceProtocol = kDfuModeProtocol;
    // Setting 2 gets string index 4 + 2 = 6, which rawDescriptor maps back to kAltNames[2].
    d.iInterface = std::uint8_t(kFirstAltNameIndex + alt);
    return d;
}

} // namespace

libusb_device_descriptor deviceDescriptor()
{
    libusb_device_descriptor d;
    std::memset(&d, 0, sizeof d);
    d.bLength = LIBUSB_DT_DEVICE_SIZE;
    d.bDescriptorType = LIBUSB_DT_DEVICE;
    d.bcdUSB = 0x0100;
    d.bDeviceClass = 0;
    d.bMaxPacketSize0 = 64;
    d.idVendor = kVendorId;
    d.idProduct = kProductId;
    d.bcdDevice = kBcdDevice;
    d.iManufacturer = 1;
    d.iProduct = 2;
    d.iSerialNumber = kSerialIndex;
    d.bNumConfigurations = 1;
    return d;
}

libusb_config_descriptor *newConfigDescriptor()
{
    // The caller ends up owning three linked allocations: this array, the interface and the
    // configuration. They must be released together through freeConfigDescriptor.
    auto *alts = new libusb_interface_descriptor[kAltCount];
    for (int alt = 0; alt < kAltCount; ++alt)
        alts[alt] = altDescriptor(alt);
    // The functional descriptor follows the last interface descriptor, so libusb hands it over
    // as that alternate setting's extra bytes.
    alts[kAltCount - 1].extra = kFunctionalDescriptor;
    // The extra bytes are borrowed from the static array, so freeing the configuration must leave
    // them alone.
    alts[kAltCount - 1].extra_length = sizeof kFunctionalDescriptor;

    auto *interface = new libusb_interface;
    interface->altsetting = alts;
    interface->num_altsetting = kAltCount;

    auto *config = new libusb_config_descriptor;
    std::memset(config, 0, sizeof *config);
    config->bLength = LIBUSB_DT_CONFIG_SIZE;
    config->bDescriptorType = LIBUSB_DT_CONFIG;
    config->wTotalLength = kConfigTotalLength;
    config->bNumInterfaces = 1;
    config->bConfigurationValue = 1;
    config->iConfiguration = 0;
    config->bmAttributes = 0xC0;
    config->MaxPower = 50; // 100 mA
    config->interface = interface;
    return config;
}

void freeConfigDescriptor(libusb_config_descriptor *config)
{
    if (!config)
        return;
    // The array and the interface are reachable only through config, so they go first, innermost
    // first. The array form of delete matches its new[].
    delete[] config->interface->altsetting;
    delete config->interface;
    delete config;
}

std::vector<std::uint8_t> rawDescriptor(std::uint8_t type, std::uint8_t index,
                                        const std::string &serial)
{
    std::vector<std::uint8_t> out;
    switch (type) {
    case LIBUSB_DT_DEVICE: {
        if (index != 0)
            break;
        const libusb_device_descriptor d = deviceDescriptor();
        // Fields are written one by one because the structure holds 16-bit values in host byte
        // order, while the wire needs them low byte first.
        out = {d.bLength, d.bDescriptorType};
        put16(out, d.bcdUSB);
        out.insert(out.end(),
                   {d.bDeviceClass, d.bDeviceSubClass, d.bDeviceProtocol, d.bMaxPacketSize0});
        put16(out, d.idVendor);
        put16(out, d.idProduct);
        put16(out, d.bcdDevice);
        out.insert(out.end(), {d.iManufacturer, d.iProduct, d.iSerialNumber, d.bNumConfigurations});
        break;
    }
    case LIBUSB_DT_CONFIG: {
        if (index != 0)
            break;
        out = {LIBUSB_DT_CONFIG_SIZE, LIBUSB_DT_CONFIG};
        put16(out, kConfigTotalLength);
        // Interface count, configuration value, name index, attributes and power in units of 2 mA;
        // these repeat the values set in newConfigDescriptor.
        out.insert(out.end(), {1, 1, 0, 0xC0, 50});
        for (int alt = 0; alt < kAltCount; ++alt) {
            const libusb_interface_descriptor d = altDescriptor(alt);
            out.insert(out.end(), {d.bLength, d.bDescriptorType, d.bInterfaceNumber,
                                   d.bAlternateSetting, d.bNumEndpoints, d.bInterfaceClass,
                                   d.bInterfaceSubClass, d.bInterfaceProtocol, d.iInterface});
        }
        out.insert(out.end(), std::begin(kFunctionalDescriptor), std::end(kFunctionalDescriptor));
        break;
    }
    case kDfuFunctionalType:
        if (index == 0)
            out.assign(std::begin(kFunctionalDescriptor), std::end(kFunctionalDescriptor));
        break;
    // The indexes match those announced in the device and interface descriptors. Index 0 is the
    // list of language ids, here 0x0409 sent low byte first.
    case LIBUSB_DT_STRING:
        if (index == 0)
            out = {4, LIBUSB_DT_STRING, 0x09, 0x04}; // English (United States)
        else if (index == 1)
            out = stringDescriptor(kManufacturer);
        else if (index == 2)
            out = stringDescriptor(kProduct);
        else if (index == kSerialIndex)
            out = stringDescriptor(serial);
        else if (index >= kFirstAltNameIndex && index < kFirstAltNameIndex + kAltCount)
            out = stringDescriptor(kAltNames[index - kFirstAltNameIndex]);
        break;
    default:
        break;
    }
    return out;
}

} // namespace emu
