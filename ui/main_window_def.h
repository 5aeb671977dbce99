// Control numbers of the main window (its position in the definition).
#pragma once

namespace qb::mainwin {

// Each value is the index of the control's entry in kControls, used there as .container and in
// kBindings as the event source. Insert or move an entry only together with its number here.
enum Control : int {
    kWindow = 0,
    kLabel1 = 1,
    kFileNameLabel = 2,
    kComPortFrame1 = 3,
    kPortLabel = 4,
    kSpeedLabel = 5,
    kSpeedCombo = 6,
    kComPortCombo = 7,
    kMainTimer = 8,
    kTimer1 = 9,
    kExitCMDBt = 10,
    kGoCMDBt = 11,
    kPicture1 = 12,
    kStatusFrame1 = 13,
    kStatusLabel2 = 14,
    kStatusLabel1 = 15,
    kRetryNeed = 16,
    kStatusLabel3 = 17,
    kStatusLabel4 = 18,
    kMaxRetry = 19,
    kLineNo = 20,
    kBoardID = 21,
    kMNUFile = 22,
    kMNUFileOpen = 23,
    kMNUFileSP1 = 24,
    kMNUFileExit = 25,
    kMNUFileAbout = 26,
    kMNUSend = 27,
    kMNUExit = 28,
};

}  // namespace qb::mainwin
