// A stand-in for the engine library, built once per export form. The build
// names each entry point's export (TEST_ENGINE_MAIN2 / TEST_ENGINE_EXIT2, and
// *_DECOY for a second export that the bridge must not pick); behaviour and
// record live in the probe.
#include "tests/support/engines/probe.h"

// The export is an alias set in assembly, so that names no C++ function can
// carry become symbols, whatever the compiler does with the function itself.
#define EXPORT_AS(name, function)                                                                                      \
    __asm__(".globl \"" name "\"\n\t.type \"" name "\", @function\n\t.set \"" name "\", " #function)
#define ENTRY extern "C" __attribute__((visibility("hidden"), used))

#ifdef TEST_ENGINE_MAIN2
ENTRY int engine_main2_export(int first, const char* identifier, char** third)
{
    return engine_main2(reinterpret_cast<const void*>(&engine_main2_export), first, identifier, third);
}
EXPORT_AS(TEST_ENGINE_MAIN2, engine_main2_export);
#endif

#ifdef TEST_ENGINE_MAIN2_DECOY
ENTRY int engine_main2_decoy(int, const char*, char**)
{
    return engine_decoy();
}
EXPORT_AS(TEST_ENGINE_MAIN2_DECOY, engine_main2_decoy);
#endif

#ifdef TEST_ENGINE_EXIT2
ENTRY int engine_exit2_export()
{
    return engine_exit2(reinterpret_cast<const void*>(&engine_exit2_export));
}
EXPORT_AS(TEST_ENGINE_EXIT2, engine_exit2_export);
#endif

#ifdef TEST_ENGINE_EXIT2_DECOY
ENTRY int engine_exit2_decoy()
{
    return engine_decoy();
}
EXPORT_AS(TEST_ENGINE_EXIT2_DECOY, engine_exit2_decoy);
#endif

__attribute__((constructor)) static void on_load()
{
    engine_loaded();
}

__attribute__((destructor)) static void on_unload()
{
    engine_unloaded();
}
