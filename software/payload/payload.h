#pragma once

#include "payload/workdir.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

// Copies the listed resources from ":resources" into the work directory. With strict, the
// result says whether every copy succeeded; otherwise it is true.
bool extractPayload(const QList<PayloadFile> &ids, bool strict);

// The same into another directory; extractPayload uses it with the process's work directory.
bool extractPayloadInto(const QTemporaryDir &directory, const QList<PayloadFile> &ids, bool strict);

// "<work dir>/<tool name>"
QString dfuToolPath();

// Adds execute permission for user, group and others to an existing file.
bool makeExecutable(const QString &path);
