#pragma once

#include "platform/FileUtils.h"

namespace kite {

// The phone's half of file access: the application bundle for relative names, the file
// manager for absolute ones, the documents directory as the writable path, and the
// platform's property-list services.
class FileUtilsApple : public FileUtils {
public:
    FileUtilsApple();
    ~FileUtilsApple() override;

    std::string getWritablePath() const override;
    ValueMap getValueMapFromFile(const std::string& filename) override;
    ValueMap getValueMapFromData(const char* filedata, int filesize) override;
    bool writeToFile(const ValueMap& dict, const std::string& fullPath) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;
    bool createDirectory(const std::string& dirPath) override;
    bool removeDirectory(const std::string& dirPath) override;

    using FileUtils::createDirectory;
    using FileUtils::removeDirectory;

protected:
    bool isFileExistInternal(const std::string& filePath) const override;
    std::string getPathForDirectory(const std::string& dir, const std::string& resolutionDirectory,
                                    const std::string& searchPath) const override;
    std::string getFullPathForFilenameWithinDirectory(const std::string& directory,
                                                      const std::string& filename) const override;
    void valueMapCompact(ValueMap& valueMap) override;
    void valueVectorCompact(ValueVector& valueVector) override;
};

} // namespace kite
