// The widgets' entries in the object factory, made while the program starts.

#include "foundation/ObjectFactory.h"
#include "ui/ImageView.h"
#include "ui/Layout.h"

// Named in the library's link options: a program that names no widget class still links this
// file, and with it the entries.
extern "C" const char kite_ui_widget_types[] = "ImageView Layout";

namespace kite::ui {

namespace {

template <class T>
Ref* createWidget()
{
    return T::create();
}

const ObjectFactory::TypeInfo imageViewType("ImageView", &createWidget<ImageView>);
const ObjectFactory::TypeInfo layoutType("Layout", &createWidget<Layout>);

} // namespace

} // namespace kite::ui
