#include "SqlWindowsPath.h"

// Windows only: the file compiles to nothing elsewhere, so that the tools that read every source
// file on Linux meet no Windows header.
#if defined(_WIN32)

#include <windows.h>

#include <string>
#include <string_view>

namespace quor::db::sql {
namespace {

// The absolute path Windows makes of `file`, as SQLite asks for it before it opens a file;
// empty when Windows cannot make one.
std::wstring fullPath(const std::wstring& file) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        // The length without the terminating NUL; with it, when the buffer was too short.
        const DWORD length =
            GetFullPathNameW(file.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        const bool fits = length < full.size();
        full.resize(length);
        if (fits) return full;
    }
}

bool isDeviceName(std::wstring_view part) {
    std::wstring name(part.substr(0, part.find_first_of(L".:")));
    while (!name.empty() && name.back() == L' ') name.pop_back();
    for (wchar_t& character : name) {
        if (character >= L'a' && character <= L'z') character = character - L'a' + L'A';
    }
    if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL" || name == L"CONIN$" ||
        name == L"CONOUT$") {
        return true;
    }
    // COM0 to COM9 and LPT0 to LPT9, also with a superscript digit one to three.
    return name.size() == 4 &&
           (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
           ((name[3] >= L'0' && name[3] <= L'9') || name[3] == L'\u00b9' || name[3] == L'\u00b2' ||
            name[3] == L'\u00b3');
}

}  // namespace

bool namesDevice(const std::filesystem::path& file) {
    std::wstring resolved = fullPath(file.native());
    if (resolved.empty()) resolved = file.native();
    // A path that ends in separators names no file; it counts as its last part without them, so
    // that "nul\" (and "nul\. ", which Windows makes "nul\") is refused as "nul" is.
    const std::size_t end = resolved.find_last_not_of(L"\\/");
    if (end == std::wstring::npos) return false;
    resolved.erase(end + 1);
    const std::size_t separator = resolved.find_last_of(L"\\/");
    return isDeviceName(std::wstring_view(resolved).substr(separator + 1));
}

}  // namespace quor::db::sql

#endif
