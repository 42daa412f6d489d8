#include "shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
std::unique_ptr<Shell>& current() {
    static std::unique_ptr<Shell> s = std::make_unique<QtShell>();
    return s;
}
}  // namespace

Shell& shell() { return *current(); }

std::unique_ptr<Shell> installShell(std::unique_ptr<Shell> s) {
    std::swap(current(), s);
    return s;
}

bool QtShell::Open(const QString& pathOrAddress) {
    if (pathOrAddress.isEmpty()) return false;
    const QUrl url(pathOrAddress);
    // Addresses with a scheme (http:, mailto:) open as they are; everything else is a local path.
    const bool isAddress = url.isValid() && url.scheme().size() > 1 && !QFileInfo::exists(pathOrAddress);
    return QDesktopServices::openUrl(isAddress ? url : QUrl::fromLocalFile(pathOrAddress));
}

bool QtShell::IsExistingFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString QtShell::ProgramFile() {
    const QString file = QCoreApplication::applicationFilePath();
    return file;
}
