#pragma once

/// \file
/// `quor::ScopeGuard`, which runs an action when it is destroyed; transactions end through it.

#include "Export.h"
#if QUOR_CXX17

#include <functional>
#include <type_traits>
#include <utility>

namespace quor {

/// Runs one action when it is destroyed, on normal scope exit and during unwinding alike.
/// A guard holds an action or none (an empty guard does nothing). It runs its action at most
/// once: moving a guard hands the action over and leaves the source empty. Copies are not
/// offered, since a copy would run the action a second time. An exception thrown by the action
/// is swallowed, because a destructor that throws during unwinding ends the process. The type is
/// `[[nodiscard]]`: a guard dropped at once would run its action at once. Its action runs on the
/// thread that destroys it; for the rest, see the README's thread rule.
class [[nodiscard]] ScopeGuard {
public:
    /// An empty guard.
    ScopeGuard() noexcept = default;

    /// A guard that runs `action`, a callable taking no arguments, when it is destroyed.
    /// The callable is moved (or copied) into the guard; what it returns is ignored.
    template <typename Action,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Action>, ScopeGuard>>>
    explicit ScopeGuard(Action&& action) : action(std::forward<Action>(action)) {}

    /// Takes over `other`'s action; `other` is left empty.
    ScopeGuard(ScopeGuard&& other) noexcept : action(std::exchange(other.action, nullptr)) {}

    /// Runs the action this guard holds, then takes over `other`'s action and leaves it empty.
    /// Assigning a guard to itself does nothing.
    ScopeGuard& operator=(ScopeGuard&& other) noexcept {
        if (this != &other) {
            run();
            action = std::exchange(other.action, nullptr);
        }
        return *this;
    }

    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    /// Runs the action, if any, once; whatever it throws is swallowed.
    ~ScopeGuard() { run(); }

    /// Whether the guard still holds an action to run.
    [[nodiscard]] bool hasAction() const noexcept { return static_cast<bool>(action); }

private:
    void run() noexcept {
        if (!action) return;
        std::function<void()> pending = std::exchange(action, nullptr);
        try {
            pending();
        } catch (...) {
        }
    }

    std::function<void()> action;
};

}  // namespace quor

#endif  // QUOR_CXX17
