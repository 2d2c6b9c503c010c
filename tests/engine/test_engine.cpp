// A stand-in for the engine library, built once per export form. The build
// gives each entry point its export name through an asm label
// (TEST_ENGINE_MAIN2 / TEST_ENGINE_EXIT2, and *_DECOY for a second export
// that the bridge must not pick); behaviour and record live in the probe.
#include "tests/engine/probe.h"

#define EXPORT_AS(name) __asm__("\"" name "\"") __attribute__((visibility("default"), used))

#ifdef TEST_ENGINE_MAIN2
int engine_main2_export(int first, const char* identifier, char** third) EXPORT_AS(TEST_ENGINE_MAIN2);
int engine_main2_export(int first, const char* identifier, char** third)
{
    return engine_main2(reinterpret_cast<const void*>(&engine_main2_export), first, identifier, third);
}
#endif

#ifdef TEST_ENGINE_MAIN2_DECOY
int engine_main2_decoy(int, const char*, char**) EXPORT_AS(TEST_ENGINE_MAIN2_DECOY);
int engine_main2_decoy(int, const char*, char**)
{
    return engine_decoy();
}
#endif

#ifdef TEST_ENGINE_EXIT2
int engine_exit2_export() EXPORT_AS(TEST_ENGINE_EXIT2);
int engine_exit2_export()
{
    return engine_exit2(reinterpret_cast<const void*>(&engine_exit2_export));
}
#endif

#ifdef TEST_ENGINE_EXIT2_DECOY
int engine_exit2_decoy() EXPORT_AS(TEST_ENGINE_EXIT2_DECOY);
int engine_exit2_decoy()
{
    return engine_decoy();
}
#endif

__attribute__((constructor)) static void on_load()
{
    engine_loaded();
}

__attribute__((destructor)) static void on_unload()
{
    engine_unloaded();
}
