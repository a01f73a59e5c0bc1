#pragma once
// Streaming reading: the same strict checks as parse_file (well-formedness,
// no DTD or external entity loaded, bounded entities and depth), delivered as
// events instead of a tree, so that memory does not grow with the document.
#include <string>
#include <string_view>
#include <vector>

namespace xml {

struct Attribute {
    const char* name; // as written, "prefix:local" or "local"
    const char* value;
};

class EventHandler {
public:
    virtual ~EventHandler() = default;
    // `name` as written; namespace declarations come first among the
    // attributes, the others follow in document order.
    virtual void start_element(const char* name, const std::vector<Attribute>& attributes) = 0;
    // Character data (CDATA included) in pieces; one run of text may come in
    // several pieces, never empty ones.
    virtual void text(std::string_view piece) = 0;
    virtual void end_element(const char* name) = 0;
};

// Reads the file or text through `handler`. Throws convert::XmlSyntaxError
// "<reason>: line L, column C", convert::FileSystemError, or whatever the
// handler throws (parsing stops there).
void read_file_events(const std::string& path, EventHandler& handler);
void read_text_events(std::string_view text, EventHandler& handler);

} // namespace xml
