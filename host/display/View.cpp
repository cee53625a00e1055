/*
 * Keeps a tree of frames and drives what reaches it: touches, text, keyboard focus and layout. Raw
 * touches wait in a queue until the run loop pumps input; routing turns them into reports per
 * view, and delivery then calls the views' handlers. Layout requests collect in a list that runs
 * at the end of the pass. The first responder, active touches, reports and layout lists are
 * file-wide and hold plain pointers, so the view destructor has to strike the view from each of
 * them.
 */
#include "host/display/View.h"

#include "host/app/App.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Device.h"
#include "host/app/Log.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/display/Window.h"
#include "host/display/WindowSystem.h"

#include <algorithm>
#include <functional>
#include <map>

namespace host::ui {

const char* const kKeyboardWillShow = "UIKeyboardWillShowNotification";
const char* const kKeyboardDidShow = "UIKeyboardDidShowNotification";
const char* const kKeyboardWillHide = "UIKeyboardWillHideNotification";
const char* const kKeyboardDidHide = "UIKeyboardDidHideNotification";
const char* const kKeyboardFrameBegin = "UIKeyboardFrameBeginUserInfoKey";
const char* const kKeyboardFrameEnd = "UIKeyboardFrameEndUserInfoKey";
const char* const kKeyboardAnimationDuration = "UIKeyboardAnimationDurationUserInfoKey";

namespace {

// In seconds: both the duration told to observers and the delay before the did-show and did-hide
// notifications.
constexpr double kKeyboardAnimation = 0.25;

View* s_firstResponder = nullptr;
std::vector<View*> s_needsLayout;
std::vector<View*> s_layingOut;

struct ActiveTouch {
    View* view;
    Touch last;
};
// Keyed by finger identity. A finger enters when its began finds a view and leaves when it ends,
// is cancelled or its view is deleted; the stored touch is the one a cancel reports.
std::map<intptr_t, ActiveTouch> s_active;

struct RawTouch {
    Phase phase;
    intptr_t identity;
    double xPx, yPx, force, maxForce;
};
std::vector<RawTouch> s_queued;

struct Report {
    View* view;
    Phase phase;
    std::vector<Touch> touches;
};
std::vector<Report> s_reports;

void installHooks()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    RunLoop& loop = RunLoop::main();
    loop.addInputPump([] { deliverQueuedTouches(); });
    loop.addEndOfPass([] {
        // Swapping first sends a setNeedsLayout made during layout to the other list, to run at
        // the next end of pass, so a view that asks again while laying out cannot keep this loop
        // going.
        s_layingOut.swap(s_needsLayout);
        s_needsLayout.clear();
        for (size_t i = 0; i < s_layingOut.size(); ++i) {
            if (View* view = s_layingOut[i]) {
                view->layoutSubviews();
            }
        }
        s_layingOut.clear();
    });
    NotificationCenter::shared().addObserver(app::kWillResignActive, nullptr,
                                             [](const void*, const NotificationInfo&) { cancelActiveTouches(); });
}

template <typename T>
void scrub(std::vector<T*>& list, T* gone)
{
    // Nulls the entry instead of erasing it: a view deleted from another view's layoutSubviews
    // must not shift the indices of the loop that is running, which skips nulls.
    std::replace(list.begin(), list.end(), gone, static_cast<T*>(nullptr));
}

void postKeyboard(const char* name, bool showing)
{
    const device::Screen screen = device::mainScreen();
    // Without the setting, a screen 800 points high gives a keyboard of 320: showing goes from y
    // 800 to y 480, hiding the other way round.
    const double height = settingNumber("HOST_KEYBOARD_HEIGHT", 0.4 * screen.heightPt);
    const Rect below{0, screen.heightPt, screen.widthPt, height};
    const Rect onScreen{0, screen.heightPt - height, screen.widthPt, height};
    NotificationInfo info;
    info[kKeyboardFrameBegin] = showing ? below : onScreen;
    info[kKeyboardFrameEnd] = showing ? onScreen : below;
    info[kKeyboardAnimationDuration] = kKeyboardAnimation;
    record(std::string("keyboard.") + name);
    NotificationCenter::shared().post(name, nullptr, info);
}

void deliver(Report& report)
{
    View* view = report.view;
    if (!view) {
        return;
    }
    switch (report.phase) {
    case Phase::Began: view->touchesBegan(report.touches); break;
    case Phase::Moved: view->touchesMoved(report.touches); break;
    case Phase::Ended: view->touchesEnded(report.touches); break;
    case Phase::Cancelled: view->touchesCancelled(report.touches); break;
    }
}

// Appends a touch to the report being built, starting a new one when the view or phase
// changes; a second move of one finger replaces the first.
void addToReports(View* view, Phase phase, const Touch& touch)
{
    // Only the last report is compared, which keeps the order of events: moves on one view, then
    // another, then the first again make three reports, not two.
    if (s_reports.empty() || s_reports.back().view != view || s_reports.back().phase != phase) {
        s_reports.push_back(Report{view, phase, {}});
    }
    auto& touches = s_reports.back().touches;
    if (phase == Phase::Moved) {
        for (auto& existing : touches) {
            if (existing.identity == touch.identity) {
                existing = touch;
                return;
            }
        }
    }
    touches.push_back(touch);
}

size_t touchesOn(const View* view)
{
    size_t count = 0;
    for (const auto& entry : s_active) {
        count += entry.second.view == view ? 1 : 0;
    }
    return count;
}

void routeTouch(const RawTouch& raw)
{
    const double scale = device::mainScreen().scale;
    const Point inWindow{raw.xPx / scale, raw.yPx / scale};
    auto found = s_active.find(raw.identity);
    View* view = nullptr;
    if (raw.phase == Phase::Began) {
        if (found != s_active.end()) {
            return; // already down
        }
        Window* window = Window::keyWindow();
        view = window ? window->hitTest(inWindow) : nullptr;
        // A refused second finger is never entered in s_active, so its later moves and its end are
        // dropped below as unknown.
        if (!view || (!view->multipleTouch && touchesOn(view) > 0)) {
            return;
        }
    } else {
        if (found == s_active.end()) {
            return;
        }
        // The view that took the began keeps the finger, even when it has slid outside; the
        // location can then be negative or beyond the bounds.
        view = found->second.view;
    }
    // At scale 2, a touch at x 300 pixels is at 150 window points, and a view whose window frame
    // starts at x 100 gets 50.
    const Rect at = view->frameInWindow();
    Touch touch{raw.identity, inWindow.x - at.x, inWindow.y - at.y, raw.force, raw.maxForce};
    if (raw.phase == Phase::Began || raw.phase == Phase::Moved) {
        s_active[raw.identity] = ActiveTouch{view, touch};
    } else {
        s_active.erase(raw.identity);
    }
    addToReports(view, raw.phase, touch);
}

} // namespace

// ---- View ---------------------------------------------------------------------------------

View::View(Kind kind) : _kind(kind)
{
    static uint64_t s_identities = 0;
    _identity = ++s_identities;
}

View::~View()
{
    // Clears the pointer directly, without the should and did hooks: overrides of a derived class
    // can no longer be reached from this destructor.
    if (s_firstResponder == this) {
        s_firstResponder = nullptr;
        stopTextInput();
    }
    // Done before the children are let go, so that when there is a superview they still hear of
    // the window change through this view.
    removeFromSuperview();
    for (View* child : _subviews) {
        child->_superview = nullptr;
    }
    scrub(s_needsLayout, this);
    scrub(s_layingOut, this);
    for (auto it = s_active.begin(); it != s_active.end();) {
        it = it->second.view == this ? s_active.erase(it) : std::next(it);
    }
    // The entry stays, with a null view that deliver skips, because a delivery loop may be walking
    // this list by index.
    for (auto& report : s_reports) {
        if (report.view == this) {
            report.view = nullptr;
        }
    }
}

void View::setFrame(const Rect& frame)
{
    _frame = frame;
}

Rect View::frameInWindow() const
{
    Rect out = _frame;
    // Only origins add up; the size stays the view's own. The topmost view's origin counts too.
    for (const View* up = _superview; up; up = up->_superview) {
        out.x += up->_frame.x;
        out.y += up->_frame.y;
    }
    return out;
}

bool View::setContentImage(int width, int height, std::vector<uint8_t> rgba)
{
    static uint64_t s_serial = 0;
    // Cleared before any check, so both the empty and the rejected case leave no image and serial
    // 0.
    _contentImage = ContentImage{};
    if (rgba.empty()) {
        return true;
    }
    // Four bytes a pixel: 2 x 2 needs exactly 16. The sides are widened before multiplying so that
    // the product is not computed in int.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        log("host: a view's content image of %dx%d pixels has %zu bytes", width, height, rgba.size());
        return false;
    }
    _contentImage.width = width;
    _contentImage.height = height;
    _contentImage.rgba = std::move(rgba);
    _contentImage.serial = ++s_serial;
    return true;
}

Rect View::convertFromWindow(const Rect& rect) const
{
    const Rect at = frameInWindow();
    return Rect{rect.x - at.x, rect.y - at.y, rect.width, rect.height};
}

void View::setContentScaleFactor(double scale)
{
    _contentScale = scale > 0 ? scale : 1;
}

void View::addSubview(View* view)
{
    if (!view || view == this) {
        return;
    }
    if (view->_superview) {
        // Taken out even when the old superview is this one, so a view is never listed twice and
        // adding it again brings it to the front.
        auto& siblings = view->_superview->_subviews;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
    }
    _subviews.push_back(view); // on top
    view->_superview = this;
    view->notifyWindowChange();
}

void View::removeFromSuperview()
{
    if (!_superview) {
        return;
    }
    auto& siblings = _superview->_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    _superview = nullptr;
    notifyWindowChange();
}

Window* View::window() const
{
    View* top = const_cast<View*>(this);
    while (top->_superview) {
        top = top->_superview;
    }
    // Null when the topmost view is not a window, that is, while the tree is detached. A window
    // finds itself.
    return dynamic_cast<Window*>(top);
}

void View::notifyWindowChange()
{
    didMoveToWindow();
    for (View* child : _subviews) {
        child->notifyWindowChange();
    }
}

bool View::becomeFirstResponder()
{
    if (!canBecomeFirstResponder()) {
        return false;
    }
    if (s_firstResponder == this) {
        return true;
    }
    if (!shouldBecomeFirstResponder()) {
        return false;
    }
    // Asked last, once this view has agreed: if the current responder refuses, nothing has
    // changed. When it agrees, its will-hide is posted before this view's will-show.
    if (s_firstResponder && !s_firstResponder->resignFirstResponder()) {
        return false;
    }
    s_firstResponder = this;
    startTextInput();
    postKeyboard(kKeyboardWillShow, true);
    // The block captures no view, so deleting this one within the quarter second does no harm.
    dispatchMainAfter(kKeyboardAnimation, [] { postKeyboard(kKeyboardDidShow, true); });
    didBecomeFirstResponder();
    return true;
}

bool View::resignFirstResponder()
{
    // Not being first responder counts as success, and posts nothing.
    if (s_firstResponder != this) {
        return true;
    }
    if (!shouldResignFirstResponder()) {
        return false;
    }
    s_firstResponder = nullptr;
    stopTextInput();
    postKeyboard(kKeyboardWillHide, false);
    dispatchMainAfter(kKeyboardAnimation, [] { postKeyboard(kKeyboardDidHide, false); });
    didResignFirstResponder();
    return true;
}

bool View::isFirstResponder() const
{
    return s_firstResponder == this;
}

View* View::firstResponder()
{
    return s_firstResponder;
}

void View::setNeedsLayout()
{
    installHooks();
    if (std::find(s_needsLayout.begin(), s_needsLayout.end(), this) == s_needsLayout.end()) {
        s_needsLayout.push_back(this);
    }
}

void View::animateFrame(const Rect& to, double duration)
{
    record("view.animateFrame", {{"x", std::to_string(to.x)}, {"y", std::to_string(to.y)},
                                 {"w", std::to_string(to.width)}, {"h", std::to_string(to.height)},
                                 {"duration", std::to_string(duration)}});
    // Goes through the virtual setFrame, so an override sees this change like any other.
    setFrame(to);
}

void View::animateAlpha(double to, double duration)
{
    record("view.animateAlpha", {{"alpha", std::to_string(to)}, {"duration", std::to_string(duration)}});
    alpha = to;
}

View* View::hitTest(const Point& point)
{
    // Failing here rules out the whole subtree, so a child reaching outside its parent's bounds
    // cannot be hit there. The touch can still fall to a sibling below or to the parent.
    if (hidden || !userInteraction || alpha < 0.01 || !bounds().contains(point)) {
        return nullptr;
    }
    // The last subview is on top, so it is tried first. A point at (30, 50) is (10, 10) for a
    // child whose frame starts at (20, 40).
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it) {
        View* child = *it;
        if (View* hit = child->hitTest(Point{point.x - child->_frame.x, point.y - child->_frame.y})) {
            return hit;
        }
    }
    return this;
}

// ---- input --------------------------------------------------------------------------------

void queueTouch(Phase phase, intptr_t identity, double xPx, double yPx, double force, double maxForce)
{
    installHooks();
    s_queued.push_back(RawTouch{phase, identity, xPx, yPx, force, maxForce});
    // Another pass of the run loop at once, so that a touch queued by a timed block (a script
    // step) is delivered at its own time, not at the next tick.
    dispatchMain([] {});
}

void deliverQueuedTouches()
{
    if (s_queued.empty()) {
        return;
    }
    std::vector<RawTouch> queued;
    // The whole batch is routed before any handler runs, so handlers that move views do not affect
    // its locations. Touches they queue wait for the next call.
    queued.swap(s_queued);
    for (const RawTouch& raw : queued) {
        routeTouch(raw);
    }
    // Reports stay reachable while they are delivered, so a view deleted by a handler is
    // taken out of the ones still to come.
    for (size_t i = 0; i < s_reports.size(); ++i) {
        // A copy, since a handler may cause reports to be added and the vector to move its
        // elements. It is taken at its turn, so a view nulled by an earlier handler is seen as
        // null.
        Report report = s_reports[i];
        deliver(report);
    }
    s_reports.clear();
}

void cancelActiveTouches()
{
    if (s_active.empty()) {
        return;
    }
    std::map<intptr_t, ActiveTouch> active;
    // Emptied before the handlers run: they see no active touches, and a later move or end of
    // these fingers is ignored by routing.
    active.swap(s_active);
    for (const auto& entry : active) {
        addToReports(entry.second.view, Phase::Cancelled, entry.second.last);
    }
    for (size_t i = 0; i < s_reports.size(); ++i) {
        Report report = s_reports[i];
        deliver(report);
    }
    s_reports.clear();
}

size_t activeTouchCount()
{
    return s_active.size();
}

void deliverText(const std::string& utf8)
{
    // The cast also gives null when there is no first responder, so text nobody can take is
    // dropped.
    if (auto* sink = dynamic_cast<InputSink*>(s_firstResponder)) {
        sink->insertText(utf8);
    }
}

void deliverComposition(const std::string& utf8)
{
    if (auto* sink = dynamic_cast<InputSink*>(s_firstResponder)) {
        // An empty composition means that it is over, so the mark is removed rather than set to
        // nothing.
        if (utf8.empty()) {
            sink->unmarkText();
        } else {
            sink->setMarkedText(utf8);
        }
    }
}

void deliverBackspace()
{
    if (auto* sink = dynamic_cast<InputSink*>(s_firstResponder)) {
        sink->deleteBackward();
    }
}

namespace {
std::function<void()>& backKeyHandler()
{
    // Built on first use, so a handler can be set even during static initialization elsewhere.
    static std::function<void()> handler;
    return handler;
}
} // namespace

void setBackKeyHandler(std::function<void()> handler)
{
    backKeyHandler() = std::move(handler);
}

void deliverBackKey()
{
    // Calling an empty std::function would throw; with no handler set, the key does nothing.
    if (backKeyHandler()) {
        backKeyHandler()();
    }
}

} // namespace host::ui
