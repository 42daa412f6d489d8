#include "logpage.h"

CLogPage::CLogPage(QWidget* parent) : QWidget(parent) { setObjectName("logPage"); }

CLogPage::~CLogPage() = default;

void CLogPage::initialisePage() { ReloadPaths(); }

void CLogPage::ReloadPaths() {}

void CLogPage::CheckSameName() {}
