/*
 * Fills the about page and opens the settings dialog from it. The tab sheet finds initialisePage
 * by name and runs it once its tab is added; that step loads the icon, release notes, version and
 * storage terms. The buttons are wired in the constructor, so they do not depend on it. Storage
 * terms and settings both need an open store and are skipped without one.
 */
#include "aboutdlg.h"

#include <QFile>

#include "addresses.h"
#include "codepage.h"
#include "configpage.h"
#include "paths.h"
#include "shell.h"
#include "store.h"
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
    // Cutting before the conversion is sound because no GBK character contains a zero byte, so
    // none is split.
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0) bytes.truncate(zero);
    QString text = fromStore(ConvertCodePage(bytes.toStdString(), CP_GBK, CP_UTF8_PAGE));
    // Leaves plain line feeds, so a caller taking the first line gets no trailing carriage return.
    text.replace("\r\n", "\n");
    return text;
}

void CAboutDlg::initialisePage() {
    ui->iconLabel->setPixmap(QPixmap(":/velumark.png").scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->releaseNotesEdit->setPlainText(ReleaseNotesText());
    ui->versionLabel->setText(tr("Velumark 版本 %1").arg(QStringLiteral("0.06")));
    // The store this window works on, by name: an installed program's lies in the per-user data
    // folder, a portable copy's beside the program, a team's on its server.
    if (!store()) return;
    const QString location = fromStore(store()->shownLocation());
    ui->termsLabel->setText(
        store()->engine() == StoreEngine::Postgres
            ? tr("本软件免费提供，使用风险由用户自行承担。所有注释都保存在团队库 %1 中。").arg(location)
            : tr("本软件免费提供，使用风险由用户自行承担。所有注释都保存在数据文件 %1 中，请定期备份该文件，以免数据丢失。")
                  .arg(location));
}

void CAboutDlg::OpenSettings() {
    if (!store()) return;
    CConfigPage dialog(*store(), this);
    // Connected before exec, which blocks until the dialog closes: both signals pass on as
    // storeReplaced while it is still open.
    connect(&dialog, &CConfigPage::storeRestored, this, &CAboutDlg::storeReplaced);
    connect(&dialog, &CConfigPage::pathsRelinked, this, &CAboutDlg::storeReplaced);
    dialog.SetRestoreCheck(restoreCheck_);
    dialog.exec();
}
