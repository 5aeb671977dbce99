// The About box.
#include "core/app_state.h"
#include "platform/forms.h"
#include "ui/dialogs.h"

namespace qb {

std::string AboutText() {
    const std::string crlf = "\r\n";
    return "Quillbeam for DOS Version " + app.VersionText + crlf + "for" + crlf +
           "Korvex and Multi-line L.E.D. Display Board Systems" + crlf + "by" + crlf + kMakerNotice + crlf;
}

void ShowAbout() { forms::MessageBox(AboutText(), forms::kMbOk, "About"); }

}  // namespace qb
