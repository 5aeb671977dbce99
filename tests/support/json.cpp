/*
 * Turns a JSON text into a tree of Value objects by recursive descent, and gives read access to
 * that tree. Parse clears the result and runs a Parser, whose single cursor i_ moves through the
 * text. ParseValue picks the kind from the first character and recurses through ParseObject and
 * ParseArray, which share the comma and bracket handling of Elements. A parsing method that
 * succeeds leaves i_ just past what it read; one that fails records the reason through Fail and
 * returns false, which its callers pass straight up.
 */
#include "support/json.h"

#include <cstdlib>

namespace qb::testing::json {
namespace {

// Nesting beyond this is no report of this program: refuse it rather than
// recurse without end on hostile input.
constexpr int kMaxDepth = 64;

// Expects a code point up to U+10FFFF that is no surrogate; Escape sees to both. U+00E9, for
// example, becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at s[i] (RFC 3629: no overlong forms,
// no surrogates, nothing past U+10FFFF); 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    // Past the end this gives 0, which no continuation byte can be, so a sequence cut short fails
    // the range tests without a check of its own.
    auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned c = at(i);
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms; 80 to BF cannot begin a
    // sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // The second byte settles the special limits: ED A0 80 would be U+D800 and fails, since A0 is
    // above 9F.
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// Unlike std::isdigit, well defined for a negative char, so raw text bytes can be passed in.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Good for one document, since cursor and error are not reset. It holds just a view, so the text
// must outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    bool Document(Value& out, std::string& error) {
        SkipSpace();
        if (!ParseValue(out, 0)) {
            error = error_;
            return false;
        }
        SkipSpace();
        // "{} x" fails here at offset 3. The value parsed so far stays in `out`, so a caller must
        // go by the result and not by `out`.
        if (i_ != s_.size()) {
            Fail("text after the value");
            error = error_;
            return false;
        }
        return true;
    }

private:
    bool Fail(const std::string& why) {
        // The first reason wins. The offset is taken from i_ at the time of the call, so i_ must
        // still stand at the fault.
        if (error_.empty()) error_ = "offset " + std::to_string(i_) + ": " + why;
        return false;
    }

    void SkipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    bool Literal(std::string_view word) {
        // Near the end substr gives a shorter piece, which compares unequal. Letters after the
        // word are left to the caller: "truex" fails as text after the value.
        if (s_.substr(i_, word.size()) != word) return Fail("unknown word");
        i_ += word.size();
        return true;
    }

    bool ParseValue(Value& v, int depth) {
        // The outermost value has depth 0, so 65 nested empty arrays pass and one more is refused.
        if (depth > kMaxDepth) return Fail("nested too deeply");
        if (i_ >= s_.size()) return Fail("a value is missing");
        switch (s_[i_]) {
            case '{':
                return ParseObject(v, depth);
            case '[':
                return ParseArray(v, depth);
            case '"':
                v.type_ = Type::String;
                return ParseString(v.text_);
            case 't':
                v.type_ = Type::Bool;
                v.bool_ = true;
                return Literal("true");
            case 'f':
                v.type_ = Type::Bool;
                v.bool_ = false;
                return Literal("false");
            case 'n':
                v.type_ = Type::Null;
                return Literal("null");
            default:
                // Takes any other character as well, and reports those that cannot begin a number.
                return ParseNumber(v);
        }
    }

    // The elements of an array or an object after its opening bracket, up
    // to `close`, separated by commas.
    template <class Element>
    bool Elements(char close, Element&& element) {
        ++i_;
        SkipSpace();
        // An empty list is accepted just here, before the first element. After a comma an element
        // is required, so "[1,]" fails on the bracket.
        if (i_ < s_.size() && s_[i_] == close) {
            ++i_;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (!element()) return false;
            SkipSpace();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < s_.size() && s_[i_] == close) {
                ++i_;
                return true;
            }
            return Fail(std::string("',' or '") + close + "' is expected");
        }
    }

    bool ParseObject(Value& v, int depth) {
        v.type_ = Type::Object;
        return Elements('}', [&] {
            if (i_ >= s_.size() || s_[i_] != '"') return Fail("a key (a string) is expected");
            std::string key;
            if (!ParseString(key)) return false;
            // Refused rather than letting one of the two values win unnoticed.
            if (v.Has(key)) return Fail("the key \"" + key + "\" appears twice");
            SkipSpace();
            if (i_ >= s_.size() || s_[i_] != ':') return Fail("':' is expected after a key");
            ++i_;
            SkipSpace();
            // Built apart and moved in once complete, so a member that fails to parse is not
            // added.
            Value member;
            if (!ParseValue(member, depth + 1)) return false;
            v.members_.emplace_back(std::move(key), std::move(member));
            return true;
        });
    }

    bool ParseArray(Value& v, int depth) {
        v.type_ = Type::Array;
        return Elements(']', [&] {
            Value item;
            if (!ParseValue(item, depth + 1)) return false;
            v.items_.push_back(std::move(item));
            return true;
        });
    }

    // Reads exactly four digits in either case and leaves i_ after them: "00e9" gives 233.
    bool Hex4(uint32_t& value) {
        value = 0;
        for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ >= s_.size()) return Fail("\\u needs four hex digits");
            char c = s_[i_];
            int d = IsDigit(c)             ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return Fail("\\u needs four hex digits");
            value = value * 16 + static_cast<uint32_t>(d);
        }
        return true;
    }

    bool Escape(std::string& out) {
        // Entered with i_ on the backslash; this steps on to the character that selects the
        // escape.
        if (++i_ >= s_.size()) return Fail("unfinished escape");
        char e = s_[i_++];
        switch (e) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                // Steps back so that the reported offset is that of the unknown character.
                --i_;
                return Fail(std::string("unknown escape \\") + e);
        }
        uint32_t cp = 0;
        if (!Hex4(cp)) return false;
        // Surrogates count only as a pair, high one first; a lone half has no valid UTF-8 form.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("a low surrogate without a high one");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (s_.substr(i_, 2) != "\\u") return Fail("a high surrogate without a low one");
            i_ += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate without a low one");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
        return true;
    }

    // Appends without clearing, so `out` has to come in empty. On failure it keeps the part
    // already decoded.
    bool ParseString(std::string& out) {
        ++i_;  // the opening quote
        for (;;) {
            if (i_ >= s_.size()) return Fail("unterminated string");
            // Unsigned, because with a signed char the bytes from 0x80 up would be negative and
            // pass for control bytes.
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c == '\\') {
                if (!Escape(out)) return false;
            } else if (c < 0x20) {
                return Fail("a raw control byte in a string");
            } else if (c < 0x80) {
                out += static_cast<char>(c);
                ++i_;
            } else if (std::size_t n = Utf8SequenceLength(s_, i_)) {
                // Copied as a whole, so the cursor does not stop in the middle of a character.
                out.append(s_.substr(i_, n));
                i_ += n;
            } else {
                return Fail("invalid UTF-8 in a string");
            }
        }
    }

    bool ParseNumber(Value& v) {
        std::size_t start = i_;
        // Reports whether at least one digit was read, which the integer part, the fraction and
        // the exponent each require.
        auto digits = [&] {
            std::size_t from = i_;
            while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
            return i_ > from;
        };
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (i_ < s_.size() && s_[i_] == '0') {
            ++i_;
            // "0" and "0.5" pass, "01" does not.
            if (i_ < s_.size() && IsDigit(s_[i_])) return Fail("a number with a leading zero");
        } else if (!digits()) {
            // An unmoved cursor means there was not even a sign, so this is no number at all; "-x"
            // gets the message about the missing digit.
            return Fail(start == i_ ? "unexpected character" : "a digit is expected");
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) return Fail("a digit is expected after '.'");
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return Fail("a digit is expected in the exponent");
        }
        v.type_ = Type::Number;
        v.text_ = std::string(s_.substr(start, i_ - start));
        // The text has passed the grammar above, so strtod sees no hex or "inf" forms. A number
        // too large, such as 1e999, is not refused and becomes infinity.
        v.number_ = std::strtod(v.text_.c_str(), nullptr);
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string error_;
};

// A static object, so the returned reference stays valid after the call.
const std::string& Value::Empty() {
    static const std::string empty;
    return empty;
}

// Goes by the spelling, not the value: 100 is an integer, 1e2 and 100.0 are not.
bool Value::IsInteger() const {
    return type_ == Type::Number && text_.find_first_of(".eE") == std::string::npos;
}

// In the order of the text, as members_ is filled while parsing.
std::vector<std::string> Value::Keys() const {
    std::vector<std::string> keys;
    for (const auto& m : members_) keys.push_back(m.first);
    return keys;
}

// A linear search. The pointer leads into members_, so it holds only while this Value lives and is
// not changed.
const Value* Value::Find(std::string_view key) const {
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

const Value& Value::operator[](std::string_view key) const {
    // One shared value stands in for any missing key, so lookups can be chained without checks.
    // Use Find to tell a missing key from an explicit null.
    static const Value null;
    const Value* v = Find(key);
    return v != nullptr ? *v : null;
}

bool Parse(std::string_view text, Value& out, std::string& error) {
    // A reused Value must be emptied first, because the parser appends to its text, items and
    // members.
    out = Value{};
    error.clear();
    return Parser(text).Document(out, error);
}

}  // namespace qb::testing::json
