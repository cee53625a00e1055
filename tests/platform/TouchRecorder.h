/*
 * Keeps a copy of the touches that an event dispatcher delivers, for a test to compare afterwards.
 * The constructor gives a new dispatcher one listener and has directorHooks() hand that dispatcher
 * out; a callback for began, moved, ended or cancelled then appends one Event per report. The hook
 * and the callbacks capture this, so the recorder must stay at its address while touches arrive.
 */
#pragma once

#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/EventTouch.h"
#include "foundation/events/Touch.h"
#include "platform/DirectorHooks.h"

#include <vector>

// An event dispatcher with one all-at-once touch listener, installed as the director's.
struct TouchRecorder {
    struct Seen {
        kite::EventTouch::EventCode code;
        int id;
        float x, y, force, maxForce;
    };
    struct Event {
        kite::EventTouch::EventCode code;
        std::vector<Seen> touches;
    };

    TouchRecorder()
    {
        dispatcher = new kite::EventDispatcher();
        dispatcher->setEnabled(true);
        auto* listener = kite::EventListenerTouchAllAtOnce::create();
        // Makes the callback for one event code. The values are copied out of the touches, so the
        // record does not depend on how long the Touch objects live.
        auto keep = [this](kite::EventTouch::EventCode code) {
            return [this, code](const std::vector<kite::Touch*>& touches, kite::Event*) {
                Event event{code, {}};
                for (kite::Touch* t : touches) {
                    const kite::Vec2 p = t->getLocationInView();
                    event.touches.push_back({code, t->getId(), p.x, p.y, t->getCurrentForce(), t->getMaxForce()});
                }
                events.push_back(event);
            };
        };
        listener->onTouchesBegan = keep(kite::EventTouch::EventCode::BEGAN);
        listener->onTouchesMoved = keep(kite::EventTouch::EventCode::MOVED);
        listener->onTouchesEnded = keep(kite::EventTouch::EventCode::ENDED);
        listener->onTouchesCancelled = keep(kite::EventTouch::EventCode::CANCELLED);
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
        kite::directorHooks().eventDispatcher = [this] { return dispatcher; };
    }
    ~TouchRecorder()
    {
        // The hook goes first, as it would otherwise hand out a dispatcher already released
        // through a dead recorder.
        kite::directorHooks().eventDispatcher = nullptr;
        dispatcher->release();
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    kite::EventDispatcher* dispatcher;
    std::vector<Event> events;
};
