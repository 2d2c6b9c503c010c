// Signing people in, for the panel's login exchange and the pages alike:
// the password check with its lockouts, delays and bounded work, and browser
// sessions kept in a cookie.
#include "service/sign_in.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "service/input.h"
#include "service/secrets.h"
#include "service/throttle.h"

const long long kSessionSeconds = 12 * 60 * 60;
const char kTooFastMessage[] = "请求过于频繁，请稍后再试";

namespace {

const char kSessionCookie[] = "msid";

// A phone beyond kAccountRule has each further check held back a while:
// many addresses together then guess about one password a second at most.
// Each held check holds one of the service's 32 connection threads (beside
// the 18 of the bounded password work), so few wait at once: one phone
// cannot take more than two of them.
const auto kHoldBack = std::chrono::seconds(2);
const int kHeldPerPhone = 2;
const int kHeldAtOnce = 4;

std::mutex g_held_mutex;
std::map<std::string, int> g_held;  // phone → checks held back now
int g_held_total = 0;

// Holds the check for the phone back, when there is a place for it to wait.
bool hold_back(const std::string& phone)
{
    {
        std::lock_guard<std::mutex> lock(g_held_mutex);
        if (g_held_total >= kHeldAtOnce || g_held[phone] >= kHeldPerPhone) {
            if (g_held[phone] == 0)
                g_held.erase(phone);
            return false;
        }
        ++g_held[phone];
        ++g_held_total;
    }
    std::this_thread::sleep_for(kHoldBack);
    std::lock_guard<std::mutex> lock(g_held_mutex);
    if (--g_held[phone] == 0)
        g_held.erase(phone);
    --g_held_total;
    return true;
}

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
    // Rounds up to whole minutes: 61 seconds gives (61 + 59) / 60 = 2.
    return "尝试次数过多，请 " + std::to_string((seconds + 59) / 60) + " 分钟后再试";
}

PasswordCheck check_password(const std::string& phone, const std::string& password, const std::string& address_key,
                             Account& account, int& wait)
{
    const bool phone_ok = is_phone(phone);
    const std::string pair_key = "phone:" + phone + "@" + address_key;
    const std::string account_key = "account:" + phone;
    const std::string hash_key = "hash:" + address_key;
    const Lookup found = phone_ok ? store_find_by_phone(phone, account) : Lookup::Missing;
    if (found == Lookup::Failed)
        return PasswordCheck::Failed;
    const long long now = steady_now();
    std::vector<std::string> counted;  // what a wrong password counts against
    auto give_back = [&counted] {
        for (const std::string& key : counted)
            throttle_refund(key);
    };
    if ((wait = throttle_attempt(address_key, kAddressRule, now)))
        return PasswordCheck::Locked;
    counted.push_back(address_key);
    if ((wait = phone_ok ? throttle_attempt(pair_key, kPhoneRule, now) : 0)) {
        give_back();
        return PasswordCheck::Locked;
    }
    if (phone_ok)
        counted.push_back(pair_key);
    if (throttle_attempt(hash_key, kHashRule, now)) {
        give_back();
        return PasswordCheck::TooFast;
    }
    if (phone_ok) {
        counted.push_back(account_key);
        // The owner's own place (where a password sign-in on one of the
        // account's machines last came from) is never held back.
        if (throttle_over(account_key, kAccountRule, now)) {
            const Lookup home = store_is_password_place(phone, address_key);
            if (home == Lookup::Failed || (home == Lookup::Missing && !hold_back(phone))) {
                give_back();
                throttle_refund(hash_key);
                return home == Lookup::Failed ? PasswordCheck::Failed : PasswordCheck::Busy;
            }
        }
    }
    const bool checkable = found == Lookup::Found && password.size() <= 127;
    const Verdict verdict = verify_password(checkable ? account.password_hash : "", password.substr(0, 127));
    if (verdict == Verdict::Mismatch)
        return PasswordCheck::Mismatch;
    give_back();
    if (verdict == Verdict::Busy) {
        throttle_refund(hash_key);
        return PasswordCheck::Busy;
    }
    throttle_clear(pair_key);
    return PasswordCheck::Match;
}

bool start_browser_session(const Account& account, SignedInBy by, httplib::Response& res, std::string& form_token,
                           std::string& digest)
{
    const std::string token = random_token();
    form_token = random_token();
    digest = token_digest(token);
    const long long now = wall_now();
    if (!store_add_session(digest, form_token, account.id, by, now, now + kSessionSeconds))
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
