// A note page on a fresh store in a temporary program folder, with scripted prompts and helpers
// that act as the user does (typing, choosing, clicking).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <memory>

#include "db.h"
#include "notepage.h"
#include "paths.h"
#include "query.h"
#include "scriptedprompts.h"
#include "showimage.h"
#include "state.h"
#include "storefixture.h"

// Drives a real note page as a user would and lets tests check the outcome in the widgets and in
// the store. A test records notes and items, calls open to build the page for one path, then
// types, chooses and clicks through the helpers. Dialogs and messages go through the scripted
// platform, so an answer must be queued before the click that asks for it. The current path, note
// id and item cache are globals set in open, so a row written straight to the database afterwards
// needs a fresh Attach and a ReloadItems before the list shows it.
class NotePageFixture : public StoreFixture {
protected:
    void TearDown() override {
        // The page was given a pointer to the test store, so it has to be gone before the base
        // class tears the store down.
        page.reset();
        StoreFixture::TearDown();
    }

    // Starts the page for `path` as start-up does: cache attached, note id looked up, page made.
    void open(const std::string& path) {
        // The globals are set before the page exists, so initialisePage finds path, cache and note
        // id in place. A second call in one test moves them to the new path and replaces the page,
        // while the platform keeps what it has recorded.
        g_currentPath = path;
        g_itemCache.Attach(TestStore(), path);
        g_currentNoteId = NoteIdOfPath(TestStore(), path);
        page = std::make_unique<CNotePage>();
        page->SetStore(&TestStore());
        page->resize(420, 380);
        page->show();
        page->initialisePage();
    }

    template <typename T>
    T* child(const char* name) const {
        T* w = page->findChild<T*>(name);
        // A fatal gtest assertion needs a void function, so a missing widget is recorded as a
        // failure under its object name and the null pointer still goes back to the caller.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* names() const { return child<QComboBox>("nameCombo"); }
    QComboBox* types() const { return child<QComboBox>("typeCombo"); }
    QPlainTextEdit* content() const { return child<QPlainTextEdit>("contentEdit"); }
    QTableWidget* list() const { return child<QTableWidget>("propertyList"); }
    QPushButton* saveButton() const { return child<QPushButton>("saveButton"); }
    QPushButton* deleteButton() const { return child<QPushButton>("deleteButton"); }
    QPushButton* importButton() const { return child<QPushButton>("importButton"); }
    QPushButton* viewButton() const { return child<QPushButton>("viewButton"); }
    QPushButton* exportButton() const { return child<QPushButton>("exportButton"); }
    CShowImage* frame() const { return child<CShowImage>("pictureFrame"); }

    // Input-method text reaches the widgets as typed text, Chinese included.
    static void commitText(QWidget* w, const QString& text) {
        // sendEvent delivers before it returns, so the event can live on the stack and the text is
        // in the widget when the next step runs.
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }
    // Replaces the name field's text as the user would.
    void typeName(const QString& text) {
        QLineEdit* edit = names()->lineEdit();
        // With everything selected, the commit replaces the old text instead of adding to it.
        // Empty text becomes one Backspace over the selection.
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            commitText(edit, text);
    }
    void typeContent(const QString& text) {
        QPlainTextEdit* edit = content();
        // textCursor returns a copy, so the selection counts only once it is set back on the
        // editor.
        QTextCursor cursor = edit->textCursor();
        cursor.select(QTextCursor::Document);
        edit->setTextCursor(cursor);
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            commitText(edit, text);
    }
    // Picks an entry of a drop-down list with the arrow keys, as a user may.
    static void choose(QComboBox* combo, const QString& text) {
        const int target = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ASSERT_GE(target, 0) << text.toStdString();
        // Arrow keys cannot choose the entry that is already current, so the signal for choosing
        // it again is emitted by hand.
        if (combo->currentIndex() == target) {
            emit combo->activated(target);
            return;
        }
        // Going from index 0 to 2 takes two Down presses and passes through entry 1 on the way.
        // The guard stops after 100 presses if the index never arrives, and the assertion below
        // then fails.
        for (int guard = 0; combo->currentIndex() != target && guard < 100; ++guard)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentIndex(), target);
    }
    void chooseType(const QString& type) { choose(types(), type); }
    void chooseName(const QString& name) { choose(names(), name); }
    void clickRow(int row) {
        QTableWidget* t = list();
        ASSERT_LT(row, t->rowCount());
        // visualRect is in viewport coordinates, and an item view gets its mouse events through
        // the viewport, so the click is sent there.
        const QRect cell = t->visualRect(t->model()->index(row, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // A disabled button ignores the click; tests use that to prove that nothing gets saved.
    void save() { QTest::mouseClick(saveButton(), Qt::LeftButton); }

    // "name|value|type" of every row of the property list.
    std::vector<std::string> listRows() const {
        std::vector<std::string> out;
        QTableWidget* t = list();
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            // A cell without an item gets a marker text, which keeps it apart from a cell whose
            // text is empty.
            for (int c = 0; c < 3; ++c) cells << (t->item(r, c) ? t->item(r, c)->text() : QString("<none>"));
            out.push_back(cells.join('|').toStdString());
        }
        return out;
    }
    QStringList nameEntries() const {
        QStringList out;
        for (int i = 0; i < names()->count(); ++i) out << names()->itemText(i);
        return out;
    }
    bool textLayoutShown() const {
        // isHidden looks at the widget's own hidden state, so the answer does not depend on
        // whether the page itself is on screen.
        return !content()->isHidden() && importButton()->isHidden() && viewButton()->isHidden() &&
               frame()->isHidden() && exportButton()->isHidden() && types()->currentText() == "文本";
    }
    bool pictureLayoutShown() const {
        return content()->isHidden() && !importButton()->isHidden() && !viewButton()->isHidden() &&
               !frame()->isHidden() && !exportButton()->isHidden() && types()->currentText() == "图片";
    }

    // A real file or folder to annotate, inside the temporary program folder.
    std::string makeFile(const std::string& name, const QByteArray& bytes = "x") const {
        const std::filesystem::path p = folder->path() / name;
        std::filesystem::create_directories(p.parent_path());
        // Binary mode keeps the bytes exact on every platform, and the stream closes on return, so
        // the caller finds the file complete.
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.constData(), bytes.size());
        return p.string();
    }
    std::string makeFolder(const std::string& name) const {
        const std::filesystem::path p = folder->path() / name;
        std::filesystem::create_directories(p);
        return p.string();
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // A small PNG: left half `left`, right half `right`.
    static QByteArray pngBytes(QColor left = Qt::red, QColor right = Qt::blue, int width = 8, int height = 4) {
        QImage image(width, height, QImage::Format_RGB32);
        // Integer division sets the seam: with width 8, columns 0 to 3 take the left colour and 4
        // to 7 the right.
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) image.setPixelColor(x, y, x < width / 2 ? left : right);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Stores a picture item (NULL value for a null array) with its source name.
    void addPicture(long long noteId, const std::string& name, const QByteArray& bytes, const std::string& src) {
        // Type and time are literals in the statement, so the source name is parameter 4 although
        // it fills the last column.
        Statement st(g_db, "INSERT INTO item_info VALUES (?, ?, '图片', ?, '2010-03-07 09:05:00', ?)");
        ASSERT_TRUE(st.ok()) << st.errorText();
        st.bindInt(1, noteId);
        st.bindText(2, name);
        st.bindBlob(3, bytes.isNull() ? nullptr : bytes.constData(), static_cast<int>(bytes.size()));
        st.bindText(4, src);
        ASSERT_EQ(st.step(), SQLITE_DONE) << st.errorText();
    }
    // This process's scratch folder, where 完整查看 puts its copies.
    QString attachments() const { return QString::fromStdString(ScratchFolder()); }

    // Holds the queued answers and records the dialogs, messages and opened files that tests
    // compare.
    ScriptedPlatform platform;
    std::unique_ptr<CNotePage> page;
};
