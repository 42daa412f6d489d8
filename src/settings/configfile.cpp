#include "configfile.h"

#include <QSettings>
#include <QStringList>

#include "paths.h"

namespace {
constexpr const char* kBackupKey = "backup/path";
}  // namespace

QString SettingsFilePath() { return QString::fromStdString(MakeProgramPath(".\\config.ini")); }

QString ReadBackupFolder(const QString& settingsFile) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    if (!settings.contains(kBackupKey)) return QString::fromStdString(MakeProgramPath(".\\backup"));
    const QVariant value = settings.value(kBackupKey);
    // An unquoted value with commas in a hand-edited file reads as a list.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool WriteBackupFolder(const QString& settingsFile, const QString& folder) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(kBackupKey, folder);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
