#pragma once

// Impact feedback, which answers at once on the caller's thread. Record line:
// haptic.impact style=light|medium|heavy.
namespace host::haptics {

enum class ImpactStyle { Light, Medium, Heavy };

// One generator per impact, as the phone's are made; nothing needs preparing first.
class ImpactFeedbackGenerator {
public:
    explicit ImpactFeedbackGenerator(ImpactStyle style) : _style(style) {}
    void impactOccurred();

private:
    ImpactStyle _style;
};

} // namespace host::haptics
