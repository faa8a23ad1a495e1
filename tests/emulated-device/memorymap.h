#pragma once

// The memories of an STM32F405/407 (1 MiB flash) as its ROM DFU boot loader shows them, one per
// alternate setting, and the flash sector layout that erases work on.

#include <cstdint>

namespace emu {

constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kFlashSize = 0x100000;
constexpr std::uint8_t kErased = 0xFF;

// 16 blocks of 32 bytes, then one lock byte per block (0x00 locks it).
constexpr std::uint32_t kOtpBase = 0x1FFF7800;
constexpr std::uint32_t kOtpDataSize = 512;
constexpr std::uint32_t kOtpLockSize = 16;
constexpr std::uint32_t kOtpSize = kOtpDataSize + kOtpLockSize;
constexpr std::uint32_t kOtpBlockSize = 32;

constexpr std::uint32_t kOptionBase = 0x1FFFC000;
constexpr std::uint32_t kOptionSize = 16;
constexpr std::uint32_t kFeatureBase = 0xFFFF0000;
constexpr std::uint32_t kFeatureSize = 4;

constexpr std::uint16_t kTransferSize = 2048;
constexpr int kAltCount = 4;

enum class MemoryKind
{
    flash,
    optionBytes,
    otp,
    deviceFeature
};

struct Memory
{
    MemoryKind kind;
    std::uint32_t base;
    std::uint32_t size;

    bool contains(std::uint32_t address, std::uint32_t length = 1) const
    {
        return address >= base && length <= size && address - base <= size - length;
    }
};

// Alternate settings 0..3 in order.
constexpr Memory kMemories[kAltCount] = {
    {MemoryKind::flash, kFlashBase, kFlashSize},
    {MemoryKind::optionBytes, kOptionBase, kOptionSize},
    {MemoryKind::otp, kOtpBase, kOtpSize},
    {MemoryKind::deviceFeature, kFeatureBase, kFeatureSize},
};

struct Sector
{
    std::uint32_t offset; // from kFlashBase
    std::uint32_t size;
};

// Sectors 0-3 are 16 KiB, sector 4 is 64 KiB, sectors 5-11 are 128 KiB.
inline Sector flashSectorAt(std::uint32_t offset)
{
    constexpr std::uint32_t k16 = 0x4000, k64 = 0x10000, k128 = 0x20000;
    if (offset < 4 * k16)
        return {offset / k16 * k16, k16};
    if (offset < 4 * k16 + k64)
        return {4 * k16, k64};
    return {offset / k128 * k128, k128};
}

} // namespace emu
