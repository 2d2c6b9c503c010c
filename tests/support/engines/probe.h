// What the test engines saw and did, kept in a library of its own so that it
// outlives any test engine being unloaded. The test engines report to it; the
// bridge tests steer the engines' behaviour and read the record.
#pragma once
#include <functional>
#include <string>

enum class EngineMode {
    kBlockUntilExit2,     // main2 returns once exit2 has been called (the call is remembered)
    kReturnAtOnce,        // main2 returns at once
    kIgnoreExit2,         // main2 returns only when the test finishes it
    kExit2WaitsForMain2,  // as kBlockUntilExit2, and exit2 answers only once the main2 it stops
                          // (running, or the next to come) has returned; it gives up after 3 s
                          // (counted in exit2_waits_given_up)
};

struct EngineRecord {
    int loads = 0;                 // initialisations of a test engine
    int unloads = 0;               // finalisations of a test engine
    int unloads_inside_main2 = 0;  // finalisations while a main2 was running
    bool load_held = false;        // an initialisation waits for the test
    int main2_calls = 0;
    int main2_returns = 0;
    int inside_main2 = 0;
    int most_inside_main2 = 0;
    int exit2_calls = 0;
    int exit2_waits_given_up = 0;
    int decoy_calls = 0;  // calls of exports the bridge must not use
    int last_first = -1;  // last main2's arguments
    std::string last_identifier;
    bool last_third_null = false;
    std::string identifiers;   // every main2's identifier, each followed by a blank
    std::string main2_export;  // names of the exports that were called
    std::string exit2_export;
    std::string engine_path;  // where the engine that ran main2 was loaded from
};

// Test side.
void set_engine_mode(EngineMode mode);
void hold_engine_loads(bool hold);  // a test engine's initialisation waits while held
void finish_one_main2();            // kIgnoreExit2: lets one main2 return
EngineRecord engine_record();
// Waits until the record satisfies the condition; false after the time limit.
bool wait_for_engine(const std::function<bool(const EngineRecord&)>& condition, int seconds = 10);

// Engine side: main2 and exit2 name their export by the address of the function.
void engine_loaded();
void engine_unloaded();
int engine_main2(const void* entry, int first, const char* identifier, char** third);
int engine_exit2(const void* entry);
int engine_decoy();
