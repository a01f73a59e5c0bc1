/*
 * Compares byte by byte, folding only ASCII A to Z, so UTF-8 letters like "É" and "é" differ.
 */
#include "text/case.h"

#include <algorithm>

namespace text {

namespace {

bool same_letter(char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
}

} // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Passing both ends makes texts of different length unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_letter);
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    // An empty `part` is found at the start, giving true unless `text` is empty too.
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same_letter) != text.end();
}

} // namespace text
