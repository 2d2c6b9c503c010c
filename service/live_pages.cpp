// The pages of a remote design session's live stream: the designer's live
// voice page, which signs the designer in, confirms the stream and whether
// PC voice is on, and shows the customer's link with its viewer key; and the
// customer's viewer page, open only with a valid key. Both play the
// session's stream: over WebRTC through the gate to Janus when the stream
// has a relay, else its HLS files from the ingest.
#include "service/live_pages.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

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
#include "service/relay.h"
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

// A request the browser made from one of the service's own pages, or one a
// person opened directly (the panel's browser launch): never one another
// site sent the designer's browser on. Browsers without Fetch Metadata send
// nothing, and are taken at their word.
bool opened_by_designer(const httplib::Request& req)
{
    if (!req.has_header("Sec-Fetch-Site"))
        return true;
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    return site == "same-origin" || site == "none";
}

// The customer key the designer's browser shows (its cookie) while it still
// opens a session, now or the next one. Otherwise, or with `renew` (which
// ends the old one and its Janus token at once), a new key, when the request
// may make one (`may_make`); "" when it may not. False on a store error.
bool customer_key(const httplib::Request& req, httplib::Response& res, const Account& account, const std::string& id,
                  bool may_make, bool renew, std::string& key)
{
    key = cookie_value(req.get_header_value("Cookie"), kViewerKeyCookie);
    if (is_token(key)) {
        const std::string digest = token_digest(key);
        if (renew) {
            if (!store_end_viewer_key(digest, account.id))
                return false;
            relay_end_key(id, digest);
        } else {
            switch (store_use_viewer_key(digest, id, wall_now(), relay_session(id), nullptr, false)) {
            case KeyState::Open:
            case KeyState::Waiting: return true;
            case KeyState::Failed: return false;
            case KeyState::Ended:
            case KeyState::Replaced:
            case KeyState::Missing: break;
            }
        }
    }
    key.clear();
    if (!may_make)
        return true;
    key = random_token();
    if (!store_add_viewer_key(token_digest(key), id, account.id, wall_now()))
        return false;
    res.set_header("Set-Cookie", std::string(kViewerKeyCookie) + "=" + key + "; Path=/live; Max-Age=" +
                                     std::to_string(kUnusedKeySeconds) + "; HttpOnly; Secure; SameSite=Strict");
    return true;
}

// Whether the request's browser session is signed in to the account whose
// stream `id` is: Found; Missing when it is not signed in at all; Failed
// when the refusal (another account's stream, a store error) has been sent.
Lookup own_stream(const httplib::Request& req, httplib::Response& res, const std::string& id, Account& account,
                  std::string& form_token, std::string& session_digest)
{
    switch (find_browser_session(req, account, form_token, session_digest)) {
    case Lookup::Missing: return Lookup::Missing;
    case Lookup::Failed: internal_error_page(res); return Lookup::Failed;
    case Lookup::Found: break;
    }
    if (id == protocol::stream_id_for_phone(account.phone))
        return Lookup::Found;
    send_page(res, 403, notice_page("不是你的直播", "这个直播不属于当前登录的账号。"));
    return Lookup::Failed;
}

// The link section of the designer's page: the link first, with its QR code
// and a button that copies it. Without a link yet (the page was opened from
// another site), the page's script asks for one.
std::string share_section(const std::string& id, const std::string& form_token, const std::string& link)
{
    return "<section id=\"share\" class=\"share\" data-ds=\"" + html_escape(id) + "\" data-csrf=\"" + form_token +
           "\">" + (link.empty() ? std::string("<svg id=\"viewer-qr\" class=\"qr\"></svg>") : qr_svg(link)) +
           "<div><h2>客户观看链接</h2>\n<p>把这个链接发给客户，或让客户用手机扫描二维码：</p>\n"
           "<p><a id=\"viewer-link\" href=\"" +
           html_escape(link) + "\" target=\"_blank\" rel=\"noopener\">" +
           (link.empty() ? std::string("正在生成链接…") : html_escape(link)) +
           "</a></p>\n<button id=\"copy-link\" type=\"button\" data-link=\"" + html_escape(link) +
           "\">复制链接</button>\n<button id=\"new-link\" type=\"button\">换一个链接</button>\n"
           "<p id=\"link-hint\" class=\"hint\">一个链接只用于一次远程设计：本次结束后，这里会换成下一次的新链接。"
           "换一个链接后，旧链接立即失效。直播进行中时请保持本页打开。</p>"
           "</div></section>\n";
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
    switch (own_stream(req, res, id, account, form_token, session_digest)) {
    case Lookup::Missing: sign_in_form(res, 200, id, voice, ""); return;
    case Lookup::Failed: return;
    case Lookup::Found: break;
    }
    // The designer's own player has a key of its own, so that nothing a
    // customer does with theirs can take the designer's picture or voice.
    const std::string own_key = browser_session_secret(req, "designer-key:" + id);
    std::string key;
    if (!store_add_designer_key(token_digest(own_key), session_digest, id) ||
        !customer_key(req, res, account, id, opened_by_designer(req), false, key)) {
        internal_error_page(res);
        return;
    }
    send_live_page(res, "远程设计直播",
                   "<h1>远程设计直播</h1>\n<div class=\"profile\"><span>直播编号：" + html_escape(id) +
                       "</span><span>电脑语音：" + (voice == protocol::kVoiceOn ? "已开启" : "未开启") +
                       "</span></div>\n" + share_section(id, form_token, key.empty() ? "" : viewer_link(req, id, key)) +
                       player(id, own_key, voice == protocol::kVoiceOn));
}

// POST /live/link (ds, csrf, renew): the customer's link the designer's page
// shows, as JSON with its QR code; a new one when the shown one is spent, or
// with renew=1 ("换一个链接"), which ends the old one at once. Only the
// designer's own page may ask: its form token, and never from another site.
void link_request(const httplib::Request& req, httplib::Response& res)
{
    std::map<std::string, std::string> form;
    res.set_header("Cache-Control", "no-store");
    res.status = 403;
    res.set_content("{}", "application/json");
    Account account;
    std::string form_token, session_digest, key;
    const bool from_own_page =
        !req.has_header("Sec-Fetch-Site") || req.get_header_value("Sec-Fetch-Site") == "same-origin";
    if (!from_own_page || !parse_form(req.body, {"ds", "csrf", "renew"}, form) ||
        !protocol::valid_stream_id(form["ds"]) || (form["renew"] != "" && form["renew"] != "1"))
        return;
    httplib::Response refusal;  // a page, where this answers JSON
    if (own_stream(req, refusal, form["ds"], account, form_token, session_digest) != Lookup::Found ||
        !same_token(form["csrf"], form_token))
        return;
    if (!customer_key(req, res, account, form["ds"], true, form["renew"] == "1", key)) {
        res.status = 500;
        return;
    }
    const std::string link = viewer_link(req, form["ds"], key);
    res.status = 200;
    res.set_content(nlohmann::json{{"link", link}, {"qr", qr_svg(link)}}.dump(), "application/json");
}

// A customer's link that opens nothing, whatever is wrong with it (cut
// short, mistyped, expired): what to do next.
void invalid_viewer_link(httplib::Response& res, int status)
{
    send_page(res, status, notice_page("观看链接无效", "这个观看链接无效或已过期，请向设计师索取新的链接。"));
}

// A link whose session is over, or which the designer replaced.
void spent_viewer_link(httplib::Response& res)
{
    send_page(res, 403, notice_page("链接已失效", "链接已失效，请向设计师索取新的链接。"));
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
    switch (store_use_viewer_key(token_digest(key), id, wall_now(), relay_session(id))) {
    case KeyState::Failed: internal_error_page(res); return;
    case KeyState::Missing: invalid_viewer_link(res, 403); return;
    case KeyState::Ended:
    case KeyState::Replaced: spent_viewer_link(res); return;
    case KeyState::Open:
    case KeyState::Waiting: break;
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
    case Fetch::Ended: not_live(res); return;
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
    server.Post("/live/link", link_request);
    server.Get("/live/watch", viewer_page);
    if (g_scripts.empty())
        return;
    server.Get(R"(/live/hls/([0-9a-f]{64})/([^/]+)(\.m3u8|-[0-9]{1,9}\.ts))", hls_file);
    for (const char* name : kScripts)
        server.Get("/static/" + std::string(name),
                   [name](const httplib::Request&, httplib::Response& res) { send_script(res, g_scripts.at(name)); });
}
