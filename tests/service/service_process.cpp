// Starts the real maruvel-service on a free loopback port for a test, with
// the test CA's server certificate and a given data folder, and stops it.
#include "tests/service/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs the service binary as a child process whose output goes to a log file, and that log carries
// the results back: start_service polls it for the address line to learn the port, while
// run_service_command reads it after the child has ended. ServiceProcess holds the child's pid
// between start and stop, negative when there is no child to signal or wait for. A service that
// started has to go through stop_service, which also reaps it.
extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<std::string> full = {MARUVEL_SERVICE_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in full, which must stay unchanged until posix_spawn
    // returns.
    for (std::string& a : full)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the open, so standard error copies the log's descriptor; sharing one file
    // offset, the two streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_status(pid_t pid)
{
    int status = 0;
    // A child ended by a signal has no exit status and gives -1, like a failed wait.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

std::string make_temp_folder()
{
    char name[] = "/tmp/maruvel-service-test.XXXXXX";
    return mkdtemp(name) ? name : "";
}

void remove_temp_folder(const std::string& folder)
{
    if (!std::getenv("E2E_KEEP"))
        std::filesystem::remove_all(folder);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool start_service(ServiceProcess& service, const std::string& data, const std::string& log,
                   const std::vector<std::string>& extra)
{
    service.log = log;
    // Behind nginx it speaks plain HTTP and needs no certificate.
    const bool proxied = std::find(extra.begin(), extra.end(), "--proxy") != extra.end();
    std::vector<std::string> args = {"--data", data, "--port", "0"};
    if (!proxied)
        args.insert(args.end(),
                    {"--cert", MARUVEL_TEST_PKI "/localhost.pem", "--key", MARUVEL_TEST_PKI "/localhost.key"});
    args.insert(args.end(), extra.begin(), extra.end());
    service.pid = spawn(args, log);
    if (service.pid < 0)
        return false;
    const std::string marker = proxied ? "服务地址: http://127.0.0.1:" : "服务地址: https://127.0.0.1:";
    // 200 looks 50 ms apart give the service about 10 s to print its address.
    for (int i = 0; i < 200; ++i) {
        const std::string text = read_file(log);
        const size_t at = text.find(marker);
        // The log can be read mid-write, so the port counts only once its line has ended: of
        // 43127, a partial 43 would otherwise pass as the port.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            service.port = std::atoi(text.c_str() + at + marker.size());
            return service.port > 0;
        }
        if (waitpid(service.pid, nullptr, WNOHANG) == service.pid) {
            // The child is reaped by now and its pid may be reused, so stop_service must not
            // signal it.
            service.pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop_service(service);
    return false;
}

int stop_service(ServiceProcess& service)
{
    if (service.pid < 0)
        return -1;
    kill(service.pid, SIGTERM);
    const int status = wait_status(service.pid);
    service.pid = -1;
    return status;
}

int run_service_command(const std::vector<std::string>& args, std::string& output)
{
    const std::string folder = make_temp_folder();
    const std::string log = folder + "/command.log";
    const pid_t pid = spawn(args, log);
    const int status = pid < 0 ? -1 : wait_status(pid);
    output = read_file(log);
    remove_temp_folder(folder);
    return status;
}
