/*
 * Reads the connected device's OTP area and the head of its flash by having the tool upload each
 * into a file in the work directory and parsing that file. The OTP result decides whether a read
 * counts as successful; the firmware head is read only after it and cannot change the exit code.
 * Both OTP readers use the same file, so each run replaces what the previous one left.
 */
#include "dfu/devicereading.h"

#include "dfu/dfurunner.h"
#include "dfu/memoryoperations.h"
#include "identity/otpinfo.h"
#include "payload/textfile.h"
#include "payload/workdir.h"

#include <QDebug>

namespace {

DfuResult uploadOtpArea(DfuRunner &runner, const QString &otpPath)
{
    // An old file must not survive here, or its bytes could pass for those of the device connected
    // now.
    removeExistingFile(otpPath);
    return runner.run(upload_OTP, {otpPath});
}

} // namespace

DfuResult readIdentityArea(DfuRunner &runner, QByteArray &area)
{
    const QString otpPath = workDirFilePath(uploadedOtpFileName);
    const DfuResult result = uploadOtpArea(runner, otpPath);
    area = result.exitCode == 0 ? readFileBytes(otpPath) : QByteArray();
    return result;
}

DfuResult readDeviceInfo(DfuRunner &runner, DeviceInfo &info, QByteArray *identityArea)
{
    const QString otpPath = workDirFilePath(uploadedOtpFileName);
    DfuResult result = uploadOtpArea(runner, otpPath);
    if (result.exitCode != 0)
        return result;
    if (identityArea)
        *identityArea = readFileBytes(otpPath);

    info.otp = readOtpInfo(otpPath);
    if (info.otp.blank)
        qInfo().noquote() << result.output << "OTP is blank.\n";
    // Set for a blank OTP area too: valid says that the area was read, not that it holds an
    // identity.
    info.valid = true;
    info.device_type = info.otp.product.type;
    qInfo() << info.otp.toString();

    info.fw = readDeviceFwInfo(runner);
    if (info.fw.product == info.otp.product) {
        info.FW_revision = info.fw.revision;
        qInfo() << info;
        qInfo() << info.fw;
        return result;
    }

    // A mismatch still returns exit code 0. The explanation is appended to the output, FW_revision
    // is left as it was, and only the firmware record is marked invalid.
    result.output += QStringLiteral("FW assumed invalid because of product type mismatch.") +
                     QStringLiteral("\nOTP contains") + info.otp.product.toString() +
                     QStringLiteral("\nwhereas FW contains\n") + info.fw.toString();
    qInfo().noquote() << result.output;
    info.fw.valid = false;
    return result;
}

FW_Info readDeviceFwInfo(DfuRunner &runner)
{
    // Removed first, so that a run that writes nothing leaves no earlier device's head behind.
    const QString target = workDirFilePath(uploadedFwInfoFileName);
    removeExistingFile(target);
    if (runner.run(upload_FW_info, {target}).exitCode != 0)
        return FW_Info();
    return readFwInfo(target);
}
