#include "aboutdlg.h"

#include <QFile>

#include "addresses.h"
#include "codepage.h"
#include "configpage.h"
#include "paths.h"
#include "shell.h"
#include "ui_aboutdlg.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::CAboutDlg>()) {
    ui->setupUi(this);
    setObjectName("aboutPage");
    connect(ui->configButton, &QPushButton::clicked, this, &CAboutDlg::OpenSettings);
    connect(ui->homePageButton, &QPushButton::clicked, this, [] { shell().Open(kHomePageAddress); });
    connect(ui->newVersionButton, &QPushButton::clicked, this, [] { shell().Open(kHomePageAddress); });
    connect(ui->feedbackButton, &QPushButton::clicked, this, [] { shell().Open(kFeedbackAddress); });
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::ReleaseNotesText() {
    QFile file(fromStore(ReleaseNotesFile()));
    if (!file.open(QIODevice::ReadOnly)) return tr("UpdateInfo.txt丢失，重新安装解决该问题");
    QByteArray bytes = file.readAll();
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0) bytes.truncate(zero);
    QString text = fromStore(ConvertCodePage(bytes.toStdString(), CP_GBK, CP_UTF8_PAGE));
    text.replace("\r\n", "\n");
    return text;
}

void CAboutDlg::initialisePage() {
    ui->iconLabel->setPixmap(QPixmap(":/velumark.png").scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->releaseNotesEdit->setPlainText(ReleaseNotesText());
    ui->versionLabel->setText(tr("Velumark 版本 %1").arg(QStringLiteral("0.06")));
}

void CAboutDlg::OpenSettings() {
    if (!store()) return;
    CConfigPage dialog(*store(), this);
    connect(&dialog, &CConfigPage::storeRestored, this, &CAboutDlg::storeReplaced);
    connect(&dialog, &CConfigPage::pathsRelinked, this, &CAboutDlg::storeReplaced);
    dialog.SetRestoreCheck(restoreCheck_);
    dialog.exec();
}
