#pragma once

#include "platform/dialog_template.h"

namespace qmx {

// The main dialog (template 102) as data. The window is built from it, and
// the graph's placements follow from it, so a picture of the graph can be
// drawn without building the window.
const DialogTemplate& MainDialogTemplate();

}  // namespace qmx
