#pragma once

#include <QString>

// What the GUI thread asks the worker to do with a device.
enum class WorkerRequest
{
    None = 0,
    Download = 1,
    UploadVerify = 2
};

// The request in words, for the log: "download", "verification", "no".
QString requestName(WorkerRequest request);
