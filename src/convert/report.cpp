/*
 * Turns the losses logged during a conversion into a JSON document and into short text lines for
 * one counter. Both start from chosen_losses(), which leaves out what belongs to timelines other
 * than the chosen one. The document lists one object per loss, then a summary per kind that sets
 * the losses against the counts taken from the source timeline. Places are relative to the
 * timeline's start; source_timecode() adds the start when it formats them.
 */
#include "convert/report.h"

#include <fmt/format.h>

#include <cmath>

#include "convert/console.h"
#include "convert/json.h"
#include "numeric/exact_rate.h"
#include "numeric/nearest_double.h"
#include "numeric/time_text.h"
#include "xml/serialize.h"

namespace convert {

namespace {

constexpr int REPORT_VERSION = 1;

// Names and paths may carry bytes that are not UTF-8; the document stays valid JSON.
std::string text(const std::string& value) { return console::sanitize_utf8(value); }
std::optional<std::string> text(const std::optional<std::string>& value) {
    return value ? std::optional<std::string>(text(*value)) : std::nullopt;
}

std::optional<double> source_rate(const ReportFacts& facts) {
    if (!facts.timeline_start) return std::nullopt;
    return facts.timeline_start->rate();
}

// "HH:MM:SS:FF" of a place on the chosen timeline, counted from its timecode
// start at its rate (frames rounded to the nearest); nullopt without a rate.
std::optional<std::string> source_timecode(const ReportFacts& facts, const base::SourceTime& at) {
    const auto rate = source_rate(facts);
    if (!rate || *rate <= 0) return std::nullopt;
    const double start = facts.timeline_start->value();
    // The place is rescaled to the timeline's rate before the start is added: 96 at rate 48, on a
    // 24 fps timeline starting at frame 86400, gives 86400 + 96 * 24 / 48 = 86448, shown as
    // 01:00:02:00.
    const auto frames = static_cast<long long>(std::llround(start + at.value * *rate / at.rate));
    // The fields need a whole number of frames per second, so 29.97 counts as 30 and no frame
    // numbers are dropped; the floor of 1 prevents a division by zero at rates below 0.5.
    const long long fps = std::max(1LL, static_cast<long long>(std::llround(*rate)));
    // The sign is taken off first, because / and % on a negative number would put a minus into
    // several fields: -25 at 24 fps becomes -00:00:01:01.
    const long long whole = frames < 0 ? -frames : frames;
    return fmt::format("{}{:02}:{:02}:{:02}:{:02}", frames < 0 ? "-" : "", whole / (3600 * fps),
                       whole / (60 * fps) % 60, whole / fps % 60, whole % fps);
}

// Frames per second of a "1001/30000s" frame duration.
std::optional<double> rate_of_frame_duration(const std::optional<std::string>& frame_duration) {
    const auto seconds = frame_duration ? numeric::parse_time_text(*frame_duration) : std::nullopt;
    if (!seconds || *seconds <= 0) return std::nullopt;
    return numeric::nearest_double(1 / *seconds);
}

json::Object item_object(const ReportFacts& facts, const base::Loss& loss) {
    json::Object o;
    o.add("kind", base::to_text(loss.kind)).add("name", text(loss.name)).add("track", loss.track);
    if (loss.at) {
        // `seconds` leaves out the timeline's start while `timecode` includes it, so 48 frames at
        // 24 fps give 2 seconds but may read 01:00:02:00.
        const double seconds = numeric::seconds_at_rate(loss.at->value, loss.at->rate);
        o.add("seconds", seconds).add("timecode", source_timecode(facts, *loss.at));
    } else {
        o.add_null("seconds").add_null("timecode");
    }
    if (loss.length) o.add("duration", numeric::seconds_at_rate(loss.length->value, loss.length->rate));
    else o.add_null("duration");
    o.add("what", base::to_text(loss.action)).add("why", text(loss.why));
    if (!loss.counter.empty()) o.add("counter", loss.counter);
    return o;
}

// The kinds the summary lists, each with an entry even when its counts are zero; a kind left out
// here would still appear among the items.
constexpr base::LossKind KINDS[] = {
    base::LossKind::clip,        base::LossKind::generator,       base::LossKind::transition,
    base::LossKind::marker,      base::LossKind::effect,          base::LossKind::speed_change,
    base::LossKind::nested_sequence, base::LossKind::timeline,    base::LossKind::track,
};

// Per kind: how many the chosen timeline held (and the reader dropped before
// it was built), how many arrived, how many did not, how many arrived changed.
json::Object summary_object(const ReportFacts& facts, const std::vector<base::Loss>& losses) {
    std::map<base::LossKind, int> missing, changed, dropped_in_reading;
    for (const base::Loss& loss : losses) ++(base::is_missing(loss.action) ? missing : changed)[loss.kind];
    const auto& all = facts.log.losses();
    // `read_losses` is a position in the unfiltered log, so the scan runs over that log and
    // filters here. What the reader dropped never reached the timeline, so `in_timeline` does not
    // count it.
    for (std::size_t i = 0; i < facts.read_losses && i < all.size(); ++i)
        if (base::is_missing(all[i].action) && about_chosen(facts, all[i]))
            ++dropped_in_reading[all[i].kind];
    json::Object summary;
    for (base::LossKind kind : KINDS) {
        const auto count = [](const std::map<base::LossKind, int>& m, base::LossKind k) {
            const auto found = m.find(k);
            return found == m.end() ? 0 : found->second;
        };
        // With 10 clips in the timeline, 2 dropped while reading and 1 dropped later, `in_source`
        // is 10 + 2 = 12, `missing` is 3 and `arrived` is 9. A changed item also counts as
        // arrived.
        const int in_source = count(facts.in_timeline, kind) + count(dropped_in_reading, kind);
        const int not_arrived = count(missing, kind);
        json::Object o;
        o.add("in_source", in_source)
            .add("arrived", std::max(0, in_source - not_arrived))
            .add("missing", not_arrived)
            .add("changed", count(changed, kind));
        summary.add(base::to_text(kind), o);
    }
    return summary;
}

std::string report_document(const ReportFacts& facts, const ReportOutcome& outcome) {
    const std::vector<base::Loss> losses = chosen_losses(facts);
    std::vector<std::string> skipped;
    std::vector<json::Object> items;
    for (const base::Loss& loss : losses) {
        if (loss.kind == base::LossKind::timeline && loss.action == base::LossAction::skipped)
            skipped.push_back(text(loss.name));
        items.push_back(item_object(facts, loss));
    }
    const auto output_rate = rate_of_frame_duration(facts.output_frame_duration);
    json::Object o;
    o.add("report_version", REPORT_VERSION)
        .add("input", text(outcome.input))
        .add("input_type", outcome.input_type)
        .add("output", text(outcome.output))
        .add("success", outcome.success)
        .add("error_code", outcome.error_code)
        .add("message", text(outcome.message))
        .add("timeline", text(facts.timeline))
        .add("skipped_timelines", skipped);
    if (const auto rate = source_rate(facts)) o.add("source_rate", *rate);
    else o.add_null("source_rate");
    if (output_rate) o.add("output_rate", *output_rate);
    else o.add_null("output_rate");
    o.add("output_frame_duration", facts.output_frame_duration).add("items", items).add("summary", summary_object(facts, losses));
    return o.str() + "\n";
}

} // namespace

// The whole document is built before the file is touched, so a failure while building leaves an
// earlier report as it was.
void write_report(const std::string& path, const ReportFacts& facts, const ReportOutcome& outcome) {
    xml::write_file_atomically(path, report_document(facts, outcome));
}

std::vector<std::string> counted_items(const ReportFacts& facts, const std::string& counter, std::size_t shown) {
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (const base::Loss& loss : chosen_losses(facts)) {
        if (loss.counter != counter) continue;
        // Counting goes on past the limit so that the last line can tell the rest: 5 matches with
        // `shown` at 3 give three lines and "... and 2 more".
        if (++total > shown) continue;
        std::string line = fmt::format("{} '{}'", base::to_text(loss.kind), loss.name);
        if (!loss.track.empty()) line += " on " + loss.track;
        if (const auto tc = loss.at ? source_timecode(facts, *loss.at) : std::nullopt) line += " at " + *tc;
        lines.push_back(std::move(line));
    }
    if (total > shown) lines.push_back(fmt::format("... and {} more, see --report", total - shown));
    return lines;
}

} // namespace convert
