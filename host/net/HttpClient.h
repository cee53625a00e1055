#pragma once

#include "host/storage/FileManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The shell's HTTP client: a GET whose body streams into a file on the network thread, never
// into memory. Every callback comes on the main thread through the main dispatch queue:
// progress for received chunks (merged while one is still waiting), then exactly one of
// success or failure, success always after the last progress.
namespace host {

class HttpFileDownload {
public:
    struct Callbacks {
        // Bytes since the last report, total read, expected total (-1 when unknown).
        std::function<void(uint64_t bytes, int64_t totalRead, int64_t expected)> progress;
        std::function<void()> success;
        std::function<void(const Error&)> failure;
    };

    // Creates (truncates) the file and starts the transfer. A refused address or a file that
    // cannot be created returns null with *error, and no callback follows. [main thread]
    static std::shared_ptr<HttpFileDownload> start(const std::string& url, const std::string& file,
                                                   Callbacks callbacks, Error* error);

    // The failure callback follows with a "cancelled" error; a partial file stays.
    void cancel();

    explicit HttpFileDownload(uint64_t id) : _id(id) {}

private:
    uint64_t _id;
};

} // namespace host
