/*
 * Stands in for the program's dialogs and shell while a test runs. ScriptedPlatform installs the
 * two fakes and keeps plain pointers to them, so a test can fill the queues beforehand and read
 * the records afterwards. Each prompt is recorded before its answer is taken from the front of a
 * queue.
 */
#include "scriptedprompts.h"

#include <QFileInfo>

PromptAnswer ScriptedPrompts::Message(QWidget*, const QString& text, const QString& caption, PromptIcon icon,
                                      PromptButtons buttons) {
    messages.push_back({text, caption, icon, buttons});
    // Returns before touching the queue, so a test queues answers for the questions only.
    if (buttons == PromptButtons::Ok) return PromptAnswer::Ok;
    if (answers.empty()) return PromptAnswer::Yes;
    const PromptAnswer a = answers.front();
    answers.pop_front();
    return a;
}

// The open, save and folder dialogs share this one queue, so paths must be queued in the order the
// dialogs appear, whatever their kind.
QString ScriptedPrompts::nextFile() {
    if (files.empty()) return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

QString ScriptedPrompts::OpenFile(QWidget*, const QString& title, const QString& filters, const QString& startFolder) {
    dialogs.push_back({ShownFileDialog::Open, title, filters, startFolder, false});
    return nextFile();
}

QString ScriptedPrompts::SaveFile(QWidget*, const QString& title, const QString& filters, const QString& proposedName,
                                  bool confirmOverwrite) {
    dialogs.push_back({ShownFileDialog::Save, title, filters, proposedName, confirmOverwrite});
    return nextFile();
}

QString ScriptedPrompts::BrowseFolder(QWidget*, const QString& title, const QString& startFolder) {
    dialogs.push_back({ShownFileDialog::Folder, title, {}, startFolder, false});
    return nextFile();
}

bool RecordingShell::Open(const QString& pathOrAddress) {
    opened << pathOrAddress;
    return true;
}

// Asks the real disk, unlike Open, so a test needs a folder that exists.
bool RecordingShell::IsExistingFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

ScriptedPlatform::ScriptedPlatform() {
    auto p = std::make_unique<ScriptedPrompts>();
    auto s = std::make_unique<RecordingShell>();
    // Taken before the moves below, which leave `p` and `s` empty.
    prompts_ = p.get();
    shell_ = s.get();
    oldPrompts_ = installPrompts(std::move(p));
    oldShell_ = installShell(std::move(s));
}

// Puts the earlier objects back, so nested instances must end in reverse order. References from
// prompts() and shell() must not be used after this.
ScriptedPlatform::~ScriptedPlatform() {
    installPrompts(std::move(oldPrompts_));
    installShell(std::move(oldShell_));
}
