#pragma once

// Pieces shared by the shell's tests: the shell's settings given through the environment, and a
// root view controller over a plain view, for tests without GL.

#include "app/RootViewController.h"
#include "host/app/Device.h"

#include "host/EnvOverride.h"

#include <string>

// The settings the bundle's Info.plist gives, set in the environment so tests do not depend on
// the generated bundle.
inline void setShellSettings(EnvOverride& env)
{
    env.set("HOST_ADS_APP_KEY", "1f2e3d4c");
    env.set("HOST_ATTRIBUTION_APP_TOKEN", "plovixtest01");
    env.set("HOST_ATTRIBUTION_TOKEN_VIDEO_AD_VIEW", "vid001");
    env.set("HOST_ATTRIBUTION_TOKEN_INTERSTITIAL_AD_VIEW", "int002");
    env.set("HOST_ATTRIBUTION_TOKEN_PUZZLE_COMPLETE", "puz003");
    env.set("HOST_ATTRIBUTION_TOKEN_HINT_USED", "hnt004");
    env.set("HOST_DEVELOPER_PAGE", "https://127.0.0.1:1/developer/plovix");
}

// The controller with a plain view over the main screen instead of the GL surface.
class PlainRootViewController : public RootViewController {
protected:
    host::ui::View* loadView() override
    {
        const host::device::Screen screen = host::device::mainScreen();
        auto* view = new host::ui::View;
        view->setFrame(host::ui::Rect{0, 0, screen.widthPt, screen.heightPt});
        return view;
    }
};
