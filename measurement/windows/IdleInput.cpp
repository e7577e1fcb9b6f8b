// Controls greyed while an action is under way.

#include "IdleInput.h"

#include "Activity.h"

#include <QVariant>
#include <QWidget>

namespace IdleInput {
namespace {
// Marks the widgets Follow greys, so that their greying is told apart from
// a control's own.
constexpr const char* kGreyedWhileBusy = "greyedWhileBusy";
} // namespace

void Follow(QWidget* controls) {
    if (!controls) return;
    controls->setProperty(kGreyedWhileBusy, true);
    const auto follow = [controls] { controls->setEnabled(Activity::Idle()); };
    Activity::Watch(controls, follow);
    follow();
}

bool EnabledBesidesActivity(const QWidget* control) {
    for (const QWidget* w = control; w && !w->isWindow(); w = w->parentWidget())
        if (w->testAttribute(Qt::WA_ForceDisabled) && !w->property(kGreyedWhileBusy).toBool())
            return false;
    return true;
}

} // namespace IdleInput
