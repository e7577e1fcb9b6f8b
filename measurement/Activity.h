#pragma once
// What the program is doing now, in one place: idle, or one action that
// talks to the instruments or waits on a box it opened (a discovery, a
// start's checks, a run, an upload), or a window opened outside any action
// that waits for the operator's answer (a message box, a question, an input
// box, a file dialog: OperatorWait). The program is single-threaded and its
// actions pump events, so whatever arrives meanwhile (a button, a menu
// command, a remote command or poll) asks this state before it acts: the
// buttons and menu commands follow it, the remote's commands wait their turn
// and its polls answer from it.

#include <QObject>
#include <functional>
#include <string>

namespace Activity {

enum class Kind { Idle, Discovering, CheckingStart, Running, Uploading, AwaitingAnswer };

Kind Current();
bool Idle();
// Whether an action may begin now: nothing is under way and no exit has
// been asked for.
bool MayBegin();
// Why `what` ("start", "setup", ...) may not begin now, as a status line
// ("start refused: a measurement is still running"); empty when it may.
std::string Refusal(const std::string& what);

// The activity is under way for as long as this object lives: the action
// runs inside the handler that holds it. Scopes do not nest in the program;
// where they would, the innermost one is current.
class Scope {
public:
    explicit Scope(Kind kind);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Work that must not run inside an activity, such as a box that waits for
// its OK and would halt it meanwhile: at once when idle, else from the event
// loop once the activity has wholly ended (after the next one when another
// has begun meanwhile).
void WhenIdle(std::function<void()> work);

// The exit has been asked for: it ends the program once the activity is
// over, and nothing begins any more.
void AskExit();
bool ExitAsked();
// The window that asked for the exit has gone without ending the program.
void ForgetExit();

// Calls `changed` after every change of the activity or the exit, for as
// long as `context` lives.
void Watch(QObject* context, std::function<void()> changed);

} // namespace Activity
