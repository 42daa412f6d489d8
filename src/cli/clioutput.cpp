#include "clioutput.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <cstdio>
#include <regex>
#include <vector>

#include "messages.h"

namespace {
bool g_quiet = false;

// Writes out each message translated (context "store"), its arguments written out the same way.
class Shown : public MessagePieceSink {
public:
    std::string out;
    void Plain(const std::string& run) override { out += run; }
    void Keyed(const std::string& key, const std::string* arguments, int count) override {
        std::vector<std::string> shown;
        shown.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) shown.push_back(ShownText(arguments[i]));
        out += FillArguments(QCoreApplication::translate("store", key.c_str()).toStdString(), shown.data(), count);
    }
};
}  // namespace

std::string ShownText(const std::string& text) {
    if (!HoldsMessage(text)) return text;
    Shown shown;
    ForEachPiece(text, shown);
    return shown.out;
}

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

std::string IsoTime(const std::string& text) {
    static const std::regex form(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$)");
    if (!std::regex_match(text, form)) return {};
    const QDateTime local = QDateTime::fromString(QString::fromStdString(text), "yyyy-MM-dd HH:mm:ss");
    if (!local.isValid()) return {};
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    const QString zone = QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return (local.toString("yyyy-MM-ddTHH:mm:ss") + zone).toStdString();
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
