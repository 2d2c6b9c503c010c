// The gate in front of Janus' public API: the only way a browser reaches
// Janus. A request passes only when it is one the live pages send, made
// with a token the service handed out, on a session and handle made with
// that same token, and aimed at that token's own mountpoint and room; it is
// then sent on rebuilt from the fields allowed, with the pins added here.
// Everything else (listing, inspecting, changing, recording, forwarding,
// other plugins, server information) is refused before Janus sees it.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// What one token may use: its stream's mountpoint and, with PC voice, its room.
struct Grant {
    uint64_t mountpoint = 0;
    std::string pin;
    uint64_t room = 0;  // 0: none
    std::string room_pin;
};
// Tells what a token grants, false for a token that is not (or no longer)
// handed out. The relay's by default; tests put their own.
using GrantLookup = bool (*)(const std::string& token, Grant& grant);
void gate_set_grants(GrantLookup lookup);

// Bounds per token and per session: sessions a token may hold (a create
// counts from the moment it is sent), and requests the gate has sent to
// Janus and not yet had answered, per token and in all (beyond either, a
// request is answered 429 at once).
extern const int kGateSessionsPerToken;
extern const int kGateRequestsPerToken;
extern const int kGateRequests;

struct GateAnswer {
    int status = 403;
    std::string body;      // JSON
    std::string redirect;  // for a long poll: where nginx sends it
};
// POST /janus[/<session>[/<handle>]] (`session` and `handle` "" when absent).
GateAnswer gate_post(const std::string& session, const std::string& handle, const std::string& body, long long now);
// GET /janus/<session>?rid=…&maxev=…&token=…, the event long poll.
GateAnswer gate_poll(const std::string& session, const std::string& token, const std::string& rid,
                     const std::string& maxev, long long now);

// A token ended: its sessions are destroyed in Janus and forgotten here.
void gate_end_token(const std::string& token);
// Forgets sessions Janus has timed out (idle longer than its timeout).
void gate_sweep(long long now);

// A plugin message a page may send, rebuilt as Janus gets it (`out`), or
// false. `jsep` says whether the request carries one.
bool gate_plugin_message(const std::string& plugin, const nlohmann::json& body, bool jsep, const Grant& grant,
                         nlohmann::json& out);
