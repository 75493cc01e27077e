/*
 * Runs a ser2net process in front of a serial device and follows its state through /proc. The
 * constructor picks two ports, writes the configuration, forks and waits until both ports listen;
 * a test checks Started before it connects. AwaitDeviceFree belongs between clients, and Stop,
 * which the destructor also calls, ends the process and reaps it.
 */
#include "Ser2net.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ks::test {
namespace {

using namespace std::chrono_literals;

// Whether something listens at the loopback's `port`, asked of the system's socket table rather
// than by a connection, which ser2net would take as a client and open its device for.
bool Listening(int port) {
    char local[32];
    // The table writes ports as four hex digits after a colon: 4001 is looked for as ":0FA1 ".
    std::snprintf(local, sizeof local, ":%04X ", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        for (std::string row; std::getline(in, row);) {
            // The state column: 0A is LISTEN.
            if (row.find(local) != std::string::npos && row.find(" 0A ") != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port is left at 0, which asks the system to choose a free one; getsockname then tells
    // which. A failure of either call gives 0.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

Ser2net::Ser2net(const std::string& folder, const std::string& device, std::int32_t baud)
    : device_(device), rawPort_(FreeLoopbackPort()), telnetPort_(FreeLoopbackPort()) {
    const std::string config = folder + "/ser2net.yaml";
    // For /dev/pts/4 at 9600 the line names "serialdev,/dev/pts/4,9600n82,local". Both connections
    // use it, so they share one device.
    const std::string connector =
        "    connector: serialdev," + device + "," + std::to_string(baud) + "n82,local\n";
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete before the child reads it.
    std::ofstream(config) << "connection: &raw\n    accepter: tcp,127.0.0.1," << rawPort_ << "\n"
                          << connector << "    options:\n      kickolduser: true\n"
                          << "connection: &telnet\n    accepter: telnet(rfc2217),tcp,127.0.0.1,"
                          << telnetPort_ << "\n"
                          << connector << "    options:\n      kickolduser: true\n";
    const std::string pidFile = folder + "/ser2net.pid";
    pid_ = ::fork();
    if (pid_ == 0) {
        // ser2net's own messages stay out of the test's output.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(Ser2netPath, Ser2netPath, "-n", "-d", "-c", config.c_str(), "-P", pidFile.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Bounded: ser2net listens within moments; a machine under load gets 10 s.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // started_ takes the result of each check and so keeps the last one. If ser2net can't be
    // executed, the loop runs its full 10 s and leaves false.
    while (!(started_ = Listening(rawPort_) && Listening(telnetPort_)) &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
}

void Ser2net::AwaitDeviceFree() const {
    if (pid_ <= 0) return;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid_) + "/fd";
    const auto holds = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::error_code unreadable;
            // Compares the target of each descriptor link with device_ as text, so the device has
            // to be given by its real path, not through a symbolic link.
            if (std::filesystem::read_symlink(entry.path(), unreadable) == device_) return true;
        }
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + 3s;
    // Returns without a sign when the 3 s run out, even if the device is still held.
    while (holds() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
}

void Ser2net::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // 200 passes of 10 ms give ser2net about 2 s to end after SIGTERM.
    for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // A child reaped in the loop makes this call return -1, so SIGKILL goes only to one that is
    // still running.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // Makes a second Stop, such as the destructor's, return at once.
    pid_ = -1;
}

}  // namespace ks::test
