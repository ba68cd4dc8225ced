/*
 * Looks up six control rectangles by id and hands them to ComputeGraphGeometry. Both public
 * functions share one helper and differ only in the lookup they pass it, a live window or a dialog
 * template, so a change to the helper's controls or their order affects both alike.
 */
#include "display/window_graph_geometry.h"

#include "core/control_ids.h"

namespace qmx {

namespace {

// The controls whose placements fix the graph, in ComputeGraphGeometry's order.
template <typename PlacementOf>
GraphGeometry GeometryFromPlacements(PlacementOf placementOf) {
  return ComputeGraphGeometry(placementOf(ids::kGraphFrame), placementOf(ids::kDeviceGroup),
                              placementOf(ids::kDirectGroup), placementOf(ids::kProgramGroup),
                              placementOf(ids::kStatusBadge), placementOf(ids::kVoltageEntry));
}

}  // namespace

GraphGeometry ReadGraphGeometry(const DialogWindow& window) {
  return GeometryFromPlacements([&window](int id) { return window.ControlPlacement(id); });
}

GraphGeometry TemplateGraphGeometry(const DialogTemplate& dialog, DialogBaseUnits units) {
  return GeometryFromPlacements([&](int id) { return TemplateControlRect(dialog, id, units); });
}

}  // namespace qmx
