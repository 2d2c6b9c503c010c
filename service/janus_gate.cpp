// The gate in front of Janus' public API: the requests the live pages send,
// each checked against the token's grant and the sessions and handles that
// token made, rebuilt and passed on within the token's bounds; the rest
// refused.
#include "service/janus_gate.h"

#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <vector>

#include "service/input.h"
#include "service/janus.h"
#include "service/relay.h"

// Checks browser requests to Janus and forwards them as rebuilt JSON, while tracking which token
// made which session and handle. gate_post looks up the token's grant, validates the request and
// reserves a place under the ceilings with g_mutex held, calls Janus with it released, then takes
// it again to give the place back and record the result. gate_poll makes the same ownership check
// but only returns a redirect. Sessions enter g_sessions when Janus confirms a create, and leave
// through a destroy, gate_end_token or gate_sweep. The helpers that read g_sessions or g_pending
// expect the caller to hold g_mutex.
const int kGateSessionsPerToken = 8;
// A page sends its requests one after another, a few at once at most (its
// ICE candidates), and a link's viewers seldom overlap: four at once per
// token. Each holds one of the service's 32 threads until Janus answers (up
// to 7 s when it is slow), so one holder parks at most four, and all the
// gate's requests together at most twelve: the rest stay for the pages
// (and the sign-ins' queue).
const int kGateRequestsPerToken = 4;
// Three tokens with four requests each under way fill this, and a fourth token is then answered
// 429 even for its first request.
const int kGateRequests = 12;

namespace {

const char kStreaming[] = "janus.plugin.streaming";
const char kAudioBridge[] = "janus.plugin.audiobridge";
// Janus times out a session after 60 idle seconds; the gate a little later.
const long long kSessionIdleSeconds = 75;
const size_t kMaxSdp = 32 * 1024;
const size_t kMaxCandidates = 32;

// A Janus session as the gate knows it, keyed by its id in g_sessions. The token is fixed at
// creation, and own_session compares it on each lookup.
struct Session {
    std::string token;
    // The caller's `now`, in seconds, at the last request or poll that found this session;
    // gate_sweep measures idleness from it.
    long long seen = 0;
    std::map<uint64_t, std::string> handles;  // handle → plugin
    std::set<std::string> attaching;          // plugins whose attach Janus has not answered yet
};

// What one token has sent to Janus and not yet had answered. A create
// holds its place under the ceiling from the moment it is sent, so that
// creates at once cannot all pass the check before any is answered.
struct Pending {
    // Part of `requests`, not in addition to it: a create raises both, so when `requests` is back
    // to 0 this is too and the entry can be erased.
    int creates = 0;
    int requests = 0;
};

// Guards the variables below. It is not recursive, so no code holding it may call gate_set_grants,
// gate_end_token or another function that locks it.
std::mutex g_mutex;
std::map<uint64_t, Session> g_sessions;
std::map<std::string, Pending> g_pending;  // only tokens with something under way
int g_requests = 0;                        // under way, all tokens
GrantLookup g_grants = relay_grant;

// Accepts 1 to 19 digits without a leading zero. The largest, 9999999999999999999, still fits in
// 64 bits, so std::stoull cannot throw. Since "007" is refused, the accepted text is exactly how
// the id prints and can go into a path unchanged. 0 is never a valid id, which lets created_id use
// it for failure.
bool parse_id(const std::string& text, uint64_t& id)
{
    static const std::regex digits("[1-9][0-9]{0,18}");
    if (!std::regex_match(text, digits))
        return false;
    id = std::stoull(text);
    return true;
}

bool is_token_field(const nlohmann::json& value)
{
    return value.is_string() && is_token(value.get<std::string>());
}

// The keys of `object` are all among `allowed`.
bool only(const nlohmann::json& object, std::initializer_list<const char*> allowed)
{
    // Checks only for surplus keys: an empty object passes, so callers must test separately for
    // the fields they require.
    if (!object.is_object())
        return false;
    const std::set<std::string> names(allowed.begin(), allowed.end());
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!names.count(it.key()))
            return false;
    return true;
}

// The HTTP status stays 403 whatever `code` is; the code goes into the JSON error only. An unknown
// session, for example, gives HTTP 403 with error code 458. A transaction that is not a string is
// echoed as "".
GateAnswer refuse(const nlohmann::json& transaction, int code = 403, const char* reason = "Unauthorized request")
{
    GateAnswer answer;
    answer.status = 403;
    answer.body = nlohmann::json{{"janus", "error"},
                                 {"transaction", transaction.is_string() ? transaction : nlohmann::json("")},
                                 {"error", {{"code", code}, {"reason", reason}}}}
                      .dump();
    return answer;
}

// Too much under way for now: the page may try again later.
GateAnswer busy(const nlohmann::json& transaction)
{
    GateAnswer answer = refuse(transaction, 429, "Too many requests at once");
    answer.status = 429;
    return answer;
}

// Both keys must be present as strings and no other key may be, so the object can be copied to
// Janus whole. The SDP text itself is limited in size but not parsed.
bool valid_jsep(const nlohmann::json& jsep)
{
    return only(jsep, {"type", "sdp"}) && json_field(jsep, "type").is_string() &&
           (json_field(jsep, "type") == "offer" || json_field(jsep, "type") == "answer") &&
           json_field(jsep, "sdp").is_string() && json_field(jsep, "sdp").get<std::string>().size() <= kMaxSdp;
}

bool valid_candidate(const nlohmann::json& c)
{
    // The end-of-candidates marker, {"completed": true}. An empty object also gets in here, but
    // its missing field reads as null, which is not true, so it is refused.
    if (only(c, {"completed"}))
        return json_field(c, "completed") == true;
    return only(c, {"candidate", "sdpMid", "sdpMLineIndex"}) && json_field(c, "candidate").is_string() &&
           json_field(c, "candidate").get<std::string>().size() <= 512 &&
           (!c.contains("sdpMid") ||
            (json_field(c, "sdpMid").is_string() && json_field(c, "sdpMid").get<std::string>().size() <= 16)) &&
           (!c.contains("sdpMLineIndex") || (json_field(c, "sdpMLineIndex").is_number_unsigned() &&
                                             json_field(c, "sdpMLineIndex").get<uint64_t>() < 16));
}

// The session `id` as made with `token`, or null.
Session* own_session(uint64_t id, const std::string& token)
{
    // Another token's session gives the same null as one that does not exist, so the caller's
    // answer does not reveal which ids are in use. The pointer is good only while g_mutex stays
    // held, because an erase elsewhere would leave it dangling.
    auto it = g_sessions.find(id);
    return it != g_sessions.end() && it->second.token == token ? &it->second : nullptr;
}

int sessions_of(const std::string& token)
{
    int n = 0;
    for (const auto& s : g_sessions)
        n += s.second.token == token;
    return n;
}

Pending pending_of(const std::string& token)
{
    // Uses find rather than operator[], so that asking about a token with nothing under way adds
    // no entry to g_pending.
    auto it = g_pending.find(token);
    return it == g_pending.end() ? Pending{} : it->second;
}

// The id Janus gave in a success reply (data.id), or 0.
uint64_t created_id(const std::string& reply)
{
    // Parsing with exceptions off turns broken JSON into a discarded value, which is not an object
    // and so ends as 0.
    const nlohmann::json json = nlohmann::json::parse(reply, nullptr, false);
    if (!json.is_object() || json.value("janus", "") != "success" ||
        !json_field(json_field(json, "data"), "id").is_number_unsigned())
        return 0;
    return json_field(json_field(json, "data"), "id").get<uint64_t>();
}

}  // namespace

void gate_set_grants(GrantLookup lookup)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_grants = lookup;
}

// Allows only the listed requests and rejects surplus fields, so a page that sends a pin of its
// own is refused rather than overruled. The ids and pins in `out` come from the grant. `out` is
// set only when the result is true.
bool gate_plugin_message(const std::string& plugin, const nlohmann::json& body, bool jsep, const Grant& grant,
                         nlohmann::json& out)
{
    if (!body.is_object() || !json_field(body, "request").is_string())
        return false;
    const std::string request = json_field(body, "request");
    if (plugin == kStreaming) {
        // A mountpoint of 0 means the grant has none, so it must be excluded before comparing, or
        // a request for id 0 would match it. The parser stores only non-negative integers as
        // unsigned, so -5, 5.0 and "5" are all refused.
        if (request == "watch" && only(body, {"request", "id"}) && !jsep && grant.mountpoint != 0 &&
            json_field(body, "id").is_number_unsigned() && json_field(body, "id").get<uint64_t>() == grant.mountpoint) {
            out = {{"request", "watch"}, {"id", grant.mountpoint}, {"pin", grant.pin}};
            return true;
        }
        // Of these three, only start may carry a jsep.
        if ((request == "start" || request == "stop" || request == "pause") && only(body, {"request"}) &&
            (!jsep || request == "start")) {
            out = {{"request", request}};
            return true;
        }
        return false;
    }
    if (plugin == kAudioBridge && grant.room != 0) {
        if (request == "join" && only(body, {"request", "room"}) && !jsep &&
            json_field(body, "room").is_number_unsigned() && json_field(body, "room").get<uint64_t>() == grant.room) {
            out = {{"request", "join"}, {"room", grant.room}, {"pin", grant.room_pin}};
            return true;
        }
        // The body can be passed on as it came because only() has limited it to the request name
        // and a boolean `muted`. A jsep is allowed with it.
        if (request == "configure" && only(body, {"request", "muted"}) &&
            (!body.contains("muted") || json_field(body, "muted").is_boolean())) {
            out = body;
            return true;
        }
        if (request == "leave" && only(body, {"request"}) && !jsep) {
            out = {{"request", "leave"}};
            return true;
        }
    }
    return false;
}

GateAnswer gate_post(const std::string& session_text, const std::string& handle_text, const std::string& body,
                     long long now)
{
    // Broken JSON becomes a discarded value here and is refused by the is_object test. After these
    // checks the string conversions below cannot throw, as the types are known.
    const nlohmann::json in = nlohmann::json::parse(body, nullptr, false);
    if (!in.is_object() || !json_field(in, "janus").is_string() || !is_token_field(json_field(in, "token")) ||
        !json_field(in, "transaction").is_string() || json_field(in, "transaction").get<std::string>().size() > 64)
        return refuse(in.is_object() ? json_field(in, "transaction") : nlohmann::json());
    const nlohmann::json& transaction = json_field(in, "transaction");
    const std::string verb = json_field(in, "janus");
    const std::string token = json_field(in, "token");
    Grant grant;
    GrantLookup grants;
    {
        // The lookup is copied under the lock but called after its release, so it may take locks
        // of its own and does not hold up other requests.
        std::lock_guard<std::mutex> lock(g_mutex);
        grants = g_grants;
    }
    if (!grants(token, grant))
        return refuse(transaction);

    // Built from nothing instead of edited from `in`, so a field reaches Janus only where a line
    // below copies it. An attach may carry opaque_id and loop_index, for example, but they are
    // dropped.
    nlohmann::json out = {{"janus", verb}, {"transaction", transaction}, {"token", token}};
    std::string path, attaching;
    uint64_t session = 0, handle = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (session_text.empty()) {
            if (verb != "create" || !only(in, {"janus", "transaction", "token"}))
                return refuse(transaction);
            // Creates still unanswered count as sessions: with 6 recorded and 2 under way the sum
            // is 8, and another create is refused.
            if (sessions_of(token) + pending_of(token).creates >= kGateSessionsPerToken)
                return refuse(transaction, 429, "Too many sessions");
        } else {
            // The order of path parts decides which verbs are possible: create without a session,
            // attach, keepalive and destroy on a session, and message, trickle, detach and hangup
            // on a handle. The code after the Janus call relies on this when it goes by the verb
            // alone.
            Session* s = parse_id(session_text, session) ? own_session(session, token) : nullptr;
            if (!s)
                return refuse(transaction, 458, "No such session");
            s->seen = now;
            path = "/" + session_text;
            if (handle_text.empty()) {
                if (verb == "attach") {
                    if (!only(in, {"janus", "transaction", "token", "plugin", "opaque_id", "loop_index"}) ||
                        !json_field(in, "plugin").is_string())
                        return refuse(transaction);
                    const std::string plugin = json_field(in, "plugin");
                    if (plugin != kStreaming && (plugin != kAudioBridge || grant.room == 0))
                        return refuse(transaction);
                    // One handle per plugin in a session. Both the finished handles and the
                    // attaches still under way must be searched, or two attaches sent together
                    // would both pass.
                    for (const auto& h : s->handles)
                        if (h.second == plugin)
                            return refuse(transaction, 429, "Too many handles");
                    if (s->attaching.count(plugin))
                        return refuse(transaction, 429, "Too many handles");
                    attaching = plugin;
                    out["plugin"] = plugin;
                } else if ((verb != "keepalive" && verb != "destroy") || !only(in, {"janus", "transaction", "token"})) {
                    return refuse(transaction);
                }
            } else {
                auto h = parse_id(handle_text, handle) ? s->handles.find(handle) : s->handles.end();
                if (h == s->handles.end())
                    return refuse(transaction, 459, "No such handle");
                path += "/" + handle_text;
                if (verb == "message") {
                    if (!only(in, {"janus", "transaction", "token", "body", "jsep"}) ||
                        (in.contains("jsep") && !valid_jsep(json_field(in, "jsep"))))
                        return refuse(transaction);
                    nlohmann::json message;
                    if (!gate_plugin_message(h->second, json_field(in, "body"), in.contains("jsep"), grant, message))
                        return refuse(transaction);
                    out["body"] = message;
                    if (in.contains("jsep"))
                        out["jsep"] = json_field(in, "jsep");
                } else if (verb == "trickle") {
                    // `one` and `many` each require the other's key to be absent, so a request
                    // with both is refused. An empty `candidates` array passes.
                    const bool one = in.contains("candidate") && !in.contains("candidates") &&
                                     valid_candidate(json_field(in, "candidate"));
                    bool many = in.contains("candidates") && !in.contains("candidate") &&
                                json_field(in, "candidates").is_array() &&
                                json_field(in, "candidates").size() <= kMaxCandidates;
                    if (many)
                        for (const nlohmann::json& c : json_field(in, "candidates"))
                            many = many && valid_candidate(c);
                    if (!only(in, {"janus", "transaction", "token", "candidate", "candidates"}) || !(one || many))
                        return refuse(transaction);
                    out[one ? "candidate" : "candidates"] = json_field(in, one ? "candidate" : "candidates");
                } else if ((verb != "detach" && verb != "hangup") || !only(in, {"janus", "transaction", "token"})) {
                    return refuse(transaction);
                }
            }
        }
        // Checked and counted under the same lock as the ceilings above.
        if (pending_of(token).requests >= kGateRequestsPerToken || g_requests >= kGateRequests)
            return busy(transaction);
        // From here on the request will be sent, so nothing may return before the counts are given
        // back below. The refusals above come first for that reason.
        Pending& pending = g_pending[token];
        ++pending.requests;
        pending.creates += verb == "create";
        ++g_requests;
        // The session cannot be missing: it was found above and the lock has been held since.
        if (!attaching.empty())
            own_session(session, token)->attaching.insert(attaching);
    }

    GateAnswer answer;
    // Runs without g_mutex, because Janus may take seconds to answer and other requests, polls and
    // sweeps must go on meanwhile. Session pointers from before this call must not be used after
    // it.
    const bool answered = janus_post(path, out.dump(), answer.status, answer.body);
    const uint64_t made = answered && answer.status == 200 ? created_id(answer.body) : 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    // The entry still exists, since this request's own count kept it from being erased. The counts
    // are given back before the outcome is looked at, so a failed call releases its place too.
    Pending& pending = g_pending[token];
    --pending.requests;
    pending.creates -= verb == "create";
    --g_requests;
    if (pending.requests == 0)
        g_pending.erase(token);
    if (!attaching.empty()) {
        // Looked up again because the session may have been destroyed, swept or ended with its
        // token during the call; then there is nothing to clear.
        Session* s = own_session(session, token);
        if (s)
            s->attaching.erase(attaching);
    }
    if (!answered) {
        answer.status = 502;
        answer.body = refuse(transaction, 503, "Janus unavailable").body;
        return answer;
    }
    if (verb == "create" && made != 0) {
        // Only now can later requests find the session. An error reply from Janus leaves `made` at
        // 0, records nothing and is passed to the page as it is.
        g_sessions[made] = Session{token, now, {}, {}};
    } else if (verb == "attach" && made != 0) {
        Session* s = own_session(session, token);
        if (s)
            s->handles[made] = attaching;
    } else if (verb == "destroy") {
        // Any answer from Janus to a destroy or detach makes the gate forget the id, even an
        // error; only a call that got no answer keeps it, by returning above.
        g_sessions.erase(session);
    } else if (verb == "detach") {
        Session* s = own_session(session, token);
        if (s)
            s->handles.erase(handle);
    }
    return answer;
}

// Never contacts Janus and takes no place under the request ceilings: the caller gets a redirect
// for nginx to follow. The digit patterns and is_token keep characters such as '&' out of the
// query string put together below. `maxev` may have two digits, so "10" passes and "100" does not.
// The grant lookup comes last and runs only for well-formed input.
GateAnswer gate_poll(const std::string& session_text, const std::string& token, const std::string& rid,
                     const std::string& maxev, long long now)
{
    static const std::regex digits("[0-9]{1,20}");
    uint64_t session = 0;
    Grant grant;
    GrantLookup grants;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        grants = g_grants;
    }
    if (!parse_id(session_text, session) || !is_token(token) || (!rid.empty() && !std::regex_match(rid, digits)) ||
        (!maxev.empty() && (!std::regex_match(maxev, digits) || maxev.size() > 2)) || !grants(token, grant))
        return refuse(nullptr);
    std::lock_guard<std::mutex> lock(g_mutex);
    Session* s = own_session(session, token);
    if (!s)
        return refuse(nullptr, 458, "No such session");
    // A poll counts as activity, so a page that only listens keeps its session from being swept.
    s->seen = now;
    GateAnswer answer;
    answer.status = 200;
    answer.redirect = "/_janus_poll/" + session_text + "?token=" + token + (rid.empty() ? "" : "&rid=" + rid) +
                      (maxev.empty() ? "" : "&maxev=" + maxev);
    return answer;
}

void gate_end_token(const std::string& token)
{
    // The ids are collected under the lock and destroyed in Janus after its release, since each
    // call may block for seconds. The gate forgets them first, so new requests on these sessions
    // are refused even while Janus still has them.
    std::vector<uint64_t> ended;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto it = g_sessions.begin(); it != g_sessions.end();) {
            if (it->second.token == token) {
                ended.push_back(it->first);
                it = g_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (uint64_t session : ended)
        janus_destroy_session(session);
}

// Sends nothing to Janus, which drops idle sessions by itself. With the limit at 75, a session
// idle for exactly 75 seconds stays and one idle for 76 goes.
void gate_sweep(long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_sessions.begin(); it != g_sessions.end();)
        it = now - it->second.seen > kSessionIdleSeconds ? g_sessions.erase(it) : std::next(it);
}
