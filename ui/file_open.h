// The common dialogs' file chooser.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_state.h"

namespace qb {

// Shows the file chooser in the dialog window, modally, and returns once it
// is hidden again.
//   fileName   in: the name to propose (shown in upper case); empty: the name
//              box shows the pattern. Out, after OK: the chosen file's name
//              within `directory`, as typed (letter case kept).
//   directory  in: where to start; empty: where the previous use ended (the
//              process's current directory the first time). Out, after OK:
//              the file list's directory, without a trailing "/" except for
//              the root.
//   pattern    the file list's pattern; empty: "*.*".
//   title      the window's caption; empty: "Open".
//   foreColor, backColor  colours of the window and its lists (0 to 15); the
//              buttons take only the background colour.
//   flags      not used.
//   cancelled  -1 when the user cancelled (fileName and directory as they
//              came in), 0 after OK.
void FileOpen(std::string& fileName, std::string& directory, const std::string& pattern,
              const std::string& title, int16_t foreColor, int16_t backColor,
              int16_t flags, Flag& cancelled);

}  // namespace qb
