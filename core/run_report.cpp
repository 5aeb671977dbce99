/*
 * Keeps the one report of the run and the JSON switch as globals reached through the functions
 * here. StartReport has to come first, because it wipes the record and takes the start time.
 * Errors and the transfer's result are added during the run; CompleteReport then copies the
 * settings from app and works out duration and status.
 */
#include "core/run_report.h"

#include <cstdio>
#include <cstdlib>

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace qb {
namespace {

RunReport gReport;
bool gJson = false;

}  // namespace

RunReport& Report() { return gReport; }

void StartReport() {
    gReport = RunReport{};
    gReport.startedMs = clock::NowMs();
    gReport.started = IsoLocalTime(std::time(nullptr));
}

void NoteEndingError(const ErrorNotice& error) {
    if (!gReport.error) gReport.error = error;
}

void CompleteReport(int status) {
    RunReport& r = gReport;
    r.file = app.MessageFilePath;
    r.port = app.PortName;
    r.speed = app.SpeedText;
    r.device.clear();
    if (!r.port.empty()) {
        try {
            r.device = serial::DevicePathFor(r.port);
        } catch (...) {
            // a port name the service does not know has no device to name
        }
    }
    r.completed = r.transfer && r.transfer->completed;
    r.ended = IsoLocalTime(std::time(nullptr));
    r.durationSeconds = static_cast<double>(clock::NowMs() - r.startedMs) / 1000.0;
    r.status = status;
}

void SetJsonReport(bool on) { gJson = on; }
bool JsonReportWanted() { return gJson; }

std::string IsoLocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The sign is split off before the division so that both parts print as positive: -12600
    // seconds gives -210 minutes, then '-' and 210, written as -03:30.
    long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", sign, offset / 60, offset % 60);
    return text;
}

}  // namespace qb
