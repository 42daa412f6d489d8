#include "searchpage.h"

CSearchPage::CSearchPage(QWidget* parent) : QWidget(parent) { setObjectName("searchPage"); }

CSearchPage::~CSearchPage() = default;
