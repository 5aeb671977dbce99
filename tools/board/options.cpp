#include "tools/board/options.h"

#include <termios.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/long_option_parser.h"

namespace qb::board {
namespace {

constexpr const char* kHelp =
    "Usage: quillbeam-board [OPTION]...\n"
    "Act as the LED display boards on a serial line, for Quillbeam without hardware\n"
    "and for tests.\n"
    "\n"
    "Opens a new pseudo-terminal (or the device given with --device), prints\n"
    "\"PORT <path>\" as the first line of standard output and answers the lines\n"
    "sent to it the way the boards do:\n"
    "  \"<T\" 13 digits \">\" CR LF      the clock line: no answer\n"
    "  \"<IDnn>\" message CR LF       board nn shows the message and answers\n"
    "                               \"<IDnn>\" CR LF\n"
    "  \"<ID00>\" message CR LF       for all boards: nobody answers\n"
    "Anything else is ignored. Give the path to the program in QUILLBEAM_COM1 (or\n"
    "QUILLBEAM_COM2). Runs until SIGINT or SIGTERM (or an --exit option), then\n"
    "prints the final listing and exits with status 0.\n"
    "\n"
    "Run in the background of the terminal it writes to (\"quillbeam-board &\",\n"
    "then the program in the same terminal), it prints the PORT line and nothing\n"
    "else, so that the program's screen stays whole, until it is asked for its\n"
    "listing (kill -USR1), comes to the foreground (fg) or ends. SIGUSR1 writes\n"
    "the listing at any time.\n"
    "\n"
    "Line:\n"
    "  --device PATH          use this serial device instead of a new pseudo-terminal\n"
    "                         (for example the far end of a null-modem cable); it is\n"
    "                         set to raw 8N1 at the --baud speed\n"
    "  --baud N               speed for --device (default 9600)\n"
    "  --link PATH            make PATH a symbolic link to the pseudo-terminal while\n"
    "                         the tool runs, for a configuration that names a fixed\n"
    "                         device; whatever exists at PATH is kept (and the tool\n"
    "                         ends with status 1) unless it is a dangling link to a\n"
    "                         pseudo-terminal, left by a run that was killed\n"
    "  --wire-speed N|line    pace the bytes in both directions at 10 bits per byte\n"
    "                         at N baud, or at the speed the program has set on the\n"
    "                         line (\"line\"); default: no pacing\n"
    "\n"
    "Boards:\n"
    "  --board ID:BEHAVIOUR[,BEHAVIOUR...]\n"
    "                         how board ID (two characters) behaves; repeatable:\n"
    "      fail=K             ignore the first K lines addressed to it, then answer\n"
    "      never              take lines but never answer\n"
    "      late=MS            answer MS milliseconds after the line has arrived\n"
    "      nocrlf             answer the six id characters without CR LF\n"
    "      chatter=N          while an answer is pending (needs late=MS), send \"*\"\n"
    "                         every N milliseconds\n"
    "      garbage            send \"#~\\377\" before and \"\\000~#\" after the answer\n"
    "  --only ID[,ID...]      only these boards exist; lines for other ids are\n"
    "                         ignored (default: every id answers)\n"
    "\n"
    "Output:\n"
    "  --record FILE          record the wire in FILE, one entry per chunk:\n"
    "                           <seconds> > \"<bytes>\"     bytes the program sent\n"
    "                           <seconds> < \"<bytes>\"     bytes the boards sent\n"
    "                           <seconds> = speed <baud>  line speed, when it changes\n"
    "                         (seconds since the start, bytes as a C string)\n"
    "  --listing              show each board's current message on standard error,\n"
    "                         and the final listing at the end (default)\n"
    "  --no-listing, --quiet  no listing\n"
    "  --exit-after MS        stop MS milliseconds after the start\n"
    "  --exit-when-idle MS    stop when, after the first byte, no byte has passed for\n"
    "                         MS milliseconds and no answer is pending\n"
    "  -h, --help             show this help and exit\n"
    "\n"
    "Exit status: 0 when stopped, 1 when the line cannot be opened, recorded or\n"
    "linked, 2 for a wrong command line.\n";

// Pairs a rate in bits per second with its termios constant; the numeric value of such a constant
// need not be the rate, hence the table.
struct SpeedEntry {
    int baud;
    speed_t speed;
};

// Searched from front to back in both directions. Each rate appears once, so a lookup has a single
// answer.
constexpr SpeedEntry kSpeeds[] = {
    {0, B0},           {50, B50},         {75, B75},         {110, B110},
    {134, B134},       {150, B150},       {200, B200},       {300, B300},
    {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

// Strict decimal number within [lo, hi].
bool ParseNumber(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
    // Twelve digits give at most 999999999999, so the sum below cannot overflow an int64_t.
    // Leading zeros count towards the twelve.
    if (text.empty() || text.size() > 12) return false;
    int64_t v = 0;
    for (char c : text) {
        // Signs, spaces and suffixes fail here, so "-5", "+5" and "5ms" are all refused. For "250"
        // the value grows 2, 25, 250.
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    // Written only on success; after a failure the caller's variable keeps what it had.
    value = v;
    return true;
}

// Adds quotes but escapes nothing. Control characters from the command line stay in the message
// until main passes it through ControlsEscaped.
std::string Quote(std::string_view text) { return "'" + std::string(text) + "'"; }

// The length is given explicitly because a BoardId has no terminating zero.
std::string IdText(const BoardId& id) { return std::string(id.data(), 2); }

// An id is two printable characters; a comma would be ambiguous in lists.
bool ParseId(std::string_view text, BoardId& id, std::string& error) {
    if (text.size() != 2) {
        error = "board id " + Quote(text) + " must be two characters";
        return false;
    }
    for (char c : text) {
        // Bytes above 127 are refused whether char is signed or not: as negative values they fall
        // below the space, as positive ones they lie above '~'.
        if (c <= ' ' || c > '~' || c == ',') {
            error = "board id " + Quote(text) + " must be two printable characters other than ','";
            return false;
        }
    }
    id = {text[0], text[1]};
    return true;
}

// Applies one item such as "late=200" or "never" to b. A repeated item overwrites the earlier
// value, and a flag once set cannot be taken back.
bool ParseBehaviour(std::string_view item, const BoardId& id, Behaviour& b, std::string& error) {
    const std::string board = "board " + IdText(id);
    const auto eq = item.find('=');
    // Without an "=", eq is npos and substr yields the whole item as the name. "fail" and "fail="
    // therefore differ: the first is told that a value is missing, the second that its empty value
    // is not a whole number.
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    auto number = [&](int64_t lo, int64_t hi, int64_t& out) {
        if (eq == std::string_view::npos) {
            error = board + ": " + std::string(name) + " needs a value (" + std::string(name) + "=N)";
            return false;
        }
        if (!ParseNumber(value, lo, hi, out)) {
            error = board + ": " + Quote(item) + " needs a whole number from " + std::to_string(lo) +
                    " to " + std::to_string(hi);
            return false;
        }
        return true;
    };
    // Even "never=1" is refused, so a flag has a single spelling.
    auto flag = [&](bool& out) {
        if (eq != std::string_view::npos) {
            error = board + ": " + std::string(name) + " takes no value";
            return false;
        }
        out = true;
        return true;
    };
    // The lower bounds follow the defaults in Behaviour: 0 is accepted for fail and late, where it
    // restates the default, but chatter starts at 1 because 0 stands for no chatter.
    if (name == "fail") return number(0, 1'000'000'000, b.failCount);
    if (name == "late") return number(0, 3'600'000, b.lateMs);
    if (name == "chatter") return number(1, 3'600'000, b.chatterMs);
    if (name == "never") return flag(b.never);
    if (name == "nocrlf") return flag(b.noCrLf);
    if (name == "garbage") return flag(b.garbage);
    error = board + ": unknown behaviour " + Quote(item) +
            " (known: fail=K, never, late=MS, nocrlf, chatter=N, garbage)";
    return false;
}

bool ParseBoard(std::string_view text, Options& options, std::string& error) {
    // The colon is expected at a fixed place instead of being searched for, because ':' is itself
    // a valid id character: "a::never" names board "a:".
    if (text.size() < 3 || text[2] != ':') {
        error = "--board needs ID:BEHAVIOUR[,BEHAVIOUR...], got " + Quote(text);
        return false;
    }
    BoardId id{};
    if (!ParseId(text.substr(0, 2), id, error)) return false;
    if (id == BoardId{'0', '0'}) {
        error = "board 00 addresses all boards and never answers; it takes no behaviour";
        return false;
    }
    // A repeated --board for the same id adds to its behaviours.
    BoardOption* entry = nullptr;
    for (auto& b : options.boards) {
        if (b.id == id) entry = &b;
    }
    // The push_back may move the vector's elements, so entry is taken afterwards. It stays valid
    // through the loop below, which adds no more boards.
    if (!entry) {
        options.boards.push_back(BoardOption{id, {}});
        entry = &options.boards.back();
    }
    std::string_view rest = text.substr(3);
    if (rest.empty()) {
        error = "--board " + IdText(id) + ": no behaviour given";
        return false;
    }
    // For "01:fail=2,late=500" the first pass takes "fail=2" and leaves "late=500"; the second
    // finds no comma and ends the loop after applying it.
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // Catches a doubled comma and also a trailing one: after "never," the rest is empty and
        // comes round once more as an empty item.
        if (item.empty()) {
            error = "--board " + IdText(id) + ": empty behaviour in " + Quote(text);
            return false;
        }
        if (!ParseBehaviour(item, id, entry->behaviour, error)) return false;
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return true;
}

// Appends to options.only, so a repeated --only extends the list. An empty text or a trailing
// comma reaches ParseId as an empty id and is refused there.
bool ParseOnly(std::string_view text, Options& options, std::string& error) {
    while (true) {
        const auto comma = text.find(',');
        BoardId id{};
        if (!ParseId(text.substr(0, comma), id, error)) return false;
        if (id == BoardId{'0', '0'}) {
            error = "--only: 00 addresses all boards and is not a board of its own";
            return false;
        }
        options.only.push_back(id);
        if (comma == std::string_view::npos) break;
        text = text.substr(comma + 1);
    }
    return true;
}

}  // namespace

const char* HelpText() { return kHelp; }

unsigned BaudToSpeed(int baud) {
    for (const auto& e : kSpeeds) {
        // The test for a positive baud keeps the B0 entry out of this direction: B0 asks for a
        // hang-up, not a speed. Callers can thus take 0 to mean that the rate is not available.
        if (e.baud == baud && baud > 0) return e.speed;
    }
    return 0;
}

int SpeedToBaud(unsigned speed) {
    for (const auto& e : kSpeeds) {
        // B0 does count here and gives 0, which differs from -1 for a constant that is not in the
        // table.
        if (e.speed == speed) return e.baud;
    }
    return -1;
}

namespace {

using longopt::Takes;

// "--name N" with a whole number from lo to hi.
longopt::Option Number(std::string_view name, int64_t lo, int64_t hi, int64_t& out) {
    return {{name}, Takes::JoinedOrNext, [name, lo, hi, &out](std::string_view value) {
                if (ParseNumber(value, lo, hi, out)) return std::string();
                return std::string(name) + " needs a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + ", got " + Quote(value);
            }};
}

// "--name PATH" that must not be empty; `what` names what it needs.
longopt::Option Path(std::string_view name, std::string_view what, std::string& out) {
    return {{name}, Takes::JoinedOrNext, [name, what, &out](std::string_view value) {
                if (value.empty()) return std::string(name) + " needs " + std::string(what);
                out = std::string(value);
                return std::string();
            }};
}

longopt::Option Flag(std::vector<std::string_view> names, bool& out, bool value) {
    return {std::move(names), Takes::Nothing, [&out, value](std::string_view) {
                out = value;
                return std::string();
            }};
}

longopt::Table BoardToolOptions(Options& options, bool& baudGiven) {
    return {
        Flag({"-h", "--help"}, options.help, true),
        Path("--device", "a path", options.device),
        {{"--baud"}, Takes::JoinedOrNext, [&options, &baudGiven](std::string_view value) {
             int64_t baud = 0;
             if (!ParseNumber(value, 1, 4'000'000, baud))
                 return "--baud needs a whole number from 1 to 4000000, got " + Quote(value);
             if (BaudToSpeed(int(baud)) == 0)
                 return "--baud " + std::string(value) +
                        ": not a speed a serial device can be set to (for example 2400, 9600, 115200)";
             options.baud = int(baud);
             baudGiven = true;
             return std::string();
         }},
        {{"--wire-speed"}, Takes::JoinedOrNext, [&options](std::string_view value) {
             int64_t baud = 0;
             if (value == "line") {
                 options.wireFromLine = true;
                 options.wireBaud = 0;
             } else if (ParseNumber(value, 1, 4'000'000, baud)) {
                 options.wireFromLine = false;
                 options.wireBaud = int(baud);
             } else {
                 return "--wire-speed needs a speed from 1 to 4000000 baud or 'line', got " + Quote(value);
             }
             return std::string();
         }},
        Path("--record", "a file name", options.recordPath),
        Path("--link", "a path", options.linkPath),
        {{"--board"}, Takes::JoinedOrNext, [&options](std::string_view value) {
             std::string error;
             return ParseBoard(value, options, error) ? std::string() : error;
         }},
        {{"--only"}, Takes::JoinedOrNext, [&options](std::string_view value) {
             std::string error;
             return ParseOnly(value, options, error) ? std::string() : error;
         }},
        Flag({"--listing"}, options.listing, true),
        Flag({"--no-listing", "--quiet"}, options.listing, false),
        Number("--exit-after", 0, 1'000'000'000'000, options.exitAfterMs),
        Number("--exit-when-idle", 1, 1'000'000'000'000, options.exitWhenIdleMs),
    };
}

std::string Unknown(std::string_view, std::string_view name) { return "unknown option " + Quote(name); }
std::string UnwantedValue(std::string_view, std::string_view name) {
    return std::string(name) + " takes no value";
}
std::string MissingValue(std::string_view name) { return std::string(name) + " needs a value"; }
std::string UnwantedOperand(std::string_view arg) { return "unexpected argument " + Quote(arg); }

// Every argument is an option, given as "--name=value" or "--name value";
// there is nothing else on the command line, and "--" is no option of ours.
constexpr longopt::Grammar kGrammar = {
    .prefix = "-",
    .doubleDashEnds = false,
    .operandEnds = false,
    .unknown = Unknown,
    .unwantedValue = UnwantedValue,
    .missingValue = MissingValue,
    .unwantedOperand = UnwantedOperand,
};

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    options = Options{};
    bool baudGiven = false;
    const longopt::Parsed parsed = longopt::Parse(argc, argv, BoardToolOptions(options, baudGiven), kGrammar);
    if (!parsed.Ok()) {
        error = parsed.error;
        return false;
    }
    if (options.help) return true;

    if (!options.linkPath.empty() && !options.device.empty()) {
        error = "--link gives the pseudo-terminal a fixed name; a --device has one already";
        return false;
    }
    if (baudGiven && options.device.empty()) {
        error = "--baud sets the speed of --device; on a pseudo-terminal the program sets the speed "
                "(see --wire-speed)";
        return false;
    }
    for (const auto& b : options.boards) {
        if (b.behaviour.chatterMs > 0 && b.behaviour.lateMs == 0) {
            error = "board " + IdText(b.id) +
                    ": chatter=N sends while an answer is pending, which needs late=MS";
            return false;
        }
        if (!options.only.empty()) {
            bool listed = false;
            for (const auto& id : options.only) listed = listed || id == b.id;
            if (!listed) {
                error = "board " + IdText(b.id) + " has behaviours but is not one of --only";
                return false;
            }
        }
    }
    return true;
}

}  // namespace qb::board
