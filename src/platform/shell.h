// What the program asks of the desktop: opening paths and addresses, folder tests, its own file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QByteArray>
#include <QUrl>
#include <memory>
#include <string>

#include "registration.h"  // RepairResult

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a file with its program, a folder in the file manager, an address in the browser
    // or a mail link in the mail program. The result is only advisory.
    virtual bool Open(const QString& pathOrAddress) = 0;
    // Opens a recorded path with its program (a folder in the file manager). The path is the
    // store's bytes, which on Linux need not be UTF-8: they reach the desktop unchanged.
    virtual bool OpenPath(const std::string& path) = 0;
    virtual bool IsExistingFolder(const QString& path) = 0;
    // The running program file's full path.
    virtual QString ProgramFile() = 0;
    // Registers the program with the desktop again so the file managers can start it for a
    // file or folder. On FileNotWritten `failedFile` names the file that could not be written.
    virtual RepairResult RepairIntegration(QString& failedFile) = 0;
};

Shell& shell();
// The program's icon as PNG bytes (64x64), as the window shows it.
QByteArray ProgramIcon();
std::unique_ptr<Shell> installShell(std::unique_ptr<Shell> s);

class QtShell : public Shell {
public:
    bool Open(const QString& pathOrAddress) override;
    bool OpenPath(const std::string& path) override;
    bool IsExistingFolder(const QString& path) override;
    QString ProgramFile() override;
    RepairResult RepairIntegration(QString& failedFile) override;
};

// Conversions at the boundary between the store's UTF-8 texts and the widgets' QStrings.
inline QString fromStore(const std::string& text) { return QString::fromStdString(text); }
inline std::string toStore(const QString& text) { return text.toStdString(); }

// A recorded path kept in a list row: the row shows a decoded form, and keeps the path's bytes
// under this role, which is what every action on the row uses.
inline constexpr int kPathBytesRole = Qt::UserRole + 1;
inline QByteArray pathBytes(const std::string& path) { return QByteArray(path.data(), static_cast<qsizetype>(path.size())); }
inline std::string pathOfBytes(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<size_t>(bytes.size())); }

// The file: URL of a local path from its bytes, percent-encoded as they are: a name in GBK or
// Latin-1 keeps its bytes instead of becoming replacement characters.
QUrl LocalFileUrl(const std::string& path);
