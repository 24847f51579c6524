#pragma once

// A pipe whose reader has gone (the --log FILE of `| head`) fails the write
// with an error the writer tells, instead of ending the program without a
// word. One file per system says how.
void IgnoreBrokenPipes();
