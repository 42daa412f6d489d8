#include "tabsheet.h"

#include <QMetaObject>

CTabSheet::CTabSheet(QWidget* parent) : QTabWidget(parent) {}

bool CTabSheet::AddPage(const QString& title, QWidget* page, int templateId) {
    if (pages_.size() >= kMaxPages) return false;
    titles_.push_back(title);
    templateIds_.push_back(templateId);
    pages_.push_back(page);
    return true;
}

void CTabSheet::CreatePages() {
    // The page shown always follows the selected tab, whether chosen by mouse or keyboard.
    for (int i = 0; i < pages_.size(); ++i) {
        addTab(pages_[i], titles_[i]);
        // A page with an initialisation step runs it now, as its window is made.
        const QMetaObject* meta = pages_[i]->metaObject();
        if (meta->indexOfMethod("initialisePage()") >= 0)
            QMetaObject::invokeMethod(pages_[i], "initialisePage", Qt::DirectConnection);
    }
    if (!pages_.isEmpty()) setCurrentIndex(0);
    PlacePages();
}

void CTabSheet::PlacePages() {}
