/*
 * Reads standard input on a detached thread, splits it into lines and queues them under `mutex`
 * for the debugger's thread. `start` must come first, since the constructor is private and only
 * `start` launches the reader. Each read that completes at least one line notifies `arrived`,
 * which is what `take` blocks on, and posts WAKE_MESSAGE through the callback `wakeWith`
 * installed. `tryTake`, `peek` and `finished` never block.
 */
#include "tools/command_input.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace korva {

CommandInput &CommandInput::start() {
    // Never destroyed: the reader may still wait on standard input when the process exits.
    static CommandInput *input = [] {
        auto *in = new CommandInput;
        std::thread([in] { in->readLoop(); }).detach();
        return in;
    }();
    return *input;
}

void CommandInput::readLoop() {
    // This thread takes the interrupt signal (Ctrl+C) for the process; see runDebugger.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    // The caller blocks SIGINT before `start`, so this thread alone receives Ctrl+C.
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        // An interrupted read is retried; only end of input or a real error stops the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // `pending` carries a partial line across reads: "ab\ncd" queues "ab" and keeps "cd".
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        bool any = false;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
            any = true;
        }
        if (any) {
            // `wake` takes `mutex` itself, so it must run after the lock above is released.
            arrived.notify_all();
            wake();
        }
    }
    {
        std::lock_guard lock(mutex);
        // A last line without a line end is still delivered.
        if (!pending.empty())
            lines.push_back(pending);
        ended = true;
    }
    arrived.notify_all();
    wake();
}

bool CommandInput::tryTake(std::string &line) {
    std::lock_guard lock(mutex);
    if (lines.empty())
        return false;
    line = std::move(lines.front());
    lines.pop_front();
    return true;
}

bool CommandInput::peek(std::string &line) {
    std::lock_guard lock(mutex);
    if (lines.empty())
        return false;
    line = lines.front();
    return true;
}

bool CommandInput::take(std::string &line) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return !lines.empty() || ended; });
    // The wait only ends empty-handed once the input has ended.
    if (lines.empty())
        return false;
    line = std::move(lines.front());
    lines.pop_front();
    return true;
}

bool CommandInput::finished() {
    std::lock_guard lock(mutex);
    return ended && lines.empty();
}

void CommandInput::wakeWith(void (*postMessage)(const KvMessage *)) {
    std::lock_guard lock(mutex);
    post = postMessage;
}

void CommandInput::wake() {
    std::lock_guard lock(mutex);
    if (!post)
        return;
    KvMessage m{WAKE_MESSAGE, 0, 0};
    // Posting under the lock means `wakeWith(nullptr)` cannot return while a post is still in
    // progress.
    post(&m);
}

} // namespace korva
