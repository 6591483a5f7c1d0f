// Networks for the tests of network play: a network of the test's own, and ports held busy in it.
//
// A test that starts machines on 127.0.0.1 enters a network of its own (a network namespace whose
// loopback is up) for as long as it runs: its machines, and the processes it starts, have every
// port, the eight session ports above all, to themselves, whatever runs beside the test. Where the
// system allows no such network (entering one takes CAP_SYS_ADMIN), the test runs on the machine's
// own network, as machines of players do.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

class OwnNetwork {
public:
    OwnNetwork() {
        home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home >= 0 && unshare(CLONE_NEWNET) == 0) {
            moved = true;
            entered = loopbackUp();
        }
        if (!entered) {
            leave();
            static bool told = false;
            if (!told)
                std::fprintf(stderr, "(no network namespace: the test runs on the machine's own network)\n");
            told = true;
        }
    }
    ~OwnNetwork() {
        leave();
    }
    OwnNetwork(const OwnNetwork &) = delete;
    OwnNetwork &operator=(const OwnNetwork &) = delete;

    // The test runs in a network of its own.
    bool own() const {
        return entered;
    }

private:
    int home = -1; // the network the test came from
    bool moved = false, entered = false;

    static bool loopbackUp() {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
        close(s);
        return up;
    }

    void leave() {
        if (moved)
            setns(home, CLONE_NEWNET);
        if (home >= 0)
            close(home);
        home = -1;
        moved = entered = false;
    }
};

// A UDP port held busy, as another program bound to it would hold it (for every address).
class HeldPort {
public:
    explicit HeldPort(uint16_t port) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0)
            close(fd);
    }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    // The port is held (false when something else had it already).
    bool held() const {
        return fd >= 0;
    }

private:
    int fd = -1;
};
