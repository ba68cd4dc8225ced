#pragma once

#include <cstdio>

// What the command line needs to know about where its output goes. The
// operating system's calls stay in terminal.cpp.
namespace qmx::cli {

// True when the stream is an interactive terminal (not a pipe or a file).
bool IsTerminal(std::FILE* stream);

// Columns of the terminal behind the stream; `fallback` when it cannot be told.
int TerminalColumns(std::FILE* stream, int fallback);

// Makes the console show UTF-8 text as such (the messages include Japanese).
void PrepareConsole();

}  // namespace qmx::cli
