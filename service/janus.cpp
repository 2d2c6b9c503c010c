// The service's side of Janus: the admin API on loopback for tokens,
// sessions, mountpoints and audio rooms, and the public API for the gate.
// Mountpoints and rooms are private and carry a secret derived from the
// admin secret and their id, so that the service can remove any it ever
// made, also after a restart, and nobody else can change them.
#include "service/janus.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <regex>
#include <vector>

#include "service/secrets.h"

namespace {

// Sends JSON requests to Janus over HTTP and reduces the replies to booleans, ids and ports. Admin
// requests go through call, which adds the secret and a transaction; requests to a plugin pass
// through plugin first, which wraps them in a message. janus_post uses the public API and hands
// status and body back unjudged. janus_setup has to succeed before anything is sent: until then
// the origins are empty and requests fail without a connection. A mutex guards the settings, which
// are copied out before the network is used.
const char kStreaming[] = "janus.plugin.streaming";
const char kAudioBridge[] = "janus.plugin.audiobridge";
// The engine's H.264: Constrained Baseline at level 4.0, which a screen of up
// to 1920 × 1080 at 15 frames a second needs (3.1 stops at 1280 × 720).
const char kVideoFormat[] = "profile-level-id=42e028;packetization-mode=1";

// Guards the five settings below. It is not recursive, so secret, call and the other functions
// that take it must not be entered while it is held.
std::mutex g_mutex;
std::string g_admin_origin;  // http://127.0.0.1:port
std::string g_admin_path;    // /admin
std::string g_api_origin;
std::string g_api_path;  // /janus
std::string g_secret;

std::string secret()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_secret;
}

// The secret of one mountpoint or room.
std::string object_secret(const char* kind, uint64_t id)
{
    // The kind is part of the text, so mountpoint 7 and room 7 have different inputs. Creating and
    // destroying must use the same kind word, or the secrets would not match.
    return token_digest(secret() + ":" + kind + ":" + std::to_string(id));
}

// True means that an HTTP reply came, whatever its status; on false, `status` and `reply` are left
// untouched. The client lives for one request, so threads share no connection.
bool post(const std::string& origin, const std::string& path, const std::string& body, int& status, std::string& reply)
{
    httplib::Client client(origin);
    // The caller's thread waits during the request; these limits, in seconds, bound the wait for a
    // connection and for data.
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(5, 0);
    auto res = client.Post(path.c_str(), body, "application/json");
    if (!res)
        return false;
    status = res->status;
    reply = res->body;
    return true;
}

// One admin request; the reply's JSON, or null when Janus did not answer
// with success.
nlohmann::json call(nlohmann::json request)
{
    std::string origin, path;
    {
        // Held only while copying: the request may take seconds, and other threads need the
        // settings meanwhile.
        std::lock_guard<std::mutex> lock(g_mutex);
        origin = g_admin_origin;
        path = g_admin_path;
        request["admin_secret"] = g_secret;
    }
    request["transaction"] = random_token().substr(0, 16);
    int status = 0;
    std::string body;
    if (origin.empty() || !post(origin, path, request.dump(), status, body) || status != 200)
        return nullptr;
    // With exceptions turned off, broken JSON gives a discarded value, which the object test below
    // refuses.
    nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object() || reply.value("janus", "") != "success")
        return nullptr;
    return reply;
}

// The admin secret serves here as the plugin's key as well. A result that is not null only says
// that the admin API accepted the message; the plugin's own verdict lies under "response".
nlohmann::json plugin(const char* name, nlohmann::json request)
{
    request["admin_key"] = secret();
    return call({{"janus", "message_plugin"}, {"plugin", name}, {"request", request}});
}

// The ids a plugin's list names, under `list_key`, each as `id_key`.
// The ids a plugin's list names, each under `id_key`; false when Janus did
// not answer.
bool listed(const char* name, const char* id_key, std::vector<uint64_t>& ids)
{
    const nlohmann::json reply = plugin(name, {{"request", "list"}});
    const nlohmann::json& list = json_field(json_field(reply, "response"), "list");
    if (!list.is_array())
        return false;
    // Entries without an unsigned id are skipped. Ids are appended, and `ids` is not cleared
    // first.
    for (const nlohmann::json& item : list)
        if (json_field(item, id_key).is_number_unsigned())
            ids.push_back(json_field(item, id_key).get<uint64_t>());
    return true;
}

}  // namespace

// Returns a reference into `value` or to a shared null, so `value` has to outlive its use. As null
// is accepted too, calls can be nested along a path without testing each step.
const nlohmann::json& json_field(const nlohmann::json& value, const char* key)
{
    static const nlohmann::json none;
    if (!value.is_object())
        return none;
    auto it = value.find(key);
    return it == value.end() ? none : *it;
}

// Settings are stored only after all checks pass, so a failed call leaves the earlier ones in
// place.
bool janus_setup(const std::string& admin_url, const std::string& api_url, const std::string& secret_file,
                 std::string& error)
{
    // The two groups split the address into the origin, up to the port, and the path, such as
    // "/admin".
    static const std::regex url(R"((http://127\.0\.0\.1:[0-9]{1,5})(/[A-Za-z0-9/]+))");
    std::smatch admin, api;
    if (!std::regex_match(admin_url, admin, url) || !std::regex_match(api_url, api, url)) {
        error = "Janus 接口应为 http://127.0.0.1:端口/路径: " + admin_url + " " + api_url;
        return false;
    }
    // Only the first line is read. A file that cannot be opened leaves the text empty, which fails
    // the same check.
    std::ifstream in(secret_file);
    std::string text;
    std::getline(in, text);
    if (!std::regex_match(text, std::regex("[0-9a-f]{64}"))) {
        error = "无法读取 Janus 管理密钥: " + secret_file;
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_admin_origin = admin[1];
    g_admin_path = admin[2];
    g_api_origin = api[1];
    g_api_path = api[2];
    g_secret = text;
    return true;
}

bool janus_enabled()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_admin_origin.empty();
}

// Works from what Janus lists, not from any record of its own. When a list cannot be had, its loop
// runs over nothing and the next kind is still tried.
void janus_clear()
{
    const nlohmann::json tokens = call({{"janus", "list_tokens"}});
    // `tokens` is a named variable because the loop walks through references into it.
    for (const nlohmann::json& t : json_field(json_field(tokens, "data"), "tokens"))
        if (json_field(t, "token").is_string())
            janus_remove_token(json_field(t, "token").get<std::string>());
    const nlohmann::json sessions = call({{"janus", "list_sessions"}});
    for (const nlohmann::json& s : json_field(sessions, "sessions"))
        if (s.is_number_unsigned())
            janus_destroy_session(s.get<uint64_t>());
    std::vector<uint64_t> mountpoints, rooms;
    listed(kStreaming, "id", mountpoints);
    listed(kAudioBridge, "room", rooms);
    for (uint64_t id : mountpoints)
        janus_destroy_mountpoint(id);
    for (uint64_t id : rooms)
        janus_destroy_room(id);
}

bool janus_add_token(const std::string& token)
{
    return !call({{"janus", "add_token"}, {"token", token}, {"plugins", {kStreaming, kAudioBridge}}}).is_null();
}

// The outcome is dropped, as with the destroy functions: callers are not told of a failure.
void janus_remove_token(const std::string& token)
{
    call({{"janus", "remove_token"}, {"token", token}});
}

void janus_destroy_session(uint64_t session)
{
    call({{"janus", "destroy_session"}, {"session_id", session}});
}

bool janus_create_mountpoint(uint64_t id, const std::string& pin, int& rtp_port)
{
    // Its RTP input takes packets sent to loopback only: the relay's copy
    // sends there, and nothing from the network may feed a customer's
    // picture.
    const nlohmann::json video = {{"type", "video"}, {"mid", "v"},      {"port", 0},           {"iface", "127.0.0.1"},
                                  {"pt", 96},        {"codec", "h264"}, {"fmtp", kVideoFormat}};
    const nlohmann::json reply = plugin(kStreaming, {{"request", "create"},
                                                     {"type", "rtp"},
                                                     {"id", id},
                                                     {"pin", pin},
                                                     {"secret", object_secret("mountpoint", id)},
                                                     {"is_private", true},
                                                     {"media", nlohmann::json::array({video})}});
    if (reply.is_null())
        return false;
    const nlohmann::json& ports = json_field(json_field(json_field(reply, "response"), "stream"), "ports");
    if (!ports.is_array() || ports.empty() || !json_field(ports[0], "port").is_number_integer())
        return false;
    rtp_port = json_field(ports[0], "port").get<int>();
    return rtp_port > 0;
}

// Appends to `ids`; an empty list from Janus still counts as an answer.
bool janus_mountpoints(std::vector<uint64_t>& ids)
{
    return listed(kStreaming, "id", ids);
}

void janus_destroy_mountpoint(uint64_t id)
{
    plugin(kStreaming, {{"request", "destroy"}, {"id", id}, {"secret", object_secret("mountpoint", id)}});
}

bool janus_create_room(uint64_t id, const std::string& pin)
{
    const nlohmann::json reply = plugin(kAudioBridge, {{"request", "create"},
                                                       {"room", id},
                                                       {"pin", pin},
                                                       {"secret", object_secret("room", id)},
                                                       {"is_private", true},
                                                       {"sampling_rate", 48000},
                                                       {"record", false}});
    // The plugin can refuse inside a successful admin reply, so its own word is checked. A missing
    // answer reads as null and compares unequal.
    return json_field(json_field(reply, "response"), "audiobridge") == "created";
}

void janus_destroy_room(uint64_t id)
{
    plugin(kAudioBridge, {{"request", "destroy"}, {"room", id}, {"secret", object_secret("room", id)}});
}

// `path` is appended unchanged, so the caller has to supply the leading slash and checked ids.
bool janus_post(const std::string& path, const std::string& body, int& status, std::string& reply)
{
    std::string origin, base;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        origin = g_api_origin;
        base = g_api_path;
    }
    return !origin.empty() && post(origin, base + path, body, status, reply);
}
