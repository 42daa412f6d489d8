#include "notepage.h"

#include <QTimer>

#include "state.h"

CNotePage::CNotePage(QWidget* parent) : QWidget(parent) { setObjectName("notePage"); }

CNotePage::~CNotePage() = default;

void CNotePage::initialisePage() {
    ReloadItems();
    if (g_currentNoteId == 0) QTimer::singleShot(0, this, &CNotePage::sameNameCheckRequested);
}

void CNotePage::ReloadItems() {}
