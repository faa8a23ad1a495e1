#include "bootloader.h"

#include "memorymap.h"

#include "libusbheader.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace emu {

namespace {

constexpr std::uint8_t kRequestTypeOut = 0x21; // class, interface, host to device
constexpr std::uint8_t kRequestTypeIn = 0xA1;  // class, interface, device to host
constexpr std::uint16_t kGetCommandsBlock = 0;
constexpr std::uint16_t kFirstDataBlock = 2;
constexpr std::uint8_t kGetCommandsReply[] = {0x00, dfuse::setAddress, dfuse::erase,
                                              dfuse::readUnprotect};
constexpr std::size_t kStatusLength = 6;

// Poll timeouts under realistic timing. 104 ms per data block is what the ROM's write of 2 KiB
// costs with its USB round trips; the erase times are the typical sector erase times of the
// STM32F405/407 data sheet at 32-bit parallelism.
constexpr std::uint32_t kWritePollMs = 104;
constexpr std::uint32_t kErase16KPollMs = 250;
constexpr std::uint32_t kErase64KPollMs = 550;
constexpr std::uint32_t kErase128KPollMs = 1000;
constexpr std::uint32_t kMassErasePollMs = 8000;
// Upload is limited by full-speed control transfers: about 4 ms per 2 KiB.
constexpr std::uint32_t kUploadUsPerKiB = 2000;

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

int Bootloader::classRequest(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                             std::uint8_t *data, std::uint16_t length)
{
    const bool in = requestType == kRequestTypeIn;
    if (!in && requestType != kRequestTypeOut)
        return stall();
    switch (request) {
    case dfu::DNLOAD:
        return in ? stall() : download(value, data, length);
    case dfu::UPLOAD:
        return in ? upload(value, data, length) : stall();
    case dfu::GETSTATUS:
        return in ? getStatus(data, length) : stall();
    case dfu::CLRSTATUS:
        if (in || state_.dfuState != dfuERROR)
            return stall();
        enter(dfuIDLE, OK);
        return 0;
    case dfu::GETSTATE:
        if (!in || length < 1 || state_.dfuState == dfuDNBUSY)
            return stall();
        data[0] = state_.dfuState;
        return 1;
    case dfu::ABORT:
        switch (state_.dfuState) {
        case dfuIDLE:
        case dfuDNLOAD_SYNC:
        case dfuDNLOAD_IDLE:
        case dfuMANIFEST_SYNC:
        case dfuUPLOAD_IDLE:
            pending_.clear();
            enter(dfuIDLE, OK);
            return 0;
        default:
            return stall();
        }
    default: // DETACH belongs to the run-time mode, which the boot loader does not have
        return stall();
    }
}

int Bootloader::stall()
{
    // A request the state does not allow: the device stalls it and reports the stall.
    enter(dfuERROR, errSTALLEDPKT);
    return LIBUSB_ERROR_PIPE;
}

void Bootloader::enter(std::uint8_t newState, std::uint8_t newStatus)
{
    if (state_.dfuState != newState || state_.dfuStatus != newStatus)
        state_.runtimeDirty = true;
    state_.dfuState = newState;
    state_.dfuStatus = newStatus;
}

int Bootloader::download(std::uint16_t block, const std::uint8_t *data, std::uint16_t length)
{
    if (state_.dfuState != dfuIDLE && state_.dfuState != dfuDNLOAD_IDLE)
        return stall();
    if (length > kTransferSize || block == 1)
        return stall();
    if (length == 0) {
        // DfuSe's leave request: manifest, which here means jumping to the code at the pointer.
        enter(dfuMANIFEST_SYNC, OK);
        return 0;
    }
    pendingBlock_ = block;
    pending_.assign(data, data + length);
    enter(dfuDNLOAD_SYNC, OK);
    return length;
}

int Bootloader::upload(std::uint16_t block, std::uint8_t *data, std::uint16_t length)
{
    if (state_.dfuState != dfuIDLE && state_.dfuState != dfuUPLOAD_IDLE)
        return stall();
    if (block == kGetCommandsBlock) {
        const std::size_t n = std::min<std::size_t>(length, sizeof kGetCommandsReply);
        std::memcpy(data, kGetCommandsReply, n);
        enter(dfuIDLE, OK);
        return int(n);
    }
    if (block < kFirstDataBlock)
        return stall();
    const Memory &memory = kMemories[alt_];
    const std::uint64_t start =
        std::uint64_t(state_.address) + std::uint64_t(block - kFirstDataBlock) * kTransferSize;
    if (start > 0xFFFFFFFFu || !memory.contains(std::uint32_t(start))) {
        stall();
        enter(dfuERROR, errADDRESS);
        return LIBUSB_ERROR_PIPE;
    }
    const std::uint32_t offset = std::uint32_t(start) - memory.base;
    const std::size_t n = std::min<std::size_t>(length, memory.size - offset);
    switch (memory.kind) {
    case MemoryKind::flash:
        std::memcpy(data, state_.flash.data() + offset, n);
        break;
    case MemoryKind::otp:
        std::memcpy(data, state_.otp.data() + offset, n);
        break;
    case MemoryKind::optionBytes: {
        // The factory option bytes of an STM32F405/407: RDP level 0, no write protection.
        constexpr std::uint8_t kOptionBytes[kOptionSize] = {0xED, 0xAA, 0xFF, 0x0F, 0xFF, 0xFF,
                                                            0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
                                                            0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(data, kOptionBytes + offset, n);
        break;
    }
    case MemoryKind::deviceFeature:
        std::memset(data, 0, n);
        break;
    }
    if (state_.realisticTiming)
        std::this_thread::sleep_for(std::chrono::microseconds(n * kUploadUsPerKiB / 1024));
    // A short block ends the upload.
    enter(n < length ? dfuIDLE : dfuUPLOAD_IDLE, OK);
    return int(n);
}

int Bootloader::getStatus(std::uint8_t *data, std::uint16_t length)
{
    std::uint32_t pollMs = 0;
    switch (state_.dfuState) {
    case dfuDNLOAD_SYNC:
        state_.busyStatus = execute(&pollMs);
        enter(dfuDNBUSY, OK);
        state_.runtimeDirty = true;
        break;
    case dfuDNBUSY:
        if (resetAfterBusy_) {
            leaveBus();
            return LIBUSB_ERROR_NO_DEVICE;
        }
        enter(state_.busyStatus == OK ? dfuDNLOAD_IDLE : dfuERROR, state_.busyStatus);
        break;
    case dfuMANIFEST_SYNC:
        if (state_.dropBeforeManifest) {
            // Some chips reset before their answer leaves: the host sees the device vanish.
            leaveBus();
            return LIBUSB_ERROR_NO_DEVICE;
        }
        break;
    default:
        break;
    }
    const std::uint8_t reply[kStatusLength] = {
        state_.dfuState == dfuMANIFEST_SYNC ? std::uint8_t(OK) : state_.dfuStatus,
        std::uint8_t(pollMs & 0xFF),
        std::uint8_t((pollMs >> 8) & 0xFF),
        std::uint8_t((pollMs >> 16) & 0xFF),
        state_.dfuState == dfuMANIFEST_SYNC ? std::uint8_t(dfuMANIFEST) : state_.dfuState,
        0,
    };
    const std::size_t n = std::min<std::size_t>(length, kStatusLength);
    std::memcpy(data, reply, n);
    if (state_.dfuState == dfuMANIFEST_SYNC) {
        // The boot loader is not manifestation tolerant: after this answer it resets.
        leaveBus();
    }
    return int(n);
}

void Bootloader::leaveBus()
{
    resetAfterBusy_ = false;
    pending_.clear();
    state_.reset(nowMs());
    leftBus_ = true;
}

std::uint8_t Bootloader::execute(std::uint32_t *pollMs)
{
    std::uint8_t status = errADDRESS;
    if (pendingBlock_ == kGetCommandsBlock) {
        status = executeCommand(pollMs);
    } else {
        const std::uint64_t address =
            std::uint64_t(state_.address) +
            std::uint64_t(pendingBlock_ - kFirstDataBlock) * kTransferSize;
        if (address <= 0xFFFFFFFFu)
            status = write(std::uint32_t(address), pollMs);
    }
    pending_.clear();
    if (!state_.realisticTiming)
        *pollMs = 0;
    return status;
}

std::uint8_t Bootloader::executeCommand(std::uint32_t *pollMs)
{
    const std::uint8_t command = pending_[0];
    if (command == dfuse::setAddress && pending_.size() == 5) {
        const std::uint32_t address = le32(&pending_[1]);
        if (!kMemories[alt_].contains(address))
            return errTARGET;
        state_.address = address;
        state_.runtimeDirty = true;
        return OK;
    }
    if (command == dfuse::erase && pending_.size() == 5)
        return eraseSector(le32(&pending_[1]), pollMs);
    if (command == dfuse::erase && pending_.size() == 1)
        return massErase(pollMs);
    if (command == dfuse::readUnprotect && pending_.size() == 1) {
        // Removing the read protection wipes the flash, and the chip resets at once.
        massErase(pollMs);
        resetAfterBusy_ = true;
        return OK;
    }
    return errUNKNOWN;
}

std::uint8_t Bootloader::eraseSector(std::uint32_t address, std::uint32_t *pollMs)
{
    const Memory &memory = kMemories[alt_];
    if (memory.kind != MemoryKind::flash || !memory.contains(address))
        return errTARGET;
    // The sector containing the address: hosts need not send its start.
    const Sector sector = flashSectorAt(address - kFlashBase);
    std::fill_n(state_.flash.begin() + sector.offset, sector.size, kErased);
    state_.flashDirty = true;
    *pollMs = sector.size == 0x4000    ? kErase16KPollMs
              : sector.size == 0x10000 ? kErase64KPollMs
                                       : kErase128KPollMs;
    return OK;
}

std::uint8_t Bootloader::massErase(std::uint32_t *pollMs)
{
    if (kMemories[alt_].kind != MemoryKind::flash)
        return errTARGET;
    std::fill(state_.flash.begin(), state_.flash.end(), kErased);
    state_.flashDirty = true;
    *pollMs = kMassErasePollMs;
    return OK;
}

std::uint8_t Bootloader::write(std::uint32_t address, std::uint32_t *pollMs)
{
    const Memory &memory = kMemories[alt_];
    const auto length = std::uint32_t(pending_.size());
    if (!memory.contains(address, length))
        return errADDRESS;
    *pollMs = kWritePollMs;
    const std::uint32_t offset = address - memory.base;
    std::vector<std::uint8_t> *target = nullptr;
    if (memory.kind == MemoryKind::flash) {
        target = &state_.flash;
        state_.flashDirty = true;
    } else if (memory.kind == MemoryKind::otp) {
        target = &state_.otp;
        state_.otpDirty = true;
        const std::uint32_t dataEnd = std::min(offset + length, kOtpDataSize);
        for (std::uint32_t b = offset / kOtpBlockSize; b * kOtpBlockSize < dataEnd; ++b)
            if (state_.otp[kOtpDataSize + b] == 0x00)
                return errWRITE; // a locked OTP block
    } else {
        return errTARGET; // option bytes and device feature are not written by this model
    }
    // The chip programs in order and stops at the first byte that is not erased: programming
    // can only clear bits, so writing over old data would corrupt it silently.
    for (std::uint32_t i = 0; i < length; ++i) {
        std::uint8_t &cell = (*target)[offset + i];
        if (cell != kErased)
            return errPROG;
        cell = pending_[i];
    }
    return OK;
}

} // namespace emu
