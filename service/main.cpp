// maruvel-service: the reference account service. Serves HTTPS on loopback
// by default, keeps its database in a data folder, and has one operator
// command that creates an account (with a random password shown once) and
// binds a machine to it.
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "service/address.h"
#include "service/guard.h"
#include "service/input.h"
#include "service/janus.h"
#include "service/live_gates.h"
#include "service/live_pages.h"
#include "service/relay.h"
#include "service/routes.h"
#include "service/secrets.h"
#include "service/store.h"

namespace {

httplib::Server* g_server = nullptr;

void on_signal(int)
{
    // stop() only flips an atomic flag and shuts the listening socket.
    if (g_server)
        g_server->stop();
}

int usage()
{
    std::fprintf(
        stderr,
        "用法:\n"
        "  maruvel-service --data 目录 (--cert 证书.pem --key 私钥.pem | --proxy on) [--listen 地址] [--port 端口]\n"
        "                  [--web 播放器目录] [--hls http://主机:端口] [--password-checks 数量]\n"
        "                  [--janus http://127.0.0.1:端口/admin --janus-api http://127.0.0.1:端口/janus\n"
        "                   --janus-secret 密钥文件] [--rtmp rtmp://主机:端口/live] [--callback-secret 密钥文件]\n"
        "      端口 0 表示任选一个空闲端口；启动后打印实际地址。\n"
        "      --proxy on: 在 nginx 之后运行，只在本机回环地址上以 HTTP 监听，客户端地址取自 nginx 设置的\n"
        "      X-Real-IP；否则自己以 HTTPS 对外服务。\n"
        "      --password-checks: 同时进行的密码校验（Argon2id，每个 64 MiB）上限，默认 2；\n"
        "      更多的登录最多等待几秒空位，等不到才得到“服务器繁忙”。\n"
        "      --janus: Janus 的管理接口，--janus-api 它的公开接口（浏览器只经本服务的检查到达）；有了它们，\n"
        "      直播页面通过 WebRTC 观看，画面由 ffmpeg 从 --rtmp 给出的推流服务（默认\n"
        "      rtmp://127.0.0.1:1935/live）原样转发给 Janus；没有它们时页面播放 HLS。\n"
        "      --callback-secret: nginx 与推流服务回调 /live/key/密钥 和 /live/publish/密钥 时用的密钥；\n"
        "      没有它时不应答这些回调。\n"
        "      直播页面用播放器目录中的 hls.min.js 和 live.js 播放直播，画面取自 --hls 给出的\n"
        "      本机推流服务（默认 http://127.0.0.1:8935）；没有 --web 时直播页面不带播放器。\n"
        "  maruvel-service --data 目录 add-account --phone 手机号 --nickname 昵称 [--level 等级] [--mac 电脑标识]\n"
        "      账号不存在时新建，随机密码只显示这一次；给出 --mac 时把这台电脑绑定到该账号。\n");
    return 2;
}

// Options are "--name value" pairs; `command` receives a bare word, if any.
bool parse_options(int argc, char** argv, std::map<std::string, std::string>& options, std::string& command)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0) {
            if (!command.empty())
                return false;
            command = argv[i];
        } else if (i + 1 < argc) {
            options[argv[i] + 2] = argv[i + 1];
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

bool open_data(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "无法创建数据目录 %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    std::string error;
    if (!store_open(folder + "/accounts.db", error)) {
        std::fprintf(stderr, "无法打开数据库: %s\n", error.c_str());
        return false;
    }
    return true;
}

int add_account(std::map<std::string, std::string>& options)
{
    const std::string phone = options["phone"];
    const std::string nickname = options["nickname"];
    const std::string level = options.count("level") ? options["level"] : "1";
    const std::string mac = options.count("mac") ? normalize_machine_id(options["mac"]) : "";
    if (!is_phone(phone) || !is_plain_text(nickname, 1, 20) || !is_plain_text(level, 1, 8) ||
        (options.count("mac") && mac.empty()))
        return usage();
    if (!open_data(options["data"]))
        return 1;

    Account account;
    Lookup found = store_find_by_phone(phone, account);
    if (found == Lookup::Missing) {
        const std::string password = random_password();
        std::string hash;
        if (hash_password(password, hash) != Work::Done || store_add_account(phone, nickname, level, hash) != Added::Ok)
            return 1;
        found = store_find_by_phone(phone, account);
        std::printf("新账号: 手机号 %s  昵称 %s  密码 %s  (密码只显示这一次)\n", phone.c_str(), nickname.c_str(),
                    password.c_str());
    } else if (found == Lookup::Found) {
        std::printf("账号已存在: 手机号 %s  昵称 %s  (密码不变)\n", account.phone.c_str(), account.nickname.c_str());
    }
    if (found != Lookup::Found)
        return 1;
    if (!mac.empty()) {
        if (!store_bind_machine(mac, account.id, static_cast<long long>(std::time(nullptr))))
            return 1;
        std::printf("已绑定电脑: %s\n", mac.c_str());
    }
    std::fflush(stdout);
    return 0;
}

bool parse_number(const std::string& text, int low, int high, int& value)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

template <class Server> int run(Server& server, const std::string& listen, int port, const char* scheme)
{
    configure_server(server);
    // The library's default also sets SO_REUSEPORT, which would let a second
    // service (or any program of this user) share the port and take half of
    // the sign-ins; a busy port must be an error instead.
    int listener = -1;
    server.set_socket_options([&listener](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listener = sock;
    });
    // The library serves each connection on a thread of its own until the
    // connection ends. nginx keeps some connections open to the service,
    // and a client reaching it directly may hold some until its deadlines
    // end them: enough threads that neither starves everyone else. nginx
    // closes its idle connections to the service before the service would,
    // so that no request is sent on a connection just being closed.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_keep_alive_max_count(100);
    const int bound = port == 0 ? server.bind_to_any_port(listen) : (server.bind_to_port(listen, port) ? port : -1);
    if (bound < 0) {
        std::fprintf(stderr, "无法监听 %s:%d\n", listen.c_str(), port);
        return 1;
    }
    // The library listens with a queue of 5 connections: a burst of new
    // ones (nginx opening several at once) would see their connection
    // attempts dropped and retried a second later. Listening again on the
    // same socket only makes the queue longer.
    ::listen(listener, SOMAXCONN);
    // Whatever Janus holds was made before this start; live streams the
    // ingest still has are taken up again by the first sweep.
    if (janus_enabled())
        janus_clear();
    relay_start_sweeps();
    g_server = &server;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    const bool v6 = listen.find(':') != std::string::npos;
    std::printf("服务地址: %s://%s%s%s:%d\n", scheme, v6 ? "[" : "", listen.c_str(), v6 ? "]" : "", bound);
    std::fflush(stdout);
    const bool ok = server.listen_after_bind();
    g_server = nullptr;
    relay_stop_all();
    store_close();
    return ok ? 0 : 1;
}

int serve(std::map<std::string, std::string>& options)
{
    const std::string listen = options.count("listen") ? options["listen"] : "127.0.0.1";
    const bool proxied = options.count("proxy") != 0;
    int port = 0;
    int checks = 2;
    if (!parse_number(options.count("port") ? options["port"] : "8443", 0, 65535, port) ||
        (options.count("password-checks") && !parse_number(options["password-checks"], 1, 64, checks)) ||
        (proxied ? options["proxy"] != "on" || options.count("cert") || options.count("key")
                 : options["cert"].empty() || options["key"].empty()))
        return usage();
    // Behind nginx only nginx may reach the service: everyone else goes
    // through nginx's limits.
    if (proxied && !is_loopback_address(listen)) {
        std::fprintf(stderr, "--proxy on 只能监听本机回环地址: %s\n", listen.c_str());
        return 2;
    }
    std::string error;
    const std::string hls = options.count("hls") ? options["hls"] : "http://127.0.0.1:8935";
    if (!live_pages_setup(options["web"], hls, error) || !live_gates_setup(options["callback-secret"], error) ||
        (options.count("janus") &&
         !janus_setup(options["janus"], options["janus-api"], options["janus-secret"], error))) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string rtmp = options.count("rtmp") ? options["rtmp"] : "rtmp://127.0.0.1:1935/live";
    if (!std::regex_match(rtmp, std::regex(R"(rtmp://[A-Za-z0-9.-]+:[0-9]{1,5}/[A-Za-z0-9_]+)"))) {
        std::fprintf(stderr, "推流服务地址应为 rtmp://主机:端口/应用: %s\n", rtmp.c_str());
        return 1;
    }
    relay_setup(rtmp, hls);
    if (!open_data(options["data"]))
        return 1;
    set_password_work_limit(checks);
    if (proxied) {
        set_behind_proxy(true);
        httplib::Server server;
        return run(server, listen, port, "http");
    }
    httplib::SSLServer server(options["cert"].c_str(), options["key"].c_str());
    if (!server.is_valid()) {
        std::fprintf(stderr, "无法加载证书或私钥: %s, %s\n", options["cert"].c_str(), options["key"].c_str());
        return 1;
    }
    guard_tls_connections(server);
    return run(server, listen, port, "https");
}

}  // namespace

int main(int argc, char** argv)
{
    // The database and its journal are readable by this user only.
    umask(077);
    std::map<std::string, std::string> options;
    std::string command;
    if (!parse_options(argc, argv, options, command) || options["data"].empty())
        return usage();
    const std::set<std::string> known =
        command == "add-account"
            ? std::set<std::string>{"data", "phone", "nickname", "level", "mac"}
            : std::set<std::string>{"data", "cert", "key",  "proxy", "listen",       "port",
                                    "web",  "hls",  "rtmp", "janus", "janus-api", "janus-secret", "callback-secret", "password-checks"};
    for (const auto& option : options)
        if (!known.count(option.first))
            return usage();
    if (!secrets_init()) {
        std::fprintf(stderr, "libsodium 初始化失败\n");
        return 1;
    }
    if (command == "add-account")
        return add_account(options);
    if (command.empty())
        return serve(options);
    return usage();
}
