#include "configfile.h"

#include <QSettings>
#include <QStringList>

#include <cstdlib>

#include "paths.h"

namespace {
constexpr const char* kBackupKey = "backup/path";
constexpr const char* kStoreKey = "store/location";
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

std::string StoreLocation(const QString& settingsFile) {
    if (const char* env = std::getenv("VELUMARK_STORE"); env && *env) return env;
    QSettings settings(settingsFile, QSettings::IniFormat);
    const QVariant value = settings.value(kStoreKey);
    // A connection text with commas reads as a list, as any unquoted value does.
    const QString location =
        value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
    if (!location.trimmed().isEmpty()) return location.toStdString();
    return MakeProgramPath("velumark.db");
}
