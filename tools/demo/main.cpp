// The smallest program over what the engine has so far: it makes, keeps and drains objects.
#include "foundation/AutoreleasePool.h"
#include "foundation/Log.h"
#include "foundation/Ref.h"
#include "foundation/Vector.h"

#include <new>

namespace {
class Item : public kite::Ref {
public:
    KITE_CREATE_FUNC(Item)
    bool init() { return true; }
};
} // namespace

int main()
{
    kite::Vector<Item*> kept;
    for (int i = 0; i < 3; ++i) {
        Item* item = Item::create();
        if (i % 2 == 0) {
            kept.pushBack(item);
        }
    }
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    kite::log("kite: %d objects kept after the drain", static_cast<int>(kept.size()));
    kept.clear();
    kite::PoolManager::destroyInstance();
    return 0;
}
