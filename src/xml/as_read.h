#pragma once
// The as-read layout (see write_as_read) written from a stream of element
// events, for tools that rewrite a document without holding its tree.
#include <string>
#include <string_view>

namespace xml {

inline constexpr std::string_view AS_READ_DECLARATION = "<?xml version='1.0' encoding='UTF-8'?>\n";

// Appends to `out`. An element that gets neither a child nor text is
// written as an empty-element tag, so a start tag stays open until the next event.
class AsReadWriter {
public:
    explicit AsReadWriter(std::string& out) : _out(out) {}

    void start_element(std::string_view name);
    // Only directly after start_element.
    void attribute(std::string_view name, std::string_view value);
    void text(std::string_view text);
    void end_element(std::string_view name);

private:
    void finish_start_tag() {
        if (_open)
            _out += '>';
        _open = false;
    }

    std::string& _out;
    bool _open = false;
};

} // namespace xml
