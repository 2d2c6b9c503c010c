// The login exchange as the Windows build makes it: libcurl over Schannel,
// under Wine, against local HTTPS servers started by login_schannel.sh. This
// copy of the login trusts the test CA through the trusted-roots setting
// (without it Schannel under Wine takes any certificate), and the address is
// https://localhost:PORT because Schannel matches names, not IP addresses.
// The adapter list is a fake, so the machine identity is fixed.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "account/login.h"
#include "account/pages.h"
#include "account/profile.h"
#include "tests/support/fakes/adapters.h"

// The login reads kServiceBase at every attempt; the test points it at
// whichever server a case needs.
char test_service_base[64];
const char* const kServiceBase = test_service_base;

namespace {

const char* const kAdapterLine = "Adapter Name: fake-eth0\n";

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void point_service_at(const char* port_variable)
{
    std::snprintf(test_service_base, sizeof test_service_base, "https://localhost:%s", env(port_variable).c_str());
}

// One JSON line per request the named server received.
std::vector<std::string> requests(const std::string& server)
{
    std::vector<std::string> lines;
    std::ifstream in("Z:" + env("MARUVEL_TEST_RECORDS") + "/" + server + ".requests");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Attempt {
    int result;
    std::string out, err;
};

Attempt attempt(const std::string& phone, const std::string& password)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = login(phone, password);
    return Attempt{result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

class SchannelLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(env("MARUVEL_TEST_RECORDS").empty()) << "run through login_schannel.sh";
        fake_adapters = {make_adapter(6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "fake-eth0")};
        username = "老用户";
        userphone = "13000000000";
        userlevel = "2";
        macaddr = "FFFFFFFFFFFF";
    }
};

TEST_F(SchannelLogin, TrustedLocalhostCertificateCarriesTheExchange)
{
    point_service_at("MARUVEL_TEST_PORT_TRUSTED");
    const Attempt a = attempt("13800000000", "pw 1&2");
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(a.out, std::string(kAdapterLine) + "=== 登录成功 ===\n");
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(username, "设计师小王");
    EXPECT_EQ(userphone, "13912345678");
    EXPECT_EQ(userlevel, "3");
    EXPECT_EQ(macaddr, "001A2B3C4D5E");

    const std::vector<std::string> got = requests("trusted");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], R"({"method": "POST", "path": "/module/passport/maclogin.php", )"
                      R"("type": "application/x-www-form-urlencoded", )"
                      R"("body": "phone=13800000000&password=pw%201%262&mac=001A2B3C4D5E"})");
}

TEST_F(SchannelLogin, UnverifiedServersGetNothing)
{
    struct Case {
        const char* server;
        const char* port_variable;
    };
    const Case cases[] = {
        {"untrusted", "MARUVEL_TEST_PORT_UNTRUSTED"},  // "localhost", but from a CA nobody trusts
        {"otherhost", "MARUVEL_TEST_PORT_OTHERHOST"},  // the trusted CA, but another host name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        point_service_at(c.port_variable);
        const Attempt a = attempt("13800000000", "pw");
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.out, kAdapterLine);
        EXPECT_EQ(a.err, std::string("curl_easy_perform() failed: ") +
                             curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION) + "\n");
        EXPECT_EQ(username, "老用户");
        EXPECT_EQ(macaddr, "FFFFFFFFFFFF");
        EXPECT_TRUE(requests(c.server).empty()) << "nothing may be sent to an unverified server";
    }
}

}  // namespace
