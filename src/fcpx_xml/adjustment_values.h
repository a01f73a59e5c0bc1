#pragma once
// A clip's motion, opacity and audio level, read from the `Effect`s that the
// readers made of FCP7 filters (metadata "fcp_xml") or AAF operations
// (metadata "AAF"), in the units of the FCPXML adjustments. The FCP7 form is
// tried first, then the AAF form. Nothing here fails: unreadable values are
// absent and unreadable keyframes are dropped.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "otio/otio.h"

namespace fcpx_xml {

struct ScalarKeyframe {
    opentime::RationalTime time;
    double value = 0;
};
struct ScalarAdjustment {
    double value = 0;
    std::vector<ScalarKeyframe> keyframes;
};
struct PairKeyframe {
    opentime::RationalTime time;
    double x = 0;
    double y = 0;
};
struct PairAdjustment {
    double x = 0;
    double y = 0;
    std::vector<PairKeyframe> keyframes;
};
struct TransformValues {
    std::optional<PairAdjustment> scale;
    std::optional<PairAdjustment> position;
    std::optional<ScalarAdjustment> rotation;
    std::optional<PairAdjustment> anchor;
};

// The six values.
TransformValues transform_adjustment(const otio::Clip& clip);
std::optional<PairAdjustment> scale_adjustment(const otio::Clip& clip);
std::optional<ScalarAdjustment> opacity_adjustment(const otio::Clip& clip);  // a fraction, 1 = opaque
std::optional<ScalarAdjustment> volume_adjustment(const otio::Clip& clip);   // decibels
// The pan, from -100 (left) to 100: FCP7's of a clip that plays one channel
// (-1 left, 1 right), or Media Composer's, the clip's own or its track's (0
// left, 1 right). FCP7 pans the channels of a stereo clip as a pair, -1 leaving
// each where it is, so a clip playing more than one channel keeps its layout.
std::optional<ScalarAdjustment> pan_adjustment(const otio::Clip& clip, bool one_channel);

// FCP7 side.
const otio::AnyDictionary* fcp7_parameter(const otio::Clip& clip, std::string_view effect_id,
                                           std::string_view parameter_id);
std::optional<ScalarAdjustment> fcp7_scalar(const otio::Clip& clip, std::string_view effect_id,
                                             std::string_view parameter_id, double divisor = 1);
std::optional<PairAdjustment> fcp7_coordinate(const otio::Clip& clip, std::string_view parameter_id);
std::optional<PairAdjustment> fcp7_scale(const otio::Clip& clip);
// Whether a clip's effect reaches the host: the FCP7 filters and AAF operations
// of volume, pan, opacity and motion, which the writer makes adjustments of, and
// AAF's channel combiner, which the reader plays. Speed changes are time
// effects, written as time maps; an FCP7 time remap left as a plain effect plays
// at 100%.
bool is_written_effect(const otio::Effect& effect);
// Whether an FCP7 filter is at settings that change nothing (exporters write
// them so): a crop of nothing, a blur of no radius, a distortion of neither
// aspect nor corners.
bool changes_nothing(const otio::Effect& effect);
// Whether the effect is the FCP7 filter of that effect id.
bool is_fcp7_filter(const otio::Effect& effect, std::string_view effect_id);
// Whether an FCP7 pan would move the channels of a clip playing several of them
// off their layout: FCP7 pans a stereo pair's channels together, -1 leaving each
// on its side, and Premiere's balance is at 0 for the same.
bool moves_channels_off_their_layout(const otio::Effect& effect);
// An FCP7 crop filter's settings: what each edge takes away of the frame, in
// percent of its width (left, right) or height (top, bottom).
struct Crop {
    double left = 0, right = 0, top = 0, bottom = 0;
    bool keyed = false;  // some edge changes over time
};
Crop fcp7_crop(const otio::Effect& filter);
// The channels the `media/audio` elements of an FCP7 clip's file count; none
// where they count none.
std::optional<int64_t> fcp7_file_channel_count(const otio::Clip& clip);
// Premiere's clip gain as a linear factor: every "Gain(dB)" filter of the clip
// multiplied; absent without one.
std::optional<double> fcp7_clip_gain(const otio::Clip& clip);
// The constant Audio Levels of the clip's track (Premiere's track volume) as a
// linear factor; absent without one, or where it changes over time.
std::optional<double> fcp7_track_level(const otio::Clip& clip);
// The constant levels of every Audio Levels filter after the clip's first (those
// of the nests it plays in), multiplied; absent without one.
std::optional<double> fcp7_further_levels(const otio::Clip& clip);

// AAF side.
// Operations by name (the effect's name when the operation has none) or by identification.
using OperationNames = std::initializer_list<std::string_view>;
// Those the writer reads adjustments from. Pro Tools and Logic leave the gain
// operation unnamed: its id finds it.
inline const OperationNames AAF_GAIN = {"Mono Audio Gain", "Audio Gain", "9d2ea894-0968-11d3-8a38-0050040ef7d2"};
inline const OperationNames AAF_PAN = {"Audio Pan"};
inline const OperationNames AAF_OPACITY = {"Opacity", "Video Opacity"};
inline const OperationNames AAF_SCALE = {"Video Scale"};
inline const OperationNames AAF_POSITION = {"Video Position"};
inline const OperationNames AAF_ROTATION = {"Video Rotation"};
inline const OperationNames AAF_ANCHOR = {"Video Anchor Point"};
// The reader plays the channels such an operation combines.
inline const OperationNames AAF_CHANNEL_COMBINER = {"Audio Channel Combiner", "6b46dd7a-132d-4856-ab21-8b751d8462ec"};
// The "AAF" maps of all the item's effects of those operations, in order.
std::vector<const otio::AnyDictionary*> aaf_effects(const otio::Item& item, OperationNames operation_names);
// The "AAF" map of the item's first effect of those operations, and its "Parameters".
const otio::AnyDictionary* aaf_effect(const otio::Item& item, OperationNames operation_names);
const otio::AnyDictionary* aaf_effect_parameters(const otio::Item& item, OperationNames operation_names);
struct AafPoint {
    double time = 0;  // normalized: 0 at the clip's first used frame, 1 at its end
    double value = 0;
};
struct AafParameter {
    std::optional<double> value;
    std::vector<AafPoint> points;
};
AafParameter aaf_parameter(const otio::Any* value);
opentime::RationalTime aaf_keyframe_time(const otio::Clip& clip, double normalized_time);
std::optional<PairAdjustment> aaf_pair(const otio::Clip& clip, OperationNames operation_names,
                                        std::string_view x_name, std::string_view y_name,
                                        std::pair<double, double> default_pair);
std::optional<ScalarAdjustment> aaf_scalar(const otio::Clip& clip, OperationNames operation_names,
                                            std::initializer_list<std::string_view> parameter_names,
                                            const std::function<double(double)>& conversion);
std::optional<PairAdjustment> aaf_scale(const otio::Clip& clip);
// Linear gain: the clip gain (Amplitude) times Media Composer's automation ratio.
std::optional<ScalarAdjustment> aaf_gain(const otio::Clip& clip);

// Conversions.
double opacity_fraction(double value);  // percent when |v| > 1
double linear_to_db(double gain);       // -100 for gain <= 0

// Number texts of the written adjustments: 10 significant digits, tiny values
// as 0, positional for decimal exponents -4..9 ("0.5", "1e-05", "-6.020599913").
std::string format_number(double value);
std::string pair_string(double x, double y);  // "0.5 0.5"

// Whether an adjustment differs from its default: the static value or any
// keyframe value not close (relative 1e-9) to it. Absent is unchanged.
bool is_close(double a, double b);
bool pair_changed(const std::optional<PairAdjustment>& adjustment, std::pair<double, double> default_pair);
bool scalar_changed(const std::optional<ScalarAdjustment>& adjustment, double default_value);

} // namespace fcpx_xml
