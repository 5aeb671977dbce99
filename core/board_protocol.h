// What passes on the line between the program and the display boards.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "platform/common/event_loop.h"
#include "platform/files.h"
#include "platform/serial.h"

namespace qb {

// 13 digits from the local date and time: yymmddwhhmmss (w: 0 = Sunday).
std::string TimestampText();
std::string TimestampTextFor(const std::tm& local);

// A line is sent when it is at least six characters long, begins "<ID" and
// has ">" as its sixth character. The file channel skims other lines by the
// same rule.
inline constexpr files::LineStart kSendableLine{"<ID", 5, '>'};
bool IsSendableLine(std::string_view line);

// "<ID00>" + CR LF: the id line of a broadcast to every board.
inline constexpr std::string_view kBroadcastIdLine = "<ID00>\r\n";

// Longest silence after which an answer counts as missing.
inline constexpr int64_t kAnswerSilenceMs = 1500;
// Longest answer wait of one attempt, from the end of the send: a line that
// never falls silent (a chattering board, noise) fails the attempt here.
inline constexpr int64_t kAnswerBoundMs = 30000;

// Sends one line (CR LF included) on `port` and decides whether
// the addressed board took it: -1 when its id line `idLine` ("<ID01>" and
// CR LF) came back (or for a broadcast line, after the broadcast pause of
// `broadcastPause` seconds), 0 when 1.5 s passed without any byte or 30 s
// passed since the send without the id line. The waits are on `loop`: the
// drain and the broadcast pause quiet, the answer wait serving; `app` gives
// the speed and the transmit queue's size.
Flag SendLineAndWait(const AppState& app, serial::ComPort& port, events::Loop& loop, std::string_view line,
                     std::string_view idLine, float broadcastPause);

}  // namespace qb
