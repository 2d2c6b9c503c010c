// A point in the engine bridge's worker that tests may hold: the engine is
// published (a stop or quit may call its exit2 from now on) and the worker is
// about to take the bridge's lock to enter main2. The program's definition
// (bridge_seam.cpp) does nothing; the bridge tests link their own instead.
#pragma once

void bridge_worker_published();
