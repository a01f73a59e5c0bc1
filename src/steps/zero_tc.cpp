#include "steps/zero_tc.h"

#include "base/errors.h"
#include "numeric/time_text.h"
#include "text/regex.h"
#include "text/utf8.h"
#include "xml/as_read.h"
#include "xml/atomic_file.h"
#include "xml/events.h"

#include <fmt/format.h>

#include <cstring>

namespace steps {
namespace {

const text::Regex& time_re() {
    static const text::Regex re(R"(^\s*(-?\d+)(?:/(\d+))?s\s*$)");
    return re;
}

// `\d` matches every Unicode decimal digit; the regular expression accepted valid UTF-8 only.
std::string ascii_digits(std::string_view digits) {
    std::string out;
    out.reserve(digits.size());
    for (size_t i = 0; i < digits.size();) {
        const auto cp = text::decode_utf8(digits, i);
        out += static_cast<char>('0' + text::unicode_digit_value(cp->value));
        i += cp->length;
    }
    return out;
}

constexpr size_t FLUSH_SIZE = 1 << 20;

// Which sequence is zeroed: the project's own, or (for a document without
// one) the first in document order, which may be a compound clip's.
enum class Target { ProjectSequence, FirstSequence };

// Rewrites the document while it is read, in the as-read layout: the tree of
// a large project costs several times its file size, this costs a buffer.
class Zeroing : public xml::EventHandler {
public:
    Zeroing(std::string out_path, Target target) : _out_path(std::move(out_path)), _target(target) {
        _buffer = xml::AS_READ_DECLARATION;
    }

    void start_element(const char* name, const std::vector<xml::Attribute>& attributes) override {
        ++_depth;
        _writer.start_element(name);
        const std::string_view tag(name);
        if (_project_depth == 0 && _depth > 1 && tag == "project")
            _project_depth = _depth;
        if (_sequence_depth == 0 && tag == "sequence" && is_target_depth()) {
            _sequence_depth = _depth;
            _sequence_open = true;
            for (const auto& a : attributes)
                if (std::string_view(a.name) == "tcStart")
                    _t0 = parse_time(a.value).value_or(mpq_class(0));
            return write_attributes(attributes, "tcStart", [](const char*) { return std::string("0s"); });
        }
        if (_spine_depth == 0 && _sequence_open && _depth == _sequence_depth + 1 && tag == "spine") {
            _spine_depth = _depth;
            _spine_open = true;
            // From here on there is a result: the output file is made now.
            _file.emplace(_out_path);
        } else if (_spine_open && _depth == _spine_depth + 1) {
            return write_attributes(attributes, "offset", [this](const char* value) -> std::optional<std::string> {
                const auto v = parse_time(value);
                if (!v)
                    return std::nullopt;
                ++_shifted;
                return numeric::duration_text(*v - _t0);
            });
        }
        write_attributes(attributes, nullptr, [](const char*) { return std::nullopt; });
    }

    void text(std::string_view piece) override {
        _writer.text(piece);
        flush_if_full();
    }

    void end_element(const char* name) override {
        if (_depth == _project_depth && _sequence_depth == 0)
            _project_depth = 0; // a project without a sequence: the next one counts
        if (_depth == _sequence_depth)
            _sequence_open = false;
        if (_depth == _spine_depth)
            _spine_open = false;
        --_depth;
        _writer.end_element(name);
        flush_if_full();
    }

    // Whether the document has the sequence this reading looks for.
    bool found() const { return _sequence_depth != 0; }

    // The result once the whole document has been read, or nullopt (and no
    // file) when it has no such sequence with a spine.
    std::optional<ZeroTcResult> finish() {
        if (!_file)
            return std::nullopt;
        _file->write(_buffer);
        _file->commit();
        return ZeroTcResult{_t0, _shifted};
    }

private:
    bool is_target_depth() const {
        if (_target == Target::FirstSequence)
            return _depth > 1;
        return _project_depth != 0 && _depth == _project_depth + 1;
    }

    // Writes the attributes, with the one named `changed` (if any) replaced
    // by what `rewrite` makes of its value, in its place.
    template <class Rewrite>
    void write_attributes(const std::vector<xml::Attribute>& attributes, const char* changed, Rewrite&& rewrite) {
        for (const auto& a : attributes) {
            std::optional<std::string> value;
            if (changed && std::strcmp(a.name, changed) == 0)
                value = rewrite(a.value);
            _writer.attribute(a.name, value ? *value : std::string_view(a.value));
        }
        flush_if_full();
    }

    void flush_if_full() {
        if (_file && _buffer.size() >= FLUSH_SIZE) {
            _file->write(_buffer);
            _buffer.clear();
        }
    }

    std::string _out_path;
    std::string _buffer;
    xml::AsReadWriter _writer{_buffer};
    Target _target;
    std::optional<xml::AtomicFile> _file;
    int _depth = 0;
    int _project_depth = 0; // of the first project below the root, once met
    int _sequence_depth = 0; // of the first sequence below the root, once met
    bool _sequence_open = false;
    int _spine_depth = 0; // of its first spine, once met
    bool _spine_open = false;
    mpq_class _t0 = 0;
    int _shifted = 0;
};

} // namespace

std::optional<mpq_class> parse_time(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const auto groups = time_re().search(text);
    if (!groups)
        return std::nullopt;
    const mpz_class numerator(ascii_digits(*(*groups)[1]), 10);
    const mpz_class denominator((*groups)[2] ? mpz_class(ascii_digits(*(*groups)[2]), 10) : mpz_class(1));
    if (denominator == 0)
        throw convert::ZeroDivisionError(fmt::format("time value '{}' has a zero denominator", text));
    mpq_class value(numerator, denominator);
    value.canonicalize();
    return value;
}

std::string fmt_seconds(const mpq_class& value) {
    const mpz_class magnitude = abs(value.get_num());
    // round(|v| * 1000) = floor((2 * |num| * 1000 + den) / (2 * den))
    const mpz_class millis = (magnitude * 2000 + value.get_den()) / (value.get_den() * 2);
    const mpz_class whole = millis / 1000;
    const mpz_class fraction = millis % 1000;
    return fmt::format("{}{}.{:03}", value < 0 ? "-" : "", whole.get_str(), fraction.get_ui());
}

std::optional<ZeroTcResult> zero_tc(const std::string& in_path, const std::string& out_path) {
    // A second reading only for a document without a project sequence: the
    // first one cannot know it is without one before its end.
    Zeroing project(out_path, Target::ProjectSequence);
    xml::read_file_events(in_path, project);
    if (project.found())
        return project.finish();
    Zeroing first(out_path, Target::FirstSequence);
    xml::read_file_events(in_path, first);
    return first.finish();
}

} // namespace steps
