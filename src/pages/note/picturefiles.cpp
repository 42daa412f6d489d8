/*
 * Brings picture bytes in from a path and writes them out again as files in a folder, through free
 * functions that keep no state between calls. Writing cuts the given name down to a bare file
 * name, then tries numbered variants of it until one already holds the same bytes or can be newly
 * created. An empty string stands for failure or an unknown format in the functions that return
 * text.
 */
#include "picturefiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

PictureRead ReadPictureFile(const QString& path, QByteArray& bytes) {
    std::string read;
    const PictureRead result = ReadPictureFileBytes(QFile::encodeName(path).toStdString(), read);
    if (result == PictureRead::Ok) bytes = QByteArray(read.data(), static_cast<qsizetype>(read.size()));
    return result;
}

QString PlainFileName(const QString& text) {
    QString name = text;
    name.remove(QChar(0));
    // Both separators count, whatever system wrote the name; a drive colon ends a folder part too.
    const qsizetype cut = std::max({name.lastIndexOf('/'), name.lastIndexOf('\\'), name.lastIndexOf(':')});
    // With no separator each search gives -1, so the cut starts at 0 and keeps the whole name;
    // "C:x.png" has its colon at 1 and gives "x.png".
    name = name.mid(cut + 1);
    if (name == "." || name == "..") return {};
    return name;
}

QString PictureSuffix(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QString format = QString::fromLatin1(QImageReader::imageFormat(&buffer)).toLower();
    if (format == "jpeg") format = "jpg";
    return format;
}

namespace {

bool HoldsBytes(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != bytes.size()) return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

}  // namespace

QString WriteAttachmentCopy(const QString& folder, const QString& fileName, const QByteArray& bytes) {
    const QString plain = PlainFileName(fileName);
    if (plain.isEmpty()) return {};
    QDir().mkpath(folder);
    const QDir dir(folder);
    for (int number = 1; number <= 1000; ++number) {
        const QString path = dir.absoluteFilePath(QString::fromStdString(NumberedFileName(plain.toStdString(), number)));
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            if (HoldsBytes(path, bytes)) return path;
            continue;
        }
        // NewOnly: never follow or replace whatever appeared at the path in the meantime.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Losing the name to another file since the check above moves on to the next number; a
            // failure with nothing at the path ends the search, since another number would not
            // help.
            if (QFileInfo::exists(path)) continue;
            return {};
        }
        const bool written = file.write(bytes) == bytes.size();
        file.close();
        if (written) return path;
        // A partial copy left behind would hold other bytes and use up this number on later calls.
        file.remove();
        return {};
    }
    return {};
}
