// The reference account service through its real HTTPS interface on
// loopback: sign-up, the panel's login exchange, throttling, the pages
// signed in by machine identity, hostile input, and its data on disk.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.h"
#include "tests/service/service_process.h"

namespace {

const char kLoginPath[] = "/module/passport/maclogin.php";
const char kFormType[] = "application/x-www-form-urlencoded";
// The tests take the placeholder from the protocol header rather than spelling it out, so the
// machine login they send follows the shared definition if that value changes.
const std::string kPlaceholder = protocol::kMachineLoginPlaceholder;
// Machine identities travel as twelve upper-case hexadecimal digits without separators. The
// sign-in pages refuse lower case, while the add-account command takes 0a:1b:2c:3d:4e:5f and turns
// it into this form.
const std::string kMac = "0A1B2C3D4E5F";
const std::string kOtherMac = "0A1B2C3D4E60";

// The panel's encoding: everything but A-Z a-z 0-9 - . _ ~ as %XX, space too.
std::string panel_escape(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are walked as unsigned char because UTF-8 text has bytes from 0x80 up. As a signed
    // char they would be negative, which isalnum does not accept and which would index kHex out of
    // range.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high half of the byte gives the first digit and the low half the second: 0xE4
            // has 14 and 4, so it becomes %E4.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A browser's encoding of a form field: like the panel's, but space as '+'.
std::string browser_escape(const std::string& text)
{
    // Replacing after escaping cannot touch anything but real spaces. A percent sign in the text
    // is already %25 by then, so a literal "%20" has become "%2520", and a literal plus is %2B.
    return std::regex_replace(panel_escape(text), std::regex("%20"), "+");
}

struct Reply {
    // Stays 0 when no reply arrived, a value no HTTP status has, so a check for a certain status
    // fails as it should.
    int http = 0;
    nlohmann::json body;
};

// What a sign-in on the live voice page's own form led to.
struct LiveSignIn {
    int status = 0;          // of the form's post
    std::string session;     // msid=…
    std::string key_cookie;  // mlkey=…, set by the page shown after it
    std::string page;        // that page
    std::string key;         // the viewer key in its customer link
    std::string own_key;     // the designer's own key, in the page's player
};

class ServiceTest : public ::testing::Test {
protected:
    std::string folder;
    ServiceProcess service;
    // Held by the base type because start puts either a TLS client or a plain one here, and the
    // helpers must work with both.
    std::unique_ptr<httplib::ClientImpl> http;

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        // A fatal failure inside start only leaves start, but since it happens during SetUp,
        // GoogleTest then skips the test body and still runs TearDown.
        start();
    }

    void TearDown() override
    {
        // The client goes before the service is stopped, so that no connection of its own is left
        // open during the shutdown.
        http.reset();
        // A negative pid means there is no process to stop. Otherwise a clean exit is part of
        // every test: a service that ends with another status fails it, and its log is shown.
        if (service.pid >= 0) {
            EXPECT_EQ(stop_service(service), 0) << read_file(service.log);
        }
        remove_temp_folder(folder);
    }

    // nginx's and the ingest's callbacks are answered under this secret.
    const std::string callback_secret = std::string(40, 'c') + std::string(24, '5');

    void start(std::vector<std::string> extra = {})
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the service reads it. The newline is not part of the secret: the tests send the
        // 64 characters without it.
        std::ofstream(folder + "/callback.secret") << callback_secret << "\n";
        // The parameter is taken by value, so these options are added to a copy, after the test's
        // own.
        extra.insert(extra.end(), {"--callback-secret", folder + "/callback.secret"});
        ASSERT_TRUE(start_service(service, folder + "/data", folder + "/service.log", extra))
            << read_file(folder + "/service.log");
        // Only the option's name is looked for, not its value, so passing "--proxy" at all selects
        // plain HTTP. That is how nginx would reach the service.
        if (std::find(extra.begin(), extra.end(), "--proxy") != extra.end()) {
            http = std::make_unique<httplib::ClientImpl>("127.0.0.1", service.port);
        } else {
            // The host is given as "localhost" because the certificate is checked against this
            // name, under the test authority's own root.
            auto tls = std::make_unique<httplib::SSLClient>("localhost", service.port);
            tls->set_ca_cert_path(MARUVEL_TEST_PKI "/ca.pem");
            tls->enable_server_certificate_verification(true);
            // The port is known only once the service runs, so each start builds a new client.
            // Headers set with come_from belonged to the old one; call come_from after a restart,
            // not before.
            http = std::move(tls);
        }
        // Password hashing is slow by design; leave room for a loaded machine.
        http->set_read_timeout(30, 0);
    }

    Reply post_login(const std::string& body, const std::string& type = kFormType)
    {
        Reply reply;
        auto res = http->Post(kLoginPath, body, type.c_str());
        // A lost reply is recorded as a failure without ending the test. The caller gets http 0
        // and a null body, which no expected reply equals.
        if (!res) {
            ADD_FAILURE() << "no reply: " << httplib::to_string(res.error());
            return reply;
        }
        reply.http = res->status;
        // Checked for every login exchange, so refusals such as 400, 413 and 429 must be JSON as
        // well, not an HTML error page.
        EXPECT_NE(res->get_header_value("Content-Type").find("application/json"), std::string::npos);
        // The last argument turns exceptions off: malformed JSON gives a discarded value, and the
        // caller's comparison fails instead of the parser throwing.
        reply.body = nlohmann::json::parse(res->body, nullptr, false);
        return reply;
    }

    Reply login(const std::string& phone, const std::string& password, const std::string& mac)
    {
        // The machine identity goes in as it is, since its digits need no escaping; phone and
        // password may hold any text.
        return post_login("phone=" + panel_escape(phone) + "&password=" + panel_escape(password) + "&mac=" + mac);
    }

    Reply machine_login(const std::string& mac) { return login(kPlaceholder, kPlaceholder, mac); }

    // Signs in with the live voice page's own form, as a browser would.
    // `token` replaces the page's form token when given.
    LiveSignIn live_sign_in(const std::string& query, const std::string& phone, const std::string& password,
                            const std::string& token = "")
    {
        LiveSignIn in;
        auto form = http->Get(("/live/index.php?" + query).c_str());
        std::smatch m;
        const std::string set_cookie = form ? form->get_header_value("Set-Cookie") : "";
        if (!form || !std::regex_search(form->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]{64})\"")))
            return in;
        const std::string page_token = m[1];
        if (!std::regex_search(set_cookie, m, std::regex("^(mlcsrf=[0-9a-f]{64});")))
            return in;
        const std::string cookie = m[1];
        std::regex_search(query, m, std::regex("ds=([^&]*)"));
        const std::string id = m[1];
        const std::string voice = std::regex_search(query, m, std::regex("dsvoice=([^&]*)")) ? m[1].str() : "";
        auto posted = post_form("/live/signin", cookie,
                                "csrf=" + (token.empty() ? page_token : token) + "&ds=" + id + "&dsvoice=" + voice +
                                    "&phone=" + phone + "&password=" + browser_escape(password));
        if (!posted)
            return in;
        in.status = posted->status;
        const std::string session_cookie = posted->get_header_value("Set-Cookie");
        if (!std::regex_search(session_cookie, m, std::regex("^(msid=[0-9a-f]{64});")))
            return in;
        in.session = m[1];
        auto page = http->Get(posted->get_header_value("Location").c_str(), {{"Cookie", in.session}});
        if (!page)
            return in;
        in.page = page->body;
        for (size_t i = 0; i < page->get_header_value_count("Set-Cookie"); ++i) {
            const std::string c = page->get_header_value("Set-Cookie", i);
            if (std::regex_search(c, m, std::regex("^(mlkey=[0-9a-f]{64});")))
                in.key_cookie = m[1];
        }
        if (std::regex_search(in.page, m, std::regex("key=([0-9a-f]{64})\"")))
            in.key = m[1];
        if (std::regex_search(in.page, m, std::regex("data-src=\"/live/hls/([0-9a-f]{64})/")))
            in.own_key = m[1];
        return in;
    }

    // The service again, now with a player (stand-in scripts): the pages then
    // carry it, and the designer's page its own key.
    void restart_with_player(std::vector<std::string> extra = {})
    {
        const std::string web = folder + "/web";
        std::filesystem::create_directories(web);
        for (const char* name : {"hls.min.js", "adapter.js", "janus.js", "live.js"})
            std::ofstream(web + "/" + name) << "/*" << name << "*/";
        ASSERT_EQ(stop_service(service), 0);
        extra.insert(extra.end(), {"--web", web});
        start(extra);
    }

    // The client address nginx reports for the requests that follow.
    void come_from(const std::string& address) { http->set_default_headers({{"X-Real-IP", address}}); }

    // The service as it runs behind nginx, with further options.
    void restart_behind_proxy(std::vector<std::string> extra = {})
    {
        // The running service is ended first, since the next one opens the same data folder. What
        // was stored before the restart is kept.
        ASSERT_EQ(stop_service(service), 0);
        extra.insert(extra.end(), {"--proxy", "on"});
        start(extra);
    }

    // The sign-up page's form token and the cookie that carries it.
    void open_register(std::string& token, std::string& cookie)
    {
        // The results go out through references because ASSERT macros work only in functions that
        // return void. On a failure they keep their old values, and the caller goes on.
        auto page = http->Get("/passport/register");
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]{64})\"")));
        token = m[1];
        const std::string set_cookie = page->get_header_value("Set-Cookie");
        ASSERT_TRUE(std::regex_search(set_cookie, m, std::regex("^(mcsrf=[0-9a-f]{64});")));
        cookie = m[1];
    }

    httplib::Result post_form(const std::string& path, const std::string& cookie, const std::string& body)
    {
        httplib::Headers headers;
        // An empty cookie sends no Cookie header at all, which differs from sending one with an
        // empty value.
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        return http->Post(path.c_str(), headers, body, kFormType);
    }

    httplib::Result sign_up(const std::string& phone, const std::string& nickname, const std::string& password)
    {
        // A new page is opened for each sign-up, since a post is accepted only with the token that
        // matches its cookie. Callers that want a bad pair use open_register and post_form
        // themselves.
        std::string token, cookie;
        open_register(token, cookie);
        return post_form("/passport/register", cookie,
                         "csrf=" + token + "&phone=" + browser_escape(phone) + "&nickname=" + browser_escape(nickname) +
                             "&password=" + browser_escape(password));
    }

    // Signs up and signs in once with the password, which binds `mac`.
    void make_bound_account(const std::string& phone, const std::string& nickname, const std::string& password,
                            const std::string& mac)
    {
        auto res = sign_up(phone, nickname, password);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        // Signing up does not bind the machine; this first password login does. It also fixes the
        // address from which the binding may later be moved, so set come_from before calling.
        ASSERT_EQ(login(phone, password, mac).body["status"], 1);
    }
};

nlohmann::json refusal(const std::string& msg)
{
    // Tests compare whole bodies with this, so an extra field in a refusal fails them as much as a
    // wrong message does.
    return {{"status", 0}, {"msg", msg}};
}

nlohmann::json profile(const std::string& nickname, const std::string& phone)
{
    // The level is the string "1", not a number, and the comparison is strict about that.
    return {{"status", 1}, {"nickname", nickname}, {"phone", phone}, {"level", "1"}};
}

TEST_F(ServiceTest, SignUpThenPasswordLoginBindsTheMachine)
{
    const std::string nickname = "小林 <设计>";
    // Sign-up sends the space as '+' and the real plus as %2B, while login sends the space as %20.
    // Both must decode to the same text, or the login below would fail.
    const std::string password = "secret pass&=中文+";
    auto res = sign_up("13912345678", nickname, password);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("注册成功"), std::string::npos);
    EXPECT_NE(res->body.find("小林 &lt;设计&gt;"), std::string::npos);
    EXPECT_EQ(res->body.find("<设计>"), std::string::npos);

    // Shows that signing up alone ties no machine to the account.
    Reply before = machine_login(kMac);
    EXPECT_EQ(before.http, 401);
    EXPECT_EQ(before.body, refusal("本机尚未绑定账号"));

    Reply right = login("13912345678", password, kMac);
    EXPECT_EQ(right.http, 200);
    EXPECT_EQ(right.body, profile(nickname, "13912345678"));

    EXPECT_EQ(machine_login(kMac).body, profile(nickname, "13912345678"));
    EXPECT_EQ(machine_login(kOtherMac).body, refusal("本机尚未绑定账号"));

    // Only the final plus is left out, so the password must be compared to its very end.
    Reply wrong = login("13912345678", "secret pass&=中文", kMac);
    EXPECT_EQ(wrong.http, 401);
    EXPECT_EQ(wrong.body, refusal("手机号或密码错误"));
    // An unregistered phone gets the same words as a wrong password, so the reply does not tell
    // which numbers have accounts.
    EXPECT_EQ(login("13912345679", password, kMac).body, refusal("手机号或密码错误"));
    // The placeholder only means a machine login when it is both fields.
    EXPECT_EQ(login("13912345678", kPlaceholder, kMac).body, refusal("手机号或密码错误"));
    EXPECT_EQ(login(kPlaceholder, password, kMac).body, refusal("手机号或密码错误"));
}

TEST_F(ServiceTest, LoggingInWithAnotherAccountMovesTheMachine)
{
    make_bound_account("13900000001", "甲", "password-one", kMac);
    make_bound_account("13900000002", "乙", "password-two", kOtherMac);
    // Every request here comes from loopback, the place where the first account signed in on this
    // machine, so the move is allowed. The second account already has a machine of its own, which
    // does not prevent it.
    ASSERT_EQ(login("13900000002", "password-two", kMac).body["status"], 1);
    EXPECT_EQ(machine_login(kMac).body, profile("乙", "13900000002"));
}

TEST_F(ServiceTest, SignUpPageIsSelfContained)
{
    auto page = http->Get("/passport/register");
    ASSERT_TRUE(page);
    // Both spellings are searched because "https:" does not contain "http:". Either one would mean
    // the page points to another server.
    EXPECT_EQ(page->body.find("http:"), std::string::npos);
    EXPECT_EQ(page->body.find("https:"), std::string::npos);
    EXPECT_NE(page->body.find("lang=\"zh-CN\""), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    const std::string cookie = page->get_header_value("Set-Cookie");
    for (const char* flag : {"HttpOnly", "Secure", "SameSite=Strict"})
        EXPECT_NE(cookie.find(flag), std::string::npos) << flag;
    auto css = http->Get("/static/site.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->status, 200);
    // A url() in the stylesheet could load something from elsewhere just as a link in the page
    // could.
    EXPECT_EQ(css->body.find("url("), std::string::npos);
}

TEST_F(ServiceTest, SignUpRefusesEachInvalidField)
{
    struct Case {
        const char* what;
        std::string phone, nickname, password, message;
    };
    const std::string phone_msg = "手机号应为以 1 开头的 11 位数字";
    const std::string nick_msg = "昵称不能为空";
    const std::string pass_msg = "密码至少 8 位";
    // 21 characters of three bytes each make 63 bytes. Together with the accepted 20 further down,
    // this pins the limit to characters rather than bytes.
    std::string long_nickname;
    for (int i = 0; i < 21; ++i)
        long_nickname += "设";
    // Each case breaks one field and keeps the others valid, so the message shows which rule
    // refused it. The seven Chinese characters are 21 bytes long and still too short, so the
    // minimum counts characters too.
    const Case cases[] = {
        {"10 digits", "1391234567", "设计师", "password1", phone_msg},
        {"12 digits", "139123456789", "设计师", "password1", phone_msg},
        {"first digit not 1", "23912345678", "设计师", "password1", phone_msg},
        {"letter", "1391234567a", "设计师", "password1", phone_msg},
        {"full-width digits", "１３９１２３４５６７８", "设计师", "password1", phone_msg},
        {"SQL in phone", "1' OR '1'='1", "设计师", "password1", phone_msg},
        {"empty nickname", "13912345670", "", "password1", nick_msg},
        {"21 characters", "13912345671", long_nickname, "password1", nick_msg},
        {"direction override", "13912345672", "设计\xE2\x80\xAE师", "password1", nick_msg},
        {"7 characters", "13912345673", "设计师", "passwor", pass_msg},
        {"7 Chinese characters, 21 bytes", "13912345674", "设计师", "设计设计设计设", pass_msg},
        {"128 bytes", "13912345675", "设计师", std::string(128, 'p'), pass_msg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = sign_up(c.phone, c.nickname, c.password);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_NE(res->body.find(c.message), std::string::npos);
        EXPECT_EQ(res->body.find("注册成功"), std::string::npos);
        // The refused data must not have made an account. The twelve failing logins stay below the
        // twenty failures allowed from one address, so keep that in mind when adding cases.
        EXPECT_EQ(login(c.phone, c.password, kMac).body["status"], 0);
    }
    // The limits themselves are accepted.
    std::string nickname_20;
    for (int i = 0; i < 20; ++i)
        nickname_20 += "设";
    // This is the thirteenth sign-up post from one address, beyond the ten allowed. It succeeds
    // because the refused ones made no accounts and were not counted.
    auto edge = sign_up("13912345676", nickname_20, "设计设计设计设计");
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->status, 200);
    EXPECT_EQ(login("13912345676", "设计设计设计设计", kMac).body, profile(nickname_20, "13912345676"));
}

TEST_F(ServiceTest, SignUpNeedsItsFormToken)
{
    std::string token, cookie;
    open_register(token, cookie);
    const std::string fields = "&phone=13912345678&nickname=abc&password=password1";
    std::string other_token, other_cookie;
    // A second page gives a token that the service really issued, but that does not belong to the
    // first page's cookie.
    open_register(other_token, other_cookie);

    // The empty pair matters because two empty strings are equal: a plain comparison of token and
    // cookie would let it through. Dropping the leading '&' in the last case removes the token
    // field altogether, which is a malformed form (400) and not a refused one (403).
    struct Case {
        const char* what;
        std::string cookie, body;
        int status;
    } const cases[] = {
        {"no cookie", "", "csrf=" + token + fields, 403},
        {"token of another page", cookie, "csrf=" + other_token + fields, 403},
        {"empty token and cookie", "mcsrf=", "csrf=" + fields, 403},
        {"no token field", cookie, fields.substr(1), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = post_form("/passport/register", c.cookie, c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body.find("注册成功"), std::string::npos);
    }
    // No refused post may have made the account, although its fields were valid.
    EXPECT_EQ(login("13912345678", "password1", kMac).body, refusal("手机号或密码错误"));
    // The same token still works after the refused attempts, so only the mismatch was the reason
    // for them.
    auto res = post_form("/passport/register", cookie, "csrf=" + token + fields);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(ServiceTest, SignUpTwiceWithOnePhoneKeepsTheFirstAccount)
{
    auto first = sign_up("13912345678", "第一", "password-one");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    auto second = sign_up("13912345678", "第二", "password-two");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 409);
    EXPECT_NE(second->body.find("该手机号已注册"), std::string::npos);
    // The conflict changed neither nickname nor password: the first login still gives the first
    // name, and the second password opens nothing.
    EXPECT_EQ(login("13912345678", "password-one", kMac).body, profile("第一", "13912345678"));
    EXPECT_EQ(login("13912345678", "password-two", kMac).body["status"], 0);
}

// Wrong passwords for a phone lock that phone out only at the address they
// came from: a stranger who knows the phone cannot keep its owner out.
TEST_F(ServiceTest, RepeatedFailuresForOnePhoneLockItOutOnlyWhereTheyCameFrom)
{
    restart_behind_proxy();
    come_from("198.51.100.1");
    make_bound_account("13912345678", "设计师", "password1", kMac);
    make_bound_account("13912345679", "另一位", "password2", kOtherMac);
    come_from("203.0.113.9");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(login("13912345678", "wrong-password", kMac).body, refusal("手机号或密码错误"));

    Reply locked = login("13912345678", "password1", kMac);
    EXPECT_EQ(locked.http, 429);
    EXPECT_EQ(locked.body["status"], 0);
    const std::string msg = locked.body.value("msg", "");
    EXPECT_NE(msg.find("尝试次数过多"), std::string::npos) << msg;
    EXPECT_NE(msg.find("15 分钟"), std::string::npos) << msg;
    // Another phone from the same address is not held up.
    EXPECT_EQ(login("13912345679", "password2", kOtherMac).body, profile("另一位", "13912345679"));
    // Nor is the phone's owner anywhere else, on either sign-in form.
    for (const char* elsewhere : {"198.51.100.1", "198.51.100.2"}) {
        SCOPED_TRACE(elsewhere);
        come_from(elsewhere);
        EXPECT_EQ(login("13912345678", "password1", kMac).body, profile("设计师", "13912345678"));
        EXPECT_EQ(live_sign_in("ds=s13912345678", "13912345678", "password1").status, 303);
    }
    come_from("203.0.113.9");
    EXPECT_EQ(live_sign_in("ds=s13912345678", "13912345678", "password1").status, 429);
}

TEST_F(ServiceTest, ASuccessfulLoginStartsThePhonesCountAgain)
{
    make_bound_account("13912345678", "设计师", "password1", kMac);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(login("13912345678", "wrong-password", kMac).body, refusal("手机号或密码错误"));
    // The success comes after four failures, one short of the limit of five.
    EXPECT_EQ(login("13912345678", "password1", kMac).body, profile("设计师", "13912345678"));
    // Counted from zero again: four more failures still leave the phone open.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(login("13912345678", "wrong-password", kMac).body, refusal("手机号或密码错误"));
    // Eight failures have been made by now. Without the reset the fifth would have locked the
    // phone, and this login would get 429.
    EXPECT_EQ(login("13912345678", "password1", kMac).body, profile("设计师", "13912345678"));
}

TEST_F(ServiceTest, RepeatedFailuresFromOneAddressAreThrottled)
{
    make_bound_account("13912345678", "设计师", "password1", kMac);
    // Many phone numbers, each failing once, so no phone reaches its limit;
    // each claims another client address, which a service reached directly
    // must not believe.
    for (int i = 0; i < 20; ++i) {
        come_from("198.51.100." + std::to_string(i + 1));
        std::string phone = "1380000" + std::to_string(1000 + i);
        EXPECT_EQ(login(phone, "guess", kMac).body, refusal("手机号或密码错误"));
    }
    Reply locked = login("13912345678", "password1", kMac);
    EXPECT_EQ(locked.http, 429);
    EXPECT_NE(locked.body.value("msg", "").find("尝试次数过多"), std::string::npos);
    // Sign-ins by machine identity guess no password: they are limited apart.
    EXPECT_EQ(machine_login(kMac).body, profile("设计师", "13912345678"));
}

// Sign-ins by machine identity that find no bound machine count against
// their address on a rule of their own, which leaves password sign-ins be;
// those that find one count nothing.
TEST_F(ServiceTest, MachineSignInsThatFindNoMachineAreLimitedApart)
{
    restart_behind_proxy();
    come_from("198.51.100.1");
    make_bound_account("13912345678", "设计师", "password1", kMac);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(machine_login(kMac).http, 200) << i;
    for (int i = 0; i < 60; ++i) {
        char mac[13];
        std::snprintf(mac, sizeof mac, "0A1B2C3D%04X", i);
        ASSERT_EQ(machine_login(mac).body, refusal("本机尚未绑定账号")) << i;
    }
    Reply locked = machine_login(kMac);
    EXPECT_EQ(locked.http, 429);
    EXPECT_NE(locked.body.value("msg", "").find("尝试次数过多"), std::string::npos);
    auto page = http->Get(("/module/passport/urllogin.php?user=1&mac=" + kMac).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 429);
    EXPECT_FALSE(page->has_header("Set-Cookie"));
    EXPECT_EQ(login("13912345678", "password1", kMac).body, profile("设计师", "13912345678"));
    come_from("198.51.100.2");
    EXPECT_EQ(machine_login(kMac).body, profile("设计师", "13912345678"));
}

// A phone guessed from many addresses, none of them locked out, is held back
// beyond its ceiling: each further check waits, a few at a time, and its
// owner's own place does not wait at all. Nobody is refused for long.
TEST_F(ServiceTest, APhoneGuessedFromManyAddressesIsHeldBackNeverLockedOut)
{
    restart_behind_proxy();
    const std::string phones[] = {"13912345670", "13912345671", "13912345672"};
    come_from("198.51.100.1");  // the owners' place
    for (size_t p = 0; p < 3; ++p)
        make_bound_account(phones[p], "设计师", "password1", "0A1B2C3D4E0" + std::to_string(p));
    int address = 0;
    for (const std::string& phone : phones)
        for (int i = 0; i < 10; ++i) {
            come_from("203.0.113." + std::to_string(++address));
            ASSERT_EQ(login(phone, "wrong", kMac).http, 401) << phone << " " << i;
        }
    struct Try {
        int status = 0;
        double seconds = 0;
    };
    auto attempt = [this](const std::string& from, const std::string& phone, const std::string& password) {
        httplib::Client client("127.0.0.1", service.port);
        client.set_read_timeout(60, 0);
        client.set_default_headers({{"X-Real-IP", from}});
        const auto start = std::chrono::steady_clock::now();
        auto res = client.Post(kLoginPath, "phone=" + phone + "&password=" + password + "&mac=" + kMac, kFormType);
        return Try{res ? res->status : 0,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    };
    // Each round holds back wrong guesses for some phones and, while they
    // wait, tries others with the right password: refused at once when no
    // place is left to wait in, else held back too (or not at all at the
    // owner's own place), and let in.
    struct Meanwhile {
        const char* what;
        const char* from;
        int phone;
        int status;
        bool held;
    };
    const struct {
        std::vector<int> held;
        std::vector<Meanwhile> meanwhile;
    } rounds[] = {
        {{0, 0},
         {{"a third for a phone with two waiting", "203.0.113.110", 0, 503, false},
          {"the owner at its own place", "198.51.100.1", 0, 200, false},
          {"the owner of another phone at a new place", "203.0.113.111", 2, 200, true}}},
        {{1, 1, 2, 2}, {{"a phone with none waiting, four waiting in all", "203.0.113.112", 0, 503, false}}},
    };
    int guesser = 100;
    for (const auto& round : rounds) {
        std::vector<Try> held(round.held.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < held.size(); ++i) {
            const std::string from = "203.0.113." + std::to_string(guesser++);
            threads.emplace_back([&, i, from] { held[i] = attempt(from, phones[round.held[i]], "wrong"); });
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (const Meanwhile& m : round.meanwhile) {
            SCOPED_TRACE(m.what);
            const Try t = attempt(m.from, phones[m.phone], "password1");
            EXPECT_EQ(t.status, m.status);
            if (m.held) {
                EXPECT_GE(t.seconds, 2.0);
            } else {
                EXPECT_LT(t.seconds, 1.0);
            }
        }
        for (std::thread& t : threads)
            t.join();
        for (const Try& t : held) {
            EXPECT_EQ(t.status, 401);
            EXPECT_GE(t.seconds, 2.0);
        }
    }
}

// Every password check costs a hash, right or wrong: one address gets 40
// within 10 s, then it is told to slow down, while other addresses are not.
// Checks told the server is busy cost no hash and count for nothing.
TEST_F(ServiceTest, OneAddressGetsOnlyItsShareOfPasswordChecks)
{
    restart_behind_proxy({"--password-checks", "4"});
    // Sixteen designers of one office, so that no phone's count at the
    // address, nor the address's own (20 at once), refuses them.
    const int kDesigners = 16;
    std::vector<std::string> phones;
    for (int i = 0; i < kDesigners; ++i) {
        phones.push_back("139123456" + std::to_string(10 + i));
        come_from("198.51.100." + std::to_string(1 + i / 10));  // ten sign-ups an hour per address
        ASSERT_EQ(sign_up(phones[i], "设计师", "password1")->status, 200);
    }
    std::atomic<int> accepted{0}, too_fast{0}, busy{0}, other{0};
    for (int round = 0; round < 4 && too_fast == 0; ++round) {
        std::vector<std::thread> logins;
        for (int i = 0; i < kDesigners; ++i)
            logins.emplace_back([&, i] {
                httplib::Client client("127.0.0.1", service.port);
                client.set_read_timeout(60, 0);
                client.set_default_headers({{"X-Real-IP", "198.51.100.9"}});
                auto res = client.Post(kLoginPath, "phone=" + phones[i] + "&password=password1&mac=" + kMac, kFormType);
                const nlohmann::json body = res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
                if (res && res->status == 200 && body["status"] == 1)
                    ++accepted;
                else if (res && res->status == 429 && body == refusal("请求过于频繁，请稍后再试"))
                    ++too_fast;
                else if (res && res->status == 503)
                    ++busy;
                else
                    ++other;
            });
        for (std::thread& t : logins)
            t.join();
    }
    EXPECT_EQ(accepted.load(), 40) << busy << " busy";
    EXPECT_GT(too_fast.load(), 0);
    EXPECT_EQ(other.load(), 0);
    come_from("198.51.100.9");
    EXPECT_EQ(login(phones[0], "password1", kMac).http, 429);
    come_from("198.51.100.10");
    EXPECT_EQ(login(phones[0], "password1", kMac).body["status"], 1);
}

// Behind nginx the client address is the one nginx reports; IPv4 addresses
// count one by one, IPv6 addresses by their /64.
TEST_F(ServiceTest, BehindNginxAttemptsCountPerReportedAddressAndIpv6Network)
{
    restart_behind_proxy();
    for (int i = 0; i < 20; ++i) {
        // Twenty different addresses and twenty different phones share one /64, so only a count
        // kept for the whole network can reach its limit.
        come_from("2001:db8:1:2::" + std::to_string(i + 1));
        EXPECT_EQ(login("1380000" + std::to_string(1000 + i), "guess", kMac).http, 401);
    }
    // The last row is an IPv4 address written in IPv6 form. All three 401 rows fail with the same
    // phone, which is locked after five failures, so only two more such rows fit.
    const struct {
        const char* address;
        int status;
    } after[] = {
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", 429},  // the same /64
        {"2001:db8:1:3::1", 401},                   // the next /64
        {"198.51.100.1", 401},
        {"::ffff:198.51.100.2", 401},
    };
    for (const auto& a : after) {
        come_from(a.address);
        EXPECT_EQ(login("13900000000", "guess", kMac).http, a.status) << a.address;
    }
}

// Forty wrong passwords for one phone at the same moment: exactly five are
// checked, because each is counted before its check.
TEST_F(ServiceTest, ConcurrentGuessesForOnePhoneGetNoMoreThanTheLimit)
{
    ASSERT_EQ(stop_service(service), 0);
    // All forty checks may run at once here. With fewer allowed, some guesses could be answered as
    // busy, and the count of those checked would no longer show the phone limit alone.
    start({"--password-checks", "40"});
    make_bound_account("13912345678", "设计师", "password1", kMac);
    std::atomic<int> checked{0}, locked{0}, other{0};
    std::vector<std::thread> guesses;
    // The index is captured by value since the loop goes on changing it; the rest is captured by
    // reference, which holds because all threads are joined before the test ends.
    for (int i = 0; i < 40; ++i)
        guesses.emplace_back([&, i] {
            // Each thread has its own client, because one client sends its requests one after
            // another and the guesses would not meet in the service.
            httplib::SSLClient client("localhost", service.port);
            client.set_ca_cert_path(MARUVEL_TEST_PKI "/ca.pem");
            client.set_read_timeout(60, 0);
            // A 401 means the password was compared, a 429 that the guess was turned away before
            // that. Anything else, a lost connection included, is counted as other and fails the
            // test.
            auto res = client.Post(kLoginPath, "phone=13912345678&password=wrong" + std::to_string(i) + "&mac=" + kMac,
                                   kFormType);
            (res && res->status == 401 ? checked : res && res->status == 429 ? locked : other)++;
        });
    for (std::thread& t : guesses)
        t.join();
    // Counting a failure only after its check would let many guesses start while the count is
    // still low, and more than five would get through.
    EXPECT_EQ(checked.load(), 5);
    EXPECT_EQ(locked.load(), 35);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(login("13912345678", "password1", kMac).http, 429);
}

// With one password check allowed at a time, sign-ins beyond it wait for it:
// of 24 at once (each for its own account and machine, so that no phone is
// locked out), more than one gets in, and those the queue has no room for are
// told that the server is busy, in the login exchange's own shape. None fails
// otherwise, and a busy reply counts against nobody.
TEST_F(ServiceTest, PasswordChecksBeyondTheLimitWaitOrAreToldTheServerIsBusy)
{
    // Behind the proxy each sign-in can report an address of its own, so the limits per address
    // stay out of the way.
    restart_behind_proxy({"--password-checks", "1"});
    const int kSignIns = 24;
    std::vector<std::string> phones, macs;
    for (int i = 0; i < kSignIns; ++i) {
        // Room for two digits and the terminator. Two digits complete both the eleven-digit phone
        // and the twelve-digit machine identity, so the numbering holds up to 99.
        char suffix[3];
        std::snprintf(suffix, sizeof suffix, "%02d", i);
        phones.push_back(std::string("139123456") + suffix);
        macs.push_back("0A1B2C3D4E" + std::string(suffix));
        // Ten sign-ups an hour are allowed from one address.
        come_from("198.51.100." + std::to_string(1 + i / 10));
        auto res = sign_up(phones[i], "设计师", "password1");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }
    // busy_one remembers an account that was told to wait, for the last check; -1 says there was
    // none yet.
    std::atomic<int> accepted{0}, busy{0}, other{0}, busy_one{-1};
    // How many sign-ins wait and how many find the queue full depends on timing, so up to three
    // rounds are tried until both have been seen. The first two counters start again each round,
    // but other keeps adding up: one odd reply in any round fails the test.
    for (int round = 0; round < 3 && !(accepted > 1 && busy > 0); ++round) {
        accepted = busy = 0;
        std::vector<std::thread> logins;
        for (int i = 0; i < kSignIns; ++i)
            logins.emplace_back([&, i] {
                httplib::Client client("127.0.0.1", service.port);
                client.set_read_timeout(60, 0);
                client.set_default_headers({{"X-Real-IP", "198.51.100." + std::to_string(10 + i)}});
                auto res =
                    client.Post(kLoginPath, "phone=" + phones[i] + "&password=password1&mac=" + macs[i], kFormType);
                const nlohmann::json body = res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
                if (res && res->status == 200 && body == profile("设计师", phones[i])) {
                    ++accepted;
                } else if (res && res->status == 503 && body == refusal("服务器繁忙，请稍后再试")) {
                    ++busy;
                    busy_one = i;
                } else {
                    ++other;
                }
            });
        for (std::thread& t : logins)
            t.join();
    }
    EXPECT_GT(accepted.load(), 1);
    EXPECT_GT(busy.load(), 0);
    EXPECT_EQ(other.load(), 0);
    ASSERT_GE(busy_one.load(), 0);
    // An account that was told the server is busy can sign in afterwards with the same password,
    // from an address not used so far.
    come_from("198.51.100.200");
    EXPECT_EQ(login(phones[busy_one], "password1", macs[busy_one]).body, profile("设计师", phones[busy_one]));
}

// A password sign-in moves a machine from another account only from the
// place where that account last signed in on it with its password.
TEST_F(ServiceTest, AMachineMovesToAnotherAccountOnlyFromItsOwnersAddress)
{
    restart_behind_proxy();
    const std::string kept = "登录成功。这台电脑仍绑定在原来的账号上，下次启动时将以该账号自动登录";
    // IPv4 owners are recognized by the exact address, so .8 is not .7. For IPv6 the /64 decides:
    // ::7 and ::99 in 2001:db8:1:2 count as one place, while 2001:db8:1:3 is another.
    const struct {
        const char* owner;
        const char* other;
        bool moves;
    } cases[] = {
        {"198.51.100.7", "203.0.113.9", false},        {"198.51.100.7", "198.51.100.8", false},
        {"198.51.100.7", "198.51.100.7", true},        {"2001:db8:1:2::7", "2001:db8:1:2::99", true},
        {"2001:db8:1:2::7", "2001:db8:1:3::7", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " then " + c.other);
        // Each case has its own machine and its own pair of phones (1000 and 1001, then 1002 and
        // 1003), so an earlier binding cannot affect a later case.
        const std::string mac = "0A1B2C3D4E" + std::to_string(10 + n);
        const std::string owner_phone = "1390000" + std::to_string(1000 + 2 * n);
        const std::string other_phone = "1390000" + std::to_string(1001 + 2 * n);
        ++n;
        come_from(c.owner);
        make_bound_account(owner_phone, "甲", "password-one", mac);
        come_from(c.other);
        ASSERT_EQ(sign_up(other_phone, "乙", "password-two")->status, 200);
        Reply other = login(other_phone, "password-two", mac);
        EXPECT_EQ(other.http, 200);
        // The password login succeeds in both cases. When the machine stays, the reply only gains
        // a message saying so, and its status remains 1.
        nlohmann::json expected = profile("乙", other_phone);
        if (!c.moves)
            expected["msg"] = kept;
        EXPECT_EQ(other.body, expected);
        // Which account the machine login returns is what shows the binding. It is sent from the
        // other address, which may use the binding without owning it.
        EXPECT_EQ(machine_login(mac).body, c.moves ? profile("乙", other_phone) : profile("甲", owner_phone));
        // The machine sign-in just made from the other place did not make
        // that place the owner's: the machine still stays.
        if (!c.moves) {
            EXPECT_EQ(login(other_phone, "password-two", mac).body, expected);
        }
    }
}

TEST_F(ServiceTest, SignUpIsLimitedPerAddress)
{
    restart_behind_proxy();
    come_from("198.51.100.1");
    for (int i = 0; i < 10; ++i) {
        auto res = sign_up("1370000" + std::to_string(1000 + i), "设计师", "password1");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << i;
    }
    // The eleventh sign-up from this address, with data as valid as that of the ten before it.
    auto refused = sign_up("13700002000", "设计师", "password1");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_NE(refused->body.find("注册过于频繁"), std::string::npos);
    EXPECT_EQ(login("13700002000", "password1", kMac).body, refusal("手机号或密码错误")) << "no account was made";
    // The same phone is accepted from another address, which shows that the limit was the reason
    // and that the number is still free.
    come_from("198.51.100.2");
    auto elsewhere = sign_up("13700002000", "设计师", "password1");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 200);
}

// Every sign-in makes a session; an account keeps only its newest few of
// each kind, so repeating the sign-in cannot fill the database, and sessions
// made by machine identity (which anyone on the designer's network sees)
// push out only older ones of their own kind.
TEST_F(ServiceTest, AnAccountKeepsOnlyItsNewestSessionsOfEachKind)
{
    make_bound_account("13912345678", "设计师", "password1", kMac);
    std::vector<std::string> by_machine, by_password;
    for (int i = 0; i < 12; ++i) {
        by_password.push_back(live_sign_in("ds=s13912345678", "13912345678", "password1").session);
        ASSERT_FALSE(by_password.back().empty());
        auto res = http->Get(("/module/passport/urllogin.php?user=0&mac=" + kMac).c_str());
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        std::smatch m;
        const std::string cookie = res->get_header_value("Set-Cookie");
        ASSERT_TRUE(std::regex_search(cookie, m, std::regex("^(msid=[0-9a-f]{64});")));
        by_machine.push_back(m[1]);
    }
    for (const auto* kind : {&by_machine, &by_password})
        for (size_t i = 0; i < kind->size(); ++i) {
            auto page = http->Get("/account/works", {{"Cookie", (*kind)[i]}});
            ASSERT_TRUE(page);
            EXPECT_EQ(page->status, i < 4 ? 401 : 200) << (kind == &by_machine ? "machine" : "password") << " " << i;
        }
    ASSERT_EQ(stop_service(service), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/data/accounts.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sessions;", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 16);
    sqlite3_finalize(count);
    // Expired sessions are found through an index, not a scan of the table.
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN DELETE FROM sessions WHERE expires_at <= 0;", -1, &plan, nullptr),
        SQLITE_OK);
    std::string steps;
    while (sqlite3_step(plan) == SQLITE_ROW)
        steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) + std::string("\n");
    sqlite3_finalize(plan);
    sqlite3_close(db);
    EXPECT_NE(steps.find("INDEX sessions_by_expiry"), std::string::npos) << steps;
}

// What a client sends reaches the log escaped: it can neither forge a line
// nor send the reader's terminal a control sequence.
TEST_F(ServiceTest, RequestPathsAreLoggedEscaped)
{
    // The decoded path holds a line feed, a made-up log line, an escape character and the three
    // bytes of a Chinese character.
    auto res = http->Get("/a%0AGET%20/account/works%20200%1B[2J%E4%B8%AD");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    const std::string log = read_file(service.log);
    // The doubled backslashes stand for single ones in the log: a line feed appears as the four
    // characters \x0a. Spaces and brackets stay as they are, while each byte of the Chinese
    // character is written separately.
    EXPECT_NE(log.find("\nGET /a\\x0aGET /account/works 200\\x1b[2J\\xe4\\xb8\\xad 404\n"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find("\nGET /account/works 200"), std::string::npos);
}

TEST_F(ServiceTest, UrlLoginSignsInTheBoundMachinesAccount)
{
    make_bound_account("13912345678", "小林<b>", "password1", kMac);

    // The user value picks the page: 1 opens the customers, 0 the works.
    auto customers = http->Get(("/module/passport/urllogin.php?user=1&mac=" + kMac).c_str());
    ASSERT_TRUE(customers);
    EXPECT_EQ(customers->status, 200);
    EXPECT_NE(customers->body.find("<h1>客户管理</h1>"), std::string::npos);
    EXPECT_NE(customers->body.find("小林&lt;b&gt;"), std::string::npos);
    EXPECT_NE(customers->body.find("13912345678"), std::string::npos);
    const std::string set_cookie = customers->get_header_value("Set-Cookie");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(set_cookie, m, std::regex("^(msid=[0-9a-f]{64});")));
    for (const char* flag : {"HttpOnly", "Secure", "SameSite=Lax", "Path=/"})
        EXPECT_NE(set_cookie.find(flag), std::string::npos) << flag;
    // The match includes the "msid=" in front, so the string can be sent as a Cookie header
    // unchanged.
    const std::string session = m[1];

    auto works = http->Get(("/module/passport/urllogin.php?user=0&mac=" + kMac).c_str());
    ASSERT_TRUE(works);
    EXPECT_EQ(works->status, 200);
    EXPECT_NE(works->body.find("<h1>设计作品</h1>"), std::string::npos);
    EXPECT_NE(works->get_header_value("Set-Cookie"), set_cookie) << "each sign-in gets its own session";

    // The session opens the account's pages; without it they refuse.
    auto signed_in = http->Get("/account/works", {{"Cookie", session}});
    ASSERT_TRUE(signed_in);
    EXPECT_EQ(signed_in->status, 200);
    EXPECT_NE(signed_in->body.find("小林&lt;b&gt;"), std::string::npos);
    // Two ways of not being signed in: no session at all, and a well-formed one that was never
    // issued.
    for (const std::string& cookie : {std::string(), std::string("msid=") + std::string(64, '0')}) {
        auto anonymous = http->Get("/account/works", {{"Cookie", cookie}});
        ASSERT_TRUE(anonymous);
        EXPECT_EQ(anonymous->status, 401);
        EXPECT_NE(anonymous->body.find("请先登录"), std::string::npos);
    }

    // Adding a customer needs the page's form token; what is shown is escaped.
    ASSERT_TRUE(std::regex_search(customers->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]{64})\"")));
    const std::string token = m[1];
    // The forged token has the right length and alphabet, so it is refused for its value and not
    // for its form. The note is empty, as an optional field may be.
    auto forged = post_form("/account/customers", session, "csrf=" + std::string(64, 'a') + "&title=X&note=");
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    auto added = post_form("/account/customers", session,
                           "csrf=" + token + "&title=" + browser_escape("<script>王女士") +
                               "&note=" + browser_escape("三室两厅 & 北欧风"));
    ASSERT_TRUE(added);
    // The post answers with a redirect instead of a page, so the list has to be fetched afterwards
    // to see what was stored.
    EXPECT_EQ(added->status, 303);
    auto list = http->Get("/account/customers", {{"Cookie", session}});
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find("&lt;script&gt;王女士"), std::string::npos);
    EXPECT_NE(list->body.find("三室两厅 &amp; 北欧风"), std::string::npos);
    EXPECT_EQ(list->body.find("<script>"), std::string::npos);
    // The title of the forged post would stand between two tags as ">X<".
    EXPECT_EQ(list->body.find(">X<"), std::string::npos) << "the forged post was stored";
    auto other_list = http->Get("/account/works", {{"Cookie", session}});
    ASSERT_TRUE(other_list);
    EXPECT_EQ(other_list->body.find("王女士"), std::string::npos) << "customers and works are separate lists";
}

TEST_F(ServiceTest, UrlLoginWithoutABoundMachineSignsNobodyIn)
{
    // The nickname serves as a marker: if it shows up in any reply below, the account was opened.
    make_bound_account("13912345678", "无名氏", "password1", kMac);
    // Only the first query is well formed, and it alone gets 404; the others are refused as
    // malformed. In the case with two values the second machine is bound, so taking the last one
    // would sign somebody in.
    struct Case {
        const char* what;
        std::string query;
        int status;
    } const cases[] = {
        {"unbound machine", "user=1&mac=" + kOtherMac, 404},
        {"the panel's value before any sign-in", "user=1&mac=000000000000", 400},
        {"lower case", "user=1&mac=0a1b2c3d4e5f", 400},
        {"user 2", "user=2&mac=" + kMac, 400},
        {"no user", "mac=" + kMac, 400},
        {"two macs", "user=1&mac=" + kOtherMac + "&mac=" + kMac, 400},
        {"extra key", "user=1&mac=" + kMac + "&next=/", 400},
        {"SQL", "user=1&mac=%27%20OR%20%271%27%3D%271", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = http->Get(("/module/passport/urllogin.php?" + c.query).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_FALSE(res->has_header("Set-Cookie"));
        EXPECT_EQ(res->body.find("无名氏"), std::string::npos);
        if (c.status == 404) {
            EXPECT_NE(res->body.find("本机尚未绑定账号"), std::string::npos);
        }
    }
}

TEST_F(ServiceTest, HostileLoginRequestsAreRefusedAndChangeNothing)
{
    make_bound_account("13912345678", "设计师", "password1", kMac);
    // These requests name a machine that is bound to nobody, so if one of them were accepted by
    // mistake, the machine login at the end would reveal it.
    const std::string mac = "&mac=" + kOtherMac;
    // Malformed requests get 400. The two SQL texts in phone and password get 401 because they are
    // well-formed values, looked up as plain data and not found to match. The last body passes the
    // size limit with its password alone.
    struct Case {
        const char* what;
        std::string type, body;
        int status;
    } const cases[] = {
        {"JSON body", "application/json", "{\"phone\":\"*\",\"password\":\"*\",\"mac\":\"" + kOtherMac + "\"}", 400},
        {"plain text type", "text/plain", "phone=*&password=*" + mac, 400},
        {"field without '='", kFormType, "phone&password=*" + mac, 400},
        {"broken escape", kFormType, "phone=%G1&password=*" + mac, 400},
        {"cut escape", kFormType, "phone=*&password=*&mac=0A1B2C3D4E6%", 400},
        {"not UTF-8", kFormType, "phone=%FF%FE&password=*" + mac, 400},
        {"NUL byte", kFormType, "phone=*%00&password=*" + mac, 400},
        {"field twice", kFormType, "phone=*&phone=*&password=*" + mac, 400},
        {"unknown field", kFormType, "phone=*&password=*" + mac + "&level=9", 400},
        {"no mac", kFormType, "phone=13912345678&password=password1", 400},
        {"empty body", kFormType, "", 400},
        {"SQL in mac", kFormType, "phone=*&password=*&mac=%27%20OR%20%271%27%3D%271", 400},
        {"SQL in phone", kFormType, "phone=" + panel_escape("13912345678' --") + "&password=x" + mac, 401},
        {"SQL in password", kFormType, "phone=13912345678&password=" + panel_escape("' OR ''='") + mac, 401},
        {"huge body", kFormType, "phone=*&password=" + std::string(64 * 1024, 'a') + mac, 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply = post_login(c.body, c.type);
        EXPECT_EQ(reply.http, c.status);
        // The default of -1 keeps a reply without a status apart from a real 0. The panel
        // therefore gets its usual shape even for a request that could not be parsed.
        EXPECT_EQ(reply.body.value("status", -1), 0);
        EXPECT_FALSE(reply.body.value("msg", "").empty());
    }
    // After all the refusals the second machine is still unbound, the first keeps its account, and
    // the phone is not locked.
    EXPECT_EQ(machine_login(kOtherMac).body, refusal("本机尚未绑定账号"));
    EXPECT_EQ(machine_login(kMac).body, profile("设计师", "13912345678"));
    EXPECT_EQ(login("13912345678", "password1", kMac).body, profile("设计师", "13912345678"));
}

TEST_F(ServiceTest, DataSurvivesARestartAndHoldsOnlyPasswordHashes)
{
    make_bound_account("13912345678", "设计师", "correct horse battery", kMac);
    ASSERT_EQ(stop_service(service), 0);

    const std::string db_path = folder + "/data/accounts.db";
    EXPECT_EQ(read_file(db_path).find("correct horse"), std::string::npos);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    auto scalar = [db](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return value;
    };
    EXPECT_EQ(scalar("SELECT substr(password_hash, 1, 10) FROM accounts;"), "$argon2id$");
    EXPECT_EQ(scalar("SELECT version FROM schema_version;"), "5");

    start();
    EXPECT_EQ(machine_login(kMac).body, profile("设计师", "13912345678"));
    ASSERT_EQ(stop_service(service), 0);

    // A database from a newer service is left alone.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(start_service(service, folder + "/data", folder + "/newer.log"));
    EXPECT_NE(read_file(folder + "/newer.log").find("更新版本"), std::string::npos);
}

TEST_F(ServiceTest, AddAccountCommandShowsThePasswordOnceAndBindsTheMachine)
{
    ASSERT_EQ(stop_service(service), 0);
    // The identity is given in lower case with colons, and must come out as kMac, both in the
    // command's message and in the binding.
    const std::vector<std::string> command = {"--data",     folder + "/data", "add-account",
                                              "--phone",    "13700000000",    "--nickname",
                                              "演示设计师", "--mac",          "0a:1b:2c:3d:4e:5f"};
    std::string output;
    ASSERT_EQ(run_service_command(command, output), 0) << output;
    std::smatch m;
    // The password is twelve letters or digits and is printed only on this run. It is copied out
    // of the match because the next command overwrites the output.
    ASSERT_TRUE(std::regex_search(output, m, std::regex("密码 ([A-Za-z0-9]{12}) ")));
    const std::string password = m[1];
    EXPECT_NE(output.find("已绑定电脑: " + kMac), std::string::npos);

    // Running the same command again is not an error: it exits with 0, says that the account
    // exists and shows no password.
    ASSERT_EQ(run_service_command(command, output), 0) << output;
    EXPECT_NE(output.find("账号已存在"), std::string::npos);
    EXPECT_EQ(output.find(password), std::string::npos);

    // A phone, a machine identity or an option the command cannot use ends it with 2, apart from
    // the 1 that bad service settings give.
    EXPECT_EQ(
        run_service_command({"--data", folder + "/data", "add-account", "--phone", "123", "--nickname", "x"}, output),
        2);
    EXPECT_EQ(run_service_command({"--data", folder + "/data", "add-account", "--phone", "13700000001", "--nickname",
                                   "x", "--mac", "not-a-mac"},
                                  output),
              2);
    EXPECT_EQ(run_service_command({"--data", folder + "/data", "add-account", "--phone", "13700000001", "--nick", "x"},
                                  output),
              2);

    start();
    EXPECT_EQ(machine_login(kMac).body, profile("演示设计师", "13700000000"));
    EXPECT_EQ(login("13700000000", password, kOtherMac).body, profile("演示设计师", "13700000000"));
    EXPECT_EQ(login("13700000001", "anything", kOtherMac).body["status"], 0);
}

TEST_F(ServiceTest, LivePageSignsTheDesignerInAndShowsTheCustomersLink)
{
    restart_with_player();
    ASSERT_EQ(sign_up("13800000000", "设计师", "password1")->status, 200);
    ASSERT_EQ(sign_up("13900000000", "另一位", "password2")->status, 200);

    auto form = http->Get("/live/index.php?ds=s13800000000&dsvoice=1");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200);
    EXPECT_NE(form->body.find("action=\"/live/signin\""), std::string::npos);
    EXPECT_EQ(form->body.find("<video"), std::string::npos) << "nothing of the stream before the sign-in";
    EXPECT_EQ(form->body.find("key="), std::string::npos);

    EXPECT_EQ(live_sign_in("ds=s13800000000&dsvoice=1", "13800000000", "wrong-password").status, 401);
    EXPECT_EQ(live_sign_in("ds=s13800000000&dsvoice=1", "13800000000", "password1", "0" + std::string(63, 'a')).status,
              403)
        << "a post without the page's own token";

    LiveSignIn in = live_sign_in("ds=s13800000000&dsvoice=1", "13800000000", "password1");
    ASSERT_EQ(in.status, 303);
    EXPECT_NE(in.page.find("电脑语音：已开启"), std::string::npos);
    const std::string link =
        "https://localhost:" + std::to_string(service.port) + "/live/watch?ds=s13800000000&amp;key=" + in.key;
    // The link, opening in a tab of its own, a button that copies it and its
    // QR code, all before the player.
    const size_t shown =
        in.page.find("<a id=\"viewer-link\" href=\"" + link + "\" target=\"_blank\" rel=\"noopener\">");
    EXPECT_NE(shown, std::string::npos) << in.page;
    EXPECT_NE(in.page.find("<button id=\"copy-link\" type=\"button\" data-link=\"" + link + "\">复制链接</button>"),
              std::string::npos);
    EXPECT_NE(in.page.find("<svg id=\"viewer-qr\""), std::string::npos);
    EXPECT_NE(in.page.find("<path d=\"M"), std::string::npos);
    EXPECT_LT(in.page.find("<svg id=\"viewer-qr\""), in.page.find("<video"));
    EXPECT_LT(shown, in.page.find("<video"));

    // The same browser sees the same link again; without its key cookie it
    // gets a new one, and both open the stream.
    auto again = http->Get("/live/index.php?ds=s13800000000", {{"Cookie", in.session + "; " + in.key_cookie}});
    ASSERT_TRUE(again);
    EXPECT_NE(again->body.find("key=" + in.key + "\""), std::string::npos);
    EXPECT_NE(again->body.find("电脑语音：未开启"), std::string::npos);
    auto fresh = http->Get("/live/index.php?ds=s13800000000", {{"Cookie", in.session}});
    ASSERT_TRUE(fresh);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(fresh->body, m, std::regex("key=([0-9a-f]{64})\"")));
    const std::string other_key = m[1];
    EXPECT_NE(other_key, in.key);

    const std::string wrong = std::string(64, '0');
    struct Case {
        std::string path;
        int status;
    } const cases[] = {
        {"/live/watch?ds=s13800000000&key=" + in.key, 200},
        {"/live/watch?ds=s13800000000&key=" + other_key, 200},
        {"/live/watch?ds=s13900000000&key=" + in.key, 403},  // another designer's stream
        {"/live/watch?ds=s13800000000&key=" + wrong, 403},
        {"/live/watch?ds=s13800000000&key=" + in.key.substr(1), 400},
        {"/live/watch?ds=s13800000000", 400},
        {"/live/watch?ds=s13800000000&key=" + in.key + "&key=" + other_key, 400},
    };
    for (const Case& c : cases) {
        auto res = http->Get(c.path.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.path;
    }
    // The designer's own player has a key of its own, not the customer's.
    EXPECT_EQ(in.own_key.size(), 64u);
    EXPECT_NE(in.own_key, in.key);
    EXPECT_NE(in.page.find("<button id=\"new-link\" type=\"button\">换一个链接</button>"), std::string::npos);
    // Opened from another site (a top-level link in the designer's browser,
    // which carries the session cookie but not the key's), the page makes no
    // key: its script asks for the link from the page itself.
    auto sent =
        http->Get("/live/index.php?ds=s13800000000", {{"Cookie", in.session}, {"Sec-Fetch-Site", "cross-site"}});
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    EXPECT_EQ(sent->body.find("/live/watch?"), std::string::npos);
    EXPECT_NE(sent->body.find("正在生成链接…"), std::string::npos);
    EXPECT_FALSE(sent->has_header("Set-Cookie"));

    // Signed in, but as someone else: not this stream.
    auto foreign = http->Get("/live/index.php?ds=s13900000000&dsvoice=1", {{"Cookie", in.session}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(foreign->body.find("key="), std::string::npos);

    for (const char* bad : {"ds=%3Cscript%3E&dsvoice=1", "ds=13800000000&dsvoice=1", "ds=s1&dsvoice=2", "dsvoice=1"}) {
        auto res = http->Get((std::string("/live/index.php?") + bad).c_str(), {{"Cookie", in.session}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << bad;
        EXPECT_EQ(res->body.find("<script>"), std::string::npos);
    }
}

// The two questions the servers around the service ask it: may this key
// fetch this stream's files (nginx, before relaying each), and may this
// address publish this stream (the ingest, before taking it).
TEST_F(ServiceTest, KeysOpenOnlyTheirStreamAndOnlySignedInPlacesPublish)
{
    restart_with_player();
    ASSERT_EQ(sign_up("13800000000", "设计师", "password1")->status, 200);
    const LiveSignIn in = live_sign_in("ds=s13800000000", "13800000000", "password1");
    ASSERT_EQ(in.key.size(), 64u);
    auto publish = [this](const std::string& body, const httplib::Headers& headers = {},
                          const std::string& secret = "") {
        auto res = http->Post(("/live/publish/" + (secret.empty() ? callback_secret : secret)).c_str(), headers, body,
                              kFormType);
        return res ? res->status : 0;
    };
    const std::string here = "call=publish&app=live&addr=127.0.0.1&name=";
    EXPECT_EQ(publish(here + "s13800000000&clientid=6"), 403) << "before any sign-in of its panel";
    const std::string wrong = std::string(64, '0');
    const struct {
        std::string uri;
        int status;
    } keys[] = {
        {"/live/hls/" + in.key + "/s13800000000.m3u8", 204},
        {"/live/hls/" + in.key + "/s13800000000-12.ts", 204},
        {"/live/hls/" + wrong + "/s13800000000.m3u8", 403},
        {"/live/hls/" + in.key + "/s13900000000.m3u8", 403},
        {"/live/hls/" + in.key + "/s13800000000.m3u8/../x", 403},
        {"/live/hls/s13800000000.m3u8", 403},
        {"", 403},
    };
    auto key_check = [this](const std::string& uri, const std::string& secret) {
        auto res = http->Get(("/live/key/" + secret).c_str(), {{"X-Original-URI", uri}});
        return res ? res->status : 0;
    };
    // No key opens a stream that is not live (401: nginx tells the page so).
    EXPECT_EQ(key_check(keys[0].uri, callback_secret), 401);
    ASSERT_EQ(login("13800000000", "password1", kMac).body["status"], 1);
    ASSERT_EQ(publish(here + "s13800000000&clientid=7"), 204);
    for (const auto& k : keys)
        EXPECT_EQ(key_check(k.uri, callback_secret), k.status) << k.uri;
    // Only nginx, which knows the secret, may ask.
    for (const std::string& secret : {std::string(64, '0'), callback_secret.substr(1) + "0"})
        EXPECT_EQ(key_check(keys[0].uri, secret), 403) << secret;
    EXPECT_EQ(http->Get("/live/key", {{"X-Original-URI", keys[0].uri}})->status, 404);

    // A ticket for WebRTC needs the stream's key; the audio room, the
    // designer's own key. The stream is live, but this service runs without
    // Janus: a good request is told there is no relay (503), for the page to
    // play HLS.
    const std::string ticket = "/live/webrtc?ds=s13800000000&key=";
    const struct {
        std::string query, cookie;
        int status;
    } tickets[] = {
        {ticket + in.key, "", 503},
        {ticket + in.own_key, "", 503},
        {ticket + in.own_key + "&dsvoice=1", "", 503},
        {ticket + in.key + "&dsvoice=1", in.session, 403},
        {ticket + in.own_key + "&dsvoice=2", in.session, 403},
        {ticket + in.key + "&dsvoice=1&dsvoice=0", in.session, 403},
        {ticket + wrong, "", 403},
        {"/live/webrtc?ds=s13900000000&key=" + in.key, "", 403},
        {ticket + in.key + "&room=1", "", 403},
    };
    for (const auto& t : tickets) {
        auto res = http->Get(t.query.c_str(), {{"Cookie", t.cookie}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, t.status) << t.query;
        EXPECT_EQ(res->body, "{}") << t.query;
    }

    // The account's panel signed in from this machine: publishing its stream
    // from here is allowed, from elsewhere, or another stream, not. The
    // stream is live now: a second publish of it is refused while the first
    // goes on, and only the end of the publish that was taken ends it.
    EXPECT_EQ(publish(here + "s13800000000&clientid=8"), 403) << "a second publish while live";
    EXPECT_EQ(publish("call=publish&app=live&addr=198.51.100.7&clientid=9&name=s13800000000"), 403);
    EXPECT_EQ(publish(here + "s13900000000&clientid=9"), 403);
    EXPECT_EQ(publish("call=play&app=live&addr=127.0.0.1&clientid=9&name=s13800000000"), 403);
    for (const char* name : {"s1380000000%27--", "13800000000", "s", "s138000000001", "x13800000000"})
        EXPECT_EQ(publish(here + name + "&clientid=9"), 403) << name;
    EXPECT_EQ(publish(here + "s13800000000"), 403) << "without a client id";
    // A request that came through nginx is a client's, not the ingest's;
    // without the secret it is nobody's.
    EXPECT_EQ(publish(here + "s13800000000&clientid=9", {{"X-Real-IP", "127.0.0.1"}}), 403);
    EXPECT_EQ(publish("call=publish_done&app=live&clientid=7&name=s13800000000", {}, std::string(64, '0')), 403);
    EXPECT_EQ(key_check(keys[0].uri, callback_secret), 204) << "ended by someone without the secret";
    EXPECT_EQ(publish("call=publish_done&app=live&clientid=8&name=s13800000000"), 204);
    EXPECT_EQ(key_check(keys[0].uri, callback_secret), 204) << "ended by the refused publish's end";
    EXPECT_EQ(publish("call=publish_done&app=live&clientid=7&name=s13800000000"), 204);
    EXPECT_EQ(key_check(keys[0].uri, callback_secret), 401) << "still open after its session ended";
    EXPECT_EQ(publish(here + "s13800000000&clientid=10"), 204) << "the next session";
    EXPECT_EQ(key_check(keys[0].uri, callback_secret), 401) << "a spent key opens the next session";
    EXPECT_EQ(key_check("/live/hls/" + in.own_key + "/s13800000000.m3u8", callback_secret), 204)
        << "the designer's own key opens every session of the stream";
}

// A customer's link opens one live session: the one live when it is first
// used, or else the next to start, and nothing after it, whatever the
// designer's browser does meanwhile; the designer's page then shows a new
// link, and can replace the shown one at once.
TEST_F(ServiceTest, ALinkOpensOneSession)
{
    ASSERT_EQ(sign_up("13800000000", "设计师", "password1")->status, 200);
    LiveSignIn in = live_sign_in("ds=s13800000000", "13800000000", "password1");
    ASSERT_EQ(in.key.size(), 64u);
    ASSERT_EQ(login("13800000000", "password1", kMac).body["status"], 1);
    auto publish = [this](const std::string& call, const std::string& client) {
        auto res =
            http->Post(("/live/publish/" + callback_secret).c_str(),
                       "call=" + call + "&app=live&addr=127.0.0.1&name=s13800000000&clientid=" + client, kFormType);
        return res ? res->status : 0;
    };
    auto watch = [this](const std::string& key) {
        auto res = http->Get(("/live/watch?ds=s13800000000&key=" + key).c_str());
        return !res                                                ? "none"
               : res->status == 200                                ? "open"
               : res->body.find("链接已失效") != std::string::npos ? "spent"
                                                                   : "refused";
    };
    auto ticket = [this](const std::string& key) {
        auto res = http->Get(("/live/webrtc?ds=s13800000000&key=" + key).c_str());
        return res ? res->status : 0;
    };
    auto hls = [this](const std::string& key) {
        auto res = http->Get(("/live/key/" + callback_secret).c_str(),
                             {{"X-Original-URI", "/live/hls/" + key + "/s13800000000.m3u8"}});
        return res ? res->status : 0;
    };
    auto new_key = [this, &in]() {
        auto page = http->Get("/live/index.php?ds=s13800000000", {{"Cookie", in.session}});
        std::smatch m;
        return page && std::regex_search(page->body, m, std::regex("key=([0-9a-f]{64})\"")) ? m[1].str() : "";
    };
    // POST /live/link as the designer's page sends it; the link's key, or
    // the status of a refusal.
    auto link = [this, &in](const std::string& cookie, const std::string& body, const httplib::Headers& extra = {}) {
        httplib::Headers headers = {{"Cookie", in.session + "; " + cookie}};
        headers.insert(extra.begin(), extra.end());
        auto res = http->Post("/live/link", headers, body, kFormType);
        if (!res || res->status != 200)
            return std::to_string(res ? res->status : 0);
        const nlohmann::json reply = nlohmann::json::parse(res->body, nullptr, false);
        std::smatch m;
        const std::string shown = reply.value("link", "");
        EXPECT_NE(reply.value("qr", "").find("<svg id=\"viewer-qr\""), std::string::npos);
        return std::regex_search(shown, m, std::regex("key=([0-9a-f]{64})$")) ? m[1].str() : shown;
    };

    ASSERT_EQ(publish("publish", "1"), 204);
    EXPECT_STREQ(watch(in.key), "open");  // first used: it belongs to this session now
    const std::string unused = new_key();
    // New keys never take away one a customer watches with; the oldest
    // unused ones make room.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(new_key().size(), 64u);
    const std::string waiting = new_key();
    EXPECT_STREQ(watch(in.key), "open");
    EXPECT_STREQ(watch(unused), "refused");
    EXPECT_EQ(hls(in.key), 204);

    // The session ends: its link opens nothing any more, and says so; a key
    // no one used waits for the next session.
    // (A page still open on it hears that its session is over: 410.)
    ASSERT_EQ(publish("publish_done", "1"), 204);
    EXPECT_STREQ(watch(in.key), "spent");
    EXPECT_EQ(hls(in.key), 401);
    EXPECT_EQ(ticket(in.key), 410);
    EXPECT_EQ(hls(waiting), 401);
    EXPECT_EQ(ticket(waiting), 404);
    ASSERT_EQ(publish("publish", "2"), 204);
    EXPECT_STREQ(watch(in.key), "spent") << "the previous session's link opened the next one";
    EXPECT_EQ(hls(in.key), 401);
    EXPECT_EQ(ticket(in.key), 410);
    EXPECT_STREQ(watch(waiting), "open");

    // The designer's page shows a link that still opens a session: the
    // spent one's cookie gets a new key, the waiting one's keeps it.
    const std::string csrf_field = [&in] {
        std::smatch m;
        return std::regex_search(in.page, m, std::regex("data-csrf=\"([0-9a-f]{64})\"")) ? m[1].str() : "";
    }();
    ASSERT_EQ(csrf_field.size(), 64u);
    const std::string form = "ds=s13800000000&csrf=" + csrf_field + "&renew=";
    const std::string fresh = link("mlkey=" + in.key, form);
    ASSERT_EQ(fresh.size(), 64u) << fresh;
    EXPECT_NE(fresh, in.key);
    EXPECT_EQ(link("mlkey=" + waiting, form), waiting);
    // Only the designer's own page may ask.
    const struct {
        std::string body;
        httplib::Headers headers;
    } refused[] = {
        {"ds=s13800000000&csrf=" + std::string(64, 'a') + "&renew=", {}},
        {"ds=s13800000000&renew=", {}},
        {form, {{"Sec-Fetch-Site", "cross-site"}}},
        {form, {{"Sec-Fetch-Site", "same-site"}}},
        {"ds=s13900000000&csrf=" + csrf_field + "&renew=", {}},
        {form + "2", {}},
    };
    for (const auto& r : refused)
        EXPECT_EQ(link("mlkey=" + waiting, r.body, r.headers), "403") << r.body;
    EXPECT_EQ(link("mlkey=" + waiting, form, {{"Sec-Fetch-Site", "same-origin"}}), waiting);

    // "换一个链接" ends the shown link at once, mid-session.
    const std::string renewed = link("mlkey=" + waiting, form + "1");
    ASSERT_EQ(renewed.size(), 64u) << renewed;
    EXPECT_NE(renewed, waiting);
    EXPECT_STREQ(watch(waiting), "spent");
    EXPECT_EQ(hls(waiting), 403);
    EXPECT_EQ(ticket(waiting), 403);
    EXPECT_STREQ(watch(renewed), "open");

    // Eight newer sign-ins of the account push the designer's browser
    // session out: the link a customer watches with goes on.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(live_sign_in("ds=s13800000000", "13800000000", "password1").status, 303);
    EXPECT_STREQ(watch(renewed), "open");

    // A restart keeps what was spent spent.
    ASSERT_EQ(stop_service(service), 0);
    start();
    EXPECT_STREQ(watch(in.key), "spent");
    EXPECT_STREQ(watch(waiting), "spent");
}

// A stand-in for the ingest's HLS server, recording every HLS path it was
// asked for (the service also reads its /stat, which this one lacks).
struct FakeIngest {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::vector<std::string> asked;
    // Guards asked, which the server's threads fill while the test's thread reads its size.
    std::mutex mutex;

    FakeIngest()
    {
        // One handler answers every path, and the stream's name decides the outcome: 13800000000
        // plays, 13900000000 fails with 500, and all others are not found.
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path.rfind("/hls/", 0) == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                asked.push_back(req.path);
            }
            if (req.path == "/hls/s13800000000.m3u8")
                res.set_content(kPlaylist, "application/vnd.apple.mpegurl");
            else if (req.path == "/hls/s13800000000-3.ts")
                res.set_content(std::string(kSegment, 4), "video/mp2t");
            else if (req.path == "/hls/s13900000000.m3u8")
                res.status = 500;
            else
                res.status = 404;
        });
        // Binding happens here and not in the thread, so the port is known and open when the
        // constructor returns, and the service can be pointed at it right away.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~FakeIngest() { stop(); }
    size_t asked_count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return asked.size();
    }
    void stop()
    {
        // The test may stop the server early and the destructor calls this again; joinable is
        // false the second time. The thread must be joined before it is destroyed, or the program
        // would be terminated.
        server.stop();
        if (thread.joinable())
            thread.join();
    }
    static constexpr const char* kPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\ns13800000000-3.ts\n";
    // The zero byte and the 0xFF make sure that the segment is relayed as bytes. Since it is no C
    // string, its length of 4 is passed wherever it is used.
    static constexpr const char kSegment[] = {'G', '\0', '\x11', '\xff'};
};

TEST_F(ServiceTest, LivePagesPlayTheStreamRelayedFromTheIngest)
{
    const std::string web = folder + "/web";
    ASSERT_TRUE(std::filesystem::create_directory(web));
    std::ofstream(web + "/hls.min.js") << "/*hls*/";
    std::ofstream(web + "/adapter.js") << "/*adapter*/";
    std::ofstream(web + "/janus.js") << "/*janus*/";
    std::ofstream(web + "/live.js") << "/*live*/";
    FakeIngest ingest;
    ASSERT_GT(ingest.port, 0);
    ASSERT_EQ(stop_service(service), 0);
    start({"--web", web, "--hls", "http://127.0.0.1:" + std::to_string(ingest.port)});

    ASSERT_EQ(sign_up("13800000000", "设计师", "password1")->status, 200);
    const LiveSignIn in = live_sign_in("ds=s13800000000&dsvoice=1", "13800000000", "password1");
    ASSERT_EQ(in.key.size(), 64u);
    const std::string hls = "/live/hls/" + in.key + "/";
    // Its files are open while it is live: the ingest took its publish.
    auto go_live = [this](const std::string& phone, const std::string& password, const std::string& client) {
        ASSERT_EQ(login(phone, password, kMac).body["status"], 1);
        auto res = http->Post(("/live/publish/" + callback_secret).c_str(),
                              "call=publish&app=live&addr=127.0.0.1&clientid=" + client + "&name=s" + phone, kFormType);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 204);
    };
    go_live("13800000000", "password1", "1");

    // Both pages carry the player for their stream, under a policy that lets
    // it run the service's scripts and play what it assembles, nothing else.
    const struct {
        std::string path, cookie;
        std::string key;
    } pages[] = {{"/live/watch?ds=s13800000000&key=" + in.key, "", in.key},
                 {"/live/index.php?ds=s13800000000&dsvoice=1", in.session + "; " + in.key_cookie, in.own_key}};
    for (const auto& p : pages) {
        auto page = http->Get(p.path.c_str(), {{"Cookie", p.cookie}});
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200) << p.path;
        EXPECT_NE(page->body.find("data-src=\"/live/hls/" + p.key + "/s13800000000.m3u8\""), std::string::npos)
            << p.path;
        EXPECT_NE(page->body.find("<script src=\"/static/live.js\"></script>"), std::string::npos) << p.path;
        EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
                  "default-src 'none'; style-src 'self'; script-src 'self'; connect-src 'self'; "
                  "media-src 'self' blob:; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    }

    auto script = http->Get("/static/hls.min.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "/*hls*/");
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    auto player = http->Get("/static/live.js");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->body, "/*live*/");

    auto playlist = http->Get((hls + "s13800000000.m3u8").c_str());
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->status, 200);
    EXPECT_EQ(playlist->body, FakeIngest::kPlaylist);
    EXPECT_EQ(playlist->get_header_value("Content-Type"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(playlist->get_header_value("Cache-Control"), "no-store");
    auto segment = http->Get((hls + "s13800000000-3.ts").c_str());
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->status, 200);
    EXPECT_EQ(segment->body, std::string(FakeIngest::kSegment, 4));
    EXPECT_EQ(segment->get_header_value("Content-Type"), "video/mp2t");

    // A stream that has not started, and an ingest in trouble, for a key
    // that opens them (the other designers' own sign-ins).
    ASSERT_EQ(sign_up("13700000000", "丙", "password3")->status, 200);
    ASSERT_EQ(sign_up("13900000000", "丁", "password4")->status, 200);
    const std::string not_started = live_sign_in("ds=s13700000000", "13700000000", "password3").key;
    const std::string in_trouble = live_sign_in("ds=s13900000000", "13900000000", "password4").key;
    go_live("13900000000", "password4", "2");
    struct Case {
        std::string path;
        int status;
    };
    for (const Case& c : {Case{"/live/hls/" + not_started + "/s13700000000.m3u8", 404},
                          Case{"/live/hls/" + in_trouble + "/s13900000000.m3u8", 502}}) {
        auto res = http->Get(c.path.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.path;
    }
    // Without the stream's key, or with a name that is no stream file, the
    // ingest is never asked.
    const size_t asked_before = ingest.asked_count();
    const std::string wrong = "/live/hls/" + std::string(64, '0') + "/";
    for (const Case& c : {Case{wrong + "s13800000000.m3u8", 403}, Case{hls + "s13700000000.m3u8", 403},
                          Case{"/live/hls/s13800000000.m3u8", 404}, Case{hls + "x13800000000.m3u8", 404},
                          Case{hls + "s138.m3u8.ts", 404}, Case{hls + "s138-1.m3u8", 404},
                          Case{hls + "s1%2F..%2Fnginx.conf", 404}, Case{hls + "s1/../../nginx.conf", 404},
                          Case{hls + "s1-a.ts", 404}, Case{hls + "s123456789012345678901234567890123.m3u8", 404}}) {
        auto res = http->Get(c.path.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.path;
    }
    EXPECT_EQ(ingest.asked_count(), asked_before);

    ingest.stop();
    auto gone = http->Get((hls + "s13800000000.m3u8").c_str());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 502);
}

TEST_F(ServiceTest, ViewerPageChecksItsLinkAndSaysWhenThereIsNoPlayer)
{
    ASSERT_EQ(sign_up("13800000000", "设计师", "password1")->status, 200);
    const std::string key = live_sign_in("ds=s13800000000", "13800000000", "password1").key;
    ASSERT_EQ(key.size(), 64u);
    // The service runs without a player folder here. The link is still checked and the page still
    // shown, with a notice in place of the scripts.
    auto page = http->Get(("/live/watch?ds=s13800000000&key=" + key).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("本服务没有配置直播播放器。"), std::string::npos);
    EXPECT_EQ(page->body.find("<script"), std::string::npos);
    // Searching backwards from position 0 can match only at the start. The fixed beginning goes
    // from style-src straight to the form rule, so this policy allows no script.
    EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'none'; style-src 'self'; form", 0),
              0u);
    auto script = http->Get("/static/hls.min.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 404);
    const std::string k = "&key=" + key;
    // Keys are lower-case hexadecimal, and the upper-case form of a valid one is refused as
    // malformed.
    std::string upper = key;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    // Covers a stream that is absent, empty, given twice, too long or full of markup, an unknown
    // parameter, and a key that is absent, cut or in the wrong case. Where possible the rest of
    // the link is valid, so the named defect is the cause.
    for (const std::string& bad : std::vector<std::string>{
             "", "ds=" + k, "ds=%3Cscript%3E" + k, "ds=s1%22onerror%3D" + k, "ds=s1&ds=s2" + k, "ds=s1&x=1" + k,
             "ds=s1234567890123456789012345678901234" + k, "key=" + key, "ds=s13800000000&key=%3Cscript%3E",
             "ds=s13800000000&key=" + upper, "ds=s13800000000&key=" + key.substr(0, 40)}) {
        auto res = http->Get(("/live/watch?" + bad).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << bad;
        EXPECT_EQ(res->body.find("<script"), std::string::npos) << bad;
        // Whatever is wrong with a link, the customer is told what to do.
        EXPECT_NE(res->body.find("请向设计师索取新的链接"), std::string::npos) << bad;
    }
}

TEST_F(ServiceTest, RefusesToStartWithBadPlayerJanusOrIngestSettings)
{
    std::string output;
    const std::string secret = folder + "/janus.secret", short_secret = folder + "/short.secret";
    std::ofstream(secret) << std::string(64, 'a') << "\n";
    std::ofstream(short_secret) << "abc\n";
    // These options are good on their own, so a failure comes from what is added. The folder is a
    // second one because the fixture's service is still running on the first, and port 0 lets the
    // system choose a free port.
    const std::vector<std::string> base = {"--data", folder + "/data2",
                                           "--cert", MARUVEL_TEST_PKI "/localhost.pem",
                                           "--key",  MARUVEL_TEST_PKI "/localhost.key",
                                           "--port", "0"};
    // The entries hold one bad setting each: a folder or secret file that does not exist, a Janus
    // address other than loopback, a Janus without its second address, a secret that is too short,
    // or an ingest address with extra text, a foreign scheme, a path or a user name.
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{"--web", folder + "/missing"},
                                               {"--janus", "http://192.0.2.1:7088/admin", "--janus-api",
                                                "http://127.0.0.1:8088/janus", "--janus-secret", secret},
                                               {"--janus", "http://127.0.0.1:7088/admin", "--janus-api",
                                                "http://192.0.2.1:8088/janus", "--janus-secret", secret},
                                               {"--janus", "http://127.0.0.1:7088/admin", "--janus-secret", secret},
                                               {"--janus", "http://127.0.0.1:7088/admin", "--janus-api",
                                                "http://127.0.0.1:8088/janus", "--janus-secret", folder + "/no-secret"},
                                               {"--janus", "http://127.0.0.1:7088/admin", "--janus-api",
                                                "http://127.0.0.1:8088/janus", "--janus-secret", short_secret},
                                               {"--callback-secret", short_secret},
                                               {"--rtmp", "rtmp://127.0.0.1:1935/live -f null"},
                                               {"--hls", "ftp://127.0.0.1:8935"},
                                               {"--hls", "http://127.0.0.1:8935/hls"},
                                               {"--hls", "http://user@127.0.0.1"}}) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        // The last element names the case in a failure message, so no entry may be empty.
        EXPECT_EQ(run_service_command(args, output), 1) << extra.back() << ": " << output;
    }
}

}  // namespace
