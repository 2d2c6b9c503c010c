// One login attempt: identify the PC, post the form to the service's login
// endpoint over HTTPS, read the JSON reply and, when it accepts the attempt,
// replace the account profile. Everything the attempt acquires is released
// before it returns, and the password leaves no copy behind in our memory.
#include "account/login.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "account/diagnostics.h"
#include "account/machine_identity.h"
#include "account/pages.h"
#include "account/profile.h"
#include "protocol/protocol.h"

namespace {

// Trusted roots for the service's certificate, fixed at build time; empty
// means the transfer library's own default (the system's store).
const char* const kCaBundle = MARUVEL_CA_BUNDLE;

// A login reply is a few hundred bytes. A server that sends more than this
// is not answering the login, and reading on would only cost memory.
const size_t kMaxReply = 256 * 1024;
const char kReplyTooLarge[] = "服务器返回内容超过 256 KiB";

struct ReplyBuffer {
    std::string text;
    bool too_large = false;
};

// Collects the reply body in arrival order. Past kMaxReply it takes nothing
// more, which makes the library end the transfer.
size_t WriteCallback(void* data, size_t size, size_t nmemb, void* out)
{
    ReplyBuffer& reply = *static_cast<ReplyBuffer*>(out);
    const size_t length = size * nmemb;
    if (length > kMaxReply - reply.text.size()) {
        reply.too_large = true;
        return 0;
    }
    reply.text.append(static_cast<const char*>(data), length);
    return length;
}

// Overwrites bytes that held the password before the memory is given back;
// the volatile writes keep the compiler from dropping them.
void wipe(char* bytes, size_t length)
{
    volatile char* p = bytes;
    while (length-- > 0)
        *p++ = 0;
}

void wipe(std::string& text)
{
    wipe(&text[0], text.size());
    text.clear();
}

void free_escaped(char* text)
{
    if (text == nullptr)
        return;
    wipe(text, std::strlen(text));
    curl_free(text);
}

// The whole string percent-encoded by the transfer library, or null when that
// fails (out of memory, or longer than the library accepts).
char* escape(CURL* curl, const std::string& text)
{
    if (text.size() > static_cast<size_t>(INT_MAX))
        return nullptr;
    return curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
}

// `status` as the JSON library converts it to int. A fraction is converted by
// a plain cast, which is undefined outside int's range; such a number can
// never mean 1, so it reads as a refusal without being cast.
int read_status(nlohmann::json& reply)
{
    nlohmann::json& status = reply[protocol::kStatusKey];
    if (status.is_number_float()) {
        const double value = status.get<double>();
        if (!(value > INT_MIN - 1.0 && value < INT_MAX + 1.0))
            return 0;
    }
    return status.get<int>();
}

// Steps after a completed transfer: parse the reply and apply it. The JSON
// library reports wrong shapes by throwing; nothing escapes from here.
int apply_reply(const std::string& text, const std::string& mac)
{
    try {
        // Strict: no comments, nothing but whitespace after the value. A null
        // reply becomes an empty object on the first member access.
        nlohmann::json reply = nlohmann::json::parse(text);
        if (read_status(reply) != protocol::kStatusAccepted) {
            print_line(stderr, "登录失败: " + reply[protocol::kMessageKey].get<std::string>());
            return 0;
        }
        print_line(stdout, "=== 登录成功 ===");
        // Each key is read and type-checked right before its own assignment,
        // so a bad key leaves the fields before it replaced and those after
        // it untouched.
        username = reply[protocol::kNicknameKey].get<std::string>();
        userphone = reply[protocol::kPhoneKey].get<std::string>();
        userlevel = reply[protocol::kLevelKey].get<std::string>();
        macaddr = mac;
        return 1;
    } catch (const nlohmann::json::parse_error&) {
        print_line(stderr, "JSON 解析失败，服务器返回内容: " + text);
    } catch (const std::exception& e) {
        print_line(stderr, std::string("数据处理异常: ") + e.what());
    }
    return 0;
}

}  // namespace

int login(std::string phone, std::string password)
{
    const std::optional<std::string> mac = query_macaddr();
    if (!mac) {
        wipe(password);
        return 0;
    }

    curl_global_init(CURL_GLOBAL_ALL);
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        curl_global_cleanup();
        wipe(password);
        return 0;
    }

    int result = 0;
    std::string body;
    char* phone_escaped = escape(curl, phone);
    char* password_escaped = phone_escaped != nullptr ? escape(curl, password) : nullptr;
    wipe(password);
    const bool encoded = password_escaped != nullptr;
    if (encoded) {
        // Sized up front so that appending never reallocates and leaves a
        // stray copy of the password in freed memory.
        const char* const parts[] = {protocol::kPhoneKey,    "=", phone_escaped,    "&",
                                     protocol::kPasswordKey, "=", password_escaped, "&",
                                     protocol::kMacKey,      "=", mac->c_str()};
        size_t length = 0;
        for (const char* part : parts)
            length += std::strlen(part);
        body.reserve(length);
        for (const char* part : parts)
            body += part;
    }
    free_escaped(password_escaped);
    free_escaped(phone_escaped);

    if (encoded) {
        const std::string url = service_address(protocol::kLoginPath);
        ReplyBuffer reply;
        // The library does not copy the body: it stays alive until the
        // handle has been cleaned up below.
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (kCaBundle[0] != '\0') {
            // The bundle is then the only source of trust: the library's
            // default certificate folder is switched off as well.
            curl_easy_setopt(curl, CURLOPT_CAINFO, kCaBundle);
            curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        }

        const CURLcode code = curl_easy_perform(curl);
        if (reply.too_large)
            print_line(stderr, std::string("数据处理异常: ") + kReplyTooLarge);
        else if (code != CURLE_OK)
            print_line(stderr, std::string("curl_easy_perform() failed: ") + curl_easy_strerror(code));
        else
            result = apply_reply(reply.text, *mac);
    }

    curl_easy_cleanup(curl);
    wipe(body);
    curl_global_cleanup();
    return result;
}
