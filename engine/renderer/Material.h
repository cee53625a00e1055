#pragma once

#include "foundation/Vector.h"
#include "renderer/RenderState.h"
#include "renderer/Technique.h"

#include <string>

namespace kite {


// What a mesh is drawn with: named techniques, one of them current, each a list of passes.
// The root of their render-state chain.
class Material : public RenderState {
public:
    // Autoreleased, without techniques.
    static Material* create(const std::string& name = std::string());

    const std::string& getName() const { return _name; }
    // Retained; the first one added becomes current.
    void addTechnique(Technique* technique);
    Technique* getTechniqueByName(const std::string& name) const;
    Technique* getTechniqueByIndex(ssize_t index) const;
    ssize_t getTechniqueCount() const { return _techniques.size(); }
    // Null until a technique is added.
    Technique* getTechnique() const { return _currentTechnique; }
    // Nothing when there is no technique of that name.
    void setTechnique(const std::string& name);

protected:
    Material() = default;
    ~Material() override = default;

private:
    std::string _name;
    Vector<Technique*> _techniques;
    Technique* _currentTechnique = nullptr;
};

} // namespace kite
