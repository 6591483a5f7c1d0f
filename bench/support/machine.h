// Whether this process's i386 code runs under a user-mode emulator (see machine_line.cpp, which
// every benchmark links and which prints it as the benchmark's first line).
#pragma once

bool runsEmulated();
