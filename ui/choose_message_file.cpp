// Choosing the message file. The file chooser itself is not built yet: this
// keeps the current choice.
#include "core/app_state.h"
#include "ui/dialogs.h"

namespace qb {

std::string ChooseMessageFile() { return app.MessageFilePath; }

}  // namespace qb
