// Writes firmware images (raw and DfuSe) and OTP areas for the product, for the payload, the
// simulator's prepared devices and the tests.
//
// Firmware information block, at --info-offset in the raw image (little-endian):
//   0   4  begin marker 12 47 23 01
//   4   1  product type, 5 3 further identity bytes
//   8  32  name, 40 32 revision (NUL-terminated text fields)
//   72 + 64*i  32 key, 104 + 64*i 32 value of detail i
//   72 + 64*n   4  end marker 13 47 23 01
// OTP identity block, 16 bytes at a multiple of 16 in the 512-byte area:
//   0 4 marker 11 47 23 01, 4 type, 5 3 further bytes, 8 8 rest
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns command-line options into up to three byte images and writes each to its own file. main
// fills one Options object and hands it to buildOtp and buildFirmware; the firmware image is built
// once, then written raw and also wrapped by buildDfuSe, so both files carry the same payload
// bytes. Nothing random goes in, so equal options give equal files. Wrong input ends the process
// through fail, possibly after an earlier output has been written.
constexpr std::uint8_t kFwBeginMarker[4] = {0x12, 0x47, 0x23, 0x01};
constexpr std::uint8_t kFwEndMarker[4] = {0x13, 0x47, 0x23, 0x01};
constexpr std::uint8_t kOtpMarker[4] = {0x11, 0x47, 0x23, 0x01};
constexpr std::size_t kTextField = 32;
constexpr std::size_t kOtpAreaSize = 512;
constexpr std::uint32_t kFlashBase = 0x08000000;

// The defaults describe a complete image and a programmed OTP block, so a call needs no more than
// an output path. An empty path means that output is not wanted. details starts empty and gets its
// defaults in main.
struct Options
{
    std::string binPath, dfuPath, otpPath;
    std::size_t size = 403300;
    int type = 140;
    std::uint8_t extra[3] = {0xFF, 0xFF, 0xFF};
    std::string name = "Velmora K20 firmware";
    std::string revision = "2.4.1";
    std::vector<std::pair<std::string, std::string>> details;
    bool info = true;
    std::size_t infoOffset = 392; // right after the Cortex-M4 vector table
    std::uint32_t seed = 0x5EED1234;
    bool otpBlank = false;
    std::size_t otpOffset = 0;
    int otpType = 140;
    std::uint8_t otpExtra[3] = {0xFF, 0xFF, 0xFF};
};

// Status 2 stands for bad arguments and write errors alike. The noreturn mark lets callers carry
// on without an else branch after a failed check.
[[noreturn]] void fail(const std::string &text)
{
    std::fprintf(stderr, "imagebuilder: %s\n", text.c_str());
    std::exit(2);
}

// Base 0 makes strtoul choose the base from the prefix: 0x200 reads as 512, but 010 as octal 8.
// Leftover characters are refused, as in 12k; empty text needs its own test because it leaves
// nothing over.
unsigned long number(const std::string &text)
{
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0')
        fail("not a number: " + text);
    return value;
}

// The fields are hexadecimal: 10,0,ff gives 16, 0 and 255. They are read into wider variables
// first so that 100 (256) is refused instead of being cut to a byte.
void parseExtra(const std::string &text, std::uint8_t (&out)[3])
{
    unsigned a = 0, b = 0, c = 0;
    if (std::sscanf(text.c_str(), "%x,%x,%x", &a, &b, &c) != 3 || a > 255 || b > 255 || c > 255)
        fail("further bytes must read like ff,ff,ff: " + text);
    out[0] = std::uint8_t(a);
    out[1] = std::uint8_t(b);
    out[2] = std::uint8_t(c);
}

// Writes the characters and one NUL but leaves the rest of the 32-byte field as it was, so the
// caller must have zeroed the field and checked that it lies inside data.
void putText(Bytes &data, std::size_t offset, const std::string &text)
{
    if (text.size() >= kTextField)
        fail("text longer than 31 characters: " + text);
    std::memcpy(&data[offset], text.data(), text.size());
    data[offset + text.size()] = 0;
}

// Overwrites four existing bytes, so data must already reach offset + 4; appendLe is the
// counterpart that grows the vector.
void putLe32(Bytes &data, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = std::uint8_t(value >> (8 * i));
}

void appendLe(Bytes &data, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data.push_back(std::uint8_t(value >> (8 * i)));
}

Bytes buildFirmware(const Options &o)
{
    Bytes image(o.size);
    // A plausible vector table (initial stack pointer, then Thumb handler addresses) ahead of the
    // information block, deterministic filler behind it.
    std::uint32_t state = o.seed;
    // A linear congruential generator that relies on unsigned 32-bit wraparound. The top byte is
    // used because the low bits of such a generator repeat after short periods.
    for (std::size_t i = 0; i < image.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        image[i] = std::uint8_t(state >> 24);
    }
    // The table stops at the information block or the image's end, whichever comes first: 98 words
    // for offset 392. The second entry (i = 4) becomes 0x080001E1; the odd constant keeps bit 0
    // set, which marks Thumb code.
    for (std::size_t i = 0; i + 4 <= std::min<std::size_t>(o.infoOffset, image.size()); i += 4)
        putLe32(image, i, i == 0 ? 0x20020000u : kFlashBase + 0x1C1 + 8 * std::uint32_t(i));
    if (!o.info)
        return image;

    // The four default details give 72 + 256 + 4 = 332 bytes, so at offset 392 the image needs at
    // least 724. This check covers the writes below, which test no bounds themselves.
    const std::size_t blockSize = 72 + 64 * o.details.size() + 4;
    if (o.infoOffset + blockSize > image.size())
        fail("image too small for the information block");
    const std::size_t at = o.infoOffset;
    // Clears the filler first, since putText does not pad its fields.
    std::fill(image.begin() + long(at), image.begin() + long(at + blockSize), 0);
    std::memcpy(&image[at], kFwBeginMarker, 4);
    image[at + 4] = std::uint8_t(o.type);
    std::memcpy(&image[at + 5], o.extra, 3);
    putText(image, at + 8, o.name);
    putText(image, at + 40, o.revision);
    for (std::size_t i = 0; i < o.details.size(); ++i) {
        putText(image, at + 72 + 64 * i, o.details[i].first);
        putText(image, at + 104 + 64 * i, o.details[i].second);
    }
    std::memcpy(&image[at + 72 + 64 * o.details.size()], kFwEndMarker, 4);
    return image;
}

// CRC-32 in bit-reflected form. The term 0u - (crc & 1u) is all ones when the bit shifted out is 1
// and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t dfuCrc(const Bytes &data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc; // the DFU suffix stores it without the final inversion
}

// One target (alternate setting 0), one element at the start of flash, DFU suffix for 0483:df11.
Bytes buildDfuSe(const Bytes &image)
{
    Bytes file;
    const char prefix[] = "DfuSe";
    file.insert(file.end(), prefix, prefix + 5);
    file.push_back(0x01);
    appendLe(file, 0, 4); // image size, patched below
    file.push_back(1);    // targets

    const char target[] = "Target";
    file.insert(file.end(), target, target + 6);
    file.push_back(0); // alternate setting
    // Non-zero marks the name as used. The name field takes 255 bytes whatever the text's length,
    // hence the zero padding.
    appendLe(file, 1, 4);
    std::string name = "ST...";
    name.resize(255, '\0');
    file.insert(file.end(), name.begin(), name.end());
    // Counts the element's 8-byte header (address and length) with the data, but not the target
    // prefix. The 1 after it is the number of elements.
    appendLe(file, std::uint32_t(8 + image.size()), 4);
    appendLe(file, 1, 4);

    appendLe(file, kFlashBase, 4);
    appendLe(file, std::uint32_t(image.size()), 4);
    file.insert(file.end(), image.begin(), image.end());

    const std::uint32_t total = std::uint32_t(file.size() + 16);
    // Must happen before the CRC is taken, because the CRC covers the prefix too.
    putLe32(file, 6, total);
    appendLe(file, 0xFFFF, 2); // any device release
    appendLe(file, 0xDF11, 2);
    appendLe(file, 0x0483, 2);
    appendLe(file, 0x011A, 2);
    file.push_back('U');
    file.push_back('F');
    file.push_back('D');
    file.push_back(16);
    // The argument is computed before appendLe grows the vector, so the CRC covers everything up
    // to here but not itself.
    appendLe(file, dfuCrc(file), 4);
    return file;
}

Bytes buildOtp(const Options &o)
{
    Bytes area(kOtpAreaSize, 0xFF);
    if (o.otpBlank)
        return area;
    // The last block that fits starts at 496, as 496 + 16 = 512.
    if (o.otpOffset % 16 != 0 || o.otpOffset + 16 > kOtpAreaSize)
        fail("OTP block offset must be a multiple of 16 up to 496");
    std::memcpy(&area[o.otpOffset], kOtpMarker, 4);
    area[o.otpOffset + 4] = std::uint8_t(o.otpType);
    std::memcpy(&area[o.otpOffset + 5], o.otpExtra, 3);
    for (int i = 0; i < 8; ++i)
        area[o.otpOffset + 8 + i] = std::uint8_t(0x30 + i);
    return area;
}

void writeFile(const std::string &path, const Bytes &data)
{
    // A failed open leaves the stream in a failed state in which write does nothing, so one test
    // afterwards reports both cases.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    if (!out)
        fail("cannot write " + path);
}

void usage()
{
    std::puts(
        "usage: imagebuilder [--bin FILE] [--dfu FILE] [--size N] [--type N] [--extra ff,ff,ff]\n"
        "                    [--name TEXT] [--revision TEXT] [--detail KEY=VALUE]...\n"
        "                    [--no-info] [--info-offset N] [--seed N]\n"
        "       imagebuilder --otp FILE [--otp-blank] [--otp-type N] [--otp-extra ff,ff,ff]\n"
        "                    [--otp-offset N]");
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    bool detailsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it; a value that
        // looks like an option is still consumed as a value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--bin")
            o.binPath = value();
        else if (arg == "--dfu")
            o.dfuPath = value();
        else if (arg == "--otp")
            o.otpPath = value();
        else if (arg == "--size")
            o.size = number(value());
        else if (arg == "--type")
            o.type = int(number(value()));
        else if (arg == "--extra")
            parseExtra(value(), o.extra);
        else if (arg == "--name")
            o.name = value();
        else if (arg == "--revision")
            o.revision = value();
        else if (arg == "--detail") {
            const std::string kv = value();
            // Splits at the first equals sign: A=B=C gives key A and value B=C.
            const auto eq = kv.find('=');
            if (eq == std::string::npos)
                fail("detail must read KEY=VALUE: " + kv);
            o.details.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
            detailsGiven = true;
        } else if (arg == "--no-info")
            o.info = false;
        else if (arg == "--info-offset")
            o.infoOffset = number(value());
        else if (arg == "--seed")
            o.seed = std::uint32_t(number(value()));
        else if (arg == "--otp-blank")
            o.otpBlank = true;
        else if (arg == "--otp-type")
            o.otpType = int(number(value()));
        else if (arg == "--otp-extra")
            parseExtra(value(), o.otpExtra);
        else if (arg == "--otp-offset")
            o.otpOffset = number(value());
        else if (arg == "--help") {
            usage();
            return 0;
        } else {
            usage();
            fail("unknown argument " + arg);
        }
    }
    // A single --detail replaces the whole default list instead of adding to it.
    if (!detailsGiven)
        o.details = {{"Build date", "2026-11-30"},
                     {"Hardware", "K20 main board rev. C"},
                     {"Bootloader", "STM32F4 ROM DFU"},
                     {"Protocol", "3"}};
    if (o.binPath.empty() && o.dfuPath.empty() && o.otpPath.empty()) {
        usage();
        fail("nothing to write");
    }
    if (!o.otpPath.empty())
        writeFile(o.otpPath, buildOtp(o));
    // With --otp alone no firmware is built, so its size and text limits are not checked.
    if (!o.binPath.empty() || !o.dfuPath.empty()) {
        const Bytes image = buildFirmware(o);
        if (!o.binPath.empty())
            writeFile(o.binPath, image);
        if (!o.dfuPath.empty())
            writeFile(o.dfuPath, buildDfuSe(image));
    }
    return 0;
}
