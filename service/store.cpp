// The account database (SQLite): accounts, the machines bound to them and
// browser sessions. It creates and migrates its own schema. Every value
// reaches SQL as a bound parameter.
#include "service/store.h"

#include <sqlite3.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Schema steps in order; the database records how many it has applied.
// Append new steps, never edit applied ones.
const char* const kMigrations[] = {
    "CREATE TABLE accounts ("
    "  id INTEGER PRIMARY KEY,"
    "  phone TEXT NOT NULL UNIQUE,"
    "  nickname TEXT NOT NULL,"
    "  level TEXT NOT NULL,"
    "  password_hash TEXT NOT NULL,"
    "  created_at INTEGER NOT NULL);"
    "CREATE TABLE machines ("
    "  mac TEXT PRIMARY KEY,"
    "  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  bound_at INTEGER NOT NULL);"
    "CREATE INDEX machines_by_account ON machines(account_id);"
    "CREATE TABLE sessions ("
    "  digest TEXT PRIMARY KEY,"
    "  form_token TEXT NOT NULL,"
    "  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  expires_at INTEGER NOT NULL);"
    "CREATE TABLE records ("
    "  id INTEGER PRIMARY KEY,"
    "  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  kind TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  note TEXT NOT NULL,"
    "  created_at INTEGER NOT NULL);"
    "CREATE INDEX records_by_account ON records(account_id, kind);",

    "ALTER TABLE machines ADD COLUMN owner_address TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX sessions_by_expiry ON sessions(expires_at);"
    "CREATE INDEX sessions_by_account ON sessions(account_id);",

    "CREATE TABLE sign_ins ("
    "  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  address TEXT NOT NULL,"
    "  at INTEGER NOT NULL,"
    "  PRIMARY KEY (account_id, address));"
    "CREATE TABLE viewer_keys ("
    "  digest TEXT PRIMARY KEY,"
    "  stream_id TEXT NOT NULL,"
    "  session_digest TEXT NOT NULL REFERENCES sessions(digest) ON DELETE CASCADE,"
    "  expires_at INTEGER NOT NULL);"
    "CREATE INDEX viewer_keys_by_session ON viewer_keys(session_digest);",

    // Sessions made before this step, of either kind, count as signed in
    // with the password: machine-made ones never push them out, and they
    // expire within 12 hours.
    "ALTER TABLE sessions ADD COLUMN by_machine INTEGER NOT NULL DEFAULT 0;",

    // A customer's key belongs to one live session of its stream, not to
    // the designer's browser session; the designer's own page has a key of
    // its own per browser session. Keys of the earlier kind go.
    "DROP TABLE viewer_keys;"
    "CREATE TABLE live_sessions ("
    "  id INTEGER PRIMARY KEY,"
    "  stream_id TEXT NOT NULL,"
    "  client TEXT NOT NULL,"
    "  started_at INTEGER NOT NULL,"
    "  ended_at INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX live_sessions_open ON live_sessions(stream_id) WHERE ended_at = 0;"
    "CREATE TABLE viewer_keys ("
    "  digest TEXT PRIMARY KEY,"
    "  stream_id TEXT NOT NULL,"
    "  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  expires_at INTEGER NOT NULL,"
    "  live_session INTEGER NOT NULL DEFAULT 0,"
    "  ended INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX viewer_keys_by_account ON viewer_keys(account_id, ended, live_session);"
    "CREATE INDEX viewer_keys_by_live_session ON viewer_keys(live_session);"
    "CREATE TABLE designer_keys ("
    "  digest TEXT PRIMARY KEY,"
    "  session_digest TEXT NOT NULL REFERENCES sessions(digest) ON DELETE CASCADE,"
    "  stream_id TEXT NOT NULL);"
    "CREATE INDEX designer_keys_by_session ON designer_keys(session_digest);",
};
// Step kMigrations[v] takes the schema from version v to v + 1, so the target version is the
// array's length. With the five steps above, a database at version 3 still runs kMigrations[3] and
// kMigrations[4].
const int kSchemaVersion = sizeof kMigrations / sizeof kMigrations[0];

// Guards g_db and g_pruned_at. The public functions take it for their whole body, while the
// helpers in this namespace expect it to be held already. It is not recursive, so a store_
// function must not call another. Holding it also keeps the connection's error message, change
// count and last row id tied to the statement just run.
std::mutex g_mutex;
sqlite3* g_db = nullptr;
// Compared with the `now` that callers pass. It starts at 0 in a new process, so the first session
// added normally prunes at once.
long long g_pruned_at = 0;  // when expired sessions were last removed

// Call this straight after the failing step: sqlite3_errmsg describes the connection's latest
// call, and further SQL would replace the text.
void report(const char* what)
{
    std::fprintf(stderr, "数据库错误 (%s): %s\n", what, sqlite3_errmsg(g_db));
    std::fflush(stderr);
}

// One prepared statement, finalised when it goes out of scope. The texts
// fill the first placeholders in order, the numbers the ones after them.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    // Stays false unless the statement was prepared and all its values were bound.
    bool ok = false;

    Statement(const char* sql, const std::vector<std::string>& texts = {}, const std::vector<long long>& numbers = {})
    {
        // Prepare compiles just the first statement of the text, so scripts of several go through
        // exec() instead. On failure stmt stays null, which sqlite3_finalize accepts.
        if (sqlite3_prepare_v2(g_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return;
        // SQLite numbers placeholders from 1. Because texts go first, {mac, address_key} with
        // {account_id, now} become ?1, ?2 and ?3, ?4, whatever order the columns have. SQL with
        // plain ? marks must therefore name its text values before its numbers. SQLITE_TRANSIENT
        // makes SQLite copy each text, so the caller's temporaries may go before step().
        int index = 1;
        for (const std::string& t : texts)
            if (sqlite3_bind_text(stmt, index++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT) != SQLITE_OK)
                return;
        for (long long n : numbers)
            if (sqlite3_bind_int64(stmt, index++, n) != SQLITE_OK)
                return;
        ok = true;
    }
    ~Statement() { sqlite3_finalize(stmt); }
    // A failed prepare or bind surfaces here as SQLITE_ERROR, so callers need to test only the
    // result of step(). A statement with a value left unbound is not run.
    int step() { return ok ? sqlite3_step(stmt) : SQLITE_ERROR; }
    std::string text(int column)
    {
        // The text must be fetched before its size: sqlite3_column_bytes then gives the length of
        // that same UTF-8 form. SQL NULL becomes an empty string.
        const unsigned char* t = sqlite3_column_text(stmt, column);
        return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, column)) : "";
    }
};

// Runs all the statements in the text and stops at the first error. It binds nothing, so give it
// constant SQL only.
bool exec(const char* sql)
{
    return sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Each step commits together with its new version number, so a failure at step v leaves the
// database whole at version v, and the next start resumes there.
bool migrate(std::string& error)
{
    if (!exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);")) {
        error = sqlite3_errmsg(g_db);
        return false;
    }
    long long version = 0;
    {
        // The inner scope finalises this query before the steps run, so no read of schema_version
        // is still open while its row is rewritten. A new database has no row, which leaves
        // version at 0 and runs the steps from the first.
        Statement q("SELECT version FROM schema_version;");
        int rc = q.step();
        if (rc == SQLITE_ROW)
            version = sqlite3_column_int64(q.stmt, 0);
        else if (rc != SQLITE_DONE) {
            error = sqlite3_errmsg(g_db);
            return false;
        }
    }
    // Steps only go forward, so a schema with more steps than this program knows is refused
    // untouched.
    if (version > kSchemaVersion) {
        error = "数据库来自更新版本的服务 (版本 " + std::to_string(version) + ")";
        return false;
    }
    for (long long v = version; v < kSchemaVersion; ++v) {
        // IMMEDIATE takes the write lock before the step begins. Deleting the old version row
        // ahead of the insert keeps the table at a single row.
        bool ok = exec("BEGIN IMMEDIATE;") && exec(kMigrations[v]) && exec("DELETE FROM schema_version;");
        if (ok) {
            Statement set("INSERT INTO schema_version (version) VALUES (?);", {}, {v + 1});
            ok = set.step() == SQLITE_DONE;
        }
        if (!ok || !exec("COMMIT;")) {
            // Copy the message before ROLLBACK, which would overwrite it. If BEGIN itself failed,
            // the rollback has nothing to undo and its error is ignored.
            error = sqlite3_errmsg(g_db);
            exec("ROLLBACK;");
            return false;
        }
    }
    return true;
}

// Reads the account columns, and one more text column when `extra` is given.
Lookup find_account(const char* sql, const std::vector<std::string>& texts, const std::vector<long long>& numbers,
                    Account& account, std::string* extra = nullptr)
{
    // The SQL has to select ACCOUNT_COLUMNS first, as the columns are read by position. `account`
    // and `extra` are written only when a row is found.
    Statement q(sql, texts, numbers);
    int rc = q.step();
    if (rc == SQLITE_DONE)
        return Lookup::Missing;
    if (rc != SQLITE_ROW) {
        report("查找账号");
        return Lookup::Failed;
    }
    account.id = sqlite3_column_int64(q.stmt, 0);
    account.phone = q.text(1);
    account.nickname = q.text(2);
    account.level = q.text(3);
    account.password_hash = q.text(4);
    // Column 5 is the first one after the five account columns, 0 to 4.
    if (extra)
        *extra = q.text(5);
    return Lookup::Found;
}

// Joined to the SQL around it as adjacent string literals. Queries using it must name the accounts
// table `a`, and its order must match the indexes in find_account.
#define ACCOUNT_COLUMNS "a.id, a.phone, a.nickname, a.level, a.password_hash"

}  // namespace

bool store_open(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Expects no database to be open, since the handle is written straight into g_db.
    if (sqlite3_open_v2(path.c_str(), &g_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, so that its message can
        // be read, and that connection still has to be closed. A null handle means it could not be
        // allocated.
        error = g_db ? sqlite3_errmsg(g_db) : "out of memory";
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    // When another connection holds a lock, statements wait up to 5 seconds before failing as
    // busy.
    sqlite3_busy_timeout(g_db, 5000);
    if (!exec("PRAGMA foreign_keys = ON;") || !exec("PRAGMA journal_mode = WAL;") || !migrate(error)) {
        if (error.empty())
            error = sqlite3_errmsg(g_db);
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    return true;
}

void store_close()
{
    // Statements live only inside locked calls, so once the lock is held none is left open to keep
    // SQLite from closing. Closing twice is harmless, as a null handle is ignored.
    std::lock_guard<std::mutex> lock(g_mutex);
    sqlite3_close(g_db);
    g_db = nullptr;
}

Added store_add_account(const std::string& phone, const std::string& nickname, const std::string& level,
                        const std::string& password_hash)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Statement q("INSERT INTO accounts (phone, nickname, level, password_hash, created_at)"
                " VALUES (?, ?, ?, ?, strftime('%s','now'));",
                {phone, nickname, level, password_hash});
    int rc = q.step();
    if (rc == SQLITE_DONE)
        return Added::Ok;
    // The phone is the one UNIQUE column here, and the id is assigned by SQLite, so this code
    // means a duplicate phone. Letting the insert find it leaves no gap between a lookup and the
    // write.
    if (sqlite3_extended_errcode(g_db) == SQLITE_CONSTRAINT_UNIQUE)
        return Added::PhoneTaken;
    report("新建账号");
    return Added::Failed;
}

Lookup store_find_by_phone(const std::string& phone, Account& account)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return find_account("SELECT " ACCOUNT_COLUMNS " FROM accounts a WHERE a.phone = ?;", {phone}, {}, account);
}

// The mac is the primary key of machines, so one machine leads to at most one account, though an
// account may have several machines.
Lookup store_find_by_machine(const std::string& mac, Account& account)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return find_account("SELECT " ACCOUNT_COLUMNS " FROM accounts a JOIN machines m ON m.account_id = a.id"
                        " WHERE m.mac = ?;",
                        {mac}, {}, account);
}

bool store_bind_machine(const std::string& mac, long long account_id, long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Moves the machine whoever held it. Clearing owner_address forgets where the former account
    // signed in, so that place no longer lets a different account take the machine over in
    // store_sign_in_machine.
    Statement q("INSERT INTO machines (mac, account_id, bound_at) VALUES (?, ?, ?)"
                " ON CONFLICT(mac) DO UPDATE SET account_id = excluded.account_id, bound_at = excluded.bound_at,"
                " owner_address = '';",
                {mac}, {account_id, now});
    if (q.step() == SQLITE_DONE)
        return true;
    report("绑定电脑");
    return false;
}

// Say a machine is bound to account 1 with place X. Account 2 signing in from Y fails the WHERE,
// and the row stays as it was; from X it takes the machine with a new bound_at. Account 1 signing
// in from Y keeps its bound_at and changes the place to Y. Unqualified columns in the update mean
// the old row, so the CASE compares the former owner.
Binding store_sign_in_machine(const std::string& mac, long long account_id, const std::string& address_key,
                              long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // One statement, so that the check and the move cannot be split by
    // another sign-in on the same machine.
    Statement q("INSERT INTO machines (mac, account_id, bound_at, owner_address) VALUES (?1, ?3, ?4, ?2)"
                " ON CONFLICT(mac) DO UPDATE SET account_id = excluded.account_id,"
                "   bound_at = CASE WHEN account_id = excluded.account_id THEN bound_at ELSE excluded.bound_at END,"
                "   owner_address = excluded.owner_address"
                " WHERE account_id = excluded.account_id OR owner_address = excluded.owner_address;",
                {mac, address_key}, {account_id, now});
    if (q.step() != SQLITE_DONE) {
        report("绑定电脑");
        return Binding::Failed;
    }
    // A conflict whose WHERE is false still ends in SQLITE_DONE, so only the change count tells a
    // refused move (0) from an insert or update (1).
    return sqlite3_changes(g_db) == 1 ? Binding::Bound : Binding::Kept;
}

Lookup store_is_password_place(const std::string& phone, const std::string& address_key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Several machines of the account may share the address, and one is enough. An unknown phone
    // joins to nothing and gives Missing.
    Statement q("SELECT 1 FROM machines m JOIN accounts a ON a.id = m.account_id"
                " WHERE a.phone = ? AND m.owner_address = ? LIMIT 1;",
                {phone, address_key});
    switch (q.step()) {
    case SQLITE_ROW: return Lookup::Found;
    case SQLITE_DONE: return Lookup::Missing;
    default: report("查找登录地点"); return Lookup::Failed;
    }
}

// The header's extern declaration gives this constant external linkage, which a namespace-scope
// const otherwise lacks. The limit applies to each kind apart: an account can hold 8 password
// sessions and 8 machine ones.
const int kSessionsPerAccount = 8;
const long long kUnusedKeysPerAccount = 16;
// viewer_keys.ended: 0 while the key may open its session, 1 once that
// session is over, kReplaced once the designer ended the key.
const long long kReplaced = 2;
// Also decides how long a spent key's row stays, because expires_at is not changed when a key is
// bound or ended.
const long long kUnusedKeySeconds = 12 * 60 * 60;

bool store_add_session(const std::string& digest, const std::string& form_token, long long account_id, SignedInBy by,
                       long long now, long long expires)
{
    // Stored as 0 or 1, and used below to trim only sessions of the same kind.
    const long long by_machine = by == SignedInBy::Machine;
    std::lock_guard<std::mutex> lock(g_mutex);
    // With the last pruning at 1000, a call at 1059 skips it and one at 1060 prunes. A `now` below
    // 1000 means the clock was set back; pruning then resets the mark, which would otherwise block
    // pruning until the clock caught up.
    if (now - g_pruned_at >= 60 || now < g_pruned_at) {
        Statement prune("DELETE FROM sessions WHERE expires_at <= ?;", {}, {now});
        if (prune.step() != SQLITE_DONE) {
            report("清理会话");
            return false;
        }
        // Set only after success, so a failed pruning is tried again by the next call.
        g_pruned_at = now;
    }
    Statement add(
        "INSERT INTO sessions (digest, form_token, account_id, by_machine, expires_at) VALUES (?, ?, ?, ?, ?);",
        {digest, form_token}, {account_id, by_machine, expires});
    Statement trim(
        "DELETE FROM sessions WHERE account_id = ?1 AND by_machine = ?2 AND rowid NOT IN"
        " (SELECT rowid FROM sessions WHERE account_id = ?1 AND by_machine = ?2 ORDER BY rowid DESC LIMIT ?3);",
        {}, {account_id, by_machine, kSessionsPerAccount});
    // The insert runs first, so the new session counts among the newest 8 by rowid and the ninth
    // of its kind drops out. Deleting a session also removes its designer keys by cascade.
    if (add.step() == SQLITE_DONE && trim.step() == SQLITE_DONE)
        return true;
    report("新建会话");
    return false;
}

Lookup store_find_session(const std::string& digest, long long now, Account& account, std::string& form_token)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A session ending at 1000 is already Missing at 1000, matching the <= used in pruning.
    // Expired rows awaiting removal are thus never accepted.
    return find_account("SELECT " ACCOUNT_COLUMNS ", s.form_token FROM accounts a"
                        " JOIN sessions s ON s.account_id = a.id WHERE s.digest = ? AND s.expires_at > ?;",
                        {digest}, {now}, account, &form_token);
}

bool store_add_record(long long account_id, const std::string& kind, const std::string& title, const std::string& note,
                      long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The text columns are listed first to suit Statement's binding order. An account id that does
    // not exist breaks the foreign key and returns false.
    Statement q("INSERT INTO records (kind, title, note, account_id, created_at) VALUES (?, ?, ?, ?, ?);",
                {kind, title, note}, {account_id, now});
    if (q.step() == SQLITE_DONE)
        return true;
    report("保存记录");
    return false;
}

bool store_list_records(long long account_id, const std::string& kind, std::vector<Record>& records)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    records.clear();
    // Ids grow with each insert, so this gives the newest first, cut at 200.
    Statement q("SELECT title, note, created_at FROM records WHERE kind = ? AND account_id = ?"
                " ORDER BY id DESC LIMIT 200;",
                {kind}, {account_id});
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Record r;
        r.title = q.text(0);
        r.note = q.text(1);
        r.created_at = sqlite3_column_int64(q.stmt, 2);
        records.push_back(r);
    }
    // If reading breaks off midway, `records` still holds the rows read so far, so use it only
    // when this returns true.
    if (rc == SQLITE_DONE)
        return true;
    report("读取记录");
    return false;
}

bool store_note_sign_in(long long account_id, const std::string& address_key, long long now, long long keep_seconds)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // One row per account and address, whose time moves forward on repeated sign-ins. The cleanup
    // includes its boundary: with now 10000 and keep_seconds 3600, an entry at 6400 goes and one
    // at 6401 stays. keep_seconds must be above 0, or the entry just written would go too.
    Statement note("INSERT INTO sign_ins (account_id, address, at) VALUES (?2, ?1, ?3)"
                   " ON CONFLICT(account_id, address) DO UPDATE SET at = excluded.at;",
                   {address_key}, {account_id, now});
    // An account's places are few; those older than anyone asks about go.
    Statement forget("DELETE FROM sign_ins WHERE account_id = ? AND at <= ?;", {}, {account_id, now - keep_seconds});
    if (note.step() == SQLITE_DONE && forget.step() == SQLITE_DONE)
        return true;
    report("记录登录");
    return false;
}

Lookup store_signed_in_from(const std::string& phone, const std::string& address_key, long long since)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // `since` itself is excluded, so an entry made exactly then is Missing.
    Statement q("SELECT 1 FROM sign_ins s JOIN accounts a ON a.id = s.account_id"
                " WHERE a.phone = ? AND s.address = ? AND s.at > ?;",
                {phone, address_key}, {since});
    switch (q.step()) {
    case SQLITE_ROW: return Lookup::Found;
    case SQLITE_DONE: return Lookup::Missing;
    default: report("查找登录"); return Lookup::Failed;
    }
}

bool store_add_viewer_key(const std::string& digest, const std::string& stream_id, long long account_id, long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // live_session and ended take their default 0, which together mark the key as unused.
    Statement add("INSERT INTO viewer_keys (digest, stream_id, account_id, expires_at) VALUES (?, ?, ?, ?);",
                  {digest, stream_id}, {account_id, now + kUnusedKeySeconds});
    if (add.step() != SQLITE_DONE) {
        report("新建观看密钥");
        return false;
    }
    // Only keys nobody has used yet make room: a link a customer watches
    // with is never taken away by new ones. Spent keys are kept until they
    // would have expired unused, so that their page can say what happened.
    Statement trim("DELETE FROM viewer_keys WHERE account_id = ?1 AND ((ended != 0 AND expires_at <= ?3) OR"
                   " (live_session = 0 AND ended = 0 AND rowid NOT IN (SELECT rowid FROM viewer_keys"
                   "  WHERE account_id = ?1 AND live_session = 0 AND ended = 0 ORDER BY rowid DESC LIMIT ?2)));",
                   {}, {account_id, kUnusedKeysPerAccount, now});
    // With 16 unused keys present, adding another removes the one with the lowest rowid. Unused
    // keys past their expiry still count towards the 16 until pushed out; a key bound to a session
    // that has not ended matches neither clause.
    if (trim.step() == SQLITE_DONE)
        return true;
    report("清理观看密钥");
    return false;
}

// Take an unused key expiring at 1000. Used at 900 with live session 7, it is bound to 7 and Open.
// At 2000 it is still Open with 7, Waiting with 0 and Ended with 8, for expiry counts only until
// binding.
KeyState store_use_viewer_key(const std::string& digest, const std::string& stream_id, long long now,
                              long long live_session, bool* designer, bool bind)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (designer)
        *designer = false;
    // First use while the stream is live binds the key to that session.
    if (bind && live_session != 0) {
        // Requiring live_session = 0 lets a key be bound only once. Matching no row is no error:
        // the key may be bound, ended, expired or a designer's, and the queries below sort that
        // out.
        Statement bind("UPDATE viewer_keys SET live_session = ?3 WHERE digest = ?1 AND stream_id = ?2"
                       " AND live_session = 0 AND ended = 0 AND expires_at > ?4;",
                       {digest, stream_id}, {live_session, now});
        if (bind.step() != SQLITE_DONE) {
            report("使用观看密钥");
            return KeyState::Failed;
        }
    }
    // Read after the update, so a key bound just now is seen with its session.
    Statement q("SELECT live_session, ended, expires_at FROM viewer_keys WHERE digest = ? AND stream_id = ?;",
                {digest, stream_id});
    int rc = q.step();
    if (rc == SQLITE_ROW) {
        const long long bound = sqlite3_column_int64(q.stmt, 0);
        const long long ended = sqlite3_column_int64(q.stmt, 1);
        // Checked ahead of the binding, since a key can be ended without having been used.
        if (ended != 0)
            return ended == kReplaced ? KeyState::Replaced : KeyState::Ended;
        if (bound == 0)
            return sqlite3_column_int64(q.stmt, 2) > now ? KeyState::Waiting : KeyState::Missing;
        // Its session has not ended, but the stream is not live just now:
        // the service has not yet taken the publish up again after a restart.
        if (live_session == 0)
            return KeyState::Waiting;
        // A different live session means the key's own is over, even if its row was never marked
        // ended.
        return bound == live_session ? KeyState::Open : KeyState::Ended;
    }
    // No row means the digest is not a customer key of this stream, so the designer keys are tried
    // next.
    if (rc != SQLITE_DONE) {
        report("查找观看密钥");
        return KeyState::Failed;
    }
    // The designer's own key: valid while its browser session is, for the
    // session's own stream.
    Statement own("SELECT 1 FROM designer_keys k JOIN sessions s ON s.digest = k.session_digest"
                  " WHERE k.digest = ? AND k.stream_id = ? AND s.expires_at > ?;",
                  {digest, stream_id}, {now});
    switch (own.step()) {
    case SQLITE_ROW:
        if (designer)
            *designer = true;
        return live_session != 0 ? KeyState::Open : KeyState::Waiting;
    case SQLITE_DONE: return KeyState::Missing;
    default: report("查找观看密钥"); return KeyState::Failed;
    }
}

bool store_end_viewer_key(const std::string& digest, long long account_id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The account id keeps one account from ending another's key. A key already marked 1 becomes
    // kReplaced as well. Returns true even when no key matched.
    Statement q("UPDATE viewer_keys SET ended = ?3 WHERE digest = ?1 AND account_id = ?2;", {digest},
                {account_id, kReplaced});
    if (q.step() == SQLITE_DONE)
        return true;
    report("结束观看密钥");
    return false;
}

bool store_add_designer_key(const std::string& digest, const std::string& session_digest, const std::string& stream_id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A repeated digest keeps its first row. The session must already be stored, as the foreign
    // key is checked on insert and a conflict clause does not cover it.
    Statement q("INSERT INTO designer_keys (digest, session_digest, stream_id) VALUES (?, ?, ?)"
                " ON CONFLICT(digest) DO NOTHING;",
                {digest, session_digest, stream_id});
    if (q.step() == SQLITE_DONE)
        return true;
    report("新建设计师密钥");
    return false;
}

long long store_begin_live_session(const std::string& stream_id, const std::string& client, long long now, bool resume)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (resume) {
        // Both stream and client must match an open row. Returning its id unchanged keeps the keys
        // bound to it working.
        Statement open("SELECT id FROM live_sessions WHERE stream_id = ? AND client = ? AND ended_at = 0;",
                       {stream_id, client});
        const int rc = open.step();
        if (rc == SQLITE_ROW)
            return sqlite3_column_int64(open.stmt, 0);
        if (rc != SQLITE_DONE) {
            report("查找直播");
            return 0;
        }
    }
    // A stream has one session at a time: any other left open ends now.
    if (!exec("BEGIN IMMEDIATE;")) {
        report("开始直播");
        return 0;
    }
    // 0 can stand for failure because SQLite numbers these rows from 1.
    long long id = 0;
    {
        // Must run before `close`: the subquery finds sessions by ended_at = 0, and once closed
        // they would no longer match, leaving their keys unmarked. `add` comes last so that
        // `close` does not end the new session.
        Statement spent("UPDATE viewer_keys SET ended = 1 WHERE ended = 0 AND live_session IN"
                        " (SELECT id FROM live_sessions WHERE stream_id = ?1 AND ended_at = 0);",
                        {stream_id});
        Statement close("UPDATE live_sessions SET ended_at = ?2 WHERE stream_id = ?1 AND ended_at = 0;", {stream_id},
                        {now});
        Statement add("INSERT INTO live_sessions (stream_id, client, started_at) VALUES (?, ?, ?);",
                      {stream_id, client}, {now});
        if (spent.step() == SQLITE_DONE && close.step() == SQLITE_DONE && add.step() == SQLITE_DONE)
            id = sqlite3_last_insert_rowid(g_db);
    }
    // The three changes take effect together or not at all. The error is reported before ROLLBACK
    // can replace its message.
    if (id == 0 || !exec("COMMIT;")) {
        report("开始直播");
        exec("ROLLBACK;");
        return 0;
    }
    return id;
}

bool store_end_live_session(long long id, long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Pass an id that store_begin_live_session returned, not its failure value 0: live_session 0
    // marks unused keys, and this update would end them all. Testing ended = 0 preserves kReplaced
    // on keys the designer ended.
    Statement spent("UPDATE viewer_keys SET ended = 1 WHERE ended = 0 AND live_session = ?;", {}, {id});
    // Ending a session again keeps its first ended_at and still returns true.
    Statement close("UPDATE live_sessions SET ended_at = ?2 WHERE id = ?1 AND ended_at = 0;", {}, {id, now});
    if (spent.step() == SQLITE_DONE && close.step() == SQLITE_DONE)
        return true;
    report("结束直播");
    return false;
}

bool store_open_live_sessions(std::vector<long long>& ids)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ids.clear();
    // Covers all streams, in no promised order. After a failure `ids` may hold only part of them.
    Statement q("SELECT id FROM live_sessions WHERE ended_at = 0;");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(q.stmt, 0));
    if (rc == SQLITE_DONE)
        return true;
    report("查找直播");
    return false;
}
