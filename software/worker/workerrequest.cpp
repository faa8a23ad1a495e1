/*
 * Maps a request to its word for the log; None leaves the switch and gives "no".
 */
#include "worker/workerrequest.h"

QString requestName(WorkerRequest request)
{
    switch (request) {
    case WorkerRequest::Download:
        return QStringLiteral("download");
    case WorkerRequest::UploadVerify:
        return QStringLiteral("verification");
    case WorkerRequest::None:
        break;
    }
    return QStringLiteral("no");
}
