#include "Assert.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace quor::assert {
namespace {

// Each hook is held in shared ownership, and a call runs on a share of its own: a hook that
// replaces the hooks from inside itself destroys only the installed share, and the running hook
// completes with its captures intact. Reports on several threads at once only copy the installed
// pointer, which is safe while setHooks does not replace it. The function is wrapped in a type of
// this file, so that the shared pointer's internals stay out of the library's exports.
template <typename Function>
struct Installed {
    Function call;
};
template <typename Function>
using Hook = std::shared_ptr<const Installed<Function>>;

// The guard of each static below has a branch that only a thread losing the race to initialise
// it takes; no test can make that happen on purpose.

Hook<std::function<bool()>>& enabledHook() {
    static Hook<std::function<bool()>> hook;  // GCOVR_EXCL_BR_LINE: initialisation race
    return hook;
}

Hook<std::function<void(const AssertInfo&)>>& reportHook() {
    static Hook<std::function<void(const AssertInfo&)>> hook;  // GCOVR_EXCL_BR_LINE: as above
    return hook;
}

template <typename Function>
Hook<Function> share(Function function) {
    if (!function) return nullptr;
    return std::make_shared<const Installed<Function>>(Installed<Function>{std::move(function)});
}

int printfLength(std::string_view text) {
    return static_cast<int>(text.size());
}

}  // namespace

bool Assert::isEnabled() {
    const auto hook = enabledHook();
    return hook ? hook->call() : true;
}

void Assert::addAssert(const AssertInfo& info) {
    if (const auto hook = reportHook()) {
        hook->call(info);
        return;
    }
    // One call: the stream's lock keeps the line whole among other threads' reports.
    std::fprintf(stderr, "%.*s:%d: %.*s: %.*s\n", printfLength(info.file), info.file.data(),
                 static_cast<int>(info.line), printfLength(info.function), info.function.data(),
                 printfLength(info.message), info.message.data());
}

void Assert::setHooks(std::function<bool()> isEnabled,
                      std::function<void(const AssertInfo&)> addAssert) {
    auto enabled = share(std::move(isEnabled));
    auto report = share(std::move(addAssert));
    // Both new hooks are made before either is installed, so a failure installs neither.
    enabledHook().swap(enabled);
    reportHook().swap(report);
}

void Assert::resetHooks() {
    setHooks(nullptr, nullptr);
}

}  // namespace quor::assert
