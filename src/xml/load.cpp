#include "xml/load.h"

#include "convert/errors.h"
#include "xml/expat_parser.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace xml {
namespace {

using detail::NS_SEP;

// Builds the pugixml tree from expat's events. Nothing may unwind through
// expat's C frames, so a failure stops the parser and is rethrown afterwards.
class TreeBuilder {
public:
    TreeBuilder(XML_Parser parser, pugi::xml_document& doc) : _parser(parser), _current(doc) {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, on_start, on_end);
        XML_SetCharacterDataHandler(parser, on_text);
        XML_SetStartNamespaceDeclHandler(parser, on_namespace);
        XML_SetSkippedEntityHandler(parser, on_skipped_entity);
    }

    // Feeds one piece; throws convert::XmlSyntaxError on the first fault.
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

    // "prefix:local" as written, from expat's "uri SEP local [SEP prefix]".
    const char* qualified(const char* name) {
        const char* sep = std::strchr(name, NS_SEP);
        if (!sep)
            return name;
        const char* local = sep + 1;
        const char* sep2 = std::strchr(local, NS_SEP);
        if (!sep2)
            return local;
        _name.assign(sep2 + 1).append(1, ':').append(local, sep2);
        return _name.c_str();
    }

    void flush_text() {
        if (_text.empty())
            return;
        if (!_current.append_child(pugi::node_pcdata).set_value(_text.c_str()))
            throw std::bad_alloc();
        _text.clear();
    }

    void start(const char* name, const char** attrs) {
        flush_text();
        if (++_depth > MAX_DEPTH)
            return fail(fmt::format("document nesting is deeper than {} levels", MAX_DEPTH));
        pugi::xml_node node = _current.append_child(qualified(name));
        if (!node)
            throw std::bad_alloc();
        // Namespace declarations come first, as they are announced before the
        // element; attributes defaulted by an internal DTD subset are not kept.
        for (const auto& [attr, uri] : _namespaces)
            if (!node.append_attribute(attr.c_str()).set_value(uri.c_str()))
                throw std::bad_alloc();
        _namespaces.clear();
        const int specified = XML_GetSpecifiedAttributeCount(_parser);
        for (int i = 0; i < specified; i += 2)
            if (!node.append_attribute(qualified(attrs[i])).set_value(attrs[i + 1]))
                throw std::bad_alloc();
        _current = node;
    }

    void end() {
        flush_text();
        --_depth;
        _current = _current.parent();
    }

    template <class F> static void guarded(void* self, F&& f) {
        auto* b = static_cast<TreeBuilder*>(self);
        if (b->_failure) // expat may deliver a few events after a stop
            return;
        try {
            f(*b);
        } catch (...) {
            b->fail(std::current_exception());
        }
    }

    static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** attrs) {
        guarded(self, [&](TreeBuilder& b) { b.start(name, attrs); });
    }
    static void XMLCALL on_end(void* self, const XML_Char*) {
        guarded(self, [](TreeBuilder& b) { b.end(); });
    }
    static void XMLCALL on_text(void* self, const XML_Char* s, int len) {
        guarded(self, [&](TreeBuilder& b) { b._text.append(s, static_cast<size_t>(len)); });
    }
    static void XMLCALL on_namespace(void* self, const XML_Char* prefix, const XML_Char* uri) {
        guarded(self, [&](TreeBuilder& b) {
            b._namespaces.emplace_back(prefix ? fmt::format("xmlns:{}", prefix) : "xmlns", uri ? uri : "");
        });
    }
    // Reached only when a document names an external DTD that is not read:
    // an entity it might define cannot be expanded, and dropping its text
    // silently would lose content.
    static void XMLCALL on_skipped_entity(void* self, const XML_Char* name, int is_parameter) {
        if (is_parameter)
            return;
        guarded(self, [&](TreeBuilder& b) {
            b.fail(fmt::format("undefined entity &{};", name));
        });
    }

    XML_Parser _parser;
    pugi::xml_node _current;
    int _depth = 0;
    std::string _text;
    std::string _name;
    std::vector<std::pair<std::string, std::string>> _namespaces;
    std::exception_ptr _failure;
};

// Large pieces are fed in slices: expat copies what it is given and counts in int.
constexpr size_t SLICE = 1 << 20;

[[noreturn]] void throw_os_error(const std::string& path) {
    const int error_number = errno;
    throw convert::FileSystemError(
        fmt::format("[Errno {}] {}: '{}'", error_number, std::strerror(error_number), path), error_number);
}

class File {
public:
    explicit File(const std::string& path) : _path(path), _fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (_fd < 0)
            throw_os_error(path);
        struct stat st {};
        if (::fstat(_fd, &st) != 0)
            throw_os_error(path);
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            throw_os_error(path);
        }
        _size = static_cast<size_t>(st.st_size);
    }
    ~File() { ::close(_fd); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    size_t size_hint() const { return _size; }

    // Up to `size` bytes; 0 at the end of the file.
    size_t read(char* out, size_t size) {
        for (;;) {
            const ssize_t n = ::read(_fd, out, size);
            if (n >= 0)
                return static_cast<size_t>(n);
            if (errno != EINTR)
                throw_os_error(_path);
        }
    }

private:
    std::string _path;
    int _fd;
    size_t _size = 0;
};

} // namespace

void parse_document(std::string_view text, pugi::xml_document& doc) {
    doc.reset();
    auto parser = detail::make_parser();
    TreeBuilder builder(parser.get(), doc);
    do {
        const size_t n = std::min(text.size(), SLICE);
        builder.feed(text.data(), static_cast<int>(n), n == text.size());
        text.remove_prefix(n);
    } while (!text.empty());
}

std::string read_file(const std::string& path) {
    File file(path);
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

// Streams the file through expat without holding its text: memory is the tree.
void parse_file(const std::string& path, pugi::xml_document& doc) {
    File file(path);
    doc.reset();
    auto parser = detail::make_parser();
    TreeBuilder builder(parser.get(), doc);
    for (;;) {
        void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(SLICE));
        if (!buffer)
            throw std::bad_alloc();
        const size_t n = file.read(static_cast<char*>(buffer), SLICE);
        builder.feed_buffer(static_cast<int>(n), n == 0);
        if (n == 0)
            break;
    }
}

} // namespace xml
