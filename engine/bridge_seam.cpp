// The program's side of the bridge's test seam (bridge_seam.h): nothing.
#include "engine/bridge_seam.h"

void bridge_worker_published() { }
