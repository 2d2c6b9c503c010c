// The sending side on Windows: a queue of our own between the FLV muxer and
// the connection, drained by a writer thread, in front of a small socket
// buffer. Windows versions before 10 1703 cannot tell how much a socket still
// holds, so the queue must be where the engine can see it.
#include "streamer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// About a quarter of a second of a 1 Mbit/s link is hidden in the socket;
// the rest of the queue is ours to measure and to throw away.
const char* const kUplinkSendBuffer = "32768";

struct Uplink {
    AVIOContext* connection = nullptr;  // what FFmpeg opened to the ingest
    AVIOContext* front = nullptr;       // what the muxer writes to
    mutable std::mutex mutex;  // uplink_queued reads under it too
    std::condition_variable wake;
    std::deque<std::vector<uint8_t>> chunks;
    long long queued = 0;
    int error = 0;  // the connection's first write error, answered to the muxer
    bool closing = false;
    std::thread writer;
};

namespace {

const int kFrontBufferBytes = 64 * 1024;

// The muxer's writes (one per packet: the output flushes every packet).
int queue_bytes(void* opaque, uint8_t* data, int size)
{
    Uplink* up = static_cast<Uplink*>(opaque);
    std::lock_guard<std::mutex> lock(up->mutex);
    if (up->error)
        return up->error;
    up->chunks.emplace_back(data, data + size);
    up->queued += size;
    up->wake.notify_one();
    return size;
}

void write_queue(Uplink* up)
{
    std::unique_lock<std::mutex> lock(up->mutex);
    for (;;) {
        up->wake.wait(lock, [up] { return up->closing || !up->chunks.empty(); });
        if (up->chunks.empty())
            return;
        std::vector<uint8_t> chunk = std::move(up->chunks.front());
        up->chunks.pop_front();
        lock.unlock();
        avio_write(up->connection, chunk.data(), int(chunk.size()));
        avio_flush(up->connection);
        const int error = up->connection->error;
        lock.lock();
        up->queued -= static_cast<long long>(chunk.size());
        if (error && !up->error)
            up->error = error;
        if (up->error) {
            up->chunks.clear();
            up->queued = 0;
        }
    }
}

}  // namespace

Uplink* open_uplink(AVFormatContext* out)
{
    Uplink* up = new Uplink;
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(kFrontBufferBytes));
    up->front = buffer ? avio_alloc_context(buffer, kFrontBufferBytes, 1, up, nullptr, queue_bytes, nullptr) : nullptr;
    if (!up->front) {
        av_free(buffer);
        delete up;
        say("cannot watch the connection's queue: out of memory");
        return nullptr;
    }
    up->connection = out->pb;
    out->pb = up->front;
    up->writer = std::thread(write_queue, up);
    return up;
}

long long uplink_queued(const Uplink* up)
{
    if (!up)
        return -1;
    std::lock_guard<std::mutex> lock(up->mutex);
    return up->queued;
}

void close_uplink(Uplink** up_ptr, AVFormatContext* out, bool discard)
{
    Uplink* up = *up_ptr;
    if (!up)
        return;
    if (!discard)
        avio_flush(up->front);
    {
        std::lock_guard<std::mutex> lock(up->mutex);
        if (discard) {
            up->chunks.clear();
            up->queued = 0;
        }
        up->closing = true;
        up->wake.notify_one();
    }
    up->writer.join();
    out->pb = up->connection;
    av_freep(&up->front->buffer);
    avio_context_free(&up->front);
    delete up;
    *up_ptr = nullptr;
}
