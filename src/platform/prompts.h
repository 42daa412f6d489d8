// Message boxes and file dialogs. Pages never call QMessageBox or QFileDialog directly:
// the real implementation is installed at start-up, tests install a scripted one.
#pragma once

#include <QString>
#include <memory>

class QWidget;

enum class PromptIcon { None, Information, Warning, Error, Question };
// YesNoDefaultNo: Enter answers 否, for a question whose 是 throws something away.
enum class PromptButtons { Ok, YesNo, YesNoDefaultNo };
enum class PromptAnswer { Ok, Yes, No, Cancel };

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual PromptAnswer Message(QWidget* parent, const QString& text, const QString& caption, PromptIcon icon,
                                 PromptButtons buttons = PromptButtons::Ok) = 0;
    // Empty when cancelled. `filters` in QFileDialog form ("A (*.a);;B (*.b)").
    // `startFolder` is where the dialog opens ("" lets it choose). Each filter's shown name is
    // its text before the last parenthesised pattern: "所有文件(*.*) (*)" shows "所有文件(*.*)".
    virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filters,
                             const QString& startFolder = QString()) = 0;
    // `proposedName` fills the name field; `confirmOverwrite` asks before replacing a file.
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& filters,
                             const QString& proposedName, bool confirmOverwrite = true) = 0;
    virtual QString BrowseFolder(QWidget* parent, const QString& title, const QString& startFolder) = 0;
};

// The installed prompts (the Qt one unless a test installed another).
Prompts& prompts();
// Installs `p` and returns the one it replaces.
std::unique_ptr<Prompts> installPrompts(std::unique_ptr<Prompts> p);

class QtPrompts : public Prompts {
public:
    PromptAnswer Message(QWidget* parent, const QString& text, const QString& caption, PromptIcon icon,
                         PromptButtons buttons) override;
    QString OpenFile(QWidget* parent, const QString& title, const QString& filters,
                     const QString& startFolder = QString()) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filters, const QString& proposedName,
                     bool confirmOverwrite) override;
    QString BrowseFolder(QWidget* parent, const QString& title, const QString& startFolder) override;
};
