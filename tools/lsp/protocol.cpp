/*
 * Frames Language Server Protocol messages over file descriptors. MessageReader keeps bytes read
 * but not yet used in `buffer`; `next` takes a header block up to the blank line, gets its length
 * from `contentLength`, then calls `fill` until the body is whole. `pending` tells a caller,
 * without blocking, whether more input may be ready. `writeMessage` puts the header before the
 * body and loops until every byte is written.
 */
#include "tools/lsp/protocol.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace korva::lsp {

namespace {

// Only ASCII letters are folded, so header names match in any case, and both strings must end
// together: "Content-Length" matches, "content-lengthx" does not.
bool sameText(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// The Content-Length of a header block ("Name: value" lines), or -1 when it has none.
long long contentLength(const std::string &headers) {
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        std::string line = headers.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos && sameText(line.substr(0, colon), "content-length")) {
            std::string value = line.substr(colon + 1);
            char *stop = nullptr;
            // strtoll skips leading blanks; trailing blanks are allowed, but anything else after
            // the number, as in "12abc", makes the line unusable.
            long long n = std::strtoll(value.c_str(), &stop, 10);
            while (*stop == ' ' || *stop == '\t')
                ++stop;
            // The digit check matters for an empty or blank value: strtoll then stops at the start
            // with n = 0 and *stop == 0, which would otherwise pass as a length of 0.
            if (*stop == 0 && n >= 0 && value.find_first_of("0123456789") != std::string::npos)
                return n;
        }
        // Steps over the "\r\n"; after a last line without one, start passes the end and the loop
        // stops.
        start = end + 2;
    }
    return -1;
}

} // namespace

bool MessageReader::fill() {
    char chunk[65536];
    for (;;) {
        // Blocks until input comes; any bytes count as success, while end of input (0) or an error
        // other than EINTR gives false.
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool MessageReader::next(std::string &body) {
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // Headers are short: a long run of bytes without their end is no header.
            if (buffer.size() > 65536)
                buffer.erase(0, buffer.size() - 3);
            if (!fill())
                return false;
        }
        long long length = contentLength(buffer.substr(0, end));
        // The header block is dropped even without a usable length, and the loop then looks for
        // the next header in what remains.
        buffer.erase(0, end + 4);
        if (length < 0)
            continue;
        size_t wanted = static_cast<size_t>(length);
        if (wanted > MAX_BODY) {
            // Dropped as it comes, so that no message can make the server hold it whole.
            while (wanted > 0) {
                size_t take = std::min(wanted, buffer.size());
                buffer.erase(0, take);
                wanted -= take;
                if (wanted > 0 && !fill())
                    return false;
            }
            body.clear();
            return true;
        }
        while (buffer.size() < wanted)
            if (!fill())
                return false;
        body = buffer.substr(0, wanted);
        buffer.erase(0, wanted);
        return true;
    }
}

bool MessageReader::pending() const {
    if (buffer.find("\r\n\r\n") != std::string::npos)
        return true;
    pollfd p{fd, POLLIN, 0};
    // A zero timeout makes poll return at once; a buffer holding only part of a header counts as
    // waiting only if the descriptor is also readable.
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool writeMessage(int fd, const std::string &body) {
    // The length counts bytes, not characters: a body "{}" becomes "Content-Length: 2\r\n\r\n{}".
    std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t done = 0;
    while (done < message.size()) {
        ssize_t n = write(fd, message.data() + done, message.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is treated like an error so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace korva::lsp
