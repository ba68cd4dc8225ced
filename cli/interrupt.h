#pragma once

// Ctrl-C while the command line follows a run. The first Ctrl-C only sets a
// flag, so that the command can cancel the run and close the unit before it
// exits; a second one ends the process at once. The operating system's calls
// stay in interrupt.cpp.
namespace qmx::cli {

// Takes over Ctrl-C for the rest of the process.
void CatchInterrupts();

// True once Ctrl-C was pressed after CatchInterrupts.
bool Interrupted();

// Waits `ms` milliseconds, or less when Ctrl-C is pressed meanwhile; returns
// false when interrupted.
bool SleepUnlessInterrupted(int ms);

}  // namespace qmx::cli
