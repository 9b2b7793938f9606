#include "Assert.h"

#include <cstdio>
#include <utility>

namespace quor::assert {
namespace {

// The guard of each static below has a branch that only a thread losing the race to initialise
// it takes; no test can make that happen on purpose.

std::function<bool()>& enabledHook() {
    static std::function<bool()> hook;  // GCOVR_EXCL_BR_LINE: initialisation race
    return hook;
}

std::function<void(const AssertInfo&)>& reportHook() {
    static std::function<void(const AssertInfo&)> hook;  // GCOVR_EXCL_BR_LINE: initialisation race
    return hook;
}

int printfLength(std::string_view text) {
    return static_cast<int>(text.size());
}

}  // namespace

bool Assert::isEnabled() {
    const auto& hook = enabledHook();
    return hook ? hook() : true;
}

void Assert::addAssert(const AssertInfo& info) {
    if (const auto& hook = reportHook()) {
        hook(info);
        return;
    }
    std::fprintf(stderr, "%.*s:%d: %.*s: %.*s\n", printfLength(info.file), info.file.data(),
                 static_cast<int>(info.line), printfLength(info.function), info.function.data(),
                 printfLength(info.message), info.message.data());
}

void Assert::setHooks(std::function<bool()> isEnabled,
                      std::function<void(const AssertInfo&)> addAssert) {
    enabledHook() = std::move(isEnabled);
    reportHook() = std::move(addAssert);
}

void Assert::resetHooks() {
    setHooks(nullptr, nullptr);
}

}  // namespace quor::assert
