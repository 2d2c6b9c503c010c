// The shared record of the test engines (see probe.h).
#include "tests/support/engines/probe.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Never destroyed: a test that fails may leave a main2 waiting here when the
// process exits.
std::mutex g_mutex;
std::condition_variable& g_changed = *new std::condition_variable;
EngineRecord g_record;
EngineMode g_mode = EngineMode::kBlockUntilExit2;
bool g_hold_loads = false;
bool g_stop = false;  // exit2 was called and no main2 has returned since
int g_finishes = 0;   // main2 returns granted by the test in kIgnoreExit2

// The exported name and file of a test engine's function.
void describe(const void* entry, std::string* name, std::string* path)
{
    Dl_info info = {};
    if (dladdr(entry, &info) != 0) {
        *name = info.dli_sname != nullptr ? info.dli_sname : "";
        if (path != nullptr)
            *path = info.dli_fname != nullptr ? info.dli_fname : "";
    }
}

}  // namespace

void set_engine_mode(EngineMode mode)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mode = mode;
}

void hold_engine_loads(bool hold)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hold_loads = hold;
    g_changed.notify_all();
}

void finish_one_main2()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_finishes;
    g_changed.notify_all();
}

EngineRecord engine_record()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_record;
}

bool wait_for_engine(const std::function<bool(const EngineRecord&)>& condition, int seconds)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return condition(g_record); });
}

void engine_loaded()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    ++g_record.loads;
    g_record.load_held = g_hold_loads;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return !g_hold_loads; });
    g_record.load_held = false;
    g_changed.notify_all();
}

void engine_unloaded()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.unloads;
    if (g_record.inside_main2 > 0)
        ++g_record.unloads_inside_main2;
    g_changed.notify_all();
}

int engine_main2(const void* entry, int first, const char* identifier, char** third)
{
    std::string name, path;
    describe(entry, &name, &path);
    std::unique_lock<std::mutex> lock(g_mutex);
    EngineRecord& r = g_record;
    ++r.main2_calls;
    if (++r.inside_main2 > r.most_inside_main2)
        r.most_inside_main2 = r.inside_main2;
    r.last_first = first;
    r.last_identifier = identifier != nullptr ? identifier : "(null)";
    r.last_third_null = third == nullptr;
    r.identifiers += r.last_identifier + " ";
    r.main2_export = name;
    r.engine_path = path;
    g_changed.notify_all();

    if (g_mode == EngineMode::kBlockUntilExit2 || g_mode == EngineMode::kExit2WaitsForMain2) {
        g_changed.wait(lock, [] { return g_stop; });
        g_stop = false;
    } else if (g_mode == EngineMode::kIgnoreExit2) {
        g_changed.wait(lock, [] { return g_finishes > 0; });
        --g_finishes;
    }
    --r.inside_main2;
    ++r.main2_returns;
    g_changed.notify_all();
    return 0;
}

int engine_exit2(const void* entry)
{
    std::string name;
    describe(entry, &name, nullptr);
    std::unique_lock<std::mutex> lock(g_mutex);
    ++g_record.exit2_calls;
    g_record.exit2_export = name;
    g_stop = true;
    g_changed.notify_all();
    // Like an engine that tears its session down before it answers: a caller
    // that holds back main2's start or return meanwhile would wait for ever.
    const int returns = g_record.main2_returns;
    if (g_mode == EngineMode::kExit2WaitsForMain2 &&
        !g_changed.wait_for(lock, std::chrono::seconds(3), [returns] { return g_record.main2_returns > returns; }))
        ++g_record.exit2_waits_given_up;
    return 0;
}

int engine_decoy()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.decoy_calls;
    g_changed.notify_all();
    return 0;
}
