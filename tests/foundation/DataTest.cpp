/*
 * Tests the byte buffer class with respect to who owns the memory. Copies must be independent,
 * moves and fastSet() must pass on the same block, and takeBuffer() leaves the caller to free it.
 * Comparing addresses distinguishes a copy from a handover, and textOf() compares contents by the
 * stored size, as the buffers have no terminator.
 */
#include "foundation/Data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace kite;

namespace {

Data dataOf(const std::string& text)
{
    Data d;
    d.copy(reinterpret_cast<const unsigned char*>(text.data()), static_cast<ssize_t>(text.size()));
    return d;
}

std::string textOf(const Data& d)
{
    return std::string(reinterpret_cast<const char*>(d.getBytes()), static_cast<size_t>(d.getSize()));
}

} // namespace

TEST(Data, EmptyStates)
{
    EXPECT_TRUE(Data::Null.isNull());
    EXPECT_EQ(Data::Null.getBytes(), nullptr);

    Data empty;
    Data copyOfEmpty(empty);
    EXPECT_TRUE(copyOfEmpty.isNull());
    EXPECT_EQ(copyOfEmpty.getSize(), 0);

    // A buffer with size 0 still counts as null.
    Data zeroSized;
    zeroSized.fastSet(static_cast<unsigned char*>(malloc(4)), 0);
    EXPECT_TRUE(zeroSized.isNull());
}

TEST(Data, CopyMakesAnIndependentBuffer)
{
    Data a = dataOf("hello");
    Data b(a);
    ASSERT_NE(a.getBytes(), b.getBytes());
    b.getBytes()[0] = 'j';
    EXPECT_EQ(textOf(a), "hello");
    EXPECT_EQ(textOf(b), "jello");

    Data c = dataOf("something longer");
    // Assigning a shorter value must shrink the size too, or the tail of the old text would show
    // up.
    c = a;
    EXPECT_EQ(textOf(c), "hello");
    c = Data::Null;
    EXPECT_TRUE(c.isNull());
}

TEST(Data, CopyOfNothingKeepsThePreviousContents)
{
    Data d = dataOf("keep");
    const unsigned char other[] = {1, 2, 3};
    // A size of zero or less, or a null source, returns 0 and leaves the object untouched rather
    // than emptying it.
    EXPECT_EQ(d.copy(other, 0), 0);
    EXPECT_EQ(d.copy(other, -5), 0);
    EXPECT_EQ(d.copy(nullptr, 3), 0);
    EXPECT_EQ(textOf(d), "keep");
}

TEST(Data, CopyFromInsideItsOwnBuffer)
{
    Data d = dataOf("abcdef");
    // The source lies inside the buffer being replaced, so the bytes have to be copied before the
    // old block is given up.
    EXPECT_EQ(d.copy(d.getBytes() + 2, 3), 3);
    EXPECT_EQ(textOf(d), "cde");
    // The whole buffer again, or a longer claim on it, never reads past its end.
    EXPECT_EQ(d.copy(d.getBytes(), 100), 3);
    EXPECT_EQ(textOf(d), "cde");
}

TEST(Data, MoveLeavesTheSourceEmpty)
{
    Data a = dataOf("moved");
    // Remembered before the move so that the test can show that the block itself changed hands.
    unsigned char* bytes = a.getBytes();
    Data b(std::move(a));
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(b.getBytes(), bytes);

    Data c = dataOf("old");
    c = std::move(b);
    EXPECT_EQ(textOf(c), "moved");
    EXPECT_TRUE(b.isNull());

    // Going through a reference keeps compilers from warning about the self-move. Clearing the
    // source after taking its buffer would lose the contents here.
    Data& self = c;
    c = std::move(self);
    EXPECT_EQ(textOf(c), "moved");
    c.move(c);
    EXPECT_EQ(textOf(c), "moved");
}

TEST(Data, TakeBufferHandsOverOwnership)
{
    Data d = dataOf("mine");
    ssize_t size = 0;
    unsigned char* bytes = d.takeBuffer(&size);
    EXPECT_EQ(size, 4);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(d.getBytes(), nullptr);
    EXPECT_EQ(std::memcmp(bytes, "mine", 4), 0);
    free(bytes);

    Data other = dataOf("x");
    // The size is optional; a null pointer means that the caller does not want it.
    free(other.takeBuffer(nullptr));
    EXPECT_TRUE(other.isNull());
}

TEST(Data, FastSetAdoptsWithoutCopying)
{
    auto* block = static_cast<unsigned char*>(malloc(3));
    std::memcpy(block, "abc", 3);
    Data d;
    d.fastSet(block, 3);
    // The block now belongs to d, so the test does not free it.
    EXPECT_EQ(d.getBytes(), block);
    EXPECT_EQ(textOf(d), "abc");
}
