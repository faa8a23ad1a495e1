#pragma once

#include "payload/workdir.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Copies the listed resources from ":resources" into the work directory. With strict, the
// result says whether every copy succeeded; otherwise it is true. Without a work directory it
// logs why and returns false.
bool extractPayload(const QList<PayloadFile> &ids, bool strict);

// The copies into an existing directory; extractPayload uses it with the process's work
// directory.
bool extractPayloadInto(const QString &directory, const QList<PayloadFile> &ids, bool strict);

// The bytes of a carried file as the program carries it (not its extracted copy); empty when
// the payload has no such file.
QByteArray carriedFileBytes(PayloadFile id);

// "<work dir>/<tool name>"
QString dfuToolPath();

// Adds execute permission for user, group and others to an existing file.
bool makeExecutable(const QString &path);
