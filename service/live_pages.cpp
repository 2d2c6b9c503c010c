// The pages of a remote design session's live stream: the designer's live
// voice page, which signs the designer in, confirms the stream and whether
// PC voice is on, and shows the customer's link with its viewer key; and the
// customer's viewer page, open only with a valid key. Both play the
// session's stream: over WebRTC through the gate to Janus when the stream
// has a relay, else its HLS files from the ingest.
#include "service/live_pages.h"

#include <httplib.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "protocol/protocol.h"
#include "service/address.h"
#include "service/html.h"
#include "service/input.h"
#include "service/janus.h"
#include "service/live_gates.h"
#include "service/qr.h"
#include "service/secrets.h"
#include "service/sign_in.h"
#include "service/store.h"

namespace {

// A segment is two seconds of screen video; anything far larger is not one.
const size_t kMaxHlsFile = 32 * 1024 * 1024;
const char kSignInCookie[] = "mlcsrf";    // the live sign-in form's token
const char kViewerKeyCookie[] = "mlkey";  // the designer's current viewer key
const char kKeyKey[] = "key";

// The player's scripts, by name: hls.js and webrtc-adapter (from npm),
// Janus' client (from Debian) and our player on top of them.
const char* const kScripts[] = {"hls.min.js", "adapter.js", "janus.js", "live.js"};
const char kHlsScript[] = "hls.min.js";

std::string g_hls_origin;
std::map<std::string, std::string> g_scripts;

bool read_whole(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return in.good() && !text.empty();
}

// The stream's player for a viewer key, or a notice when the service runs
// without one. The key is part of the path, so that the playlist's relative
// segment names carry it too.
std::string player(const std::string& id, const std::string& key, bool open_voice = false)
{
    if (g_scripts.empty())
        return "<p class=\"error\">本服务没有配置直播播放器。</p>";
    const std::string query =
        std::string("?") + protocol::kStreamKey + "=" + html_escape(id) + "&amp;" + kKeyKey + "=" + html_escape(key) +
        (open_voice ? std::string("&amp;") + protocol::kVoiceKey + "=" + protocol::kVoiceOn : std::string());
    // hls.js is not among them: the player fetches it only when it needs it.
    std::string scripts;
    for (const char* name : kScripts)
        if (std::string(name) != kHlsScript)
            scripts += "<script src=\"/static/" + std::string(name) + "\"></script>";
    // The picture comes first; the status, the full-screen button and the
    // voice controls sit under it, or over its foot in landscape and full
    // screen. No native controls: the page's own buttons work the same on
    // every phone, and the stream carries no sound of its own.
    return "<div id=\"view\" class=\"view\"><div id=\"stage\" class=\"stage\">"
           "<video id=\"live\" class=\"live\" data-src=\"/live/hls/" +
           html_escape(key) + "/" + html_escape(id) + ".m3u8\"" +
           (janus_enabled() ? " data-webrtc=\"/live/webrtc" + query + "\"" : std::string()) +
           " muted autoplay playsinline></video></div>\n"
           "<div class=\"panel\"><p id=\"live-status\" class=\"status\">正在连接…</p>"
           "<button id=\"fullscreen\" class=\"big\" type=\"button\">全屏</button>\n"
           // Shown once the session's audio room is joined (PC voice): it
           // is heard after one tap, the microphone is asked for only to talk.
           "<div id=\"voice\" class=\"voice\" hidden><audio id=\"voice-audio\"></audio>"
           "<span id=\"voice-state\">正在连接语音…</span>"
           "<button id=\"voice-listen\" class=\"big\" type=\"button\" hidden>开启声音</button>"
           "<button id=\"voice-mic\" class=\"big\" type=\"button\" aria-pressed=\"false\" hidden>我要说话</button>"
           "<meter id=\"voice-level\" min=\"0\" max=\"1\" value=\"0\" title=\"麦克风音量\" hidden></meter>"
           "<span id=\"voice-why\" class=\"hint\" hidden>说话需要允许本页使用麦克风；只收听不需要。</span></div>\n"
           "<p id=\"live-mode\" class=\"hint\"></p></div></div>\n" +
           scripts;
}

void send_live_page(httplib::Response& res, const std::string& title, const std::string& body,
                    const char* body_class = nullptr)
{
    send_page(res, 200, page_frame(title, body, nullptr, body_class),
              g_scripts.empty() ? kPagePolicy : kPlayerPagePolicy);
}

void refuse_link(httplib::Response& res)
{
    send_page(res, 400, notice_page("链接无效", "直播页面的链接参数不正确。"));
}

// The live voice page's own query, checked: the stream identifier and the
// voice flag ("", "0" or "1").
bool read_live_query(const httplib::Request& req, std::string& id, std::string& voice)
{
    id = req.get_param_value(protocol::kStreamKey);
    voice = req.get_param_value(protocol::kVoiceKey);
    return req.get_param_value_count(protocol::kStreamKey) == 1 && protocol::valid_stream_id(id) &&
           req.get_param_value_count(protocol::kVoiceKey) <= 1 && (voice == "" || voice == "0" || voice == "1") &&
           req.params.size() == 1 + req.get_param_value_count(protocol::kVoiceKey);
}

std::string live_address(const std::string& id, const std::string& voice)
{
    return std::string(protocol::kLiveVoicePath) + "?" + protocol::kStreamKey + "=" + id +
           (voice.empty() ? "" : std::string("&") + protocol::kVoiceKey + "=" + voice);
}

// The designer signs in on the page itself when the browser has no session:
// phone and password, with a form token in a cookie and in the form.
void sign_in_form(httplib::Response& res, int status, const std::string& id, const std::string& voice,
                  const std::string& error)
{
    const std::string token = random_token();
    res.set_header("Set-Cookie",
                   std::string(kSignInCookie) + "=" + token + "; Path=/live; HttpOnly; Secure; SameSite=Strict");
    send_page(
        res, status,
        page_frame("远程设计直播", "<h1>远程设计直播</h1>\n" + std::string(error.empty() ? "" : "<p class=\"error\">") +
                                       html_escape(error) + (error.empty() ? "" : "</p>\n") +
                                       "<p>请先登录设计师账号，再把观看链接发给客户。</p>\n"
                                       "<form method=\"post\" action=\"/live/signin\">\n"
                                       "<input type=\"hidden\" name=\"csrf\" value=\"" +
                                       token + "\">\n<input type=\"hidden\" name=\"ds\" value=\"" + html_escape(id) +
                                       "\">\n<input type=\"hidden\" name=\"dsvoice\" value=\"" + html_escape(voice) +
                                       "\">\n"
                                       "<label for=\"phone\">手机号</label>"
                                       "<input id=\"phone\" name=\"phone\" inputmode=\"numeric\" maxlength=\"11\" "
                                       "autocomplete=\"tel\" required>\n"
                                       "<label for=\"password\">密码</label>"
                                       "<input id=\"password\" name=\"password\" type=\"password\" "
                                       "autocomplete=\"current-password\" required>\n"
                                       "<button type=\"submit\">登录</button>\n</form>"));
}

void sign_in_submit(const httplib::Request& req, httplib::Response& res)
{
    std::map<std::string, std::string> form;
    if (!parse_form(req.body, {"csrf", "ds", "dsvoice", "phone", "password"}, form) ||
        !protocol::valid_stream_id(form["ds"]) ||
        (form["dsvoice"] != "" && form["dsvoice"] != "0" && form["dsvoice"] != "1")) {
        refuse_link(res);
        return;
    }
    const std::string& id = form["ds"];
    const std::string& voice = form["dsvoice"];
    if (!same_token(form["csrf"], cookie_value(req.get_header_value("Cookie"), kSignInCookie))) {
        sign_in_form(res, 403, id, voice, "页面已过期，请重新登录。");
        return;
    }
    Account account;
    int wait = 0;
    switch (check_password(form["phone"], form["password"], address_key(client_address(req)), account, wait)) {
    case PasswordCheck::Failed: internal_error_page(res); return;
    case PasswordCheck::Locked: sign_in_form(res, 429, id, voice, wait_message(wait) + "。"); return;
    case PasswordCheck::TooFast: sign_in_form(res, 429, id, voice, kTooFastMessage + std::string("。")); return;
    case PasswordCheck::Busy: sign_in_form(res, 503, id, voice, "服务器繁忙，请稍后再试。"); return;
    case PasswordCheck::Mismatch: sign_in_form(res, 401, id, voice, "手机号或密码错误。"); return;
    case PasswordCheck::Match: break;
    }
    std::string form_token, digest;
    if (!start_browser_session(account, SignedInBy::Password, res, form_token, digest)) {
        internal_error_page(res);
        return;
    }
    res.set_redirect(live_address(id, voice), 303);
}

// The customer's link to the stream, as an address on the host the designer
// reached (the Host header, when it is a plain host name).
std::string viewer_link(const httplib::Request& req, const std::string& id, const std::string& key)
{
    static const std::regex host(R"([A-Za-z0-9.-]+(:[0-9]{1,5})?|\[[0-9A-Fa-f:]+\](:[0-9]{1,5})?)");
    const std::string name = req.get_header_value("Host");
    const std::string path = std::string("/live/watch?") + protocol::kStreamKey + "=" + id + "&" + kKeyKey + "=" + key;
    return std::regex_match(name, host) ? "https://" + name + path : path;
}

// The viewer key the designer's session shows: the one in its cookie while
// it is valid for this stream and session, else a new one.
bool viewer_key_for(const httplib::Request& req, httplib::Response& res, const std::string& id,
                    const std::string& session_digest, std::string& key)
{
    key = cookie_value(req.get_header_value("Cookie"), kViewerKeyCookie);
    if (is_token(key)) {
        const Lookup found = store_find_viewer_key(token_digest(key), id, wall_now(), session_digest);
        if (found != Lookup::Missing)
            return found == Lookup::Found;
    }
    key = random_token();
    if (!store_add_viewer_key(token_digest(key), id, session_digest))
        return false;
    res.set_header("Set-Cookie", std::string(kViewerKeyCookie) + "=" + key + "; Path=/live; Max-Age=" +
                                     std::to_string(kSessionSeconds) + "; HttpOnly; Secure; SameSite=Strict");
    return true;
}

void designer_page(const httplib::Request& req, httplib::Response& res)
{
    std::string id, voice;
    if (!read_live_query(req, id, voice)) {
        refuse_link(res);
        return;
    }
    Account account;
    std::string form_token, session_digest;
    const Lookup session = find_browser_session(req, account, form_token, session_digest);
    if (session == Lookup::Missing) {
        sign_in_form(res, 200, id, voice, "");
        return;
    }
    if (session == Lookup::Failed) {
        internal_error_page(res);
        return;
    }
    if (id != protocol::stream_id_for_phone(account.phone)) {
        send_page(res, 403, notice_page("不是你的直播", "这个直播不属于当前登录的账号。"));
        return;
    }
    std::string key;
    if (!viewer_key_for(req, res, id, session_digest, key)) {
        internal_error_page(res);
        return;
    }
    const std::string link = viewer_link(req, id, key);
    send_live_page(res, "远程设计直播",
                   "<h1>远程设计直播</h1>\n<div class=\"profile\"><span>直播编号：" + html_escape(id) +
                       "</span><span>电脑语音：" + (voice == protocol::kVoiceOn ? "已开启" : "未开启") +
                       "</span></div>\n"
                       // The link is what the designer came for: it comes first,
                       // with its QR code and a button that copies it.
                       "<section class=\"share\">" +
                       qr_svg(link) +
                       "<div><h2>客户观看链接</h2>\n<p>把这个链接发给客户，或让客户用手机扫描二维码：</p>\n"
                       "<p><a id=\"viewer-link\" href=\"" +
                       html_escape(link) + "\" target=\"_blank\" rel=\"noopener\">" + html_escape(link) +
                       "</a></p>\n<button id=\"copy-link\" type=\"button\" data-link=\"" + html_escape(link) +
                       "\">复制链接</button>\n"
                       "<p class=\"hint\">链接在本次登录有效期内（12 小时）有效。直播进行中时请保持本页打开。</p>"
                       "</div></section>\n" +
                       player(id, key, voice == protocol::kVoiceOn));
}

// A customer's link that opens nothing, whatever is wrong with it (cut
// short, mistyped, expired): what to do next.
void invalid_viewer_link(httplib::Response& res, int status)
{
    send_page(res, status, notice_page("观看链接无效", "这个观看链接无效或已过期，请向设计师索取新的链接。"));
}

void viewer_page(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.get_param_value(protocol::kStreamKey);
    const std::string key = req.get_param_value(kKeyKey);
    if (req.params.size() != 2 || req.get_param_value_count(protocol::kStreamKey) != 1 ||
        req.get_param_value_count(kKeyKey) != 1 || !protocol::valid_stream_id(id) || !is_token(key)) {
        invalid_viewer_link(res, 400);
        return;
    }
    switch (store_find_viewer_key(token_digest(key), id, wall_now())) {
    case Lookup::Failed: internal_error_page(res); return;
    case Lookup::Missing: invalid_viewer_link(res, 403); return;
    case Lookup::Found: break;
    }
    // A phone's page: the picture at the top, under a slim bar only.
    send_live_page(res, "设计直播",
                   player(id, key) + "\n<p class=\"hint about\">设计师开始远程设计后，画面会自动出现。"
                                     "双指张开可放大画面，双击恢复。</p>",
                   "watch");
}

void not_live(httplib::Response& res)
{
    send_page(res, 404, notice_page("直播未开始", "这个直播还没有开始或已经结束。"));
}

// /live/hls/<key>/<id>.m3u8 and /live/hls/<key>/<id>-<n>.ts from the
// ingest's /hls/, for a service running without nginx in front. A name that
// holds no stream identifier is not found, like any unknown path.
void hls_file(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.matches[2];
    if (!protocol::valid_stream_id(id)) {
        res.status = 404;
        return;
    }
    switch (viewer_may_fetch(req.matches[1], id)) {
    case Fetch::Refused: send_page(res, 403, notice_page("观看链接无效", "这个观看链接无效或已过期。")); return;
    case Fetch::NotLive: not_live(res); return;
    case Fetch::Open: break;
    }
    const bool playlist = req.matches[3] == ".m3u8";
    httplib::Client ingest(g_hls_origin);
    ingest.set_connection_timeout(2, 0);
    ingest.set_read_timeout(5, 0);
    std::string body;
    auto reply =
        ingest.Get(("/hls/" + id + std::string(req.matches[3])).c_str(), [&body](const char* data, size_t length) {
            body.append(data, length);
            return body.size() <= kMaxHlsFile;
        });
    if (reply && reply->status == 404) {
        not_live(res);
    } else if (!reply || reply->status != 200) {
        send_page(res, 502, notice_page("直播源不可用", "暂时无法取得直播画面，请稍后再试。"));
    } else {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(body, playlist ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }
}

void send_script(httplib::Response& res, const std::string& script)
{
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(script, "text/javascript; charset=utf-8");
}

}  // namespace

bool live_pages_setup(const std::string& web_folder, const std::string& hls_origin, std::string& error)
{
    static const std::regex origin(R"(http://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:]+\])(:[0-9]{1,5})?)");
    if (!std::regex_match(hls_origin, origin)) {
        error = "HLS 来源应为 http://主机:端口: " + hls_origin;
        return false;
    }
    g_hls_origin = hls_origin;
    g_scripts.clear();
    if (web_folder.empty())
        return true;
    for (const char* name : kScripts) {
        if (!read_whole(web_folder + "/" + name, g_scripts[name])) {
            g_scripts.clear();
            error = "播放器目录中缺少 " + std::string(name) + ": " + web_folder;
            return false;
        }
    }
    return true;
}

void add_live_pages(httplib::Server& server)
{
    server.Get(protocol::kLiveVoicePath, designer_page);
    server.Post("/live/signin", sign_in_submit);
    server.Get("/live/watch", viewer_page);
    if (g_scripts.empty())
        return;
    server.Get(R"(/live/hls/([0-9a-f]{64})/([^/]+)(\.m3u8|-[0-9]{1,9}\.ts))", hls_file);
    for (const char* name : kScripts)
        server.Get("/static/" + std::string(name),
                   [name](const httplib::Request&, httplib::Response& res) { send_script(res, g_scripts.at(name)); });
}
