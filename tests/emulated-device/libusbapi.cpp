// The libusb-1.0 functions that dfu-util imports, answered by one emulated STM32F4 boot loader
// whose memory and state live in the folder named by EMULATED_DFU_STATE. Each tool run is a new
// process: the state is read when the device is first needed and written back when it changed,
// at the latest when the handle is closed, the library is left or the process exits.

#include "bootloader.h"
#include "descriptors.h"
#include "devicestate.h"
#include "libusbheader.h"
#include "memorymap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

struct libusb_context
{
    int unused = 0;
};

struct libusb_device
{
    int unused = 0;
};

struct libusb_device_handle
{
    bool claimed = false;
};

namespace {

constexpr std::uint8_t kStandardIn = 0x80;
constexpr std::uint8_t kGetStatusRequest = 0;
constexpr std::uint8_t kGetDescriptorRequest = 6;
constexpr std::uint8_t kGetConfigurationRequest = 8;
constexpr std::uint8_t kBusNumber = 1;
constexpr std::uint8_t kPortNumber = 2;
constexpr long long kSaveIntervalMs = 1000;
// Each control transfer takes at least a USB frame or so on a real full-speed device.
constexpr auto kRealisticTransferTime = std::chrono::milliseconds(1);

// The lock that makes a claimed interface one program's at a time. The system drops it when the
// process ends, however it ends.
class InterfaceLock
{
public:
    enum Result
    {
        Taken,
        Busy,
        Failed
    };

#ifdef _WIN32
    Result take(const std::string &path)
    {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return Failed;
        OVERLAPPED whole = {};
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &whole)) {
            CloseHandle(file);
            return Busy;
        }
        handle_ = file;
        return Taken;
    }
    void release()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    Result take(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return Failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return Busy;
        }
        fd_ = fd;
        return Taken;
    }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
#endif
};

// The state folder as this system names it. Under Wine a Unix path (/tmp/...) is taken from the
// root of drive Z:, which Wine maps to the Unix root; Windows paths are used as they are.
std::string stateFolder(const char *dir)
{
#ifdef _WIN32
    if (dir[0] == '/' && dir[1] != '/') {
        std::string path = std::string("Z:") + dir;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
#endif
    return dir;
}

struct Session
{
    emu::DeviceState state;
    emu::Bootloader bootloader{state};
    bool usable = false;
    InterfaceLock lock;
    long long lastSaveMs = 0;
    int users = 0;

    void save()
    {
        if (usable) {
            state.save();
            lastSaveMs = emu::nowMs();
        }
    }
    void unlock() { lock.release(); }
};

// One device; it outlives every list, as dfu-util keeps using it after freeing the list.
libusb_device theDevice;
Session *session = nullptr;

bool onBus()
{
    return session && session->usable && !session->bootloader.leftBus() &&
           session->state.onBus(emu::nowMs());
}

bool ensureMemory()
{
    return session->state.memoryLoaded() || session->state.loadMemory();
}

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

} // namespace

extern "C" {

int libusb_init(libusb_context **ctx)
{
    if (!session) {
        session = new Session;
        const char *dir = std::getenv("EMULATED_DFU_STATE");
        if (!dir || !*dir) {
            std::fprintf(stderr, "emulated libusb: EMULATED_DFU_STATE is not set, no device\n");
        } else {
            session->state.dir = stateFolder(dir);
            session->usable = session->state.loadConf();
            if (!session->usable)
                std::fprintf(stderr, "emulated libusb: no state folder %s, no device\n", dir);
        }
    }
    ++session->users;
    if (ctx)
        *ctx = new libusb_context;
    return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context *ctx)
{
    delete ctx;
    if (!session || --session->users > 0)
        return;
    session->save();
    session->unlock();
    delete session;
    session = nullptr;
}

int libusb_set_option(libusb_context *, enum libusb_option, ...)
{
    return LIBUSB_SUCCESS;
}

const struct libusb_version *libusb_get_version(void)
{
    static const libusb_version version = {1, 0, 26, 0, "", "emulated STM32F4 DFU boot loader"};
    return &version;
}

const char *libusb_error_name(int code)
{
    switch (code) {
    case LIBUSB_SUCCESS:
        return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO:
        return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS:
        return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
        return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
        return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
        return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
        return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
        return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
        return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED:
        return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM:
        return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "LIBUSB_ERROR_NOT_SUPPORTED";
    case LIBUSB_ERROR_OTHER:
        return "LIBUSB_ERROR_OTHER";
    default:
        return "**UNKNOWN**";
    }
}

ssize_t libusb_get_device_list(libusb_context *, libusb_device ***list)
{
    const bool present = onBus();
    auto *devices = new libusb_device *[2] { nullptr, nullptr };
    if (present)
        devices[0] = &theDevice;
    *list = devices;
    return present ? 1 : 0;
}

void libusb_free_device_list(libusb_device **list, int)
{
    delete[] list;
}

libusb_device *libusb_ref_device(libusb_device *dev)
{
    return dev;
}

void libusb_unref_device(libusb_device *) {}

int libusb_get_device_descriptor(libusb_device *, struct libusb_device_descriptor *desc)
{
    *desc = emu::deviceDescriptor();
    return LIBUSB_SUCCESS;
}

int libusb_get_config_descriptor(libusb_device *, uint8_t config_index,
                                 struct libusb_config_descriptor **config)
{
    if (config_index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    *config = emu::newConfigDescriptor();
    return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(struct libusb_config_descriptor *config)
{
    emu::freeConfigDescriptor(config);
}

uint8_t libusb_get_bus_number(libusb_device *)
{
    return kBusNumber;
}

int libusb_get_port_numbers(libusb_device *, uint8_t *port_numbers, int port_numbers_len)
{
    if (port_numbers_len < 1)
        return LIBUSB_ERROR_OVERFLOW;
    port_numbers[0] = kPortNumber;
    return 1;
}

uint8_t libusb_get_device_address(libusb_device *)
{
    return session ? uint8_t(session->state.devnum) : 0;
}

int libusb_open(libusb_device *, libusb_device_handle **dev_handle)
{
    if (!onBus())
        return LIBUSB_ERROR_NO_DEVICE;
    // What Windows' libusb answers for a device that has no WinUSB (or libusbK, libusb0) driver.
    if (session->state.noDriver)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    *dev_handle = new libusb_device_handle;
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle *dev_handle)
{
    if (session && dev_handle && dev_handle->claimed) {
        session->save();
        session->unlock();
    }
    delete dev_handle;
}

int libusb_claim_interface(libusb_device_handle *dev_handle, int interface_number)
{
    if (!onBus())
        return LIBUSB_ERROR_NO_DEVICE;
    if (interface_number != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    if (dev_handle->claimed)
        return LIBUSB_SUCCESS;
    // Like a real device, one program at a time: a second one finds the interface taken.
    switch (session->lock.take(session->state.path(".lock"))) {
    case InterfaceLock::Failed:
        return LIBUSB_ERROR_ACCESS;
    case InterfaceLock::Busy:
        return LIBUSB_ERROR_BUSY;
    case InterfaceLock::Taken:
        break;
    }
    // Start from what the last owner left behind.
    if (!session->state.loadConf() || !session->state.loadMemory()) {
        session->unlock();
        return LIBUSB_ERROR_IO;
    }
    dev_handle->claimed = true;
    session->state.traceLine("claim");
    return LIBUSB_SUCCESS;
}

int libusb_release_interface(libusb_device_handle *dev_handle, int interface_number)
{
    if (!session || interface_number != 0 || !dev_handle->claimed)
        return LIBUSB_ERROR_NOT_FOUND;
    session->save();
    session->unlock();
    dev_handle->claimed = false;
    return LIBUSB_SUCCESS;
}

int libusb_set_interface_alt_setting(libusb_device_handle *dev_handle, int interface_number,
                                     int alternate_setting)
{
    if (!session || session->bootloader.leftBus())
        return LIBUSB_ERROR_NO_DEVICE;
    if (interface_number != 0 || !dev_handle->claimed || alternate_setting < 0 ||
        alternate_setting >= emu::kAltCount)
        return LIBUSB_ERROR_NOT_FOUND;
    session->bootloader.selectAlt(alternate_setting);
    session->state.traceLine("alt " + std::to_string(alternate_setting));
    return LIBUSB_SUCCESS;
}

int libusb_reset_device(libusb_device_handle *)
{
    if (!session || session->bootloader.leftBus())
        return LIBUSB_ERROR_NOT_FOUND;
    // A bus reset puts the boot loader back into dfuIDLE; it stays in DFU mode.
    session->state.dfuState = emu::dfuIDLE;
    session->state.dfuStatus = emu::OK;
    session->state.runtimeDirty = true;
    return LIBUSB_SUCCESS;
}

int libusb_control_transfer(libusb_device_handle *, uint8_t request_type, uint8_t bRequest,
                            uint16_t wValue, uint16_t wIndex, unsigned char *data, uint16_t wLength,
                            unsigned int)
{
    if (!session || session->bootloader.leftBus())
        return LIBUSB_ERROR_NO_DEVICE;
    emu::DeviceState &state = session->state;
    if (state.realisticTiming)
        std::this_thread::sleep_for(kRealisticTransferTime);

    int result = LIBUSB_ERROR_PIPE;
    if (request_type == kStandardIn && bRequest == kGetDescriptorRequest) {
        const auto raw = emu::rawDescriptor(uint8_t(wValue >> 8), uint8_t(wValue), state.serial);
        if (!raw.empty()) {
            result = std::min<int>(wLength, int(raw.size()));
            std::copy_n(raw.begin(), result, data);
        }
    } else if (request_type == kStandardIn && bRequest == kGetStatusRequest && wLength >= 2) {
        data[0] = 0;
        data[1] = 0;
        result = 2;
    } else if (request_type == kStandardIn && bRequest == kGetConfigurationRequest &&
               wLength >= 1) {
        data[0] = 1;
        result = 1;
    } else if ((request_type & LIBUSB_REQUEST_TYPE_CLASS) && wIndex == 0) {
        if (!ensureMemory())
            return LIBUSB_ERROR_IO;
        result = session->bootloader.classRequest(request_type, bRequest, wValue, data, wLength);
    }

    if (state.trace) {
        state.traceLine("ctrl " + hex(request_type, 2) + " " + hex(bRequest, 2) + " " +
                        hex(wValue, 4) + " " + hex(wIndex, 4) + " " + std::to_string(wLength) +
                        " -> " + std::to_string(result) + " state " +
                        std::to_string(state.dfuState) + " status " +
                        std::to_string(state.dfuStatus));
    }
    if (session->bootloader.leftBus() || emu::nowMs() - session->lastSaveMs >= kSaveIntervalMs)
        session->save();
    return result;
}

} // extern "C"

// A tool that gives up with exit() never closes the device: what it wrote is kept all the same.
__attribute__((destructor)) static void saveAtExit()
{
    if (session)
        session->save();
}
