// A minimal stand-in for the panel: loads an engine library and drives main2/exit2 through a list of steps given as
// arguments, printing when main2 returns and how long after the last exit2.
//   morvex_host LIBRARY STREAM_ID STEP...
// Steps: start | stop | sleep MS | waitfile PATH | join MS
//   start     runs main2(0, STREAM_ID, nullptr) on its own thread
//   stop      calls exit2() on this thread
//   waitfile  waits (at most 300 s) until PATH exists
//   join MS   waits at most MS ms for main2 to return; exit status 3 if not
// It first prints "host: clock MS", the monotonic clock at its time zero (the
// clock screen_clock stamps frames with), so that scripts can place its
// steps among the frames. At the end it prints its CPU time and peak memory. The platform's calls are
// in host_posix.cpp / host_win32.cpp.
#include "host.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using Main2 = int (*)(int, const char*, char**);
using Exit2 = int (*)();

static long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static void sleep_ms(long long ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static bool file_exists(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

static std::atomic<bool> g_returned{false};
static std::atomic<int> g_result{0};

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s LIBRARY STREAM_ID STEP...\n", argv[0]);
        return 2;
    }
    host_plain_newlines();
    char why[512];
    void* lib = host_load(argv[1], why, sizeof why);
    if (!lib) {
        fprintf(stderr, "host: %s\n", why);
        return 2;
    }
    Main2 main2 = reinterpret_cast<Main2>(host_symbol(lib, "main2"));
    Exit2 exit2 = reinterpret_cast<Exit2>(host_symbol(lib, "exit2"));
    if (!main2 || !exit2) {
        fprintf(stderr, "host: main2 or exit2 missing\n");
        return 2;
    }
    const char* id = argv[2];
    const long long t0 = now_ms();
    printf("host: clock %lld\n", t0);
    long long stopped_at = -1;
    bool running = false;

    for (int i = 3; i < argc; ++i) {
        std::string step = argv[i];
        const char* arg = i + 1 < argc ? argv[i + 1] : "";
        if (step == "start") {
            g_returned = false;
            running = true;
            stopped_at = -1;
            std::thread([=] {
                g_result = main2(0, id, nullptr);
                g_returned = true;
            }).detach();
            printf("host: %lld start\n", now_ms() - t0);
        } else if (step == "stop") {
            stopped_at = now_ms();
            exit2();
            printf("host: %lld stop\n", stopped_at - t0);
        } else if (step == "sleep") {
            sleep_ms(atoll(arg));
            ++i;
        } else if (step == "waitfile") {
            // Looked for ten times a second: under Wine each look is a path
            // lookup costing a fraction of a millisecond, which the
            // benchmarks would count as the engine's processor time.
            for (int n = 0; n < 3000 && !file_exists(arg); ++n)
                sleep_ms(100);
            ++i;
        } else if (step == "join") {
            const long long deadline = now_ms() + atoll(arg);
            while (running && !g_returned && now_ms() < deadline)
                sleep_ms(1);
            if (running && !g_returned) {
                printf("host: main2 still running after %s ms\n", arg);
                fflush(stdout);
                host_exit(3);  // the engine thread cannot be joined
            }
            const long long at = now_ms();
            if (stopped_at >= 0)
                printf("host: %lld returned %d, %lld ms after stop\n", at - t0, g_result.load(), at - stopped_at);
            else
                printf("host: %lld returned %d\n", at - t0, g_result.load());
            running = false;
            ++i;
        } else {
            fprintf(stderr, "host: unknown step %s\n", step.c_str());
            return 2;
        }
        fflush(stdout);
    }
    long long cpu_ms = 0, maxrss_kb = 0;
    host_usage(&cpu_ms, &maxrss_kb);
    printf("host: cpu_ms %lld maxrss_kb %lld\n", cpu_ms, maxrss_kb);
    fflush(stdout);
    // The library stays loaded, as in the panel; a still-running session is
    // left to end with the process.
    host_exit(running && !g_returned ? 4 : 0);
}
