#include "backup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>
#include <set>

#include "db.h"
#include "paths.h"
#include "query.h"
#include "shell.h"
#include "state.h"

namespace {

constexpr const char* kBackupKey = "backup/path";

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool IsSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }
#else
constexpr char kSeparator = '/';
bool IsSeparator(QChar c) { return c == QLatin1Char('/'); }
#endif

QString StoreFilePath() { return fromStore(MakeProgramPath(".\\velumark.db")); }

// Copies what is left of `in` to `out`; on failure `reason` holds the failing side's text.
bool CopyBytes(QFile& in, QFileDevice& out, QString& reason) {
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1 << 16);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            reason = in.errorString();
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            reason = out.errorString();
            return false;
        }
    }
    return true;
}

// `source` copied beside `target` and renamed over it, so the target is either the old file or
// the whole new one, never a half-copied store.
bool ReplaceFile(const QString& source, const QString& target, QString& reason) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = in.errorString();
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        reason = out.errorString();
        return false;
    }
    if (!CopyBytes(in, out, reason)) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        reason = out.errorString();
        return false;
    }
    return true;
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
    return folder + QLatin1Char(kSeparator) + BackupFileName(timeText);
}

bool BackupStore(const QString& storeFile, const QString& folder, const QString& target, QString& reason) {
    // Only the last level: a folder whose parent is missing fails at the copy.
    if (!QDir(folder).exists()) QDir().mkdir(folder);
    QFile in(storeFile);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = in.errorString();
        return false;
    }
    // NewOnly creates the file or fails, in one step: an existing backup is never replaced.
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        reason = out.errorString();
        return false;
    }
    if (!CopyBytes(in, out, reason)) {
        out.remove();
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        reason = out.errorString();
        out.remove();
        return false;
    }
    return true;
}

bool IsStoreFile(const QString& file, QString& reason) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(toStore(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        reason = db ? fromStore(sqlite3_errmsg(db)) : QStringLiteral("无法打开文件");
        sqlite3_close(db);
        return false;
    }
    QueryRows tables;
    std::string error;
    const int rc = CollectRows(db, "SELECT lower(name) FROM sqlite_master WHERE type = 'table'", {}, tables, &error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        reason = fromStore(error);
        return false;
    }
    const std::set<std::string> present(tables.values.begin(), tables.values.end());
    QStringList missing;
    for (const char* table : {"file_info", "file_note", "item_info", "file_log", "item_template"})
        if (!present.count(table)) missing << QString::fromLatin1(table);
    if (!missing.isEmpty()) {
        reason = QStringLiteral("不是Velumark的数据文件，缺少数据表：") + missing.join(QStringLiteral(", "));
        return false;
    }
    return true;
}

bool RestoreStore(const QString& source, QString& reason) {
    if (!IsStoreFile(source, reason)) return false;

    const QString storeFile = StoreFilePath();
    // Nothing may keep the old connection: its cached pages belong to the replaced file.
    g_itemCache.Detach();
    CloseStore();

    const bool replaced = ReplaceFile(source, storeFile, reason);
    if (replaced) {
        // A journal left by the replaced file would be played into the restored one.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) QFile::remove(storeFile + QLatin1String(suffix));
    }

    // Opened again whatever happened: after a failed copy the old store is still there.
    std::string error;
    if (!OpenStore(error)) {
        if (replaced) reason = fromStore(error);
        return false;
    }
    // A backup from an older version gets the columns the pages write.
    UpgradeSchema();
    g_itemCache.Attach(g_currentPath);
    // The restored file numbers its note sets its own way; an id of the replaced file would
    // put the next saved item into another path's notes.
    g_currentNoteId = NoteIdOfPath(g_currentPath);
    return replaced;
}
