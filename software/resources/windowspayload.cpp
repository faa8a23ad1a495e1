// The Windows program carries its payload as a binary resource file in its Windows resources
// (RCDATA "PAYLOAD"); this registers it with Qt's resource system before main() runs, as the
// compiled-in resource data registers itself in the other builds. The data stays mapped for the
// life of the process, as the registration needs.
#include <QResource>

#include <windows.h>

namespace {

struct PayloadRegistration
{
    PayloadRegistration()
    {
        HRSRC info = FindResourceW(nullptr, L"PAYLOAD", MAKEINTRESOURCEW(10)); // RT_RCDATA
        HGLOBAL handle = info ? LoadResource(nullptr, info) : nullptr;
        const void *data = handle ? LockResource(handle) : nullptr;
        if (data)
            QResource::registerResource(static_cast<const uchar *>(data));
    }
};

const PayloadRegistration registration;

} // namespace
