// Prompts for tests: answers come from queues, every prompt shown is recorded.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <string>
#include <vector>

#include "prompts.h"
#include "shell.h"

struct ShownMessage {
    QString text;
    QString caption;
    PromptIcon icon;
    PromptButtons buttons;
};

struct ShownFileDialog {
    enum Kind { Open, Save, Folder } kind;
    QString title;
    QString filters;
    QString proposedName;  // save: the proposed name; open and folder: the start folder
    bool confirmOverwrite = false;
};

class ScriptedPrompts : public Prompts {
public:
    // Answers for Yes/No boxes (whichever button is their default) in order; when empty, Yes. Ok
    // boxes always answer Ok. Each shown message records its buttons, the default among them.
    std::deque<PromptAnswer> answers;
    // Paths returned by the open, save and folder dialogs in order; "" means cancelled; when
    // empty, the dialog is cancelled.
    std::deque<QString> files;

    std::vector<ShownMessage> messages;
    std::vector<ShownFileDialog> dialogs;

    PromptAnswer Message(QWidget* parent, const QString& text, const QString& caption, PromptIcon icon,
                         PromptButtons buttons) override;
    QString OpenFile(QWidget* parent, const QString& title, const QString& filters,
                     const QString& startFolder = QString()) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filters, const QString& proposedName,
                     bool confirmOverwrite) override;
    QString BrowseFolder(QWidget* parent, const QString& title, const QString& startFolder) override;

private:
    QString nextFile();
};

// A shell that records what it was asked to open and opens nothing.
class RecordingShell : public Shell {
public:
    QStringList opened;
    QString programFile = "/opt/velumark/velumark";
    bool Open(const QString& pathOrAddress) override;
    // Recorded paths asked to open, as bytes.
    std::vector<std::string> openedPaths;
    bool OpenPath(const std::string& path) override {
        openedPaths.push_back(path);
        return true;
    }
    bool IsExistingFolder(const QString& path) override;
    QString ProgramFile() override { return programFile; }

    // What the next integration repair reports; every repair is counted.
    RepairResult repairResult = RepairResult::Repaired;
    QString repairFailedFile;
    int repairs = 0;
    RepairResult RepairIntegration(QString& failedFile) override {
        ++repairs;
        failedFile = repairFailedFile;
        return repairResult;
    }
};

// Installs a ScriptedPrompts and a RecordingShell for the life of the object.
class ScriptedPlatform {
public:
    ScriptedPlatform();
    ~ScriptedPlatform();
    ScriptedPrompts& prompts() { return *prompts_; }
    RecordingShell& shell() { return *shell_; }

private:
    ScriptedPrompts* prompts_;
    RecordingShell* shell_;
    std::unique_ptr<Prompts> oldPrompts_;
    std::unique_ptr<Shell> oldShell_;
};
