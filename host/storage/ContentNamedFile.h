#pragma once

#include "host/storage/FileManager.h"

#include <string>

namespace host {

// A file named after what it holds, `<prefix><digest of contents><suffix>`, in a folder that
// every run of the program shares (the caches), for a library that reads it by path. Whatever
// lies under that name is used only when it is a plain file holding exactly these bytes (and is
// then left as it is, its time touched); anything else there is replaced whole by a temporary
// beside it renamed over it. Other files of the family (the same prefix, a digest, the same
// suffix) untouched for ten minutes are stale and removed: each run reads its own one at once,
// so only a run that has just written one still needs it.
// True with *path set to the file; false with *path set too and *error filled when it cannot be
// put in place.
bool placeContentNamedFile(const std::string& directory, const std::string& prefix, const std::string& suffix,
                           const std::string& contents, std::string* path, Error* error = nullptr);

} // namespace host
