// The login exchange against a real HTTPS server on this machine: the server
// presents a "localhost" certificate from a test CA that this copy of the
// login library trusts (verification stays on), and the adapter list is a
// fake so that the machine identity is the same everywhere.
#include <gtest/gtest.h>
#include <httplib.h>

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/login.h"
#include "account/machine_identity.h"
#include "account/pages.h"
#include "account/profile.h"
#include "tests/support/fakes/adapters.h"

// The login reads kServiceBase at every attempt. This test defines it instead
// of linking a service-base library, so that it can point at whichever port
// the test's server was given.
char test_service_base[64];
// The pointer stays fixed while the array behind it is rewritten, so a new address takes effect
// without touching kServiceBase.
const char* const kServiceBase = test_service_base;

namespace {

const std::string kPki = MARUVEL_TEST_PKI_DIR;
// Certificate and key paths are relative to kPki; TestServer joins them.
const char* const kTrustedCert = "trusted/localhost.pem";
const char* const kTrustedKey = "trusted/localhost.key";
const char* const kLoginPath = "/module/passport/maclogin.php";
// The address bytes set in reset_machine_and_profile, as upper-case hex without separators.
const char* const kMac = "001A2B3C4D5E";
// Expected on standard output whenever the machine identity was found, even if encoding or the
// transfer fails afterwards.
const char* const kAdapterLine = "Adapter Name: fake-eth0\n";
// Printed before all the reply's fields have been read, so it can appear together with result 0;
// the partial-update cases below rely on this.
const char* const kSuccessLine = "=== 登录成功 ===\n";

void point_service_at(int port)
{
    std::snprintf(test_service_base, sizeof test_service_base, "https://localhost:%d", port);
}

struct Reply {
    int http_status = 200;
    std::vector<std::string> chunks;  // one: a plain body; more: chunked, with pauses between them
    std::string location;             // a redirect target, when set
};

// Makes a one-chunk reply, which answer() sends as a plain body. An empty text still counts as one
// chunk.
Reply body(const std::string& text, int http_status = 200)
{
    return Reply{http_status, {text}, {}};
}

// What the server saw of one request. Header names are kept without their values, since the tests
// check which headers are sent.
struct Request {
    std::string method, path, body, content_type;
    std::vector<std::string> header_names;
};

// An HTTPS server on 127.0.0.1 at a port of the system's choosing, answering
// every request with the one reply it is given and keeping what it received.
class TestServer {
public:
    // On a failed step the constructor returns without starting the thread, so valid() is false
    // and the destructor has nothing to stop. Tests must check valid() before they use port().
    TestServer(const char* certificate, const char* key, Reply reply)
        : server_((kPki + "/" + certificate).c_str(), (kPki + "/" + key).c_str()), reply_(std::move(reply))
    {
        // The handler keeps a pointer to this object, so the object must stay where it was built.
        // GET is served too, so that a request with the wrong method is recorded and fails the
        // test's checks instead of going unnoticed.
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        // False when the certificate or the key could not be loaded.
        if (!server_.is_valid())
            return;
        // Binding here, before the thread starts, makes the port known to the caller as soon as
        // the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            return;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits for the accept loop. Otherwise a quick destructor could call stop() before there
        // is a running server to stop, and join() might never return.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // stop() makes listen_after_bind return, which lets join() finish. Both must happen before the
    // members go away, since the handlers use them, and destroying a thread that is still joinable
    // would end the process.
    ~TestServer()
    {
        if (!thread_.joinable())
            return;
        server_.stop();
        thread_.join();
    }

    bool valid() const { return thread_.joinable(); }
    int port() const { return port_; }

    // Returns a copy made under the lock, because the server's threads append to the list while
    // the test reads.
    std::vector<Request> received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    // Runs on the server's own threads. The request is recorded before the reply is prepared, so
    // once login() has its answer, received() already holds the request.
    void answer(const httplib::Request& req, httplib::Response& res)
    {
        Request got{req.method, req.path, req.body, req.get_header_value("Content-Type"), {}};
        for (const auto& h : req.headers) {
            // The library adds the peer's and its own address as pseudo headers.
            if (h.first.rfind("REMOTE_", 0) != 0 && h.first.rfind("LOCAL_", 0) != 0)
                got.header_names.push_back(h.first);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(got);
        }
        res.status = reply_.http_status;
        if (!reply_.location.empty())
            res.set_header("Location", reply_.location);
        // One chunk goes out with a content length; several go out in chunked encoding, to
        // exercise a client that gets the reply piecemeal.
        if (reply_.chunks.size() == 1) {
            res.set_content(reply_.chunks[0], "application/json");
            return;
        }
        // The provider runs after answer() has returned, so it carries its own copy of the chunks.
        const std::vector<std::string> chunks = reply_.chunks;
        res.set_chunked_content_provider("application/json", [chunks](size_t, httplib::DataSink& sink) {
            for (const std::string& c : chunks) {
                sink.write(c.data(), c.size());
                // The pause makes it likely that the client reads the pieces separately. It adds
                // little time: 64 pieces take about 0.2 seconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            // Ends the chunked body; without it the client would go on waiting for more.
            sink.done();
            return true;
        });
    }

    httplib::SSLServer server_;
    Reply reply_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<Request> received_;
};

// A snapshot of the four global profile variables, so that one comparison shows whether a login
// changed any of them.
struct Profile {
    std::string username, userphone, userlevel, macaddr;
    bool operator==(const Profile& o) const
    {
        return username == o.username && userphone == o.userphone && userlevel == o.userlevel && macaddr == o.macaddr;
    }
};

// GoogleTest picks this up to print both profiles when a comparison fails, instead of dumping
// their bytes.
std::ostream& operator<<(std::ostream& os, const Profile& p)
{
    return os << "{" << p.username << ", " << p.userphone << ", " << p.userlevel << ", " << p.macaddr << "}";
}

// Each field differs from what the accepted replies in this file would store, so a field that was
// left alone can be told from one that was replaced.
const Profile kBefore{"老用户", "13000000000", "2", "FFFFFFFFFFFF"};

Profile current_profile()
{
    return Profile{username, userphone, userlevel, macaddr};
}

// What one login() call returned, printed and took in time.
struct Attempt {
    int result;
    std::string out, err;
    double seconds;
};

// One Ethernet adapter as the machine identity, and a known profile.
void reset_machine_and_profile()
{
    // The bytes must stay in step with kMac, and the name with kAdapterLine.
    fake_adapters = {make_adapter(kIfTypeEthernet, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "fake-eth0")};
    username = kBefore.username;
    userphone = kBefore.userphone;
    userlevel = kBefore.userlevel;
    macaddr = kBefore.macaddr;
}

class LoginTest : public ::testing::Test {
protected:
    // Runs once per test, not per table row; a test whose rows change the profile has to reset it
    // itself.
    void SetUp() override { reset_machine_and_profile(); }

    // Runs one login with both output streams captured and times the login() call alone.
    // GoogleTest allows one capture per stream at a time, so this must not be called while another
    // capture is open.
    static Attempt attempt(const std::string& phone, const std::string& password)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        const int result = login(phone, password);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Taking the captured text also ends both captures, which readies the streams for the next
        // attempt.
        Attempt a{result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr(), took.count()};
        return a;
    }
};

// Cuts by bytes, not characters, so a piece may end inside a UTF-8 sequence. Ten bytes at size 4
// give pieces of 4, 4 and 2. The size must be above 0 or the loop would not advance; empty text
// gives no pieces.
std::vector<std::string> pieces(const std::string& text, size_t size)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size(); at += size)
        out.push_back(text.substr(at, size));
    return out;
}

// The JSON text after enough spaces to make it `size` bytes: still a valid reply.
std::string padded(const std::string& json, size_t size)
{
    // The size must be at least the text's own length, since the unsigned subtraction would wrap
    // otherwise. With the spaces in front, the JSON sits at the very end, so a reader that stopped
    // short would lose it and fail the case.
    return std::string(size - json.size(), ' ') + json;
}

// One server reply and everything the login must do with it: result, both outputs and the profile
// afterwards.
struct ReplyCase {
    const char* name;
    Reply reply;
    int result;
    std::string out;  // after the adapter line
    std::string err;
    Profile after;
};

// Each row gets a fresh profile and its own server, so neither a stored value nor a request count
// can leak from one row into the next.
TEST_F(LoginTest, RepliesDecideResultMessagesAndProfile)
{
    const std::string accepted_json = R"({"status":1,"nickname":"设计师小王","phone":"13912345678","level":"3"})";
    const Profile accepted{"设计师小王", "13912345678", "3", kMac};
    // The start of the JSON library's message for a value of the wrong type. A missing field reads
    // as null and so ends up with this message too.
    const std::string type302 = "数据处理异常: [json.exception.type_error.302] ";
    // The partial rows pin the order in which fields are stored: name, phone, level, then the
    // machine address. A numeric phone leaves just the name replaced; a missing level leaves name
    // and phone replaced. The size rows pin the limit: 262144 bytes are accepted and 262145
    // refused. In the 4 MiB stream, four pieces of 64 KiB exactly reach the limit and the fifth
    // passes it.
    const ReplyCase cases[] = {
        {"accepted", body(accepted_json), 1, kSuccessLine, "", accepted},
        {"status true", body(R"({"status":true,"nickname":"设计师小王","phone":"13912345678","level":"3"})"), 1,
         kSuccessLine, "", accepted},
        {"status 1.9 truncates to 1",
         body(R"({"status":1.9,"nickname":"设计师小王","phone":"13912345678","level":"3"})"), 1, kSuccessLine, "",
         accepted},
        {"HTTP 500 with status 1 is accepted", body(accepted_json, 500), 1, kSuccessLine, "", accepted},
        {"reply in many chunks, split inside characters", Reply{200, pieces(accepted_json, 4), {}}, 1, kSuccessLine, "",
         accepted},
        {"empty strings stored as empty", body(R"({"status":1,"nickname":"","phone":"","level":""})"), 1, kSuccessLine,
         "", Profile{"", "", "", kMac}},
        {"refused with msg, printed as is", body(R"({"status":0,"msg":"账号或密码错误 100% %s"})"), 0, "",
         "登录失败: 账号或密码错误 100% %s\n", kBefore},
        {"status false is a refusal", body(R"({"status":false,"msg":"no"})"), 0, "", "登录失败: no\n", kBefore},
        {"only 1 is success: 2 is a refusal", body(R"({"status":2,"msg":"two"})"), 0, "", "登录失败: two\n", kBefore},
        {"huge fraction never counts as 1", body(R"({"status":1e300,"msg":"big"})"), 0, "", "登录失败: big\n", kBefore},
        {"refused without msg", body(R"({"status":0})"), 0, "", type302 + "type must be string, but is null\n",
         kBefore},
        {"status as a string", body(R"({"status":"1","msg":"x"})"), 0, "",
         type302 + "type must be number, but is string\n", kBefore},
        {"status missing", body(R"({"nickname":"a"})"), 0, "", type302 + "type must be number, but is null\n", kBefore},
        {"accepted without level: partial update",
         body(R"({"status":1,"nickname":"设计师小王","phone":"13912345678"})"), 0, kSuccessLine,
         type302 + "type must be string, but is null\n", Profile{"设计师小王", "13912345678", "2", "FFFFFFFFFFFF"}},
        {"accepted with a numeric phone: only the name replaced",
         body(R"({"status":1,"nickname":"n","phone":13912345678,"level":"3"})"), 0, kSuccessLine,
         type302 + "type must be string, but is number\n", Profile{"n", "13000000000", "2", "FFFFFFFFFFFF"}},
        {"empty body", body(""), 0, "", "JSON 解析失败，服务器返回内容: \n", kBefore},
        {"HTML error page", body("<html><body>502 Bad Gateway</body></html>\n", 502), 0, "",
         "JSON 解析失败，服务器返回内容: <html><body>502 Bad Gateway</body></html>\n\n", kBefore},
        {"comment is not JSON", body(R"({"status":1 /* ok */})"), 0, "",
         "JSON 解析失败，服务器返回内容: {\"status\":1 /* ok */}\n", kBefore},
        {"text after the value", body(accepted_json + " x"), 0, "",
         "JSON 解析失败，服务器返回内容: " + accepted_json + " x\n", kBefore},
        {"JSON array", body(R"([{"status":1}])"), 0, "",
         "数据处理异常: [json.exception.type_error.305] cannot use operator[] with a string argument with array\n",
         kBefore},
        {"top-level null reads as an empty object", body("null"), 0, "", type302 + "type must be number, but is null\n",
         kBefore},
        {"redirect not followed: its own body is the reply", Reply{302, {R"({"status":0,"msg":"moved"})"}, kLoginPath},
         0, "", "登录失败: moved\n", kBefore},
        {"valid JSON of exactly 256 KiB is read whole", body(padded(accepted_json, 256 * 1024)), 1, kSuccessLine, "",
         accepted},
        {"one byte more is refused unread", body(padded(accepted_json, 256 * 1024 + 1)), 0, "",
         "数据处理异常: 服务器返回内容超过 256 KiB\n", kBefore},
        {"a long stream in chunks is cut off", Reply{200, pieces(padded(accepted_json, 4 << 20), 64 * 1024), {}}, 0, "",
         "数据处理异常: 服务器返回内容超过 256 KiB\n", kBefore},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous row stored; rows that expect kBefore would fail without it.
        reset_machine_and_profile();
        TestServer server(kTrustedCert, kTrustedKey, c.reply);
        ASSERT_TRUE(server.valid());
        point_service_at(server.port());

        const Attempt a = attempt("13912345678", "secret");
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.out, kAdapterLine + c.out);
        EXPECT_EQ(a.err, c.err);
        EXPECT_EQ(current_profile(), c.after);
        // The redirect row points back at this same server, so following it would show up here as
        // a second request.
        EXPECT_EQ(server.received().size(), 1u) << "exactly one request, no redirect followed";
    }
}

// Login inputs and the exact form body they must produce.
struct BodyCase {
    const char* name;
    std::string phone, password;
    std::string expected;
};

// Compares the body as the server received it, so the order of the fields counts as well. A space
// must become %20, not a plus sign, and each byte of a Chinese character is encoded on its own: 设
// becomes %E8%AE%BE.
TEST_F(LoginTest, FormBodyIsEncodedByteByByte)
{
    // The password with a NUL is built with an explicit length of 3; from the bare literal the
    // string would end at the NUL and hold just the percent sign.
    const BodyCase cases[] = {
        {"empty phone and password", "", "", std::string("phone=&password=&mac=") + kMac},
        {"asterisks", "*", "*", std::string("phone=%2A&password=%2A&mac=") + kMac},
        {"space, ampersand, equals, plus and Chinese", "138 0000", "a b&c=d+e设计",
         std::string("phone=138%200000&password=a%20b%26c%3Dd%2Be%E8%AE%BE%E8%AE%A1&mac=") + kMac},
        {"unreserved characters stay, NUL and percent are encoded", "Az09-._~", std::string("%\0x", 3),
         std::string("phone=Az09-._~&password=%25%00x&mac=") + kMac},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal is enough here, because the request is what counts, and it leaves the profile
        // as it was for the next row.
        TestServer server(kTrustedCert, kTrustedKey, body(R"({"status":0,"msg":"no"})"));
        ASSERT_TRUE(server.valid());
        point_service_at(server.port());

        const Attempt a = attempt(c.phone, c.password);
        EXPECT_EQ(a.result, 0);
        const std::vector<Request> got = server.received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, "POST");
        EXPECT_EQ(got[0].path, kLoginPath);
        EXPECT_EQ(got[0].body, c.expected);
        EXPECT_EQ(got[0].content_type, "application/x-www-form-urlencoded");
        std::vector<std::string> names = got[0].header_names;
        // The order of the headers does not matter, but a repeated or additional one still makes
        // the lists differ.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Content-Length", "Content-Type", "Host"}))
            << "no user agent, cookies or other extra headers";
    }
}

// The profile is not reset between the rounds, so the second login starts from the values the
// first one stored. Equal bodies show that nothing of the first attempt ends up in the second
// request.
TEST_F(LoginTest, SecondAttemptBehavesLikeTheFirst)
{
    TestServer server(kTrustedCert, kTrustedKey, body(R"({"status":1,"nickname":"甲","phone":"1","level":"9"})"));
    ASSERT_TRUE(server.valid());
    point_service_at(server.port());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Attempt a = attempt("1", "pw");
        EXPECT_EQ(a.result, 1);
        EXPECT_EQ(a.out, std::string(kAdapterLine) + kSuccessLine);
        EXPECT_EQ(a.err, "");
        EXPECT_EQ(current_profile(), (Profile{"甲", "1", "9", kMac}));
    }
    const std::vector<Request> got = server.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, got[1].body);
}

TEST_F(LoginTest, NoMachineIdentityMeansNoRequest)
{
    // A dial-up adapter listed first: the attempt ends silently before any transfer.
    fake_adapters = {make_adapter(kIfTypePpp, {1, 2, 3, 4, 5, 6}, "ppp0"),
                     make_adapter(kIfTypeEthernet, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "fake-eth0")};
    // The server would accept any login, so a request sent by mistake would change the result and
    // the profile as well as the request list.
    TestServer server(kTrustedCert, kTrustedKey, body(R"({"status":1,"nickname":"a","phone":"b","level":"c"})"));
    ASSERT_TRUE(server.valid());
    point_service_at(server.port());

    const Attempt a = attempt("1", "pw");
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(current_profile(), kBefore);
    // The second adapter would have given a usable identity; the empty list shows that the login
    // does not move on to it.
    EXPECT_TRUE(server.received().empty());
}

TEST_F(LoginTest, EncodingFailureFailsQuietlyWithoutRequest)
{
    // The transfer library refuses to encode inputs this long; the attempt must
    // end cleanly rather than send anything.
    const std::string huge(9000000, '&');
    // Checks the premise first: each & becomes %26, so the encoded text would need 27,000,000
    // bytes. If libcurl managed that, the attempts below would test something else.
    char* probe = curl_easy_escape(nullptr, huge.c_str(), static_cast<int>(huge.size()));
    ASSERT_EQ(probe, nullptr) << "this libcurl encodes any length; the failure path is unreachable this way";

    TestServer server(kTrustedCert, kTrustedKey, body(R"({"status":1,"nickname":"a","phone":"b","level":"c"})"));
    ASSERT_TRUE(server.valid());
    point_service_at(server.port());
    // Either field may be the one that fails: first the phone, then the password after a phone
    // that encodes without trouble.
    const std::pair<std::string, std::string> inputs[] = {{huge, "pw"}, {"1", huge}};
    for (const auto& in : inputs) {
        const Attempt a = attempt(in.first, in.second);
        EXPECT_EQ(a.result, 0);
        // The adapter line is still expected, as the machine identity is obtained before the
        // encoding fails.
        EXPECT_EQ(a.out, kAdapterLine);
        EXPECT_EQ(a.err, "");
        EXPECT_EQ(current_profile(), kBefore);
    }
    EXPECT_TRUE(server.received().empty());
}

// A TCP socket bound to a port of the system's choosing on 127.0.0.1, which
// goes to *port; -1 when that fails.
int bound_loopback_socket(int* port)
{
    // The socket is bound but not listening, so connections are refused until the caller calls
    // listen(). On success the caller owns the descriptor and must close it.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind() lets the system pick one; getsockname() then reads back
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // socket() may have succeeded even though a later step failed, and the descriptor must not
        // leak.
        if (s >= 0)
            close(s);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return s;
}

// A port on 127.0.0.1 that nothing listens on (taken and given back at once).
int closed_port()
{
    int port = 0;
    // The number outlives the socket. Nothing reserves the port afterwards, so it should be used
    // right away.
    close(bound_loopback_socket(&port));
    return port;
}

// A way for the transfer to fail and the libcurl code it must end with; the expected error text is
// derived from that code.
struct TransportCase {
    const char* name;
    const char* certificate;  // null: nothing listening
    const char* key;
    CURLcode code;
};

TEST_F(LoginTest, TransportFailuresAreReportedAtOnce)
{
    // The certificate for another host goes with kTrustedKey, so the server starts normally and
    // the host name is what the client objects to.
    const TransportCase cases[] = {
        {"certificate from another CA", "untrusted/localhost.pem", "untrusted/localhost.key",
         CURLE_PEER_FAILED_VERIFICATION},
        {"certificate for another host", "otherhost.pem", kTrustedKey, CURLE_PEER_FAILED_VERIFICATION},
        // Its CA is in no bundle; ca_folder.sh puts it into the system's CA folder.
        {"certificate from a CA only in a CA folder", "foldered/localhost.pem", "foldered/localhost.key",
         CURLE_PEER_FAILED_VERIFICATION},
        {"nothing listening", nullptr, nullptr, CURLE_COULDNT_CONNECT},
    };
    for (const TransportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the branch so that the server lives through the attempt and can be
        // asked for its requests. It stays null when the row wants nothing listening.
        std::unique_ptr<TestServer> server;
        if (c.certificate != nullptr) {
            // The reply would be accepted, so a login that got past the certificate check would
            // show in the result and the profile.
            server = std::make_unique<TestServer>(c.certificate, c.key,
                                                  body(R"({"status":1,"nickname":"a","phone":"b","level":"c"})"));
            ASSERT_TRUE(server->valid());
            point_service_at(server->port());
        } else {
            point_service_at(closed_port());
        }

        const Attempt a = attempt("1", "pw");
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.out, kAdapterLine);
        EXPECT_EQ(a.err, std::string("curl_easy_perform() failed: ") + curl_easy_strerror(c.code) + "\n");
        EXPECT_EQ(current_profile(), kBefore);
        // Well below the ten seconds of the silent-server test, so a failure that merely ran into
        // the timeout would not pass.
        EXPECT_LT(a.seconds, 5.0);
        if (server) {
            EXPECT_TRUE(server->received().empty()) << "nothing may be sent to an unverified server";
        }
    }
}

TEST_F(LoginTest, SilentServerIsGivenUpAfterTenSeconds)
{
    // The kernel completes the connection from the listen queue, but nobody
    // ever answers the TLS handshake.
    int port = 0;
    const int s = bound_loopback_socket(&port);
    ASSERT_GE(s, 0);
    // accept() is never called, so the connection stays in the queue and the client's handshake
    // goes unanswered.
    ASSERT_EQ(listen(s, 4), 0);
    point_service_at(port);

    const Attempt a = attempt("1", "pw");
    // Closed after the attempt, not before: closing earlier would break the connection and end the
    // login with another error than the timeout.
    close(s);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.err, std::string("curl_easy_perform() failed: ") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + "\n");
    EXPECT_EQ(current_profile(), kBefore);
    // The range brackets the ten-second limit: slightly less to allow for timer rounding, and some
    // seconds more for a busy machine.
    EXPECT_GE(a.seconds, 9.5);
    EXPECT_LT(a.seconds, 15.0);
}

}  // namespace
