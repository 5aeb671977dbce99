// --check: every finding at its line (and column), the summary's counts and
// the least time of the transfer, and the text and JSON forms.
#include "core/message_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "support/json.h"

namespace qb::testing {
namespace {

using namespace std::string_literals;

class MessageCheck : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qb-check-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        files::CloseAll();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    CheckReport Check(const std::string& bytes, TextEncoding encoding = TextEncoding::Cp437,
                      int speed = 2400) {
        const std::string path = (dir_ / "signs.msg").string();
        std::ofstream(path, std::ios::binary) << bytes;
        CheckRequest request;
        request.path = path;
        request.shownName = "signs.msg";
        request.encoding = encoding;
        request.speed = speed;
        return CheckMessageFile(request);
    }
    std::filesystem::path dir_;
};

struct Expected {
    int64_t line;
    int64_t column;
    std::string part;  // a piece of the finding's text
};

struct FindingCase {
    const char* what;
    std::string file;
    TextEncoding encoding;
    std::vector<Expected> findings;
};

std::string Listed(const CheckReport& r) {
    std::string out;
    for (const CheckFinding& f : r.findings)
        out += "  " + std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.text + "\n";
    return out;
}

TEST_F(MessageCheck, EveryFindingAtItsLine) {
    const std::string overlong = "<ID01>" + std::string(1100, 'x');
    const FindingCase cases[] = {
        {"a clean file", "<ID01>ONE\r\nnote\r\n<ID00>ALL\r\n", TextEncoding::Cp437, {}},
        {"leading blanks and tabs", "<ID01>A\r\n  <ID02>B\r\n\t<ID03>C\r\n", TextEncoding::Cp437,
         {{2, 0, "blanks or tabs before it"}, {3, 0, "blanks or tabs before it"}}},
        {"lower case", "<ID01>A\r\n<id03>B\r\n<Id04>C\r\n", TextEncoding::Cp437,
         {{2, 0, "lower-case letters in \"<id\""}, {3, 0, "lower-case letters in \"<Id\""}}},
        {"a one-character id", "<ID01>A\r\n<ID1>B\r\n", TextEncoding::Cp437,
         {{2, 0, "a board id of 1 character"}}},
        {"a blank inside", "<ID01>A\r\n< ID01>B\r\n<ID 01>C\r\n", TextEncoding::Cp437,
         {{2, 0, "a blank inside it"}, {3, 0, "a blank inside it"}}},
        {"no closing mark", "<ID01>A\r\n<ID01 B\r\n", TextEncoding::Cp437,
         {{2, 0, "no \">\" after a two-character id"}}},
        {"an id line with no text", "<ID01>A\r\n<ID07>\r\n", TextEncoding::Cp437,
         {{2, 0, "an id line with no text: board 07 gets an empty message"}}},
        {"a line cut at 1024", "note\r\n" + overlong + "\r\n", TextEncoding::Cp437,
         {{2, 0, "the line has 1106 characters: it is cut to its first 1024"}}},
        {"NUL bytes dropped", "<ID01>A\0B\0\r\n"s, TextEncoding::Cp437, {{1, 0, "2 NUL bytes dropped"}}},
        {"a Ctrl-Z before the end", "<ID01>A\r\n<ID02>B\x1a<ID03>C\r\n", TextEncoding::Cp437,
         {{2, 0, "a Ctrl-Z ends the file here: the 9 bytes after it are not read"}}},
        {"a Ctrl-Z at the start of a line", "<ID01>A\r\n\x1a<ID03>C\r\n", TextEncoding::Cp437,
         {{2, 0, "the 9 bytes after it"}}},
        {"a Ctrl-Z as the last byte is no finding", "<ID01>A\r\n\x1a", TextEncoding::Cp437, {}},
        {"LF line ends", "<ID01>A\n<ID02>B\n", TextEncoding::Cp437,
         {{1, 0, "LF line ends: the file is read with LF line ends throughout"}}},
        {"an LF inside a CR LF line", "<ID22>ONE\nTWO\r\n", TextEncoding::Cp437,
         {{1, 10, "an LF in the line: a board may take it as a row break"}}},
        {"a tab in a line", "<ID01>A\tB\r\n", TextEncoding::Cp437, {{1, 8, "a tab in the line"}}},
        {"UTF-8 taken as code page 437", "<ID01>caf\xc3\xa9\r\n", TextEncoding::Cp437,
         {{1, 10, "a board shows \"├⌐\"; as UTF-8 the text is \"é\": use --encoding=utf-8"}}},
        {"code page 437 bytes that are no UTF-8", "<ID01>\xb1\xdb\r\n", TextEncoding::Cp437,
         {{1, 7, "a board shows \"▒█\""}}},
        {"no sendable line", "note\r\n<id01>x\r\n", TextEncoding::Cp437,
         {{1, 0, "no line would be sent"}, {2, 0, "lower-case"}}},
        {"an empty file", "", TextEncoding::Cp437,
         {{1, 0, "the file holds no line: a transfer ends with error 62"}}},
        {"UTF-8 that converts", "<ID01>café £5 ╔═╗\r\n", TextEncoding::Utf8, {}},
        {"every place a conversion fails", "<ID01>ok\r\n<ID02>5 € or 5 \xe9\r\n# — note\r\n",
         TextEncoding::Utf8,
         {{2, 9, "\"€\" (U+20AC) has no code page 437 form"},
          {2, 16, "byte 0xE9 is not UTF-8"},
          {3, 3, "\"—\" (U+2014) has no code page 437 form"}}},
        {"UTF-8 is counted in characters for the cut", "<ID01>" + std::string(1014, 'x') + "éééé\r\n",
         TextEncoding::Utf8, {}},
    };
    for (const FindingCase& c : cases) {
        SCOPED_TRACE(c.what);
        CheckReport r = Check(c.file, c.encoding);
        ASSERT_EQ(r.findings.size(), c.findings.size()) << Listed(r);
        for (std::size_t k = 0; k < c.findings.size(); ++k) {
            EXPECT_EQ(r.findings[k].line, c.findings[k].line) << Listed(r);
            EXPECT_EQ(r.findings[k].column, c.findings[k].column) << Listed(r);
            EXPECT_NE(r.findings[k].text.find(c.findings[k].part), std::string::npos) << Listed(r);
        }
    }
}

// The counts per board and the least time: 9600 baud is 960 bytes a second.
TEST_F(MessageCheck, SumsUpWhatATransferWouldSendAndTake) {
    // Two lines for 01, one for 02 (8 + 8 + 8 bytes with CR LF, and an 8-byte
    // answer each), two broadcast lines (8 bytes each, no answer).
    CheckReport r = Check("<ID01>A\r\nnote\r\n<ID02>B\r\n<ID00>C\r\n<ID01>D\r\n<ID00>E\r\n",
                          TextEncoding::Cp437, 9600);
    EXPECT_TRUE(r.findings.empty()) << Listed(r);
    EXPECT_EQ(r.lines, 6);
    EXPECT_EQ(r.linesToSend, 5);
    EXPECT_EQ(r.broadcastLines, 2);
    ASSERT_EQ(r.boards.size(), 3u);
    EXPECT_EQ(r.boards[0].id, "01");
    EXPECT_EQ(r.boards[0].lines, 2);
    EXPECT_EQ(r.boards[1].id, "02");
    EXPECT_EQ(r.boards[2].id, "00");
    EXPECT_EQ(r.boards[2].lines, 2);
    const double bytes = 18 + 5 * 9 + 3 * 8;
    EXPECT_DOUBLE_EQ(r.wireSeconds, bytes * 10 / 9600);
    EXPECT_DOUBLE_EQ(r.pauseSeconds, 0.5 + 2 * 2.0);
    EXPECT_EQ(r.lineEnds, "CR LF");

    CheckReport slow = Check("<ID01>A\r\n", TextEncoding::Cp437, 300);
    EXPECT_DOUBLE_EQ(slow.wireSeconds, (18 + 9 + 8) * 10.0 / 300);
}

TEST_F(MessageCheck, TextAndJsonForms) {
    CheckReport r = Check("<ID01>A\n<id02>B\n", TextEncoding::Cp437, 9600);
    const std::string text = CheckText(r);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "signs.msg:1: warning: LF line ends: the file is read with LF line ends throughout "
              "(the boards' own files end their lines with CR LF)\n");
    EXPECT_NE(text.find("\nsigns.msg:2: warning: looks addressed but is skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("\nsummary: 2 lines in the file (LF line ends, code page 437), "
                        "1 to be sent, 1 skipped\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nsummary: at 9600 baud the transfer takes at least 0.54 s: "
                        "0.04 s on the wire, 0.50 s of pauses\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nsummary: 0 broadcast lines (id 00), adding 0.00 s of pauses (2 s each)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nsummary: 2 findings\n"), std::string::npos) << text;

    json::Value v;
    std::string error;
    ASSERT_TRUE(json::Parse(CheckJson(r, 1), v, error)) << error;
    EXPECT_EQ(v["file"].AsString(), "signs.msg");
    EXPECT_EQ(v["line_ends"].AsString(), "LF");
    EXPECT_EQ(v["speed"].AsNumber(), 9600);
    EXPECT_EQ(v["lines"].AsNumber(), 2);
    EXPECT_EQ(v["lines_to_send"].AsNumber(), 1);
    EXPECT_EQ(v["status"].AsNumber(), 1);
    const std::vector<json::Value>& findings = v["findings"].Items();
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[1]["line"].AsNumber(), 2);
    EXPECT_TRUE(findings[1]["column"].IsNull());
    EXPECT_EQ(v["boards"].Items()[0]["id"].AsString(), "01");
}

TEST_F(MessageCheck, AFileThatCannotBeReadRaisesItsError) {
    CheckRequest request;
    request.path = (dir_ / "missing.msg").string();
    request.shownName = "missing.msg";
    int number = 0;
    try {
        CheckMessageFile(request);
    } catch (const Error& e) {
        number = e.number();
    }
    EXPECT_EQ(number, kErrFileNotFound);
    EXPECT_FALSE(files::IsOpen(3)) << "no channel is left open";
}

}  // namespace
}  // namespace qb::testing
