// The gate in front of Janus' public API, against a stand-in Janus that
// records what reaches it: with one token's grant, only the requests the
// live pages send pass, rebuilt with the pins; anything aimed at another
// mountpoint, room, session or handle, or any other request, never reaches
// Janus. With the stand-in holding its answers back, requests at once never
// make more sessions or handles than a token may have, nor keep more
// requests under way than the gate allows.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "service/janus.h"
#include "service/janus_gate.h"
#include "service/secrets.h"

namespace {

const std::string kToken(64, 'a');
const std::string kOtherToken(64, 'b');
// Two more links of the other stream, for the bound on all tokens together.
const std::string kThirdToken(64, 'd');
const std::string kFourthToken(64, 'e');

bool grants(const std::string& token, Grant& grant)
{
    if (token != kToken && token != kOtherToken && token != kThirdToken && token != kFourthToken)
        return false;
    grant.mountpoint = token == kToken ? 111 : 222;
    grant.pin = token == kToken ? "pin-a" : "pin-b";
    grant.room = token == kToken ? 333 : 0;
    grant.room_pin = "room-pin-a";
    return true;
}

// Answers every request, public or admin, as Janus does (a new id for what
// it makes, an acknowledgement for a plugin message), and keeps its body.
// While `holding`, its answers wait (`held` of them); while `refusing`, it
// answers every request with an error.
struct FakeJanus {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<nlohmann::json> seen;
    uint64_t next_id = 1000;
    bool holding = false;
    bool refusing = false;
    int held = 0;

    FakeJanus()
    {
        // Threads enough to hold more requests than the gate lets through.
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server.Post(R"(/(janus|admin)(/.*)?)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex);
            seen.push_back(nlohmann::json::parse(req.body));
            nlohmann::json reply = {{"janus", "success"}, {"transaction", seen.back()["transaction"]}};
            const std::string verb = seen.back()["janus"];
            if (refusing)
                reply = {{"janus", "error"}, {"error", {{"code", 490}, {"reason", "refused"}}}};
            else if (verb == "create" || verb == "attach")
                reply["data"] = {{"id", ++next_id}};
            else if (verb == "message")
                reply["janus"] = "ack";
            ++held;
            changed.notify_all();
            changed.wait(lock, [this] { return !holding; });
            --held;
            res.set_content(reply.dump(), "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~FakeJanus()
    {
        hold(false);
        server.stop();
        thread.join();
    }
    void hold(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = on;
        changed.notify_all();
    }
    // Waits (at most 5 s) until `n` answers are held back; how many are.
    int held_reaches(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return held >= n; });
        return held;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    nlohmann::json last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.back();
    }
};

class JanusGate : public ::testing::Test {
protected:
    FakeJanus janus;
    std::string secret_file = ::testing::TempDir() + "/janus_gate.secret";

    void SetUp() override
    {
        ASSERT_TRUE(secrets_init());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before janus_setup is given its path.
        std::ofstream(secret_file) << std::string(64, 'f') << "\n";
        std::string error;
        const std::string origin = "http://127.0.0.1:" + std::to_string(janus.port);
        ASSERT_TRUE(janus_setup(origin + "/admin", origin + "/janus", secret_file, error)) << error;
        gate_set_grants(grants);
    }

    // Sends a page's request through the gate at the fixed time 100. The body is taken by value,
    // so the fields added here don't alter the caller's case. An empty token leaves the field out
    // altogether, which is how the "no token" case is made.
    GateAnswer post(const std::string& session, const std::string& handle, nlohmann::json body,
                    const std::string& token = kToken)
    {
        body["transaction"] = "t1";
        if (!token.empty())
            body["token"] = token;
        return gate_post(session, handle, body.dump(), 100);
    }

    // A session and a handle on `plugin` made through the gate.
    std::string session(const std::string& token = kToken)
    {
        const GateAnswer a = post("", "", {{"janus", "create"}}, token);
        EXPECT_EQ(a.status, 200) << a.body;
        return std::to_string(nlohmann::json::parse(a.body)["data"]["id"].get<uint64_t>());
    }
    std::string handle(const std::string& s, const char* plugin, const std::string& token = kToken)
    {
        const GateAnswer a = post(s, "", {{"janus", "attach"}, {"plugin", plugin}}, token);
        EXPECT_EQ(a.status, 200) << a.body;
        return std::to_string(nlohmann::json::parse(a.body)["data"]["id"].get<uint64_t>());
    }
    // A request sent on a thread of its own, as the service's threads do.
    std::future<GateAnswer> later(const std::string& session, nlohmann::json body, const std::string& token = kToken)
    {
        return std::async(std::launch::async, [=] { return post(session, "", body, token); });
    }
    // The status of a request that must have been answered without Janus
    // answering anything (at most 5 s, so that a gate that waits fails).
    static int at_once(std::future<GateAnswer>& answer)
    {
        return answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? answer.get().status : 0;
    }
    void TearDown() override
    {
        janus.hold(false);
        for (const std::string* token : {&kToken, &kOtherToken, &kThirdToken, &kFourthToken})
            gate_end_token(*token);
    }
};

TEST_F(JanusGate, PassesThePagesOwnRequestsWithThePinsAdded)
{
    const std::string s = session();
    const std::string watch = handle(s, "janus.plugin.streaming");
    const std::string voice = handle(s, "janus.plugin.audiobridge");
    const nlohmann::json answer = {{"type", "answer"}, {"sdp", "v=0\r\n"}};
    // JSON objects compare equal only when they hold the same keys and values, in any order, so a
    // field the gate added or dropped by mistake would show. For example, a watch for id 111 must
    // arrive with "pin-a" added, while a pause must arrive unchanged.
    const struct {
        std::string handle;
        nlohmann::json request;
        nlohmann::json reaches;  // the body Janus gets
    } cases[] = {
        {watch,
         {{"janus", "message"}, {"body", {{"request", "watch"}, {"id", 111}}}},
         {{"request", "watch"}, {"id", 111}, {"pin", "pin-a"}}},
        {watch, {{"janus", "message"}, {"body", {{"request", "start"}}}, {"jsep", answer}}, {{"request", "start"}}},
        {watch, {{"janus", "message"}, {"body", {{"request", "pause"}}}}, {{"request", "pause"}}},
        {voice,
         {{"janus", "message"}, {"body", {{"request", "join"}, {"room", 333}}}},
         {{"request", "join"}, {"room", 333}, {"pin", "room-pin-a"}}},
        {voice,
         {{"janus", "message"}, {"body", {{"request", "configure"}, {"muted", true}}}},
         {{"request", "configure"}, {"muted", true}}},
        {voice, {{"janus", "message"}, {"body", {{"request", "leave"}}}}, {{"request", "leave"}}},
    };
    for (const auto& c : cases) {
        const GateAnswer a = post(s, c.handle, c.request);
        EXPECT_EQ(a.status, 200) << c.request.dump();
        EXPECT_EQ(janus.last()["body"], c.reaches) << c.request.dump();
        EXPECT_EQ(janus.last()["token"], kToken);
    }
    // A trickle carries a candidate in place of a body, and this one marks the end of the
    // candidates.
    EXPECT_EQ(post(s, watch, {{"janus", "trickle"}, {"candidate", {{"completed", true}}}}).status, 200);
    EXPECT_EQ(post(s, "", {{"janus", "keepalive"}}).status, 200);
    // The long poll goes on to Janus through nginx, for this token only.
    const GateAnswer poll = gate_poll(s, kToken, "123", "10", 100);
    // The gate answers a poll with a path instead of forwarding it. For session 1001 it would be
    // /_janus_poll/1001, followed by the token, rid=123 and maxev=10.
    EXPECT_EQ(poll.redirect, "/_janus_poll/" + s + "?token=" + kToken + "&rid=123&maxev=10");
    EXPECT_TRUE(gate_poll(s, kOtherToken, "123", "10", 100).redirect.empty());
    // Only the streaming handle is detached; the voice handle stays, so the destroy below meets a
    // session that still has one.
    EXPECT_EQ(post(s, watch, {{"janus", "detach"}}).status, 200);
    // Destroyed with a handle still attached.
    EXPECT_EQ(post(s, "", {{"janus", "destroy"}}).status, 200);
    EXPECT_EQ(post(s, "", {{"janus", "keepalive"}}).status, 403) << "a destroyed session";
}

TEST_F(JanusGate, RefusesEverythingElseBeforeJanusSeesIt)
{
    const std::string s = session();
    const std::string watch = handle(s, "janus.plugin.streaming");
    const std::string voice = handle(s, "janus.plugin.audiobridge");
    // A live session and handle of the other token, so the cases that borrow them are refused for
    // their owner and not because the ids are unknown.
    const std::string other = session(kOtherToken);
    const std::string other_watch = handle(other, "janus.plugin.streaming", kOtherToken);
    auto message = [](nlohmann::json body) { return nlohmann::json{{"janus", "message"}, {"body", body}}; };
    const struct {
        const char* what;
        std::string session, handle;
        nlohmann::json request;
        // Rows that leave the token out use kToken through this default.
        std::string token = kToken;
    } cases[] = {
        {"no token", "", "", {{"janus", "create"}}, ""},
        {"a token not handed out", "", "", {{"janus", "create"}}, std::string(64, 'c')},
        {"server information", "", "", {{"janus", "info"}}},
        {"claiming a session", "", "", {{"janus", "claim"}, {"session_id", std::stoull(other)}}},
        {"a session named in the body", "", "", {{"janus", "create"}, {"session_id", std::stoull(other)}}},
        {"another token's session", other, "", {{"janus", "keepalive"}}},
        {"another token's handle", s, other_watch, message({{"request", "start"}})},
        {"destroying another token's session", other, "", {{"janus", "destroy"}}},
        {"another plugin", s, "", {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}}},
        {"a second streaming handle", s, "", {{"janus", "attach"}, {"plugin", "janus.plugin.streaming"}}},
        {"voice without a room", other, "", {{"janus", "attach"}, {"plugin", "janus.plugin.audiobridge"}}, kOtherToken},
        {"streaming list", s, watch, message({{"request", "list"}})},
        {"streaming info", s, watch, message({{"request", "info"}, {"id", 222}})},
        {"watching another mountpoint", s, watch, message({{"request", "watch"}, {"id", 222}})},
        {"watching with a pin of one's own", s, watch, message({{"request", "watch"}, {"id", 111}, {"pin", "x"}})},
        {"streaming edit", s, watch, message({{"request", "edit"}, {"id", 222}, {"new_pin", "x"}})},
        {"streaming create", s, watch, message({{"request", "create"}, {"type", "rtp"}})},
        {"streaming destroy", s, watch, message({{"request", "destroy"}, {"id", 222}})},
        {"streaming recording", s, watch,
         message({{"request", "recording"}, {"action", "start"}, {"id", 111}, {"video", "/tmp/x"}})},
        {"streaming switch", s, watch, message({{"request", "switch"}, {"id", 222}})},
        {"audio bridge list", s, voice, message({{"request", "list"}})},
        {"listing participants", s, voice, message({{"request", "listparticipants"}, {"room", 333}})},
        {"joining another room", s, voice, message({{"request", "join"}, {"room", 444}})},
        {"joining with a display name", s, voice, message({{"request", "join"}, {"room", 333}, {"display", "x"}})},
        {"changing room", s, voice, message({{"request", "changeroom"}, {"room", 444}})},
        {"recording the room", s, voice,
         message({{"request", "enable_recording"}, {"room", 333}, {"record_file", "/srv/accounts.db"}})},
        {"recording oneself", s, voice, message({{"request", "configure"}, {"record", true}, {"filename", "/x"}})},
        {"forwarding the room", s, voice,
         message({{"request", "rtp_forward"}, {"room", 333}, {"host", "127.0.0.1"}, {"port", 5000}})},
        {"kicking", s, voice, message({{"request", "kick"}, {"room", 333}, {"id", 1}})},
        {"editing the room", s, voice, message({{"request", "edit"}, {"room", 333}, {"new_pin", "x"}})},
        {"a streaming request on the voice handle", s, voice, message({{"request", "watch"}, {"id", 111}})},
        {"an offer with more than type and sdp",
         s,
         voice,
         {{"janus", "message"},
          {"body", {{"request", "configure"}}},
          {"jsep", {{"type", "offer"}, {"sdp", "v=0"}, {"e2ee", true}}}}},
        {"a bad candidate", s, watch, {{"janus", "trickle"}, {"candidate", {{"candidate", 5}}}}},
        {"an unknown verb on a handle", s, watch, {{"janus", "hangup_all"}}},
    };
    // Taken after the sessions and handles above were made, since those requests did reach Janus.
    // From here the count must stand still.
    const size_t before = janus.count();
    for (const auto& c : cases) {
        const GateAnswer a = post(c.session, c.handle, c.request, c.token);
        EXPECT_EQ(a.status, 403) << c.what;
        // A refusal is still JSON in Janus' own error form, besides the 403 status.
        EXPECT_EQ(nlohmann::json::parse(a.body)["janus"], "error") << c.what;
    }
    EXPECT_EQ(janus.count(), before) << "a refused request reached Janus";
    // Sent straight to gate_post, because the post() helper would add fields and always produce a
    // well-formed object.
    for (const char* body : {"", "[]", "{\"janus\":", "null"})
        EXPECT_EQ(gate_post("", "", body, 100).status, 403) << body;
}

TEST_F(JanusGate, BoundsSessionsPerTokenAndForgetsThemWhenTheTokenEnds)
{
    gate_end_token(kToken);  // nothing left of the other tests' sessions
    // Must start with no sessions held by kToken: it makes exactly kGateSessionsPerToken of them,
    // then checks that one more is refused. It leaves the token at its limit and returns the
    // session ids.
    auto fill = [this] {
        std::vector<std::string> made;
        for (int i = 0; i < kGateSessionsPerToken; ++i)
            made.push_back(session());
        EXPECT_EQ(post("", "", {{"janus", "create"}}).status, 403) << "one session too many";
        return made;
    };
    const std::vector<std::string> made = fill();
    gate_end_token(kToken);
    EXPECT_EQ(post(made[0], "", {{"janus", "keepalive"}}).status, 403);
    // The keepalive just above was refused at the gate, so the last request Janus saw is still the
    // one sent by gate_end_token.
    EXPECT_EQ(janus.last()["janus"], "destroy_session") << "Janus is told to end them";
    // Their places are free again.
    fill();
    // Sessions idle longer than Janus keeps them are forgotten, and free
    // their places too.
    gate_sweep(100 + 3600);
    // The second fill left the token at its limit, so this create passes only if the sweep freed
    // places. The sessions were last used at 100 and the sweep ran at 3700, which makes them 3600
    // idle.
    EXPECT_EQ(post("", "", {{"janus", "create"}}).status, 200);
}

}  // namespace

namespace {

TEST_F(JanusGate, ACreateHoldsItsPlaceUnderTheCeilingFromTheMomentItIsSent)
{
    for (int i = 0; i < kGateSessionsPerToken - 2; ++i)
        session();
    janus.hold(true);
    std::vector<std::future<GateAnswer>> creates;
    for (int i = 0; i < 2; ++i)
        creates.push_back(later("", {{"janus", "create"}}));
    ASSERT_EQ(janus.held_reaches(2), 2);
    // Two creates under way fill the ceiling: a third is refused before
    // Janus sees it, and so is a second streaming attach while the first
    // is under way.
    const size_t before = janus.count();
    auto third = later("", {{"janus", "create"}});
    EXPECT_EQ(at_once(third), 403);
    janus.hold(false);
    for (auto& c : creates)
        EXPECT_EQ(c.get().status, 200);
    EXPECT_EQ(janus.count(), before);
    EXPECT_EQ(post("", "", {{"janus", "create"}}).status, 403) << "one session too many";

    const std::string s = session(kOtherToken);
    janus.hold(true);
    auto first = later(s, {{"janus", "attach"}, {"plugin", "janus.plugin.streaming"}}, kOtherToken);
    ASSERT_EQ(janus.held_reaches(1), 1);
    auto second = later(s, {{"janus", "attach"}, {"plugin", "janus.plugin.streaming"}}, kOtherToken);
    EXPECT_EQ(at_once(second), 403);
    janus.hold(false);
    EXPECT_EQ(first.get().status, 200);
}

TEST_F(JanusGate, WhatJanusRefusesHoldsNoPlace)
{
    const std::string s = session();
    janus.refusing = true;
    for (int i = 0; i < kGateSessionsPerToken + 2; ++i)
        EXPECT_EQ(post("", "", {{"janus", "create"}}).status, 200) << "Janus' own error, passed on";
    EXPECT_EQ(post(s, "", {{"janus", "attach"}, {"plugin", "janus.plugin.streaming"}}).status, 200);
    janus.refusing = false;
    handle(s, "janus.plugin.streaming");
    for (int i = 1; i < kGateSessionsPerToken; ++i)
        session();
    EXPECT_EQ(post("", "", {{"janus", "create"}}).status, 403) << "one session too many";
}

TEST_F(JanusGate, BoundsRequestsUnderWayPerTokenAndInAll)
{
    janus.hold(true);
    std::vector<std::future<GateAnswer>> held;
    auto send = [&](const std::string& token, int n) {
        for (int i = 0; i < n; ++i)
            held.push_back(later("", {{"janus", "create"}}, token));
        return janus.held_reaches(int(held.size())) == int(held.size());
    };
    ASSERT_TRUE(send(kToken, kGateRequestsPerToken));
    // One more with the same token is answered at once, while its others
    // wait for Janus; other tokens' still get through, up to the bound on
    // all of them.
    auto one_more = later("", {{"janus", "create"}});
    EXPECT_EQ(at_once(one_more), 429);
    for (const std::string* token : {&kOtherToken, &kThirdToken})
        ASSERT_TRUE(send(*token, std::min(kGateRequestsPerToken, kGateRequests - int(held.size()))));
    ASSERT_EQ(int(held.size()), kGateRequests);
    auto beyond = later("", {{"janus", "create"}}, kFourthToken);
    EXPECT_EQ(at_once(beyond), 429) << "all the gate's requests under way";
    janus.hold(false);
    for (auto& h : held)
        EXPECT_EQ(h.get().status, 200);
    EXPECT_EQ(post("", "", {{"janus", "create"}}, kFourthToken).status, 200);
    EXPECT_EQ(post("", "", {{"janus", "create"}}).status, 200);
}

}  // namespace
