// Test build of the engine only: the ingest address comes from the
// environment (MORVEX_TEST_INGEST) so that every test can run its own ingest
// on free ports; the shipped library has it fixed at build time.
#include "streamer.h"

#include <cstdlib>

const char* ingest_base()
{
    const char* base = getenv("MORVEX_TEST_INGEST");
    return base && *base ? base : "rtmp://127.0.0.1:1/unset";
}
