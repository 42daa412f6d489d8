#include "location.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "paths.h"

namespace {

// A password in a location: where it is written and what libpq makes of it.
struct Secret {
    std::size_t begin;
    std::size_t end;
    std::string value;
};

// libpq's blanks (isspace in the C locale).
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsKeyStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsKeyChar(char c) { return IsKeyStart(c) || (c >= '0' && c <= '9'); }

std::size_t SkipBlanks(const std::string& text, std::size_t i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

bool IsPassword(std::string_view key) {
    constexpr std::string_view kPassword = "password";
    return std::equal(key.begin(), key.end(), kPassword.begin(), kPassword.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The length of a URI's scheme and "//" at `i`, or 0.
std::size_t UriPrefixAt(const std::string& text, std::size_t i) {
    for (std::string_view prefix : {std::string_view("postgresql://"), std::string_view("postgres://")})
        if (text.compare(i, prefix.size(), prefix) == 0) return prefix.size();
    return 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" undone; a malformed escape stays as written (libpq refuses it, quoting it).
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The passwords of a URI read as libpq reads it: "user:password@" is looked for before the first
// "/", the parameters ("key=value" joined by "&") follow the first "?" after it.
void UriSecrets(const std::string& text, std::size_t start, std::vector<Secret>& secrets) {
    std::size_t hostStart = start;
    const std::size_t at = text.find_first_of("@/", start);
    if (at != std::string::npos && text[at] == '@') {
        const std::size_t colon = text.find(':', start);
        if (colon < at)
            secrets.push_back(
                {colon + 1, at, PercentDecoded(std::string_view(text).substr(colon + 1, at - colon - 1))});
        hostStart = at + 1;
    }
    const std::size_t query = text.find('?', hostStart);
    if (query == std::string::npos) return;
    std::size_t i = query + 1;
    while (i < text.size()) {
        std::size_t end = text.find('&', i);
        if (end == std::string::npos) end = text.size();
        const std::size_t equals = text.find('=', i);
        if (equals < end && IsPassword(PercentDecoded(std::string_view(text).substr(i, equals - i))))
            secrets.push_back(
                {equals + 1, end, PercentDecoded(std::string_view(text).substr(equals + 1, end - equals - 1))});
        i = end + 1;
    }
}

// The passwords of the key=value form read as libpq reads it: a key runs to "=" or a blank, blanks
// may stand around "="; a value is either quoted with "'" or runs to the next blank, and a
// backslash takes the next character as it is in both. Reading stops where libpq refuses.
void KeyValueSecrets(const std::string& text, std::vector<Secret>& secrets) {
    std::size_t i = 0;
    for (;;) {
        i = SkipBlanks(text, i);
        if (i >= text.size()) return;
        const std::size_t keyBegin = i;
        while (i < text.size() && text[i] != '=' && !IsBlank(text[i])) ++i;
        const std::string_view key = std::string_view(text).substr(keyBegin, i - keyBegin);
        i = SkipBlanks(text, i);
        if (i >= text.size() || text[i] != '=') return;
        i = SkipBlanks(text, i + 1);
        const std::size_t valueBegin = i;
        std::string value;
        const bool quoted = i < text.size() && text[i] == '\'';
        if (quoted) ++i;
        std::size_t valueEnd = text.size();
        while (i < text.size()) {
            const char c = text[i];
            if (quoted ? c == '\'' : IsBlank(c)) {
                valueEnd = quoted ? i + 1 : i;
                ++i;
                break;
            }
            if (c == '\\' && ++i >= text.size()) break;
            value += text[i++];
        }
        if (IsPassword(key)) secrets.push_back({valueBegin, valueEnd, value});
    }
}

std::vector<Secret> SecretsOf(const std::string& location) {
    std::vector<Secret> secrets;
    const std::size_t start = SkipBlanks(location, 0);
    if (const std::size_t prefix = UriPrefixAt(location, start))
        UriSecrets(location, start + prefix, secrets);
    else
        KeyValueSecrets(location, secrets);
    return secrets;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

bool IsPostgresLocation(const std::string& location) {
    std::size_t i = SkipBlanks(location, 0);
    if (UriPrefixAt(location, i)) return true;
    if (i >= location.size() || !IsKeyStart(location[i])) return false;
    while (i < location.size() && IsKeyChar(location[i])) ++i;
    i = SkipBlanks(location, i);
    if (i >= location.size() || location[i] != '=') return false;
    std::error_code error;
    return !std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(location), error));
}

std::string MaskedLocation(const std::string& location) {
    if (!IsPostgresLocation(location)) return location;
    std::string masked = location;
    const std::vector<Secret> secrets = SecretsOf(location);
    for (auto secret = secrets.rbegin(); secret != secrets.rend(); ++secret)
        masked.replace(secret->begin, secret->end - secret->begin, "***");
    return masked;
}

std::string MaskPasswordsIn(const std::string& text, const std::string& location) {
    std::string masked = text;
    ReplaceAll(masked, location, MaskedLocation(location));
    std::vector<std::string> shown;
    for (const Secret& secret : SecretsOf(location)) {
        shown.push_back(location.substr(secret.begin, secret.end - secret.begin));
        shown.push_back(secret.value);
    }
    // The longest first, so that a written form is not left in pieces by its shorter reading.
    std::sort(shown.begin(), shown.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& password : shown) ReplaceAll(masked, password, "***");
    return masked;
}
