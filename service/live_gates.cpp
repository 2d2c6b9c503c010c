// The live streams' gates: nginx's key check, the ingest's publish check
// and its end, the pages' WebRTC tickets and the gate in front of Janus'
// public API.
#include "service/live_gates.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

#include "protocol/protocol.h"
#include "service/address.h"
#include "service/input.h"
#include "service/janus.h"
#include "service/janus_gate.h"
#include "service/relay.h"
#include "service/secrets.h"
#include "service/sign_in.h"
#include "service/store.h"

namespace {

const char kKeyKey[] = "key";

std::string g_secret;

// A callback under the secret path, from a loopback peer that did not come
// through nginx's public side.
bool from_caller(const httplib::Request& req)
{
    return !g_secret.empty() && same_token(req.matches[1], g_secret) && is_loopback_address(req.remote_addr) &&
           !req.has_header(kClientAddressHeader);
}

// Whether a viewer key lets its holder fetch this stream's files; nginx
// asks before relaying each one (the original address in X-Original-URI).
// nginx passes a 401 on as it is: the page then knows the stream is not
// live (for this link: its session may be over), where 403 means the link
// itself opens nothing.
void key_check(const httplib::Request& req, httplib::Response& res)
{
    static const std::regex relayed(R"(/live/hls/([0-9a-f]{64})/([^/?]+)(\.m3u8|-[0-9]{1,9}\.ts))");
    std::smatch m;
    const std::string uri = req.get_header_value("X-Original-URI");
    res.status = 403;
    if (!from_caller(req) || !std::regex_match(uri, m, relayed))
        return;
    switch (viewer_may_fetch(m[1], m[2])) {
    case Fetch::Open: res.status = 204; return;
    case Fetch::NotLive:
    case Fetch::Ended: res.status = 401; return;
    case Fetch::Refused: return;
    }
}

// The ingest asks before it takes a stream (on_publish): the stream must be
// that of an account whose panel signed in from the publisher's address
// within the last 12 hours, and not live already. It says when a publish
// ended (on_publish_done), by the client id it gave the publish.
void publish_check(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.get_param_value("name");
    const std::string call = req.get_param_value("call");
    const std::string client = req.get_param_value("clientid");
    static const std::regex number("[0-9]{1,20}");
    res.status = 403;
    if (!from_caller(req) || !protocol::valid_stream_id(id) || !std::regex_match(client, number))
        return;
    if (call == "publish_done") {
        relay_publish_done(id, client);
        res.status = 204;
        return;
    }
    const std::string phone = protocol::phone_for_stream_id(id);
    if (call == "publish" && !phone.empty() && is_phone(phone) &&
        store_signed_in_from(phone, address_key(req.get_param_value("addr")), wall_now() - kSessionSeconds) ==
            Lookup::Found &&
        relay_publish(id, client))
        res.status = 204;
}

// What a page with a viewer key needs to watch the stream over WebRTC, and
// to talk when the session has PC voice: the key's Janus token, the
// mountpoint and the room (the pins stay here: the gate adds them). 404
// while the stream is not live (the page waits for it), 503 while it is
// live without a relay (no Janus): the page plays HLS; 410 once the session
// the key belonged to is over (the page says the stream ended); 403 when the
// key opens nothing (replaced by the designer, or never valid). Only the designer's own key, whose browser
// session is still signed in, may open the audio room.
void webrtc_ticket(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.get_param_value(protocol::kStreamKey);
    const std::string key = req.get_param_value(kKeyKey);
    const size_t voice_fields = req.get_param_value_count(protocol::kVoiceKey);
    const bool open_voice = req.get_param_value(protocol::kVoiceKey) == protocol::kVoiceOn;
    res.set_header("Cache-Control", "no-store");
    res.status = 403;
    res.set_content("{}", "application/json");
    if (req.params.size() != 2 + voice_fields || voice_fields > 1 || (voice_fields == 1 && !open_voice) ||
        !protocol::valid_stream_id(id) || !is_token(key))
        return;
    bool designer = false;
    switch (store_use_viewer_key(token_digest(key), id, wall_now(), relay_session(id), &designer)) {
    case KeyState::Waiting: res.status = 404; return;
    case KeyState::Ended: res.status = 410; return;
    case KeyState::Failed: res.status = 503; return;
    case KeyState::Replaced:
    case KeyState::Missing: return;
    case KeyState::Open: break;
    }
    if (open_voice && !designer)
        return;
    Ticket ticket;
    switch (relay_ticket(id, token_digest(key), open_voice, ticket)) {
    case TicketResult::NotLive: res.status = 404; return;
    case TicketResult::NoRelay: res.status = 503; return;
    case TicketResult::TooOften: res.status = 429; return;
    case TicketResult::Failed: res.status = 503; return;
    case TicketResult::Issued: break;
    }
    nlohmann::json reply = {{"token", ticket.token}, {"mountpoint", ticket.mountpoint}};
    if (ticket.room != 0)
        reply["room"] = ticket.room;
    res.status = 200;
    res.set_content(reply.dump(), "application/json");
}

void send_gate_answer(httplib::Response& res, const GateAnswer& answer)
{
    res.set_header("Cache-Control", "no-store");
    res.status = answer.status;
    if (!answer.redirect.empty()) {
        // nginx carries the long poll on to Janus itself, so that no thread
        // of the service waits with it.
        res.set_header("X-Accel-Redirect", answer.redirect);
        return;
    }
    res.set_content(answer.body, "application/json");
}

void janus_request(const httplib::Request& req, httplib::Response& res)
{
    send_gate_answer(res, gate_post(req.matches[1], req.matches[2], req.body, steady_now()));
}

void janus_poll(const httplib::Request& req, httplib::Response& res)
{
    if (req.get_param_value_count("token") != 1 || req.get_param_value_count("rid") > 1 ||
        req.get_param_value_count("maxev") > 1) {
        res.status = 403;
        return;
    }
    send_gate_answer(res, gate_poll(req.matches[1], req.get_param_value("token"), req.get_param_value("rid"),
                                    req.get_param_value("maxev"), steady_now()));
}

}  // namespace

Fetch viewer_may_fetch(const std::string& key, const std::string& stream_id)
{
    if (!is_token(key) || !protocol::valid_stream_id(stream_id))
        return Fetch::Refused;
    switch (store_use_viewer_key(token_digest(key), stream_id, wall_now(), relay_session(stream_id))) {
    case KeyState::Open: return Fetch::Open;
    case KeyState::Waiting: return Fetch::NotLive;
    case KeyState::Ended: return Fetch::Ended;
    case KeyState::Replaced:
    case KeyState::Missing:
    case KeyState::Failed: return Fetch::Refused;
    }
    return Fetch::Refused;
}

bool live_gates_setup(const std::string& secret_file, std::string& error)
{
    g_secret.clear();
    if (secret_file.empty())
        return true;
    std::ifstream in(secret_file);
    std::getline(in, g_secret);
    if (!is_token(g_secret)) {
        g_secret.clear();
        error = "无法读取回调密钥: " + secret_file;
        return false;
    }
    return true;
}

void add_live_gates(httplib::Server& server)
{
    server.Get(R"(/live/key/([0-9a-f]{64}))", key_check);
    server.Post(R"(/live/publish/([0-9a-f]{64}))", publish_check);
    server.Get("/live/webrtc", webrtc_ticket);
    if (!janus_enabled())
        return;
    server.Post(R"(/janus(?:/([0-9]{1,20})(?:/([0-9]{1,20}))?)?)", janus_request);
    server.Get(R"(/janus/([0-9]{1,20}))", janus_poll);
}
