#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace quor {

/// Runs one action when it is destroyed, on normal scope exit and during unwinding alike.
/// A guard holds an action or none (an empty guard does nothing). It runs its action at most
/// once: moving a guard hands the action over and leaves the source empty. Copies are not
/// offered, since a copy would run the action a second time. An exception thrown by the action
/// is swallowed, because a destructor that throws during unwinding ends the process.
class ScopeGuard {
public:
    /// An empty guard.
    ScopeGuard() noexcept = default;

    /// A guard that runs `action` when it is destroyed.
    template <typename Action,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Action>, ScopeGuard>>>
    explicit ScopeGuard(Action&& action) : action(std::forward<Action>(action)) {}

    ScopeGuard(ScopeGuard&& other) noexcept : action(std::exchange(other.action, nullptr)) {}

    /// Runs the action this guard holds, then takes over the other guard's action.
    ScopeGuard& operator=(ScopeGuard&& other) noexcept {
        if (this != &other) {
            run();
            action = std::exchange(other.action, nullptr);
        }
        return *this;
    }

    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard() { run(); }

    /// Whether the guard still holds an action to run.
    bool hasAction() const noexcept { return static_cast<bool>(action); }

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
