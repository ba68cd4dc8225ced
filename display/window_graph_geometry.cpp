#include "display/window_graph_geometry.h"

#include "core/control_ids.h"

namespace qmx {

GraphGeometry ReadGraphGeometry(const DialogWindow& window) {
  return ComputeGraphGeometry(window.ControlPlacement(ids::kGraphFrame), window.ControlPlacement(ids::kDeviceGroup),
                              window.ControlPlacement(ids::kDirectGroup), window.ControlPlacement(ids::kProgramGroup),
                              window.ControlPlacement(ids::kStatusBadge), window.ControlPlacement(ids::kVoltageEntry));
}

}  // namespace qmx
