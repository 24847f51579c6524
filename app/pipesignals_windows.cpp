#include "pipesignals.h"

// Writing to a pipe whose reader has gone fails with an error here; no
// signal ends the program.
void IgnoreBrokenPipes() {}
