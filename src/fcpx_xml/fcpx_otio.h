#pragma once
// The FCPXML writer: one object assembles one document from a timeline, or from
// a collection of timelines, clips and stacks. Resources (formats, assets,
// compound-clip media) share one id counter, r1, r2, ...; every look-up of a
// resource goes through an index that answers as a scan in document order would.
#include <gmpxx.h>
#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fcpx_xml/ffprobe.h"
#include "fcpx_xml/format_choice.h"
#include "fcpx_xml/format_info.h"
#include "otio/otio.h"

namespace fcpx_xml {

class FcpxOtio {
public:
    // Names formats through `probe`.
    FcpxOtio(const otio::SerializableObject& input, Ffprobe& probe);
    FcpxOtio(const FcpxOtio&) = delete;
    FcpxOtio& operator=(const FcpxOtio&) = delete;

    // Builds the document and returns its text. Called once.
    std::string to_xml();
    // Builds the document and hands it over. Called once (to_xml() included).
    pugi::xml_document to_document();
    // Builds the document without writing it out.
    void build();

private:
    // Where an item lies in the composition holding it: exact seconds on the
    // frame grid of the sequence being written.
    struct Span {
        mpq_class start, end;
    };
    // The storyline of one spine: its elements one after another from 0, each
    // with the start of its own timeline, which connected clips are placed in.
    struct Spine {
        struct Element {
            mpq_class offset, end, local_start;
            pugi::xml_node node;
        };
        pugi::xml_node node;
        std::vector<Element> primary;
    };

    // Writer state and look-ups (writer_state.cpp).
    std::string resource_id_generator();
    std::string library_event_name() const;
    pugi::xml_node asset_by_id(const std::string& id) const;
    pugi::xml_node media_by_name(const std::string& name) const;
    pugi::xml_node media_by_id(const std::string& id) const;
    pugi::xml_node append_resource(const char* tag);
    // The item's span in its parent, clipped by the parent's source range;
    // spans are computed once per parent.
    Span position_in_parent(const otio::Composable& item);
    // Seconds on the frame grid of the sequence being written.
    mpq_class on_sequence_grid(const mpq_class& seconds) const;
    // Time values of an item: its offset in its parent, its duration, and the
    // source start of a clip on the frame grid of its media.
    std::string item_offset(const otio::Composable& item);
    std::string item_duration(const otio::Item& item);
    std::string clip_start(const otio::Clip& clip) const;

    // Formats (formats.cpp).
    pugi::xml_node find_or_create_format_from(const otio::Composable& item);

    // Assets and browser clips (assets.cpp).
    std::string add_asset(const otio::Clip& clip, bool compound_only = false);
    pugi::xml_node create_asset_element(const otio::Clip& clip, const pugi::xml_node& format);
    pugi::xml_node create_asset_clip_element(const otio::Clip& clip, const pugi::xml_node& format,
                                              const std::string& asset_id);

    // Spine, lanes and story elements (spine.cpp).
    void stack_to_sequence(const otio::Stack& stack, bool compound_clip, pugi::xml_node parent);
    void primary_storyline(const otio::Track& track, Spine& spine, bool compound);
    void fill_spine(Spine& spine, const mpq_class& duration);
    void track_for_spine(const otio::Track& track, int lane, Spine& spine, bool compound);
    // Items of a secondary track joined by transitions, as one connected storyline.
    void connected_storyline(const std::vector<const otio::Composable*>& run, const otio::Track& track, int lane,
                              Spine& spine, bool compound);
    // A `transition` at its place on a storyline whose own time starts at `origin`;
    // `empty_is_black` where empty space on it is black or silent (the primary
    // storyline, sound).
    void element_for_transition(pugi::xml_node parent, const otio::Transition& transition, const mpq_class& origin,
                                 const mpq_class& end, bool audio, bool empty_is_black);
    // The id of the effect resource with this name and uid, created once.
    std::string effect_id_of(const char* name, const char* uid);
    const Spine::Element& find_parent_element(Spine& spine, const mpq_class& start);
    pugi::xml_node element_for_item(pugi::xml_node parent, const otio::Item& item, std::optional<int> lane,
                                     bool ref_only = false, bool compound = false);
    pugi::xml_node element_for_gap(pugi::xml_node parent, const otio::Gap& gap, const std::string& duration);
    pugi::xml_node element_for_stack(pugi::xml_node parent, const otio::Stack& stack, const std::string& duration,
                                      bool ref_only);
    pugi::xml_node add_compound_clip(const otio::Stack& stack);

    // The item's markers, in the element's own time (markers.cpp).
    void append_markers(pugi::xml_node element, const otio::Item& item);
    void append_marker(pugi::xml_node element, const otio::Marker& marker, const std::string& start);
    // A marker of something that has no element of its own (the sequence, a
    // whole track, empty space off the storyline), at `time` seconds on the
    // storyline: on the storyline element there, past the end on a gap added for it.
    void marker_on_storyline(Spine& spine, const otio::Marker& marker, const mpq_class& time);
    // The markers of an item without an element of its own that starts at
    // `holder_start` seconds on the storyline.
    void markers_on_storyline(Spine& spine, const otio::Item& holder, const mpq_class& holder_start);

    // The clip element and its adjustments (clip_element.cpp).
    pugi::xml_node element_for_clip(pugi::xml_node parent, const otio::Clip& clip, const std::string& asset_id,
                                     const std::string& duration, int lane);
    void append_conform(pugi::xml_node clip_element, const otio::Clip& clip);
    // The picture clip's FCP7 crop as a trim of its frame; one the host cannot be
    // given (its frame size unknown, or keyed) is named instead. The crop filter
    // told of, or nullptr without one.
    const otio::Effect* append_crop(pugi::xml_node clip_element, const otio::Clip& clip);
    // Names the clip's effects that reach the host in no form: those the writer
    // does not read, and an FCP7 pan of several channels off their layout.
    void record_effects_not_written(const otio::Clip& clip, bool one_channel, const otio::Effect* crop_told);
    // Whether a dropped effect is yet to be named: a copy of a nest's or a
    // track's effect is named once, for all the items or layers it covers.
    bool not_yet_told(const otio::Effect& effect);
    void record_track_effects(const otio::Track& track);
    const otio::Timeline* top_level_timeline_for_clip(const otio::Clip& clip) const;

    const otio::SerializableObject& _otio_timeline;
    pugi::xml_document _doc;
    pugi::xml_node _fcpx_xml;
    pugi::xml_node _resource_element;
    std::vector<otio::Retainer<otio::Timeline>> _timelines;
    pugi::xml_node _event_resource;
    int _resource_count = 0;

    Ffprobe& _probe;

    // Indexes: the first element, in document order, with the attribute value
    // (assets by `src` and `id`, media by `name` and `id`, browser clips by `ref`, ...).
    std::unordered_map<std::string, pugi::xml_node> _assets_by_src, _assets_by_id, _media_by_name_index,
        _media_by_id_index, _asset_clips_by_asset;
    FormatChoice _format_choice;
    std::vector<pugi::xml_node> _formats;  // by their number in _format_choice
    std::unordered_map<const otio::Stack*, const otio::Timeline*> _timeline_by_root_stack;
    std::unordered_map<const otio::Timeline*, std::optional<FrameSize>> _canvas_sizes;
    std::unordered_map<const otio::Composition*, std::unordered_map<const otio::Composable*, Span>> _child_spans;
    // The sequence being written: its model rate and its exact frame rate (0 before the first).
    double _sequence_rate = 0;
    mpq_class _grid = 0;
    std::vector<pugi::xml_node> _markers;  // in creation order
    std::unordered_map<std::string, std::string> _effect_ids;  // by uid
    std::unordered_set<int64_t> _told_copies;  // of nest and track effects named as dropped
};

} // namespace fcpx_xml
