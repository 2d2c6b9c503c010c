// The service's side of Janus, through its admin API on loopback: tokens
// stored for the pages that are about to use Janus' HTTP API, and the
// streaming mountpoints the live streams are relayed into. Nothing here is
// kept in Janus longer than the stream it serves.
#pragma once

#include <cstdint>
#include <string>

// `admin_url` is Janus' admin API (http://127.0.0.1:port/admin) and
// `secret_file` holds its secret; without them the service offers no
// WebRTC and the pages play HLS. False with a message when they are wrong.
bool janus_setup(const std::string& admin_url, const std::string& secret_file, std::string& error);
bool janus_enabled();

// Stores a token that lets its holder use the streaming and audio bridge plugins.
bool janus_add_token(const std::string& token);
void janus_remove_token(const std::string& token);
// A mountpoint fed with H.264 over RTP on a port Janus picks (`rtp_port`);
// watching it needs `pin`.
bool janus_create_mountpoint(uint64_t id, const std::string& pin, int& rtp_port);
void janus_destroy_mountpoint(uint64_t id);
// An audio room (Opus) whose members each hear the others; joining it needs `pin`.
bool janus_create_room(uint64_t id, const std::string& pin);
void janus_destroy_room(uint64_t id);
