// The ingest address the engine pushes to, fixed when the library is built.
#include "streamer.h"

const char* ingest_base()
{
    return MARUVEL_INGEST_BASE;
}
