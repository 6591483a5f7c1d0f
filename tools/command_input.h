// The debugger's commands: lines read from standard input on a thread of their own, so that the
// program's thread never blocks on the terminal. A paused program waits in the runtime window's
// message loop; each line that arrives posts that loop a wake message (kvPostMessage), which gives
// the Debugger (through filterMessage) its turn to read the line.
#pragma once

#include <korva/runtime.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace korva {

class CommandInput {
public:
    // Starts reading standard input (once per process; the reader lives as long as the process).
    // The reader's thread unblocks the interrupt signal (Ctrl+C): a caller that blocks it first
    // lets that thread alone take it.
    static CommandInput &start();

    // The next line, without its line end, if one has arrived.
    bool tryTake(std::string &line);
    // The same line without taking it.
    bool peek(std::string &line);
    // Waits for the next line; false at the end of the input.
    bool take(std::string &line);
    // True when the input has ended and every line has been taken.
    bool finished();

    // The message a new line posts to the runtime's message loop.
    static constexpr uint32_t WAKE_MESSAGE = KV_WM_USER + 200;

    // From now on every new line posts WAKE_MESSAGE through `post` (null: nothing is posted).
    void wakeWith(void (*post)(const KvMessage *));
    // Posts WAKE_MESSAGE now (when lines are already waiting).
    void wake();

private:
    CommandInput() = default;
    void readLoop();

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> lines;
    bool ended = false;
    void (*post)(const KvMessage *) = nullptr;
};

} // namespace korva
