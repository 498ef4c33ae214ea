#pragma once

#include <string>
#include <string_view>

// The name of a value-parameterised case, made from its readable description so that
// --gtest_filter and ctest -R can pick it: every word starts with a capital and all but
// ASCII letters and digits is dropped ("zero-byte file" gives "ZeroByteFile").
inline std::string CaseName(std::string_view description)
{
    std::string name;
    bool wordStart = true;
    for (const char c : description) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            wordStart = true;
            continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name;
}
