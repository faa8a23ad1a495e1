#pragma once

#include <QMetaType>

// Why a verification gave no verdict (the worker's sig_FwUploadFailed).
enum class ReadBackProblem
{
    DeviceNotRead = 0,  // the tool failed, was ended, or read less than the image
    NoSpaceForFile = 1, // the temporary folder is too full for the read-back file
};

Q_DECLARE_METATYPE(ReadBackProblem)
