// What registers the program with the desktop: the files written for the Linux desktops and
// the file managers (their texts, and the App Paths value written on Windows, come from
// registration.h, without Qt). Pure functions apart from WriteIntegrationFiles.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "registration.h"

// The per-user data folder: $XDG_DATA_HOME when it holds an absolute path, otherwise
// ~/.local/share (an empty or relative value is to be ignored); the store library's rule.
QString DataHomeFolder(const QString& xdgDataHome, const QString& home);

struct IntegrationFile {
    QString path;
    QByteArray content;
    bool executable = false;  // the file manager runs or trusts it only with its run bits
    QString linkTarget = {};  // when set, the file is a symbolic link to this path (no content)
};

// Where the per-user entries start a program whose path holds "%" from: a link to it.
QString LauncherLink(const QString& dataHome);

// The files under `dataHome` that connect `program` to the desktop for one user: the icon
// (`icon`, a 64x64 PNG) in the hicolor theme, the desktop entry, a Dolphin service menu, a
// Nautilus script and a Nemo action, each starting `program` with the chosen file or folder and
// showing the icon. A program path holding "%" is started through LauncherLink, made first.
std::vector<IntegrationFile> IntegrationFiles(const QString& dataHome, const QString& program, const QByteArray& icon);

// The system-wide files an installed program carries under `shareFolder` (such as /usr/share):
// the desktop entry, the Dolphin service menu and the Nemo action, starting `command` (the
// program's name, found on the search path) with the same texts as the per-user files.
std::vector<IntegrationFile> InstalledMenuFiles(const QString& shareFolder, const QString& command);

// Writes the files in order, each whole or not at all, creating their folders. Stops at the
// first one that cannot be written and names it in `failedFile`.
bool WriteIntegrationFiles(const std::vector<IntegrationFile>& files, QString& failedFile);
