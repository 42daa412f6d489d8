/*
 * Reads and writes the settings that config.ini keeps and applies two of them to a Store. Each
 * function opens its own QSettings on the path it is given, so no state is kept between calls and
 * a later read sees what an earlier write stored. Reads turn a missing key into a default; the two
 * writers sync before they report success. The Use functions read a setting and hand the result to
 * the store, so they have to be called again after the file changes.
 */
#include "configfile.h"

#include <QSettings>
#include <QStringList>

#include <cstdlib>

#include "paths.h"
#include "store.h"

namespace {
constexpr const char* kBackupKey = "backup/path";
constexpr const char* kStoreKey = "store/location";
constexpr const char* kSharedRootsGroup = "shared roots";
constexpr const char* kCommentAttributeKey = "interop/xattr";

// A value as the user wrote it: an unquoted value with commas reads as a list.
QString PlainValue(const QVariant& value) {
    // QSettings splits an unquoted INI value at its commas: /data/a,b arrives as the list
    // "/data/a", "b" and is joined back to /data/a,b. A plain toString() on such a list would give
    // an empty string.
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
}
}  // namespace

QString SettingsFilePath() { return QString::fromStdString(SettingsFile()); }

QString ReadBackupFolder(const QString& settingsFile) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    if (!settings.contains(kBackupKey)) return QString::fromStdString(MakeProgramPath(".\\backup"));
    return PlainValue(settings.value(kBackupKey));
}

bool WriteBackupFolder(const QString& settingsFile, const QString& folder) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(kBackupKey, folder);
    // setValue only changes memory. Without the sync, status() could not yet tell of a failed
    // write to the disk.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::string StoreLocation(const QString& settingsFile) {
    // A variable that is set but empty counts as unset and falls through to the file.
    if (const char* env = std::getenv("VELUMARK_STORE"); env && *env) return env;
    QSettings settings(settingsFile, QSettings::IniFormat);
    const QString location = PlainValue(settings.value(kStoreKey));
    // The trim serves the test alone: a value of blanks falls back to velumark.db, while any other
    // value is returned with its spaces kept.
    if (!location.trimmed().isEmpty()) return location.toStdString();
    return MakeProgramPath("velumark.db");
}

SharedRoots ReadSharedRoots(const QString& settingsFile, std::vector<std::string>* problems) {
    SharedRoots roots;
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.beginGroup(kSharedRootsGroup);
    // In the order of their names (QSettings sorts); of two roots on one folder the first is used.
    for (const QString& key : settings.allKeys()) {
        std::string why;
        // The folder is trimmed but the root's name is passed as it stands. A refused root does
        // not stop the loop, and with a null `problems` its reason is dropped.
        if (!roots.Add(key.toStdString(), PlainValue(settings.value(key)).trimmed().toStdString(), &why) && problems)
            problems->push_back(why);
    }
    return roots;
}

void UseSharedRoots(Store& store, const QString& settingsFile, std::vector<std::string>* problems) {
    if (store.engine() != StoreEngine::Postgres) return;
    store.SetSharedRoots(ReadSharedRoots(settingsFile, problems));
}

bool ReadCommentAttributeSetting(const QString& settingsFile) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    // Just "1", with or without spaces around it, switches this on; "true" or "yes" reads as off.
    return PlainValue(settings.value(kCommentAttributeKey)).trimmed() == QLatin1String("1");
}

bool WriteCommentAttributeSetting(const QString& settingsFile, bool on) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(kCommentAttributeKey, on ? 1 : 0);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void UseCommentAttributeSetting(Store& store, const QString& settingsFile) {
    store.SetWritesCommentAttributes(ReadCommentAttributeSetting(settingsFile));
}
