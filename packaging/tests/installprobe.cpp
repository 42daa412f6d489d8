// velumark-installprobe PATH: the program's own start-up, run from wherever the probe is copied
// (the install test puts it beside an installed program), reporting what that start found:
// the program folder, the release notes the about page shows, and whether the pages came up.
#include <QApplication>
#include <QPlainTextEdit>
#include <cstdio>

#include "aboutdlg.h"
#include "paths.h"
#include "state.h"
#include "tabsheet.h"
#include "language.h"
#include "velumarkapp.h"
#include "velumarkdlg.h"

int main(int argc, char** argv) {
    const std::string path = CVelumarkApp::CommandLineOf(argc, argv);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const bool chinese = InstallLanguage(kChinese);
    CVelumarkDlg dialog(path);
    const QString notes = dialog.aboutPage()->findChild<QPlainTextEdit*>("releaseNotesEdit")->toPlainText();
    std::printf("folder=%s\nnotes=%s\nabout=%s\ntabs=%d\nnote=%lld\nqt-chinese=%d\n", ProgramFolder().c_str(),
                ReleaseNotesFile().c_str(), notes.section('\n', 0, 0).toUtf8().constData(),
                dialog.tabSheet()->count(), g_currentNoteId, chinese ? 1 : 0);
    return 0;
}
