/*
 * Turns an HTTP status into a short lower-case phrase. An exact match in the table wins; otherwise
 * the hundreds digit picks a general phrase, so the result is never empty. The network code puts
 * the phrase into the error text of a failed request.
 */
#include "host/net/HttpStatus.h"

#include <map>

namespace host {

std::string httpStatusText(int code)
{
    // Built once, on the first call, and only read afterwards, so several threads may look up
    // phrases together. The wording differs in places from the official phrases, 200 being "no
    // error" for example, so callers should not compare it with text sent by a server.
    static const std::map<int, const char*> phrases = {
        {100, "continue"}, {101, "switching protocols"}, {102, "processing"}, {103, "early hints"},
        {200, "no error"}, {201, "created"}, {202, "accepted"}, {203, "non-authoritative information"},
        {204, "no content"}, {205, "reset content"}, {206, "partial content"}, {207, "multi-status"},
        {208, "already reported"}, {226, "im used"},
        {300, "multiple choices"}, {301, "moved permanently"}, {302, "found"}, {303, "see other"},
        {304, "not modified"}, {305, "use proxy"}, {307, "temporary redirect"}, {308, "permanent redirect"},
        {400, "bad request"}, {401, "unauthorized"}, {402, "payment required"}, {403, "forbidden"},
        {404, "not found"}, {405, "method not allowed"}, {406, "unacceptable"},
        {407, "proxy authentication required"}, {408, "request timed out"}, {409, "conflict"},
        {410, "no longer exists"}, {411, "length required"}, {412, "precondition failed"},
        {413, "request too large"}, {414, "requested URL too long"}, {415, "unsupported media type"},
        {416, "requested range not satisfiable"}, {417, "expectation failed"}, {418, "i'm a teapot"},
        {421, "misdirected request"}, {422, "unprocessable entity"}, {423, "locked"},
        {424, "failed dependency"}, {425, "too early"}, {426, "upgrade required"},
        {428, "precondition required"}, {429, "too many requests"},
        {431, "request header fields too large"}, {451, "unavailable for legal reasons"},
        {500, "internal server error"}, {501, "unimplemented"}, {502, "bad gateway"},
        {503, "service unavailable"}, {504, "gateway timed out"}, {505, "unsupported version"},
        {506, "variant also negotiates"}, {507, "insufficient storage"}, {508, "loop detected"},
        {510, "not extended"}, {511, "network authentication required"},
    };
    auto found = phrases.find(code);
    if (found != phrases.end()) {
        return found->second;
    }
    // Integer division keeps the hundreds: 499 / 100 is 4, which gives "client error", while 404
    // has already been found in the table.
    switch (code / 100) {
    case 1:
        return "informational";
    case 2:
        return "success";
    case 3:
        return "redirected";
    case 4:
        return "client error";
    case 5:
        return "server error";
    // Reached by values outside 100 to 599, such as 0 when no status line was read, or 600.
    default:
        return "server error";
    }
}

} // namespace host
