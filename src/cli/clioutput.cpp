#include "clioutput.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <cstdio>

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

void WriteOut(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void WriteJson(const QJsonObject& object) {
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
    WriteOut(std::string_view(json.constData(), static_cast<size_t>(json.size())));
}

int Fail(int code, const std::string& message) {
    std::fflush(stdout);
    const std::string line = "velumark-cli: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return code;
}
