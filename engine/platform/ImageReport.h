#pragma once

#include <string>

// What the decoders say about the picture they are given. While an image decodes (a Decode
// on this thread) the first reason to refuse it is kept, so the image logs one line naming
// its file and that reason; outside one (a decoder called by itself) a reason is logged at
// once.
namespace kite {
namespace imagereport {

class Decode {
public:
    // `source` names the data in log lines: its file, or what it is when it has none.
    explicit Decode(std::string source);
    // A step of the decode under way that keeps its own reason: the data keeps its name.
    Decode();
    ~Decode();
    Decode(const Decode&) = delete;
    Decode& operator=(const Decode&) = delete;

    const std::string& source() const { return _source; }
    // The first reason given, empty when none was.
    const std::string& reason() const { return _reason; }

private:
    friend void refuse(const char* format, ...);
    std::string _source;
    std::string _reason;
    Decode* _outer;
};

// A reason the picture is refused, printf-style.
void refuse(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A line about a picture that loads all the same, naming its source when a decode is under
// way.
void notice(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace imagereport
} // namespace kite
