#include "tabsheet.h"

#include <QMetaObject>

CTabSheet::CTabSheet(QWidget* parent) : QTabWidget(parent) {
    // A page that comes to the front takes the keyboard in its first field.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { FocusFirstField(widget(index)); });
}

void CTabSheet::FocusFirstField(QWidget* page) {
    if (!page) return;
    // The page's tab order decides which field is first.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w)) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(page)) continue;
        w->setFocus(Qt::TabFocusReason);
        return;
    }
}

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
    FocusFirstField(currentWidget());
    PlacePages();
}

void CTabSheet::PlacePages() {}
