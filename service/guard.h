// Limits the service holds every connection to before any handler runs, so
// that reaching it without nginx in front is no trap: a deadline for each
// request from its first byte (the TLS handshake, the head), another for its
// body and answer, and refusal of bodies without a length, chunked bodies
// and requests for several ranges at once. (A body longer than the service
// takes is refused by the HTTP library, which discards it unread.)
#pragma once

#include <httplib.h>

// A connection has this long to complete a request head, counted from its
// start or from the end of the previous reply (so idling between requests
// counts too); then this long for the body and the answer.
extern const int kHeadSeconds;
extern const int kRequestSeconds;

// Holds the TLS server to the protocol versions and suites nginx allows,
// hooks the deadlines into its connections and starts the thread that
// enforces them.
void guard_tls_connections(httplib::SSLServer& server);
// The check made once a request's head has arrived, before its body is read;
// true when the request was refused (its connection then ends after the
// reply). Also starts the request's second deadline.
bool guard_refuses(const httplib::Request& req, httplib::Response& res);
// A reply was sent: the connection's next request head is due.
void guard_reply_sent();
