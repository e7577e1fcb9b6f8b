// The one state that says what the program is doing now.

#include "Activity.h"

#include "OperatorWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

namespace Activity {
namespace {

std::vector<Kind> g_scopes;
bool g_exitAsked = false;
std::vector<std::function<void()>> g_held;

struct Watcher {
    QPointer<QObject> context;
    std::function<void()> changed;
};
std::vector<Watcher> g_watchers;

void Notify() {
    std::erase_if(g_watchers, [](const Watcher& w) { return w.context.isNull(); });
    // A watcher may add another: the copy is what is called.
    const std::vector<Watcher> now = g_watchers;
    for (const Watcher& w : now)
        if (w.context) w.changed();
}

void RunHeldWork() {
    if (!Idle()) return; // the end of the activity under way runs it
    for (std::function<void()>& work : std::exchange(g_held, {}))
        work();
}

// A window that waits for the operator outside any action is under way of
// its own: what the operator answers there applies to the program as it
// stood when the window opened, so nothing that arrives meanwhile (a remote
// command, a click from its event loop) may act first. One opened by an
// action is part of that action.
[[maybe_unused]] const bool g_windowsWait = [] {
    OperatorWait::SetHook([]() -> std::shared_ptr<void> {
        if (!Idle()) return nullptr;
        return std::make_shared<Scope>(Kind::AwaitingAnswer);
    });
    return true;
}();

} // namespace

Kind Current() {
    return g_scopes.empty() ? Kind::Idle : g_scopes.back();
}

bool Idle() {
    return g_scopes.empty();
}

bool MayBegin() {
    return Idle() && !g_exitAsked;
}

std::string Refusal(const std::string& what) {
    const char* why = nullptr;
    switch (Current()) {
    case Kind::Idle:
        if (g_exitAsked) why = "the program is ending";
        break;
    case Kind::Discovering:
        why = "the instrument discovery is still running";
        break;
    case Kind::CheckingStart:
        why = "a message of the last start still waits for its OK";
        break;
    case Kind::Running:
        why = "a measurement is still running";
        break;
    case Kind::Uploading:
        why = "a predistorted file is still being uploaded";
        break;
    case Kind::AwaitingAnswer:
        why = "a window still waits for the operator's answer";
        break;
    }
    return why ? what + " refused: " + why : std::string();
}

Scope::Scope(Kind kind) {
    g_scopes.push_back(kind);
    Notify();
}

Scope::~Scope() {
    // Scopes end in the reverse order they began: each lives in a handler
    // of the one thread.
    g_scopes.pop_back();
    Notify();
    // From the event loop: a box shown from here would still hold the
    // handler that ran the action, and a remote command that called it.
    if (Idle() && !g_held.empty()) {
        if (QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), &RunHeldWork);
        else
            RunHeldWork();
    }
}

void WhenIdle(std::function<void()> work) {
    if (!work) return;
    if (Idle()) {
        work();
        return;
    }
    g_held.push_back(std::move(work));
}

void AskExit() {
    if (g_exitAsked) return;
    g_exitAsked = true;
    Notify();
}

bool ExitAsked() {
    return g_exitAsked;
}

void ForgetExit() {
    if (!g_exitAsked) return;
    g_exitAsked = false;
    Notify();
}

void Watch(QObject* context, std::function<void()> changed) {
    if (context && changed) g_watchers.push_back({context, std::move(changed)});
}

} // namespace Activity
