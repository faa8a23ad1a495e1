// Stands in for dfu-util in the identity, discovery and memory tests. Set through the environment:
//   IDENTITY_FAKE_RECORD     file to which every run appends its arguments: one line, tab-separated
//   IDENTITY_FAKE_STDOUT     text every run prints on standard output
//   IDENTITY_FAKE_STDERR     text every run prints on standard error
//   IDENTITY_FAKE_OTP        file whose bytes an upload from 0x1FFF7800 returns
//   IDENTITY_FAKE_FLASH      file whose bytes an upload from 0x08000000 returns
//   IDENTITY_FAKE_FAIL       comma-separated operations that fail: list, otp, flash, download
//   IDENTITY_FAKE_EXIT_CODE  exit code of a failing operation (default 1)
// An upload writes at most the requested number of bytes of its source into the file after "-U",
// as a device returns the head of its memory; without a source it writes nothing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string argumentAfter(const std::vector<std::string> &arguments, const std::string &option)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == option)
            return arguments[i + 1];
    return "";
}

bool contains(const std::vector<std::string> &arguments, const std::string &option)
{
    for (const std::string &argument : arguments)
        if (argument == option)
            return true;
    return false;
}

std::string operationOf(const std::vector<std::string> &arguments)
{
    if (contains(arguments, "-l"))
        return "list";
    if (contains(arguments, "-D"))
        return "download";
    const std::string address = argumentAfter(arguments, "-s");
    if (address.rfind("0x1FFF7800:", 0) == 0)
        return "otp";
    if (address.rfind("0x08000000:", 0) == 0)
        return "flash";
    return "other";
}

bool fails(const std::string &operation)
{
    const std::string list = "," + environment("IDENTITY_FAKE_FAIL") + ",";
    return list.find("," + operation + ",") != std::string::npos;
}

void record(const std::vector<std::string> &arguments)
{
    const std::string path = environment("IDENTITY_FAKE_RECORD");
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::app);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        out << (i ? "\t" : "") << arguments[i];
    out << '\n';
}

int upload(const std::vector<std::string> &arguments, const std::string &sourceVariable)
{
    const std::string source = environment(sourceVariable.c_str());
    const std::string target = argumentAfter(arguments, "-U");
    if (source.empty() || target.empty())
        return 0;
    std::ifstream in(source, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string address = argumentAfter(arguments, "-s");
    const std::size_t requested =
        std::strtoul(address.substr(address.find(':') + 1).c_str(), nullptr, 10);
    if (bytes.size() > requested)
        bytes.resize(requested);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return out ? 0 : 74;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    record(arguments);
    std::fputs(environment("IDENTITY_FAKE_STDOUT").c_str(), stdout);
    std::fflush(stdout);
    std::fputs(environment("IDENTITY_FAKE_STDERR").c_str(), stderr);

    const std::string operation = operationOf(arguments);
    if (fails(operation)) {
        const std::string code = environment("IDENTITY_FAKE_EXIT_CODE");
        return code.empty() ? 1 : std::atoi(code.c_str());
    }
    if (operation == "otp")
        return upload(arguments, "IDENTITY_FAKE_OTP");
    if (operation == "flash" && contains(arguments, "-U"))
        return upload(arguments, "IDENTITY_FAKE_FLASH");
    return 0;
}
