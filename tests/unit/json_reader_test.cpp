// The tests' JSON reader: it must refuse what a careful consumer of the
// report refuses, or tests that call the report valid prove nothing, and
// decode what it accepts exactly.
#include <gtest/gtest.h>

#include "support/json.h"

namespace qb::testing {
namespace {

// A refusal alone proves little, so each text carries the fragment that names the rule it breaks.
// A text turned down for some other mistake still fails here.
TEST(JsonReader, RefusesWhatIsNotJson) {
    const struct {
        std::string text;
        const char* why;  // part of the error
    } cases[] = {
        {"", "a value is missing"},
        {"{\"a\": 1} x", "text after the value"},
        {"{\"a\": 1,}", "a key"},
        {"[1, 2,]", "unexpected character"},
        {"{\"a\" 1}", "':'"},
        {"{\"a\": 1, \"a\": 2}", "appears twice"},
        {"\"tab\there\"", "raw control byte"},
        {"\"unterminated", "unterminated"},
        {"\"\\x41\"", "unknown escape"},
        {"\"\\u12\"", "four hex digits"},
        {"\"\\ud800\"", "high surrogate"},
        {"\"\\udc00\"", "low surrogate"},
        {"\"caf\xe9\"", "invalid UTF-8"},
        {"\"\xc0\xaf\"", "invalid UTF-8"},          // overlong
        {"\"\xed\xa0\x80\"", "invalid UTF-8"},      // an encoded surrogate
        {"\"\xf4\x90\x80\x80\"", "invalid UTF-8"},  // past U+10FFFF
        {"01", "leading zero"},
        {"1.", "after '.'"},
        {"-", "a digit is expected"},
        {"1e", "exponent"},
        {"tru", "unknown word"},
        {"NaN", "unexpected character"},
        {std::string(100, '['), "nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json::Value v;
        std::string error;
        EXPECT_FALSE(json::Parse(c.text, v, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // rfind with position 0 can match nowhere but at the start, so this asks that the message
        // begins with "offset ".
        EXPECT_EQ(error.rfind("offset ", 0), 0u) << error;
    }
}

TEST(JsonReader, DecodesWhatItAccepts) {
    json::Value v;
    std::string error;
    // The document must parse before its members are worth reading, hence ASSERT here and EXPECT
    // below.
    ASSERT_TRUE(
        json::Parse(" {\"s\": \"a\\\"b\\\\c\\/\\u00e9\\ud83d\\ude00\\n\", \"n\": -12.5e1, \"i\": 9600, "
                    "\"z\": 0, \"t\": true, \"f\": false, \"x\": null, \"a\": [1, {}, []], "
                    "\"u\": \"caf\xc3\xa9\"}\n",
                    v, error))
        << error;
    // Keys are compared in the order the text gives them, not sorted.
    EXPECT_EQ(v.Keys(), (std::vector<std::string>{"s", "n", "i", "z", "t", "f", "x", "a", "u"}));
    EXPECT_EQ(v["s"].AsString(), "a\"b\\c/\xc3\xa9\xf0\x9f\x98\x80\n");
    EXPECT_EQ(v["n"].AsNumber(), -125);
    // Being an integer depends on how the number is written: -12.5e1 has the whole value -125 but
    // still does not count.
    EXPECT_FALSE(v["n"].IsInteger());
    EXPECT_TRUE(v["i"].IsInteger());
    EXPECT_EQ(v["i"].NumberText(), "9600");
    EXPECT_EQ(v["z"].AsNumber(), 0);
    EXPECT_TRUE(v["t"].AsBool());
    EXPECT_EQ(v["f"].type(), json::Type::Bool);
    EXPECT_FALSE(v["f"].AsBool());
    // A missing member also reads as null, as the "missing" lines below show, so Has is what tells
    // the two apart.
    EXPECT_TRUE(v.Has("x"));
    EXPECT_TRUE(v["x"].IsNull());
    EXPECT_FALSE(v.Has("missing"));
    EXPECT_TRUE(v["missing"].IsNull());
    ASSERT_EQ(v["a"].Items().size(), 3u);
    EXPECT_EQ(v["a"].Items()[1].type(), json::Type::Object);
    EXPECT_EQ(v["u"].AsString(), "caf\xc3\xa9");
}

}  // namespace
}  // namespace qb::testing
