#include "ui/transfer_panel.h"

#include <cmath>

#include "platform/forms.h"
#include "ui/windows.h"

namespace qb {
namespace {

constexpr unsigned char kShadeBlock = 177;

struct PanelControls {
    forms::Ctl lineNo, boardId, retryNeed, maxRetry, picture;
    int pictureWidth = 0;
};
PanelControls gPanel;

void FindPanel() {
    gPanel.lineNo = MainControl("LineNo");
    gPanel.boardId = MainControl("BoardID");
    gPanel.retryNeed = MainControl("RetryNeed");
    gPanel.maxRetry = MainControl("MaxRetry");
    gPanel.picture = MainControl("Picture1");
    gPanel.pictureWidth = std::get<int32_t>(forms::Get(gPanel.picture, "Width"));
}

// The panel of the main window as it is now (it may have been loaded again).
const PanelControls& Panel() {
    if (gPanel.picture.window != MainWindow()) FindPanel();
    return gPanel;
}

}  // namespace

void ResetTransferPanel() {
    FindPanel();
    forms::PictureClear(gPanel.picture);
}

void ShowCounter(Counter which, int32_t value) {
    const PanelControls& p = Panel();
    forms::Ctl label = which == Counter::LineNo ? p.lineNo : which == Counter::RetryNeed ? p.retryNeed : p.maxRetry;
    forms::SetCaption(label, CounterText(value));
}

void ShowBoardId(const std::string& idLine) { forms::SetCaption(Panel().boardId, idLine); }

std::string CounterText(int32_t value) {
    std::string digits = std::to_string(value);
    return value < 0 ? digits : " " + digits;
}

int ProgressBlocks(float fileLength, float filePosition, int width) {
    float fraction = 1.0f - (fileLength - filePosition) / fileLength;
    float blocks = std::floor(static_cast<float>(width) * fraction);
    if (!(blocks > 0.0f)) return 0;
    // The bar never needs more than one row past the picture's width.
    return blocks > static_cast<float>(width + 1) ? width + 1 : static_cast<int>(blocks);
}

void DrawProgress(float fileLength, float filePosition) {
    const PanelControls& p = Panel();
    forms::SetCurrentXY(p.picture, 0, 0);
    int count = ProgressBlocks(fileLength, filePosition, p.pictureWidth);
    forms::PicturePrint(p.picture, std::string(static_cast<std::size_t>(count), static_cast<char>(kShadeBlock)));
}

}  // namespace qb
