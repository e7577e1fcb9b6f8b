// Helpers shared by the settings windows.

#include "DialogKit.h"

#include "Activity.h"
#include "CrossMix.h"
#include "GUIService.h"
#include "IdleInput.h"
#include "MainFormAccess.h"
#include "Services.h"
#include "TypedEntries.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <map>

namespace DialogKit {

namespace {

// Converts through Latin-1, so any character outside it is replaced and the text read can differ
// from the text shown.
std::string TextOf(const QLineEdit* box) {
    return box->text().toLatin1().toStdString();
}

// Used only when a reading overflows the setting's type, so an oversized number is named in the
// status line rather than passing silently as "no number".
void RefuseTooLarge(const QLineEdit* box) {
    CrossMix::AddStatus("\"" + TextOf(box) + "\" refused: the number does not fit its setting.");
}

// The boxes entered in the run start's check, by key (the order they were
// entered in), with their checks: a window that closes asks its own.
struct EnteredBox {
    // Not owned; the entry is erased when the box is destroyed, so the pointer never outlives its
    // box.
    const QLineEdit* box;
    TypedEntries::Check check;
};
// A function-local static, built on first use; iteration runs in ascending key order.
std::map<int, EnteredBox>& EnteredBoxes() {
    static std::map<int, EnteredBox> boxes;
    return boxes;
}

template <typename T> SettingNumber::Read<T> ReadAs(const QLineEdit* box, Reading reading) {
    return SettingNumber::ReadAs<T>(TextOf(box), reading);
}

// An empty result covers both text that is no number and a number too large for T; only the second
// adds a status line. Called on every text change, so each oversized keystroke is reported.
template <typename T> std::optional<T> Typed(const QLineEdit* box, Reading reading) {
    const SettingNumber::Read<T> read = ReadAs<T>(box, reading);
    if (read.tooLarge) RefuseTooLarge(box);
    return read.value;
}

// Selects after the focus event has been handled: a mouse click that gave the
// focus would otherwise place the cursor and drop the selection again.
class SelectAllFilter final : public QObject {
public:
    using QObject::QObject;
    // Always returns false so the box still gets its focus event. The QPointer and the timer's
    // context object mean a box deleted before the zero-delay call gets no selection.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            QPointer<QWidget> box = qobject_cast<QWidget*>(watched);
            QTimer::singleShot(0, box, [box] {
                if (box) GUIService::SelectAllText(box);
            });
        }
        return false;
    }
};

} // namespace

// While something is under way the text appears in the status line at once; the message box itself
// is always handed to Activity::WhenIdle.
void MessageWhenIdle(const std::string& title, const std::string& text, Services::MsgIcon icon) {
    if (!Activity::Idle()) CrossMix::AddStatus(text);
    Activity::WhenIdle([title, text, icon] {
        Services::Messages().Message(title, text, icon, Services::MsgButtons::OK);
    });
}

// Acts on the frame holding the window, so an already open dialog is also brought to the front and
// activated.
void ShowWindow(QWidget* window) {
    QWidget* frame = MainFormAccess::ShowChild(window);
    frame->raise();
    frame->activateWindow();
}

// Only hides the frame: the window and its entered checks stay alive.
void HideWindow(QWidget* window) {
    MainFormAccess::FrameOf(window)->hide();
}

void CloseWindow(QWidget* window) {
    MainFormAccess::FrameOf(window)->close();
}

std::optional<double> TypedNumber(const QLineEdit* box, Reading reading) {
    return Typed<double>(box, reading);
}

std::optional<float> TypedSingle(const QLineEdit* box, Reading reading) {
    return Typed<float>(box, reading);
}

std::optional<std::int16_t> TypedInt16(const QLineEdit* box, Reading reading) {
    return Typed<std::int16_t>(box, reading);
}

// A disabled box's setting is not in use (a channel pair beyond the count, the
// rate field of an analyzer with a rate list); one greyed only because an
// action is under way still counts.
void CheckTyped(QLineEdit* box, const std::string& caption,
                std::function<bool(const QLineEdit*)> holdsValue, std::function<bool()> inUse) {
    // No fault when the box is disabled for a reason other than activity, when inUse reports the
    // setting unused, or when the text holds a value; otherwise the fault names the caption and
    // the current text.
    TypedEntries::Check check = [box, caption, holdsValue,
                                 inUse]() -> std::optional<TypedEntries::Fault> {
        if (!IdleInput::EnabledBesidesActivity(box) || (inUse && !inUse()) || holdsValue(box))
            return std::nullopt;
        return TypedEntries::Fault{caption, TextOf(box)};
    };
    // The same key goes into TypedEntries and into the local map, and the destroyed handler
    // removes both, so neither list calls a check on a deleted box.
    const int key = TypedEntries::Enter(check);
    EnteredBoxes().emplace(key, EnteredBox{box, std::move(check)});
    QObject::connect(box, &QObject::destroyed, [key] {
        TypedEntries::Remove(key);
        EnteredBoxes().erase(key);
    });
}

void ReportUntyped(const QWidget* window, const std::string& title) {
    std::string refusals;
    // Only boxes inside the given window are checked; all their faults are joined with CRLF into a
    // single message.
    for (const auto& [key, entered] : EnteredBoxes()) {
        if (!window->isAncestorOf(entered.box)) continue;
        if (const std::optional<TypedEntries::Fault> fault = entered.check())
            refusals += (refusals.empty() ? "" : "\r\n") + TypedEntries::Refusal(*fault);
    }
    if (!refusals.empty()) MessageWhenIdle(title, refusals, Services::MsgIcon::Warning);
}

template <typename T>
void CheckTypedAs(QLineEdit* box, const std::string& caption, Reading reading,
                  std::function<bool()> inUse) {
    // A text too large for T counts as holding no value.
    CheckTyped(
        box, caption,
        [reading](const QLineEdit* b) { return ReadAs<T>(b, reading).value.has_value(); },
        std::move(inUse));
}

template <typename T>
void StoreTypedWith(QLineEdit* box, const std::string& caption, std::function<void(T)> store,
                    Reading reading, std::function<bool()> inUse) {
    // Invalid text stores nothing, so the setting keeps the last value that was read. With the box
    // as context, the connection ends with it.
    QObject::connect(box, &QLineEdit::textChanged, box, [box, store, reading] {
        if (const std::optional<T> v = Typed<T>(box, reading)) store(*v);
    });
    CheckTypedAs<T>(box, caption, reading, std::move(inUse));
}

// Explicit instantiations let other files use these templates for double, float and int16 without
// seeing their definitions.
template void CheckTypedAs<double>(QLineEdit*, const std::string&, Reading, std::function<bool()>);
template void CheckTypedAs<float>(QLineEdit*, const std::string&, Reading, std::function<bool()>);
template void CheckTypedAs<std::int16_t>(QLineEdit*, const std::string&, Reading,
                                         std::function<bool()>);
template void StoreTypedWith<double>(QLineEdit*, const std::string&, std::function<void(double)>,
                                     Reading, std::function<bool()>);
template void StoreTypedWith<float>(QLineEdit*, const std::string&, std::function<void(float)>,
                                    Reading, std::function<bool()>);
template void StoreTypedWith<std::int16_t>(QLineEdit*, const std::string&,
                                           std::function<void(std::int16_t)>, Reading,
                                           std::function<bool()>);

// The setting is captured by reference and must outlive the box.
void StoreTyped(QLineEdit* box, const std::string& caption, double& setting, Reading reading) {
    StoreTypedWith<double>(
        box, caption, [&setting](double v) { setting = v; }, reading);
}

void StoreTyped(QLineEdit* box, const std::string& caption, float& setting, Reading reading) {
    StoreTypedWith<float>(
        box, caption, [&setting](float v) { setting = v; }, reading);
}

void StoreTyped(QLineEdit* box, const std::string& caption, std::int16_t& setting,
                Reading reading) {
    StoreTypedWith<std::int16_t>(
        box, caption, [&setting](std::int16_t v) { setting = v; }, reading);
}

void SelectAllOnFocus(QLineEdit* box) {
    box->installEventFilter(new SelectAllFilter(box));
}

// Empty when nothing is selected or the item's data is not an int.
std::optional<int> SelectedCode(const QComboBox* list) {
    if (list->currentIndex() < 0) return std::nullopt;
    bool ok = false;
    const int code = list->currentData().toInt(&ok);
    if (!ok) return std::nullopt;
    return code;
}

void FillList(QComboBox* list, const std::vector<std::pair<QString, int>>& items) {
    // Blocked signals keep clearing and refilling from firing currentIndexChanged handlers; the
    // list ends with no selection until SelectCode or the operator picks one.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const auto& [text, code] : items)
        list->addItem(text, code);
    list->setCurrentIndex(-1);
}

void SelectCode(QComboBox* list, int code) {
    // findData gives -1 for a code the list lacks, which clears the selection.
    list->setCurrentIndex(list->findData(code));
}

} // namespace DialogKit
