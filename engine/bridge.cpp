// The engine bridge: a worker thread loads the engine library, resolves its
// two entry points and runs one session through main2; the UI thread stops a
// session through exit2 and releases the library at quit. At most one worker
// exists at a time, so two main2 never run at once; a start that finds one
// waits behind it.
#include "engine/bridge.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "account/profile.h"
#include "engine/bridge_seam.h"
#include "engine/dynlib.h"
#include "protocol/protocol.h"

namespace {

typedef int (*Main2Function)(int, const char*, char**);
typedef int (*Exit2Function)();

// Export names tried in this order; each entry point is looked up on its own,
// so the two may use different naming forms.
const char* const kMain2Names[] = {
    "_Z5main2iPKcPPc",            // (int, const char*, char**), GNU mangled
    "main2",                      // undecorated
    "_main2",                     // undecorated, leading underscore
    "_Z5main2iPcPPc",             // (int, char*, char**), GNU mangled
    "?main2@@YAHHPEBDPEAPEAD@Z",  // (int, const char*, char**), Microsoft 64-bit
    "?main2@@YAHHPEADPEAPEAD@Z",  // (int, char*, char**), Microsoft 64-bit
};
const char* const kExit2Names[] = {
    "_Z5exit2v",      // GNU mangled
    "exit2",          // undecorated
    "_exit2",         // undecorated, leading underscore
    "?exit2@@YAHXZ",  // Microsoft 64-bit
};

// How long quitting waits for a running session to wind down. An engine that
// ignores exit2 longer than this keeps its library: the process ends with it.
const std::chrono::seconds kQuitWait(3);

// Everything below is read and written only under g_mutex, which is never
// held across a load, a lookup, a release, main2 or exit2.
std::mutex g_mutex;
// Never destroyed, like the queued phone below: a worker that outlived the
// quit's wait may still end while the process is exiting.
std::condition_variable& g_worker_ended = *new std::condition_variable;
// The session's engine: all null, or all set while a worker is about to enter
// main2 or is inside it.
void* g_libstreamer = nullptr;
Main2Function g_main2 = nullptr;
Exit2Function g_exit2 = nullptr;
bool g_worker_alive = false;                     // from the start that creates a worker until it ends
bool g_cancel = false;                           // the worker must not enter main2 for its current session
bool g_start_queued = false;                     // a start waits for the worker to end its current session
std::string& g_queued_phone = *new std::string;  // userphone as it was when that start was pressed

void report(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

// The first of `names` that the library exports, or null when it has none.
template <size_t N> void* find_first_export(void* library, const char* const (&names)[N])
{
    for (const char* name : names)
        if (void* entry = find_engine_export(library, name))
            return entry;
    return nullptr;
}

// Loads the library (beside the executable, else by the system's search),
// resolves both entry points into locals and publishes the three values in one
// locked step. False when the engine is not ready: the buffer then holds the
// message, or stays empty when a stop or quit cancelled the session meanwhile
// (the library it loaded is released again).
bool ensure_libstreamer(char* error, size_t size)
{
    void* library = load_engine_beside_executable();
    if (library == nullptr) {
        unsigned long code = 0;
        library = load_engine_by_bare_name(&code);
        if (library == nullptr) {
            std::snprintf(error, size, "无法加载 %s（错误码 %lu）", kEngineFileName, code);
            return false;
        }
    }

    void* const main2 = find_first_export(library, kMain2Names);
    void* const exit2 = find_first_export(library, kExit2Names);

    if (main2 != nullptr && exit2 != nullptr) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_cancel) {
            g_libstreamer = library;
            g_main2 = reinterpret_cast<Main2Function>(main2);
            g_exit2 = reinterpret_cast<Exit2Function>(exit2);
            return true;
        }
    } else {
        std::snprintf(error, size,
                      "未找到 main2/exit2（已试 C 名与常见 C++ 修饰名）。缺：%s%s。"
                      "请在 DLL 旁执行：objdump -p %s | findstr /i main exit",
                      main2 == nullptr ? "main2 " : "", exit2 == nullptr ? "exit2 " : "", kEngineFileName);
    }
    free_engine_library(library);
    return false;
}

// The worker: runs the session it was created for, then each start that
// queued behind it, one after the other, and ends when none is left.
void call_streamer_main2(std::string phone)
{
    for (;;) {
        char error[512] = {};
        if (ensure_libstreamer(error, sizeof error)) {
            const std::string identifier = protocol::stream_id_for_phone(phone);
            bridge_worker_published();
            Main2Function main2;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                main2 = g_main2;  // null when a quit took the engine since it was published
            }
            if (main2 != nullptr)
                main2(0, identifier.c_str(), nullptr);
            // The library stays loaded: only the handle is dropped.
            std::lock_guard<std::mutex> lock(g_mutex);
            g_main2 = nullptr;
            g_exit2 = nullptr;
            g_libstreamer = nullptr;
        } else if (error[0] != '\0') {
            report(error);
        }

        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_start_queued) {
            g_worker_alive = false;
            g_worker_ended.notify_all();
            return;
        }
        phone = g_queued_phone;
        g_start_queued = false;
        g_cancel = false;
    }
}

}  // namespace

void start_streamer_worker()
{
    bool queued = false;
    Exit2Function end_earlier = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_worker_alive) {
            // An earlier session is loading, running or winding down: end it
            // and let its worker serve this start once it is over.
            queued = true;
            g_queued_phone = userphone;
            g_start_queued = true;
            end_earlier = g_exit2;
            if (end_earlier == nullptr)
                g_cancel = true;
        } else {
            g_worker_alive = true;
            g_cancel = false;
        }
    }
    if (queued) {
        if (end_earlier != nullptr)
            end_earlier();
        return;
    }

    try {
        std::thread(call_streamer_main2, userphone).detach();  // the phone is copied here
    } catch (const std::system_error& e) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_worker_alive = false;
        }
        char line[512];
        std::snprintf(line, sizeof line, "无法创建远程设计线程（%s）", e.what());
        report(line);
    }
}

void stop_streamer()
{
    Exit2Function exit2;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_start_queued = false;
        exit2 = g_exit2;
        // Nothing published yet: the worker is still loading and must not
        // start the engine once the panel shows the session as stopped.
        if (exit2 == nullptr && g_worker_alive)
            g_cancel = true;
    }
    if (exit2 != nullptr)
        exit2();
}

void release_libstreamer()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_start_queued = false;
    g_cancel = true;  // a worker still loading ends without entering main2
    Exit2Function exit2 = g_exit2;
    void* library = g_libstreamer;
    g_main2 = nullptr;
    g_exit2 = nullptr;
    g_libstreamer = nullptr;
    lock.unlock();

    // A session still running is asked to end; its library is released only
    // once its worker has left main2.
    if (exit2 != nullptr)
        exit2();
    lock.lock();
    const bool ended = g_worker_ended.wait_for(lock, kQuitWait, [] { return !g_worker_alive; });
    lock.unlock();
    if (library != nullptr && ended)
        free_engine_library(library);
}
