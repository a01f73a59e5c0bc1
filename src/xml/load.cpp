#include "xml/load.h"

#include "base/errors.h"
#include "xml/events.h"
#include "xml/expat_parser.h"
#include "xml/input_file.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <utility>

namespace xml {
namespace {

using detail::NS_SEP;

// Turns expat's callbacks into EventHandler calls and applies the limits
// expat leaves to its user. Nothing may unwind through expat's C frames, so a
// failure stops the parser and is rethrown once expat has returned.
class EventReader {
public:
    EventReader(XML_Parser parser, EventHandler& handler) : _parser(parser), _handler(handler) {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, on_start, on_end);
        XML_SetCharacterDataHandler(parser, on_text);
        XML_SetStartNamespaceDeclHandler(parser, on_namespace);
        XML_SetSkippedEntityHandler(parser, on_skipped_entity);
    }

    // Feeds one piece; throws on the first fault.
    void feed(const char* data, int size, bool last) { check(XML_Parse(_parser, data, size, last)); }
    void feed_buffer(int size, bool last) { check(XML_ParseBuffer(_parser, size, last)); }

private:
    void check(XML_Status status) {
        if (_failure)
            std::rethrow_exception(_failure);
        if (status != XML_STATUS_OK)
            throw convert::XmlSyntaxError(detail::error_message(_parser));
    }

    void fail(std::exception_ptr failure) {
        if (!_failure)
            _failure = std::move(failure);
        XML_StopParser(_parser, XML_FALSE);
    }
    void fail(const std::string& reason) {
        fail(std::make_exception_ptr(
            convert::XmlSyntaxError(fmt::format("{}: {}", reason, detail::position(_parser)))));
    }

    // "prefix:local" as written, from expat's "uri SEP local [SEP prefix]";
    // `slot` keeps a rebuilt name alive until the event has been handled.
    static const char* qualified(const char* name, std::string& slot) {
        const char* sep = std::strchr(name, NS_SEP);
        if (!sep)
            return name;
        const char* local = sep + 1;
        const char* sep2 = std::strchr(local, NS_SEP);
        if (!sep2)
            return local;
        slot.assign(sep2 + 1).append(1, ':').append(local, sep2);
        return slot.c_str();
    }

    void start(const char* name, const char** attrs) {
        if (++_depth > MAX_DEPTH)
            return fail(fmt::format("document nesting is deeper than {} levels", MAX_DEPTH));
        // Attributes defaulted by an internal DTD subset were not written and are not kept.
        const size_t specified = static_cast<size_t>(XML_GetSpecifiedAttributeCount(_parser)) / 2;
        if (_names.size() < specified + 1)
            _names.resize(specified + 1);
        _attributes.clear();
        for (const auto& [attr, uri] : _namespaces)
            _attributes.push_back({attr.c_str(), uri.c_str()});
        for (size_t i = 0; i < specified; ++i)
            _attributes.push_back({qualified(attrs[2 * i], _names[i + 1]), attrs[2 * i + 1]});
        _handler.start_element(qualified(name, _names[0]), _attributes);
        _namespaces.clear();
    }

    void end(const char* name) {
        --_depth;
        _handler.end_element(qualified(name, _names[0]));
    }

    template <class F> static void guarded(void* self, F&& f) {
        auto* r = static_cast<EventReader*>(self);
        if (r->_failure) // expat may deliver a few events after a stop
            return;
        try {
            f(*r);
        } catch (...) {
            r->fail(std::current_exception());
        }
    }

    static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** attrs) {
        guarded(self, [&](EventReader& r) { r.start(name, attrs); });
    }
    static void XMLCALL on_end(void* self, const XML_Char* name) {
        guarded(self, [&](EventReader& r) { r.end(name); });
    }
    static void XMLCALL on_text(void* self, const XML_Char* s, int len) {
        if (len > 0)
            guarded(self, [&](EventReader& r) { r._handler.text(std::string_view(s, static_cast<size_t>(len))); });
    }
    static void XMLCALL on_namespace(void* self, const XML_Char* prefix, const XML_Char* uri) {
        guarded(self, [&](EventReader& r) {
            r._namespaces.emplace_back(prefix ? fmt::format("xmlns:{}", prefix) : "xmlns", uri ? uri : "");
        });
    }
    // Reached only when a document names an external DTD, which is never
    // read: an entity it might define cannot be expanded, and dropping its
    // text silently would lose content.
    static void XMLCALL on_skipped_entity(void* self, const XML_Char* name, int is_parameter) {
        if (!is_parameter)
            guarded(self, [&](EventReader& r) { r.fail(fmt::format("undefined entity &{};", name)); });
    }

    XML_Parser _parser;
    EventHandler& _handler;
    int _depth = 0;
    std::vector<std::string> _names;
    std::vector<Attribute> _attributes;
    std::vector<std::pair<std::string, std::string>> _namespaces;
    std::exception_ptr _failure;
};

// Builds the pugixml tree, one pcdata node per run of text.
class TreeBuilder : public EventHandler {
public:
    explicit TreeBuilder(pugi::xml_document& doc) : _current(doc) { doc.reset(); }

    void start_element(const char* name, const std::vector<Attribute>& attributes) override {
        flush_text();
        pugi::xml_node node = _current.append_child(name);
        if (!node)
            throw std::bad_alloc();
        for (const Attribute& a : attributes)
            if (!node.append_attribute(a.name).set_value(a.value))
                throw std::bad_alloc();
        _current = node;
    }
    void text(std::string_view piece) override { _text.append(piece); }
    void end_element(const char*) override {
        flush_text();
        _current = _current.parent();
    }

private:
    void flush_text() {
        if (_text.empty())
            return;
        if (!_current.append_child(pugi::node_pcdata).set_value(_text.c_str()))
            throw std::bad_alloc();
        _text.clear();
    }

    pugi::xml_node _current;
    std::string _text;
};

// Large texts are fed in slices: expat copies what it is given and counts in int.
constexpr size_t SLICE = 1 << 20;

} // namespace

void read_text_events(std::string_view text, EventHandler& handler) {
    auto parser = detail::make_parser();
    EventReader reader(parser.get(), handler);
    do {
        const size_t n = std::min(text.size(), SLICE);
        reader.feed(text.data(), static_cast<int>(n), n == text.size());
        text.remove_prefix(n);
    } while (!text.empty());
}

// The file goes through expat in slices: its text is never held whole.
void read_file_events(const std::string& path, EventHandler& handler) {
    InputFile file(path);
    auto parser = detail::make_parser();
    EventReader reader(parser.get(), handler);
    for (;;) {
        void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(SLICE));
        if (!buffer)
            throw std::bad_alloc();
        const size_t n = file.read(static_cast<char*>(buffer), SLICE);
        reader.feed_buffer(static_cast<int>(n), n == 0);
        if (n == 0)
            return;
    }
}

void parse_document(std::string_view text, pugi::xml_document& doc) {
    TreeBuilder builder(doc);
    read_text_events(text, builder);
}

void parse_file(const std::string& path, pugi::xml_document& doc) {
    TreeBuilder builder(doc);
    read_file_events(path, builder);
}

std::string read_file(const std::string& path) {
    InputFile file(path);
    std::string text;
    text.resize(file.size_hint() + 1);
    size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(text.size() * 2);
        const size_t n = file.read(text.data() + used, text.size() - used);
        if (n == 0)
            break;
        used += n;
    }
    text.resize(used);
    return text;
}

} // namespace xml
