/*
 * Reads a local media file's channel counts or picture sizes through the FFmpeg libraries and
 * returns them as the text ffprobe would print. `load` resolves the libraries once per process and
 * gives null where they cannot be used. `probe` then opens the file, analyses its streams, tries
 * the decoders and only then formats the text, so a failure at an earlier step yields an empty
 * string. The table of function pointers is shared by all the helpers, while the format context
 * belongs to a single `probe` call.
 */
#include "fcpx_xml/avformat_probe.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fcpx_xml/ffprobe.h"

namespace fcpx_xml {

// The library functions a probe uses, looked up at load time so that the
// program starts, and converts documents without media, without them.
struct AvformatProbe::Api {
    // `decltype` takes the pointer type from the header without evaluating the name, so calls are
    // type-checked yet the program needs no link to the library.
    decltype(&::avformat_alloc_context) alloc_context;
    decltype(&::avformat_open_input) open_input;
    decltype(&::avformat_find_stream_info) find_stream_info;
    decltype(&::avformat_close_input) close_input;
    decltype(&::avformat_match_stream_specifier) match_stream_specifier;
    decltype(&::avcodec_find_decoder) find_decoder;
    decltype(&::avcodec_alloc_context3) alloc_decoder;
    decltype(&::avcodec_parameters_to_context) parameters_to_context;
    decltype(&::avcodec_open2) open_decoder;
    decltype(&::avcodec_free_context) free_decoder;
    decltype(&::av_dict_set) dict_set;
    decltype(&::av_dict_free) dict_free;
    decltype(&::av_log_set_level) log_set_level;
    decltype(&::av_log) log;
    decltype(&::av_strerror) strerror;
};

namespace {

using Clock = std::chrono::steady_clock;

// A library of the major version the headers describe, whose layout they give.
void* open_library(const char* name, int major, const char* version_symbol) {
    const std::string soname = std::string(name) + ".so." + std::to_string(major);
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    // The library reports its version as one integer with the major number above bit 16. Struct
    // fields are read directly here, so a library with another major could place them at other
    // offsets.
    const auto version = reinterpret_cast<unsigned (*)()>(::dlsym(handle, version_symbol));
    if (!version || static_cast<int>(version() >> 16) != major) return nullptr;
    return handle;
}

// `Function` is deduced from the field passed in, which gives the untyped symbol address that
// field's own signature.
template <typename Function>
bool find(void* handle, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, symbol));
    return function != nullptr;
}

std::unique_ptr<AvformatProbe::Api> load_api() {
    void* util = open_library("libavutil", LIBAVUTIL_VERSION_MAJOR, "avutil_version");
    void* codec = open_library("libavcodec", LIBAVCODEC_VERSION_MAJOR, "avcodec_version");
    void* format = open_library("libavformat", LIBAVFORMAT_VERSION_MAJOR, "avformat_version");
    if (!util || !codec || !format) return nullptr;  // the handles stay open: the program ends soon
    auto api = std::make_unique<AvformatProbe::Api>();
    // The chain stops at the first missing symbol and the whole table is then dropped, so callers
    // need not check single pointers.
    const bool found = find(format, "avformat_alloc_context", api->alloc_context) &&
                       find(format, "avformat_open_input", api->open_input) &&
                       find(format, "avformat_find_stream_info", api->find_stream_info) &&
                       find(format, "avformat_close_input", api->close_input) &&
                       find(format, "avformat_match_stream_specifier", api->match_stream_specifier) &&
                       find(codec, "avcodec_find_decoder", api->find_decoder) &&
                       find(codec, "avcodec_alloc_context3", api->alloc_decoder) &&
                       find(codec, "avcodec_parameters_to_context", api->parameters_to_context) &&
                       find(codec, "avcodec_open2", api->open_decoder) &&
                       find(codec, "avcodec_free_context", api->free_decoder) &&
                       find(util, "av_dict_set", api->dict_set) && find(util, "av_dict_free", api->dict_free) &&
                       find(util, "av_log_set_level", api->log_set_level) && find(util, "av_log", api->log) &&
                       find(util, "av_strerror", api->strerror);
    if (!found) return nullptr;
    api->log_set_level(AV_LOG_ERROR);  // as `-v error`
    return api;
}

// FFmpeg polls this during blocking work; a nonzero result makes it give up with an error.
int past_deadline(void* deadline) { return Clock::now() >= *static_cast<const Clock::time_point*>(deadline); }

// ffprobe's report of a failed open or stream analysis.
void report(const AvformatProbe::Api& api, const std::string& url, int error) {
    char text[128];
    // A negative result means FFmpeg has no text of its own for the code, so it is turned back
    // into an errno value for the C library to describe.
    if (api.strerror(error, text, sizeof text) < 0) std::snprintf(text, sizeof text, "%s", std::strerror(AVUNERROR(error)));
    api.log(nullptr, AV_LOG_ERROR, "%s: %s\n", url.c_str(), text);
}

// ffprobe opens a decoder for every stream it knows one for, and fails when
// any of them does not open.
bool decoders_open(const AvformatProbe::Api& api, const AVFormatContext& context) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        if (stream.codecpar->codec_id == AV_CODEC_ID_PROBE) continue;
        const AVCodec* codec = api.find_decoder(stream.codecpar->codec_id);
        // A stream without a known decoder is passed over and does not fail the file.
        if (!codec) continue;
        AVCodecContext* decoder = api.alloc_decoder(codec);
        bool opened = decoder && api.parameters_to_context(decoder, stream.codecpar) >= 0;
        if (opened) {
            // Decoders take packet times in the stream's units, so this is set before opening.
            decoder->pkt_timebase = stream.time_base;
            opened = api.open_decoder(decoder, codec, nullptr) >= 0;
        }
        // Runs on success and failure alike, before the return below; a null decoder is accepted.
        api.free_decoder(&decoder);
        if (!opened) return false;
    }
    return true;
}

// One selected stream as ffprobe's csv writer prints it: the entries, then,
// for side data, an empty field and one empty line per entry, then the line's end.
std::string stream_text(const AVStream& stream, ProbeQuery query) {
    const AVCodecParameters& codec = *stream.codecpar;
    const bool channels = query == ProbeQuery::audio_channels;
    std::string text = channels ? std::to_string(codec.ch_layout.nb_channels)
                                : std::to_string(codec.width) + "x" + std::to_string(codec.height);
    // Two channels give "2\n", and with one side data entry "2,\n\n". A 1920 by 1080 picture with
    // two entries gives "1920x1080x\n\n\n".
    if (stream.nb_side_data > 0)
        text.append(channels ? "," : "x").append(static_cast<std::size_t>(stream.nb_side_data), '\n');
    return text.append("\n");
}

// The text ffprobe prints: the "stream" entries select the streams of every
// program too, which come first, each program ending with a line of its own.
std::string output_text(const AvformatProbe::Api& api, AVFormatContext& context, ProbeQuery query) {
    std::vector<bool> selected(context.nb_streams);
    // A negative result is an error and counts as not selected, like 0.
    for (unsigned i = 0; i < context.nb_streams; ++i)
        selected[i] = api.match_stream_specifier(&context, context.streams[i], stream_specifier(query)) > 0;
    std::string text;
    // A stream that belongs to a program is printed again in the list below: one stereo stream in
    // one program gives "2\n\n2\n", without a program just "2\n".
    for (unsigned p = 0; p < context.nb_programs; ++p) {
        const AVProgram* program = context.programs[p];
        if (!program) continue;
        for (unsigned i = 0; i < program->nb_stream_indexes; ++i)
            if (const unsigned index = program->stream_index[i]; index < context.nb_streams && selected[index])
                text += stream_text(*context.streams[index], query);
        text += "\n";
    }
    for (unsigned i = 0; i < context.nb_streams; ++i)
        if (selected[i]) text += stream_text(*context.streams[i], query);
    return text;
}

} // namespace

// The result, null included, is kept for the life of the process, so a failed load is not retried.
// The caller must not delete the pointer. `api` is declared first because `probe` refers to it.
const AvformatProbe* AvformatProbe::load() {
    static const std::unique_ptr<const Api> api = load_api();
    static const std::unique_ptr<const AvformatProbe> probe(api ? new AvformatProbe(*api) : nullptr);
    return probe.get();
}

std::string AvformatProbe::probe(const std::string& path, Clock::time_point deadline, ProbeQuery query) const {
    const Api& api = _api;
    AVFormatContext* context = api.alloc_context();
    if (!context) return {};
    // Set before opening so that the deadline covers that step too. The pointer is to this call's
    // own parameter, which outlives the context closed below.
    context->interrupt_callback = {past_deadline, &deadline};
    AVDictionary* options = nullptr;
    api.dict_set(&options, "scan_all_pmts", "1", 0);
    // Restricts FFmpeg to local files, also where the opened media refers to others.
    api.dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = local_file_name(path);
    int error = api.open_input(&context, url.c_str(), nullptr, &options);  // frees the context on failure
    // Opening leaves the options it did not use in the dictionary, so it is freed whatever the
    // outcome.
    api.dict_free(&options);
    if (error >= 0) error = api.find_stream_info(context, nullptr);
    std::string text;
    if (error < 0) {
        // Past the deadline the error probably just reflects the interruption, so it is not
        // logged.
        if (Clock::now() < deadline) report(api, url, error);
    } else if (decoders_open(api, *context)) {
        text = output_text(api, *context, query);
    }
    // After a failed open `context` is null and this does nothing; after a failed analysis it
    // still has to close the file.
    api.close_input(&context);
    return text;
}

} // namespace fcpx_xml
