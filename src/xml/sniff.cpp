#include "xml/sniff.h"

#include "xml/expat_parser.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <vector>

namespace xml {
namespace {

// Enough for any prolog a real project file has; detection never reads more.
constexpr size_t BLOCK = 64 * 1024;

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

// One read of up to `size` bytes; what a read may return short is retried.
std::vector<char> read_block(const std::string& path, size_t size) {
    std::vector<char> block;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return block;
    block.resize(size);
    size_t used = 0;
    while (used < size) {
        const ssize_t n = ::read(fd, block.data() + used, size - used);
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    block.resize(used);
    return block;
}

} // namespace

std::optional<std::string> read_root_tag(const std::string& path) {
    try {
        const std::vector<char> block = read_block(path, BLOCK);
        if (block.empty())
            return std::nullopt;
        auto parser = detail::make_parser();
        RootSniffer sniffer{parser.get(), std::nullopt};
        XML_SetUserData(parser.get(), &sniffer);
        XML_SetStartElementHandler(parser.get(), RootSniffer::on_start);
        // A file that fits in the block is final, so a root start tag at its
        // very end is still reported; a stop reads as an error, hence the flag.
        XML_Parse(parser.get(), block.data(), static_cast<int>(block.size()), block.size() < BLOCK);
        return sniffer.name;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace xml
