// Signing people in, for the panel's login exchange and the pages alike:
// the password check with its lockouts and its bounded work, and browser
// sessions kept in a cookie.
#include "service/sign_in.h"

#include <httplib.h>

#include <chrono>
#include <ctime>

#include "service/input.h"
#include "service/secrets.h"
#include "service/throttle.h"

const long long kSessionSeconds = 12 * 60 * 60;

namespace {

const char kSessionCookie[] = "msid";

}  // namespace

long long wall_now()
{
    return static_cast<long long>(std::time(nullptr));
}

long long steady_now()
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

std::string wait_message(int seconds)
{
    return "尝试次数过多，请 " + std::to_string((seconds + 59) / 60) + " 分钟后再试";
}

PasswordCheck check_password(const std::string& phone, const std::string& password, const std::string& address_key,
                             Account& account, int& wait)
{
    const std::string phone_key = "phone:" + phone;
    const Lookup found = is_phone(phone) ? store_find_by_phone(phone, account) : Lookup::Missing;
    if (found == Lookup::Failed)
        return PasswordCheck::Failed;
    if ((wait = throttle_attempt(address_key, kAddressRule, steady_now())))
        return PasswordCheck::Locked;
    if ((wait = is_phone(phone) ? throttle_attempt(phone_key, kPhoneRule, steady_now()) : 0)) {
        throttle_refund(address_key);
        return PasswordCheck::Locked;
    }
    const bool checkable = found == Lookup::Found && password.size() <= 127;
    const Verdict verdict = verify_password(checkable ? account.password_hash : "", password.substr(0, 127));
    if (verdict == Verdict::Mismatch)
        return PasswordCheck::Mismatch;
    throttle_refund(address_key);
    if (verdict == Verdict::Busy) {
        if (is_phone(phone))
            throttle_refund(phone_key);
        return PasswordCheck::Busy;
    }
    throttle_clear(phone_key);
    return PasswordCheck::Match;
}

bool start_browser_session(const Account& account, httplib::Response& res, std::string& form_token, std::string& digest)
{
    const std::string token = random_token();
    form_token = random_token();
    digest = token_digest(token);
    const long long now = wall_now();
    if (!store_add_session(digest, form_token, account.id, now, now + kSessionSeconds))
        return false;
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; Max-Age=" +
                                     std::to_string(kSessionSeconds) + "; HttpOnly; Secure; SameSite=Lax");
    return true;
}

Lookup find_browser_session(const httplib::Request& req, Account& account, std::string& form_token, std::string& digest)
{
    const std::string token = cookie_value(req.get_header_value("Cookie"), kSessionCookie);
    if (token.empty())
        return Lookup::Missing;
    digest = token_digest(token);
    return store_find_session(digest, wall_now(), account, form_token);
}

std::string browser_session_secret(const httplib::Request& req, const std::string& purpose)
{
    const std::string token = cookie_value(req.get_header_value("Cookie"), kSessionCookie);
    return token.empty() ? "" : token_digest(purpose + ":" + token);
}
