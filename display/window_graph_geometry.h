#pragma once

#include "display/graph_geometry.h"
#include "platform/dialog_template.h"
#include "platform/dialog_units.h"
#include "platform/dialog_window.h"

namespace qmx {

// The graph's geometry from the laid-out window: the hidden frames' and the
// voltage entry's placements.
GraphGeometry ReadGraphGeometry(const DialogWindow& window);

// The same geometry without a window, from the template and the dialog
// font's base units: the window places its hidden frames and the voltage
// entry exactly at their converted template rectangles.
GraphGeometry TemplateGraphGeometry(const DialogTemplate& dialog, DialogBaseUnits units);

}  // namespace qmx
