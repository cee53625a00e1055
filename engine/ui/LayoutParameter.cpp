/*
 * Creates and copies the layout parameters that children carry. The create methods hand out
 * autoreleased objects, and clone joins two virtual steps, so each subclass supplies its own
 * instance and copies its own fields after the base has copied the margin.
 */
#include "ui/LayoutParameter.h"

#include <new>

namespace kite::ui {

namespace {

template <class T>
T* autoreleased(T* parameter)
{
    // A failed nothrow allocation arrives here as null and is passed on, so callers of create must
    // expect null.
    if (parameter) {
        parameter->autorelease();
    }
    return parameter;
}

} // namespace

LayoutParameter* LayoutParameter::create()
{
    return autoreleased(new (std::nothrow) LayoutParameter());
}

// Both calls are virtual: on a relative parameter they build a RelativeLayoutParameter and copy
// its align and names too.
LayoutParameter* LayoutParameter::clone()
{
    LayoutParameter* copy = createCloneInstance();
    if (copy) {
        copy->copyProperties(this);
    }
    return copy;
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return create();
}

void LayoutParameter::copyProperties(LayoutParameter* model)
{
    if (model) {
        _margin = model->_margin;
    }
}

LinearLayoutParameter* LinearLayoutParameter::create()
{
    return autoreleased(new (std::nothrow) LinearLayoutParameter());
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return create();
}

void LinearLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model)) {
        setGravity(linear->_linearGravity);
    }
}

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    return autoreleased(new (std::nothrow) RelativeLayoutParameter());
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return create();
}

void RelativeLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // A model of another kind yields null here, so only its margin is taken. The _put flag is not
    // copied.
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model)) {
        setAlign(relative->_relativeAlign);
        setRelativeName(relative->_relativeLayoutName);
        setRelativeToWidgetName(relative->_relativeWidgetName);
    }
}

} // namespace kite::ui
