#include "xml/sniff.h"

#include "xml/expat_parser.h"
#include "xml/input_file.h"

#include <new>
#include <vector>

namespace xml {
namespace {

constexpr size_t BLOCK = 64 * 1024;
// Far more prolog than any project file has; a file that never starts an
// element is given up on here instead of being read to its end.
constexpr size_t LIMIT = 16 * 1024 * 1024;

struct RootSniffer {
    XML_Parser parser;
    std::optional<std::string> name;

    static void XMLCALL on_start(void* self, const XML_Char* tag, const XML_Char**) {
        auto* s = static_cast<RootSniffer*>(self);
        if (s->name)
            return;
        try {
            s->name.emplace(detail::local_name(tag));
        } catch (const std::bad_alloc&) {
        }
        XML_StopParser(s->parser, XML_FALSE);
    }
};

} // namespace

std::optional<std::string> read_root_tag(const std::string& path) {
    InputFile file(path, true);
    try {
        auto parser = detail::make_parser();
        RootSniffer sniffer{parser.get(), std::nullopt};
        XML_SetUserData(parser.get(), &sniffer);
        XML_SetStartElementHandler(parser.get(), RootSniffer::on_start);
        std::vector<char> block(BLOCK);
        // The end of the file is parsed as final, so a root start tag at its
        // very end is still reported; a stop reads as an error.
        for (size_t total = 0; total < LIMIT;) {
            const size_t n = file.read(block.data(), block.size());
            total += n;
            if (XML_Parse(parser.get(), block.data(), static_cast<int>(n), n == 0) != XML_STATUS_OK || n == 0)
                break;
        }
        return sniffer.name;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace xml
