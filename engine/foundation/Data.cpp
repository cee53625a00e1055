#include "foundation/Data.h"

#include "foundation/Log.h"

#include <cstdlib>
#include <cstring>

namespace kite {

const Data Data::Null;

Data::Data() : _bytes(nullptr), _size(0) {}

Data::Data(const Data& other) : _bytes(nullptr), _size(0)
{
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept : _bytes(nullptr), _size(0)
{
    move(other);
}

Data::~Data()
{
    clear();
}

Data& Data::operator=(const Data& other)
{
    if (this != &other) {
        // copy() ignores an empty source, so drop our bytes first.
        clear();
        copy(other._bytes, other._size);
    }
    return *this;
}

Data& Data::operator=(Data&& other) noexcept
{
    if (this != &other) {
        move(other);
    }
    return *this;
}

void Data::move(Data& other)
{
    // Taking from itself would leave it empty and lose the buffer.
    if (&other == this) {
        return;
    }
    if (_bytes != other._bytes) {
        clear();
    }
    _bytes = other._bytes;
    _size = other._size;
    other._bytes = nullptr;
    other._size = 0;
}

ssize_t Data::copy(const unsigned char* bytes, ssize_t size)
{
    if (size <= 0 || bytes == nullptr) {
        return 0;
    }
    if (bytes == _bytes) {
        // Already ours: only a shorter view of it is possible without reading past the end.
        if (size < _size) {
            _size = size;
        }
        return _size;
    }
    // Allocate before freeing: bytes may point into our own buffer.
    auto* fresh = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
    if (fresh == nullptr) {
        log("Data: cannot allocate %lld bytes", static_cast<long long>(size));
        return 0;
    }
    memcpy(fresh, bytes, static_cast<size_t>(size));
    free(_bytes);
    _bytes = fresh;
    _size = size;
    return size;
}

void Data::fastSet(unsigned char* bytes, ssize_t size)
{
    _bytes = bytes;
    _size = size;
}

void Data::clear()
{
    free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

bool Data::isNull() const
{
    return _bytes == nullptr || _size == 0;
}

unsigned char* Data::takeBuffer(ssize_t* size)
{
    unsigned char* bytes = _bytes;
    if (size) {
        *size = _size;
    }
    _bytes = nullptr;
    _size = 0;
    return bytes;
}

} // namespace kite
