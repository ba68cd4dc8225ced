#pragma once

#include <string>

#include "core/tool_state.h"
#include "device/entry_points.h"

namespace qmx {

// Binds the device library: loads it by file name and looks up all sixteen
// entry points, all or nothing. `state.libraryModule` holds the module while
// the library is bound.
class DeviceLibrary {
 public:
  DeviceLibrary(ToolState& state, EntryPointTable& table, std::string fileName);

  // True when the library is loaded and every entry point was found. A second
  // call after a successful one returns true without loading again.
  bool LoadDeviceLibrary();
  // Unloads the library if it is loaded, and forgets it and its entry points.
  void FreeDeviceLibrary();

 private:
  ToolState& state_;
  EntryPointTable& table_;
  std::string fileName_;
};

}  // namespace qmx
