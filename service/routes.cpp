// The service's endpoints: the panel's login exchange, the pages opened by
// machine identity, sign-up, the account's lists; plus the limits and error
// replies that every request is held to.
#include "service/routes.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <map>
#include <regex>

#include "protocol/protocol.h"
#include "service/address.h"
#include "service/guard.h"
#include "service/html.h"
#include "service/input.h"
#include "service/live_gates.h"
#include "service/live_pages.h"
#include "service/secrets.h"
#include "service/sign_in.h"
#include "service/store.h"
#include "service/throttle.h"

namespace {

// Set by register_form and read back by register_submit through this one constant, so a rename
// cannot split the two.
const char kRegisterCookie[] = "mcsrf";
// 16 × 1024 = 16384 bytes. The library answers a longer body with 413 before a handler sees the
// form, and error_reply then supplies the text.
const size_t kMaxBody = 16 * 1024;
// The sign-up error text spells out this 20 by hand, so the two have to change together.
const size_t kNicknameChars = 20;
// Carries no full stop, because register_submit appends one when it uses the text as a page's
// body, while the JSON replies send it as it is.
const std::string kBusyMessage = "服务器繁忙，请稍后再试";
const std::string kMachineKeptMessage = "登录成功。这台电脑仍绑定在原来的账号上，下次启动时将以该账号自动登录";

// Compares the media type alone, ignoring case and parameters. "Application/X-WWW-Form-Urlencoded
// ; charset=UTF-8" is cut at the semicolon, loses the space left at its end, is lowercased and
// matches. A missing header gives an empty string, which does not.
bool is_form_post(const httplib::Request& req)
{
    std::string type = req.get_header_value("Content-Type");
    // Without a semicolon find returns npos, and substr then keeps the whole value.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast to unsigned char.
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "application/x-www-form-urlencoded";
}

// --- the panel's login exchange ------------------------------------------------

void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& reply)
{
    res.status = status;
    // The reply can hold the account's nickname and phone number, so no cache may keep it.
    res.set_header("Cache-Control", "no-store");
    // dump throws when a string is not valid UTF-8. In a handler that ends in the exception
    // handler set in configure_server, which answers 500.
    res.set_content(reply.dump(), "application/json; charset=utf-8");
}

void refuse(httplib::Response& res, int status, const std::string& msg)
{
    send_json(res, status, {{protocol::kStatusKey, protocol::kStatusRefused}, {protocol::kMessageKey, msg}});
}

void accept(httplib::Response& res, const Account& account, const std::string& msg = "")
{
    nlohmann::ordered_json reply = {{protocol::kStatusKey, protocol::kStatusAccepted},
                                    {protocol::kNicknameKey, account.nickname},
                                    {protocol::kPhoneKey, account.phone},
                                    {protocol::kLevelKey, account.level}};
    // The message key is present only when there is something to tell, so a plain sign-in reply
    // has just the four keys above.
    if (!msg.empty())
        reply[protocol::kMessageKey] = msg;
    send_json(res, 200, reply);
}

void busy(httplib::Response& res)
{
    refuse(res, 503, kBusyMessage);
}

// A panel that signed in: where from is noted, for the ingest to check the
// stream it then sends.
void signed_in_from(const Account& account, const std::string& address_key, httplib::Response& res,
                    const std::string& msg = "")
{
    // The address is stored before success is reported, and a failed store turns a correct sign-in
    // into a 500. A machine binding that password_login made just before is not undone by that.
    if (!store_note_sign_in(account.id, address_key, wall_now(), kSessionSeconds))
        refuse(res, 500, kInternalError);
    else
        accept(res, account, msg);
}

// Finds the machine's account for a sign-in by machine identity. Only
// misses count, against the address on a rule of their own: such sign-ins
// cost no password hash and guess no password, and an office's panels start
// together. Returns the seconds the address is refused, else 0.
int find_machine(const std::string& mac, const std::string& address_key, Account& account, Lookup& found)
{
    const std::string key = "machine:" + address_key;
    if (int wait = throttle_attempt(key, kMachineRule, steady_now()))
        return wait;
    found = store_find_by_machine(mac, account);
    if (found != Lookup::Missing)
        throttle_refund(key);
    return 0;
}

// The placeholder as both phone and password asks for a sign-in by machine
// identity alone: the machine must already be bound to an account.
void machine_login(const std::string& mac, const std::string& address_key, httplib::Response& res)
{
    Account account;
    Lookup found = Lookup::Missing;
    if (int wait = find_machine(mac, address_key, account, found)) {
        refuse(res, 429, wait_message(wait));
        return;
    }
    switch (found) {
    case Lookup::Found: signed_in_from(account, address_key, res); return;
    case Lookup::Missing: refuse(res, 401, "本机尚未绑定账号"); return;
    case Lookup::Failed: refuse(res, 500, kInternalError); return;
    }
}

// A phone number and password; on success the machine is bound to the
// account (unless it stays with another one), so that its next start signs
// in by machine identity.
void password_login(const std::string& phone, const std::string& password, const std::string& mac,
                    const std::string& address_key, httplib::Response& res)
{
    Account account;
    int wait = 0;
    switch (check_password(phone, password, address_key, account, wait)) {
    case PasswordCheck::Failed: refuse(res, 500, kInternalError); return;
    case PasswordCheck::Locked: refuse(res, 429, wait_message(wait)); return;
    case PasswordCheck::TooFast: refuse(res, 429, kTooFastMessage); return;
    case PasswordCheck::Busy: busy(res); return;
    case PasswordCheck::Mismatch: refuse(res, 401, "手机号或密码错误"); return;
    case PasswordCheck::Match: break;
    }
    switch (store_sign_in_machine(mac, account.id, address_key, wall_now())) {
    case Binding::Failed: refuse(res, 500, kInternalError); return;
    case Binding::Bound: signed_in_from(account, address_key, res); return;
    case Binding::Kept: signed_in_from(account, address_key, res, kMachineKeptMessage); return;
    }
}

void maclogin(const httplib::Request& req, httplib::Response& res)
{
    std::map<std::string, std::string> form;
    if (!is_form_post(req) ||
        !parse_form(req.body, {protocol::kPhoneKey, protocol::kPasswordKey, protocol::kMacKey}, form)) {
        refuse(res, 400, "请求格式错误");
        return;
    }
    // operator[] creates an empty entry for a name that is absent, and a std::map keeps references
    // valid while later entries are inserted, so these three can be taken one after another.
    const std::string& phone = form[protocol::kPhoneKey];
    const std::string& password = form[protocol::kPasswordKey];
    const std::string& mac = form[protocol::kMacKey];
    // Checked ahead of the choice below, so both ways of signing in get a well-formed identity and
    // a malformed one is refused before an attempt is counted.
    if (!is_machine_id(mac)) {
        refuse(res, 400, "电脑标识无效");
        return;
    }
    const std::string key = address_key(client_address(req));
    // Both fields have to hold the placeholder. If only one does, the request is treated as an
    // ordinary password sign-in.
    if (phone == protocol::kMachineLoginPlaceholder && password == protocol::kMachineLoginPlaceholder)
        machine_login(mac, key, res);
    else
        password_login(phone, password, mac, key, res);
}

// --- pages signed in by machine identity -------------------------------------------

void show_list(const ListPage& page, const Account& account, const std::string& form_token, int status,
               const std::string& error, httplib::Response& res)
{
    // The list is read anew for each rendering, so a page that reports a form error still shows
    // the current records. If the read fails, the status and error passed in are dropped for the
    // internal error page.
    std::vector<Record> records;
    if (!store_list_records(account.id, page.kind, records)) {
        internal_error_page(res);
        return;
    }
    send_page(res, status, list_page(page, account, records, form_token, error));
}

void urllogin(const httplib::Request& req, httplib::Response& res)
{
    const std::string user = req.get_param_value(protocol::kUserKey);
    const std::string mac = req.get_param_value(protocol::kMacKey);
    if (req.params.size() != 2 || req.get_param_value_count(protocol::kUserKey) != 1 ||
        req.get_param_value_count(protocol::kMacKey) != 1 ||
        (user != protocol::kUserWorks && user != protocol::kUserCustomers) || !is_machine_id(mac)) {
        send_page(res, 400, notice_page("链接无效", "登录链接的参数不正确，请从 Maruvel 控制面板重新打开。"));
        return;
    }
    Account account;
    Lookup found = Lookup::Missing;
    if (int wait = find_machine(mac, address_key(client_address(req)), account, found)) {
        send_page(res, 429, notice_page("请稍后再试", wait_message(wait) + "。"));
        return;
    }
    if (found == Lookup::Missing) {
        send_page(res, 404,
                  notice_page("本机尚未绑定账号",
                              "这台电脑还没有绑定 Maruvel 账号。请先在控制面板中用手机号和密码登录一次，"
                              "之后即可从面板直接打开本页。"));
        return;
    }
    std::string form_token, digest;
    if (found == Lookup::Failed || !start_browser_session(account, SignedInBy::Machine, res, form_token, digest)) {
        internal_error_page(res);
        return;
    }
    show_list(user == protocol::kUserCustomers ? kCustomersPage : kWorksPage, account, form_token, 200, "", res);
}

// The account of the request's session cookie; sends the refusal itself
// and returns false when there is none.
bool signed_in(const httplib::Request& req, httplib::Response& res, Account& account, std::string& form_token)
{
    std::string digest;
    const Lookup found = find_browser_session(req, account, form_token, digest);
    if (found == Lookup::Found)
        return true;
    // Only a missing session asks the user to sign in. A failed lookup gets the error page
    // instead, so a store fault does not look like being signed out.
    if (found == Lookup::Missing)
        send_page(res, 401, notice_page("请先登录", "请从 Maruvel 控制面板的“管理客户”或“设计作品”按钮打开本页。"));
    else
        internal_error_page(res);
    return false;
}

// The handlers keep a reference to the page and run long after this function has returned, so the
// page must outlive the server. A temporary passed here would dangle.
void add_list_routes(httplib::Server& server, const ListPage& page)
{
    server.Get(page.path, [&page](const httplib::Request& req, httplib::Response& res) {
        Account account;
        std::string form_token;
        if (signed_in(req, res, account, form_token))
            show_list(page, account, form_token, 200, "", res);
    });
    server.Post(page.path, [&page](const httplib::Request& req, httplib::Response& res) {
        Account account;
        std::string form_token;
        if (!signed_in(req, res, account, form_token))
            return;
        std::map<std::string, std::string> form;
        // The checks run from session to format, form token, field lengths and then the store, and
        // the first failure decides the reply. Each failure shows the list again with its own
        // status; the typed title and note are not passed along, so they are not filled in again.
        if (!is_form_post(req) || !parse_form(req.body, {"csrf", "title", "note"}, form)) {
            show_list(page, account, form_token, 400, "提交的内容格式不正确。", res);
        } else if (!same_token(form["csrf"], form_token)) {
            show_list(page, account, form_token, 403, "页面已过期，请重新提交。", res);
        } else if (!is_plain_text(form["title"], 1, 40) || !is_plain_text(form["note"], 0, 200)) {
            show_list(page, account, form_token, 400,
                      std::string(page.title_label) + "为 1 到 40 个字，" + page.note_label + "不超过 200 个字。", res);
        } else if (!store_add_record(account.id, page.kind, form["title"], form["note"], wall_now())) {
            show_list(page, account, form_token, 500, "保存失败，请稍后再试。", res);
        } else {
            // 303 makes the browser fetch the list with GET, so reloading the page does not add
            // the record a second time.
            res.set_redirect(page.path, 303);
        }
    });
}

// --- sign-up ---------------------------------------------------------------------

// The form token travels in a cookie bound to this page and in the form; a
// post from another site carries neither the cookie nor the right value.
void register_form(const httplib::Request&, httplib::Response& res)
{
    // Each opening of the form makes a new token and replaces the cookie. With the form open in
    // two tabs, the cookie matches only the one opened last, and a submit from the earlier tab
    // gets the 403 for an expired page.
    const std::string token = random_token();
    res.set_header("Set-Cookie", std::string(kRegisterCookie) + "=" + token + "; Path=" + protocol::kRegisterPath +
                                     "; HttpOnly; Secure; SameSite=Strict");
    send_page(res, 200, register_page(token, "", "", ""));
}

void register_submit(const httplib::Request& req, httplib::Response& res)
{
    std::map<std::string, std::string> form;
    if (!is_form_post(req) || !parse_form(req.body, {"csrf", "phone", "nickname", "password"}, form)) {
        send_page(res, 400, notice_page("表单无效", "提交的内容格式不正确，请返回注册页重新填写。"));
        return;
    }
    const std::string token = cookie_value(req.get_header_value("Cookie"), kRegisterCookie);
    // Comes before the field checks, so those later error pages can reuse this token: the cookie
    // still matches and no new one has to be set.
    if (!same_token(form["csrf"], token)) {
        send_page(res, 403, notice_page("页面已过期", "请重新打开注册页后再提交。"));
        return;
    }
    const std::string& phone = form["phone"];
    const std::string& nickname = form["nickname"];
    // The first failing check decides the text, so one error is shown at a time. This happens
    // before the throttle, so a mistyped form costs no sign-up attempt.
    std::string error;
    if (!is_phone(phone))
        error = "手机号应为以 1 开头的 11 位数字。";
    else if (!is_plain_text(nickname, 1, kNicknameChars))
        error = "昵称不能为空，最多 20 个字，且不能含控制字符。";
    else if (!is_acceptable_password(form["password"]))
        error = "密码至少 8 位，且不超过 127 个字节。";
    if (!error.empty()) {
        // Only text that passed the checks goes back into the form.
        send_page(res, 400,
                  register_page(token, error, is_phone(phone) ? phone : "",
                                is_plain_text(nickname, 1, kNicknameChars) ? nickname : ""));
        return;
    }
    // The prefix keeps sign-up attempts apart from the sign-in attempts counted under the bare
    // address key.
    const std::string signup_key = "signup:" + address_key(client_address(req));
    if (int wait = throttle_attempt(signup_key, kSignUpRule, steady_now())) {
        // Rounds the seconds up to whole minutes: 60 gives 1 and 61 gives 2, so a short wait never
        // reads as 0 minutes.
        send_page(res, 429,
                  notice_page("注册过于频繁",
                              "本网络注册的账号过多，请 " + std::to_string((wait + 59) / 60) + " 分钟后再试。"));
        return;
    }
    std::string hash;
    const Work work = hash_password(form["password"], hash);
    // The store is touched only once the hash is done. Any other outcome of the hashing counts as
    // Failed, which the refund below relies on.
    const Added added = work == Work::Done ? store_add_account(phone, nickname, "1", hash) : Added::Failed;
    // Covers a busy or failed hash as well as a failed store. A phone number already taken keeps
    // its attempt spent, just as a new account does.
    if (added == Added::Failed)
        throttle_refund(signup_key);
    // Has to be tested before Failed, because a busy hash also leaves added at Failed and would
    // otherwise be answered with 500 instead of 503.
    if (work == Work::Busy)
        send_page(res, 503, notice_page("服务器繁忙", kBusyMessage + "。"));
    else if (added == Added::PhoneTaken)
        send_page(res, 409, register_page(token, "该手机号已注册。", "", nickname));
    else if (added == Added::Failed)
        send_page(res, 500, notice_page("服务器错误", "注册失败，请稍后再试。"));
    else
        send_page(res, 200, registered_page(nickname, phone));
}

// --- errors, limits, log -----------------------------------------------------------

std::string error_text(int status)
{
    // The texts have no full stop, since error_reply uses them as titles too and adds one for the
    // page's body.
    switch (status) {
    case 404: return "页面不存在";
    case 413: return "请求内容过大";
    case 411: return "请求缺少内容长度";
    case 414: return "请求地址过长";
    case 416: return "请求的范围无效";
    default: return "请求无效";
    }
}

// Replies for requests no handler answered (unknown path, oversized or
// unreadable request): JSON on the login endpoint, a page elsewhere.
httplib::Server::HandlerResponse error_reply(const httplib::Request& req, httplib::Response& res)
{
    // The library cuts a handled error reply into the ranges asked for, so a
    // refused range request gets no body at all.
    if (res.status == 416)
        return httplib::Server::HandlerResponse::Unhandled;
    // The library calls this for error replies the handlers made themselves as well. Those already
    // have a body and must keep it; only an empty one is filled in.
    if (res.body.empty()) {
        const int status = res.status;
        if (req.path == protocol::kLoginPath)
            refuse(res, status, error_text(status));
        else
            send_page(res, status, notice_page(error_text(status), error_text(status) + "。"));
    }
    return httplib::Server::HandlerResponse::Handled;
}

void log_request(const httplib::Request& req, const httplib::Response& res)
{
    // The path only: queries and bodies carry machine identities and
    // passwords. Viewer keys and callback secrets in it are masked.
    static const std::regex token("[0-9a-f]{64}");
    // Exactly 64 lowercase hex digits in a row become the mark; a shorter run or one with capitals
    // is logged as it stands. A key in another format would need the pattern changed.
    const std::string path = std::regex_replace(req.path, token, "<key>");
    std::printf("%s %s %d\n", log_escape(req.method).c_str(), log_escape(path).c_str(), res.status);
    // Output to a file or pipe is buffered in blocks, so without the flush a line could show up
    // much later or be lost in a crash.
    std::fflush(stdout);
    // The logger doubles as the hook that tells the guard a reply is out. Replacing or removing
    // the logger would drop this call too.
    guard_reply_sent();
}

}  // namespace

void configure_server(httplib::Server& server)
{
    server.set_payload_max_length(kMaxBody);
    // Ten seconds and zero microseconds. This bounds each wait for data on the socket, not the
    // length of the whole request.
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_error_handler(httplib::Server::HandlerWithResponse(error_reply));
    // Runs before routing. Handled ends the request here, so when guard_refuses returns true the
    // reply is whatever it left in res.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        return guard_refuses(req, res) ? httplib::Server::HandlerResponse::Handled
                                       : httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        // A handler may have written part of its reply before it threw, and none of that should go
        // out with the 500.
        res.body.clear();
        if (req.path == protocol::kLoginPath)
            refuse(res, 500, kInternalError);
        else
            internal_error_page(res);
    });
    server.set_logger(log_request);

    // The login endpoint takes POST only, and its path is also what error_reply and the exception
    // handler compare with to choose JSON over a page.
    server.Post(protocol::kLoginPath, maclogin);
    server.Get(protocol::kMachinePagePath, urllogin);
    // The form and its submission share one path, which is also the cookie's Path, so the browser
    // returns the cookie with the post.
    server.Get(protocol::kRegisterPath, register_form);
    server.Post(protocol::kRegisterPath, register_submit);
    add_list_routes(server, kCustomersPage);
    add_list_routes(server, kWorksPage);
    add_live_pages(server);
    add_live_gates(server);
    server.Get("/static/site.css", [](const httplib::Request&, httplib::Response& res) {
        // Tells the browser to keep to the declared type and not guess another from the content.
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(kStyleSheet, "text/css; charset=utf-8");
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect(protocol::kRegisterPath); });
}
