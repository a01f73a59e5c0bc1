#include "otio/any.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace otio {

AnyDictionary::AnyDictionary(std::vector<value_type> items) : _items(std::move(items)) {
    const auto repeated = [](const std::string& key) {
        return std::invalid_argument("repeated key in metadata map: " + key);
    };
    // Most maps are small: comparing pairs is cheaper than hashing there.
    if (_items.size() <= 16) {
        for (std::size_t i = 0; i < _items.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (_items[i].first == _items[j].first) throw repeated(_items[i].first);
        return;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(_items.size());
    for (const auto& kv : _items)
        if (!seen.insert(kv.first).second) throw repeated(kv.first);
}

AnyDictionary::iterator AnyDictionary::find(std::string_view key) {
    return std::find_if(_items.begin(), _items.end(), [&](const value_type& kv) { return kv.first == key; });
}

AnyDictionary::const_iterator AnyDictionary::find(std::string_view key) const {
    return std::find_if(_items.begin(), _items.end(), [&](const value_type& kv) { return kv.first == key; });
}

const Any* AnyDictionary::get(std::string_view key) const {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
}

Any* AnyDictionary::get(std::string_view key) {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
}

Any& AnyDictionary::operator[](std::string_view key) {
    auto it = find(key);
    if (it != end()) return it->second;
    _items.emplace_back(std::string(key), Any());
    return _items.back().second;
}

void AnyDictionary::erase(std::string_view key) {
    auto it = find(key);
    if (it != end()) _items.erase(it);
}

} // namespace otio
