#ifndef QMX42R_SIM_CONTROL_H
#define QMX42R_SIM_CONTROL_H

/* Control functions of the simulated QMX42R units, exported beside the
   sixteen device-library entry points for tests and demos. The tool never
   looks them up. Units are named by serial number. Every function takes the
   library's one lock, like the entry points. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Applies a units configuration in the syntax of QMX42R_SIM_UNITS: new units,
   simulated time back to 0 (a manual clock stays manual), every handle
   closed, faults cleared, call log emptied. 0, or -1 for a malformed text
   (said on standard error; then no unit is attached). */
int32_t qmxsim_Configure(const char* config);
/* Back to everything as read from the environment at load. */
void qmxsim_Reset(void);
/* 1: time stands still except through qmxsim_AdvanceClock; 0: it follows the
   monotonic clock again from where it stands. */
void qmxsim_UseManualClock(int32_t enable);
void qmxsim_AdvanceClock(int64_t microseconds);
/* Every entry-point call then takes this long in simulated time (clamped to
   0..10 s): the clock moves on by it before the call is answered. Kept by
   qmxsim_Configure; 0 again after qmxsim_Reset. */
void qmxsim_SetCallTime(int64_t microseconds);
/* An edge on the unit's trigger input now. 0, or -1 for an unknown serial. */
int32_t qmxsim_SendEdge(int32_t serial, int32_t rising);
/* The kthCall-th call of entryPoint from now (1: the next) returns code
   instead of running; persistent != 0: that call and every later one. 0, or
   -1 for an unknown entry point, code 0 or kthCall below 1. */
int32_t qmxsim_InjectFault(const char* entryPoint, int32_t code, int32_t kthCall, int32_t persistent);
void qmxsim_ClearFaults(void);
/* 0, or -1 for an unknown serial. */
int32_t qmxsim_Unplug(int32_t serial);
int32_t qmxsim_Plug(int32_t serial);
/* The unit's present state. 0, or -1 for an unknown serial or a missing
   pointer (in qmxsim_GetUnitState any pointer may be null). */
int32_t qmxsim_GetOutputVoltage(int32_t serial, double* volts);
/* Copies up to capacity values and sets *count to the number stored. */
int32_t qmxsim_GetStepMemory(int32_t serial, double* buffer, int32_t capacity, int32_t* count);
int32_t qmxsim_GetUnitState(int32_t serial, int32_t* mode, int32_t* status, int32_t* stepTimeMs, int32_t* counter);
/* The call log, in memory (and in the file QMX42R_SIM_LOG names, if any). */
void qmxsim_EnableCallLog(int32_t enable);
void qmxsim_ClearCallLog(void);
/* Copies the log NUL-terminated, truncated to capacity, and returns its full
   length in bytes. */
int32_t qmxsim_ReadCallLog(char* buffer, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
