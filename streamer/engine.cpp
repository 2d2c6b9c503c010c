// The engine library's two entry points: main2 runs one streaming session
// (connect, stream, reconnect with backoff after a drop) and exit2 asks it to
// end. Also owns the stop state that every blocking FFmpeg call polls.
#include "streamer.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>

#include "protocol/protocol.h"

extern "C" {
#include <libavutil/log.h>
}

// The two entry points are the library's only exports, under their plain C
// names on both platforms.
#ifdef _WIN32
#define MORVEX_EXPORT extern "C" __declspec(dllexport)
#else
#define MORVEX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Steady-clock time in ms of the latest exit2 not yet consumed; 0 when none.
std::atomic<long long> g_stop_at{0};
std::atomic<bool> g_running{false};

// An exit2 that came while no session ran belongs to the session about to
// start (the panel may stop before main2 is entered) only if it is recent;
// an older one was a late stop of a session that had already ended.
const long long kStopKeptMs = 1000;
const int kFirstRetryMs = 500;
const int kMaxRetryMs = 8000;

long long now_ms()
{
    using namespace std::chrono;
    long long ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return ms > 0 ? ms : 1;
}

// Sleeps up to ms; returns false as soon as a stop is requested.
bool sleep_unless_stopped(int ms)
{
    for (int slept = 0; slept < ms; slept += 10) {
        if (stop_requested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stop_requested();
}

// Connects and streams; after a drop reconnects with a doubling delay until
// stopped. Returns 0 when stopped, -1 when the session cannot go on.
int run_session(const std::string& url)
{
    bool streamed = false;
    int delay = kFirstRetryMs;
    for (;;) {
        say("connecting to %s", ingest_base());
        PushEnd end = push_stream(url.c_str());
        if (end == kPushStopped)
            return 0;
        if (end == kPushFailed)
            return -1;
        if (end == kPushDropped) {
            streamed = true;
            delay = kFirstRetryMs;  // it worked until now: come back quickly
        } else if (!streamed) {
            return -1;  // never reached the ingest: the address is wrong or it is down
        }
        say("retrying in %d ms", delay);
        if (!sleep_unless_stopped(delay))
            return 0;
        delay = delay * 2 < kMaxRetryMs ? delay * 2 : kMaxRetryMs;
    }
}

}  // namespace

bool stop_requested()
{
    return g_stop_at.load() != 0;
}

void say(const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fprintf(stderr, "morvex: %s\n", line);
    fflush(stderr);
}

MORVEX_EXPORT int main2(int, const char* id, char**)
{
    // The identifier becomes part of the ingest address: only the protocol's
    // own form may pass, so that nothing in it can change the address's meaning.
    if (id == nullptr || !protocol::valid_stream_id(id)) {
        say("failed: invalid stream id");
        return -1;
    }
    if (g_running.exchange(true)) {
        say("failed: a session is already running");
        return -1;
    }
    long long at = g_stop_at.load();
    if (at != 0 && now_ms() - at > kStopKeptMs)
        g_stop_at.compare_exchange_strong(at, 0);

    av_log_set_level(AV_LOG_QUIET);  // our own one line per event instead
    int rc = run_session(std::string(ingest_base()) + "/" + id);
    say(rc == 0 ? "stopped" : "ended");
    // Cleared on the way out, not on the way in: a stop that arrived just
    // before this session began must still end it.
    g_stop_at.store(0);
    g_running.store(false);
    return rc;
}

MORVEX_EXPORT int exit2()
{
    g_stop_at.store(now_ms());
    return 0;
}
