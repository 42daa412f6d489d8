// The note page on a real store: listing, the button states, saving and deleting items.
#include <QSignalSpy>

#include "notepagefixture.h"

namespace {

// Adds insert recording to the shared fixture. The tests drive the page through its widgets and
// then compare what the list shows, what SQL reads from the store, and which messages the prompts
// object collected.
class NotePage : public NotePageFixture {
protected:
    // Records the order in which rows reach the four tables.
    void recordInsertOrder() {
        // Must run before the save under test, as the triggers see nothing written earlier. The
        // autoincrement key gives the order, and the triggers write inside the saving transaction,
        // so inserts that are rolled back leave no entry here.
        exec("CREATE TABLE inserted (seq INTEGER PRIMARY KEY AUTOINCREMENT, tbl TEXT)");
        for (const char* table : {"file_note", "file_info", "file_log", "item_info"})
            exec(std::string("CREATE TRIGGER seen_") + table + " AFTER INSERT ON " + table +
                 " BEGIN INSERT INTO inserted (tbl) VALUES ('" + table + "'); END");
    }
    std::vector<std::string> insertOrder() { return rows("SELECT tbl FROM inserted ORDER BY seq"); }
};

TEST_F(NotePage, pathWithoutItemsShowsTemplatesAndDisabledButtons) {
    open(makeFile("a.txt"));
    EXPECT_EQ(list()->rowCount(), 0);
    EXPECT_EQ(list()->columnCount(), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(list()->horizontalHeaderItem(c)->text(), QStringList({"名称", "内容", "类型"})[c]);
        EXPECT_EQ(list()->columnWidth(c), 100);
    }
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(deleteButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), "添加(&A)");
    EXPECT_TRUE(textLayoutShown());
    EXPECT_EQ(types()->count(), 2);
    EXPECT_EQ(names()->currentText(), "");
    QStringList entries = nameEntries();
    // Nothing is stored for this path, so the five entries come from the template table alone.
    // They are expected in locale order, which for Chinese names can differ from the order of
    // their code points.
    EXPECT_EQ(entries.size(), 5);
    QStringList sorted = entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    EXPECT_EQ(entries, sorted);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

// The file is renamed behind the store's back, so the recorded path and its note id stay as they
// were and the missing file can show up in the status line alone.
TEST_F(NotePage, theStatusLineSaysWhenThePathIsGoneFromDisk) {
    const std::string path = makeFile("a.txt");
    const long long id = addNoteSet(path, {{"作者", "张三"}});
    open(path);
    QLabel* status = child<QLabel>("statusLabel");
    EXPECT_TRUE(status->text().isEmpty());

    // Moved away in the file manager: the notes are still listed, and the status line says so.
    std::filesystem::rename(path, path + ".moved");
    page->ReloadItems();
    EXPECT_EQ(status->text(), "该文件(夹)已不存在");
    EXPECT_TRUE(status->toolTip().contains("找回移动的文件"));
    EXPECT_EQ(list()->rowCount(), 1);
    EXPECT_EQ(NoteIdOfPath(TestStore(), path), id);

    // The way back goes through RefreshItems where the way out used ReloadItems, so both calls
    // have to work out the status line anew.
    std::filesystem::rename(path + ".moved", path);
    page->RefreshItems();
    EXPECT_TRUE(status->text().isEmpty());
}

TEST_F(NotePage, theStatusLineSpeaksOnlyOfRecordedPaths) {
    // A name typed for a file not made yet (or mistyped) has no notes to find again.
    const std::string path = (folder->path() / "还没有的文件.txt").string();
    open(path);
    QLabel* status = child<QLabel>("statusLabel");
    EXPECT_TRUE(status->text().isEmpty());
    page->ReloadItems();
    EXPECT_TRUE(status->text().isEmpty());

    // Once notes are kept for it, its absence is worth saying.
    typeName("备注");
    typeContent("稍后创建");
    save();
    // A nonzero id proves that the save went through although no file exists at the path. The
    // status text is then expected straight away, with no reload between: the save itself has to
    // update it.
    ASSERT_NE(g_currentNoteId, 0);
    EXPECT_EQ(status->text(), "该文件(夹)已不存在");
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(NotePage, listsStoredItemsInStoreOrderWithPicturePlaceholder) {
    const std::string path = makeFile("a.txt");
    const long long id = addNoteSet(path, {{"作者", "张三"}, {"说明", "多行\n内容"}});
    addPicture(id, "封面", pngBytes(), "cover.png");
    // Written by plain SQL to get a type other than text or picture into the store. The values
    // follow the table's column order: id, name, type, value, description, src.
    exec("INSERT INTO item_info VALUES (" + std::to_string(id) + ", '完成', '是或否', '是', '', '')");
    open(path);
    // Each expected string is one row as name|content|type. The picture row shows a fixed
    // placeholder in place of its bytes, the line break in the second item is kept, and the order
    // is that of insertion, not of the names.
    EXPECT_EQ(listRows(), (std::vector<std::string>{"作者|张三|文本", "说明|多行\n内容|文本", "封面|点击显示图片|图片",
                                                    "完成|是|是或否"}));
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(deleteButton()->isEnabled());
}

TEST_F(NotePage, emptyTemplateTableLeavesNamesToBeTyped) {
    exec("DELETE FROM item_template");
    open(makeFile("a.txt"));
    // With no templates the name list is empty, so a typed name has to be enough to enable the
    // button and to be stored.
    EXPECT_EQ(names()->count(), 0);
    typeName("自定义");
    typeContent("内容");
    EXPECT_TRUE(saveButton()->isEnabled());
    save();
    EXPECT_EQ(listRows(), (std::vector<std::string>{"自定义|内容|文本"}));
}

TEST_F(NotePage, firstSaveCreatesTheNoteSetInOrderAndSecondSaveOnlyTheItem) {
    struct Case {
        bool isFolder;
        std::string dir;
        std::string word;
    };
    for (const Case& c : {Case{false, "2.0", "文件"}, Case{true, "1.0", "文件夹"}}) {
        SCOPED_TRACE(c.word);
        // Rebuilds the fixture by hand so that the folder case starts from an empty store as well.
        // Without it the second round would find the rows of the first, and the counts and
        // single-row comparisons below would fail.
        TearDown();
        SetUp();
        recordInsertOrder();
        const std::string path = c.isFolder ? makeFolder("目录 一") : makeFile("文件 一.txt");
        open(path);
        QSignalSpy created(page.get(), &CNotePage::noteSetCreated);
        // The management page reloads once the whole first save is committed.
        std::string stateAtSignal;
        // The slot runs during the emit, so it captures the tables as a listener would find them
        // at that moment. "1/1" means that the log row and the item row were both written before
        // the signal; a signal sent too early would give "0/0" or "1/0".
        QObject::connect(page.get(), &CNotePage::noteSetCreated, [&] {
            stateAtSignal = scalar("SELECT count(*) FROM file_log") + "/" + scalar("SELECT count(*) FROM item_info");
        });

        typeName("备注");
        typeContent("第一条");
        ASSERT_TRUE(saveButton()->isEnabled());
        save();

        EXPECT_EQ(insertOrder(), (std::vector<std::string>{"file_note", "file_info", "file_log", "item_info"}));
        EXPECT_EQ(created.count(), 1);
        EXPECT_EQ(stateAtSignal, "1/1");
        const long long id = LastNoteId();
        ASSERT_NE(id, 0);
        EXPECT_EQ(g_currentNoteId, id);
        EXPECT_EQ(rows("SELECT id, pathname, dir FROM file_info"),
                  (std::vector<std::string>{std::to_string(id) + "|" + path + "|" + c.dir}));
        // One save uses one time: the text read here must come back unchanged in the path, log and
        // item rows too, so a clock read separately for each table could fail when the second
        // changes in between.
        const std::string time = scalar("SELECT description FROM file_note");
        EXPECT_EQ(rows("SELECT state, description FROM file_note"), (std::vector<std::string>{"0|" + time}));
        EXPECT_EQ(scalar("SELECT description FROM file_info"), time);
        EXPECT_EQ(rows("SELECT id, description FROM file_log"),
                  (std::vector<std::string>{std::to_string(id) + "|" + time}));
        // Just the end of the log line is compared, because what precedes it is not fixed; for a
        // file it ends with 新增文件【path】到记录中, for a folder with 新增文件夹.
        const std::string log = scalar("SELECT log FROM file_log");
        EXPECT_TRUE(log.ends_with(" 新增" + c.word + "【" + path + "】到记录中")) << log;
        EXPECT_EQ(rows("SELECT id, name, type, value, description, src FROM item_info"),
                  (std::vector<std::string>{std::to_string(id) + "|备注|文本|第一条|" + time + "|"}));
        // A missing source is stored as an empty string and not as NULL. The joined row above ends
        // in nothing after the last bar, which does not make that difference plain, so the type is
        // asked for.
        EXPECT_EQ(scalar("SELECT typeof(src) FROM item_info"), "text");
        EXPECT_EQ(listRows(), (std::vector<std::string>{"备注|第一条|文本"}));
        EXPECT_FALSE(saveButton()->isEnabled());

        typeName("作者");
        typeContent("李四");
        save();
        // The recorder still holds the four inserts of the first save, so one more item_info at
        // the end means the second save wrote the item and left the other three tables alone.
        EXPECT_EQ(insertOrder(),
                  (std::vector<std::string>{"file_note", "file_info", "file_log", "item_info", "item_info"}));
        EXPECT_EQ(created.count(), 1);
        EXPECT_EQ(scalar("SELECT count(*) FROM file_log"), "1");
        EXPECT_EQ(listRows(), (std::vector<std::string>{"备注|第一条|文本", "作者|李四|文本"}));
        EXPECT_TRUE(platform.prompts().messages.empty());
    }
}

TEST_F(NotePage, savingAListedNameChangesTheRowInPlace) {
    const std::string path = makeFile("a.txt");
    const long long id = addNoteSet(path, {{"作者", "张三"}, {"说明", "旧"}});
    open(path);
    typeName("说明");
    EXPECT_EQ(saveButton()->text(), "修改(&M)");
    EXPECT_FALSE(saveButton()->isEnabled());  // no content yet
    typeContent("新的说明");
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), "修改(&M)");
    save();
    EXPECT_EQ(listRows(), (std::vector<std::string>{"作者|张三|文本", "说明|新的说明|文本"}));
    // Ordering by rowid shows an update in place. Deleting 说明 and inserting it again could give
    // the same order here, as it is the last item, but the list and the single note set must also
    // stay as they were.
    EXPECT_EQ(rows("SELECT name, value FROM item_info WHERE id = " + std::to_string(id) + " ORDER BY rowid"),
              (std::vector<std::string>{"作者|张三", "说明|新的说明"}));
    // The item's own time is renewed by the change, while the counts below show that neither a
    // second note set nor a log line is written.
    EXPECT_NE(scalar("SELECT description FROM item_info WHERE name = '说明'"), "2010-03-07 09:05:00");
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM file_log"), "0");
}

TEST_F(NotePage, quotesAndLineBreaksComeBackExactly) {
    const std::string path = makeFile("a.txt");
    open(path);
    // The single quote, the semicolon and the two dashes would end or cut off a statement built by
    // joining strings, so this name comes back whole only when the value is bound or escaped.
    const QString name = "他说\"好\"'s; --";
    // Holds characters an edit box easily loses: an empty line, leading and trailing blanks, a
    // tab, a no-break space, a line separator and a final line break.
    const QString text = QString::fromUtf8("第一行\n\n  第三行 \t\u00a0不换行\u2028行内换行\n");
    typeName(name);
    typeContent(text);
    save();
    EXPECT_EQ(scalar("SELECT name FROM item_info"), name.toStdString());
    EXPECT_EQ(scalar("SELECT value FROM item_info"), text.toStdString());

    g_itemCache.Attach(TestStore(), path);
    page->ReloadItems();
    ASSERT_EQ(list()->rowCount(), 1);
    EXPECT_EQ(list()->item(0, 0)->text(), name);
    EXPECT_EQ(list()->item(0, 1)->text(), text);
    clickRow(0);
    EXPECT_EQ(names()->currentText(), name);
    // The plain text of a Qt document turns no-break spaces into blanks and line separators into
    // line breaks. The raw text keeps both, so the paragraph separators are the one thing mapped
    // back before comparing.
    EXPECT_EQ(content()->document()->toRawText().replace(QChar::ParagraphSeparator, '\n'), text);

    // Saved again unchanged, it stays exactly as it was.
    chooseName(name);
    save();
    EXPECT_EQ(scalar("SELECT value FROM item_info"), text.toStdString());
}

TEST_F(NotePage, enterOnARowActsAsAClick) {
    const std::string path = makeFile("a.txt");
    addNoteSet(path, {{"作者", "张三"}, {"说明", "二"}});
    open(path);
    list()->setFocus();
    // Index 1 is the second item, 说明. Delete being enabled shows that the row counts as clicked,
    // beyond having its texts copied to the fields.
    list()->setCurrentCell(1, 0);
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(names()->currentText(), "说明");
    EXPECT_EQ(content()->toPlainText(), "二");
    EXPECT_TRUE(deleteButton()->isEnabled());
}

// The steps build on one another: each starts from the fields and button states the previous one
// left, so moving or dropping a step changes what the later ones prove.
TEST_F(NotePage, buttonStatesFollowEachEvent) {
    const std::string path = makeFile("a.txt");
    addNoteSet(path, {{"作者", "张三"}});
    open(path);

    // Click on a row: the item is shown, delete enabled, save disabled.
    clickRow(0);
    EXPECT_EQ(names()->currentText(), "作者");
    EXPECT_EQ(content()->toPlainText(), "张三");
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_TRUE(deleteButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), "添加(&A)");  // a click leaves the caption alone

    // Choosing a name: delete disabled, save enabled because the content is not empty.
    chooseName("备注");
    EXPECT_FALSE(deleteButton()->isEnabled());
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), "添加(&A)");

    // With content, save stays enabled even when the name is erased.
    typeName("");
    EXPECT_TRUE(saveButton()->isEnabled());

    // Empty content: editing decides by the rule, choosing leaves save as it was.
    typeContent("");
    EXPECT_FALSE(saveButton()->isEnabled());
    typeName("作者");
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), "修改(&M)");
    chooseName("说明");
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), "添加(&A)");

    // Choosing an existing item's name switches to modify mode without loading its content.
    typeContent("x");
    // The stored content is 张三 while the box keeps "x", so a save from this point replaces the
    // stored text. The save further down relies on that and expects the row 作者|x|文本.
    chooseName("作者");
    EXPECT_EQ(saveButton()->text(), "修改(&M)");
    EXPECT_EQ(content()->toPlainText(), "x");
    EXPECT_TRUE(saveButton()->isEnabled());

    // Choosing the picture type shows the picture layout; with no picture held and no content the
    // edit rule disables save.
    chooseType("图片");
    EXPECT_TRUE(pictureLayoutShown());
    chooseType("文本");
    EXPECT_TRUE(textLayoutShown());

    // A save disables save and leaves delete as it was.
    save();
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(deleteButton()->isEnabled());
    EXPECT_EQ(listRows(), (std::vector<std::string>{"作者|x|文本"}));

    // Reload disables both.
    clickRow(0);
    // Save must be enabled before the reload, or finding it disabled afterwards would prove
    // nothing.
    typeContent("y");
    ASSERT_TRUE(saveButton()->isEnabled());
    page->ReloadItems();
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(deleteButton()->isEnabled());
    EXPECT_EQ(content()->toPlainText(), "");
    EXPECT_EQ(names()->currentText(), "");
}

// Filling the fields from code has to stay silent. If the edit handlers ran during the click, the
// nonempty content would enable save, and the changed name would disable delete, which is the
// reverse of what is expected below.
TEST_F(NotePage, programmaticChangesRunNoHandler) {
    const std::string path = makeFile("a.txt");
    addNoteSet(path, {{"作者", "张三"}});
    open(path);
    clickRow(0);  // sets the name field, type list and content box itself
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_TRUE(deleteButton()->isEnabled());
    page->ReloadItems();
    EXPECT_FALSE(deleteButton()->isEnabled());
    EXPECT_FALSE(saveButton()->isEnabled());
}

TEST_F(NotePage, yesNoItemShowsInTheTextLayoutAndSavesAsText) {
    const std::string path = makeFile("a.txt");
    const long long id = addNoteSet(path);
    exec("INSERT INTO item_info VALUES (" + std::to_string(id) + ", '完成', '是或否', '是', '', '')");
    open(path);
    EXPECT_EQ(listRows(), (std::vector<std::string>{"完成|是|是或否"}));
    clickRow(0);
    EXPECT_TRUE(textLayoutShown());
    EXPECT_EQ(content()->toPlainText(), "是");
    typeContent("否");
    save();
    // The type list offers two types, text and picture, so a 是或否 item is shown as text and its
    // type changes to 文本 once it is saved. The change is permanent in the store, not just in the
    // list.
    EXPECT_EQ(rows("SELECT type, value FROM item_info"), (std::vector<std::string>{"文本|否"}));
    EXPECT_EQ(listRows(), (std::vector<std::string>{"完成|否|文本"}));
}

TEST_F(NotePage, clickSelectsTheExactNameAndAddsMissingOnesUntilReload) {
    // 备注 is the beginning of this name, so a lookup by prefix could select the wrong entry when
    // the row named 备注 is clicked.
    exec("INSERT INTO item_template VALUES ('备注2', 0)");
    const std::string path = makeFile("a.txt");
    addNoteSet(path, {{"备注", "一"}, {"zz 自己的", "二"}});
    open(path);
    clickRow(0);
    EXPECT_EQ(names()->currentText(), "备注");
    EXPECT_EQ(names()->itemText(names()->currentIndex()), "备注");

    ASSERT_FALSE(nameEntries().contains("zz 自己的"));
    clickRow(1);
    EXPECT_EQ(names()->currentText(), "zz 自己的");
    QStringList entries = nameEntries();
    EXPECT_TRUE(entries.contains("zz 自己的"));
    QStringList sorted = entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    EXPECT_EQ(entries, sorted);
    // The first click put the unknown name into the list at its sorted place; a second click on
    // the same row has to find that entry and not add another.
    clickRow(1);
    EXPECT_EQ(nameEntries().count("zz 自己的"), 1);

    page->ReloadItems();
    EXPECT_FALSE(nameEntries().contains("zz 自己的"));
    // Six are the five templates of the fixture and 备注2 added above. The name taken from the
    // clicked row is gone, because a reload builds the list from the templates again.
    EXPECT_EQ(nameEntries().size(), 6);
}

TEST_F(NotePage, pictureRowThenTextTypeShowsThePlaceholder) {
    const std::string path = makeFile("a.txt");
    addPicture(addNoteSet(path), "封面", pngBytes(), "cover.png");
    open(path);
    clickRow(0);
    EXPECT_TRUE(pictureLayoutShown());
    chooseType("文本");
    EXPECT_TRUE(textLayoutShown());
    // The content box takes the text the list shows for the row, so switching the type turns the
    // placeholder into ordinary editable content.
    EXPECT_EQ(content()->toPlainText(), "点击显示图片");
}

TEST_F(NotePage, deleteRemovesTheRowEmptiesTheFieldsAndWritesNoLog) {
    const std::string path = makeFile("a.txt");
    const long long id = addNoteSet(path, {{"备注", "一"}, {"自己的", "二"}, {"作者", "三"}});
    open(path);
    // Counted before the first click, since clicking 自己的 adds that name to the list; the count
    // after the deletion is compared with this one.
    const int templates = static_cast<int>(nameEntries().size());

    clickRow(1);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    EXPECT_EQ(listRows(), (std::vector<std::string>{"备注|一|文本", "作者|三|文本"}));
    EXPECT_EQ(rows("SELECT name FROM item_info ORDER BY rowid"), (std::vector<std::string>{"备注", "作者"}));
    EXPECT_EQ(names()->currentText(), "");
    EXPECT_EQ(content()->toPlainText(), "");
    EXPECT_TRUE(textLayoutShown());
    EXPECT_FALSE(deleteButton()->isEnabled());
    EXPECT_EQ(nameEntries().size(), templates);  // the clicked-in name left with its row
    EXPECT_FALSE(nameEntries().contains("自己的"));

    clickRow(0);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    EXPECT_EQ(listRows(), (std::vector<std::string>{"作者|三|文本"}));
    EXPECT_TRUE(nameEntries().contains("备注"));  // a template name stays on offer

    EXPECT_EQ(scalar("SELECT count(*) FROM file_log"), "0");
    // Two of three items are gone, yet the path row stays: deleting items does not remove the note
    // set they belong to.
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info WHERE id = " + std::to_string(id)), "1");
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(NotePage, anEmptyPictureRowIsShownAndDeletedLikeAnyOther) {
    const std::string path = makeFile("a.txt");
    const long long id = addNoteSet(path, {{"作者", "三"}});
    addPicture(id, "空图", QByteArray(), "");
    open(path);
    // The text item is clicked first so that the fields hold something else. If the empty picture
    // were treated as a failed load and the click given up, 作者 would still stand there and delete
    // would act on the wrong item.
    clickRow(0);
    clickRow(1);  // no bytes stored: an empty frame, and the fields show this item
    EXPECT_TRUE(pictureLayoutShown());
    EXPECT_FALSE(frame()->hasPicture());
    EXPECT_EQ(names()->currentText(), "空图");
    EXPECT_TRUE(deleteButton()->isEnabled());
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    EXPECT_EQ(rows("SELECT name FROM item_info"), (std::vector<std::string>{"作者"}));
    EXPECT_EQ(listRows(), (std::vector<std::string>{"作者|三|文本"}));
}

TEST_F(NotePage, sameNameRequestIsPostedOnceAndOnlyForAnUnrecordedPath) {
    const std::string recorded = makeFile("recorded.txt");
    addNoteSet(recorded);
    for (const auto& [path, expected] : {std::pair{recorded, 0}, std::pair{makeFile("new.txt"), 1}}) {
        // Sets the page up step by step, because the spy has to be connected between construction
        // and initialisation. The path, the cache and the note id are in place before the page is
        // built; an id of 0 marks the path as unrecorded.
        g_currentPath = path;
        g_itemCache.Attach(TestStore(), path);
        g_currentNoteId = NoteIdOfPath(TestStore(), path);
        page = std::make_unique<CNotePage>();
        page->SetStore(&TestStore());
        QSignalSpy requested(page.get(), &CNotePage::sameNameCheckRequested);
        page->initialisePage();
        EXPECT_EQ(requested.count(), 0) << "posted, never run inside the initialisation";
        QApplication::processEvents();
        // The second pass also delivers what was posted while the first was running, so a request
        // repeated from there would raise the count above 1.
        QApplication::processEvents();
        EXPECT_EQ(requested.count(), expected) << path;
    }
}

TEST_F(NotePage, failedItemWriteIsShownLoggedAndKeepsTheList) {
    const std::string path = makeFile("a.txt");
    open(path);
    // The item is the last of the four inserts of a first save, so refusing it tests the widest
    // rollback: three rows are already written when the failure comes. The text given to RAISE is
    // what the user is expected to see.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON item_info BEGIN SELECT RAISE(ABORT, '条目被拒绝'); END");
    typeName("备注");
    typeContent("一");
    save();
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "条目被拒绝");
    EXPECT_EQ(platform.prompts().messages[0].caption, "错误");
    EXPECT_EQ(platform.prompts().messages[0].icon, PromptIcon::Error);
    EXPECT_NE(logText().find("条目被拒绝"), std::string::npos);
    EXPECT_EQ(list()->rowCount(), 0);
    // Save stays enabled after a failure and the fields are kept, so the user can try again
    // without typing anything anew.
    EXPECT_TRUE(saveButton()->isEnabled());
    // A first save is one unit: no note set, path or log line is left without its item.
    for (const char* table : {"file_note", "file_info", "file_log"})
        EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
    // An id left over here would make the next save take the note set as existing and add an item
    // to a set that was rolled back.
    EXPECT_EQ(g_currentNoteId, 0);

    // A picture item's failure is the picture save's message.
    chooseType("图片");
    // Answers the file dialog that the import button opens, so the picture is taken without any
    // window appearing.
    platform.prompts().files = {QString::fromStdString(makeFile("p.png", pngBytes()))};
    QTest::mouseClick(importButton(), Qt::LeftButton);
    save();
    ASSERT_EQ(platform.prompts().messages.size(), 2u);
    EXPECT_EQ(platform.prompts().messages[1].text, "导入文件错误: step");
    EXPECT_EQ(platform.prompts().messages[1].caption, "错误");
    exec("DROP TRIGGER refuse");
    // Without its table the write fails for another reason than the trigger, and the message stays
    // the same: a picture save reports the failed step and not the database's own text.
    exec("DROP TABLE item_info");
    save();
    ASSERT_EQ(platform.prompts().messages.size(), 3u);
    EXPECT_EQ(platform.prompts().messages[2].text, "导入文件错误: step");
    EXPECT_EQ(list()->rowCount(), 0);
}

TEST_F(NotePage, failedLogRowLeavesNoPartOfTheFirstSave) {
    const std::string path = makeFile("a.txt");
    open(path);
    // The log row comes third, after the note set and the path, so this failure falls in the
    // middle of the first save. Both earlier rows must vanish again and no listener may hear of a
    // new note set.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON file_log BEGIN SELECT RAISE(ABORT, 'log refused'); END");
    QSignalSpy created(page.get(), &CNotePage::noteSetCreated);
    typeName("备注");
    typeContent("一");
    save();
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "log refused");
    EXPECT_EQ(created.count(), 0);
    for (const char* table : {"file_note", "file_info", "item_info"})
        EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
    EXPECT_EQ(g_currentNoteId, 0);

    // The next save makes the whole first save.
    exec("DROP TRIGGER refuse");
    // Nothing is typed again: the name and content survived the failure. The signal count rises to
    // 1 and no message is added, so this attempt counts as the first save.
    save();
    EXPECT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(created.count(), 1);
    const long long id = g_currentNoteId;
    EXPECT_EQ(rows("SELECT id, name FROM item_info"), (std::vector<std::string>{std::to_string(id) + "|备注"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM file_log WHERE id = " + std::to_string(id)), "1");
}

TEST_F(NotePage, saveRefusalsWriteNothing) {
    // No current path.
    open("");
    typeName("备注");
    typeContent("一");
    save();
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    // The prompts object keeps its messages for the length of a test, so the second refusal below
    // is found at index 1 and not at 0.
    EXPECT_EQ(platform.prompts().messages[0].text, "没有可以注释的文件(夹)对象");
    EXPECT_EQ(platform.prompts().messages[0].caption, "提示");
    EXPECT_EQ(platform.prompts().messages[0].icon, PromptIcon::Information);
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note"), "0");

    // The new note id reads as 0.
    page.reset();
    open(makeFile("a.txt"));
    // Without AUTOINCREMENT the table leaves no sequence to read the new id from.
    exec("DROP TABLE file_note");
    exec("CREATE TABLE file_note (id INTEGER PRIMARY KEY, state INTEGER, description TEXT)");
    typeName("备注");
    typeContent("一");
    // The insert into the rebuilt table can succeed; it is the id read back as 0 that stops the
    // save. Going on would file the path and the item under an id that belongs to no note set.
    save();
    ASSERT_EQ(platform.prompts().messages.size(), 2u);
    EXPECT_EQ(platform.prompts().messages[1].text, "添加文件注释失败，请重试");
    EXPECT_EQ(platform.prompts().messages[1].caption, "提示");
    EXPECT_EQ(platform.prompts().messages[1].icon, PromptIcon::Error);
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "0");
    EXPECT_EQ(g_currentNoteId, 0);
}

TEST_F(NotePage, failedDeleteKeepsTheList) {
    const std::string path = makeFile("a.txt");
    addNoteSet(path, {{"备注", "一"}});
    open(path);
    // Aborting before the delete leaves the row in the store. The list, the fields and the enabled
    // button must agree with that, so that the same deletion can be tried again.
    exec("CREATE TRIGGER keep BEFORE DELETE ON item_info BEGIN SELECT RAISE(ABORT, 'kept'); END");
    clickRow(0);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "kept");
    EXPECT_EQ(listRows(), (std::vector<std::string>{"备注|一|文本"}));
    EXPECT_EQ(names()->currentText(), "备注");
    EXPECT_TRUE(deleteButton()->isEnabled());
}

TEST_F(NotePage, keyboardReachesEveryControlThroughItsLabel) {
    open(makeFile("a.txt"));
    for (const char* label : {"nameLabel", "typeLabel", "contentLabel", "propertyLabel"}) {
        QLabel* l = child<QLabel>(label);
        ASSERT_NE(l, nullptr);
        // A label passes its shortcut key on to its buddy; without one the shortcut would lead
        // nowhere.
        EXPECT_NE(l->buddy(), nullptr) << label;
    }
    // Several rows can be selected at once, but no cell can be edited in the list: changes go
    // through the fields, where the save rules apply.
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(list()->alternatingRowColors());
}

}  // namespace

namespace {

TEST_F(NotePage, theShownItemFollowsTheCurrentRowAndDeleteActsOnIt) {
    const std::string path = makeFile("a.txt");
    addNoteSet(path, {{"备注", "一"}, {"自己的", "二"}, {"作者", "三"}});
    open(path);
    clickRow(0);
    list()->setFocus();
    // The keys move from row 0 to row 1, then to the last row, 2, and back up to 1. Delete must
    // therefore remove 自己的; if it kept to the row that was clicked, 备注 would go.
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(names()->currentText(), "自己的");
    EXPECT_EQ(content()->toPlainText(), "二");
    QTest::keyClick(list(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(names()->currentText(), "作者");
    QTest::keyClick(list(), Qt::Key_Up);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    EXPECT_EQ(rows("SELECT name FROM item_info ORDER BY rowid"), (std::vector<std::string>{"备注", "作者"}));
    EXPECT_EQ(listRows(), (std::vector<std::string>{"备注|一|文本", "作者|三|文本"}));
}

TEST_F(NotePage, leavingUnsavedEditsForAnotherRowAsksFirst) {
    const std::string path = makeFile("a.txt");
    addNoteSet(path, {{"备注", "一"}, {"作者", "三"}});
    open(path);
    clickRow(0);
    typeContent("改过的内容");
    ASSERT_TRUE(page->HasUnsavedEdits());

    // 否 keeps the edits and the row they belong to, by mouse and by keyboard.
    platform.prompts().answers = {PromptAnswer::No, PromptAnswer::No};
    clickRow(1);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    ASSERT_EQ(platform.prompts().messages.size(), 2u);
    EXPECT_EQ(platform.prompts().messages[0].text, "当前注释项有尚未保存的修改，要放弃这些修改吗？");
    EXPECT_EQ(platform.prompts().messages[0].buttons, PromptButtons::YesNoDefaultNo);
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(names()->currentText(), "备注");
    EXPECT_EQ(content()->toPlainText(), "改过的内容");

    // 是 drops them and shows the other item.
    platform.prompts().answers = {PromptAnswer::Yes};
    clickRow(1);
    EXPECT_EQ(platform.prompts().messages.size(), 3u);
    EXPECT_EQ(names()->currentText(), "作者");
    EXPECT_EQ(content()->toPlainText(), "三");
    // Giving up the edits discards them on the page and writes nothing: 备注 still has its old value
    // in the store.
    EXPECT_EQ(rows("SELECT value FROM item_info ORDER BY rowid"), (std::vector<std::string>{"一", "三"}));

    // Nothing typed: nothing asked.
    clickRow(0);
    EXPECT_EQ(platform.prompts().messages.size(), 3u);
    EXPECT_EQ(names()->currentText(), "备注");
}

TEST_F(NotePage, textsKeepTheirLineEnds) {
    const std::string path = makeFile("a.txt");
    // The first item uses CR LF and the second LF alone. The edit box works with plain line
    // breaks, so saving has to restore the kind of line end the stored text had.
    addNoteSet(path, {{"备注", "第一行\r\n第二行"}, {"说明", "a\nb"}});
    open(path);
    struct Case {
        int row;
        QString typed;        // "" : re-saved unchanged
        std::string stored;
    } cases[] = {
        {0, "", "第一行\r\n第二行"},
        {0, "第一行\n第二行\n第三行", "第一行\r\n第二行\r\n第三行"},
        {1, "", "a\nb"},
        {1, "a\nb\nc", "a\nb\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        clickRow(c.row);
        const QString name = names()->currentText();
        if (c.typed.isEmpty())
            typeName(name);  // a name typed again: the unchanged text can be saved
        else
            typeContent(c.typed);
        ASSERT_TRUE(saveButton()->isEnabled());
        save();
        EXPECT_EQ(rows("SELECT value FROM item_info WHERE name = '" + name.toStdString() + "'"),
                  std::vector<std::string>{c.stored});
    }
}

}  // namespace

TEST_F(NotePage, aSaveWhoseFileSystemTakesNoCommentAttributeSaysSoOnceInTheStatusLine) {
    TestStore().SetWritesCommentAttributes(true);
    // procfs takes no user attributes, as FAT or some network shares.
    open("/proc/self/comm");
    QLabel* status = child<QLabel>("statusLabel");
    typeName("备注");
    typeContent("x");
    save();
    // The failed attribute is no failed save: the item is in the store, and the user is told by
    // the status line without any message box.
    EXPECT_EQ(rows("SELECT name, value FROM item_info"), std::vector<std::string>{"备注|x"});
    EXPECT_EQ(status->text(), "注释已保存，未写入文件属性");
    EXPECT_TRUE(status->toolTip().contains("user.xdg.comment"));
    EXPECT_TRUE(platform.prompts().messages.empty());
    page->RefreshItems();
    EXPECT_TRUE(status->text().isEmpty()) << "said once: " << status->text().toStdString();

    // A file system that takes them says nothing.
    const std::string path = makeFile("a.txt");
    open(path);
    typeName("备注");
    typeContent("y");
    save();
    // Fetched anew from the page that is open now, as the earlier pointer dates from before the
    // second open.
    status = child<QLabel>("statusLabel");
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();
}
