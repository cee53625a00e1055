/*
 * Builds techniques and keeps their ordered pass lists, linking material, technique and pass as a
 * chain of render-state parents.
 */
#include "renderer/Technique.h"

#include "renderer/Material.h"
#include "renderer/Pass.h"

#include <new>

namespace kite {

Technique* Technique::create(Material* material, const std::string& name)
{
    auto* technique = new (std::nothrow) Technique();
    if (!technique) {
        return nullptr;
    }
    technique->_name = name;
    technique->setParent(material);
    if (material) {
        material->addTechnique(technique);
    }
    technique->autorelease();
    return technique;
}

void Technique::addPass(Pass* pass)
{
    // A pass already in the list keeps its place and is not drawn a second time.
    if (!pass || _passes.contains(pass)) {
        return;
    }
    pass->setParent(this);
    _passes.pushBack(pass);
}

Pass* Technique::getPassByIndex(ssize_t index) const
{
    return index >= 0 && index < _passes.size() ? _passes.at(index) : nullptr;
}

} // namespace kite
