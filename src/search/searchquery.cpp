#include "searchquery.h"

#include "messages.h"
#include "query.h"

#include <cstdlib>

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr std::string_view kFullWidthComma = "，";

std::string LikeContaining(const std::string& text) { return "%" + text + "%"; }

struct TimeLimit {
    std::string* text;
    long long limit;
    const char* message;
    bool twoDigits;  // month, day and hour are stored with two digits
};

// Empty time texts become "%"; the others are checked in order and the first one out of range
// gives its message. The stored creation time is "YYYY-MM-DD hh:mm:ss", so one-digit month, day
// and hour get their leading zero to line up with it.
bool NormaliseTimeTexts(SearchFields& f, std::string& message) {
    const TimeLimit limits[] = {
        {&f.year, 3000, QT_TRANSLATE_NOOP("store", "注释时间中的年份不能超过3000"), false},
        {&f.month, 12, QT_TRANSLATE_NOOP("store", "注释时间中的月份不能超过12"), true},
        {&f.day, 31, QT_TRANSLATE_NOOP("store", "注释时间中的日不能超过31"), true},
        {&f.hour, 23, QT_TRANSLATE_NOOP("store", "注释时间中的时不能超过23"), true},
    };
    for (const TimeLimit& t : limits) {
        if (t.text->empty()) {
            *t.text = "%";
            continue;
        }
        // Decimal conversion as the C library does it: no leading digits reads as 0, and a
        // number too long to hold saturates, so it still fails the bound.
        const long long number = std::strtoll(t.text->c_str(), nullptr, 10);
        if (number > t.limit) {
            message = Message(t.message);
            return false;
        }
        if (t.twoDigits && number < 10) *t.text = "0" + std::to_string(number);
    }
    return true;
}

// `idColumn` is (or, with `holds` false, is not) the id of a note set holding a picture item.
std::string PictureCondition(const std::string& idColumn, bool holds, PictureTest test) {
    const std::string picture = std::string("'") + kPictureType + "'";
    if (test == PictureTest::Exists)
        return std::string(holds ? "" : "NOT ") + "EXISTS (SELECT 1 FROM item_info AS p WHERE p.id = " + idColumn +
               " AND p.type = " + picture + ")";
    // A NULL id in the list would make every NOT IN unknown; EXISTS ignores such rows, so this does too.
    return idColumn + (holds ? " IN" : " NOT IN") + " (SELECT p.id FROM item_info AS p WHERE p.type = " + picture +
           " AND p.id IS NOT NULL)";
}

}  // namespace

PictureChoice PictureChoiceOf(std::string_view entryText) {
    if (entryText == "是") return PictureChoice::With;
    if (entryText == "否") return PictureChoice::Without;
    return PictureChoice::Any;
}

std::string TrimWhiteSpace(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> SplitNameWords(std::string_view text) {
    std::string commas;
    commas.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, kFullWidthComma.size()) == kFullWidthComma) {
            commas += ',';
            i += kFullWidthComma.size();
        } else {
            commas += text[i++];
        }
    }
    const std::string trimmed = TrimWhiteSpace(commas);
    std::vector<std::string> words;
    if (trimmed.empty()) return words;
    size_t start = 0;
    for (;;) {
        const size_t comma = trimmed.find(',', start);
        words.push_back(trimmed.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return words;
}

SearchStatement BuildSearchStatement(SearchFields f, PictureTest pictureTest) {
    SearchStatement s;
    f.path = TrimWhiteSpace(f.path);
    f.content = TrimWhiteSpace(f.content);
    f.names = TrimWhiteSpace(f.names);

    // The time texts count as typed: a lone space in one of them is a search.
    const bool anything = !f.names.empty() || !f.path.empty() || !f.year.empty() || !f.month.empty() ||
                          !f.day.empty() || !f.hour.empty() || !f.content.empty() ||
                          f.picture != PictureChoice::Any;
    if (!anything) return s;

    if (!NormaliseTimeTexts(f, s.message)) {
        s.kind = SearchStatement::Kind::RangeError;
        return s;
    }
    s.kind = SearchStatement::Kind::Query;
    s.timePattern = "%" + f.year + "-" + f.month + "-" + f.day + " " + f.hour + ":%";

    const std::vector<std::string> words = SplitNameWords(f.names);
    if (words.empty())
        s.namePatterns.push_back("%");
    else
        for (const std::string& w : words) s.namePatterns.push_back(LikeContaining(w));

    s.pathPattern = LikeContaining(f.path.empty() ? "%" : f.path);

    // The item condition: content and name hold in one and the same item row.
    std::string itemCondition;
    if (!f.content.empty()) {
        s.contentPattern = LikeContaining(f.content);
        s.params.push_back(s.contentPattern);
        // A picture's bytes are not its content. The CASE makes SQLite look at the type first and
        // never read a picture's value, whatever order the planner gives to plain AND terms.
        itemCondition += std::string("(CASE WHEN i.type = '") + kPictureType + "' THEN 0 ELSE i.value LIKE ? END) AND ";
    }
    s.nameCondition = "(";
    for (size_t w = 0; w < s.namePatterns.size(); ++w) {
        if (w) s.nameCondition += " OR ";
        s.nameCondition += "i.name LIKE ?";
        s.params.push_back(s.namePatterns[w]);
    }
    s.nameCondition += ")";
    itemCondition += s.nameCondition;
    s.picture = f.picture;
    s.itemConditionBeforePicture = itemCondition;
    if (f.picture != PictureChoice::Any)
        itemCondition += " AND " + PictureCondition("i.id", f.picture == PictureChoice::With, pictureTest);

    s.itemCondition = itemCondition;
    s.itemParamCount = s.params.size();
    s.params.push_back(s.pathPattern);
    s.params.push_back(s.timePattern);

    // DISTINCT: a path reached through several matching items is listed once, while two paths of
    // one note set are two rows. No ORDER BY: rows come as the database yields them.
    s.sql =
        "SELECT DISTINCT file_info.id, file_info.pathname, file_info.description, file_info.dir"
        " FROM file_info, file_note"
        " WHERE file_info.id = file_note.id"
        " AND file_info.id IN (SELECT i.id FROM item_info AS i WHERE " +
        itemCondition +
        ")"
        " AND file_info.pathname LIKE ?"
        " AND file_note.description LIKE ?";
    return s;
}

