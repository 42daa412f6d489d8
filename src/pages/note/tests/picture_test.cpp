// Picture items: import within the limit, export, showing a stored picture with its copy in
// Attachments, full view, dropping a file on the frame, and the frame's painting.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <functional>

#include "notepagefixture.h"
#include "picturefiles.h"

namespace fs = std::filesystem;

namespace {

// Runs picture items through the note page from each source (import dialog, drop, clipboard,
// stored row) and checks the frame, the saved value and source name, and the copies made for full
// view. Picture and source name are held by the page between steps: an import or a row click fills
// them, save writes them to item_info, export writes the bytes to a file. Tests that insert rows
// behind an open page attach the cache again and reload before clicking. The later tests check the
// frame widget and the file helpers alone, then export names and pasting.
class Pictures : public NotePageFixture {
protected:
    // Starts the page on a recorded file and prepares a picture item named 封面 for modify tests.
    std::string openRecorded(long long* noteId = nullptr) {
        const std::string path = makeFile("a.txt");
        // The note set has to be recorded before open, because open looks its id up by path.
        const long long id = addNoteSet(path);
        if (noteId) *noteId = id;
        open(path);
        return path;
    }
    void import(const std::string& file) {
        // The queued file is the answer to the dialog that the click opens. With an empty queue
        // the same click counts as a cancelled dialog.
        platform.prompts().files.push_back(QString::fromStdString(file));
        QTest::mouseClick(importButton(), Qt::LeftButton);
    }
    // Starts a picture item: name, picture type.
    void startPictureItem(const QString& name) {
        typeName(name);
        chooseType("图片");
    }
    std::string valueInfo(const std::string& name) {
        // Gives storage class and length in one string, such as blob:1048576. SQLite's length of
        // NULL is NULL and would turn the whole concatenation into NULL, so ifnull makes a NULL
        // value read null:0.
        return scalar("SELECT typeof(value) || ':' || ifnull(length(value), 0) FROM item_info WHERE name = '" + name +
                      "'");
    }
    QByteArray storedValue(const std::string& name) {
        Statement st(g_db, "SELECT value FROM item_info WHERE name = ?");
        st.bindText(1, name);
        // A missing row gets a marker text, so it cannot be mistaken for a row that holds no
        // bytes.
        if (st.step() != SQLITE_ROW) return "<no row>";
        const auto blob = st.columnBlob(0);
        // The bytes are copied into the array because the blob belongs to the statement, which
        // ends with this function.
        return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
    }
    QStringList attachmentFiles() const {
        // Folders and system entries are listed too, so a stray entry of those kinds also fails a
        // comparison. Sorting by name gives the expected lists a fixed order.
        return QDir(attachments())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }
    void fullView() { QTest::mouseClick(viewButton(), Qt::LeftButton); }
    QStringList opened() { return platform.shell().opened; }
    const std::vector<ShownMessage>& messages() { return platform.prompts().messages; }
};

TEST_F(Pictures, importOffersTheFormatsAndEnablesSaveForANamedPictureItem) {
    openRecorded();
    startPictureItem("封面");
    EXPECT_TRUE(pictureLayoutShown());
    // A name and the picture type are not enough; save waits until a picture is held.
    EXPECT_FALSE(saveButton()->isEnabled());
    import(makeFile("pic/cover.png", pngBytes()));
    ASSERT_EQ(platform.prompts().dialogs.size(), 1u);
    const ShownFileDialog& dialog = platform.prompts().dialogs[0];
    EXPECT_EQ(dialog.kind, ShownFileDialog::Open);
    EXPECT_EQ(dialog.title, "请选择大小不超过1MB的图片");
    const QStringList filters = dialog.filters.split(";;");
    // One combined filter comes first, followed by one for each of the four formats.
    ASSERT_EQ(filters.size(), 5);
    EXPECT_TRUE(filters[0].startsWith("所有支持的图片格式"));
    for (const char* pattern : {"*.bmp", "*.jpg", "*.jpeg", "*.gif", "*.png"})
        EXPECT_TRUE(filters[0].contains(pattern));
    EXPECT_TRUE(filters[1].startsWith("BMP文件(*.bmp)"));
    EXPECT_TRUE(filters[2].startsWith("JPG文件(*.jpeg,*.jpg)"));
    EXPECT_TRUE(filters[3].startsWith("GIF文件(*.gif)"));
    EXPECT_TRUE(filters[4].startsWith("PNG文件(*.png)"));

    EXPECT_TRUE(frame()->hasPicture());
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_TRUE(messages().empty());
    save();
    EXPECT_EQ(storedValue("封面"), pngBytes());
    // The file was picked from the folder pic, yet the source column keeps just its last
    // component.
    EXPECT_EQ(rows("SELECT type, src FROM item_info"), (std::vector<std::string>{"图片|cover.png"}));
    // A row just saved carries this wording; rows loaded from the store read 点击显示图片 instead, as
    // the reload tests expect.
    EXPECT_EQ(listRows(), (std::vector<std::string>{"封面|点击查看图片|图片"}));
}

TEST_F(Pictures, cancelledDialogsChangeNothing) {
    openRecorded();
    startPictureItem("封面");
    import(makeFile("cover.png", pngBytes()));
    QTest::mouseClick(importButton(), Qt::LeftButton);  // no file queued: cancelled
    QTest::mouseClick(exportButton(), Qt::LeftButton);
    // One dialog for the real import, one for the cancelled import and one for the cancelled
    // export: both buttons did ask, and the held picture outlived both refusals.
    EXPECT_EQ(platform.prompts().dialogs.size(), 3u);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(frame()->hasPicture());
    save();
    EXPECT_EQ(storedValue("封面"), pngBytes());
}

TEST_F(Pictures, sizeLimitIsOneMebibyte) {
    openRecorded();
    startPictureItem("封面");
    // A small picture goes in first, so the later save also proves that the second import replaced
    // it.
    const QByteArray small = pngBytes(Qt::green, Qt::green);
    import(makeFile("small.png", small));

    // A PNG padded to exactly the limit still decodes: the decoder stops at its end marker.
    QByteArray atLimit = pngBytes();
    // Pads with zero bytes up to the limit: a PNG of n bytes gets 1048576 - n more.
    atLimit.append(QByteArray(kPictureLimit - atLimit.size(), '\0'));
    ASSERT_EQ(atLimit.size(), 1048576);
    import(makeFile("big.png", atLimit));
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(frame()->hasPicture());
    save();
    EXPECT_EQ(valueInfo("封面"), "blob:1048576");

    // One byte more, 1048577 in all, is the smallest size that must be refused.
    QByteArray overLimit = atLimit + QByteArray(1, '\0');
    import(makeFile("bigger.png", overLimit));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "提供的图片大小不能超过 1 MB");
    EXPECT_EQ(messages()[0].caption, "提示");
    EXPECT_EQ(messages()[0].icon, PromptIcon::Information);
    // The picture held before stays held and shown.
    EXPECT_TRUE(frame()->hasPicture());
    // Saving under a second name shows what the page still holds after the refusal: the bytes and
    // the source name of big.png, not those of bigger.png.
    typeName("封面二");
    save();
    EXPECT_EQ(valueInfo("封面二"), "blob:1048576");
    EXPECT_EQ(scalar("SELECT src FROM item_info WHERE name = '封面二'"), "big.png");
}

TEST_F(Pictures, unreadableFileIsReported) {
    openRecorded();
    startPictureItem("封面");
    import((folder->path() / "missing.png").string());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "打开指定的文件失败");
    EXPECT_EQ(messages()[0].caption, "错误");
    EXPECT_EQ(messages()[0].icon, PromptIcon::Error);
    // A failed read leaves nothing held, so save stays disabled although name and type are set.
    EXPECT_FALSE(saveButton()->isEnabled());
}

TEST_F(Pictures, emptyFileIsHeldAsNoBytes) {
    openRecorded();
    startPictureItem("封面");
    import(makeFile("empty.png", QByteArray()));
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(frame()->hasPicture());
    EXPECT_TRUE(saveButton()->isEnabled());  // a picture is held, even without bytes
    // The export is turned down before its dialog opens, which is why the dialog count below stays
    // at one.
    QTest::mouseClick(exportButton(), Qt::LeftButton);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "没有可供导出到文件的数据");
    EXPECT_EQ(messages()[0].caption, "提示");
    EXPECT_EQ(messages()[0].icon, PromptIcon::Information);
    EXPECT_TRUE(platform.prompts().dialogs.size() == 1u);  // only the import dialog
    save();
    // No bytes are stored as NULL, not as a blob of length zero, while the source name is kept.
    EXPECT_EQ(valueInfo("封面"), "null:0");
    EXPECT_EQ(scalar("SELECT src FROM item_info"), "empty.png");
}

TEST_F(Pictures, undecodableFileLeavesTheFrameEmptyWithTheBytesHeld) {
    openRecorded();
    startPictureItem("封面");
    import(makeFile("cover.png", pngBytes()));
    // A good picture was imported just before, so an empty frame now means that the undecodable
    // file cleared it and not that nothing was ever shown.
    const QByteArray junk = "this is not a picture";
    import(makeFile("notes.gif", junk));
    EXPECT_FALSE(frame()->hasPicture());
    EXPECT_TRUE(messages().empty());
    const std::string target = (folder->path() / "out.bin").string();
    platform.prompts().files.push_back(QString::fromStdString(target));
    QTest::mouseClick(exportButton(), Qt::LeftButton);
    // Export and save work on the held bytes, whether or not they decode as a picture.
    EXPECT_EQ(readAll(QString::fromStdString(target)), junk);
    save();
    EXPECT_EQ(storedValue("封面"), junk);
}

TEST_F(Pictures, exportWritesTheHeldBytesUnderTheProposedSourceName) {
    long long id = 0;
    const std::string path = makeFile("a.txt");
    id = addNoteSet(path);
    const QByteArray bytes = pngBytes();
    // The row goes in before open, so the page lists it from the start and no reload is needed.
    addPicture(id, "封面", bytes, "原图.png");
    open(path);
    clickRow(0);
    // The target already exists, so the byte comparison after the export also shows that none of
    // the old contents remain.
    const std::string target = makeFile("导出/已有.png", "old contents, longer than the picture? no");
    platform.prompts().files.push_back(QString::fromStdString(target));
    QTest::mouseClick(exportButton(), Qt::LeftButton);
    ASSERT_EQ(platform.prompts().dialogs.size(), 1u);
    const ShownFileDialog& dialog = platform.prompts().dialogs[0];
    EXPECT_EQ(dialog.kind, ShownFileDialog::Save);
    EXPECT_EQ(dialog.title, "导出文件");
    EXPECT_EQ(dialog.filters, "任意文件类型 (*.*)");
    EXPECT_EQ(dialog.proposedName, "原图.png");
    EXPECT_TRUE(dialog.confirmOverwrite);
    EXPECT_EQ(readAll(QString::fromStdString(target)), bytes);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QString("文件%1导出成功").arg(QString::fromStdString(target)));
    EXPECT_EQ(messages()[0].caption, "提示");
    EXPECT_EQ(messages()[0].icon, PromptIcon::Information);

    // A file that cannot be created: no message at all.
    platform.prompts().files.push_back(QString::fromStdString((folder->path() / "no/such/dir/x.png").string()));
    QTest::mouseClick(exportButton(), Qt::LeftButton);
    // This is still the message of the first, successful export; the failed one added none.
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(Pictures, textToPictureToTextKeepsSourceAndValueRight) {
    const std::string path = makeFile("a.txt");
    addNoteSet(path, {{"说明", "文字"}});
    open(path);
    clickRow(0);
    chooseType("图片");
    import(makeFile("图/第一.png", pngBytes(Qt::red)));
    import(makeFile("图/第二.png", pngBytes(Qt::yellow)));
    // The name belongs to a stored item, so save changes that row instead of adding one. The count
    // at the end of the test confirms it.
    EXPECT_EQ(saveButton()->text(), "修改(&M)");
    save();
    EXPECT_EQ(rows("SELECT type, src FROM item_info"), (std::vector<std::string>{"图片|第二.png"}));
    EXPECT_EQ(storedValue("说明"), pngBytes(Qt::yellow));
    EXPECT_EQ(listRows(), (std::vector<std::string>{"说明|点击查看图片|图片"}));

    clickRow(0);
    EXPECT_TRUE(pictureLayoutShown());
    EXPECT_TRUE(frame()->hasPicture());
    chooseType("文本");
    typeContent("又是文字");
    save();
    // Back as text, the item loses its picture source. The column then holds an empty string and
    // not NULL, hence the blank third field followed by the type name text.
    EXPECT_EQ(rows("SELECT type, value, src, typeof(src) FROM item_info"),
              (std::vector<std::string>{"文本|又是文字||text"}));
    EXPECT_EQ(listRows(), (std::vector<std::string>{"说明|又是文字|文本"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "1");
}

TEST_F(Pictures, resavedStoredPictureKeepsItsOwnSourceName) {
    long long id = 0;
    openRecorded(&id);
    // Inserted first, so this item has the lower rowid and becomes row 0 after the reload.
    addPicture(id, "甲", pngBytes(Qt::red), "甲.png");
    // An import for another item first.
    startPictureItem("乙");
    import(makeFile("乙.png", pngBytes(Qt::blue)));
    save();
    // The first item was written behind the page's back; the cache has to read the store again
    // before ReloadItems can list it.
    g_itemCache.Attach(TestStore(), g_currentPath);
    page->ReloadItems();
    ASSERT_EQ(listRows(), (std::vector<std::string>{"甲|点击显示图片|图片", "乙|点击显示图片|图片"}));

    clickRow(0);
    chooseName("甲");  // a choice recomputes the modify mode; the name is the clicked one
    ASSERT_TRUE(saveButton()->isEnabled());
    save();
    // The last import was 乙.png, so a source name left over from it would show up here on the
    // first item.
    EXPECT_EQ(rows("SELECT name, src FROM item_info ORDER BY rowid"),
              (std::vector<std::string>{"甲|甲.png", "乙|乙.png"}));
    EXPECT_EQ(storedValue("甲"), pngBytes(Qt::red));
}

TEST_F(Pictures, pictureTypeWithNothingHeldIsNeverSaved) {
    openRecorded();
    // Typed text, then the type switched to 图片 (a mouse wheel over the list is enough).
    typeName("封面");
    typeContent("先写了字");
    chooseType("图片");
    EXPECT_FALSE(saveButton()->isEnabled());
    // The click lands on a disabled button and must leave the table empty.
    save();
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "0");

    // A stored text item switched to 图片 keeps its text.
    const std::string other = makeFile("b.txt");
    addNoteSet(other, {{"说明", "原来的文字"}});
    // Replaces the page and moves the globals to the second file. The first file has no items, so
    // the later query by name finds just this one.
    open(other);
    clickRow(0);
    chooseType("图片");
    EXPECT_FALSE(saveButton()->isEnabled());
    save();
    // Choosing the picture type alone must not touch the stored text while no picture is held.
    EXPECT_EQ(rows("SELECT value FROM item_info WHERE name = '说明'"), std::vector<std::string>{"原来的文字"});
}

TEST_F(Pictures, anEmptyImportedFileIsStoredEmptyAndItsRowLoadsLikeAnyPicture) {
    openRecorded();
    typeName("封面");
    chooseType("图片");
    import(makeFile("empty.png", QByteArray()));
    ASSERT_TRUE(saveButton()->isEnabled());
    save();
    EXPECT_EQ(valueInfo("封面"), "null:0");
    EXPECT_EQ(listRows(), (std::vector<std::string>{"封面|点击查看图片|图片"}));
    // The row now comes from the store with a NULL value, and clicking it still has to fill the
    // name and allow deletion.
    page->ReloadItems();
    clickRow(0);
    EXPECT_EQ(names()->currentText(), "封面");
    EXPECT_TRUE(deleteButton()->isEnabled());
}

TEST_F(Pictures, storedPictureIsShownAndFullViewOpensItsCopy) {
    long long id = 0;
    openRecorded(&id);
    const QByteArray bytes = pngBytes();
    addPicture(id, "封面", bytes, "cover.png");
    g_itemCache.Attach(TestStore(), g_currentPath);
    page->ReloadItems();

    fullView();  // nothing shown yet: nothing opens
    clickRow(0);
    EXPECT_TRUE(pictureLayoutShown());
    EXPECT_TRUE(frame()->hasPicture());
    EXPECT_EQ(names()->currentText(), "封面");
    // The hidden text box carries the placeholder of the list row, not picture data.
    EXPECT_EQ(content()->toPlainText(), "点击显示图片");
    EXPECT_TRUE(deleteButton()->isEnabled());
    // The copy is written when the row is clicked, before full view is asked for.
    EXPECT_EQ(attachmentFiles(), QStringList{"cover.png"});
    EXPECT_EQ(readAll(attachments() + "/cover.png"), bytes);
    fullView();
    EXPECT_EQ(opened(), QStringList{attachments() + "/cover.png"});

    // Reloading drops the picture; there is nothing left to view.
    page->ReloadItems();
    // The reload may leave another layout, so the picture type is chosen to bring the view button
    // back. The click then reaches the button, and the count of one shows that it opened nothing
    // more.
    chooseType("图片");
    fullView();
    EXPECT_EQ(opened().size(), 1);
}

TEST_F(Pictures, fullViewNeverOpensAnotherPictureOfTheSameName) {
    long long id = 0;
    openRecorded(&id);
    const QByteArray mine = pngBytes(Qt::red);
    addPicture(id, "甲", mine, "same.png");
    addPicture(id, "乙", pngBytes(Qt::green), "same.png");
    // Takes the first numbered name with contents that match neither picture, so it may be neither
    // reused nor overwritten.
    folder->writeFile(attachments().toStdString() + "/same (2).png", "someone else's");
    g_itemCache.Attach(TestStore(), g_currentPath);
    page->ReloadItems();

    clickRow(0);
    fullView();
    clickRow(1);
    fullView();
    clickRow(0);  // the same bytes again: the first copy is reused
    fullView();
    ASSERT_EQ(opened().size(), 3);
    EXPECT_EQ(readAll(opened()[0]), mine);
    EXPECT_EQ(readAll(opened()[1]), pngBytes(Qt::green));
    EXPECT_EQ(opened()[2], opened()[0]);
    // The first picture gets same.png. For the second that name is taken by other bytes and so is
    // number 2, which leaves number 3. The third view finds its own bytes in same.png and adds no
    // file. A space sorts before a dot, so the numbered names come first.
    EXPECT_EQ(attachmentFiles(), (QStringList{"same (2).png", "same (3).png", "same.png"}));
    EXPECT_EQ(readAll(attachments() + "/same (2).png"), "someone else's");
}

TEST_F(Pictures, fullViewAfterAnImportOpensTheImportedPicture) {
    long long id = 0;
    openRecorded(&id);
    addPicture(id, "甲", pngBytes(Qt::red), "甲.png");
    g_itemCache.Attach(TestStore(), g_currentPath);
    page->ReloadItems();
    clickRow(0);
    import(makeFile("新.png", pngBytes(Qt::cyan)));
    fullView();
    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(readAll(opened()[0]), pngBytes(Qt::cyan));
    EXPECT_TRUE(opened()[0].startsWith(attachments() + "/"));
}

TEST_F(Pictures, storedSourceNamesNeverLeadOutOfAttachments) {
    long long id = 0;
    openRecorded(&id);
    const fs::path outside = folder->path() / "outside";
    fs::create_directories(outside);
    struct Case {
        std::string src;
        QString copy;
    };
    // Each source name is paired with the file name its copy must get inside Attachments.
    // Backslashes and drive letters count as separators on every platform. The expected names all
    // differ, so copies from earlier rounds never force a numbered name.
    const std::vector<Case> cases = {
        {"../x.png", "x.png"},
        {(outside / "abs.png").string(), "abs.png"},
        {"..\\..\\win.png", "win.png"},
        {"C:\\Windows\\drive.png", "drive.png"},
        {"..", "项目 ..png"},  // nothing usable: named after the item
        {"", "项目 .png"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.src);
        // With the table emptied, the item added below is always row 0.
        exec("DELETE FROM item_info");
        // Index 4 names the item 项目 with a space and a dot, so its fallback copy ends in two dots
        // and png. The other rounds leave out the dot, which gives the name expected for the empty
        // source.
        const QString name = QString("项目 %1").arg(i == 4 ? "." : "");
        addPicture(id, name.toStdString(), pngBytes(), c.src);
        g_itemCache.Attach(TestStore(), g_currentPath);
        page->ReloadItems();
        clickRow(0);
        ASSERT_TRUE(frame()->hasPicture());
        fullView();
        ASSERT_FALSE(opened().isEmpty());
        EXPECT_EQ(opened().back(), attachments() + "/" + c.copy);
        EXPECT_EQ(readAll(opened().back()), pngBytes());
    }
    EXPECT_FALSE(fs::exists(folder->path() / "x.png"));
    EXPECT_FALSE(fs::exists(outside / "abs.png"));
    EXPECT_FALSE(fs::exists(folder->path() / "win.png"));
    // Beyond the three likely places, the whole program folder is walked: a png in any folder but
    // the scratch folder fails the test.
    for (const auto& entry : fs::recursive_directory_iterator(folder->path())) {
        if (entry.is_regular_file() && entry.path().extension() == ".png") {
            EXPECT_EQ(entry.path().parent_path(), fs::path(ScratchFolder())) << entry.path();
        }
    }
}

TEST_F(Pictures, aPictureStoredEmptyShowsAnEmptyFrameAndTheFieldsFollowItsRow) {
    long long id = 0;
    const std::string path = makeFile("a.txt");
    id = addNoteSet(path, {{"作者", "张三"}});
    addPicture(id, "空图", QByteArray(), "x.png");
    open(path);
    // The text row is clicked first so the fields hold another item's values; the next click must
    // replace them even though there is no picture to show.
    clickRow(0);
    clickRow(1);
    EXPECT_TRUE(pictureLayoutShown());
    EXPECT_FALSE(frame()->hasPicture());
    EXPECT_EQ(names()->currentText(), "空图");
    EXPECT_TRUE(deleteButton()->isEnabled());
    // Unlike an empty file that was just imported, an empty value loaded from the store does not
    // count as a held picture.
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_TRUE(attachmentFiles().isEmpty());
    fullView();
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(Pictures, droppingAFileOnTheFrameImportsIt) {
    openRecorded();
    startPictureItem("封面");
    auto drop = [&](const std::string& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        const QPoint at = frame()->rect().center();
        // The enter event comes before the drop, as in a real drag. Events are delivered directly
        // and at once, so the local mime data outlives both.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame(), &dropped);
    };
    // One byte over the limit. The frame accepts the drag all the same, and the size is refused
    // only on the drop, with the import's message.
    QByteArray tooBig(kPictureLimit + 1, 'x');
    drop(makeFile("too big.png", tooBig));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "提供的图片大小不能超过 1 MB");
    EXPECT_FALSE(saveButton()->isEnabled());

    drop(makeFile("拖入.png", pngBytes()));
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_TRUE(frame()->hasPicture());
    EXPECT_TRUE(saveButton()->isEnabled());
    save();
    EXPECT_EQ(rows("SELECT src FROM item_info"), (std::vector<std::string>{"拖入.png"}));
    EXPECT_EQ(storedValue("封面"), pngBytes());

    // A folder is not taken.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder->path().string()))});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused, so only the frame could turn it into an accepted one.
    enter.setAccepted(false);
    QApplication::sendEvent(frame(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST(ShowImage, emptyFrameHasAGreyAndWhiteBorder) {
    CShowImage frame;
    frame.resize(60, 40);
    const QImage shot = frame.grab().toImage();
    // In a 60 by 40 frame the last column is 59 and the last row 39. Top and left edges are grey,
    // bottom and right are white, and the middle shows the plain button colour.
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(0, 20), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(30, 0), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(59, 39), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(59, 20), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(30, 39), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(30, 20), frame.palette().color(QPalette::Button));
}

TEST(ShowImage, pictureIsStretchedToTheWholeFrame) {
    CShowImage frame;
    frame.resize(100, 30);
    // A tall picture, left half red and right half blue, fills the wide frame.
    QImage image(2, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y) {
        image.setPixelColor(0, y, Qt::red);
        image.setPixelColor(1, y, Qt::blue);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // BMP keeps the colours exact, so the samples below can be compared for equality.
    image.save(&buffer, "BMP");
    ASSERT_TRUE(frame.Load(bytes));
    const QImage shot = frame.grab().toImage();
    // Each half should cover 50 of the 100 columns, and the samples stay clear of the seam where
    // scaling may blend colours. With its proportions kept, the 2 by 8 picture would be just 7.5
    // wide at height 30, and none of these points would lie on it.
    for (const QPoint p : {QPoint(2, 1), QPoint(2, 28), QPoint(12, 15)}) EXPECT_EQ(shot.pixelColor(p), QColor(Qt::red));
    for (const QPoint p : {QPoint(97, 1), QPoint(97, 28), QPoint(88, 15)})
        EXPECT_EQ(shot.pixelColor(p), QColor(Qt::blue));

    EXPECT_FALSE(frame.Load("garbage"));
    // A failed load also drops the picture shown before, and the frame returns to its empty look
    // with the grey corner.
    EXPECT_FALSE(frame.hasPicture());
    EXPECT_EQ(frame.grab().toImage().pixelColor(0, 0), QColor(128, 128, 128));
}

TEST(PictureFiles, plainFileNameKeepsOnlyTheLastComponent) {
    // Both slash kinds and a drive prefix separate components. Dot names and a trailing slash
    // leave an empty result. The last input is built with its length, 7, because a plain C string
    // would end at the embedded zero; that character is dropped from the name.
    const std::vector<std::pair<QString, QString>> cases = {
        {"a.png", "a.png"},
        {"dir/a.png", "a.png"},
        {"/abs/a.png", "a.png"},
        {"..\\up\\a.png", "a.png"},
        {"C:a.png", "a.png"},
        {"..", ""},
        {".", ""},
        {"a/..", ""},
        {"a/", ""},
        {"", ""},
        {"图 片.JPG", "图 片.JPG"},
        {QString::fromUtf8("a\0b.png", 7), "ab.png"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(PlainFileName(in), out) << in.toStdString();
}

TEST(PictureFiles, sizeIsCheckedBeforeReading) {
    TempProgramFolder folder;
    QByteArray bytes;
    folder.writeFile("ok.bin", std::string(kPictureLimit, 'a'));
    EXPECT_EQ(ReadPictureFile(QString::fromStdString(folder.file("ok.bin")), bytes), PictureRead::Ok);
    EXPECT_EQ(bytes.size(), kPictureLimit);
    // The array still holds the bytes of the accepted file. Its size has to stay at the limit
    // after the refusal, which shows that a rejected file leaves the caller's data alone.
    folder.writeFile("big.bin", std::string(kPictureLimit + 1, 'b'));
    EXPECT_EQ(ReadPictureFile(QString::fromStdString(folder.file("big.bin")), bytes), PictureRead::TooLarge);
    EXPECT_EQ(bytes.size(), kPictureLimit);  // untouched
    EXPECT_EQ(ReadPictureFile(QString::fromStdString(folder.file("none.bin")), bytes), PictureRead::CannotOpen);
#ifndef _WIN32
    // A pipe has no size to check in advance.
    EXPECT_EQ(ReadPictureFile("/dev/zero", bytes), PictureRead::TooLarge);
#endif
}

// Renders the page in both layouts; with VELUMARK_SCREENS set, the shots are written there to be
// looked at.
TEST_F(Pictures, bothLayoutsRenderWithoutClipping) {
    long long id = 0;
    const std::string path = makeFile("a.txt");
    id = addNoteSet(path, {{"说明", "这是一段中文说明，用来查看内容框的显示效果。\n第二行"}, {"作者", "张三"}});
    addPicture(id, "封面图片", pngBytes(QColor(30, 120, 200), QColor(240, 180, 40), 64, 48), "封面.png");
    open(path);
    // The page gets at least 420 by 380, and more where its layout asks for it, so captions are
    // measured at a size that should hold them.
    page->resize(page->sizeHint().expandedTo(QSize(420, 380)));
    // Pending layout work has to run before any geometry is read.
    QApplication::processEvents();

    // Every button shows its whole caption.
    for (QPushButton* b : {saveButton(), deleteButton(), importButton(), viewButton(), exportButton()})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();

    // Taken before the layout switches, for comparison once the picture controls are in place.
    const QRect listInTextLayout = list()->geometry();
    // The two text items were recorded first, so the picture is the third row.
    clickRow(2);
    ASSERT_TRUE(pictureLayoutShown());
    QApplication::processEvents();
    // The property list keeps its place when the picture controls replace the text box.
    EXPECT_EQ(list()->geometry(), listInTextLayout);
    for (QPushButton* b : {importButton(), viewButton(), exportButton()}) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
        EXPECT_TRUE(page->rect().contains(b->geometry())) << b->objectName().toStdString();
    }
    EXPECT_TRUE(page->rect().contains(frame()->geometry()));
    const QPixmap pictureShot = page->grab();

    clickRow(0);
    ASSERT_TRUE(textLayoutShown());
    QApplication::processEvents();
    const QPixmap textShot = page->grab();
    EXPECT_FALSE(pictureShot.isNull());
    EXPECT_FALSE(textShot.isNull());
    // Without the variable the shots are only checked for being non-null and nothing is written.
    if (const char* dir = std::getenv("VELUMARK_SCREENS")) {
        QDir().mkpath(dir);
        EXPECT_TRUE(pictureShot.save(QString(dir) + "/note-picture.png"));
        EXPECT_TRUE(textShot.save(QString(dir) + "/note-text.png"));
    }
}

}  // namespace

namespace {

TEST_F(Pictures, exportProposesOnlyTheStoredNamesLastComponent) {
    const std::string path = makeFile("a.txt");
    const long long id = addNoteSet(path);
    struct Case {
        std::string src;
        QString proposed;
    } cases[] = {
        {"/home/ann/secret/cover.png", "cover.png"},
        {"C:\\pics\\cover.png", "cover.png"},
        {"../../etc/passwd", "passwd"},
        {"cover.png", "cover.png"},
        {"..", ""},
    };
    int n = 0;
    // Names run from 图0 to 图4 in case order, so list row i belongs to case i in the loop below.
    for (const Case& c : cases) addPicture(id, "图" + std::to_string(n++), pngBytes(), c.src);
    open(path);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].src);
        // Dialogs pile up in the platform, so they are cleared to leave exactly one for each
        // round.
        platform.prompts().dialogs.clear();
        clickRow(static_cast<int>(i));
        QTest::mouseClick(exportButton(), Qt::LeftButton);  // no file queued: cancelled
        ASSERT_EQ(platform.prompts().dialogs.size(), 1u);
        // Two dots leave no usable component and the proposal stays empty; full view, in contrast,
        // falls back to the item's name.
        EXPECT_EQ(platform.prompts().dialogs[0].proposedName, cases[i].proposed);
    }
}

}  // namespace

namespace {

// Starts each test with a recorded file open and the page as active window, since setFocus gives a
// widget the keyboard only in the active window.
class PastedPictures : public Pictures {
protected:
    void SetUp() override {
        Pictures::SetUp();
        openRecorded();
        QApplication::setActiveWindow(page.get());
    }
    void paste(QWidget* target) {
        // The shortcut goes to the focused widget, so a test decides by the target where on the
        // page the user was when pasting.
        target->setFocus();
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    }
    static QImage pattern(int width, int height, bool noise) {
        QImage image(width, height, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The unsigned seed wraps around by definition and starts from a fixed value, so
                // the noise is the same on every run. Shifting by 8 leaves 24 bits, one byte for
                // each colour channel.
                seed = seed * 1664525u + 1013904223u;
                image.setPixel(x, y, noise ? (seed >> 8) : (x < width / 2 ? 0xffff0000u : 0xff0000ffu));
            }
        return image;
    }
};

TEST_F(PastedPictures, theClipboardsPictureIsTakenAsAnImportedPng) {
    const QImage copied = pattern(8, 4, false);
    QGuiApplication::clipboard()->setImage(copied);
    startPictureItem("截图");
    paste(frame());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(frame()->hasPicture());
    ASSERT_TRUE(saveButton()->isEnabled());
    save();
    const QByteArray value = storedValue("截图");
    EXPECT_TRUE(value.startsWith("\x89PNG"));
    // The encoded bytes are the page's own, so the decoded picture is compared instead. Converting
    // first matters because images of different formats do not compare equal.
    EXPECT_EQ(QImage::fromData(value).convertToFormat(QImage::Format_RGB32), copied);
    // A clipboard picture has no file behind it and gets a fixed source name.
    EXPECT_EQ(scalar("SELECT src FROM item_info WHERE name = '截图'"), "剪贴板.png");
}

// A picture file copied in the file manager: the clipboard holds its address, not the picture.
// It is taken as the file itself, as a drop on the frame takes it; its limit holds the same way.
TEST_F(PastedPictures, aCopiedPictureFileIsTakenAsThatFile) {
    auto copyFile = [](const std::string& file) {
        // The clipboard takes ownership of the mime data, so it is allocated here and not deleted.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        QGuiApplication::clipboard()->setMimeData(mime);
    };
    startPictureItem("照片");
    copyFile(makeFile("太大.png", QByteArray(kPictureLimit + 1, 'x')));
    paste(frame());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "提供的图片大小不能超过 1 MB");

    copyFile(makeFile("假期.png", pngBytes()));
    paste(frame());
    // The count is still one, from the oversized file; taking the good file adds no message.
    EXPECT_EQ(messages().size(), 1u);
    ASSERT_TRUE(saveButton()->isEnabled());
    save();
    EXPECT_EQ(storedValue("照片"), pngBytes());
    EXPECT_EQ(scalar("SELECT src FROM item_info WHERE name = '照片'"), "假期.png");
}

TEST_F(PastedPictures, whatCannotBeTakenIsSaidAsForAFile) {
    struct Case {
        const char* what;
        std::function<void()> copy;
        const char* type;
        const char* message;  // nullptr: nothing is shown
        const char* caption;
    } cases[] = {
        {"over 1 MB", [] { QGuiApplication::clipboard()->setImage(pattern(640, 640, true)); }, "图片",
         "提供的图片大小不能超过 1 MB", "提示"},
        {"no picture", [] { QGuiApplication::clipboard()->setText("文字"); }, "图片", "剪贴板中没有图片", "提示"},
        {"a text item", [] { QGuiApplication::clipboard()->setImage(pattern(8, 4, false)); }, "文本", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh store and page by running the fixture's own steps, and gtest's
        // final TearDown matches the last SetUp. The platform is not rebuilt, so its messages are
        // cleared further down.
        TearDown();
        SetUp();
        // What was taken before stays held and shown.
        startPictureItem("封面");
        import(makeFile("cover.png", pngBytes()));
        // Comes after the import, so the text case pastes while a picture is already held.
        chooseType(c.type);
        platform.prompts().messages.clear();
        c.copy();
        // The list has the focus this time, not the frame, so pasting has to be handled for the
        // page as a whole.
        paste(list());
        if (c.message) {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_EQ(messages()[0].text, c.message);
            EXPECT_EQ(messages()[0].caption, c.caption);
        } else {
            EXPECT_TRUE(messages().empty());
        }
        // Returns the text case to the picture layout; the other two are there already. The frame
        // and the saved bytes then show that the refused paste left the first import in place.
        chooseType("图片");
        EXPECT_TRUE(frame()->hasPicture());
        save();
        EXPECT_EQ(storedValue("封面"), pngBytes());
    }
}

}  // namespace
