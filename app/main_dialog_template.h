#pragma once

#include "platform/dialog_template.h"

namespace qmx {

// The main dialog (template 102) and the About box (template 100) as data.
const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutDialogTemplate();

}  // namespace qmx
