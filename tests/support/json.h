// A strict JSON reader for tests: parses a document into a tree, or says
// where and why it is not valid JSON, so that tests check keys and values of
// what the program wrote rather than substrings of it.
//
// Strict means what a careful consumer would reject is rejected: anything but
// whitespace after the value, a raw control byte or invalid UTF-8 inside a
// string, a lone surrogate escape, a number outside the JSON grammar, and a
// key that appears twice in one object.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::testing::json {

enum class Type { Null, Bool, Number, String, Array, Object };

class Value {
public:
    Type type() const { return type_; }
    bool IsNull() const { return type_ == Type::Null; }

    // The value as that type; a value of another type gives false, 0 or "".
    bool AsBool() const { return type_ == Type::Bool && bool_; }
    double AsNumber() const { return type_ == Type::Number ? number_ : 0; }
    // The number as written ("9600", "0.503"), for checks of its form.
    const std::string& NumberText() const { return text_; }
    // A number without fraction or exponent.
    bool IsInteger() const;
    // Strings: the decoded text, UTF-8.
    const std::string& AsString() const { return type_ == Type::String ? text_ : Empty(); }

    // Arrays.
    const std::vector<Value>& Items() const { return items_; }
    // Objects: the members in the order written.
    const std::vector<std::pair<std::string, Value>>& Members() const { return members_; }
    std::vector<std::string> Keys() const;
    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    // The member `key`, nullptr when there is none (or this is no object).
    const Value* Find(std::string_view key) const;
    // The member `key`; a null value when there is none.
    const Value& operator[](std::string_view key) const;

private:
    friend class Parser;
    static const std::string& Empty();

    Type type_ = Type::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string text_;  // a string's text, or a number's spelling
    std::vector<Value> items_;
    std::vector<std::pair<std::string, Value>> members_;
};

// Parses `text` (one value, surrounding whitespace allowed). False with
// `error` ("offset 12: ...") when it is not valid JSON.
bool Parse(std::string_view text, Value& out, std::string& error);

}  // namespace qb::testing::json
