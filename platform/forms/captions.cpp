// Captions and lines of text: access-key markers, shortcut labels after a
// tab, line ends (CR LF, CR or LF), and text measurement.

#include "platform/common/ascii.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace detail {

Caption ParseCaption(std::string_view raw, bool menu) {
    Caption cap;
    if (menu) {
        size_t tab = raw.find('\t');
        if (tab != std::string_view::npos) {
            cap.shortcut = std::string(raw.substr(tab + 1));
            raw = raw.substr(0, tab);
        }
    }
    cap.text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char ch = raw[i];
        if (ch == '&' && i + 1 < raw.size()) {
            ++i;
            if (raw[i] != '&' && cap.accessPos < 0) cap.accessPos = int(cap.text.size());
            cap.text += raw[i];
            continue;
        }
        cap.text += ch;  // a lone "&" at the end stays visible
    }
    return cap;
}

char AccessKeyOf(const Control& c) {
    if (c.accessOverride) return c.accessOverride;
    // Labels show their text as it is (it often comes from data such as file
    // names), so only these kinds take an access key from "&".
    if (c.kind != Kind::CommandButton && c.kind != Kind::Frame && c.kind != Kind::Menu) return 0;
    Caption cap = ParseCaption(c.caption, c.kind == Kind::Menu);
    if (cap.accessPos < 0) return 0;
    unsigned char ch = static_cast<unsigned char>(cap.text[size_t(cap.accessPos)]);
    return ascii::Upper(static_cast<char>(ch));
}

bool SameKey(char access, int code) {
    if (access == 0 || code <= 0 || code > 255) return false;
    return ascii::Upper(static_cast<unsigned char>(access)) == ascii::Upper(code);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // ASCII folding: names and properties are ASCII, and this runs on every
    // property access.
    return ascii::EqualsNoCase(a, b);
}

}  // namespace detail

int TextWidth(std::string_view text) {
    size_t widest = 0;
    for (std::string_view line : detail::SplitLines(text)) widest = std::max(widest, line.size());
    return int(widest);
}

int TextHeight(std::string_view text) { return int(detail::SplitLines(text).size()); }

}  // namespace qb::forms
