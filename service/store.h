// The account database (SQLite): accounts, the machines bound to them and
// browser sessions. It creates and migrates its own schema. Every value
// reaches SQL as a bound parameter.
#pragma once

#include <string>
#include <vector>

struct Account {
    long long id = 0;
    std::string phone;
    std::string nickname;
    std::string level;
    std::string password_hash;
};

enum class Lookup { Found, Missing, Failed };
enum class Added { Ok, PhoneTaken, Failed };

// Opens (creating if needed) the database file and brings its schema to the
// current version. On failure `error` says why.
bool store_open(const std::string& path, std::string& error);
void store_close();

Added store_add_account(const std::string& phone, const std::string& nickname, const std::string& level,
                        const std::string& password_hash);
Lookup store_find_by_phone(const std::string& phone, Account& account);
Lookup store_find_by_machine(const std::string& mac, Account& account);
// Binds the machine to the account, moving it from any other account.
bool store_bind_machine(const std::string& mac, long long account_id, long long now);

// Sessions are kept by the digest of their token, with the session's form
// token (against cross-site posts); expired ones are removed whenever a new
// one is added.
bool store_add_session(const std::string& digest, const std::string& form_token, long long account_id, long long now,
                       long long expires);
Lookup store_find_session(const std::string& digest, long long now, Account& account, std::string& form_token);

// An account's own short lists: its customers and its design works.
struct Record {
    std::string title;
    std::string note;
    long long created_at = 0;
};
bool store_add_record(long long account_id, const std::string& kind, const std::string& title, const std::string& note,
                      long long now);
bool store_list_records(long long account_id, const std::string& kind, std::vector<Record>& records);
