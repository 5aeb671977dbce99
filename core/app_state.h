// The run's shared record and the flag convention.
#pragma once

#include <cstdint>
#include <string>

#include "core/transfer_types.h"
#include "platform/serial.h"

namespace qb {

// Flags are 16-bit integers: -1 for true, 0 for false.
using Flag = int16_t;
constexpr Flag kTrue = -1;
constexpr Flag kFalse = 0;

struct AppState {
    std::string PortName;         // "COM1" or "COM2"
    std::string SpeedText;        // "300" ... "9600"
    std::string MessageFilePath;
    std::string BoardIdLine;      // first six characters of the last addressed line + CR LF
    std::string VersionText;      // "1.04"
    std::string CommandTail;      // normalised tail; later only its switch part
    // The tail as typed, blanks removed at both ends like CommandTail but its
    // letters left alone: byte for byte the same length as the upper-cased
    // tail NormaliseTail made of it, which NormalisedTail keeps whole.
    std::string TypedTail;
    std::string NormalisedTail;
    std::string FileNamePart;     // file name cut off the command tail
    std::string TypedFileName;    // the same as typed, its letters not upper-cased
    Flag SendingFlag = kFalse;
    Flag AbortRequested = kFalse;
    Flag DelayPending = kFalse;
    Flag CommandLineMode = kFalse;
    float BroadcastDelay = 0.0f;  // seconds
    int16_t TxBufferSize = 0;     // also the longest line sent
    int16_t RxBufferSize = 0;
    int16_t ComChannel = 0;
    int16_t MessageChannel = 0;
    // How message files are read (--encoding), set once from the command line.
    TextEncoding MessageEncoding = TextEncoding::Cp437;
    // The device each port name stands for, resolved once by the program's
    // entry (--device, the environment, the ports files); until then, and
    // for a record made without it, the environment's and the PC's own.
    serial::DeviceTable Devices = serial::ResolveDevices();
};

// Program texts that appear in several places.
inline constexpr const char* kVersionText = "1.04";
inline constexpr const char* kMakerNotice = "Copyright (c) 1998-2026 The Quillbeam Team";
inline constexpr const char* kSecondNotice = "Loads message files into multi-line L.E.D. display boards";

}  // namespace qb
