#pragma once

namespace kestro {

// The one way a view model writes an observable field: store and emit `signal` only when the
// new value differs, so bindings and observers wake for real changes only. True when it changed.
template <typename T, typename Owner, typename Signal>
bool assignNotifying(T &field, const T &value, Owner *owner, Signal signal)
{
    if (field == value)
        return false;
    field = value;
    emit(owner->*signal)();
    return true;
}

} // namespace kestro
