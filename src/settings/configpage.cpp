#include "configpage.h"

CConfigPage::CConfigPage(QWidget* parent) : QDialog(parent) {
    setObjectName("configPage");
    setWindowTitle("Velumark设置");
}

CConfigPage::~CConfigPage() = default;
