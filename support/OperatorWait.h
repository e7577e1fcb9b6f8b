#pragma once
// A window that waits for the operator's answer (a message box or question,
// an input box, a file dialog, the large message box, the error report)
// holds a Scope for as long as it waits, so that the program can count it as
// something under way: what arrives meanwhile from the remote control or an
// event pump must not act underneath it. The activity state, which lies
// above this library, installs what a wait means.

#include <functional>
#include <memory>

namespace OperatorWait {

// Called as a window begins to wait; what it returns is released as the
// window stops waiting. An empty function uninstalls it.
using Begin = std::function<std::shared_ptr<void>()>;
void SetHook(Begin begin);

class Scope {
public:
    Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::shared_ptr<void> held_;
};

} // namespace OperatorWait
