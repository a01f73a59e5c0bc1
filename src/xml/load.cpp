#include "xml/load.h"

#include "base/errors.h"
#include "xml/events.h"
#include "xml/expat_parser.h"
#include "xml/input_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include <strings.h>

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

    // Also stops, without failing, at the first construct that pugixml's own
    // parser would read into another tree than TreeBuilder builds: comments,
    // processing instructions and CDATA sections (which split or drop text
    // there), namespace declarations (which come first here), a document type
    // with an internal subset (entities, defaulted attributes) and any
    // encoding but UTF-8.
    void watch_for_detours() {
        _watching = true;
        XML_SetCommentHandler(_parser, [](void* self, const XML_Char*) { static_cast<EventReader*>(self)->detour(); });
        XML_SetProcessingInstructionHandler(
            _parser, [](void* self, const XML_Char*, const XML_Char*) { static_cast<EventReader*>(self)->detour(); });
        XML_SetStartCdataSectionHandler(_parser, [](void* self) { static_cast<EventReader*>(self)->detour(); });
        XML_SetStartDoctypeDeclHandler(_parser, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                                   int has_internal_subset) {
            if (has_internal_subset)
                static_cast<EventReader*>(self)->detour();
        });
        XML_SetXmlDeclHandler(_parser, [](void* self, const XML_Char*, const XML_Char* encoding, int) {
            if (encoding && strcasecmp(encoding, "UTF-8") != 0)
                static_cast<EventReader*>(self)->detour();
        });
    }
    bool took_detour() const { return _detour; }

    // Feeds one piece; throws on the first fault.
    void feed(const char* data, int size, bool last) { check(XML_Parse(_parser, data, size, last)); }
    void feed_buffer(int size, bool last) { check(XML_ParseBuffer(_parser, size, last)); }

private:
    void check(XML_Status status) {
        if (_failure)
            std::rethrow_exception(_failure);
        if (_detour)
            return;
        if (status != XML_STATUS_OK)
            throw convert::XmlSyntaxError(detail::error_message(_parser));
    }

    void detour() {
        if (!_detour && !_failure)
            XML_StopParser(_parser, XML_FALSE);
        _detour = true;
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
        if (r->_failure || r->_detour) // expat may deliver a few events after a stop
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
            if (r._watching)
                return r.detour();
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
    bool _watching = false;
    bool _detour = false;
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

namespace {

// A buffer from pugixml's allocator, which a document can take over.
struct PugiFree {
    void operator()(char* p) const { pugi::get_memory_deallocation_function()(p); }
};
using PugiBuffer = std::unique_ptr<char, PugiFree>;

PugiBuffer pugi_buffer(size_t size) {
    PugiBuffer buffer(static_cast<char*>(pugi::get_memory_allocation_function()(std::max<size_t>(size, 1))));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

// Checks without building anything.
class NoTree : public EventHandler {
public:
    void start_element(const char*, const std::vector<Attribute>&) override {}
    void text(std::string_view) override {}
    void end_element(const char*) override {}
};

// UTF-16 and other encodings expat detects from the first bytes.
bool starts_as_utf8(std::string_view text) {
    const std::string_view head = text.substr(0, 4);
    return head.find('\0') == std::string_view::npos && !head.starts_with("\xFE\xFF") && !head.starts_with("\xFF\xFE");
}

// Flags under which pugixml's parser reads a document that expat accepted, and
// that took no detour, into TreeBuilder's tree with each element's first run of
// text as its own value.
constexpr unsigned COMPACT_PARSE = pugi::parse_embed_pcdata | pugi::parse_eol | pugi::parse_escapes |
                                   pugi::parse_wconv_attribute | pugi::parse_ws_pcdata;

// The document in `buffer` (`size` bytes) into `doc`, which takes the buffer over.
void parse_compact(PugiBuffer buffer, size_t size, pugi::xml_document& doc) {
    const std::string_view text(buffer.get(), size);
    bool plain = starts_as_utf8(text);
    if (plain) {
        NoTree nothing;
        auto parser = detail::make_parser();
        EventReader reader(parser.get(), nothing);
        reader.watch_for_detours();
        std::string_view rest = text;
        do {
            const size_t n = std::min(rest.size(), SLICE);
            reader.feed(rest.data(), static_cast<int>(n), n == rest.size());
            rest.remove_prefix(n);
        } while (!rest.empty() && !reader.took_detour());
        plain = !reader.took_detour();
    }
    if (!plain)
        return parse_document(text, doc);
    doc.reset();
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace_own(buffer.release(), size, COMPACT_PARSE, pugi::encoding_utf8);
    // expat has accepted the text: pugixml, more lenient, refusing it would be a fault here.
    if (!parsed)
        throw std::logic_error(fmt::format("XML accepted by expat but not by pugixml: {} at byte {}",
                                           parsed.description(), parsed.offset));
}

// A growing pugixml buffer, with the part of std::string's interface read_whole uses.
struct PugiText {
    PugiBuffer buffer;
    size_t capacity = 0;

    char* data() { return buffer.get(); }
    size_t size() const { return capacity; }
    void resize(size_t n) {
        PugiBuffer larger = pugi_buffer(n);
        if (buffer)
            std::memcpy(larger.get(), buffer.get(), std::min(n, capacity));
        buffer = std::move(larger);
        capacity = n;
    }
};

// Reads the whole file into `text`, which may end up larger; returns the size read.
template <class Text> size_t read_whole(const std::string& path, Text& text) {
    InputFile file(path);
    text.resize(file.size_hint() + 1);
    size_t used = 0;
    for (;;) {
        if (used == text.size()) // the file grew since it was opened
            text.resize(text.size() * 2);
        const size_t n = file.read(text.data() + used, text.size() - used);
        if (n == 0)
            return used;
        used += n;
    }
}

} // namespace

void parse_document(std::string_view text, pugi::xml_document& doc) {
    TreeBuilder builder(doc);
    read_text_events(text, builder);
}

void parse_file(const std::string& path, pugi::xml_document& doc) {
    TreeBuilder builder(doc);
    read_file_events(path, builder);
}

void parse_document_compact(std::string_view text, pugi::xml_document& doc) {
    PugiBuffer buffer = pugi_buffer(text.size());
    if (!text.empty())
        std::memcpy(buffer.get(), text.data(), text.size());
    parse_compact(std::move(buffer), text.size(), doc);
}

void parse_file_compact(const std::string& path, pugi::xml_document& doc) {
    PugiText text;
    const size_t size = read_whole(path, text);
    parse_compact(std::move(text.buffer), size, doc);
}

std::string read_file(const std::string& path) {
    std::string text;
    text.resize(read_whole(path, text));
    return text;
}

} // namespace xml
