#pragma once

// The DFU class requests and DfuSe commands of the STM32F4 ROM boot loader, with its state
// machine. A DfuSe command or data block sent with DNLOAD runs when the host asks for the status
// next: that answer is dfuDNBUSY with the time the work takes as poll timeout, and the answer
// after it tells the outcome (dfuDNLOAD-IDLE, or dfuERROR with the failure's status).

#include "devicestate.h"

#include <cstdint>
#include <vector>

namespace emu {

namespace dfu {
constexpr std::uint8_t DETACH = 0, DNLOAD = 1, UPLOAD = 2, GETSTATUS = 3, CLRSTATUS = 4,
                       GETSTATE = 5, ABORT = 6;
}

enum DfuState : std::uint8_t
{
    appIDLE = 0,
    appDETACH = 1,
    dfuIDLE = 2,
    dfuDNLOAD_SYNC = 3,
    dfuDNBUSY = 4,
    dfuDNLOAD_IDLE = 5,
    dfuMANIFEST_SYNC = 6,
    dfuMANIFEST = 7,
    dfuMANIFEST_WAIT_RESET = 8,
    dfuUPLOAD_IDLE = 9,
    dfuERROR = 10,
};

enum DfuStatus : std::uint8_t
{
    OK = 0x00,
    errTARGET = 0x01,
    errWRITE = 0x03,
    errERASE = 0x04,
    errPROG = 0x06,
    errADDRESS = 0x08,
    errFIRMWARE = 0x0A,
    errUNKNOWN = 0x0E,
    errSTALLEDPKT = 0x0F,
};

namespace dfuse {
constexpr std::uint8_t setAddress = 0x21, erase = 0x41, readUnprotect = 0x92;
}

class Bootloader
{
public:
    explicit Bootloader(DeviceState &state) : state_(state) {}

    void selectAlt(int alt) { alt_ = alt; }
    int alt() const { return alt_; }

    // Returns the number of bytes transferred, or a negative libusb error code.
    int classRequest(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                     std::uint8_t *data, std::uint16_t length);

    // True once the device has reset during this session: it is gone from the bus.
    bool leftBus() const { return leftBus_; }

private:
    int download(std::uint16_t block, const std::uint8_t *data, std::uint16_t length);
    int upload(std::uint16_t block, std::uint8_t *data, std::uint16_t length);
    int getStatus(std::uint8_t *data, std::uint16_t length);
    int stall();
    void enter(std::uint8_t newState, std::uint8_t newStatus);
    void leaveBus();

    // Run the pending DNLOAD; returns the DFU status and sets the poll timeout it takes.
    std::uint8_t execute(std::uint32_t *pollMs);
    std::uint8_t executeCommand(std::uint32_t *pollMs);
    std::uint8_t write(std::uint32_t address, std::uint32_t *pollMs);
    std::uint8_t eraseSector(std::uint32_t address, std::uint32_t *pollMs);
    std::uint8_t massErase(std::uint32_t *pollMs);

    DeviceState &state_;
    int alt_ = 0;
    std::uint16_t pendingBlock_ = 0;
    std::vector<std::uint8_t> pending_;
    bool resetAfterBusy_ = false;
    bool leftBus_ = false;
};

} // namespace emu
