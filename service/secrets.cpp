// Password hashes (Argon2id) and random tokens, all from libsodium.
#include "service/secrets.h"

#include <sodium.h>

#include <condition_variable>
#include <mutex>

namespace {

// A hash of a random password made at start-up, checked against when the
// phone number is unknown.
std::string g_decoy_hash;

std::mutex g_work_mutex;
std::condition_variable g_work_freed;
int g_work_limit = 2;
int g_waiters_limit = 16;
std::chrono::milliseconds g_wait_limit = std::chrono::seconds(5);
int g_working = 0;
int g_waiting = 0;

// Holds one of the Argon2id places while it lives, if one was free or came
// free within the wait. The waiters are counted so that sign-ins cannot take
// every connection thread; a waiter past the deadline gives up.
struct WorkPlace {
    bool held = false;
    WorkPlace()
    {
        std::unique_lock<std::mutex> lock(g_work_mutex);
        if (g_working >= g_work_limit) {
            if (g_waiting >= g_waiters_limit)
                return;
            ++g_waiting;
            const bool freed = g_work_freed.wait_for(lock, g_wait_limit, [] { return g_working < g_work_limit; });
            --g_waiting;
            if (!freed)
                return;
        }
        ++g_working;
        held = true;
    }
    ~WorkPlace()
    {
        if (!held)
            return;
        {
            std::lock_guard<std::mutex> lock(g_work_mutex);
            --g_working;
        }
        g_work_freed.notify_one();
    }
};

std::string to_hex(const unsigned char* bytes, size_t size)
{
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(&hex[0], hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

bool make_hash(const std::string& password, std::string& hash)
{
    char text[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(text, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    hash = text;
    return true;
}

}  // namespace

bool secrets_init()
{
    return sodium_init() >= 0 && make_hash(random_token(), g_decoy_hash);
}

void set_password_work_limit(int limit, int waiters, std::chrono::milliseconds wait)
{
    {
        std::lock_guard<std::mutex> lock(g_work_mutex);
        g_work_limit = limit;
        g_waiters_limit = waiters;
        g_wait_limit = wait;
    }
    g_work_freed.notify_all();
}

Work hash_password(const std::string& password, std::string& hash)
{
    WorkPlace place;
    if (!place.held)
        return Work::Busy;
    return make_hash(password, hash) ? Work::Done : Work::Failed;
}

Verdict verify_password(const std::string& hash, const std::string& password)
{
    WorkPlace place;
    if (!place.held)
        return Verdict::Busy;
    if (hash.empty()) {
        // The decoy's password is random: this never matches.
        (void)!crypto_pwhash_str_verify(g_decoy_hash.c_str(), password.data(), password.size());
        return Verdict::Mismatch;
    }
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0 ? Verdict::Match
                                                                                         : Verdict::Mismatch;
}

std::string random_token()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return to_hex(bytes, sizeof bytes);
}

std::string token_digest(const std::string& token)
{
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return to_hex(digest, sizeof digest);
}

bool same_token(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_password()
{
    static const char kAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    std::string password;
    for (int i = 0; i < 12; ++i)
        password += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return password;
}
