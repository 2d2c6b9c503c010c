// The service's side of Janus, through its admin API on loopback: tokens
// stored for the pages that are about to use Janus' HTTP API, the streaming
// mountpoints the live streams are relayed into, and the audio rooms of the
// sessions with PC voice.
#include "service/janus.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <regex>

#include "service/secrets.h"

namespace {

const char kStreaming[] = "janus.plugin.streaming";
const char kAudioBridge[] = "janus.plugin.audiobridge";

std::mutex g_mutex;
std::string g_origin;  // http://127.0.0.1:port
std::string g_path;    // /admin
std::string g_secret;

// One admin request; the reply's JSON, or null when Janus did not answer
// with success.
nlohmann::json call(nlohmann::json request)
{
    std::string origin, path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        origin = g_origin;
        path = g_path;
        request["admin_secret"] = g_secret;
    }
    request["transaction"] = random_token().substr(0, 16);
    httplib::Client client(origin);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(5, 0);
    auto res = client.Post(path.c_str(), request.dump(), "application/json");
    if (!res || res->status != 200)
        return nullptr;
    nlohmann::json reply = nlohmann::json::parse(res->body, nullptr, false);
    if (!reply.is_object() || reply.value("janus", "") != "success")
        return nullptr;
    return reply;
}

nlohmann::json plugin(const char* name, const nlohmann::json& request)
{
    nlohmann::json body = request;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        body["admin_key"] = g_secret;
    }
    return call({{"janus", "message_plugin"}, {"plugin", name}, {"request", body}});
}

}  // namespace

bool janus_setup(const std::string& admin_url, const std::string& secret_file, std::string& error)
{
    static const std::regex url(R"((http://127\.0\.0\.1:[0-9]{1,5})(/[A-Za-z0-9/]+))");
    std::smatch m;
    if (!std::regex_match(admin_url, m, url)) {
        error = "Janus 管理接口应为 http://127.0.0.1:端口/路径: " + admin_url;
        return false;
    }
    std::ifstream in(secret_file);
    std::string secret;
    std::getline(in, secret);
    if (!std::regex_match(secret, std::regex("[0-9a-f]{64}"))) {
        error = "无法读取 Janus 管理密钥: " + secret_file;
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_origin = m[1];
    g_path = m[2];
    g_secret = secret;
    return true;
}

bool janus_enabled()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_origin.empty();
}

bool janus_add_token(const std::string& token)
{
    return !call({{"janus", "add_token"}, {"token", token}, {"plugins", {kStreaming, kAudioBridge}}}).is_null();
}

void janus_remove_token(const std::string& token)
{
    call({{"janus", "remove_token"}, {"token", token}});
}

bool janus_create_mountpoint(uint64_t id, const std::string& pin, int& rtp_port)
{
    const nlohmann::json reply = plugin(kStreaming, {{"request", "create"},
                                                     {"type", "rtp"},
                                                     {"id", id},
                                                     {"pin", pin},
                                                     {"media",
                                                      {{{"type", "video"},
                                                        {"mid", "v"},
                                                        {"port", 0},
                                                        {"pt", 96},
                                                        {"codec", "h264"},
                                                        {"fmtp", "profile-level-id=42e01f;packetization-mode=1"}}}}});
    if (reply.is_null())
        return false;
    const nlohmann::json& ports = reply["response"]["stream"]["ports"];
    if (!ports.is_array() || ports.empty() || !ports[0]["port"].is_number_integer())
        return false;
    rtp_port = ports[0]["port"].get<int>();
    return rtp_port > 0;
}

void janus_destroy_mountpoint(uint64_t id)
{
    plugin(kStreaming, {{"request", "destroy"}, {"id", id}});
}

bool janus_create_room(uint64_t id, const std::string& pin)
{
    const nlohmann::json reply = plugin(
        kAudioBridge, {{"request", "create"}, {"room", id}, {"pin", pin}, {"sampling_rate", 48000}, {"record", false}});
    return !reply.is_null() && reply["response"].value("audiobridge", "") == "created";
}

void janus_destroy_room(uint64_t id)
{
    plugin(kAudioBridge, {{"request", "destroy"}, {"room", id}});
}
