// Writes the unpack fuzz target's seeds into argv[1]: every crafted archive the unpacker must
// refuse, and one small archive laid out like a pack.
#include "../host/CraftedArchives.h"
#include "SeedFiles.h"

#include <string>

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    bool ok = seedfiles::write(dir, "pack.zip", crafted::packLike({"q0100", "q0101"}, 300));
    int i = 0;
    for (const crafted::Archive& archive : crafted::refused()) {
        ok = seedfiles::write(dir, "crafted" + std::to_string(i++) + ".zip", archive.bytes) && ok;
    }
    return ok ? 0 : 1;
}
