// The state tables of an input device: a down flag and a hit counter per key or button, and a
// queue of presses.
#pragma once

#include <cstdint>
#include <cstring>

// A ring of 32 byte codes with 8-bit write and read counters that wrap from 255 to 0. The number
// waiting is (write - read) mod 256; an entry added while 32 are waiting is dropped.
struct EventQueue {
    static constexpr int SIZE = 32;
    uint8_t entries[SIZE] = {};
    uint8_t write = 0, read = 0;

    int waiting() const {
        return static_cast<uint8_t>(write - read);
    }
    bool empty() const {
        return write == read;
    }
    // False when the code was dropped.
    bool add(uint8_t code) {
        if (waiting() >= SIZE)
            return false;
        entries[write % SIZE] = code;
        ++write;
        return true;
    }
    // The oldest code, or -1 when the queue is empty.
    int take() {
        if (empty())
            return -1;
        return entries[read++ % SIZE];
    }
    void flush() {
        write = read = 0;
    }
};

template <int N>
struct DeviceTables {
    uint8_t down[N] = {};
    uint8_t hits[N] = {};
    EventQueue queue;

    // A press: counted (wrapping) and queued (unless 32 are waiting).
    void press(int code) {
        ++hits[code];
        queue.add(static_cast<uint8_t>(code));
    }
    // Reads and clears a hit counter.
    int takeHits(int code) {
        int n = hits[code];
        hits[code] = 0;
        return n;
    }
    void clear() {
        memset(down, 0, sizeof down);
        memset(hits, 0, sizeof hits);
        queue.flush();
    }
    void flush() {
        memset(hits, 0, sizeof hits);
        queue.flush();
    }
};
