/*
 * Turns a fixed key and its arguments into one marked run of bytes inside an ordinary string, and
 * later takes such strings apart again. Encoding refuses to let loose markers through, so a
 * message can sit inside another one's argument. Decoding walks the text once and hands plain runs
 * and messages to a sink; the sink here writes plain text by decoding each argument the same way
 * and then filling the key, so nesting is handled by recursion.
 */
#include "messages.h"

#include <vector>

namespace {

constexpr char kStart = '\x1E';
constexpr char kSeparator = '\x1F';
constexpr char kEnd = '\x1D';

bool IsMarker(char c) { return c == kStart || c == kSeparator || c == kEnd; }

// Marker bytes in plain text would be read as a message: U+FFFD stands for them.
std::string Clean(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (IsMarker(c))
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// Whether `text` is made only of whole messages and plain runs (so it may sit inside another one
// as it is): every start has its end, and separators sit only inside messages.
bool WellFormed(const std::string& text) {
    // An end before its start takes the depth below 0 and fails at once; a start left open fails
    // at the last line with a depth above 0.
    int depth = 0;
    for (char c : text) {
        if (c == kStart) {
            ++depth;
        } else if (c == kEnd) {
            if (--depth < 0) return false;
        } else if (c == kSeparator && depth == 0) {
            return false;
        }
    }
    return depth == 0;
}

// Finds the end of the message starting at `start` (its kStart); fills the key and arguments.
// Returns std::string::npos when the encoding is broken.
size_t ParseMessage(const std::string& text, size_t start, std::string& key, std::vector<std::string>& arguments) {
    key.clear();
    arguments.clear();
    // Points at the text being filled: the key first, then the newest argument. It is set anew
    // after every emplace_back, since growing the vector may move the strings.
    std::string* field = &key;
    int depth = 0;
    for (size_t i = start + 1; i < text.size(); ++i) {
        const char c = text[i];
        // Markers of an inner message are copied with the rest, so an argument keeps its full
        // encoding and can be parsed again; only separators at depth 0 split fields.
        if (c == kStart) {
            ++depth;
            *field += c;
        } else if (c == kEnd) {
            if (depth == 0) return i;
            --depth;
            *field += c;
        } else if (c == kSeparator && depth == 0) {
            arguments.emplace_back();
            field = &arguments.back();
        } else {
            *field += c;
        }
    }
    return std::string::npos;
}

class PlainWriter : public MessagePieceSink {
public:
    std::string out;
    void Plain(const std::string& run) override { out += run; }
    void Keyed(const std::string& key, const std::string* arguments, int count) override {
        std::vector<std::string> plain;
        plain.reserve(count);
        for (int i = 0; i < count; ++i) plain.push_back(PlainText(arguments[i]));
        out += FillArguments(key, plain.data(), count);
    }
};

}  // namespace

std::string Message(const char* key, std::initializer_list<std::string> arguments) {
    std::string out(1, kStart);
    out += Clean(key);
    for (const std::string& argument : arguments) {
        out += kSeparator;
        out += WellFormed(argument) ? argument : Clean(argument);
    }
    out += kEnd;
    return out;
}

bool HoldsMessage(const std::string& text) { return text.find(kStart) != std::string::npos; }

void ForEachPiece(const std::string& text, MessagePieceSink& sink) {
    std::string run;
    std::string key;
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == kStart) {
            const size_t end = ParseMessage(text, i, key, arguments);
            if (end != std::string::npos) {
                if (!run.empty()) sink.Plain(run);
                run.clear();
                sink.Keyed(key, arguments.data(), static_cast<int>(arguments.size()));
                i = end + 1;
                continue;
            }
        }
        // After a broken start only that one byte becomes plain and the walk goes on behind it, so
        // a whole message further on is still found.
        run += text[i];
        ++i;
    }
    if (!run.empty()) sink.Plain(run);
}

std::string PlainText(const std::string& text) {
    if (!HoldsMessage(text)) return text;
    PlainWriter writer;
    ForEachPiece(text, writer);
    return writer.out;
}

std::string FillArguments(const std::string& key, const std::string* arguments, int count) {
    std::string out;
    out.reserve(key.size());
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 1 < key.size() && key[i + 1] >= '1' && key[i + 1] <= '9') {
            int n = key[i + 1] - '0';
            size_t next = i + 2;
            // A second digit counts only when that argument exists: "%12" is argument 12 when
            // there are 12, but with 3 it is argument 1 followed by "2".
            if (next < key.size() && key[next] >= '0' && key[next] <= '9' && (n * 10 + (key[next] - '0')) <= count) {
                n = n * 10 + (key[next] - '0');
                ++next;
            }
            if (n <= count) {
                out += arguments[n - 1];
                // The loop's own ++i then steps to the first character after the placeholder.
                i = next - 1;
                continue;
            }
        }
        out += key[i];
    }
    return out;
}
