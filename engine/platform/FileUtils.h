/*
 * Declares the interface for finding, reading, writing and listing files, together with the small
 * buffer abstraction that lets one read call fill either a string or a Data. A reader resizes the
 * buffer first and fetches its pointer afterwards, while the adapters forward both steps to an
 * object the caller owns. The file class is abstract: a platform subclass has to supply the
 * writable path and the basic existence test, and may override the other virtual operations. Many
 * operations come in two forms, one returning its result and one handing it to a callback.
 */
#pragma once

#include "foundation/Data.h"
#include "foundation/Value.h"

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

// The output buffer file reading fills: resized to the file's size, then written through the
// pointer to its first byte.
class ResizableBuffer {
public:
    // Virtual so that an adapter can be destroyed through a pointer to this base.
    virtual ~ResizableBuffer() = default;
    // False when the buffer could not take that size; it then keeps its previous contents.
    virtual bool resize(size_t size) = 0;
    // Fetch the pointer again after every resize(), since growing the storage may move it and
    // leave an earlier pointer dangling.
    virtual void* buffer() const = 0;
};

// Declared without a body on purpose of type checking: only the specialisations below can be
// instantiated, so wrapping another type fails at compile time.
template <typename T>
class ResizableBufferAdapter;

// Serves strings of any character width. The interface counts bytes while the string counts CharT
// units, so resize() has to convert between them.
template <typename CharT, typename Traits, typename Allocator>
class ResizableBufferAdapter<std::basic_string<CharT, Traits, Allocator>> : public ResizableBuffer {
public:
    using StringType = std::basic_string<CharT, Traits, Allocator>;

    // Stores the pointer without taking ownership. The string must be non-null and outlive the
    // adapter, because the methods dereference it unchecked.
    explicit ResizableBufferAdapter(StringType* string) : _string(string) {}

    bool resize(size_t size) override
    {
        // A byte count that is not a whole number of characters is refused: with a 2-byte CharT, 7
        // fails and 8 gives 4 characters. Dividing before comparing with max_size() also avoids
        // the overflow that multiplying max_size() could cause.
        if (size % sizeof(CharT) != 0 || size / sizeof(CharT) > _string->max_size()) {
            return false;
        }
        // A failed allocation becomes a false return instead of an exception. The standard
        // string's resize() has no effect when it throws, which keeps the promise that the
        // previous contents survive.
        try {
            _string->resize(size / sizeof(CharT));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    // Calling front() on an empty string is undefined, hence the null. A successful resize(0) is
    // therefore followed by a null buffer, which does not signal an error.
    void* buffer() const override { return _string->empty() ? nullptr : &_string->front(); }

private:
    StringType* _string;
};

// A full specialisation is an ordinary class, not a template, so a member defined outside the
// class body, such as resize(), needs a single definition in a source file or the inline keyword.
template <>
class ResizableBufferAdapter<Data> : public ResizableBuffer {
public:
    explicit ResizableBufferAdapter(Data* data) : _data(data) {}

    bool resize(size_t size) override;
    // Passes on whatever pointer Data reports, with no separate test for emptiness as in the
    // string adapter.
    void* buffer() const override { return _data->getBytes(); }

private:
    // Not owned; the Data must outlive the adapter.
    Data* _data;
};

// The process-wide file-access service: turns names relative to the application's resources
// into full paths through the lookup dictionary, the search paths and the resolution
// directories (with a cache of answers), reads and writes whole files and property lists,
// and works on directories, also off the main thread. FileUtilsApple is the platform half.
class FileUtils {
public:
    // The values are explicit and leave a gap between 3 and 7, so code that stores or compares the
    // numbers must not treat them as a continuous range.
    enum class Status {
        Ok = 0,
        NotFound = 1,
        OpenFailed = 2,
        ReadFailed = 3,
        NotRegularFile = 7,
    };

    static FileUtils* getInstance();
    static void destroyInstance();

    virtual ~FileUtils();

    virtual void purgeCachedEntries();
    // A copy of the answers cached by fullPathForFilename: file name to full path.
    std::unordered_map<std::string, std::string> getFullPathCache() const;

    virtual std::string getStringFromFile(const std::string& filename);
    // Shares its name with the returning form. A subclass that overrides only one of such a pair
    // hides the other from calls made through the subclass type, unless it adds a
    // using-declaration.
    virtual void getStringFromFile(const std::string& filename,
                                   std::function<void(std::string)> callback);
    virtual Data getDataFromFile(const std::string& filename);
    virtual void getDataFromFile(const std::string& filename, std::function<void(Data)> callback);
    // Takes the abstract buffer, so the same call can fill a string or a Data through the matching
    // adapter. The Status tells a missing file apart from one that could not be opened or read.
    virtual Status getContents(const std::string& filename, ResizableBuffer* buffer);
    // The whole file in a malloc'ed block the caller frees; null with *size 0 on failure.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode,
                                       ssize_t* size);
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath,
                                              const std::string& filename, ssize_t* size);

    virtual std::string fullPathForFilename(const std::string& filename) const;
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);
    virtual std::string fullPathFromRelativeFile(const std::string& filename,
                                                 const std::string& relativeFile);

    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    // Default arguments of virtual methods are chosen by the static type of the call, so an
    // override should repeat the same default for front.
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual std::vector<std::string> getSearchResolutionsOrder() const;
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual std::vector<std::string> getSearchPaths() const;
    virtual std::vector<std::string> getOriginalSearchPaths() const;

    virtual std::string getWritablePath() const = 0;
    virtual void setWritablePath(const std::string& writablePath);

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath);
    // The text is taken by value, so a caller that no longer needs its string can move it in and
    // avoid a copy.
    virtual bool writeStringToFile(std::string dataStr, const std::string& fullPath);
    virtual void writeStringToFile(std::string dataStr, const std::string& fullPath,
                                   std::function<void(bool)> callback);
    virtual bool writeDataToFile(Data data, const std::string& fullPath);
    virtual void writeDataToFile(Data data, const std::string& fullPath,
                                 std::function<void(bool)> callback);
    virtual bool writeValueMapToFile(ValueMap dict, const std::string& fullPath);
    virtual void writeValueMapToFile(ValueMap dict, const std::string& fullPath,
                                     std::function<void(bool)> callback);
    virtual bool writeValueVectorToFile(ValueVector vecData, const std::string& fullPath);
    virtual void writeValueVectorToFile(ValueVector vecData, const std::string& fullPath,
                                        std::function<void(bool)> callback);
    virtual std::string getSuitableFOpen(const std::string& filenameUtf8) const;
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    virtual bool isFileExist(const std::string& filename) const;
    // Unlike the returning form this one is not const, so it cannot be called through a const
    // FileUtils.
    virtual void isFileExist(const std::string& filename, std::function<void(bool)> callback);
    virtual std::string getFileExtension(const std::string& filePath) const;
    virtual bool isAbsolutePath(const std::string& path) const;
    virtual bool isDirectoryExist(const std::string& dirPath) const;
    virtual void isDirectoryExist(const std::string& fullPath, std::function<void(bool)> callback);
    virtual bool createDirectory(const std::string& dirPath);
    virtual void createDirectory(const std::string& dirPath, std::function<void(bool)> callback);
    virtual bool removeDirectory(const std::string& dirPath);
    virtual void removeDirectory(const std::string& dirPath, std::function<void(bool)> callback);
    virtual bool removeFile(const std::string& filepath);
    virtual void removeFile(const std::string& filepath, std::function<void(bool)> callback);
    virtual bool renameFile(const std::string& path, const std::string& oldname,
                            const std::string& name);
    virtual void renameFile(const std::string& path, const std::string& oldname,
                            const std::string& name, std::function<void(bool)> callback);
    // With three arguments, the type of the last one picks the overload: a string selects the
    // directory-plus-names form above, a callable selects the full-path form with a callback.
    virtual bool renameFile(const std::string& oldfullpath, const std::string& newfullpath);
    virtual void renameFile(const std::string& oldfullpath, const std::string& newfullpath,
                            std::function<void(bool)> callback);
    virtual long getFileSize(const std::string& filepath);
    virtual void getFileSize(const std::string& filepath, std::function<void(long)> callback);
    virtual std::vector<std::string> listFiles(const std::string& dirPath) const;
    virtual void listFilesAsync(const std::string& dirPath,
                                std::function<void(std::vector<std::string>)> callback) const;
    virtual void listFilesRecursively(const std::string& dirPath,
                                      std::vector<std::string>* files) const;
    virtual void listFilesRecursivelyAsync(
        const std::string& dirPath, std::function<void(std::vector<std::string>)> callback) const;

    virtual std::string getNewFilename(const std::string& filename) const;
    virtual bool init();

    virtual std::string fullPathForDirectory(const std::string& dirPath) const;

protected:
    // Protected, so outside code cannot construct the service directly; a subclass constructor
    // reaches it.
    FileUtils();

    virtual bool isFileExistInternal(const std::string& filename) const = 0;
    virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
    virtual std::string getPathForFilename(const std::string& filename,
                                           const std::string& resolutionDirectory,
                                           const std::string& searchPath) const;
    virtual std::string getPathForDirectory(const std::string& dir,
                                            const std::string& resolutionDirectory,
                                            const std::string& searchPath) const;
    virtual std::string getFullPathForFilenameWithinDirectory(const std::string& directory,
                                                              const std::string& filename) const;
    virtual void valueMapCompact(ValueMap& valueMap);
    virtual void valueVectorCompact(ValueVector& valueVector);

    // Runs action() on the task pool's file worker and hands its result to callback on the
    // main thread, through the main loop's scheduler, in a later frame.
    template <typename Result>
    void performOperationOffthread(std::function<Result()> action,
                                   std::function<void(Result)> callback) const;

    // Recursive, so a method holding the lock can call another that takes it on the same thread.
    // Mutable, so const methods can lock it too.
    mutable std::recursive_mutex _mutex;
    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    std::vector<std::string> _originalSearchPaths;
    std::string _defaultResRootPath;
    // Mutable because fullPathForFilename is const yet stores its answers here.
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    mutable std::unordered_map<std::string, std::string> _fullPathCacheDir;
    std::string _writablePath;

    // A raw pointer, so nothing is deleted automatically when the process ends.
    static FileUtils* s_sharedFileUtils;
};

} // namespace kite
