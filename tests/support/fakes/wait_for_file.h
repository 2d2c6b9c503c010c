// Polls for a file that another process writes in one step (by renaming it
// into place) and returns its bytes, or nothing after `timeout_ms`.
#pragma once
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

inline std::string wait_for_file(const std::string& path, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}
