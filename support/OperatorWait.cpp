// The hook through which a window that waits for the operator is counted.

#include "OperatorWait.h"

namespace OperatorWait {
namespace {

Begin& Hook() {
    static Begin hook;
    return hook;
}

} // namespace

void SetHook(Begin begin) {
    Hook() = std::move(begin);
}

Scope::Scope() {
    if (Hook()) held_ = Hook()();
}

} // namespace OperatorWait
