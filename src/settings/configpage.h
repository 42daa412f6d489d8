// The settings dialog: item-name templates, backup and restore, shell integration.
#pragma once

#include <QDialog>

class CConfigPage : public QDialog {
    Q_OBJECT
public:
    explicit CConfigPage(QWidget* parent = nullptr);
    ~CConfigPage() override;
};
