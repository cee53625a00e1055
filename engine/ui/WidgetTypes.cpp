// The widgets' entries in the object factory, made while the program starts.

#include "foundation/ObjectFactory.h"
#include "ui/ImageView.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/PageView.h"
#include "ui/ScrollView.h"

// Named in the library's link options: a program that names no widget class still links this
// file, and with it the entries.
extern "C" const char kite_ui_widget_types[] = "ImageView Layout ScrollView ListView PageView";

namespace kite::ui {

namespace {

template <class T>
Ref* createWidget()
{
    return T::create();
}

const ObjectFactory::TypeInfo imageViewType("ImageView", &createWidget<ImageView>);
const ObjectFactory::TypeInfo layoutType("Layout", &createWidget<Layout>);
const ObjectFactory::TypeInfo scrollViewType("ScrollView", &createWidget<ScrollView>);
const ObjectFactory::TypeInfo listViewType("ListView", &createWidget<ListView>);
const ObjectFactory::TypeInfo pageViewType("PageView", &createWidget<PageView>);

} // namespace

} // namespace kite::ui
