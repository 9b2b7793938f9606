#include "SqlFunction.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "SqlCell.h"
#include "SqlConnectionState.h"
#include "SqlFile.h"

namespace quor::db::sql {

// Opens Arguments' constructor to this file, which makes the arguments of each call.
struct ArgumentsAccess {
    static Arguments of(int count, sqlite3_value** values) noexcept {
        return Arguments(count, values);
    }
};

namespace {

using Function = std::function<Value(const Arguments&)>;
using Collation = std::function<int(std::string_view, std::string_view)>;

// What SQLite keeps for one registration, and deletes when it replaces or removes it, when the
// connection closes, or when the registration fails.
template <typename Callable>
struct Registered {
    Callable callable;
    // The connection's state, which lives as long as SQLite may call the registration.
    ConnectionState* state;
};

template <typename Callable>
void destroy(void* registered) {
    delete static_cast<Registered<Callable>*>(registered);  // GCOVR_EXCL_BR_LINE: never null
}

// Counts one call of the caller's code inside a statement, for the whole of it.
class Running {
public:
    explicit Running(ConnectionState& state) noexcept : state(state) {
        ++state.callbacksRunning;
        ++state.callersInside;
    }
    ~Running() {
        --state.callbacksRunning;
        --state.callersInside;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    ConnectionState& state;
};

// Copied (SQLITE_TRANSIENT): the Value is gone when the call returns.
void setResult(sqlite3_context* context, const Value& value) {
    switch (value.type()) {
        case Value::Type::Integer:
            sqlite3_result_int64(context, *std::get_if<std::int64_t>(&value));
            break;
        case Value::Type::Real:
            sqlite3_result_double(context, *std::get_if<double>(&value));
            break;
        case Value::Type::Text: {
            const std::string& text = *std::get_if<std::string>(&value);
            sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case Value::Type::Blob: {
            const Blob& bytes = *std::get_if<Blob>(&value);
            // SQLite takes a null pointer, which an empty vector may hand, for NULL.
            if (bytes.empty()) {
                sqlite3_result_zeroblob(context, 0);
            } else {
                sqlite3_result_blob64(context, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            }
            break;
        }
        default:  // Value::Type::Null
            sqlite3_result_null(context);
            break;
    }
}

void callFunction(sqlite3_context* context, int count, sqlite3_value** values) noexcept {
    const auto& registered = *static_cast<Registered<Function>*>(sqlite3_user_data(context));
    const Running running(*registered.state);
    try {
        const Arguments arguments = ArgumentsAccess::of(count, values);
        setResult(context, registered.callable(arguments));
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception& error) {
        sqlite3_result_error(context, error.what(), -1);
    } catch (...) {
        sqlite3_result_error(context,
                             "The function threw an exception that is not a std::exception.", -1);
    }
}

std::string_view textOf(int size, const void* bytes) noexcept {
    return std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// SQLite takes no error from a collation: an exception interrupts the statement instead.
int callCollation(void* context, int leftSize, const void* left, int rightSize,
                  const void* right) noexcept {
    const auto& registered = *static_cast<Registered<Collation>*>(context);
    const Running running(*registered.state);
    try {
        return registered.callable(textOf(leftSize, left), textOf(rightSize, right));
    } catch (...) {
        sqlite3_interrupt(registered.state->connection);
        return 0;
    }
}

Status refusal(const char* message) {
    return Status(code::misuse, message);
}

Status outcome(sqlite3* connection, int status) {
    if (status == SQLITE_OK) return Status();
    return Status(status, sqlite3_errmsg(connection));
}

}  // namespace

void Arguments::throwOutside(int argument) const {
    throw std::out_of_range("Argument " + std::to_string(argument) + " is outside the " +
                            std::to_string(count) + " arguments of the call.");
}

Value Arguments::value(int argument) const {
    return cellValue(checked(argument));
}

std::string_view Arguments::text(int argument) const {
    sqlite3_value* const cell = checked(argument);
    const int type = sqlite3_value_type(cell);
    // Only a real needs a buffer; the others are texts that SQLite keeps.
    RealText* buffer = nullptr;
    if (type == SQLITE_FLOAT) {
        if (realTexts.empty()) realTexts.resize(static_cast<std::size_t>(count));
        buffer = &realTexts[static_cast<std::size_t>(argument)];
    }
    std::string_view text;
    // GCOVR_EXCL_START: SQLite out of memory
    if (!cellText(cell, type, buffer != nullptr ? buffer->data() : nullptr, sizeof(RealText),
                  text)) {
        throw std::bad_alloc();
    }
    // GCOVR_EXCL_STOP
    return text;
}

BlobView Arguments::blob(int argument) const {
    const std::string_view bytes = text(argument);
    return BlobView(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

bool Arguments::isNull(int argument) const {
    return sqlite3_value_type(checked(argument)) == SQLITE_NULL;
}

Status File::createFunction(const std::string& name, int argumentCount, Function function,
                            bool deterministic) {
    if (!handle) return refusal("Db not opened");
    // SQLite would read the name only up to the NUL and register another one.
    if (name.find('\0') != std::string::npos) {
        return refusal("The function name holds a NUL character.");
    }
    // SQLite refuses these itself, but without a text of its own.
    if (name.empty() || name.size() > 255) {
        return refusal("A function name is 1 to 255 bytes long.");
    }
    if (argumentCount < -1 || argumentCount > 127) {
        return refusal("The number of arguments is -1 (any number) or 0 to 127.");
    }
    sqlite3* const connection = handle.get();
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    if (!function) {
        return outcome(connection,
                       sqlite3_create_function_v2(connection, name.c_str(), argumentCount, flags,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    // SQLite owns it from the call on, also when the call fails.
    auto* registered =
        new Registered<Function>{std::move(function), connectionState(connection).get()};
    return outcome(connection, sqlite3_create_function_v2(connection, name.c_str(), argumentCount,
                                                          flags, registered, callFunction, nullptr,
                                                          nullptr, destroy<Function>));
}

Status File::createCollation(const std::string& name, Collation compare) {
    if (!handle) return refusal("Db not opened");
    if (name.find('\0') != std::string::npos) {
        return refusal("The collation name holds a NUL character.");
    }
    sqlite3* const connection = handle.get();
    if (!compare) {
        return outcome(connection,
                       sqlite3_create_collation_v2(connection, name.c_str(), SQLITE_UTF8, nullptr,
                                                   nullptr, nullptr));
    }
    auto* registered =
        new Registered<Collation>{std::move(compare), connectionState(connection).get()};
    const int status = sqlite3_create_collation_v2(connection, name.c_str(), SQLITE_UTF8,
                                                   registered, callCollation, destroy<Collation>);
    // Unlike a function's, a collation's registration is SQLite's only when the call succeeds.
    if (status != SQLITE_OK) {
        delete registered;  // GCOVR_EXCL_BR_LINE: delete's test for null; it is not null
    }
    return outcome(connection, status);
}

}  // namespace quor::db::sql
