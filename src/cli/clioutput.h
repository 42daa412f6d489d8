// What the command line writes: plain text for people (texts and paths as their exact bytes) or
// JSON with stable keys for scripts, and the errors on standard error.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <string>
#include <string_view>

// The exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the command could not do what was asked; standard error says why
constexpr int kExitUsage = 2;   // the command line itself is wrong

// Whether `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// Sets `key` to `text`. JSON strings are Unicode: a text that is not valid UTF-8 (a path in GBK
// from an archive, say) is written with U+FFFD in place of the bytes that cannot be read, and its
// exact bytes go to `key` + "_base64" (standard Base64), which only such texts have.
void PutText(QJsonObject& object, const QString& key, const std::string& text);
// An object with the single text `key`, for arrays of texts.
QJsonObject TextObject(const QString& key, const std::string& text);

// Sets `key` to the stored time `text` ("yyyy-mm-dd hh:mm:ss", this computer's local time) and
// `key` + "_iso" to the same moment in ISO 8601 with the local offset ("2026-12-16T10:20:03+08:00");
// a text not of that form gets null there.
void PutTime(QJsonObject& object, const QString& key, const std::string& text);
// The ISO 8601 form of a stored time, or "" when `text` is not one.
std::string IsoTime(const std::string& text);

// -q: what a command reports on standard output and its warnings are left out; its errors still
// go to standard error.
void SetQuiet(bool quiet);
bool Quiet();

// Writes bytes to standard output as they are (nothing when quiet).
void WriteOut(std::string_view bytes);
// Writes bytes the user asked for on standard output (an export to "-"), quiet or not.
void WriteData(std::string_view bytes);
// Writes the document to standard output, indented, ending with a line feed.
void WriteJson(const QJsonObject& object);
// `text` with every store message in it (messages.h) in the user's language, as UTF-8; the bytes
// outside the messages' own words (paths among their arguments too) are kept as they are.
std::string ShownText(const std::string& text);

// Writes "velumark-cli: " + message + "\n" to standard error and returns `code`; a warning (code 0)
// is left out when quiet. Store messages in `message` are shown as ShownText does.
int Fail(int code, const std::string& message);
