// Password hashes (Argon2id) and random tokens, all from libsodium.
#include "service/secrets.h"

#include <sodium.h>

namespace {

// A hash of a random password made at start-up, checked against when the
// phone number is unknown.
std::string g_decoy_hash;

std::string to_hex(const unsigned char* bytes, size_t size)
{
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(&hex[0], hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

}  // namespace

bool secrets_init()
{
    if (sodium_init() < 0)
        return false;
    g_decoy_hash = hash_password(random_token());
    return !g_decoy_hash.empty();
}

std::string hash_password(const std::string& password)
{
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return "";
    return hash;
}

bool verify_password(const std::string& hash, const std::string& password)
{
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void spend_password_check(const std::string& password)
{
    verify_password(g_decoy_hash, password);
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
