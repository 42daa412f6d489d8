#include "clioutput.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <QJsonDocument>
#include <cstdio>
#include <optional>
#include <vector>

#include "language.h"
#include "messages.h"

namespace {
bool g_quiet = false;

}  // namespace

std::string ShownText(const std::string& text) { return StoreBytes(text); }

bool IsUtf8(std::string_view text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8();
}

void PutText(QJsonObject& object, const QString& key, const std::string& text) {
    object.insert(key, QString::fromStdString(text));
    if (!IsUtf8(text))
        object.insert(key + "_base64",
                      QString::fromLatin1(QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64()));
}

QJsonObject TextObject(const QString& key, const std::string& text) {
    QJsonObject object;
    PutText(object, key, text);
    return object;
}

namespace {

// Whether `text` has the form "yyyy-mm-dd hh:mm:ss" (digits where the letters are).
bool HasTimeForm(const std::string& text) {
    static const char kForm[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof kForm - 1) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (kForm[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kForm[i]) return false;
    return true;
}

// The ISO form of a local time text of that form, worked out by Qt; "" for a time that is no
// day of the calendar.
std::string IsoTimeOf(const std::string& text) {
    const QDateTime local = QDateTime::fromString(QString::fromStdString(text), "yyyy-MM-dd HH:mm:ss");
    if (!local.isValid()) return {};
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    const QString zone = QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return (local.toString("yyyy-MM-ddTHH:mm:ss") + zone).toStdString();
}

// The ISO form worked out from the system's time zone kept in memory (Qt's local time looks at the
// time zone file for every conversion, and a search may print a hundred thousand times). Nothing
// when the time is near a change of the clocks (a gap or a repeated hour): Qt's local time decides
// those, as for a time of any other form.
std::optional<std::string> QuickIsoTime(const std::string& text) {
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) return std::nullopt;
    auto number = [&text](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid()) return std::string();
    const QDateTime at(date, time, zone);
    if (!at.isValid() || at.date() != date || at.time() != time) return std::nullopt;
    const int offset = at.offsetFromUtc();
    const qint64 utc = at.toSecsSinceEpoch();
    for (const qint64 near : {utc - 2 * 3600, utc + 2 * 3600})
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(near, Qt::UTC)) != offset) return std::nullopt;
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char zoneText[8];
    std::snprintf(zoneText, sizeof zoneText, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    std::string iso = text;
    iso[10] = 'T';
    return iso + zoneText;
}

}  // namespace

std::string IsoTime(const std::string& text) {
    if (!HasTimeForm(text)) return {};
    if (const std::optional<std::string> quick = QuickIsoTime(text)) return *quick;
    return IsoTimeOf(text);
}

void PutTime(QJsonObject& object, const QString& key, const std::string& text) {
    PutText(object, key, text);
    const std::string iso = IsoTime(text);
    object.insert(key + "_iso", iso.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(iso)));
}

void SetQuiet(bool quiet) { g_quiet = quiet; }
bool Quiet() { return g_quiet; }

void WriteData(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void WriteOut(std::string_view bytes) {
    if (!g_quiet) WriteData(bytes);
}

void WriteJson(const QJsonObject& object) {
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
    WriteOut(std::string_view(json.constData(), static_cast<size_t>(json.size())));
}

int Fail(int code, const std::string& message) {
    if (code == 0 && g_quiet) return code;
    std::fflush(stdout);
    const std::string line = "velumark-cli: " + ShownText(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return code;
}
