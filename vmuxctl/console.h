#pragma once

// Readies standard output and standard error for vmuxctl's texts, which are
// UTF-8 with "\n" line ends on every system (file names included), and tells
// whether standard error is a terminal, where the steps are shown as they
// happen. One file per system says how.
bool SetUpConsole();
