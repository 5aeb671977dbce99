// The client side of the Telnet COM-PORT-OPTION (RFC 2217): what the port
// asks of the server's serial port and what the server answered. No socket
// here: the network transport hands in the decoded events and sends the bytes
// that come out.
//
// The speed and the frame must be answered as asked before the port is open.
// The control requests (flow control, DTR, RTS) are never waited for: a port
// server on a device without modem lines (ser2net on a pseudo-terminal)
// leaves them unanswered. Replies are matched by what they carry, not by
// their order, so an unanswered request cannot shift the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "platform/serial/net_telnet.h"

namespace qb::serial {

class ComPortClient {
public:
    explicit ComPortClient(const PortOptions& options);

    // Sent on connecting: the client will use the COM-PORT-OPTION and binary
    // transmission both ways.
    std::string Greeting();

    enum class Agreement { Waiting, Agreed, Refused };
    Agreement agreement() const { return agreement_; }

    // Handles one event of the stream; what must be sent in reply is
    // appended to `reply`.
    void Handle(const telnet::Event& event, std::string& reply);

    // The requests that set the far port up as the options say; sent once
    // the server has agreed to the option.
    std::string Requests();

    // Speed, data size, parity and stop size have all been answered.
    bool SettingsAnswered() const;
    // What was answered otherwise than asked ("answered 4800 baud to 9600"),
    // "" when every answer so far is what was asked.
    std::string SettingsMismatch() const;
    // The speed and frame ("9600 8N1").
    std::string SettingsText() const;
    // Which settings are still unanswered ("the speed and the data size").
    std::string UnansweredSettings() const;

    // What was agreed: "9600 8N1 set by the server; no flow control
    // confirmed; DTR and RTS not answered".
    std::string Summary() const;
    // Asks the server for an immediate answer (DO TIMING-MARK, RFC 860; it
    // answers WILL or WONT at once): the answer carries the acknowledgement of
    // everything sent before it, which a server with nothing else to send
    // would hold back for its delayed-acknowledgement time (40 ms and more).
    std::string AcknowledgementRequest();

    // The requests that drop DTR and RTS, as a local port's close does.
    static std::string LinesDown();

    // The control answers that came since the last call, one text each
    // ("DTR on confirmed", "asked for RTS off, the server answered RTS on").
    std::vector<std::string> TakeControlNotes();
    // A line-state notice reported a line error since the last call
    // (framing, overrun, break; parity when the options check it).
    bool TakeLineError();

private:
    enum class OptionState { No, WantYes, Yes };
    struct OptionPair {
        OptionState local = OptionState::No;   // we WILL
        OptionState remote = OptionState::No;  // the server WILL
    };
    struct Setting {
        uint8_t command;
        uint32_t asked;
        bool answered = false;
        uint32_t answer = 0;
    };
    struct Control {
        const char* name;  // "flow control", "DTR", "RTS"
        uint8_t low, high;  // the SET-CONTROL values of its group
        uint8_t asked;
        bool answered = false;
        uint8_t answer = 0;
        bool noted = false;
    };

    void HandleNegotiation(uint8_t verb, uint8_t option, std::string& reply);
    void HandleComPort(const std::string& payload);
    OptionPair& Option(uint8_t option) { return options_[option]; }
    static std::string ControlStateText(const Control& c, uint8_t value);
    static std::string ControlAnswerText(const Control& c);

    const PortOptions opt_;
    Agreement agreement_ = Agreement::Waiting;
    OptionPair options_[256];
    std::vector<Setting> settings_;
    std::vector<Control> controls_;
    bool requested_ = false;
    bool lineError_ = false;
};

}  // namespace qb::serial
