// The pages of a remote design session's live stream: the designer's live
// voice page, which confirms the stream and whether PC voice is on, and the
// customer's viewer page. Both play the session's HLS stream, relayed from
// the local ingest so that the pages need nothing but the service itself.
#include "service/live.h"

#include <httplib.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "protocol/protocol.h"
#include "service/html.h"

namespace {

// A segment is two seconds of screen video; anything far larger is not one.
const size_t kMaxHlsFile = 32 * 1024 * 1024;

// Set by live_setup once it has passed the origin check, and read by hls_file for each request it
// relays.
std::string g_hls_origin;
// Doubles as the switch for the whole player: while it is empty, pages show a notice instead of a
// video, keep the plain page policy, and the file and script routes are not registered.
std::string g_hls_script;   // hls.js, from npm
std::string g_live_script;  // our player on top of it

// False for a file that can't be opened (the constructor leaves `in` failed) and for an empty one.
// `text` is overwritten in either case.
bool read_whole(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return in.good() && !text.empty();
}

// The stream's player, or a notice when the service runs without one.
std::string player(const std::string& id)
{
    if (g_hls_script.empty())
        return "<p class=\"error\">本服务没有配置直播播放器。</p>";
    // The playlist address built here has to match the route that leads to hls_file. `id` is
    // escaped here, so callers pass it raw.
    return "<video id=\"live\" class=\"live\" data-src=\"/live/hls/" + html_escape(id) +
           ".m3u8\" muted autoplay playsinline controls></video>\n"
           "<p id=\"live-status\" class=\"hint\">正在连接直播…</p>\n"
           "<script src=\"/static/hls.min.js\"></script><script src=\"/static/live.js\"></script>";
}

void send_live_page(httplib::Response& res, const std::string& title, const std::string& body)
{
    // The player's policy is used only when the page really carries the player's scripts.
    send_page(res, 200, page_frame(title, body), g_hls_script.empty() ? kPagePolicy : kPlayerPagePolicy);
}

void refuse_link(httplib::Response& res)
{
    send_page(res, 400, notice_page("链接无效", "直播页面的链接参数不正确。"));
}

void designer_page(const httplib::Request& req, httplib::Response& res)
{
    // An absent parameter reads as "", so "no voice field" and "an empty voice field" are both
    // accepted below and shown as voice off.
    const std::string voice = req.get_param_value(protocol::kVoiceKey);
    // The last test refuses unknown parameters: with a voice field exactly two are allowed,
    // without one exactly one, so the stream field plus `x=1` makes 2 against 1 and is refused.
    if (req.get_param_value_count(protocol::kStreamKey) != 1 ||
        !protocol::valid_stream_id(req.get_param_value(protocol::kStreamKey)) ||
        req.get_param_value_count(protocol::kVoiceKey) > 1 ||
        (voice != "" && voice != "0" && voice != protocol::kVoiceOn) ||
        req.params.size() != 1 + req.get_param_value_count(protocol::kVoiceKey)) {
        refuse_link(res);
        return;
    }
    const std::string id = html_escape(req.get_param_value(protocol::kStreamKey));
    send_live_page(res, "远程设计直播",
                   "<h1>远程设计直播</h1>\n<div class=\"profile\"><span>直播编号：" + id + "</span><span>电脑语音：" +
                       (voice == protocol::kVoiceOn ? "已开启" : "未开启") + "</span></div>\n" +
                       player(req.get_param_value(protocol::kStreamKey)) +
                       "\n<p>直播进行中时请保持本页打开。客户可在<a href=\"/live/watch?" + protocol::kStreamKey + "=" +
                       id + "\">观看页面</a>收看。</p>");
}

void viewer_page(const httplib::Request& req, httplib::Response& res)
{
    if (req.params.size() != 1 || req.get_param_value_count(protocol::kStreamKey) != 1 ||
        !protocol::valid_stream_id(req.get_param_value(protocol::kStreamKey))) {
        refuse_link(res);
        return;
    }
    send_live_page(res, "设计直播",
                   "<h1>设计直播</h1>\n" + player(req.get_param_value(protocol::kStreamKey)) +
                       "\n<p class=\"hint\">设计师开始远程设计后，画面会自动出现。</p>");
}

// /live/hls/<id>.m3u8 and /live/hls/<id>-<n>.ts from the ingest's /hls/. A
// name that holds no stream identifier is not found, like any unknown path.
void hls_file(const httplib::Request& req, httplib::Response& res)
{
    // The route takes anything without a slash as the name, so this check must come before the
    // name is put into the ingest's path.
    if (!protocol::valid_stream_id(std::string(req.matches[1]))) {
        res.status = 404;
        return;
    }
    const bool playlist = req.matches[2] == ".m3u8";
    httplib::Client ingest(g_hls_origin);
    ingest.set_connection_timeout(2, 0);
    ingest.set_read_timeout(5, 0);
    std::string body;
    // The body is gathered in memory, and returning false past the limit aborts the transfer.
    // `reply` is then empty, so an oversized file ends as a 502 below, never as a truncated 200.
    auto reply = ingest.Get(("/hls/" + std::string(req.matches[1]) + std::string(req.matches[2])).c_str(),
                            [&body](const char* data, size_t length) {
                                body.append(data, length);
                                return body.size() <= kMaxHlsFile;
                            });
    if (reply && reply->status == 404) {
        send_page(res, 404, notice_page("直播未开始", "这个直播还没有开始或已经结束。"));
    } else if (!reply || reply->status != 200) {
        send_page(res, 502, notice_page("直播源不可用", "暂时无法取得直播画面，请稍后再试。"));
    } else {
        // A playlist keeps changing under the same name while the stream runs, so a stored copy
        // would go stale.
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(body, playlist ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }
}

void send_script(httplib::Response& res, const std::string& script)
{
    // Unlike the stream's files, a script may be kept by the browser, but must be checked with the
    // service before reuse.
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(script, "text/javascript; charset=utf-8");
}

}  // namespace

bool live_setup(const std::string& web_folder, const std::string& hls_origin, std::string& error)
{
    static const std::regex origin(R"(http://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:]+\])(:[0-9]{1,5})?)");
    if (!std::regex_match(hls_origin, origin)) {
        error = "HLS 来源应为 http://主机:端口: " + hls_origin;
        return false;
    }
    g_hls_origin = hls_origin;
    g_hls_script.clear();
    g_live_script.clear();
    // Running without a player is a valid setup, though the origin must be well formed even then.
    if (web_folder.empty())
        return true;
    if (!read_whole(web_folder + "/hls.min.js", g_hls_script) || !read_whole(web_folder + "/live.js", g_live_script)) {
        // Clearing this one is enough to turn the player off, since nothing else tests
        // g_live_script.
        g_hls_script.clear();
        error = "播放器目录中缺少 hls.min.js 或 live.js: " + web_folder;
        return false;
    }
    return true;
}

// Call it after live_setup: whether the player's routes exist is decided here once, from the
// scripts loaded by then.
void add_live_routes(httplib::Server& server)
{
    server.Get(protocol::kLiveVoicePath, designer_page);
    server.Get("/live/watch", viewer_page);
    if (g_hls_script.empty())
        return;
    // For `<id>-12.ts` the first group is `<id>` and the second `-12.ts`; hls_file joins them
    // again for the ingest.
    server.Get(R"(/live/hls/([^/]+)(\.m3u8|-[0-9]{1,9}\.ts))", hls_file);
    server.Get("/static/hls.min.js",
               [](const httplib::Request&, httplib::Response& res) { send_script(res, g_hls_script); });
    server.Get("/static/live.js",
               [](const httplib::Request&, httplib::Response& res) { send_script(res, g_live_script); });
}
