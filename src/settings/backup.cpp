#include "backup.h"

#include <QSettings>
#include <QStringList>

#include "db.h"
#include "paths.h"
#include "query.h"
#include "shell.h"
#include "state.h"
#include "storebackup.h"

namespace {

constexpr const char* kBackupKey = "backup/path";

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool IsSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }
#else
constexpr char kSeparator = '/';
bool IsSeparator(QChar c) { return c == QLatin1Char('/'); }
#endif

// `name` in `folder`, with one separator between them however many the folder ends with.
QString InFolder(QString folder, const QString& name) {
    while (!folder.isEmpty() && IsSeparator(folder.back())) folder.chop(1);
    return folder + QLatin1Char(kSeparator) + name;
}

}  // namespace

QString SettingsFilePath() { return fromStore(MakeProgramPath(".\\config.ini")); }

QString ReadBackupFolder(const QString& settingsFile) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    if (!settings.contains(kBackupKey)) return fromStore(MakeProgramPath(".\\backup"));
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

QString BackupFileName(const std::string& timeText) {
    QString name = fromStore(timeText);
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return name + QStringLiteral(".bk");
}

QString BackupFilePath(QString& folder, const std::string& timeText) {
    while (!folder.isEmpty() && IsSeparator(folder.back())) folder.chop(1);
    return InFolder(folder, BackupFileName(timeText));
}

bool BackupStore(const QString& target, QString& reason) {
    std::string why;
    if (BackupStoreTo(g_db, toStore(target), why)) return true;
    reason = fromStore(why);
    return false;
}

bool IsStoreFile(const QString& file, QString& reason) {
    std::string why;
    if (ValidateStoreFile(toStore(file), why)) return true;
    reason = fromStore(why);
    return false;
}

bool RestoreStore(const QString& source, const QString& backupFolder, QString& reason) {
    if (backupFolder.isEmpty()) {
        // The store as it was must be kept somewhere first; the root of the file system is no place.
        reason = QStringLiteral("备份目录为空，无法保存恢复前的数据");
        return false;
    }
    const QString safetyCopy = InFolder(backupFolder, fromStore(PreRestoreBackupName(CurrentTimeText())));
    std::string why;
    if (!RestoreStoreFrom(g_db, toStore(source), toStore(safetyCopy), why)) {
        reason = fromStore(why);
        return false;
    }
    // The restored file numbers its note sets its own way; an id of the store before would put
    // the next saved item into another path's notes.
    g_currentNoteId = NoteIdOfPath(g_currentPath);
    return true;
}
