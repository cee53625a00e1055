/*
 * Counts references inside the object: it starts with one, owned by its creator, and the release
 * that reaches zero deletes it. autorelease leaves the count alone and hands the object to the
 * current pool.
 */
#include "foundation/Ref.h"

#include "foundation/AutoreleasePool.h"
#include "foundation/ScriptSupport.h"

namespace kite {

namespace {
unsigned int s_nextRefId = 0;
}

Ref::Ref() : _ID(++s_nextRefId), _referenceCount(1) {}

Ref::~Ref()
{
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (engine && (_scriptId != 0 || engine->getScriptType() == kScriptTypeWantsReleaseNotification)) {
        engine->removeScriptObject(this);
    }
}

void Ref::retain()
{
    ++_referenceCount;
}

void Ref::release()
{
    --_referenceCount;
    if (_referenceCount == 0) {
        ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
        if (engine && engine->getScriptType() == kScriptTypeWantsReleaseNotification) {
            // Sent while the object is still whole; by the time ~Ref runs, its derived parts are
            // destroyed.
            engine->releaseNotification(this);
        }
        delete this;
    }
}

Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

} // namespace kite
