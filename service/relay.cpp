// The WebRTC relay of the live streams: while a stream is being published to
// the ingest, a Janus mountpoint for it and an ffmpeg that copies its video,
// without re-encoding, from the ingest (RTMP) into the mountpoint (RTP).
#include "service/relay.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "service/janus.h"
#include "service/secrets.h"

extern char** environ;

namespace {

struct Relay {
    uint64_t mountpoint = 0;
    std::string pin;
    uint64_t room = 0;  // 0 until PC voice asks for one
    std::string room_pin;
    pid_t copy = -1;
    std::vector<std::string> tokens;
};

std::mutex g_mutex;
std::string g_rtmp_base;
std::map<std::string, Relay> g_relays;

// The copy: the stream as the ingest plays it, video only, repacketised as
// RTP for Janus. Run directly, never through a shell.
pid_t start_copy(const std::string& source, int port)
{
    // The stream keeps its parameter sets out of band (FLV); a browser
    // joining at any keyframe needs them in band, before each one.
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-rw_timeout",
                                     "15000000",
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
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Its standard output would be the session description, which Janus
    // does not need; errors go to the service's log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Asks the copy to end and reaps it on a thread of its own, so that no
// answer to the ingest waits for it; one that lingers is killed.
void end_copy(pid_t copy)
{
    kill(copy, SIGTERM);
    std::thread([copy] {
        for (int i = 0; i < 30; ++i) {
            if (waitpid(copy, nullptr, WNOHANG) != 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(copy, SIGKILL);
        waitpid(copy, nullptr, 0);
    }).detach();
}

void end(Relay& relay)
{
    if (relay.copy > 0)
        end_copy(relay.copy);
    janus_destroy_mountpoint(relay.mountpoint);
    if (relay.room != 0)
        janus_destroy_room(relay.room);
    for (const std::string& token : relay.tokens)
        janus_remove_token(token);
}

// A random id that JavaScript numbers hold exactly (below 2^53).
uint64_t random_id()
{
    const std::string hex = random_token().substr(0, 13);
    return std::stoull(hex, nullptr, 16) & ((uint64_t(1) << 52) - 1);
}

}  // namespace

void relay_setup(const std::string& rtmp_base)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_rtmp_base = rtmp_base;
}

void relay_start(const std::string& stream_id)
{
    if (!janus_enabled())
        return;
    relay_stop(stream_id);  // a publish that ended without word
    Relay relay;
    relay.mountpoint = random_id();
    relay.pin = random_token().substr(0, 32);
    int port = 0;
    if (!janus_create_mountpoint(relay.mountpoint, relay.pin, port))
        return;
    std::string source;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        source = g_rtmp_base + "/" + stream_id;
    }
    relay.copy = start_copy(source, port);
    if (relay.copy < 0) {
        janus_destroy_mountpoint(relay.mountpoint);
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_relays[stream_id] = relay;
}

void relay_stop(const std::string& stream_id)
{
    Relay relay;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_relays.find(stream_id);
        if (it == g_relays.end())
            return;
        relay = it->second;
        g_relays.erase(it);
    }
    end(relay);
}

void relay_stop_all()
{
    std::map<std::string, Relay> relays;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        relays.swap(g_relays);
    }
    for (auto& entry : relays)
        end(entry.second);
}

bool relay_ticket(const std::string& stream_id, bool open_voice, Ticket& ticket)
{
    uint64_t new_room = 0;
    std::string new_room_pin;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_relays.find(stream_id);
        if (it == g_relays.end())
            return false;
        ticket.mountpoint = it->second.mountpoint;
        ticket.pin = it->second.pin;
        if (open_voice && it->second.room == 0) {
            new_room = random_id();
            new_room_pin = random_token().substr(0, 32);
        }
    }
    if (new_room != 0 && !janus_create_room(new_room, new_room_pin))
        new_room = 0;
    ticket.token = random_token();
    const bool stored = janus_add_token(ticket.token);
    // Recorded under the lock; Janus is told what did not fit only after it.
    bool room_unused = false, kept = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_relays.find(stream_id);
        const bool same = it != g_relays.end() && it->second.mountpoint == ticket.mountpoint;
        if (new_room != 0 && same && it->second.room == 0) {
            it->second.room = new_room;
            it->second.room_pin = new_room_pin;
        } else {
            room_unused = new_room != 0;  // another page made one first, or the stream ended
        }
        if (same && stored) {
            it->second.tokens.push_back(ticket.token);
            ticket.room = it->second.room;
            ticket.room_pin = it->second.room_pin;
            kept = true;
        }
    }
    if (room_unused)
        janus_destroy_room(new_room);
    if (stored && !kept)
        janus_remove_token(ticket.token);
    return kept;
}
