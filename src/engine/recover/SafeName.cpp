#include "recover/SafeName.h"

#include "core/Crc32.h"

#include <cstdio>

namespace twl {
namespace {

// What a file name may hold on Linux file systems (NAME_MAX).
constexpr std::size_t kMostNameBytes = 255;
// An extension longer than this is cut with the rest of a name too long to be one.
constexpr std::size_t kMostKeptExtension = 32;

// The extension of `name` ("" when it has none), kept whole when a name is cut.
std::string_view ExtensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMostKeptExtension)
        return {};
    return name.substr(dot);
}

// `stem` cut so that it and `tail` fit one name: never inside a UTF-8 sequence, nor inside a
// %XX the safe name put in.
std::string Fit(std::string_view stem, std::string_view tail) {
    if (stem.size() + tail.size() <= kMostNameBytes)
        return std::string(stem) + std::string(tail);
    std::size_t keep = kMostNameBytes > tail.size() ? kMostNameBytes - tail.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
        --keep;
    for (std::size_t back = 1; back <= 2 && back <= keep; ++back) {
        if (stem[keep - back] == '%') {
            keep -= back;
            break;
        }
    }
    return std::string(stem.substr(0, keep)) + std::string(tail);
}

} // namespace

std::string SafeComponent(std::string_view name) {
    if (name.empty())
        return "%00";
    if (name == ".")
        return "%2E";
    if (name == "..")
        return "%2E%2E";
    std::string safe;
    safe.reserve(name.size());
    for (const char c : name) {
        if (c == '/')
            safe += "%2F";
        else if (c == '\0')
            safe += "%00";
        else
            safe += c;
    }
    if (safe.size() <= kMostNameBytes)
        return safe;
    // Grown past what a name may hold by its escapes: cut, with a mark made from the whole
    // name so that names alike up to the cut stay apart.
    char mark[16];
    std::snprintf(mark, sizeof mark, "~%08x",
                  Crc32({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}));
    const std::string_view extension = ExtensionOf(safe);
    return Fit(std::string_view(safe).substr(0, safe.size() - extension.size()),
               std::string(mark) + std::string(extension));
}

std::string NumberedName(std::string_view name, unsigned number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    const std::string_view extension = ExtensionOf(name);
    return Fit(name.substr(0, name.size() - extension.size()), suffix + std::string(extension));
}

} // namespace twl
