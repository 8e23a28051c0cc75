// The text form of a dialog template in a resource library (resource type
// DIALOG), one line per dialog and control:
//
//   dialog <x> <y> <cx> <cy> [style=<styles>] [exstyle=<styles>] [caption="<text>"]
//   control <id> <class> <x> <y> <cx> <cy> [style=<styles>] [text="<text>"]
//
// Sizes are pixels at 96 DPI; x and y of the dialog are offsets from its
// owner. <styles> is a "|"-separated list of style names (WS_CHILD,
// BS_OWNERDRAW, SS_NOTIFY, ...) or numbers. A dialog's styles are the ones
// given (a visible popup without them); a control is a visible child with
// its styles added. Lines starting with '#' are comments.
#pragma once

#include <string_view>

#include "win32ui/winuser.h"

namespace win32ui {
bool ParseDialogTemplate(std::string_view text, DialogTemplateData& out);
}  // namespace win32ui
