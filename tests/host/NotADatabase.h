#pragma once

// Files found where a store's database should be that hold no database: Python writes them at
// test time, as random bytes, a real database's header followed by random bytes (SQLite reads
// the header and finds the pages damaged), or text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace notadatabase {

inline const char* const kKinds[] = {"random bytes", "an SQLite header and random bytes", "text"};

// Writes a file of the kind (one of kKinds) at the path; false, with a failure, where python3
// could not.
inline bool write(const std::string& path, const std::string& kind)
{
    static const char* const script = R"PY(
import os, random, sqlite3, sys
path, kind = sys.argv[1], sys.argv[2]
noise = random.Random(kind).randbytes(8192)
if kind == "random bytes":
    data = noise
elif kind == "an SQLite header and random bytes":
    source = path + ".header-source"
    database = sqlite3.connect(source)
    database.execute("CREATE TABLE defaults (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value) WITHOUT ROWID")
    database.close()
    with open(source, "rb") as made:
        data = made.read(100) + noise
    os.remove(source)
elif kind == "text":
    data = b"coins = 777\nposition = 12\nnotes kept by hand, not a database\n"
else:
    sys.exit("no such kind: " + kind)
with open(path, "wb") as out:
    out.write(data)
)PY";
    const std::string command = "python3 -B -c '" + std::string(script) + "' '" + path + "' '" + kind + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "python3 could not write " << kind << " at " << path;
        return false;
    }
    return true;
}

} // namespace notadatabase
