#pragma once
// The walk over an FCP7 document: sequences, stacks, tracks and their items.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fcp_xml/context.h"
#include "fcp_xml/metadata.h"
#include "otio/otio.h"

namespace fcp_xml {

using otio::Retainer;
using opentime::TimeRange;

class FCP7XMLParser {
public:
    explicit FCP7XMLParser(Element root);

    // The element that stands for `e`: FCP7 writes an element in full once and
    // repeats it elsewhere as a bare element carrying only its `id`.
    Element derefed_element(Element e);
    // Calls `consume` with each `tag` child of `e`, dereferenced as it is reached.
    template <class F> void derefed_iterfind(Element e, const char* tag, F&& consume) {
        for (Element c = e.child(tag); c; c = c.next_sibling(tag)) consume(derefed_element(c));
    }

    std::vector<Retainer<otio::Timeline>> top_level_sequences();
    Retainer<otio::Timeline> timeline_for_sequence(Element sequence, const Context& context);
    Retainer<otio::Stack> stack_for_element(Element e, const Context& context);
    // The track, followed by the overlap layers its overlapping items need.
    std::vector<Retainer<otio::Track>> track_for_element(Element track, const std::string& kind,
                                                         const Context& context);

    std::pair<Retainer<otio::Composable>, TimeRange> item_and_timing_for_element(Element item, Element head_transition,
                                                                                 Element tail_transition,
                                                                                 const Context& track_context);
    Retainer<otio::Item> clip_for_element(Element clip_item, TimeRange item_range, RationalTime start_offset,
                                          const Context& track_context);
    Retainer<otio::MediaReference> media_reference_for_file_element(Element file, const Context& clip_context);
    Retainer<otio::GeneratorReference> media_reference_for_effect_element(Element effect);
    // With `shared`, the effect's map takes the maps of nested elements from there.
    static Retainer<otio::Effect> effect_from_filter_element(Element filter, SubtreeMaps* shared = nullptr);
    Retainer<otio::Transition> transition_for_element(Element transition_item, const Context& track_context);

    // What the read replaced or could not carry, in the editor's words.
    const std::vector<std::string>& warnings() const { return _warnings; }

private:
    struct PlacedSound;
    struct FileSounds;

    Retainer<otio::Stack> base_stack(Element e, const Context& context);
    // How the clip item, of a nest on an audio track, stands to the uses of that
    // nest seen before on other tracks in the same read of a sequence.
    enum class NestSound {
        own,     // a sound of its own
        repeat,  // the same place and media time as one before: the same sound again
        inside,  // trimmed within one before and in sync with it: its sound plays there already
    };
    NestSound placed_nest_sound(Element clip_item, Element nested, TimeRange item_range, const Context& track_context);
    // Whether the clip item, on an audio track, is a further channel of a clip of
    // `file` placed before in the same read of a sequence: at the same place, from
    // the same media time, with the same state, filters (its pan aside) and markers.
    // The clip placed first plays all the file's channels. Otherwise `sounds` holds
    // the clips of the file at that place, where the item's clip is to go last.
    bool is_further_channel(Element clip_item, Element file, TimeRange item_range, const Context& track_context,
                            FileSounds*& sounds);
    // What sets how a clip item on an audio track sounds: its and its track's
    // state and filters, pans aside.
    std::string sound_settings(Element clip_item, Element track);
    // Where clips of `file` play channels set apart (at one place, or over each
    // other in sync), each plays only its own: numbered as the host numbers them
    // where the file's streams are known and the document numbers its channels,
    // else in the source's numbering, which the writer cannot use.
    void select_channels(FileSounds& sounds, Element file);
    // The further channels of an exploded clip play with its first. Where a clip
    // item of `channel` (audio track `number`) starts at another source frame than
    // the first channel's item at its place, the loss report says so.
    void record_channels_off_their_first(Element channel, Element first, int number, const Context& context);

    Element _root;
    // Ids point into the document, which outlives the read.
    std::unordered_map<std::string_view, Element> _id_map;
    // The first element in document order with each `id` that has child elements.
    std::unordered_map<std::string_view, Element> _full_definitions;
    // `children` elements (project and bin contents) in document order.
    std::vector<Element> _children_elements;
    // The map of each `file` element, shared by every reference to it: a file used
    // by many clips keeps one copy of its entries.
    std::unordered_map<pugi::xml_node_struct*, otio::AnyDictionary> _file_maps;
    // The maps of nested elements, shared by all the maps of this read.
    SubtreeMaps _subtree_maps;
    // The nest sounds placed, by the read of the stack holding them, the nest and
    // the nest's time at the track's zero in microseconds (their sync): the end of
    // each by its start on the track, in seconds, and the longest, which bounds
    // the search for those holding a new one.
    struct NestPlaces {
        std::multimap<double, std::pair<double, std::string>> by_start;  // with the use's sound settings
        double longest = 0;
    };
    std::map<std::tuple<int, pugi::xml_node_struct*, int64_t>, NestPlaces> _nest_sounds;
    // The file sounds placed, by the read of the stack holding them, the file, the
    // start and length on the track and the first media time, in seconds: for each
    // clip placed there, what its channels share, the channels it plays and the clip.
    struct PlacedSound {
        std::string shared;
        std::set<std::string> channels;
        Retainer<otio::Item> item;
    };
    struct FileSounds {
        std::vector<PlacedSound> sounds;
        bool overlapped = false;  // by clips of the file at another place, in sync with them
    };
    std::map<std::tuple<int, pugi::xml_node_struct*, double, double, double>, FileSounds> _file_sounds;
    // The places of the file sounds, by the read, the file and the media time at
    // the track's zero in microseconds (their sync): by start, the end of each, and
    // the longest, which bounds the search for those overlapping a new one.
    struct SoundPlaces {
        std::multimap<double, std::pair<double, FileSounds*>> by_start;
        double longest = 0;
    };
    std::map<std::tuple<int, pugi::xml_node_struct*, int64_t>, SoundPlaces> _sound_places;
    // The files whose channels the document numbers one by one; found when first needed.
    std::optional<std::unordered_set<std::string>> _files_numbering_channels;
    // Whether each audio track is off, and the markup of its filters, found once:
    // `enabled` follows a track's items.
    std::unordered_map<pugi::xml_node_struct*, std::pair<bool, std::string>> _track_sound;
    // Numbers each read of a stack's tracks; the one being read.
    int _stack_reads = 0;
    int _stack_read = 0;
    int _nested_sequences = 0;
    // The audio track being read, by its number among the sequence's audio tracks, and the sequence's name.
    int _audio_track = 0;
    std::string _sequence_name;
    std::vector<std::string> _warnings;
};

// Deepest nesting of sequences inside clip items that a read follows.
inline constexpr int MAX_NESTED_SEQUENCES = 100;

} // namespace fcp_xml
