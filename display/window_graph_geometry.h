#pragma once

#include "display/graph_geometry.h"
#include "platform/dialog_window.h"

namespace qmx {

// The graph's geometry from the laid-out window: the hidden frames' and the
// voltage entry's placements.
GraphGeometry ReadGraphGeometry(const DialogWindow& window);

}  // namespace qmx
