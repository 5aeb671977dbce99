#include "ui/transfer_panel.h"

#include <cmath>

#include "platform/forms.h"

namespace qb {
namespace {

constexpr unsigned char kShadeBlock = 177;

}  // namespace

void ResetTransferPanel(const MainControls& main) { forms::PictureClear(main.picture1); }

void ShowCounter(const MainControls& c, Counter which, int32_t value) {
    forms::LabelCtl label = which == Counter::LineNo      ? c.lineNo
                            : which == Counter::RetryNeed ? c.retryNeed
                                                          : c.maxRetry;
    forms::SetCaption(label, CounterText(value));
}

void ShowBoardId(const MainControls& main, std::string_view idLine) {
    forms::SetCaption(main.boardId, idLine);
}

std::string CounterText(int32_t value) {
    std::string digits = std::to_string(value);
    // The minus sign takes the blank's place, so 7 and -7 both give two characters.
    return value < 0 ? digits : " " + digits;
}

int ProgressBlocks(float fileLength, float filePosition, int width) {
    // With length 1000, position 250 and width 40, this is 1 - 750/1000 = 0.25, giving 10 blocks.
    float fraction = 1.0f - (fileLength - filePosition) / fileLength;
    float blocks = std::floor(static_cast<float>(width) * fraction);
    // The negated test also catches NaN, which 0/0 yields for an empty file at position 0; casting
    // NaN to int would be undefined.
    if (!(blocks > 0.0f)) return 0;
    // The bar never needs more than one row past the picture's width.
    return blocks > static_cast<float>(width + 1) ? width + 1 : static_cast<int>(blocks);
}

void DrawProgress(const MainControls& main, float fileLength, float filePosition) {
    forms::PictureCtl picture = main.picture1;
    forms::SetCurrentXY(picture, 0, 0);
    int count = ProgressBlocks(fileLength, filePosition, forms::Width(picture));
    forms::PicturePrint(picture,
                        std::string(static_cast<std::size_t>(count), static_cast<char>(kShadeBlock)));
}

}  // namespace qb
