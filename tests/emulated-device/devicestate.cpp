/*
 * Loads the emulated device from its folder, holds it in memory and writes changes back. ConfFile
 * turns device.conf into an ordered list of lines, from which loadConf takes the settings and the
 * run-time state; loadMemory fills the flash and OTP images. Changes such as a reset touch only
 * the fields and a dirty flag, and reach the disk when save runs. The folder name must be set
 * before any of these calls, since every path is built from it.
 */
#include "devicestate.h"

#include "memorymap.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace emu {

namespace {

#ifdef _WIN32
// The C runtime's names for the POSIX calls; its files are never inherited by tool runs.
constexpr int O_CLOEXEC = O_NOINHERIT;
// Binary mode stops the C runtime from turning each 0x0A byte into 0x0D 0x0A, which would corrupt
// the memory images.
constexpr int kOpenFlags = O_BINARY;
using ssize_t = int;
int processId()
{
    return _getpid();
}
// rename() does not replace an existing file on Windows.
bool replaceFile(const std::string &from, const std::string &to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
bool isDirectory(const std::string &path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // The failure value has all bits set, directory bit included, so without the first test a
    // missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
#else
constexpr int kOpenFlags = 0;
int processId()
{
    return int(getpid());
}
bool replaceFile(const std::string &from, const std::string &to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}
bool isDirectory(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
#endif

// These numbers equal the DfuState and DfuStatus values in bootloader.h and are also what
// device.conf stores, so they must stay in step.
constexpr std::uint8_t kStateIdle = 2;
constexpr std::uint8_t kStateDnloadSync = 3;
constexpr std::uint8_t kStateDnloadIdle = 5;
constexpr std::uint8_t kStateManifestSync = 6;
constexpr std::uint8_t kStateError = 10;
constexpr std::uint8_t kStatusOk = 0;
constexpr std::uint8_t kStatusFirmware = 0x0A;

std::string trim(const std::string &text)
{
    // Carriage returns count as blanks so that a file with Windows line ends parses the same. An
    // all-blank text is handled apart, as there is no first character to start from.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

void complain(const std::string &what, const std::string &path)
{
    // The reason comes from errno, so call this right after the failure, before a close or unlink
    // can overwrite it.
    std::fprintf(stderr, "emulated libusb: %s %s: %s\n", what.c_str(), path.c_str(),
                 std::strerror(errno));
}

// The file's bytes; an absent file reads as empty, other failures are reported.
std::vector<std::uint8_t> readFile(const std::string &path, bool *ok)
{
    std::vector<std::uint8_t> data;
    *ok = true;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (errno != ENOENT) {
            complain("cannot read", path);
            *ok = false;
        }
        return data;
    }
    std::uint8_t buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    // fread returns 0 both at the end of the file and on an error; only this check tells a short
    // image from a complete one.
    if (std::ferror(file)) {
        complain("cannot read", path);
        *ok = false;
    }
    std::fclose(file);
    return data;
}

std::string hex32(std::uint32_t value)
{
    char text[16];
    // The text takes 10 characters plus the terminator, and ConfFile::number reads the 0x prefix
    // back.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

long long nowMs()
{
    using namespace std::chrono;
    // Wall-clock time is used because absent_until_ms is stored in the file and compared by a
    // later process, which a clock with an arbitrary start would not allow.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &data)
{
    // The temporary file sits beside the target so that the rename stays within one file system,
    // and the process id keeps concurrent runs from sharing it.
    const std::string temp = path + ".tmp" + std::to_string(processId());
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | kOpenFlags, 0644);
    if (fd < 0) {
        complain("cannot create", temp);
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, unsigned(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            complain("cannot write", temp);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        // A write may take only part of the data: if 60 of 100 bytes went out, the next pass
        // starts at offset 60 with 40 left.
        done += std::size_t(n);
    }
    // Closing comes before the replacement because close can still report a failed write, and
    // Windows may refuse to move a file that is open. On failure the old target stays in place.
    if (::close(fd) != 0 || !replaceFile(temp, path)) {
        complain("cannot replace", path);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ConfFile::load(const std::string &path)
{
    lines_.clear();
    std::FILE *file = std::fopen(path.c_str(), "r");
    // A missing file is a success with no lines, so lookups then return their fallbacks.
    if (!file)
        return errno == ENOENT;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c". A commented
        // setting such as "#trace=1" is kept whole as text.
        const auto eq = line.find('=');
        const std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
        if (key.empty() || key[0] == '#')
            lines_.emplace_back(std::string(), line);
        else
            lines_.emplace_back(key, trim(line.substr(eq + 1)));
    }
    std::fclose(file);
    return true;
}

bool ConfFile::save(const std::string &path) const
{
    std::string text;
    // Text lines go back unchanged, while settings lose the blanks around key and value: "trace =
    // 1" is saved as "trace=1".
    for (const auto &[key, value] : lines_)
        text += key.empty() ? value + "\n" : key + "=" + value + "\n";
    return writeFileAtomically(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string ConfFile::value(const std::string &key, const std::string &fallback) const
{
    // The first of several equal keys wins, and set changes that same one, so a value just set is
    // the one read back.
    for (const auto &[k, v] : lines_)
        if (k == key)
            return v;
    return fallback;
}

long long ConfFile::number(const std::string &key, long long fallback) const
{
    const std::string text = value(key, std::string());
    if (text.empty())
        return fallback;
    char *end = nullptr;
    // Base 0 accepts decimal and 0x numbers, but also takes a leading zero as octal: "010" is 8.
    // Trailing characters, as in "2000ms", reject the whole value.
    const long long result = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0') {
        std::fprintf(stderr, "emulated libusb: device.conf: %s=%s is not a number\n", key.c_str(),
                     text.c_str());
        return fallback;
    }
    return result;
}

bool ConfFile::flag(const std::string &key, bool fallback) const
{
    // The comparison is case-sensitive, and any other word yields the fallback without a message.
    const std::string text = value(key, std::string());
    if (text == "1" || text == "true" || text == "yes" || text == "on")
        return true;
    if (text == "0" || text == "false" || text == "no" || text == "off")
        return false;
    return fallback;
}

void ConfFile::set(const std::string &key, const std::string &value)
{
    for (auto &[k, v] : lines_)
        if (k == key) {
            v = value;
            return;
        }
    lines_.emplace_back(key, value);
}

bool DeviceState::loadConf()
{
    if (!isDirectory(dir))
        return false;
    ConfFile conf;
    // A read failure is reported but does not stop loading; the device then runs on its defaults.
    if (!conf.load(path("device.conf")))
        complain("cannot read", path("device.conf"));
    // Passing the current member as fallback means that an absent key leaves the setting as it
    // was.
    serial = conf.value("serial", serial);
    present = conf.flag("present", present);
    reappearDelayMs = conf.number("reappear_delay_ms", reappearDelayMs);
    dropBeforeManifest = conf.flag("drop_before_manifest", dropBeforeManifest);
    realisticTiming = conf.value("timing", "instant") == "realistic";
    bootError = conf.flag("boot_error", bootError);
    trace = conf.flag("trace", trace);
    noDriver = conf.flag("no_driver", noDriver);

    absentUntilMs = conf.number("absent_until_ms", 0);
    // boot_error must have been read by now, as it picks the default state and status. Values
    // stored in the file take precedence over it.
    dfuState = std::uint8_t(conf.number("dfu_state", bootError ? kStateError : kStateIdle));
    dfuStatus = std::uint8_t(conf.number("dfu_status", bootError ? kStatusFirmware : kStatusOk));
    busyStatus = std::uint8_t(conf.number("busy_status", kStatusOk));
    address = std::uint32_t(conf.number("address", kFlashBase));
    devnum = unsigned(conf.number("devnum", devnum));
    // The bytes of a pending download lived in the chip's RAM only: a run that ended before the
    // device saw the next status request left nothing to execute.
    if (dfuState == kStateDnloadSync)
        dfuState = kStateDnloadIdle;
    else if (dfuState == kStateManifestSync)
        dfuState = kStateIdle;
    return true;
}

bool DeviceState::loadMemory()
{
    bool ok = false;
    flash = readFile(path("flash.bin"), &ok);
    if (!ok)
        return false;
    if (flash.size() > kFlashSize)
        std::fprintf(stderr, "emulated libusb: flash.bin is larger than the flash, cut to 1 MiB\n");
    // A short or missing image is padded with kErased up to full size, so code that indexes the
    // flash can rely on its length.
    flash.resize(kFlashSize, kErased);
    otp = readFile(path("otp.bin"), &ok);
    if (!ok)
        return false;
    otp.resize(kOtpSize, kErased);
    return true;
}

void DeviceState::save()
{
    // The flag is cleared only after a successful write, so a failed one is tried again at the
    // next save.
    if (flashDirty && writeFileAtomically(path("flash.bin"), flash))
        flashDirty = false;
    if (otpDirty && writeFileAtomically(path("otp.bin"), otp))
        otpDirty = false;
    if (!runtimeDirty)
        return;
    // Read the file again so that settings changed meanwhile by hand are kept.
    ConfFile conf;
    conf.load(path("device.conf"));
    // Only run-time keys are set; the behaviour settings are never written from memory.
    conf.set("absent_until_ms", std::to_string(absentUntilMs));
    conf.set("dfu_state", std::to_string(dfuState));
    conf.set("dfu_status", std::to_string(dfuStatus));
    conf.set("busy_status", std::to_string(busyStatus));
    conf.set("address", hex32(address));
    conf.set("devnum", std::to_string(devnum));
    if (conf.save(path("device.conf")))
        runtimeDirty = false;
}

void DeviceState::reset(long long now)
{
    // With the default delay of 2000, a reset at time 10000 keeps onBus false until 12000. Flash
    // and OTP contents are not touched.
    absentUntilMs = now + reappearDelayMs;
    dfuState = bootError ? kStateError : kStateIdle;
    dfuStatus = bootError ? kStatusFirmware : kStatusOk;
    busyStatus = kStatusOk;
    address = kFlashBase;
    // Like a real device, it enumerates with a new address when it comes back.
    devnum = devnum >= 127 ? 2 : devnum + 1;
    // The new state is only in memory until save runs; without this flag save would skip
    // device.conf.
    runtimeDirty = true;
}

void DeviceState::traceLine(const std::string &text) const
{
    if (!trace)
        return;
    // The whole line goes out in one append, which helps keep lines from concurrent runs apart,
    // and the process id shows which run wrote it.
    const std::string line = std::to_string(processId()) + " " + text + "\n";
    const int fd = ::open(path("trace.log").c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | kOpenFlags, 0644);
    if (fd < 0)
        return;
    // The result is deliberately ignored: a failed trace must not disturb the emulated device.
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), unsigned(line.size()));
    ::close(fd);
}

} // namespace emu
