// Writes binary property-list seeds (kept out of the text corpus) into the directory argv[1].
#include "../host/BplistBuilder.h"
#include "SeedFiles.h"

#include <string>

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    BplistBuilder sheet;
    // Each call returns the object's index, which containers take as a reference. The frame is
    // therefore built before the dictionaries that hold it, and the outermost index goes to
    // build().
    size_t frame = sheet.dict({{sheet.ascii("frame"), sheet.ascii("{{0,0},{64,64}}")},
                               {sheet.ascii("rotated"), sheet.boolean(false)},
                               {sheet.ascii("scale"), sheet.real32(0.5f)}});
    size_t top = sheet.dict({{sheet.ascii("frames"), sheet.dict({{sheet.ascii("a.png"), frame}})},
                             {sheet.ascii("metadata"), sheet.dict({{sheet.ascii("format"), sheet.integer(2, 1)}})}});

    BplistBuilder kinds(2);
    // The emoji lies beyond 16 bits, so the UTF-16 string has three units for two characters.
    // Twenty letters exceed the 14 that a binary list's marker byte can count, so the length needs
    // an integer of its own.
    size_t list = kinds.array({kinds.integer(-1, 8), kinds.integer(70000, 4), kinds.real64(1e300),
                               kinds.date(0), kinds.data({1, 2, 3}), kinds.utf16(u"\u00e9\U0001F600"),
                               kinds.uid(1), kinds.null(), kinds.boolean(true),
                               kinds.ascii(std::string(20, 'x'))});

    BplistBuilder keys;
    // One key is an integer instead of a string; the other is a lone high surrogate, which has no
    // valid UTF-8 form.
    size_t oddKeys = keys.dict({{keys.integer(1, 1), keys.ascii("int key")},
                                {keys.utf16(std::u16string(1, char16_t(0xD800))), keys.ascii("lone")}});

    BplistBuilder self;
    // The null only reserves an index. Replacing it with an array that refers to that index makes
    // the array its own element, a cycle for readers that recurse.
    size_t loop = self.null();
    self.replace(loop, self.encodeArray({loop}));

    // A key holding a NUL, a null, a fill byte and a set: objects a reader may refuse or mishandle.
    BplistBuilder odd;
    // The explicit length 3 keeps the text after the NUL, where a plain literal would end. 0xC1
    // marks a set of one member, and the byte after it is that member's reference.
    size_t oddTop = odd.dict({{odd.utf16(std::u16string(u"a\0b", 3)), odd.null()},
                              {odd.ascii("fill"), odd.raw({0x0F})},
                              {odd.ascii("set"), odd.raw({0xC1, 0x00})},
                              {odd.ascii("single"), odd.real32(0.1f)}});

    bool ok = seedfiles::write(dir, "sprite_sheet.bplist", sheet.build(top)) &&
              seedfiles::write(dir, "odd_objects.bplist", odd.build(oddTop)) &&
              seedfiles::write(dir, "every_kind.bplist", kinds.build(list, 2)) &&
              seedfiles::write(dir, "odd_keys.bplist", keys.build(oddKeys)) &&
              seedfiles::write(dir, "self_reference.bplist", self.build(loop));
    return ok ? 0 : 1;
}
