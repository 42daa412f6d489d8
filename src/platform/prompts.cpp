/*
 * Keeps the one installed Prompts object and implements it with Qt's message box and file dialogs.
 * Callers reach it through prompts(), which gives the Qt version until installPrompts swaps in
 * another. Each QtPrompts call blocks until the user has answered.
 */
#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {
// Built on first use, and returned by reference so that installPrompts can exchange the pointer
// itself.
std::unique_ptr<Prompts>& current() {
    static std::unique_ptr<Prompts> p = std::make_unique<QtPrompts>();
    return p;
}
}  // namespace

Prompts& prompts() { return *current(); }

// After the swap `p` holds the old object. The caller owns it and can install it again later; null
// must not be installed, since prompts() dereferences without a check.
std::unique_ptr<Prompts> installPrompts(std::unique_ptr<Prompts> p) {
    std::swap(current(), p);
    return p;
}

PromptAnswer QtPrompts::Message(QWidget* parent, const QString& text, const QString& caption, PromptIcon icon,
                                PromptButtons buttons) {
    // Stays in force for None and for any value the switch doesn't list.
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
        case PromptIcon::Information:
            qicon = QMessageBox::Information;
            break;
        case PromptIcon::Warning:
            qicon = QMessageBox::Warning;
            break;
        case PromptIcon::Error:
            qicon = QMessageBox::Critical;
            break;
        case PromptIcon::Question:
            qicon = QMessageBox::Question;
            break;
        case PromptIcon::None:
            break;
    }
    QMessageBox box(qicon, caption, text,
                    buttons == PromptButtons::Ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No), parent);
    if (buttons == PromptButtons::YesNoDefaultNo) box.setDefaultButton(QMessageBox::No);
    const int result = box.exec();
    if (buttons == PromptButtons::Ok) return PromptAnswer::Ok;
    // Anything but Yes counts as No, so Cancel is never returned here.
    return result == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
}

QString QtPrompts::OpenFile(QWidget* parent, const QString& title, const QString& filters,
                            const QString& startFolder) {
    // Qt takes the folder before the filters, the reverse of this method's parameters.
    return QFileDialog::getOpenFileName(parent, title, startFolder, filters, nullptr,
                                        QFileDialog::HideNameFilterDetails);
}

QString QtPrompts::SaveFile(QWidget* parent, const QString& title, const QString& filters,
                            const QString& proposedName, bool confirmOverwrite) {
    // Qt accepts a file name in the folder argument and preselects it.
    return QFileDialog::getSaveFileName(parent, title, proposedName, filters, nullptr,
                                        confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
}

QString QtPrompts::BrowseFolder(QWidget* parent, const QString& title, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent, title, startFolder);
}
