// Messages of the libraries without Qt (the store, its tools, file work), kept as fixed keys so
// that the window and the command line can show them in the user's language.
//
// A key is the message's Chinese text, with %1, %2 ... where its arguments go; each key is marked
// in the source with QT_TRANSLATE_NOOP("store", "...") so that lupdate finds it. A message travels
// inside an ordinary std::string as "\x1E" key ("\x1F" argument)* "\x1D", so it can be joined with
// other text, passed through every error string as before, and be an argument of another message.
// PlainText gives the Chinese text (for the log, which is data, and for callers without Qt);
// StoreText (i18n/language.h) gives the translated one.
#pragma once

#include <initializer_list>
#include <string>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, text) text
#endif

// The message `key` with its arguments, encoded as above. An argument's bytes are kept as they are
// (paths need not be UTF-8); the three marker bytes inside an argument that is not itself a
// message are replaced by U+FFFD.
std::string Message(const char* key, std::initializer_list<std::string> arguments = {});

// `text` with every message in it written out in Chinese: its key with %1 ... replaced by its
// arguments (each written out the same way). Text outside messages is kept as it is.
std::string PlainText(const std::string& text);

// Whether `text` holds a message.
bool HoldsMessage(const std::string& text);

// One piece of a text: a plain run, or a message with its key and arguments (each again a text).
// `ForEachPiece` walks `text` in order; a broken encoding is given as plain text.
struct MessagePieceSink {
    virtual ~MessagePieceSink() = default;
    virtual void Plain(const std::string& run) = 0;
    // `arguments` are the raw argument texts; they may hold messages themselves.
    virtual void Keyed(const std::string& key, const std::string* arguments, int count) = 0;
};
void ForEachPiece(const std::string& text, MessagePieceSink& sink);

// `key` with %1 ... %99 replaced by `arguments` in one pass (a replaced text is not looked at
// again); a %N without its argument stays as it is.
std::string FillArguments(const std::string& key, const std::string* arguments, int count);
