#pragma once

#include <string>

// The platform half of the bridge: the bridge's platform side forwards to the shell objects, and
// the shell's results come back through these class operations on the main thread.
class NDKHelper {
public:
    // Installs the shell's side of the bridge (downloads through ZipFileDownloader).
    static void installPlatformSide();

    // A download's progress: 0 to 99, 100 when the pack is in place, -1 on failure.
    static void _downloadProgressId(const std::string& downloadId, int progress);
};
