#pragma once
// Metadata values: null, boolean, integer, double, text, list or ordered map.
// The map keeps insertion order, since readers take "the first matching key in
// the map's own order".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace otio {

class Any;
using AnyVector = std::vector<Any>;

class AnyDictionary {
public:
    using value_type = std::pair<std::string, Any>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    AnyDictionary() = default;
    AnyDictionary(std::initializer_list<value_type> items);
    // Takes entries already in order in linear time; throws std::invalid_argument on a repeated key.
    explicit AnyDictionary(std::vector<value_type> items);
    // Copies of the result share its entries, which nothing changes in place: a
    // copy that is changed, or accessed through a non-const member, first takes
    // entries of its own. For a map stored unchanged on many objects.
    static AnyDictionary shared(AnyDictionary map);

    bool empty() const;
    std::size_t size() const;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const;
    // The value under the key, or nullptr.
    const Any* get(std::string_view key) const;
    Any* get(std::string_view key);
    // Inserts at the end when absent; an existing key keeps its place.
    Any& operator[](std::string_view key);
    void erase(std::string_view key);
    void clear();

    friend bool operator==(const AnyDictionary&, const AnyDictionary&);

private:
    using Items = std::vector<value_type>;
    const Items& items() const;
    // The entries to change, made this map's own first.
    Items& own();

    // Own entries, or entries shared with other copies; no larger than the
    // entries alone, so that Any does not grow.
    std::variant<Items, std::shared_ptr<const Items>> _items;
};

class Any {
public:
    using Value = std::variant<std::monostate, bool, int64_t, double, std::string, AnyVector, AnyDictionary>;

    Any() = default;
    Any(std::nullptr_t) {}
    Any(bool v) : _v(v) {}
    Any(int v) : _v(int64_t{v}) {}
    Any(int64_t v) : _v(v) {}
    Any(double v) : _v(v) {}
    Any(const char* v) : _v(std::string(v)) {}
    Any(std::string v) : _v(std::move(v)) {}
    Any(AnyVector v) : _v(std::move(v)) {}
    Any(AnyDictionary v) : _v(std::move(v)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(_v); }
    template <class T> bool is() const { return std::holds_alternative<T>(_v); }
    // The value as T, or nullptr when it holds another type.
    template <class T> const T* as() const { return std::get_if<T>(&_v); }
    template <class T> T* as() { return std::get_if<T>(&_v); }
    const Value& value() const { return _v; }

    friend bool operator==(const Any& a, const Any& b) { return a._v == b._v; }

private:
    Value _v;
};

inline AnyDictionary::AnyDictionary(std::initializer_list<value_type> items) {
    for (const auto& [k, v] : items) (*this)[k] = v;
}

inline const AnyDictionary::Items& AnyDictionary::items() const {
    static const Items none; // a map moved from holds no entries
    if (const auto* shared = std::get_if<std::shared_ptr<const Items>>(&_items)) return *shared ? **shared : none;
    return std::get<Items>(_items);
}

inline bool operator==(const AnyDictionary& a, const AnyDictionary& b) { return a.items() == b.items(); }
inline bool AnyDictionary::empty() const { return items().empty(); }
inline std::size_t AnyDictionary::size() const { return items().size(); }
inline AnyDictionary::iterator AnyDictionary::begin() { return own().begin(); }
inline AnyDictionary::iterator AnyDictionary::end() { return own().end(); }
inline AnyDictionary::const_iterator AnyDictionary::begin() const { return items().begin(); }
inline AnyDictionary::const_iterator AnyDictionary::end() const { return items().end(); }
inline bool AnyDictionary::contains(std::string_view key) const { return find(key) != end(); }
inline void AnyDictionary::clear() { _items = Items(); }

} // namespace otio
