// Starts the real maruvel-service on a free loopback port for a test, with
// the test CA's server certificate and a given data folder, and stops it.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

struct ServiceProcess {
    pid_t pid = -1;
    int port = 0;
    std::string log;  // file with its standard output and error
};

// A new empty folder under /tmp, and its removal.
std::string make_temp_folder();
void remove_temp_folder(const std::string& folder);

// Starts the service on port 0 and waits until it prints the port it got;
// `extra` are further options. With "--proxy", "on" among them it runs as
// behind nginx (plain HTTP), else with the test CA's certificate.
bool start_service(ServiceProcess& service, const std::string& data, const std::string& log,
                   const std::vector<std::string>& extra = {});
// Sends SIGTERM and waits; returns the exit status, or -1.
int stop_service(ServiceProcess& service);
// Runs the service binary with these arguments to its end; returns its exit
// status and what it printed (standard output and error together).
int run_service_command(const std::vector<std::string>& args, std::string& output);
std::string read_file(const std::string& path);
