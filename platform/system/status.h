// How the platform reports a failure: why a call failed (a Status) and, for a call that produces
// something, that value or the failure (a Result). The runtime alone turns a failure into the text
// a program sees.
#pragma once

#include <utility>

namespace pf {

enum class Status {
    Ok,
    InvalidArgument, // a size, position or name that the call cannot take
    OutOfMemory,     // the memory (or a system object needing it) could not be had
    NotFound,        // no such file, directory, program or device
    AccessDenied,    // the system refused access (permissions, a read-only file system)
    Unsupported,     // the device is there but cannot work the way it is asked to
    Unavailable,     // the system service (window system, window) cannot be used
    Failed,          // the system failed the operation for another reason
};

// The value a call produced, or the reason it failed. A failed Result holds a default value.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : produced(std::move(value)) {
    }
    Result(Status failure) : why(failure) {
    }

    bool ok() const {
        return why == Status::Ok;
    }
    explicit operator bool() const {
        return ok();
    }
    Status status() const {
        return why;
    }
    // The value; only for a Result that is ok.
    T &value() {
        return produced;
    }
    const T &value() const {
        return produced;
    }
    T &operator*() {
        return produced;
    }
    const T &operator*() const {
        return produced;
    }

private:
    T produced{};
    Status why = Status::Ok;
};

} // namespace pf
