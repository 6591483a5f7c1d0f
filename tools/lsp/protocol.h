// The language server's transport: JSON-RPC messages framed by a Content-Length header, as the
// Language Server Protocol sends them over standard input and output.
#pragma once

#include <string>

namespace korva::lsp {

// Reads framed messages from a file descriptor.
class MessageReader {
public:
    explicit MessageReader(int fd) : fd(fd) {
    }

    // The next message's body; false at the end of the input. A header block without a usable
    // Content-Length is skipped; a body larger than MAX_BODY is read and dropped, and given as "".
    bool next(std::string &body);
    // Whether more input is waiting: a message already read in part, or bytes ready to read.
    bool pending() const;

    static constexpr size_t MAX_BODY = 64u << 20;

private:
    int fd;
    std::string buffer;
    bool fill();
};

// Writes one message with its header; false when the output is gone.
bool writeMessage(int fd, const std::string &body);

} // namespace korva::lsp
