#pragma once
// The FCPXML writer: one object assembles one document from a timeline, or from
// a collection of timelines, clips and stacks. Resources (formats, assets,
// compound-clip media) share one id counter, r1, r2, ...; every look-up of a
// resource goes through an index that answers as a scan in document order would.
#include <pugixml.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fcpx_xml/cover_index.h"
#include "fcpx_xml/ffprobe.h"
#include "fcpx_xml/format_info.h"
#include "otio/otio.h"

namespace fcpx_xml {

// A format that wanted a name while its name was still empty, and the media
// file that naming it would probe (none when there is nothing to probe).
struct FormatNameRequest {
    std::string format_id;
    std::optional<std::string> path;
};

class FcpxOtio {
public:
    // Names formats through `probe`. With `name_requests`, the writer probes
    // nothing: it records every name request there and leaves names empty.
    FcpxOtio(const otio::SerializableObject& input, Ffprobe& probe,
             std::vector<FormatNameRequest>* name_requests = nullptr);
    FcpxOtio(const FcpxOtio&) = delete;
    FcpxOtio& operator=(const FcpxOtio&) = delete;

    // Builds the document and returns its text. Called once.
    std::string to_xml();
    // Builds the document without writing it out.
    void build();

private:
    // The primary storyline of one spine, for the connected-clip search.
    struct Spine {
        pugi::xml_node node;
        std::vector<pugi::xml_node> primary;  // lane 0 elements, in order
        struct Cover {
            std::size_t built_from = SIZE_MAX;  // primary.size() when built
            CoverIndex index;
            std::exception_ptr failure;  // the integer-rate failure of the first unreadable element
        };
        std::unordered_map<std::string, Cover> covers;  // by the default (gap) format id
    };

    // Writer state and look-ups (writer_state.cpp).
    std::string _resource_id_generator();
    std::string _event_name() const;
    pugi::xml_node _asset_by_id(const std::string& id) const;
    pugi::xml_node _media_by_name(const std::string& name) const;
    pugi::xml_node _media_by_id(const std::string& id) const;
    pugi::xml_node _format_by_id(const std::string& id) const;
    pugi::xml_node _append_resource(const char* tag);
    // The item's range in its parent, clipped by the parent's source range;
    // ranges are computed once per parent.
    otio::TimeRange _trimmed_range_in_parent(const otio::Composable& item);

    // Formats (formats.cpp).
    pugi::xml_node _find_or_create_format_from(const otio::Composable& item);
    pugi::xml_node _new_format(const std::string& frame_duration, const otio::Composable& item);
    // The format name of the item, or a recorded request for it.
    std::string _format_name_for(const otio::Composable& item, const pugi::xml_node& format);

    // Assets and browser clips (assets.cpp).
    std::string _add_asset(const otio::Clip& clip, bool compound_only = false);
    pugi::xml_node _create_asset_element(const otio::Clip& clip, const pugi::xml_node& format);
    pugi::xml_node _create_asset_clip_element(const otio::Clip& clip, const pugi::xml_node& format,
                                              const std::string& asset_id);

    // Spine, lanes and story elements (spine.cpp).
    void _stack_to_sequence(const otio::Stack& stack, bool compound_clip, pugi::xml_node parent);
    void _track_for_spine(const otio::Track& track, int lane, Spine& spine, bool compound);
    pugi::xml_node _find_parent_element(Spine& spine, otio::RationalTime start, const std::string& format_id);
    otio::RationalTime _offset_based_on_parent(const pugi::xml_node& element, const pugi::xml_node& parent,
                                               const std::string& format_id) const;
    int _frame_rate_from_element(const pugi::xml_node& element, const std::string& default_format_id) const;
    pugi::xml_node _element_for_item(pugi::xml_node parent, const otio::Item& item, std::optional<int> lane,
                                     bool ref_only = false, bool compound = false);
    pugi::xml_node _element_for_gap(pugi::xml_node parent, const otio::Gap& gap, const std::string& duration);
    pugi::xml_node _element_for_stack(pugi::xml_node parent, const otio::Stack& stack, const std::string& duration,
                                      bool ref_only);
    pugi::xml_node _add_compound_clip(const otio::Stack& stack);

    // The item's markers, in the element's own time (markers.cpp).
    void _append_markers(pugi::xml_node element, const otio::Item& item);

    // The clip element and its adjustments (clip_element.cpp).
    pugi::xml_node _element_for_clip(pugi::xml_node parent, const otio::Clip& clip, const std::string& asset_id,
                                     const std::string& duration, int lane);
    void _append_conform(pugi::xml_node clip_element, const otio::Clip& clip);
    const otio::Timeline* _top_level_timeline_for_clip(const otio::Clip& clip) const;

    const otio::SerializableObject& _otio_timeline;
    pugi::xml_document _doc;
    pugi::xml_node _fcpx_xml;
    pugi::xml_node _resource_element;
    std::vector<otio::Retainer<otio::Timeline>> _timelines;
    pugi::xml_node _event_resource;
    int _resource_count = 0;

    Ffprobe& _probe;
    std::vector<FormatNameRequest>* _name_requests;

    // Indexes: the first element, in document order, with the attribute value
    // (assets by `src` and `id`, media by `name` and `id`, browser clips by `ref`, ...).
    std::unordered_map<std::string, pugi::xml_node> _assets_by_src, _assets_by_id, _media_by_name_index,
        _media_by_id_index, _asset_clips_by_asset, _formats_by_id, _formats_by_frame_duration, _formats_by_key;
    std::unordered_map<const otio::Stack*, const otio::Timeline*> _timeline_by_root_stack;
    std::unordered_map<const otio::Timeline*, std::optional<FrameSize>> _canvas_sizes;
    std::unordered_map<const otio::Composition*, std::map<const otio::Composable*, otio::TimeRange>> _child_ranges;
    std::vector<pugi::xml_node> _markers;  // in creation order
};

} // namespace fcpx_xml
