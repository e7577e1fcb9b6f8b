#pragma once
// Controls that take the operator's input only while nothing is under way.
// The program is single-threaded and its actions pump events: a setting
// typed or clicked there would reach the discovery or run under way half-way,
// and the record it leaves. Greyed for the action's length, the controls go
// on showing the settings the action reads.

class QWidget;

namespace IdleInput {

// Greys `controls`, with everything inside it, while anything is under way
// (Activity), and lets it take input again the moment the program is idle.
void Follow(QWidget* controls);

// Whether `control` is enabled within its window, as QWidget::isEnabledTo
// its window tells, but for Follow: a control greyed only by an activity
// still counts as enabled, as the setting it shows is still in use.
bool EnabledBesidesActivity(const QWidget* control);

} // namespace IdleInput
