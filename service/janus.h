// The service's side of Janus: its admin API on loopback (tokens for the
// pages, the streaming mountpoints the live streams are relayed into, the
// audio rooms of the sessions with PC voice, and the sessions of tokens
// that ended), and its public API, which only the gate in front of it
// (janus_gate.h) calls. Nothing here is kept in Janus longer than the stream
// it serves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// `admin_url` is Janus' admin API (http://127.0.0.1:port/admin), `api_url`
// its public API (http://127.0.0.1:port/janus), and `secret_file` holds the
// admin secret; without them the service offers no WebRTC and the pages play
// HLS. False with a message when they are wrong.
bool janus_setup(const std::string& admin_url, const std::string& api_url, const std::string& secret_file,
                 std::string& error);
bool janus_enabled();

// Removes every token, session, mountpoint and room Janus holds: at start-up
// nothing there was made by this service's run.
void janus_clear();

// Stores a token that lets its holder use the streaming and audio bridge plugins.
bool janus_add_token(const std::string& token);
void janus_remove_token(const std::string& token);
void janus_destroy_session(uint64_t session);

// A private mountpoint fed with H.264 over RTP on a port Janus picks
// (`rtp_port`); watching it needs `pin`, changing it a secret only the
// service knows.
bool janus_create_mountpoint(uint64_t id, const std::string& pin, int& rtp_port);
void janus_destroy_mountpoint(uint64_t id);
// The mountpoints Janus has; false when it does not answer.
bool janus_mountpoints(std::vector<uint64_t>& ids);
// A private audio room (Opus) whose members each hear the others; joining
// it needs `pin`, changing or recording it a secret only the service knows.
bool janus_create_room(uint64_t id, const std::string& pin);
void janus_destroy_room(uint64_t id);

// A member of a JSON value (Janus' replies, the pages' requests), or null
// when it has none: reading a missing key of a const value with operator[]
// is undefined.
const nlohmann::json& json_field(const nlohmann::json& value, const char* key);

// Posts a request of the public API to its path followed by `path` ("",
// /<session> or /<session>/<handle>); false when Janus did not answer.
bool janus_post(const std::string& path, const std::string& body, int& status, std::string& reply);
