#pragma once

#include "foundation/Vector.h"
#include "renderer/Pass.h"
#include "renderer/RenderState.h"

#include <string>

namespace kite {

class Material;

// A named way of drawing with a material: its passes, drawn in order.
class Technique : public RenderState {
public:
    // Autoreleased; the material (may be null) becomes the render-state parent and keeps it.
    static Technique* create(Material* material, const std::string& name = std::string());

    const std::string& getName() const { return _name; }
    // Retained; the pass's render-state parent becomes this technique.
    void addPass(Pass* pass);
    Pass* getPassByIndex(ssize_t index) const;
    ssize_t getPassCount() const { return _passes.size(); }
    const Vector<Pass*>& getPasses() const { return _passes; }

protected:
    Technique() = default;
    ~Technique() override = default;

private:
    std::string _name;
    Vector<Pass*> _passes;
};

} // namespace kite
