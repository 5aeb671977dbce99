// The About box: the About pane of the dialog window, sized to its text,
// which shows centred line by line above an OK button that Enter and Esc
// press as well.
#include <algorithm>

#include "core/app_state.h"
#include "platform/forms.h"
#include "ui/dialog_window.h"
#include "ui/dialogs.h"

namespace qb {
namespace {

using namespace dialogwin;

constexpr int kPictureRows = 8, kPictureColumns = 15;
constexpr int kButtonRows = 3, kButtonColumns = 12;

}  // namespace

std::string AboutText() {
    const std::string crlf = "\r\n";
    return "Quillbeam for DOS Version " + std::string(kVersionText) + crlf + "for" + crlf +
           "Korvex and Multi-line L.E.D. Display Board Systems" + crlf + "by" + crlf + kMakerNotice + crlf;
}

void DialogWindowForm::AboutOKClick(forms::EventArgs& args) { forms::Hide(args.window); }

void AboutBox(const std::string& text, int16_t foreColor, int16_t backColor, int16_t picture) {
    DialogWindowForm* dialog = DialogWindowFor("About");
    if (dialog == nullptr) return;
    forms::Window w = dialog->window();
    if (forms::IsShown(w)) return;  // one dialog at a time

    // The label is as wide as the longest line and as high as the lines (a
    // closing CR LF adds an empty one); the pane leaves 4 columns on either
    // side, 2 rows above, one below and the button's 3 rows.
    bool withPicture = picture == 1;
    int labelWidth = forms::TextWidth(text), labelHeight = forms::TextHeight(text);
    int labelLeft = withPicture ? 4 + kPictureColumns + 2 : 4;
    int paneWidth = labelLeft + labelWidth + 4;
    int paneHeight = (withPicture ? std::max(labelHeight, kPictureRows) : labelHeight) + 6;
    int width = paneWidth + 2, height = paneHeight + 2;

    const DialogControls& c = dialog->controls();
    DialogSetUp step;
    // 1. The caption, the About pane alone, the window and the text in the two colours.
    step([&] { forms::SetCaption(c.frmCmnDlg, "About"); });
    step([&] { forms::SetVisible(c.pctFileOpen, false); });
    step([&] { forms::SetVisible(c.pctAbout, true); });
    for (forms::Ctl coloured :
         {c.frmCmnDlg.ctl(), c.pctAbout.ctl(), c.lblAboutText.ctl(), c.pctAboutPicture.ctl()}) {
        step([&] { forms::SetForeColor(coloured, foreColor); });
        step([&] { forms::SetBackColor(coloured, backColor); });
    }
    step([&] { forms::SetBackColor(c.cmdAboutOK, backColor); });
    // 2. The text, centred line by line, and the picture area when asked for.
    step([&] { forms::SetCaption(c.lblAboutText, text); });
    step([&] { forms::Move(c.lblAboutText, labelLeft, 2, labelWidth, labelHeight); });
    step([&] { forms::SetVisible(c.pctAboutPicture, withPicture); });
    // 3. The pane, the button centred across its last rows, the window
    //    centred with its top two rows above the centre.
    step([&] { forms::Move(c.pctAbout, 0, 0, paneWidth, paneHeight); });
    step([&] {
        forms::Move(c.cmdAboutOK, (paneWidth - kButtonColumns) / 2, paneHeight - kButtonRows, kButtonColumns,
                    kButtonRows);
    });
    step([&] {
        forms::Move(c.frmCmnDlg, (forms::ScreenColumns() - width) / 2, (forms::ScreenRows() - height) / 2 - 2,
                    width, height);
    });
    step([&] { forms::SetFocus(c.cmdAboutOK); });
    if (step.outOfMemory()) {
        ShowCantLoadDialog(kErrOutOfMemory, "About");
        return;
    }
    // 4. Modal until OK, Enter, Esc or the control box hides it.
    forms::ShowModal(w);
    // Handles are not reused: a window still loaded is still this object's.
    if (forms::IsLoaded(w) && !dialog->staysLoaded()) forms::Unload(w);
}

void ShowAbout() {
    const int16_t foreColor = 14, backColor = 1, picture = 0;
    AboutBox(AboutText(), foreColor, backColor, picture);
}

}  // namespace qb
