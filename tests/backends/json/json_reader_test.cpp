/*
 * Feeds literal JSON texts to ReadJson and ReadJsonDictionary and compares the record, the map or
 * the raised message. A record type lists its fields in a Fields template, which passes each key
 * name and a reference to the reader's visitor. Fields start from their initialisers, and a key
 * that is absent or null leaves them alone. Wrong types and malformed texts raise Error, with the
 * caller's context, if given, at the start of the message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/json.h"

namespace bs::test {
namespace {

// One field of every kind the reader binds.
struct Sample {
    // Optional, so that an absent key can be told from a key with an empty text.
    std::optional<std::string> version;
    // This default and those of hideSlider and scale are not empty or zero, so a reader that reset
    // a field on null or on a missing key would be caught.
    std::string label = "default";
    bool isCompress = false;
    std::int32_t hideSlider = 7;
    float scale = 1.5f;
    std::optional<std::vector<std::string>> hotfixDlls;

    // The names given here are the JSON keys. A field left out would never be filled from the
    // text.
    template <class Visitor>
    void Fields(Visitor& v) {
        v("version", version);
        v("label", label);
        v("isCompress", isCompress);
        v("hideSlider", hideSlider);
        v("scale", scale);
        v("hotfixDlls", hotfixDlls);
    }
};

using Strings = std::vector<std::string>;

// The name becomes part of the gtest test name, so it must be unique within the suite and hold
// only letters, digits and underscores.
struct ReadCase {
    const char* name;
    const char* text;
    Sample expected;
};

// A field missing from this comparison could be read wrongly without failing a test. Comparing
// scale exactly works because 1.5, 2 and 0.25 have exact float values.
bool operator==(const Sample& a, const Sample& b) {
    return a.version == b.version && a.label == b.label && a.isCompress == b.isCompress &&
           a.hideSlider == b.hideSlider && a.scale == b.scale && a.hotfixDlls == b.hotfixDlls;
}

// gtest prints a record through this when a comparison fails. An absent text shows as a marker, so
// it does not look like an empty one.
std::ostream& operator<<(std::ostream& out, const Sample& s) {
    out << "{version=" << s.version.value_or("<absent>") << " label=" << s.label << " isCompress=" << s.isCompress
        << " hideSlider=" << s.hideSlider << " scale=" << s.scale << " hotfixDlls=";
    if (!s.hotfixDlls) return out << "<absent>}";
    for (auto& d : *s.hotfixDlls) out << d << ",";
    return out << "}";
}

// Starts from the defaults and applies the change, so each row states only what its text sets and
// also checks that the other fields stayed as they were.
Sample With(std::function<void(Sample&)> change) {
    Sample s;
    change(s);
    return s;
}

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, FillsFieldsByName) { EXPECT_EQ(ReadJson<Sample>(GetParam().text), GetParam().expected); }

// The letter-case rows fix the order of lookup. The exact key wins even when it stands between two
// folded ones; without it the first folded key wins, so "first" under VERSION beats "second" under
// Version. A byte order mark before the object is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTest,
    ::testing::Values(
        ReadCase{"EmptyObjectKeepsDefaults", "{}", Sample{}},
        ReadCase{"ExactKeys",
                 R"({"version":"1.1","label":"x","isCompress":true,"hideSlider":-2,"scale":2,"hotfixDlls":["A","B"]})",
                 With([](Sample& s) {
                     s.version = "1.1";
                     s.label = "x";
                     s.isCompress = true;
                     s.hideSlider = -2;
                     // The text has the integer 2, which a float field takes as well as a
                     // fraction.
                     s.scale = 2;
                     s.hotfixDlls = Strings{"A", "B"};
                 })},
        ReadCase{"KeysInAnotherLetterCase", R"({"Version":"2","HOTFIXDLLS":[],"iscompress":true})",
                 With([](Sample& s) {
                     s.version = "2";
                     // An empty array gives a list that is present and empty, not an absent one.
                     s.hotfixDlls = Strings{};
                     s.isCompress = true;
                 })},
        ReadCase{"ExactKeyWinsWhereverItStands", R"({"VERSION":"folded","version":"exact","Version":"late"})",
                 With([](Sample& s) { s.version = "exact"; })},
        ReadCase{"FirstCaseFoldedKeyWins", R"({"VERSION":"first","Version":"second"})",
                 With([](Sample& s) { s.version = "first"; })},
        ReadCase{"NullKeepsDefaults",
                 R"({"version":null,"label":null,"isCompress":null,"hideSlider":null,"scale":null,"hotfixDlls":null})",
                 Sample{}},
        ReadCase{"UnknownKeysIgnored", R"({"other":{"deep":[1,2]},"version":"3"})",
                 With([](Sample& s) { s.version = "3"; })},
        ReadCase{"EmptyTextIsPresentNotAbsent", R"({"version":""})", With([](Sample& s) { s.version = ""; })},
        ReadCase{"Int32Limits", R"({"hideSlider":-2147483648})",
                 With([](Sample& s) { s.hideSlider = -2147483648; })},
        ReadCase{"FloatTakesAnyNumber", R"({"scale":0.25})", With([](Sample& s) { s.scale = 0.25f; })},
        ReadCase{"Utf8TextsAndByteOrderMark", "\xEF\xBB\xBF{\"label\":\"加载配置\"}",
                 With([](Sample& s) { s.label = "加载配置"; })}),
    [](const auto& info) { return std::string(info.param.name); });

// What follows the expected start is left open, so rows ending in "not a JSON object: " do not
// depend on the wording of the parser's own detail.
struct ErrorCase {
    const char* name;
    const char* text;
    const char* message;  // the raised message starts with it
};

class ReadErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadErrorTest, RaisesNamingWhatIsWrong) {
    try {
        ReadJson<Sample>(GetParam().text, "hotUpdateConf");
        FAIL() << "no error raised";
    } catch (const Error& e) {
        // With a start position of 0, rfind can match only at the beginning, so this is a
        // starts-with test.
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
    }
}

// The integer rows sit just outside the 32-bit range: 2147483648 is one above the maximum and
// -2147483649 one below the minimum. 18446744073709551615 is 2^64 - 1, which would become -1 if it
// were simply narrowed. Array items count from 0, so in ["A",2] item 1 is at fault. A null item is
// refused, though a null for the whole field is accepted. A key in another letter case is named as
// written, followed by the field it matched.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadErrorTest,
    ::testing::Values(
        ErrorCase{"ObjectForText", R"({"version":{"a":1}})", "hotUpdateConf: key 'version' must be a text"},
        ErrorCase{"NumberForText", R"({"label":3})", "hotUpdateConf: key 'label' must be a text"},
        ErrorCase{"TextForArray", R"({"hotfixDlls":"A"})", "hotUpdateConf: key 'hotfixDlls' must be an array of texts"},
        ErrorCase{"NumberInArray", R"({"hotfixDlls":["A",2]})",
                  "hotUpdateConf: key 'hotfixDlls' must be an array of texts, item 1 is a number"},
        ErrorCase{"NullInArray", R"({"hotfixDlls":[null]})", "hotUpdateConf: key 'hotfixDlls' must be an array of texts"},
        ErrorCase{"FoldedKeyNamedAsWritten", R"({"HOTFIXDLLS":{}})",
                  "hotUpdateConf: key 'HOTFIXDLLS' (field 'hotfixDlls') must be an array of texts"},
        ErrorCase{"NumberForBool", R"({"isCompress":1})", "hotUpdateConf: key 'isCompress' must be true or false"},
        ErrorCase{"TextForInt", R"({"hideSlider":"1"})", "hotUpdateConf: key 'hideSlider' must be a 32-bit integer"},
        ErrorCase{"FractionForInt", R"({"hideSlider":1.5})", "hotUpdateConf: key 'hideSlider' must be a 32-bit integer"},
        ErrorCase{"IntAboveRange", R"({"hideSlider":2147483648})",
                  "hotUpdateConf: key 'hideSlider' must be a 32-bit integer"},
        ErrorCase{"IntBelowRange", R"({"hideSlider":-2147483649})",
                  "hotUpdateConf: key 'hideSlider' must be a 32-bit integer"},
        ErrorCase{"HugeUnsigned", R"({"hideSlider":18446744073709551615})",
                  "hotUpdateConf: key 'hideSlider' must be a 32-bit integer"},
        ErrorCase{"TextForFloat", R"({"scale":"2"})", "hotUpdateConf: key 'scale' must be a number"},
        ErrorCase{"Array", R"(["version"])", "hotUpdateConf: text is not a JSON object but an array"},
        ErrorCase{"Null", "null", "hotUpdateConf: text is not a JSON object but null"},
        ErrorCase{"Text", R"("{}")", "hotUpdateConf: text is not a JSON object but a text"},
        ErrorCase{"Empty", "", "hotUpdateConf: text is not a JSON object: "},
        ErrorCase{"Malformed", R"({"version":"1.1",})", "hotUpdateConf: text is not a JSON object: "},
        ErrorCase{"TrailingGarbage", R"({} {})", "hotUpdateConf: text is not a JSON object: "},
        ErrorCase{"HtmlErrorPage", "<html>404</html>", "hotUpdateConf: text is not a JSON object: "},
        ErrorCase{"InvalidUtf8", "{\"version\":\"\xFF\"}", "hotUpdateConf: text is not a JSON object: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRecordReaderTest, MessageWithoutContextStartsAtTheKey) {
    try {
        ReadJson<Sample>(R"({"hotfixDlls":5})");
        FAIL() << "no error raised";
    } catch (const Error& e) {
        // The whole message is compared here, so the ending that names the type found is fixed
        // too, and no separator may stand before the key.
        EXPECT_EQ(std::string(e.what()), "key 'hotfixDlls' must be an array of texts, not a number");
    }
}

TEST(JsonDictionaryTest, ReadsEveryMemberAsText) {
    // Unlike a record, a dictionary has no fixed keys: each member becomes an entry, and an empty
    // text is kept as a value.
    auto md5 = ReadJsonDictionary(R"({"A.bytes":"0cc175b9c0f1b6a831c399e269772661","B.bytes":""})");
    EXPECT_EQ(md5, (std::map<std::string, std::string>{{"A.bytes", "0cc175b9c0f1b6a831c399e269772661"},
                                                        {"B.bytes", ""}}));
    EXPECT_TRUE(ReadJsonDictionary("{}").empty());
}

TEST(JsonDictionaryTest, MemberThatIsNotATextRaisesNamingIt) {
    // Null is refused here, while a record field takes it as absent. The valid first member makes
    // sure the message names the one at fault, not simply the first.
    for (const char* text : {R"({"A.bytes":"x","B.bytes":["y"]})", R"({"A.bytes":"x","B.bytes":{"y":"z"}})",
                             R"({"A.bytes":"x","B.bytes":3})", R"({"A.bytes":"x","B.bytes":null})"}) {
        try {
            ReadJsonDictionary(text, "md5");
            ADD_FAILURE() << "no error raised for " << text;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("md5: member 'B.bytes' must be a text", 0), 0u) << e.what();
        }
    }
    // A text that is not an object raises as well, whether it is valid JSON or not.
    EXPECT_THROW(ReadJsonDictionary(R"(["A.bytes"])"), Error);
    EXPECT_THROW(ReadJsonDictionary("not json"), Error);
}

}  // namespace
}  // namespace bs::test

namespace bs::test {
namespace {

// A single field is enough here, because the cases below differ only in the keys that compete for
// it.
struct One {
    std::optional<std::string> version;
    template <class Visitor>
    void Fields(Visitor& v) {
        v("version", version);
    }
};

// A key given twice: its last value, at its first place (which decides the letter-case
// fallback), in both readers.
TEST(JsonDuplicateKeys, TheLastValueWinsAtTheFirstPlace) {
    // A repeated key is not an error: "a.bytes" ends up with "3", and the map has two entries, not
    // three.
    EXPECT_EQ(ReadJsonDictionary(R"({"a.bytes":"1","b.bytes":"2","a.bytes":"3"})"),
              (std::map<std::string, std::string>{{"a.bytes", "3"}, {"b.bytes", "2"}}));
    EXPECT_EQ(ReadJson<One>(R"({"version":"1","version":"2"})").version, "2");
    // Neither key matches exactly: the first in the text that matches ignoring case.
    EXPECT_EQ(ReadJson<One>(R"({"VERSION":"a","Version":"b","VERSION":"c"})").version, "c");
    // With no earlier VERSION, Version stands first and wins, although another match follows it.
    EXPECT_EQ(ReadJson<One>(R"({"Version":"b","VERSION":"c"})").version, "b");
}

TEST(JsonDictionary, AManifestOfManyEntriesReadsWhole) {
    std::string text = "{";
    // Each entry but the first begins with a comma. The names run from "0.bytes" to "99999.bytes"
    // without a repeat, so the size of the map must equal the number of entries written.
    for (int i = 0; i < 100000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + ".bytes\":\"d\"";
    text += "}";
    EXPECT_EQ(ReadJsonDictionary(text).size(), 100000u);
}

}  // namespace
}  // namespace bs::test
