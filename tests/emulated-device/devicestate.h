#pragma once

// The emulated device between tool runs: a folder holding flash.bin (the whole internal flash),
// otp.bin (the OTP area with its lock bytes) and device.conf (key=value lines: the serial number,
// the behaviour settings and the run-time state a real device keeps while powered). Missing files
// read as a blank device with default settings. Every file is replaced by writing a temporary file
// and renaming it, so a reader never sees half a file.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace emu {

// device.conf, keeping the order, the comments and any keys it does not know.
class ConfFile
{
public:
    bool load(const std::string &path);
    bool save(const std::string &path) const;

    std::string value(const std::string &key, const std::string &fallback) const;
    long long number(const std::string &key, long long fallback) const;
    bool flag(const std::string &key, bool fallback) const;
    void set(const std::string &key, const std::string &value);

private:
    // One entry per line; a line without '=' has an empty key and keeps its text in the value.
    std::vector<std::pair<std::string, std::string>> lines_;
};

struct DeviceState
{
    std::string dir;

    // Behaviour settings, changed only by the person or test that sets the device up.
    std::string serial = "3574364C3034";
    bool present = true;
    long long reappearDelayMs = 2000;
    bool dropBeforeManifest = false;
    bool realisticTiming = false;
    bool bootError = false;
    bool trace = false;
    // Windows without a WinUSB driver bound to the device: it is listed, but cannot be opened.
    bool noDriver = false;

    // Run-time state, kept while the device stays powered.
    long long absentUntilMs = 0;
    std::uint8_t dfuState = 2;
    std::uint8_t dfuStatus = 0;
    std::uint8_t busyStatus = 0; // outcome of the command executed while dfuDNBUSY
    std::uint32_t address = 0x08000000;
    unsigned devnum = 7;

    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> otp;
    bool flashDirty = false;
    bool otpDirty = false;
    bool runtimeDirty = false;

    // Reads device.conf; false when the folder does not exist.
    bool loadConf();
    bool loadMemory();
    bool memoryLoaded() const { return !flash.empty(); }
    // Writes whatever changed since the last save.
    void save();

    bool onBus(long long nowMs) const { return present && nowMs >= absentUntilMs; }
    // A reset: the device drops off the bus and comes back in its boot loader after the delay.
    void reset(long long nowMs);

    void traceLine(const std::string &text) const;

    std::string path(const char *name) const { return dir + "/" + name; }
};

long long nowMs();
bool writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &data);

} // namespace emu
