// Reading message files line by line: line rules, positions, block
// boundaries, overlong lines and constant memory on large files.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files/internal.h"
#include "support/error_of.h"

namespace fs = std::filesystem;
namespace files = qb::files;

namespace {

constexpr int kChannel = 2;

class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "qb-files-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        fs::path p = path_ / name;
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

private:
    fs::path path_;
};

// Small read() blocks for the channels opened while it lives.
class BlockSize {
public:
    explicit BlockSize(std::size_t bytes) { files::internal::SetBlockSize(bytes); }
    ~BlockSize() { files::internal::SetBlockSize(0); }
};

using qb::testing::ErrorOf;

// Printable form of a byte string for failure messages.
std::string Show(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

struct LineCase {
    std::string input;
    // Each line read, with the position of the next unread byte after it.
    std::vector<std::pair<std::string, int64_t>> lines;
};

using namespace std::string_literals;

const LineCase kLineCases[] = {
    {"A\r\nB\r\n"s, {{"A", 4}, {"B", 7}}},
    {"A\rB"s, {{"A", 3}, {"B", 4}}},
    {"A\nB\r"s, {{"A\nB", 5}}},                 // a lone LF stays in the line
    {"\n"s, {{"", 2}}},                         // an LF and no CR: LF line ends (below)
    {"\n\r"s, {{"\n", 3}}},
    {"A\n\r\n"s, {{"A\n", 5}}},
    {"A\r\n\n"s, {{"A", 4}, {"\n", 5}}},        // only one LF belongs to the CR
    {"A"s, {{"A", 2}}},                         // the last line needs no end
    {"\r\n\r\n"s, {{"", 3}, {"", 5}}},
    {"\r\r\n\r"s, {{"", 2}, {"", 4}, {"", 5}}},
    {"A\r\r"s, {{"A", 3}, {"", 4}}},
    {"A\0B\r\n"s, {{"AB", 6}}},                 // NUL dropped
    {"\0\0A\r\n"s, {{"A", 6}}},
    {"A\r\0\nB"s, {{"A", 5}, {"B", 6}}},        // NUL between CR and LF ignored
    {"A\r\n\0\0"s, {{"A", 6}}},                 // trailing NULs: position N + 1
    {"\0\0"s, {}},                              // nothing but NULs: empty
    {"AB\x1a" "CD\r\n"s, {{"AB", 3}}},          // Ctrl-Z ends the file, unread
    {"A\r\n\x1a" "B"s, {{"A", 4}}},
    {"A\r\x1a\n"s, {{"A", 3}}},
    {"\x1a"s, {}},
    {""s, {}},
    {"\xb1\xdb\xff\x7f\t<ID01>\r\n"s, {{"\xb1\xdb\xff\x7f\t<ID01>", 14}}},  // bytes unchanged
};

class LineRules : public ::testing::TestWithParam<std::size_t> {
protected:
    TempDir dir_;
    void TearDown() override { files::CloseAll(); }
};

// Every case at block sizes that put each byte, a CR LF pair included, on a
// block boundary somewhere.
TEST_P(LineRules, LinesAndPositions) {
    BlockSize blocks(GetParam());
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE("input \"" + Show(c.input) + "\", block size " + std::to_string(GetParam()));
        files::OpenInput(dir_.Write("case.msg", c.input), kChannel);
        EXPECT_EQ(files::Length(kChannel), static_cast<int64_t>(c.input.size()));
        EXPECT_EQ(files::Position(kChannel), 1);
        for (const auto& [line, position] : c.lines) {
            ASSERT_FALSE(files::AtEnd(kChannel));
            EXPECT_EQ(Show(files::ReadLine(kChannel)), Show(line));
            EXPECT_EQ(files::Position(kChannel), position);
        }
        EXPECT_TRUE(files::AtEnd(kChannel));
        int64_t end = files::Position(kChannel);
        EXPECT_EQ(ErrorOf([] { files::ReadLine(kChannel); }), qb::kErrInputPastEndOfFile);
        EXPECT_EQ(files::Position(kChannel), end);
        EXPECT_TRUE(files::AtEnd(kChannel));
        files::Close(kChannel);
    }
}

// The lines a transfer sends: "<ID", two characters, ">".
constexpr files::LineStart kBoardLine{"<ID", 5, '>'};

// Skimming past lines that cannot be sent gives the same lines and positions
// as reading every line: it never consumes a line that may be sendable.
TEST_P(LineRules, SkimmingAgreesWithReading) {
    BlockSize blocks(GetParam());
    std::vector<LineCase> cases(std::begin(kLineCases), std::end(kLineCases));
    cases.push_back({"x\r\n<ID01>A\r\n\0<ID02>B\r\ny\rz\r\n"s,
                     {{"x", 4}, {"<ID01>A", 14}, {"<ID02>B", 23}, {"y", 25}, {"z", 28}}});
    cases.push_back({"note\r\n\n<ID01>\r\nmore \x1a<ID02>\r\n"s, {{"note", 7}, {"\n<ID01>", 16}, {"more ", 21}}});
    cases.push_back({"a\r\0\0\n<b\r\n\0\0"s, {{"a", 6}, {"<b", 12}}});
    cases.push_back({"<ID7>\r\n<idab>x\r\n<I\0D01>y\r\n<ID\n01>\r\n<IDAB>\r"s,
                     {{"<ID7>", 8}, {"<idab>x", 17}, {"<ID01>y", 27}, {"<ID\n01>", 36}, {"<IDAB>", 43}}});
    for (const LineCase& c : cases) {
        SCOPED_TRACE("input \"" + Show(c.input) + "\", block size " + std::to_string(GetParam()));
        files::OpenInput(dir_.Write("case.msg", c.input), kChannel);
        std::size_t next = 0;
        while (next < c.lines.size()) {
            int64_t skipped = files::SkipLinesNotStarting(kChannel, kBoardLine);
            for (int64_t i = 0; i < skipped; ++i, ++next) {
                ASSERT_LT(next, c.lines.size());
                const std::string& l = c.lines[next].first;
                EXPECT_FALSE(l.size() >= 6 && l.compare(0, 3, "<ID") == 0 && l[5] == '>')
                    << "skimmed a sendable line " << next;
            }
            if (skipped > 0) {
                EXPECT_EQ(files::Position(kChannel), c.lines[next - 1].second);
                continue;
            }
            ASSERT_FALSE(files::AtEnd(kChannel));
            EXPECT_EQ(Show(files::ReadLine(kChannel)), Show(c.lines[next].first));
            EXPECT_EQ(files::Position(kChannel), c.lines[next].second);
            ++next;
        }
        EXPECT_EQ(files::SkipLinesNotStarting(kChannel, kBoardLine), 0);
        EXPECT_TRUE(files::AtEnd(kChannel));
        files::Close(kChannel);
    }
}

// The two readings: a file whose first 64 KiB hold an LF and no CR has LF
// line ends; every other file keeps the CR rules byte for byte.
struct ReadingCase {
    const char* what;
    std::string input;
    files::LineEnds reading;
    std::vector<std::pair<std::string, int64_t>> lines;
};

// LF lines filling the first 64 KiB, then CRs only past it: still the LF
// reading, where a CR before an LF is part of the line end and any other
// CR a character.
std::string LfLinesPastTheWindow(const std::string& tail) {
    std::string bytes;
    while (bytes.size() <= files::internal::kLineEndWindow) bytes += "<ID01>filler line\n";
    return bytes + tail;
}

std::vector<ReadingCase> ReadingCases() {
    using files::LineEnds;
    const std::string head = LfLinesPastTheWindow("");
    const int64_t h = static_cast<int64_t>(head.size());
    return {
        {"LF", "<ID01>A\n<ID02>B\n"s, LineEnds::Lf, {{"<ID01>A", 9}, {"<ID02>B", 17}}},
        {"LF, no LF at the end", "A\nB"s, LineEnds::Lf, {{"A", 3}, {"B", 4}}},
        {"LF, empty lines", "\n\nA\n"s, LineEnds::Lf, {{"", 2}, {"", 3}, {"A", 5}}},
        {"CR LF", "<ID01>A\r\n<ID02>B\r\n"s, LineEnds::CrLf, {{"<ID01>A", 10}, {"<ID02>B", 19}}},
        {"CR only", "A\rB\r"s, LineEnds::CrLf, {{"A", 3}, {"B", 5}}},
        {"CR LF, a lone LF in the first line", "<ID22>ONE\nTWO\r\n<ID23>X\r\n"s, LineEnds::CrLf,
         {{"<ID22>ONE\nTWO", 16}, {"<ID23>X", 25}}},
        {"LF, NUL dropped and Ctrl-Z ends the file", "A\0B\nC\x1a" "D\n"s, LineEnds::Lf,
         {{"AB", 5}, {"C", 6}}},
        {"CR LF, NUL dropped and Ctrl-Z ends the file", "A\0B\r\nC\x1a" "D\r\n"s, LineEnds::CrLf,
         {{"AB", 6}, {"C", 7}}},
        {"LF, NULs before and after the LF", "A\0\n\0B\n\0\0"s, LineEnds::Lf, {{"A", 5}, {"B", 9}}},
        {"CR LF, cut inside its last line end", "A\r\nB\r"s, LineEnds::CrLf, {{"A", 4}, {"B", 6}}},
        {"LF, Ctrl-Z alone after the LF", "A\n\x1a"s, LineEnds::Lf, {{"A", 3}}},
        {"nothing but text", "ABC"s, LineEnds::CrLf, {{"ABC", 4}}},
        {"CR LF with a Ctrl-Z before its first CR", "A\nB\x1a\r\n"s, LineEnds::CrLf, {{"A\nB", 4}}},
        {"LF lines, CRs only past the first 64 KiB",
         LfLinesPastTheWindow("X\r\nY\rZ\n\r\nW\r\0\nV\r"s), LineEnds::Lf,
         {{"X", h + 4}, {"Y\rZ", h + 8}, {"", h + 10}, {"W", h + 14}, {"V", h + 16}}},
    };
}

// Every case at the block sizes of the line rules: the reading is decided by
// the first 64 KiB whatever the reader's block size.
TEST_P(LineRules, TheFirstBlockDecidesTheLineEnds) {
    BlockSize blocks(GetParam());
    for (const ReadingCase& c : ReadingCases()) {
        SCOPED_TRACE(std::string(c.what) + ", block size " + std::to_string(GetParam()));
        files::OpenInput(dir_.Write("case.msg", c.input), kChannel);
        EXPECT_EQ(files::LineEndsOf(kChannel), c.reading);
        // The filler of the long case: its lines, then the ones that matter.
        const std::size_t filler = c.input.size() > files::internal::kLineEndWindow
                                       ? LfLinesPastTheWindow("").size() / 18  // "<ID01>filler line\n"
                                       : 0;
        std::string line;
        for (std::size_t i = 0; i < filler; ++i) {
            // Skimming and reading meet the same line ends.
            if (i % 2 == 0 && files::SkipLinesNotStarting(kChannel, kBoardLine) > 0)
                FAIL() << "skimmed a sendable line";
            ASSERT_TRUE(files::ReadLine(kChannel, line));
            ASSERT_EQ(line, "<ID01>filler line") << "filler line " << i;
        }
        for (const auto& [want, position] : c.lines) {
            ASSERT_FALSE(files::AtEnd(kChannel));
            EXPECT_EQ(Show(files::ReadLine(kChannel)), Show(want));
            EXPECT_EQ(files::Position(kChannel), position);
        }
        EXPECT_TRUE(files::AtEnd(kChannel));
        EXPECT_EQ(files::LineEndsOf(kChannel), c.reading) << "the reading never changes";
        files::Close(kChannel);
    }
}

// Skimming in the LF reading passes the lines that are not sendable and
// stops at the ones that are, one with a CR LF line end included.
TEST_P(LineRules, SkimmingKeepsToTheLfReading) {
    BlockSize blocks(GetParam());
    const std::string tail = "note\n<ID02\n<ID09>\r\n\0<ID08>\r\0\nz\r\n"s;
    files::OpenInput(dir_.Write("case.msg", LfLinesPastTheWindow(tail)), kChannel);
    ASSERT_EQ(files::LineEndsOf(kChannel), files::LineEnds::Lf);
    std::vector<std::string> sendable;
    int64_t lines = 0;
    std::string line;
    while (!files::AtEnd(kChannel)) {
        lines += files::SkipLinesNotStarting(kChannel, kBoardLine);
        if (files::AtEnd(kChannel)) break;
        ASSERT_TRUE(files::ReadLine(kChannel, line));
        ++lines;
        if (line != "<ID01>filler line" && kBoardLine.Matches(line)) sendable.push_back(line);
    }
    EXPECT_EQ(sendable, (std::vector<std::string>{"<ID09>", "<ID08>"}));
    const int64_t filler = static_cast<int64_t>(LfLinesPastTheWindow("").size() / 18);
    EXPECT_EQ(lines, filler + 5);
    files::Close(kChannel);
}

std::string BlockName(const ::testing::TestParamInfo<std::size_t>& param) {
    return param.param ? "Block" + std::to_string(param.param) : std::string("DefaultBlock");
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, LineRules, ::testing::Values(1, 2, 3, 5, 0), BlockName);

class Reader : public ::testing::Test {
protected:
    TempDir dir_;
    void TearDown() override {
        files::CloseAll();
        files::internal::SetBlockSize(0);
    }
};

TEST_F(Reader, CrLfAcrossTheDefaultBlockBoundary) {
    // The CR is the last byte of the first 64 KiB block, its LF the first of
    // the next: the LF must not start a line of its own.
    const std::size_t block = files::internal::kDefaultBlockSize;
    const std::string a(30000, 'a'), b(30000, 'b');
    const std::string c(block - 1 - 2 * 30002, 'c');
    const std::string bytes = a + "\r\n" + b + "\r\n" + c + "\r\nD\r\n";
    ASSERT_EQ(bytes[block - 1], '\r');
    files::OpenInput(dir_.Write("edge.msg", bytes), kChannel);
    EXPECT_EQ(files::ReadLine(kChannel), a);
    EXPECT_EQ(files::ReadLine(kChannel), b);
    EXPECT_EQ(files::ReadLine(kChannel), c);
    EXPECT_EQ(files::Position(kChannel), static_cast<int64_t>(block) + 2);
    EXPECT_EQ(files::ReadLine(kChannel), "D");
    EXPECT_EQ(files::Position(kChannel), static_cast<int64_t>(bytes.size()) + 1);
    EXPECT_TRUE(files::AtEnd(kChannel));
}

TEST_F(Reader, OverlongLinesAreCutAndTheirRestDropped) {
    const std::size_t max = files::kMaxLineLength;
    for (std::size_t block : {std::size_t{7}, std::size_t{4096}, std::size_t{0}}) {
        SCOPED_TRACE("block size " + std::to_string(block));
        files::internal::SetBlockSize(block);
        std::string exact(max, 'e');
        std::string longer = std::string(max, 'x') + "TAIL";
        std::string huge(3 * max + 11, 'h');
        huge[max + 5] = '\0';  // beyond the cut: no effect
        huge[max - 1] = '\0';  // within: dropped, one more byte kept
        std::string bytes = exact + "\r\n" + longer + "\r\n" + huge + "\rnext";
        files::OpenInput(dir_.Write("long.msg", bytes), kChannel);

        EXPECT_EQ(files::ReadLine(kChannel), exact);
        EXPECT_EQ(files::Position(kChannel), static_cast<int64_t>(max + 3));
        EXPECT_EQ(files::ReadLine(kChannel), std::string(max, 'x'));
        EXPECT_EQ(files::Position(kChannel), static_cast<int64_t>(2 * max + 9));
        EXPECT_EQ(files::ReadLine(kChannel), std::string(max, 'h'));
        EXPECT_EQ(files::ReadLine(kChannel), "next");
        EXPECT_EQ(files::Position(kChannel), static_cast<int64_t>(bytes.size() + 1));
        files::Close(kChannel);
    }
}

TEST_F(Reader, LineBufferOverloadReplacesItsContents) {
    files::OpenInput(dir_.Write("two.msg", "first line\r\nB"), kChannel);
    std::string line = "left over from before";
    files::ReadLine(kChannel, line);
    EXPECT_EQ(line, "first line");
    files::ReadLine(kChannel, line);
    EXPECT_EQ(line, "B");
    EXPECT_EQ(ErrorOf([] {
                  std::string l;
                  files::ReadLine(kChannel, l);
              }),
              qb::kErrInputPastEndOfFile);
}

TEST_F(Reader, ReadsTheFileAsLongAsItWasAtOpen) {
    // Bytes appended after the open are not read: the position never passes
    // the length taken at the open plus one.
    std::string path = dir_.Write("grow.msg", "A\r\nB");
    files::OpenInput(path, kChannel);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "C\r\nD\r\n";
    }
    EXPECT_EQ(files::ReadLine(kChannel), "A");
    EXPECT_EQ(files::ReadLine(kChannel), "B");
    EXPECT_EQ(files::Position(kChannel), 5);
    EXPECT_TRUE(files::AtEnd(kChannel));
}

// A file cut while it is read ends where it was cut: the whole lines before
// the cut are read, the piece of a line that the cut left is not handed out,
// and the reader says that the file ended short of its length at open.
TEST_F(Reader, AFileCutWhileReadEndsShortAtTheCut) {
    const std::string bytes = "<ID01>ONE\r\n<ID01>TWO TWO\r\n<ID01>THREE\r\n";
    const struct {
        const char* name;
        std::size_t cutTo;                // the file's length after the cut
        std::vector<std::string> after;   // the whole lines read after the cut
    } cases[] = {
        {"inside a line", 19, {}},                         // "<ID01>TW" is left of line 2
        {"at a line end", 26, {"<ID01>TWO TWO"}},          // line 2 with its CR LF
        {"inside a later line", 31, {"<ID01>TWO TWO"}},
        {"to nothing", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockSize small(16);  // the first read stops inside line 2
        std::string path = dir_.Write("cut.msg", bytes);
        files::OpenInput(path, kChannel);
        std::string line;
        ASSERT_TRUE(files::ReadLine(kChannel, line));
        EXPECT_EQ(line, "<ID01>ONE");
        fs::resize_file(path, c.cutTo);

        std::vector<std::string> read;
        while (files::ReadLine(kChannel, line)) read.push_back(line);
        EXPECT_EQ(read, c.after);
        EXPECT_TRUE(line.empty());
        EXPECT_TRUE(files::EndedShort(kChannel));
        EXPECT_TRUE(files::AtEnd(kChannel));
        // The bytes the file gave: those of the first block at least.
        EXPECT_EQ(files::Position(kChannel) - 1, std::max<int64_t>(static_cast<int64_t>(c.cutTo), 16));
        EXPECT_FALSE(files::ReadLine(kChannel, line)) << "a read after the cut";
        // The copying read has no false to give: a cut line is no line.
        EXPECT_EQ(ErrorOf([] { files::ReadLine(kChannel); }), qb::kErrInputPastEndOfFile);
        files::Close(kChannel);
    }
}

TEST_F(Reader, AWholeFileDoesNotEndShort) {
    BlockSize small(4);
    files::OpenInput(dir_.Write("whole.msg", "A\r\nB"), kChannel);
    std::string line;
    EXPECT_TRUE(files::ReadLine(kChannel, line));
    EXPECT_TRUE(files::ReadLine(kChannel, line));
    EXPECT_EQ(line, "B");
    EXPECT_FALSE(files::EndedShort(kChannel));
    EXPECT_EQ(ErrorOf([&] { files::ReadLine(kChannel, line); }), qb::kErrInputPastEndOfFile);
}

long MaxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Memory stays flat for any file size and line length: a 64 MiB file with
// three 16 MiB lines and 16 Ki ordinary lines.
TEST_F(Reader, LargeFileWithHugeLinesInConstantMemory) {
    constexpr std::size_t kMiB = 1024 * 1024;
    constexpr int kHugeLines = 3;
    constexpr std::size_t kHugeLength = 16 * kMiB;
    constexpr int kShortLines = 16 * 1024;
    const std::string shortLine = "<ID01>" + std::string(1000 - 8, 's');

    fs::path path = dir_.path() / "large.msg";
    int64_t size = 0;
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string chunk(kMiB, 'z');
        for (int h = 0; h < kHugeLines; ++h) {
            for (std::size_t done = 0; done < kHugeLength; done += chunk.size()) {
                std::fwrite(chunk.data(), 1, chunk.size(), out);
            }
            std::fwrite("\r\n", 1, 2, out);
            for (int i = 0; i < kShortLines / kHugeLines; ++i) {
                std::fwrite(shortLine.data(), 1, shortLine.size(), out);
                std::fwrite("\r\n", 1, 2, out);
                size += static_cast<int64_t>(shortLine.size()) + 2;
            }
            size += static_cast<int64_t>(kHugeLength) + 2;
        }
        ASSERT_EQ(std::fclose(out), 0);
    }

    long before = MaxRssKiB();
    files::OpenInput(path.string(), kChannel);
    EXPECT_EQ(files::Length(kChannel), size);
    std::string line;
    int huge = 0, shorter = 0;
    while (!files::AtEnd(kChannel)) {
        files::ReadLine(kChannel, line);
        if (line.size() == files::kMaxLineLength && line.front() == 'z') {
            ++huge;
        } else if (line == shortLine) {
            ++shorter;
        } else {
            ADD_FAILURE() << "unexpected line of " << line.size() << " bytes";
            break;
        }
    }
    EXPECT_EQ(huge, kHugeLines);
    EXPECT_EQ(shorter, kShortLines / kHugeLines * kHugeLines);
    EXPECT_EQ(files::Position(kChannel), size + 1);
    long growthKiB = MaxRssKiB() - before;
    EXPECT_LT(growthKiB, 8 * 1024) << "peak memory grew by " << growthKiB << " KiB";
}

}  // namespace
