#pragma once

#include "foundation/Data.h"

#include <string>

namespace kite {

// The persistent key-value store for the player's state, kept in the platform's user-defaults
// store. Each write is on disk when its setter returns, or, inside a batch, when the batch ends.
// A key the store holds is read from the store; one it lacks is looked for in the legacy
// "UserDefault.xml" (caches directory), whose value moves into the store the first time it is
// read. An entry leaves that file once the store holds its key. Main thread only.
class UserDefault {
public:
    // While one lives, the writes go to the store together when the outermost batch ends: a
    // kill stores all of them or none. A batch inside another joins it.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

    static UserDefault* getInstance();
    static void destroyInstance();
    // Builds the legacy file's path once per process.
    static void initXMLFilePath();
    static const std::string& getXMLFilePath();

    virtual bool getBoolForKey(const char* key, bool defaultValue);
    virtual int getIntegerForKey(const char* key, int defaultValue);
    virtual float getFloatForKey(const char* key, float defaultValue);
    virtual double getDoubleForKey(const char* key, double defaultValue);
    virtual std::string getStringForKey(const char* key, const std::string& defaultValue);
    virtual Data getDataForKey(const char* key, const Data& defaultValue);

    virtual void setBoolForKey(const char* key, bool value);
    virtual void setIntegerForKey(const char* key, int value);
    virtual void setFloatForKey(const char* key, float value);
    virtual void setDoubleForKey(const char* key, double value);
    virtual void setStringForKey(const char* key, const std::string& value);
    virtual void setDataForKey(const char* key, const Data& value);

    // Every write is already committed by its setter (or its batch); kept for callers that ask
    // for it.
    virtual void flush();
    // Removes the key from the store and the legacy file, then flushes. Like a write, it is on
    // disk when it returns (or when its batch ends), also where the legacy file cannot be saved.
    virtual void deleteValueForKey(const char* key);

    virtual ~UserDefault();

protected:
    UserDefault() = default;
};

} // namespace kite
