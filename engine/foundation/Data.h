#pragma once

#include <sys/types.h>

namespace kite {

// An owned byte buffer (malloc/free) with its size. Empty: null pointer, size 0.
class Data {
public:
    static const Data Null;

    Data();
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();

    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return _size; }

    // Copies size bytes into a new buffer and returns size; size 0 or less changes nothing.
    ssize_t copy(const unsigned char* bytes, ssize_t size);

    // Adopts a malloc'ed buffer without copying. The current buffer is not freed:
    // callers that realloc'ed it hand back the new block here.
    void fastSet(unsigned char* bytes, ssize_t size);

    // Frees the buffer and leaves this empty.
    void clear();

    bool isNull() const;

    // Hands the buffer to the caller (who frees it) and leaves this empty.
    unsigned char* takeBuffer(ssize_t* size);

    // Takes the other's buffer and leaves the other empty.
    void move(Data& other);

private:
    unsigned char* _bytes;
    ssize_t _size;
};

} // namespace kite
