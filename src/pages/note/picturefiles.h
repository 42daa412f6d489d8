// Picture files of the note page: reading an imported file within the size limit, and the copies
// of shown pictures in the Attachments folder.
#pragma once

#include <QByteArray>
#include <QString>

#include "filework.h"

// The largest picture file the page takes, in bytes.
constexpr qint64 kPictureLimit = kPictureFileLimit;

// Reads the whole file into `bytes` (ReadPictureFileBytes, which the command line uses too). A file
// over the limit, or one whose size cannot be known in advance (a pipe, a device), is TooLarge;
// `bytes` is untouched unless the result is Ok.
PictureRead ReadPictureFile(const QString& path, QByteArray& bytes);

// The last component of a stored file name, with no folder part left: "a/b\c.png" gives "c.png";
// ".", ".." and a name of separators only give "". Stored names come from any store, so they
// must never steer a write out of the folder they are joined to.
QString PlainFileName(const QString& text);

// The usual file suffix of the picture format in `bytes` ("png", "jpg"), or "" when unknown.
QString PictureSuffix(const QByteArray& bytes);

// Makes sure `folder` holds a file with exactly `bytes`, named `fileName` or, when a file of that
// name holds something else, "name (2).ext", "name (3).ext" and so on. An existing copy with the
// same bytes is reused. Returns its full path, or "" when none could be written.
QString WriteAttachmentCopy(const QString& folder, const QString& fileName, const QByteArray& bytes);
