#pragma once
// What one conversion learns for its loss report: the losses recorded while
// it ran, and what the pipeline saw of the chosen timeline and the output.
#include <pugixml.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/loss_log.h"
#include "otio/otio.h"

namespace convert {

struct ReportFacts {
    base::LossLog log;
    bool mark_losses = false;                        // put a marker where something was lost
    std::size_t read_losses = 0;                     // entries recorded while the file was read
    std::optional<std::string> timeline;             // the chosen timeline's name
    std::optional<otio::RationalTime> timeline_start;  // its timecode start, at the source rate
    std::map<base::LossKind, int> in_timeline;        // its items per kind, as read
    std::optional<std::string> output_frame_duration;  // of the project's sequence format
};

// Notes the chosen timeline: its name, its rate and start, and its items per kind.
void note_chosen_timeline(ReportFacts& facts, const otio::Timeline& timeline, int skipped);

// Whether an entry is about the chosen timeline (all are before one is chosen).
bool about_chosen(const ReportFacts& facts, const base::Loss& loss);
// The entries about the chosen timeline.
std::vector<base::Loss> chosen_losses(const ReportFacts& facts);

// The frameDuration of the format of the first project's sequence in an FCPXML file.
std::optional<std::string> sequence_frame_duration(const std::string& fcpxml_path);
// The same in a document's tree.
std::optional<std::string> sequence_frame_duration(const pugi::xml_document& fcpxml);

} // namespace convert
