#pragma once

#include "platform/dialog_template.h"

namespace qmx {

// The About box (template 100) as data.
const DialogTemplate& AboutDialogTemplate();

}  // namespace qmx
