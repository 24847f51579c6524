#pragma once

// How many files this process may hold open at once (sockets, pipes and
// devices included); 0 when the system sets no limit that matters here.
// One file per system says it.
long OpenFileLimit();
