// Console text (Locate, Write, Print, Input): the console module and what tests look at.
#pragma once

// The number of lines text mode keeps for repainting.
int consoleLineCount();
