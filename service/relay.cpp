// The live streams and their WebRTC relays: the table of live streams, the
// ffmpeg copies (each started and reaped by a thread of its own), the
// tokens per viewer key, and the sweep that holds it all to what the ingest
// publishes and to the keys that are still valid.
#include "service/relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "service/janus.h"
#include "service/secrets.h"
#include "service/sign_in.h"
#include "service/store.h"

namespace {

// A publish the ingest has not listed yet may be one it is just taking (it
// lists it once it has our answer, within milliseconds).
const long long kPublishGraceSeconds = 3;
// A relay that died is made again after this long, while the stream lives.
const long long kRetrySeconds = 5;
// Tickets per key: a burst, then one a second.
const double kTicketBurst = 10;
// Viewer keys holding a token, per stream.
const size_t kViewersPerStream = 64;

struct Viewer {
    std::string token;
    double allowance = kTicketBurst;
    long long at = 0;
};

struct Live {
    std::string client;
    long long session = 0;  // its live session in the store, which its customers' keys belong to
    long long since = 0;
    bool starting = false;  // a relay is being made
    long long retry_at = 0;
    uint64_t mountpoint = 0;  // 0: no relay
    std::string pin;
    uint64_t room = 0;
    std::string room_pin;
    pid_t copy = -1;
    unsigned long long made = 0;            // the relay's number, in the order relays were made
    std::map<std::string, Viewer> viewers;  // key digest → token
};

std::mutex g_mutex;
std::string g_rtmp_base;
std::string g_ingest_origin;  // http://127.0.0.1:port, where /stat lists the publishers
std::map<std::string, Live> g_live;
std::map<std::string, std::pair<std::string, std::string>> g_tokens;  // token → stream, key digest
unsigned long long g_relays_made = 0;
std::set<pid_t> g_copies;  // running, not yet reaped

// The sweep's thread, stopped before the service closes its database.
std::thread g_sweeper;
std::mutex g_sweep_mutex;
std::condition_variable g_sweep_wake;
bool g_stopping = false;

// A random id that JavaScript numbers hold exactly (below 2^53).
uint64_t random_id()
{
    return std::stoull(random_token().substr(0, 13), nullptr, 16) & ((uint64_t(1) << 52) - 1);
}

std::string find_ffmpeg()
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string candidate = dirs.substr(start, end - start) + "/ffmpeg";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

void copy_ended(const std::string& stream_id, pid_t copy);

// The copy: the stream as the ingest plays it, video only, repacketised as
// RTP for Janus, run directly (no shell). Its thread forks it, waits for it
// and reaps it; the copy is killed when the service dies, whatever the
// cause, so none outlives it. Returns the pid, or -1.
pid_t start_copy(const std::string& stream_id, const std::string& source, int port)
{
    static const std::string ffmpeg = find_ffmpeg();
    if (ffmpeg.empty())
        return -1;
    // The stream keeps its parameter sets out of band (FLV); a browser
    // joining at any keyframe needs them in band, before each one. The
    // stream has no sound, and FFmpeg would wait its default five seconds
    // for some before it starts: half a second, so that waiting customers
    // see the designer's first keyframes.
    std::vector<std::string> args = {ffmpeg,
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-rw_timeout",
                                     "15000000",
                                     "-analyzeduration",
                                     "500000",
                                     "-i",
                                     source,
                                     "-an",
                                     "-c:v",
                                     "copy",
                                     "-bsf:v",
                                     "h264_mp4toannexb",
                                     "-f",
                                     "rtp",
                                     "rtp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1200"};
    auto started = std::make_shared<std::promise<pid_t>>();
    std::future<pid_t> pid = started->get_future();
    std::thread([args, started, stream_id]() mutable {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        // A child of a threaded process may only make async-signal-safe calls.
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            // Its standard output would be the session description, which
            // Janus does not need; errors go to the service's log.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (child > 0) {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_copies.insert(child);
        }
        started->set_value(child);
        if (child <= 0)
            return;
        // Waited for without reaping, so that its pid cannot be reused
        // while it is still in g_copies and might be signalled.
        siginfo_t info;
        while (waitid(P_PID, child, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_copies.erase(child);
        }
        waitpid(child, nullptr, 0);
        copy_ended(stream_id, child);
    }).detach();
    return pid.get();
}

// Asks the copy to end; one that lingers is killed.
void end_copy(pid_t copy)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_copies.count(copy))
            return;
        kill(copy, SIGTERM);
    }
    std::thread([copy] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_copies.count(copy))
            kill(copy, SIGKILL);
    }).detach();
}

// What is to be ended in Janus and of the copy, taken out of the table
// under its lock and ended after it.
struct Ending {
    pid_t copy = -1;
    uint64_t mountpoint = 0;
    uint64_t room = 0;
    std::vector<std::string> tokens;
};

// Takes the relay's parts out of `live` (the lock held).
Ending take_relay(Live& live)
{
    Ending ending;
    ending.copy = live.copy;
    ending.mountpoint = live.mountpoint;
    ending.room = live.room;
    for (auto& v : live.viewers) {
        if (!v.second.token.empty())
            ending.tokens.push_back(v.second.token);
        g_tokens.erase(v.second.token);
    }
    live.viewers.clear();
    live.copy = -1;
    live.mountpoint = 0;
    live.room = 0;
    return ending;
}

// The stream's publish is over: its relay's parts are taken out (the lock
// held) and its live session ends, and with it its customers' keys.
Ending end_live(Live& live)
{
    Ending ending = take_relay(live);
    if (live.session != 0)
        store_end_live_session(live.session, wall_now());
    return ending;
}

void finish(const Ending& ending)
{
    if (ending.copy > 0)
        end_copy(ending.copy);
    // The mountpoint and room first: Janus tells their viewers through their
    // sessions, which go only after that.
    if (ending.mountpoint != 0)
        janus_destroy_mountpoint(ending.mountpoint);
    if (ending.room != 0)
        janus_destroy_room(ending.room);
    for (const std::string& token : ending.tokens) {
        janus_remove_token(token);
        gate_end_token(token);
    }
}

// Makes the relay of a live stream whose entry is marked `starting`; it is
// kept only if the same publish is still live when it is ready.
void start_relay(const std::string& stream_id, const std::string& client)
{
    Ending made;
    made.mountpoint = random_id();
    const std::string pin = random_token().substr(0, 32);
    int port = 0;
    std::string source;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        source = g_rtmp_base + "/" + stream_id;
    }
    if (!janus_create_mountpoint(made.mountpoint, pin, port))
        made.mountpoint = 0;
    if (made.mountpoint != 0)
        made.copy = start_copy(stream_id, source, port);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_live.find(stream_id);
        if (it != g_live.end() && it->second.client == client && it->second.starting) {
            it->second.starting = false;
            // A copy that has already ended (no stream to copy) is no relay.
            if (made.mountpoint != 0 && made.copy > 0 && g_copies.count(made.copy)) {
                it->second.mountpoint = made.mountpoint;
                it->second.pin = pin;
                it->second.copy = made.copy;
                it->second.made = ++g_relays_made;
                return;
            }
            it->second.retry_at = steady_now() + kRetrySeconds;
        }
    }
    finish(made);
}

void copy_ended(const std::string& stream_id, pid_t copy)
{
    Ending ending;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_live.find(stream_id);
        if (it == g_live.end() || it->second.copy != copy)
            return;
        it->second.copy = -1;
        ending = take_relay(it->second);
        it->second.retry_at = steady_now() + kRetrySeconds;
    }
    finish(ending);
}

// The ingest's publishers (stream → client id), from its statistics page;
// false when it does not answer.
bool ingest_publishers(std::map<std::string, std::string>& publishers)
{
    std::string origin;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        origin = g_ingest_origin;
    }
    httplib::Client client(origin);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(2, 0);
    auto res = client.Get("/stat");
    if (!res || res->status != 200)
        return false;
    static const std::regex stream(R"(<stream>\s*<name>([^<]*)</name>([\s\S]*?)</stream>)");
    static const std::regex client_block(R"(<client>\s*<id>([0-9]+)</id>([\s\S]*?)</client>)");
    const std::string& xml = res->body;
    for (std::sregex_iterator s(xml.begin(), xml.end(), stream), end; s != end; ++s) {
        const std::string body = (*s)[2];
        for (std::sregex_iterator c(body.begin(), body.end(), client_block); c != end; ++c)
            if ((*c)[2].str().find("<publishing/>") != std::string::npos)
                publishers[(*s)[1]] = (*c)[1];
    }
    return true;
}

void sweep()
{
    const long long now = steady_now();
    gate_sweep(now);

    // Tokens of keys (or browser sessions) that ended.
    std::vector<std::pair<std::string, std::string>> keys;  // stream, key digest
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& l : g_live)
            for (const auto& v : l.second.viewers)
                keys.emplace_back(l.first, v.first);
    }
    for (const auto& k : keys) {
        const KeyState state = store_use_viewer_key(k.second, k.first, wall_now(), relay_session(k.first));
        if (state != KeyState::Open && state != KeyState::Failed)
            relay_end_key(k.first, k.second);
    }

    // Relays whose mountpoint Janus no longer has (Janus started again): their
    // parts go, and the stream gets a new relay below.
    // Only relays made before the list was asked for are judged by it.
    std::vector<Ending> endings;
    std::vector<uint64_t> mountpoints;
    unsigned long long listed_after;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        listed_after = g_relays_made;
    }
    if (janus_enabled() && janus_mountpoints(mountpoints)) {
        const std::set<uint64_t> held(mountpoints.begin(), mountpoints.end());
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& l : g_live)
            if (l.second.mountpoint != 0 && l.second.made <= listed_after && !held.count(l.second.mountpoint))
                endings.push_back(take_relay(l.second));
    }

    // The table held to what the ingest publishes.
    std::map<std::string, std::string> publishers;
    if (!ingest_publishers(publishers)) {
        for (const Ending& e : endings)
            finish(e);
        return;
    }
    std::vector<std::pair<std::string, std::string>> to_start;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto it = g_live.begin(); it != g_live.end();) {
            if (!publishers.count(it->first) && now - it->second.since > kPublishGraceSeconds) {
                endings.push_back(end_live(it->second));
                it = g_live.erase(it);
                continue;
            }
            ++it;
        }
        for (const auto& p : publishers) {
            if (!g_live.count(p.first)) {
                Live live;
                live.client = p.second;
                live.since = now;
                g_live[p.first] = live;
            }
        }
        // A publish taken up (the service restarted while it went on) keeps
        // its session, and so its customers' links; sessions left open by
        // publishes that ended meanwhile end.
        std::set<long long> held;
        for (auto& l : g_live) {
            if (l.second.session == 0)
                l.second.session = store_begin_live_session(l.first, l.second.client, wall_now(), true);
            held.insert(l.second.session);
        }
        std::vector<long long> open;
        if (store_open_live_sessions(open))
            for (long long id : open)
                if (!held.count(id))
                    store_end_live_session(id, wall_now());
        if (janus_enabled()) {
            for (auto& l : g_live) {
                Live& live = l.second;
                if (live.mountpoint == 0 && !live.starting && live.retry_at <= now) {
                    live.starting = true;
                    to_start.emplace_back(l.first, live.client);
                }
            }
        }
    }
    for (const Ending& e : endings)
        finish(e);
    for (const auto& s : to_start)
        start_relay(s.first, s.second);
}

}  // namespace

void relay_setup(const std::string& rtmp_base, const std::string& ingest_origin)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_rtmp_base = rtmp_base;
    g_ingest_origin = ingest_origin;
}

bool relay_publish(const std::string& stream_id, const std::string& client)
{
    const long long now = steady_now();
    bool known;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        known = g_live.count(stream_id) != 0;
    }
    Ending stale;
    if (known) {
        // Live unless the ingest (asked, and answering) no longer has it,
        // and it is not one being taken just now.
        std::map<std::string, std::string> publishers;
        const bool answered = ingest_publishers(publishers);
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_live.find(stream_id);
        if (it != g_live.end()) {
            if (!answered || publishers.count(stream_id) || now - it->second.since <= kPublishGraceSeconds)
                return false;
            stale = end_live(it->second);
            g_live.erase(it);
        }
    }
    bool relay;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_live.count(stream_id))
            return false;  // another publish came first meanwhile
        Live live;
        live.client = client;
        live.session = store_begin_live_session(stream_id, client, wall_now(), false);
        if (live.session == 0)
            return false;
        live.since = now;
        live.starting = relay = janus_enabled();
        g_live[stream_id] = live;
    }
    finish(stale);
    if (relay)
        start_relay(stream_id, client);
    return true;
}

void relay_publish_done(const std::string& stream_id, const std::string& client)
{
    Ending ending;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_live.find(stream_id);
        if (it == g_live.end() || it->second.client != client)
            return;
        ending = end_live(it->second);
        g_live.erase(it);
    }
    finish(ending);
}

long long relay_session(const std::string& stream_id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_live.find(stream_id);
    return it == g_live.end() ? 0 : it->second.session;
}

void relay_end_key(const std::string& stream_id, const std::string& key_digest)
{
    Ending ending;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_live.find(stream_id);
        if (it == g_live.end())
            return;
        auto v = it->second.viewers.find(key_digest);
        if (v == it->second.viewers.end())
            return;
        if (!v->second.token.empty()) {
            ending.tokens.push_back(v->second.token);
            g_tokens.erase(v->second.token);
        }
        it->second.viewers.erase(v);
    }
    finish(ending);
}

void relay_start_sweeps()
{
    g_sweeper = std::thread([] {
        std::unique_lock<std::mutex> lock(g_sweep_mutex);
        while (!g_stopping) {
            lock.unlock();
            sweep();
            lock.lock();
            g_sweep_wake.wait_for(lock, std::chrono::seconds(2), [] { return g_stopping; });
        }
    });
}

void relay_stop_all()
{
    {
        std::lock_guard<std::mutex> lock(g_sweep_mutex);
        g_stopping = true;
    }
    g_sweep_wake.notify_all();
    if (g_sweeper.joinable())
        g_sweeper.join();
    std::vector<Ending> endings;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& l : g_live)
            endings.push_back(take_relay(l.second));
        g_live.clear();
    }
    for (const Ending& e : endings)
        finish(e);
}

TicketResult relay_ticket(const std::string& stream_id, const std::string& key_digest, bool open_voice, Ticket& ticket)
{
    const long long now = steady_now();
    uint64_t new_room = 0;
    std::string new_room_pin, new_token;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_live.find(stream_id);
        if (it == g_live.end())
            return TicketResult::NotLive;
        if (it->second.mountpoint == 0)
            return TicketResult::NoRelay;
        Live& live = it->second;
        auto v = live.viewers.find(key_digest);
        if (v == live.viewers.end()) {
            if (live.viewers.size() >= kViewersPerStream)
                return TicketResult::TooOften;
            v = live.viewers.emplace(key_digest, Viewer{}).first;
            v->second.at = now;
        }
        Viewer& viewer = v->second;
        viewer.allowance = std::min(kTicketBurst, viewer.allowance + double(now - viewer.at));
        viewer.at = now;
        if (viewer.allowance < 1)
            return TicketResult::TooOften;
        viewer.allowance -= 1;
        if (open_voice && live.room == 0) {
            new_room = random_id();
            new_room_pin = random_token().substr(0, 32);
        }
        if (viewer.token.empty())
            new_token = random_token();
    }
    if (new_room != 0 && !janus_create_room(new_room, new_room_pin))
        new_room = 0;
    if (!new_token.empty() && !janus_add_token(new_token))
        new_token.clear();  // no ticket this time; a room made is kept all the same
    // Recorded under the lock; Janus is told what did not fit only after it.
    Ending unused;
    TicketResult result = TicketResult::NoRelay;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_live.find(stream_id);
        Viewer* viewer = nullptr;
        if (it != g_live.end() && it->second.mountpoint != 0) {
            auto v = it->second.viewers.find(key_digest);
            if (v != it->second.viewers.end())
                viewer = &v->second;
        }
        if (!viewer) {  // the relay ended, or was made anew, meanwhile
            unused.room = new_room;
            if (!new_token.empty())
                unused.tokens.push_back(new_token);
        } else {
            Live& live = it->second;
            if (new_room != 0 && live.room == 0) {
                live.room = new_room;
                live.room_pin = new_room_pin;
            } else {
                unused.room = new_room;  // another page made one first
            }
            if (!new_token.empty() && viewer->token.empty()) {
                viewer->token = new_token;
                g_tokens[new_token] = {stream_id, key_digest};
            } else if (!new_token.empty()) {
                unused.tokens.push_back(new_token);  // another ticket of the key made one first
            }
            ticket.token = viewer->token;
            ticket.mountpoint = live.mountpoint;
            ticket.room = live.room;
            result = ticket.token.empty() ? TicketResult::Failed : TicketResult::Issued;
        }
    }
    finish(unused);
    return result;
}

bool relay_grant(const std::string& token, Grant& grant)
{
    std::string stream_id, key_digest;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto t = g_tokens.find(token);
        if (t == g_tokens.end())
            return false;
        stream_id = t->second.first;
        key_digest = t->second.second;
    }
    if (store_use_viewer_key(key_digest, stream_id, wall_now(), relay_session(stream_id)) != KeyState::Open)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_live.find(stream_id);
    if (it == g_live.end() || it->second.mountpoint == 0 || !g_tokens.count(token))
        return false;
    grant.mountpoint = it->second.mountpoint;
    grant.pin = it->second.pin;
    grant.room = it->second.room;
    grant.room_pin = it->second.room_pin;
    return true;
}
