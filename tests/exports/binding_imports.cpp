// Links against the simulated device library with every entry point declared
// through the binding's own function types. On 32-bit Windows the linker
// matches each against the library's stdcall symbols (_QMX42R_Open@4 and so
// on), so a calling convention or an argument size that differs between the
// binding and the library fails the link. The program's import table then
// shows the names the entry points are exported under.
#include <cstdio>
#include <type_traits>

#include "device/entry_points.h"

#define QMX42R_DECLARE(name) std::remove_pointer_t<name##_t> name;

extern "C" {
QMX42R_DECLARE(QMX42R_GetNumberOfDevices)
QMX42R_DECLARE(QMX42R_GetSerialNumber)
QMX42R_DECLARE(QMX42R_Open)
QMX42R_DECLARE(QMX42R_OpenBySerialNumber)
QMX42R_DECLARE(QMX42R_Close)
QMX42R_DECLARE(QMX42R_GetStatus)
QMX42R_DECLARE(QMX42R_GetOutputMode)
QMX42R_DECLARE(QMX42R_SetOutputMode)
QMX42R_DECLARE(QMX42R_DirectOutput)
QMX42R_DECLARE(QMX42R_GetStepTime)
QMX42R_DECLARE(QMX42R_SetStepTime)
QMX42R_DECLARE(QMX42R_GetStepCount)
QMX42R_DECLARE(QMX42R_WriteStepMemory)
QMX42R_DECLARE(QMX42R_ReadStepCounter)
QMX42R_DECLARE(QMX42R_Start)
QMX42R_DECLARE(QMX42R_Cancel)
}

// Filling the binding's table from the declarations makes each one an
// import, and checks that each has exactly the table's type. The table is a
// program-wide object, so that no entry is optimised away.
qmx::EntryPointTable gTable{
    QMX42R_GetNumberOfDevices, QMX42R_GetSerialNumber, QMX42R_Open,          QMX42R_OpenBySerialNumber,
    QMX42R_Close,              QMX42R_GetStatus,       QMX42R_GetOutputMode, QMX42R_SetOutputMode,
    QMX42R_DirectOutput,       QMX42R_GetStepTime,     QMX42R_SetStepTime,   QMX42R_GetStepCount,
    QMX42R_WriteStepMemory,    QMX42R_ReadStepCounter, QMX42R_Start,         QMX42R_Cancel,
};

int main() {
  std::int32_t count = -1;
  const std::int32_t result = gTable.GetNumberOfDevices(&count);
  std::printf("QMX42R_GetNumberOfDevices -> %d, count %d\n", static_cast<int>(result), static_cast<int>(count));
  return result == 0 ? 0 : 1;
}
