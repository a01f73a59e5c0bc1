#include "xml/expat_parser.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <new>
#include <strings.h>

namespace xml::detail {
namespace {

// windows-1252 is Latin-1 except in 0x80..0x9F; -1 marks its five unused bytes.
constexpr std::array<int, 32> CP1252_HIGH = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,
    -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178,
};

int XMLCALL unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (strcasecmp(name, "windows-1252") != 0 && strcasecmp(name, "cp1252") != 0)
        return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i)
        info->map[i] = (i >= 0x80 && i < 0xA0) ? CP1252_HIGH[i - 0x80] : i;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// Refuses every external entity (and so any external DTD): the document's
// own text is all we read.
int XMLCALL refuse_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
    return XML_STATUS_ERROR;
}

} // namespace

ParserPtr make_parser() {
    ParserPtr parser(XML_ParserCreateNS(nullptr, NS_SEP));
    if (!parser)
        throw std::bad_alloc();
    XML_Parser p = parser.get();
    XML_SetReturnNSTriplet(p, XML_TRUE);
    XML_SetUnknownEncodingHandler(p, unknown_encoding, nullptr);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(p, refuse_external_entity);
    // Entity expansion may not outgrow the document by more than 100 times
    // once it passes 8 MiB: a "billion laughs" document fails in milliseconds.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, 100.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(p, 8ULL << 20);
    return parser;
}

std::string position(XML_Parser p) {
    return fmt::format("line {}, column {}", XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p) + 1);
}

std::string error_message(XML_Parser p) {
    return fmt::format("{}: {}", XML_ErrorString(XML_GetErrorCode(p)), position(p));
}

std::string_view local_name(const char* name) {
    std::string_view n(name);
    const auto first = n.find(NS_SEP);
    if (first == std::string_view::npos)
        return n;
    n.remove_prefix(first + 1);
    return n.substr(0, n.find(NS_SEP));
}

} // namespace xml::detail
