/*
 * Keeps a mesh's techniques in the order they were added and remembers one as current, the one
 * MeshCommand draws with. Adding a technique makes this material its render-state parent, and
 * switching by name uses the same search as the lookup.
 */
#include "renderer/Material.h"

#include "renderer/Technique.h"

#include <new>

namespace kite {

Material* Material::create(const std::string& name)
{
    auto* material = new (std::nothrow) Material();
    if (!material) {
        return nullptr;
    }
    material->_name = name;
    material->autorelease();
    return material;
}

void Material::addTechnique(Technique* technique)
{
    // A repeated technique is ignored, so indices and the count hold no duplicates.
    if (!technique || _techniques.contains(technique)) {
        return;
    }
    technique->setParent(this);
    _techniques.pushBack(technique);
    if (!_currentTechnique) {
        _currentTechnique = technique;
    }
}

Technique* Material::getTechniqueByName(const std::string& name) const
{
    // Of two techniques with equal names, the one added first wins.
    for (Technique* technique : _techniques) {
        if (technique->getName() == name) {
            return technique;
        }
    }
    return nullptr;
}

Technique* Material::getTechniqueByIndex(ssize_t index) const
{
    return index >= 0 && index < _techniques.size() ? _techniques.at(index) : nullptr;
}

void Material::setTechnique(const std::string& name)
{
    if (Technique* technique = getTechniqueByName(name)) {
        _currentTechnique = technique;
    }
}

} // namespace kite
