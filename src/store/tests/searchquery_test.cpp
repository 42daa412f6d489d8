/*
 * Tests how typed search fields become an SQL statement with bound parameters, first on
 * BuildSearchStatement alone and then by running its result on a small real store. The builder
 * tests go through tables of cases and compare kind, message, patterns and parameter list. The
 * store tests fill one fixed set of note sets in SetUp, run the statement through
 * RunSearchStatement and compare the paths or whole rows that come back. Many expected path lists
 * rest on the same few rows, so a changed name, value or time in SetUp can shift several cases at
 * once. PictureTest selects one of two forms of the picture condition, and both must find the same
 * rows.
 */
#include "searchquery.h"
#include "messages.h"
#include "searchrun.h"

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>

#include "db.h"
#include "query.h"
#include "storefixture.h"

namespace {

using Kind = SearchStatement::Kind;
using Strings = std::vector<std::string>;

// Fields left out stay at the defaults of SearchFields, which together have to mean no search: the
// first stop case passes a bare {} and expects Kind::Nothing.
SearchFields Fields(std::string content, std::string names = {}, std::string path = {}) {
    SearchFields f;
    f.content = std::move(content);
    f.names = std::move(names);
    f.path = std::move(path);
    return f;
}

// Takes the four parts as typed, without padding or trimming, because both are part of what the
// builder is tested for.
SearchFields Time(std::string year, std::string month = {}, std::string day = {}, std::string hour = {}) {
    SearchFields f;
    f.year = std::move(year);
    f.month = std::move(month);
    f.day = std::move(day);
    f.hour = std::move(hour);
    return f;
}

SearchFields Picture(PictureChoice choice) {
    SearchFields f;
    f.picture = choice;
    return f;
}

// --- The builder alone ---

struct StopCase {
    const char* what;
    SearchFields fields;
    Kind kind;
    // Empty unless kind is RangeError.
    std::string message;
};

// The limits are inclusive, so 3000, 12, 31 and 23 pass and the next number up is refused. The
// parts are checked in the order year, month, day, hour and only the first one out of range is
// reported: month 13 with hour 30 gives the month message.
TEST(SearchStatementBuilder, stopsWithoutStatementOrWithTheFirstRangeMessage) {
    const std::string year = "注释时间中的年份不能超过3000";
    const std::string month = "注释时间中的月份不能超过12";
    const std::string day = "注释时间中的日不能超过31";
    const std::string hour = "注释时间中的时不能超过23";
    // Blank input is treated in two ways here. Content, names and path made of white space count
    // as empty, while a space in a time field is kept and makes a search. The last case has more
    // digits than a 64-bit integer can hold and must still end as a range error, not as a wrapped
    // small number or a failed conversion.
    const StopCase cases[] = {
        {"every field empty", {}, Kind::Nothing, ""},
        {"only white space in the three texts", Fields(" \t", "\r\n ", "\v\f"), Kind::Nothing, ""},
        {"picture entry of a space", Picture(PictureChoiceOf(" ")), Kind::Nothing, ""},
        {"no picture entry selected", Picture(PictureChoiceOf("")), Kind::Nothing, ""},
        {"a time text of a space is a search", Time(" "), Kind::Query, ""},
        {"year 3000", Time("3000"), Kind::Query, ""},
        {"year 3001", Time("3001"), Kind::RangeError, year},
        {"month 12", Time("", "12"), Kind::Query, ""},
        {"month 13", Time("", "13"), Kind::RangeError, month},
        {"day 31", Time("", "", "31"), Kind::Query, ""},
        {"day 32", Time("", "", "32"), Kind::RangeError, day},
        {"hour 23", Time("", "", "", "23"), Kind::Query, ""},
        {"hour 24", Time("", "", "", "24"), Kind::RangeError, hour},
        {"month before hour", Time("", "13", "", "30"), Kind::RangeError, month},
        {"year before all", Time("9999", "99", "99", "99"), Kind::RangeError, year},
        {"day before hour", Time("2000", "12", "40", "40"), Kind::RangeError, day},
        {"digits beyond any integer", Time("", "", "", "99999999999999999999999"), Kind::RangeError, hour},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchStatement s = BuildSearchStatement(c.fields);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(PlainText(s.message), c.message);
        // A stopped search carries neither SQL nor parameters, so nothing half built can be run by
        // mistake.
        if (c.kind != Kind::Query) {
            EXPECT_TRUE(s.sql.empty());
            EXPECT_TRUE(s.params.empty());
        }
    }
}

struct PatternCase {
    const char* what;
    SearchFields fields;
    // Empty when no content was typed; the statement then has no parameter for it, unlike names,
    // path and time, which are present in every query.
    std::string content;
    // One pattern for each word between commas, or the single pattern % when no name was typed.
    Strings names;
    // A typed path is wrapped in two % signs. With no path a % stands in its place, which gives
    // %%%.
    std::string path;
    // Built as % year - month - day, a space, hour and :%, with % for each part left empty. Year
    // 2010 and month 3 give %2010-03-% %:%.
    std::string time;
};

TEST(SearchStatementBuilder, composesThePatterns) {
    const std::string anyTime = "%%-%-% %:%";
    // Month, day and hour are padded to two digits, so 1 and 01 both give 01 and 0 gives 00, but
    // the year stays as typed. The names text is trimmed as a whole before it is split, not word
    // by word: " a , b c" becomes "a , b c" and then the words "a " and " b c". An empty word, as
    // after a trailing comma, gives %%, which matches every name.
    const PatternCase cases[] = {
        {"picture 是 alone", Picture(PictureChoice::With), "", {"%"}, "%%%", anyTime},
        {"picture 否 alone", Picture(PictureChoice::Without), "", {"%"}, "%%%", anyTime},
        {"year 2010 and month 3", Time("2010", "3"), "", {"%"}, "%%%", "%2010-03-% %:%"},
        {"month 1", Time("", "1"), "", {"%"}, "%%%", "%%-01-% %:%"},
        {"month 01", Time("", "01"), "", {"%"}, "%%%", "%%-01-% %:%"},
        {"month 10", Time("", "10"), "", {"%"}, "%%%", "%%-10-% %:%"},
        {"month 0 matches no stored time", Time("", "0"), "", {"%"}, "%%%", "%%-00-% %:%"},
        {"day 9 and hour 0", Time("", "", "9", "0"), "", {"%"}, "%%%", "%%-%-09 00:%"},
        {"day 10 and hour 23", Time("", "", "10", "23"), "", {"%"}, "%%%", "%%-%-10 23:%"},
        {"year left as typed", Time("07"), "", {"%"}, "%%%", "%07-%-% %:%"},
        {"time texts not trimmed", Time(" 10 "), "", {"%"}, "%%%", "% 10 -%-% %:%"},
        {"three texts trimmed", Fields(" \t项目 ", "\n作者 ", "  /home/a b  "), "%项目%", {"%作者%"}, "%/home/a b%",
         anyTime},
        {"full-width commas", Fields("", "作者，状态,Status"), "", {"%作者%", "%状态%", "%Status%"}, "%%%", anyTime},
        {"two commas in a row", Fields("", "a,,b"), "", {"%a%", "%%", "%b%"}, "%%%", anyTime},
        {"trailing comma", Fields("", "a，"), "", {"%a%", "%%"}, "%%%", anyTime},
        {"leading comma", Fields("", ",a"), "", {"%%", "%a%"}, "%%%", anyTime},
        {"white space inside words kept", Fields("", " a , b c"), "", {"%a %", "% b c%"}, "%%%", anyTime},
        {"wildcards typed by the user stay", Fields("5_%", "_"), "%5_%%", {"%_%"}, "%%%", anyTime},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchStatement s = BuildSearchStatement(c.fields);
        ASSERT_EQ(s.kind, Kind::Query);
        EXPECT_EQ(s.contentPattern, c.content);
        EXPECT_EQ(s.namePatterns, c.names);
        EXPECT_EQ(s.pathPattern, c.path);
        EXPECT_EQ(s.timePattern, c.time);

        // Every pattern reaches the statement as a parameter, one per placeholder.
        Strings expected;
        // Plain ? placeholders are bound by position, so the order matters as much as the values:
        // content if there is one, then the names in typed order, path and time.
        if (!c.content.empty()) expected.push_back(c.content);
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        expected.push_back(c.path);
        expected.push_back(c.time);
        EXPECT_EQ(s.params, expected);
        // Counts characters, not parsed placeholders, so it holds only while the statement has no
        // question mark inside a literal.
        EXPECT_EQ(static_cast<size_t>(std::count(s.sql.begin(), s.sql.end(), '?')), s.params.size());
    }
}

TEST(SearchStatementBuilder, userTextsNeverEnterTheStatement) {
    SearchFields f = Fields("x'); DROP TABLE file_info; --", "n' OR '1'='1", "p\"q");
    f.year = "2010";
    f.picture = PictureChoice::Without;
    // The two forms are different SQL texts, so each is searched for the typed fragments.
    for (PictureTest test : {PictureTest::InList, PictureTest::Exists}) {
        const SearchStatement s = BuildSearchStatement(f, test);
        ASSERT_EQ(s.kind, Kind::Query);
        for (const char* text : {"DROP", "'1'", "p\"q", "2010"}) EXPECT_EQ(s.sql.find(text), std::string::npos) << text;
    }
}

TEST(SearchStatementBuilder, wordsAndPictureEntries) {
    // Blank text gives no words at all, while a lone comma gives two empty ones. Otherwise the
    // number of words is the number of commas plus one, and the full-width comma counts like the
    // ASCII one.
    EXPECT_EQ(SplitNameWords(""), Strings{});
    EXPECT_EQ(SplitNameWords(" \t "), Strings{});
    EXPECT_EQ(SplitNameWords("，"), (Strings{"", ""}));
    EXPECT_EQ(SplitNameWords("作者"), (Strings{"作者"}));
    EXPECT_EQ(TrimWhiteSpace("\t\n\v\f\r x y \r\n"), "x y");
    // Only ASCII white space is trimmed; an ideographic space is text.
    EXPECT_EQ(TrimWhiteSpace("\u3000x"), "\u3000x");
    EXPECT_EQ(PictureChoiceOf("是"), PictureChoice::With);
    EXPECT_EQ(PictureChoiceOf("否"), PictureChoice::Without);
    // An entry that is neither 是 nor 否 reads as Any and adds no picture condition.
    EXPECT_EQ(PictureChoiceOf(" "), PictureChoice::Any);
    EXPECT_EQ(PictureChoiceOf(""), PictureChoice::Any);
}

// --- The statement on a real store ---

class SearchOnStore : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // The value serves three cases: BUDGET for letter case, Dr_ft for a typed underscore and
        // Draft%2015 for a typed percent sign.
        const long long report = addNoteSet("/docs/report.txt", {{"作者", "张三"}, {"Status", "Draft budget 2015"}});
        setCreated(report, "2015-03-12 14:30:00");
        // Both items contain 项目, so a statement that joined items without removing duplicates
        // would list each path twice. The second path below checks that the paths of one note set
        // are still listed separately.
        const long long plan = addNoteSet("/docs/plan.doc", {{"备注", "项目计划"}, {"说明", "第二个项目"}});
        addPath(plan, "/docs/plan-copy.doc");
        setCreated(plan, "2010-11-02 09:05:00");
        const long long photo = addNoteSet("/pics/photo.jpg", {{"备注", "holiday"}});
        // The bytes contain both secret and 项目, so a search that read picture values would add
        // this path to the results for those words.
        addPicture(photo, "照片", std::string("\x89PNG\r\n\x1a\n bytes secret项目 more bytes"));
        // The year ends in 10 like that of the plan, so the year text 10 has to find both 1910 and
        // 2010.
        setCreated(photo, "1910-03-01 23:59:59");
        // A picture whose value was stored as text: LIKE reads it on every SQLite build.
        const long long scan = addNoteSet("/pics/scan.png");
        addPicture(scan, "扫描", "scan bytes secret", false);
        setCreated(scan, "2001-01-01 01:01:01");
        // Same time as the report and a path that matches, but no items: never found.
        const long long empty = addNoteSet("/empty/nothing.txt");
        setCreated(empty, "2015-03-12 14:30:00");
        // alpha and beta lie in different items of one note set. Content alpha with name 备注 must
        // therefore find nothing, since both conditions have to hold for the same item.
        const long long same = addNoteSet("/same/item.txt", {{"作者", "alpha"}, {"备注", "beta"}, {"引用", "it's"}});
        setCreated(same, "2009-01-05 00:00:00");
    }

    // Sets the time in file_note, the one the time fields search. The time in file_info is a
    // different one: addNoteSet records 2010-03-07 09:05:00 there, so a search on the wrong column
    // would make hour 9 match nearly everything. A failed assertion in this helper leaves only the
    // helper, and the test goes on.
    void setCreated(long long id, const std::string& time) {
        ASSERT_EQ(RunBound(g_db, "UPDATE file_note SET description = ? WHERE id = " + std::to_string(id), {time}),
                  SQLITE_OK);
    }

    // asBlob decides whether the value is bound as a blob or as text. The type column says 图片 in
    // both cases, so the search has to go by the type and not by how the value is stored.
    void addPicture(long long id, const std::string& name, const std::string& bytes, bool asBlob = true) {
        Statement st(g_db, "INSERT INTO item_info VALUES (?, ?, '图片', ?, '2010-03-07 09:05:00', 'photo.jpg')");
        ASSERT_TRUE(st.ok()) << st.errorText();
        st.bindInt(1, id);
        st.bindText(2, name);
        if (asBlob)
            st.bindBlob(3, bytes.data(), static_cast<int>(bytes.size()));
        else
            st.bindText(3, bytes);
        ASSERT_EQ(st.step(), SQLITE_DONE) << st.errorText();
    }

    // The paths found, sorted but with duplicates kept.
    Strings found(const SearchFields& fields, PictureTest test) {
        const SearchStatement s = BuildSearchStatement(fields, test);
        EXPECT_EQ(s.kind, Kind::Query);
        QueryRows rows;
        std::string error;
        EXPECT_EQ(RunSearchStatement(g_db, s, rows, &error), SQLITE_OK) << error;
        // Rows lie flat in values, four columns each, with the path second. Two rows give 8 values
        // and the paths at positions 1 and 5; a changed column count would make the loop below
        // pick other columns.
        EXPECT_EQ(rows.values.size() % 4, 0u);
        Strings paths;
        for (size_t i = 1; i < rows.values.size(); i += 4) paths.push_back(rows.values[i]);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

struct StoreCase {
    const char* what;
    SearchFields fields;
    // Has to be in byte order, because found() sorts its result. /docs/plan-copy.doc comes before
    // /docs/plan.doc since a hyphen sorts before a dot.
    Strings paths;  // sorted
};

TEST_F(SearchOnStore, findsWhatTheFieldsAskFor) {
    const std::string copy = "/docs/plan-copy.doc", plan = "/docs/plan.doc", report = "/docs/report.txt",
                      photo = "/pics/photo.jpg", same = "/same/item.txt";
    const std::string scan = "/pics/scan.png";
    const Strings everyNoteSetWithItems = {copy, plan, report, photo, scan, same};
    // Lacks the scan, whose only item is a picture and so has no content to match.
    const Strings everyNoteSetWithTextItems = {copy, plan, report, photo, same};
    // The name matches the text item and the picture is another item of the same note set. The
    // picture condition therefore applies to the note set, while content and name apply to one
    // item.
    SearchFields pictureAndName = Fields("", "备注");
    pictureAndName.picture = PictureChoice::With;
    // Here the picture item itself carries the name: without content in the search, a picture item
    // may satisfy the name condition.
    SearchFields pictureAndScanName = Fields("", "扫描");
    pictureAndScanName.picture = PictureChoice::With;
    SearchFields contentWithoutPicture = Fields("项目");
    contentWithoutPicture.picture = PictureChoice::Without;
    // The matching item is text, but its note set also holds a picture, so 否 has to exclude it.
    SearchFields pictureSetByContent = Fields("holiday");
    pictureSetByContent.picture = PictureChoice::Without;
    SearchFields timeAndPath = Time("2015", "3");
    timeAndPath.path = "/empty";

    const StoreCase cases[] = {
        {"picture 是", Picture(PictureChoice::With), {photo, scan}},
        {"picture 否: note sets with items but no picture", Picture(PictureChoice::Without), {copy, plan, report, same}},
        {"two matching items list a path once; both shared paths listed", Fields("项目"), {copy, plan}},
        {"picture bytes are not content", Fields("secret"), {}},
        {"a text item of a note set with a picture", Fields("holiday"), {photo}},
        {"content and name in different items do not combine", Fields("alpha", "备注"), {}},
        {"content and name in one item", Fields("alpha", "作者"), {same}},
        {"one of the words", Fields("beta", "作者，备注"), {same}},
        {"ASCII letters regardless of case", Fields("BUDGET", "status"), {report}},
        {"underscore typed is one character", Fields("Dr_ft"), {report}},
        {"percent typed is any run", Fields("Draft%2015"), {report}},
        {"underscore alone matches every text item", Fields("_"), everyNoteSetWithTextItems},
        {"quote in a bound text", Fields("it's"), {same}},
        {"trailing comma matches every name", Fields("", "作者,"), everyNoteSetWithItems},
        {"path regardless of case", Fields("", "", "PLAN"), {copy, plan}},
        {"path of a note set without items", Fields("", "", "/empty"), {}},
        {"year 2015 and month 3", Time("2015", "3"), {report}},
        {"year 10 matches the end of the year", Time("10"), {copy, plan, photo}},
        {"hour 9", Time("", "", "", "9"), {copy, plan}},
        {"hour 0", Time("", "", "", "0"), {same}},
        {"month 0", Time("", "0"), {}},
        {"picture 是 and a name", pictureAndName, {photo}},
        {"picture 是 through the picture item's own name", pictureAndScanName, {scan}},
        {"content with picture 否", contentWithoutPicture, {copy, plan}},
        {"note set holding a picture is not 否", pictureSetByContent, {}},
        {"time and path of a note set without items", timeAndPath, {}},
    };
    // The trace names the form as well as the case, since the same case may fail in only one of
    // them.
    for (const StoreCase& c : cases) {
        for (PictureTest test : {PictureTest::InList, PictureTest::Exists}) {
            SCOPED_TRACE(std::string(c.what) + (test == PictureTest::InList ? " (IN)" : " (EXISTS)"));
            EXPECT_EQ(found(c.fields, test), c.paths);
        }
    }
}

// The store's connection takes a faster LIKE, memory mapping and a further index: it must find
// exactly the rows that SQLite's own LIKE finds with the correlated EXISTS on the plain indexes.
TEST_F(SearchOnStore, fasterConnectionFindsTheRowsOfAPlainOne) {
    // Gives the report a second path with capitals, Chinese text and a literal _ and %, so that
    // wildcard and letter patterns have something to differ on.
    addPath(NoteIdOfPath(TestStore(), "/docs/report.txt"), "/docs/REPORT 项目_%.txt");
    // Accented and full-width letters test folding beyond ASCII, which SQLite's own LIKE leaves
    // alone. The type is neither 文本 nor 图片, so both statements also have to agree on an item of
    // another type.
    exec("INSERT INTO item_info VALUES (" + std::to_string(NoteIdOfPath(TestStore(), "/docs/report.txt")) +
         ", 'Résumé', '是或否', 'ＡＢＣ café 合同', 't', '')");
    const std::string plainFile = folder->file("plain.db");
    {
        // Copies the bytes of the database file, so the rows added above must already be committed
        // into it. The block closes both streams before SQLite opens the copy; otherwise buffered
        // bytes could be missing from it.
        std::ifstream in(folder->file("velumark.db"), std::ios::binary);
        std::ofstream out(plainFile, std::ios::binary);
        out << in.rdbuf();
    }
    sqlite3* plain = nullptr;
    // Opened with SQLite directly and not through OpenStore, so the connection keeps SQLite's
    // built-in LIKE and default settings.
    ASSERT_EQ(sqlite3_open_v2(plainFile.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(ExecSql(plain, "DROP INDEX idx_item_info_type_id"), SQLITE_OK);

    // Joins the four columns of each row into one text and sorts the texts. Whole rows are
    // compared this way, and the order, which may differ between query plans, does not count.
    auto rowsOf = [](sqlite3* db, const SearchStatement& s) {
        QueryRows rows;
        std::string error;
        EXPECT_EQ(RunSearchStatement(db, s, rows, &error), SQLITE_OK) << error;
        Strings joined;
        for (size_t i = 0; i + 3 < rows.values.size(); i += 4)
            joined.push_back(rows.values[i] + "|" + rows.values[i + 1] + "|" + rows.values[i + 2] + "|" +
                             rows.values[i + 3]);
        std::sort(joined.begin(), joined.end());
        return joined;
    };
    // The lists give 12 x 5 x 4 x 3 = 720 combinations. Only the one with three empty texts and
    // PictureChoice::Any is no search, which leaves 719 to compare. The lower bound after the
    // loops catches a builder that stops returning queries, since the test would then pass without
    // comparing anything.
    const char* contents[] = {"", "项目", "budget", "BUDGET", "_", "%", "ａｂｃ", "ＡＢＣ", "CAFÉ", "café", "合同", "secret"};
    const char* names[] = {"", "作者,Status", "备注，说明", "résumé", ","};
    const char* paths[] = {"", "docs", "项目_", "%.txt"};
    int compared = 0;
    for (const char* content : contents)
        for (const char* name : names)
            for (const char* path : paths)
                for (PictureChoice picture : {PictureChoice::Any, PictureChoice::With, PictureChoice::Without}) {
                    SearchFields f = Fields(content, name, path);
                    f.picture = picture;
                    const SearchStatement fast = BuildSearchStatement(f, PictureTest::InList);
                    if (fast.kind != Kind::Query) continue;
                    SCOPED_TRACE(std::string(content) + " / " + name + " / " + path);
                    EXPECT_EQ(rowsOf(g_db, fast), rowsOf(plain, BuildSearchStatement(f, PictureTest::Exists)));
                    ++compared;
                }
    sqlite3_close(plain);
    EXPECT_GT(compared, 200);
}

TEST_F(SearchOnStore, pictureBytesHoldTheTextThatIsNotFound) {
    // A plain LIKE over every value finds a picture: the one stored as text on any build, the blob
    // on a build whose LIKE reads blobs. The search finds neither.
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info WHERE type = '图片' AND CAST(value AS TEXT) LIKE '%secret%'"),
              "2");
    EXPECT_NE(scalar("SELECT count(*) FROM item_info WHERE type = '图片' AND value LIKE '%secret%'"), "0");
    for (PictureTest test : {PictureTest::InList, PictureTest::Exists})
        EXPECT_EQ(found(Fields("secret"), test), Strings{});
}

TEST_F(SearchOnStore, rowsCarryTheFourColumnsOfThePath) {
    const SearchStatement s = BuildSearchStatement(Fields("alpha"));
    QueryRows rows;
    ASSERT_EQ(RunSearchStatement(g_db, s, rows), SQLITE_OK);
    ASSERT_EQ(rows.values.size(), 4u);
    EXPECT_EQ(rows.values[1], "/same/item.txt");
    // The creation time of this note set is 2009-01-05 00:00:00, so a statement that returned that
    // time instead would fail here.
    EXPECT_EQ(rows.values[2], "2010-03-07 09:05:00");  // when the path was recorded
    EXPECT_EQ(rows.values[3], "2.0");
}

TEST_F(SearchOnStore, failingStatementGivesTheDatabaseText) {
    // The statement still builds, since the builder works from the fields alone; the failure comes
    // from the database when the statement is run.
    exec("DROP TABLE item_info");
    QueryRows rows;
    std::string error;
    EXPECT_NE(RunSearchStatement(g_db, BuildSearchStatement(Fields("x")), rows, &error), SQLITE_OK);
    EXPECT_EQ(error, "no such table: item_info");
    EXPECT_TRUE(rows.values.empty());
}

}  // namespace
