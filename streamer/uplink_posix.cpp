// The sending side on Linux: the kernel's own send queue, read from the
// connection's socket. FFmpeg does not hand out the socket of an RTMP
// connection, so it is found among the process's descriptors: the newest TCP
// socket connected to the ingest's port.
#include "streamer.h"

#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
}

// The kernel's autotuned megabytes are not needed: the pace keeps the queue
// far below this, and a stalled peer shows as a blocked write soon instead of
// after a long silent backlog.
const char* const kUplinkSendBuffer = "262144";

struct Uplink {
    int fd;
};

namespace {

// The port of rtmp://host[:port]/app; RTMP's own when none is given.
int ingest_port()
{
    char host[256];
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, nullptr, 0, ingest_base());
    return port > 0 ? port : 1935;
}

int peer_port(int fd)
{
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    int type = 0;
    socklen_t type_len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 || type != SOCK_STREAM ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return -1;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
    return -1;
}

}  // namespace

Uplink* open_uplink(AVFormatContext*)
{
    const int port = ingest_port();
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return nullptr;
    int best = -1;
    ino_t best_ino = 0;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = strtol(entry->d_name, &end, 10);
        struct stat st;
        if (*end != '\0' || fd == dirfd(dir) || fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        // Socket inodes are numbered as sockets are made: the highest is
        // the connection just opened, not one a previous session left.
        if (peer_port(int(fd)) == port && (best < 0 || st.st_ino > best_ino)) {
            best = int(fd);
            best_ino = st.st_ino;
        }
    }
    closedir(dir);
    if (best < 0) {
        say("cannot watch the connection's queue: its socket was not found");
        return nullptr;
    }
    return new Uplink{best};
}

long long uplink_queued(const Uplink* up)
{
    int queued = 0;
    if (!up || ioctl(up->fd, SIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

void close_uplink(Uplink** up, AVFormatContext*, bool discard)
{
    if (!*up)
        return;
    if (discard) {
        // Closed with no lingering, the socket drops its queue and resets the
        // connection: the ingest ends the stream now and frees its name.
        const linger abort_on_close = {1, 0};
        setsockopt((*up)->fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    }
    delete *up;
    *up = nullptr;
}
