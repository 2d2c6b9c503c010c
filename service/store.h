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
// Binds the machine to the account (the operator's command).
bool store_bind_machine(const std::string& mac, long long account_id, long long now);

// A password sign-in on a machine. An unbound machine is bound to the
// account. A machine bound to another account moves only when the sign-in
// comes from the address key of the last password sign-in of its own account
// on it (a designer who hands the PC on, at the same place); from anywhere
// else the binding stays and Kept is returned. The address key is recorded
// whenever the machine is, or becomes, bound to the account.
enum class Binding { Bound, Kept, Failed };
Binding store_sign_in_machine(const std::string& mac, long long account_id, const std::string& address_key,
                              long long now);

// Whether a password sign-in on one of the phone's account's machines came,
// last, from this address key: the owner's own place.
Lookup store_is_password_place(const std::string& phone, const std::string& address_key);

// Sessions are kept by the digest of their token, with the session's form
// token (against cross-site posts) and how they were signed in. An account
// keeps its newest kSessionsPerAccount sessions of each kind: the machine
// identity is seen by anyone on the designer's network, so sessions it makes
// push out only older ones it made, never one signed in with the password.
// Expired ones are removed at most once a minute, when sessions are added.
enum class SignedInBy { Password, Machine };
extern const int kSessionsPerAccount;
bool store_add_session(const std::string& digest, const std::string& form_token, long long account_id, SignedInBy by,
                       long long now, long long expires);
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

// Where each account's panel signed in from lately (address keys), so that
// the ingest takes a stream only from the place its account is at. Entries
// older than `keep_seconds` are forgotten as new ones come.
bool store_note_sign_in(long long account_id, const std::string& address_key, long long now, long long keep_seconds);
Lookup store_signed_in_from(const std::string& phone, const std::string& address_key, long long since);

// Keys that let a customer watch a stream, kept as digests. A customer's key
// belongs to one live session of its stream: the one live when it is first
// used, or else the next one to start; it opens nothing once that session
// has ended, or once the designer ended it. Unused, it expires after
// kUnusedKeySeconds; an account keeps its newest kUnusedKeysPerAccount
// unused keys, and a new one beyond them replaces the oldest unused one.
// The designer's own page has a key per browser session, which opens the
// session's own stream while the browser session lasts.
extern const long long kUnusedKeysPerAccount;
extern const long long kUnusedKeySeconds;
bool store_add_viewer_key(const std::string& digest, const std::string& stream_id, long long account_id, long long now);
// Adding the same designer key again changes nothing.
bool store_add_designer_key(const std::string& digest, const std::string& session_digest, const std::string& stream_id);

// What a key opens of its stream, given the stream's live session
// (`live_session`, 0 while it is not live); an unused customer key is bound
// to that session here, unless `bind` is false (the designer's page only
// looks at the link it shows). `designer` tells whose key it is.
// Ended: the session the key belonged to is over; Replaced: the designer
// ended the key.
enum class KeyState { Open, Waiting, Ended, Replaced, Missing, Failed };
KeyState store_use_viewer_key(const std::string& digest, const std::string& stream_id, long long now,
                              long long live_session, bool* designer = nullptr, bool bind = true);
// The account's designer ends one of its customer keys.
bool store_end_viewer_key(const std::string& digest, long long account_id);

// Live sessions: one publish of a stream, from the ingest's accepted publish
// to its end. Beginning one ends any other of the stream still open (and
// the keys bound to it); with `resume`, an open session of the same publish
// (the service restarted meanwhile) goes on instead. Returns its id, or 0.
long long store_begin_live_session(const std::string& stream_id, const std::string& client, long long now, bool resume);
bool store_end_live_session(long long id, long long now);
bool store_open_live_sessions(std::vector<long long>& ids);
