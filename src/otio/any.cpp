/*
 * Implements an ordered map as a plain vector of pairs, searched from the front. Entries are
 * either the map's own or shared between copies; const access reads both alike, while non-const
 * access goes through `own`, which first replaces shared entries with a copy.
 */
#include "otio/any.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace otio {

AnyDictionary::AnyDictionary(std::vector<value_type> items) : _items(std::move(items)) {
    const Items& entries = std::get<Items>(_items);
    const auto repeated = [](const std::string& key) {
        return std::invalid_argument("repeated key in metadata map: " + key);
    };
    // Most maps are small: comparing pairs is cheaper than hashing there.
    if (entries.size() <= 16) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (entries[i].first == entries[j].first) throw repeated(entries[i].first);
        return;
    }
    // Views into the entries' own keys, so no text is copied; the entries must not change while
    // the set is in use.
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    for (const auto& kv : entries)
        if (!seen.insert(kv.first).second) throw repeated(kv.first);
}

// Entries that are already shared pass through as they are.
AnyDictionary AnyDictionary::shared(AnyDictionary map) {
    if (auto* entries = std::get_if<Items>(&map._items))
        map._items = std::make_shared<const Items>(std::move(*entries));
    return map;
}

// Copying moves the entries, so iterators taken earlier through const access do not belong to the
// result.
AnyDictionary::Items& AnyDictionary::own() {
    // Shared entries are never changed: this map takes a copy of them.
    if (std::holds_alternative<std::shared_ptr<const Items>>(_items)) _items = Items(items());
    return std::get<Items>(_items);
}

// Even a mere look-up copies shared entries here, because the iterator allows changes.
AnyDictionary::iterator AnyDictionary::find(std::string_view key) {
    Items& entries = own();
    return std::find_if(entries.begin(), entries.end(), [&](const value_type& kv) { return kv.first == key; });
}

AnyDictionary::const_iterator AnyDictionary::find(std::string_view key) const {
    const Items& entries = items();
    return std::find_if(entries.begin(), entries.end(), [&](const value_type& kv) { return kv.first == key; });
}

const Any* AnyDictionary::get(std::string_view key) const {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
}

Any* AnyDictionary::get(std::string_view key) {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
}

// The reference holds until entries are next added or removed, as the vector may move them.
Any& AnyDictionary::operator[](std::string_view key) {
    auto it = find(key);
    if (it != end()) return it->second;
    Items& entries = own();
    entries.emplace_back(std::string(key), Any());
    return entries.back().second;
}

void AnyDictionary::erase(std::string_view key) {
    auto it = find(key);
    // `find` has already made the entries this map's own, so `own` copies nothing here and the
    // iterator stays valid.
    if (it != end()) own().erase(it);
}

} // namespace otio
