/*
 * Shows the matches of a moved-file search in a table and gives back the rows the user ticked. The
 * constructor builds each row from one match, with the check box on the old path in column 0, the
 * found path in column 1 and the kind of match in column 2. Path cells hold two forms: the text
 * for this machine and, under kPathBytesRole, the store's bytes. TickedRows reads those bytes
 * back, so the caller runs the dialog first and asks for the rows while it still exists.
 */
#include "relinkdlg.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidgetItem>
#include <algorithm>

#include "language.h"
#include "messages.h"
#include "shell.h"
#include "ui_relinkdlg.h"

namespace {

QTableWidgetItem* PathItem(const SharedRoots& roots, const std::string& kept) {
    const QString shown = fromStore(roots.Shown(kept));
    auto* item = new QTableWidgetItem(shown);
    // The shown text may carry this machine's folder for a shared root, so it cannot serve as the
    // store's path. The bytes are kept beside it unchanged.
    item->setData(kPathBytesRole, pathBytes(kept));
    item->setToolTip(shown);
    return item;
}

// How a row was matched, in the user's language.
QString KindText(MatchKind kind) {
    // Without a default, a compiler can warn when a new kind is not handled here. SizeTime leaves
    // the switch for the return below, which also keeps the function from ending without a value.
    switch (kind) {
        case MatchKind::SameFile:
            return CRelinkDlg::tr("同一文件");
        case MatchKind::NameSizeTime:
            return CRelinkDlg::tr("名称、大小和时间相同");
        case MatchKind::SizeTime:
            break;
    }
    return CRelinkDlg::tr("大小和时间相同");
}

}  // namespace

CRelinkDlg::CRelinkDlg(const std::vector<MovedFileMatch>& matches, std::size_t missingWithoutIdentity,
                       const SharedRoots& roots, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::CRelinkDlg>()) {
    ui->setupUi(this);
    setObjectName("relinkDialog");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    connect(ui->updateButton, &QPushButton::clicked, this, &CRelinkDlg::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &CRelinkDlg::reject);

    QString summary = tr("找到 %1 处匹配。勾选的行在点击“更新”后改用找到的路径，注释和日志随之更新。"
                         "“大小和时间相同”的行可能是别的文件，默认不勾选，请确认后再勾选。")
                          .arg(matches.size());
    if (missingWithoutIdentity > 0)
        summary += "\n" + tr("另有 %1 个不存在的路径在记录时没有保存文件信息，无法查找。").arg(missingWithoutIdentity);
    ui->summaryLabel->setText(summary);

    QTableWidget* list = ui->matchList;
    list->setRowCount(static_cast<int>(matches.size()));
    for (int row = 0; row < list->rowCount(); ++row) {
        const MovedFileMatch& m = matches[static_cast<std::size_t>(row)];
        QTableWidgetItem* old = PathItem(roots, m.oldPath);
        old->setFlags(old->flags() | Qt::ItemIsUserCheckable);
        old->setCheckState(m.ticked ? Qt::Checked : Qt::Unchecked);
        // setItem makes the table the owner of the item, so nothing here deletes it.
        list->setItem(row, 0, old);
        list->setItem(row, 1, PathItem(roots, m.foundPath));
        list->setItem(row, 2, new QTableWidgetItem(KindText(m.kind)));
    }
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list->horizontalHeader()->setStretchLastSection(true);
    list->resizeColumnsToContents();
    // Applies to the two path columns, after the fit to contents: a width of 500 becomes 320, and
    // 180 stays 180. The user can still drag them wider.
    for (int column = 0; column < 2; ++column) list->setColumnWidth(column, std::min(list->columnWidth(column), 320));
}

// Defined where Ui::CRelinkDlg is complete, as the unique_ptr needs to delete it.
CRelinkDlg::~CRelinkDlg() = default;

std::vector<std::pair<std::string, std::string>> CRelinkDlg::TickedRows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    const QTableWidget* list = ui->matchList;
    for (int row = 0; row < list->rowCount(); ++row) {
        // The check box decides, not the selection. The items are used without a null test because
        // the constructor fills columns 0 and 1 in every row.
        if (list->item(row, 0)->checkState() != Qt::Checked) continue;
        rows.emplace_back(pathOfBytes(list->item(row, 0)->data(kPathBytesRole).toByteArray()),
                          pathOfBytes(list->item(row, 1)->data(kPathBytesRole).toByteArray()));
    }
    return rows;
}
