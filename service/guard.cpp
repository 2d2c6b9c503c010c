// Limits the service holds every connection to before any handler runs, so
// that reaching it without nginx in front is no trap. The HTTP library reads
// a request head with a timeout per read only, so a client sending a byte now
// and then, or never finishing its TLS handshake, would hold one of its few
// threads for ever. Each TLS connection is therefore watched from its first
// handshake message: a thread shuts its socket once the current deadline has
// passed, which makes the library's next read fail and end the connection.
#include "service/guard.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

const int kHeadSeconds = 10;
const int kRequestSeconds = 30;

namespace {

using Clock = std::chrono::steady_clock;

// The socket is watched through a duplicate of its descriptor, so that the
// number stays ours until the connection's end has been seen, even though
// the library closes its own.
struct Watch {
    int fd = -1;
    Clock::time_point deadline;
};

// Never destroyed: the watching thread waits on them until the process ends.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_wake = *new std::condition_variable;
std::map<const SSL*, Watch>& g_watches = *new std::map<const SSL*, Watch>;
// The connection this thread serves; the library serves each connection on
// one thread from its first byte to its end.
thread_local const SSL* t_connection = nullptr;

void set_deadline(int seconds)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_watches.find(t_connection);
    if (it == g_watches.end())
        return;
    it->second.deadline = Clock::now() + std::chrono::seconds(seconds);
    g_wake.notify_one();
}

void on_tls_event(const SSL* ssl, int where, int)
{
    if (!(where & SSL_CB_HANDSHAKE_START))
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    t_connection = ssl;
    if (g_watches.count(ssl))
        return;  // a later handshake message of a connection already watched
    const int fd = dup(SSL_get_fd(ssl));
    if (fd < 0)
        return;
    g_watches[ssl] = Watch{fd, Clock::now() + std::chrono::seconds(kHeadSeconds)};
    g_wake.notify_one();
}

// Called for every TLS connection the library frees, on its own thread.
void on_tls_free(void* parent, void*, CRYPTO_EX_DATA*, int, long, void*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_watches.find(static_cast<const SSL*>(parent));
    if (it == g_watches.end())
        return;
    close(it->second.fd);
    g_watches.erase(it);
    t_connection = nullptr;
}

[[noreturn]] void watch_deadlines()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        Clock::time_point next = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        for (auto& entry : g_watches) {
            Watch& w = entry.second;
            if (w.deadline <= now) {
                shutdown(w.fd, SHUT_RDWR);
                w.deadline = Clock::time_point::max();
            }
            next = std::min(next, w.deadline);
        }
        if (next == Clock::time_point::max())
            g_wake.wait(lock);
        else
            g_wake.wait_until(lock, next);
    }
}

// The connection ends after this reply: whatever the client still sends is
// never read.
thread_local bool t_close_after_reply = false;

bool refuse_and_close(httplib::Response& res, int status)
{
    res.status = status;
    t_close_after_reply = true;
    return true;
}

}  // namespace

void guard_tls_connections(httplib::SSLServer& server)
{
    SSL_CTX* ctx = server.ssl_context();
    // As nginx in front is set up: TLS 1.2 and 1.3, forward-secret AEAD
    // suites only (TLS 1.3's own are all AEAD).
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                 "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");
    SSL_CTX_set_info_callback(ctx, on_tls_event);
    SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, on_tls_free);
    std::thread(watch_deadlines).detach();
}

bool guard_refuses(const httplib::Request& req, httplib::Response& res)
{
    set_deadline(kRequestSeconds);
    const bool has_body = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (req.has_header("Transfer-Encoding") || (has_body && !req.has_header("Content-Length")))
        return refuse_and_close(res, 411);
    if (req.get_header_value("Range").find(',') != std::string::npos)
        return refuse_and_close(res, 416);
    return false;
}

void guard_reply_sent()
{
    if (!t_close_after_reply) {
        set_deadline(kHeadSeconds);
        return;
    }
    // The library's next read then finds the end of input and ends the
    // connection; shutting it before the reply would have lost the reply.
    t_close_after_reply = false;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_watches.find(t_connection);
    if (it != g_watches.end())
        shutdown(it->second.fd, SHUT_RD);
}
