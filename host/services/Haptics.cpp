/*
 * Writes one record line per impact, naming the style; anything but Light or Medium counts as
 * heavy.
 */
#include "host/services/Haptics.h"

#include "host/app/AppDiagnostics.h"

namespace host::haptics {

void ImpactFeedbackGenerator::impactOccurred()
{
    const char* style = _style == ImpactStyle::Light ? "light" : _style == ImpactStyle::Medium ? "medium" : "heavy";
    record("haptic.impact", {{"style", style}});
}

} // namespace host::haptics
