// The search statement: the search page's fields composed into one statement whose every user
// text is a bound parameter. No widgets here, so the page, its tests and the benchmark all run
// exactly the same statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>


// The picture list's choice.
enum class PictureChoice {
    Any,      // the single-space entry, or nothing selected: no picture test
    With,     // "是": the note set holds at least one picture item
    Without,  // "否": the note set holds no picture item
};

// The choice an entry text of the picture list stands for.
PictureChoice PictureChoiceOf(std::string_view entryText);

// How "the note set holds a picture item" is written. Both find the same rows; which one is
// faster depends on the store, so the benchmark can compare them.
enum class PictureTest {
    InList,  // item id [NOT] IN (ids of the picture items)
    Exists,  // [NOT] EXISTS (a picture item with the item's id)
};

// The fields as the user typed them: the three texts untrimmed, the time texts as typed.
struct SearchFields {
    std::string content;  // contained in an item's value
    std::string names;    // item-name words, separated by commas (ASCII or full-width)
    std::string path;     // contained in the path
    std::string year;
    std::string month;
    std::string day;
    std::string hour;
    PictureChoice picture = PictureChoice::Any;
};

struct SearchStatement {
    enum class Kind {
        Nothing,     // no field filled: nothing is searched and nothing is said
        RangeError,  // a time text is out of range: `message` says which
        Query,       // run `sql` with `params`
    };
    Kind kind = Kind::Nothing;
    std::string message;

    std::string sql;
    std::vector<std::string> params;  // bound in order to the "?" of `sql`

    // The patterns that went into `params`, kept apart for anyone who needs to look at them.
    std::string contentPattern;             // empty: no test on the value
    std::vector<std::string> namePatterns;  // never empty ("%" when no words)
    std::string pathPattern;
    std::string timePattern;

    // The item condition alone (on item_info AS i), whose parameters are the first
    // `itemParamCount` of `params`; the path and time patterns are the last two.
    std::string itemCondition;
    size_t itemParamCount = 0;
    // The picture choice, and the item condition without its picture test (same parameters), for
    // a search that tests pictures against the note ids it reads once.
    PictureChoice picture = PictureChoice::Any;
    std::string itemConditionBeforePicture;
    // The item-name test alone, whose parameters are `namePatterns`: the item condition of an item
    // already known to hold the content.
    std::string nameCondition;
};

// Composes the search from the fields. Texts are matched with LIKE as they are: "%" and "_" typed
// by the user act as wildcards and ASCII letters match regardless of case.
SearchStatement BuildSearchStatement(SearchFields fields, PictureTest pictureTest = PictureTest::InList);

// Leading and trailing space, tab, line feed, vertical tab, form feed and carriage return removed.
std::string TrimWhiteSpace(std::string_view text);

// The item-name words: full-width commas count as commas; the whole text is trimmed; an empty
// text has no words; otherwise every piece between commas is a word, empty pieces included and
// white space inside a piece kept.
std::vector<std::string> SplitNameWords(std::string_view text);
