/*
 * Holds the fixed tables that give names and value types to the numeric identifiers of the AAF
 * object model. A class identifier is first reduced to a 16-bit code, which then serves as the key
 * for the class name; properties are looked up by their 16-bit id, and types and enumeration
 * values by their 16-byte identifiers. The tables are function-local statics, built on the first
 * call and constant from then on, so the order of calls does not matter. An identifier that is not
 * listed is no error: it yields an empty name, a null pointer, or the none or unknown value, and
 * the caller has to allow for that.
 */
#include "aaf/model.h"

#include <cstring>
#include <map>
#include <unordered_map>

namespace aaf {

// Recognises a class identifier by its fixed bytes and returns the two variable ones as a code.
// Bytes 0 to 5 and 8 to 15 have to match, while bytes 6 and 7 are free. A match therefore does not
// prove that the class is known: a code without an entry in the name table is returned just the
// same.
uint16_t baseline_code(const Auid& c) {
    static const uint8_t head[6] = {0x01, 0x01, 0x01, 0x0d, 0x01, 0x01};
    static const uint8_t tail[8] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x06, 0x01, 0x01};
    // The second comparison starts at byte 8, stepping over the two bytes that carry the code. A
    // class identifier that differs in any other byte ends here as cls_none.
    if (std::memcmp(c.b.data(), head, 6) != 0 || std::memcmp(c.b.data() + 8, tail, 8) != 0) return cls_none;
    // Byte 7 is the high half and byte 6 the low half: 0x11 in byte 7 and 0x00 in byte 6 give
    // 0x1100, the code of SourceClip. The operands are promoted to int, so the result is cast back
    // to 16 bits.
    return static_cast<uint16_t>(c.b[7] << 8 | c.b[6]);
}

// Takes the code made by baseline_code. The keys are whole 16-bit codes, so the low byte counts
// too: 0x3700 is SourceMob, but 0x3701 has no name.
std::string baseline_class_name(uint16_t code) {
    // The codes are not contiguous: 0x4500 is followed by 0x4700, for example, so a lookup cannot
    // be replaced by indexing an array. A key listed twice would leave just one of its entries in
    // the map, without any error, so check for the code before adding a row.
    static const std::unordered_map<uint16_t, const char*> names = {
        {0x0100, "InterchangeObject"}, {0x0200, "Component"}, {0x0300, "Segment"}, {0x0400, "EdgeCode"},
        {0x0500, "EssenceGroup"}, {0x0600, "Event"}, {0x0700, "GPITrigger"}, {0x0800, "CommentMarker"},
        {0x0900, "Filler"}, {0x0A00, "OperationGroup"}, {0x0B00, "NestedScope"}, {0x0C00, "Pulldown"},
        {0x0D00, "ScopeReference"}, {0x0E00, "Selector"}, {0x0F00, "Sequence"}, {0x1000, "SourceReference"},
        {0x1100, "SourceClip"}, {0x1200, "TextClip"}, {0x1300, "HTMLClip"}, {0x1400, "Timecode"},
        {0x1500, "TimecodeStream"}, {0x1600, "TimecodeStream12M"}, {0x1700, "Transition"},
        {0x1800, "ContentStorage"}, {0x1900, "ControlPoint"}, {0x1A00, "DefinitionObject"},
        {0x1B00, "DataDefinition"}, {0x1C00, "OperationDefinition"}, {0x1D00, "ParameterDefinition"},
        {0x1E00, "PluginDefinition"}, {0x1F00, "CodecDefinition"}, {0x2000, "ContainerDefinition"},
        {0x2100, "InterpolationDefinition"}, {0x2200, "Dictionary"}, {0x2300, "EssenceData"},
        {0x2400, "EssenceDescriptor"}, {0x2500, "FileDescriptor"}, {0x2600, "AIFCDescriptor"},
        {0x2700, "DigitalImageDescriptor"}, {0x2800, "CDCIDescriptor"}, {0x2900, "RGBADescriptor"},
        {0x2A00, "HTMLDescriptor"}, {0x2B00, "TIFFDescriptor"}, {0x2C00, "WAVEDescriptor"},
        {0x2D00, "FilmDescriptor"}, {0x2E00, "TapeDescriptor"}, {0x2F00, "Header"}, {0x3000, "Identification"},
        {0x3100, "Locator"}, {0x3200, "NetworkLocator"}, {0x3300, "TextLocator"}, {0x3400, "Mob"},
        {0x3500, "CompositionMob"}, {0x3600, "MasterMob"}, {0x3700, "SourceMob"}, {0x3800, "MobSlot"},
        {0x3900, "EventMobSlot"}, {0x3A00, "StaticMobSlot"}, {0x3B00, "TimelineMobSlot"}, {0x3C00, "Parameter"},
        {0x3D00, "ConstantValue"}, {0x3E00, "VaryingValue"}, {0x3F00, "TaggedValue"}, {0x4000, "KLVData"},
        {0x4100, "DescriptiveMarker"}, {0x4200, "SoundDescriptor"}, {0x4300, "DataEssenceDescriptor"},
        {0x4400, "MultipleDescriptor"}, {0x4500, "DescriptiveClip"}, {0x4700, "AES3PCMDescriptor"},
        {0x4800, "PCMDescriptor"}, {0x4900, "PhysicalDescriptor"}, {0x4A00, "ImportDescriptor"},
        {0x4B00, "RecordingDescriptor"}, {0x4C00, "TaggedValueDefinition"}, {0x4E00, "AuxiliaryDescriptor"},
        {0x4F00, "RIFFChunk"}, {0x5000, "BWFImportDescriptor"}, {0x5100, "MPEGVideoDescriptor"},
        {0x5900, "SubDescriptor"},
    };
    auto it = names.find(code);
    // An empty string means that the code has no entry. Both branches are C strings here and are
    // copied into the returned std::string.
    return it == names.end() ? "" : it->second;
}

// Gives the name and value type of a property, or null for an id without an entry. The pointer
// leads into the static table, so the caller must not free it, and it stays valid between calls.
const PropertyInfo* baseline_property(uint16_t pid) {
    using T = Type;
    // The id is the key because names repeat with different types: Length is a 64-bit integer
    // under 0x0202 and 0x3002 but an unsigned 32-bit one under 0x3A04. Rows marked unknown, such
    // as Components, Slots and DataDefinition, still supply a name although they give no value
    // type. The Value rows are marked indirect instead of having one fixed type. Changing a type
    // here changes what callers are told about the stored bytes, so it has to agree with how the
    // property is really stored.
    static const std::unordered_map<uint16_t, PropertyInfo> table = {
        {0x0102, {"Generation", T::auid}},
        // Component and segments
        {0x0201, {"DataDefinition", T::unknown}}, {0x0202, {"Length", T::i64}}, {0x0203, {"KLVData", T::unknown}},
        {0x0204, {"UserComments", T::unknown}}, {0x0205, {"Attributes", T::unknown}},
        {0x0401, {"Start", T::i64}}, {0x0402, {"FilmKind", T::u8}}, {0x0403, {"CodeFormat", T::u8}},
        {0x0404, {"Header", T::array}},
        {0x0501, {"Choices", T::unknown}}, {0x0502, {"StillFrame", T::unknown}},
        {0x0601, {"Position", T::i64}}, {0x0602, {"Comment", T::string}}, {0x0901, {"Annotation", T::unknown}},
        {0x0B01, {"Operation", T::unknown}}, {0x0B02, {"InputSegments", T::unknown}},
        {0x0B03, {"Parameters", T::unknown}}, {0x0B04, {"BypassOverride", T::u32}},
        {0x0B05, {"Rendering", T::unknown}}, {0x0C01, {"Slots", T::unknown}},
        {0x0D01, {"InputSegment", T::unknown}}, {0x0D02, {"PulldownKind", T::u8}},
        {0x0D03, {"PulldownDirection", T::u8}}, {0x0D04, {"PhaseFrame", T::i32}},
        {0x0E01, {"RelativeScope", T::u32}}, {0x0E02, {"RelativeSlot", T::u32}},
        {0x0F01, {"Selected", T::unknown}}, {0x0F02, {"Alternates", T::unknown}},
        {0x1001, {"Components", T::unknown}},
        {0x1101, {"SourceID", T::mob_id}}, {0x1102, {"SourceMobSlotID", T::u32}},
        {0x1103, {"ChannelIDs", T::array}}, {0x1104, {"MonoSourceSlotIDs", T::array}},
        {0x1201, {"StartTime", T::i64}}, {0x1202, {"FadeInLength", T::i64}}, {0x1203, {"FadeInType", T::u8}},
        {0x1204, {"FadeOutLength", T::i64}}, {0x1205, {"FadeOutType", T::u8}},
        {0x1501, {"Start", T::i64}}, {0x1502, {"FPS", T::u16}}, {0x1503, {"Drop", T::boolean}},
        {0x1801, {"OperationGroup", T::unknown}}, {0x1802, {"CutPoint", T::i64}},
        {0x1901, {"Mobs", T::unknown}}, {0x1902, {"EssenceData", T::unknown}},
        {0x1A02, {"Value", T::indirect}}, {0x1A03, {"Time", T::rational}}, {0x1A04, {"EditHint", T::u8}},
        // Definitions
        {0x1B01, {"Identification", T::auid}}, {0x1B02, {"Name", T::string}}, {0x1B03, {"Description", T::string}},
        {0x1E01, {"DataDefinition", T::unknown}}, {0x1E02, {"IsTimeWarp", T::boolean}},
        {0x1E03, {"DegradeTo", T::unknown}}, {0x1E06, {"OperationCategory", T::ext_enum}},
        {0x1E07, {"NumberInputs", T::i32}}, {0x1E08, {"Bypass", T::u32}}, {0x1E09, {"ParametersDefined", T::unknown}},
        {0x1F01, {"Type", T::unknown}}, {0x1F03, {"DisplayUnits", T::string}},
        // Descriptors and locators
        {0x2F01, {"Locator", T::unknown}},
        {0x3001, {"SampleRate", T::rational}}, {0x3002, {"Length", T::i64}}, {0x3004, {"ContainerFormat", T::unknown}},
        {0x3005, {"CodecDefinition", T::unknown}}, {0x3006, {"LinkedSlotID", T::u32}},
        {0x3101, {"Summary", T::array}},
        {0x3201, {"Compression", T::auid}}, {0x3202, {"StoredHeight", T::u32}}, {0x3203, {"StoredWidth", T::u32}},
        {0x3204, {"SampledHeight", T::u32}}, {0x3205, {"SampledWidth", T::u32}},
        {0x3206, {"SampledXOffset", T::i32}}, {0x3207, {"SampledYOffset", T::i32}},
        {0x3208, {"DisplayHeight", T::u32}}, {0x3209, {"DisplayWidth", T::u32}},
        {0x320A, {"DisplayXOffset", T::i32}}, {0x320B, {"DisplayYOffset", T::i32}},
        {0x320C, {"FrameLayout", T::frame_layout}}, {0x320D, {"VideoLineMap", T::array}},
        {0x320E, {"ImageAspectRatio", T::rational}}, {0x320F, {"AlphaTransparency", T::u8}},
        {0x3210, {"TransferCharacteristic", T::ext_enum}}, {0x3211, {"ImageAlignmentFactor", T::u32}},
        {0x3212, {"FieldDominance", T::u8}}, {0x3213, {"FieldStartOffset", T::u32}},
        {0x3214, {"FieldEndOffset", T::u32}}, {0x3215, {"SignalStandard", T::u8}},
        {0x3216, {"StoredF2Offset", T::i32}}, {0x3217, {"DisplayF2Offset", T::i32}},
        {0x3218, {"ActiveFormatDescriptor", T::u8}}, {0x3219, {"ColorPrimaries", T::ext_enum}},
        {0x321A, {"CodingEquations", T::ext_enum}},
        {0x3301, {"ComponentWidth", T::u32}}, {0x3302, {"HorizontalSubsampling", T::u32}},
        {0x3303, {"ColorSiting", T::u8}}, {0x3304, {"BlackReferenceLevel", T::u32}},
        {0x3305, {"WhiteReferenceLevel", T::u32}}, {0x3306, {"ColorRange", T::u32}},
        {0x3307, {"PaddingBits", T::i16}}, {0x3308, {"VerticalSubsampling", T::u32}},
        {0x3309, {"AlphaSamplingWidth", T::u32}}, {0x330B, {"ReversedByteOrder", T::boolean}},
        {0x3401, {"PixelLayout", T::array}}, {0x3403, {"Palette", T::array}}, {0x3404, {"PaletteLayout", T::array}},
        {0x3405, {"ScanningDirection", T::u8}}, {0x3406, {"ComponentMaxRef", T::u32}},
        {0x3407, {"ComponentMinRef", T::u32}}, {0x3408, {"AlphaMaxRef", T::u32}}, {0x3409, {"AlphaMinRef", T::u32}},
        {0x3801, {"Summary", T::array}},
        {0x3A01, {"FormFactor", T::u8}}, {0x3A02, {"VideoSignal", T::u8}}, {0x3A03, {"TapeFormat", T::u8}},
        {0x3A04, {"Length", T::u32}}, {0x3A05, {"ManufacturerID", T::string}}, {0x3A06, {"Model", T::string}},
        {0x3A07, {"TapeBatchNumber", T::string}}, {0x3A08, {"TapeStock", T::string}},
        {0x3D01, {"QuantizationBits", T::u32}}, {0x3D02, {"Locked", T::boolean}},
        {0x3D03, {"AudioSamplingRate", T::rational}}, {0x3D04, {"AudioRefLevel", T::i8}},
        {0x3D05, {"ElectroSpatial", T::u8}}, {0x3D06, {"SoundCompression", T::auid}},
        {0x3D07, {"Channels", T::u32}}, {0x3D09, {"AverageBPS", T::u32}}, {0x3D0A, {"BlockAlign", T::u16}},
        {0x3D0B, {"SequenceOffset", T::u8}}, {0x3D0C, {"DialNorm", T::i8}},
        {0x3F01, {"FileDescriptors", T::unknown}},
        {0x4001, {"URLString", T::string}}, {0x4101, {"Name", T::string}},
        // Header, identification, mobs, slots
        {0x3B01, {"ByteOrder", T::i16}}, {0x3B02, {"LastModified", T::timestamp}}, {0x3B03, {"Content", T::unknown}},
        {0x3B04, {"Dictionary", T::unknown}}, {0x3B05, {"Version", T::version}},
        {0x3B06, {"IdentificationList", T::unknown}}, {0x3B07, {"ObjectModelVersion", T::u32}},
        {0x3B08, {"PrimaryMob", T::unknown}}, {0x3B09, {"OperationalPattern", T::auid}},
        {0x3C01, {"CompanyName", T::string}}, {0x3C02, {"ProductName", T::string}},
        {0x3C03, {"ProductVersion", T::product_version}}, {0x3C04, {"ProductVersionString", T::string}},
        {0x3C05, {"ProductID", T::auid}}, {0x3C06, {"Date", T::timestamp}},
        {0x3C07, {"ToolkitVersion", T::product_version}}, {0x3C08, {"Platform", T::string}},
        {0x3C09, {"GenerationAUID", T::auid}},
        {0x4401, {"MobID", T::mob_id}}, {0x4402, {"Name", T::string}}, {0x4403, {"Slots", T::unknown}},
        {0x4404, {"LastModified", T::timestamp}}, {0x4405, {"CreationTime", T::timestamp}},
        {0x4406, {"UserComments", T::unknown}}, {0x4407, {"KLVData", T::unknown}},
        {0x4408, {"UsageCode", T::ext_enum}}, {0x4409, {"Attributes", T::unknown}},
        {0x4501, {"DefaultFadeLength", T::i64}}, {0x4502, {"DefFadeType", T::u8}},
        {0x4503, {"DefFadeEditUnit", T::rational}}, {0x4504, {"Rendering", T::mob_id}},
        {0x4701, {"EssenceDescription", T::unknown}},
        {0x4801, {"SlotID", T::u32}}, {0x4802, {"SlotName", T::string}}, {0x4803, {"Segment", T::unknown}},
        {0x4804, {"PhysicalTrackNumber", T::u32}},
        {0x4901, {"EditRate", T::rational}}, {0x4902, {"EventSlotOrigin", T::i64}},
        {0x4B01, {"EditRate", T::rational}}, {0x4B02, {"Origin", T::i64}}, {0x4B03, {"MarkIn", T::i64}},
        {0x4B04, {"MarkOut", T::i64}}, {0x4B05, {"UserPos", T::i64}},
        {0x4C01, {"Definition", T::auid}}, {0x4D01, {"Value", T::indirect}},
        {0x4E01, {"Interpolation", T::unknown}}, {0x4E02, {"PointList", T::unknown}},
        {0x5001, {"Name", T::string}}, {0x5003, {"Value", T::indirect}},
        {0x6101, {"Description", T::unknown}}, {0x6102, {"DescribedSlots", T::u32_set}},
    };
    auto it = table.find(pid);
    // The address is that of the entry itself, not of a copy. It remains good because the map is
    // constant and nothing is inserted or erased after it is built.
    return it == table.end() ? nullptr : &it->second;
}

// Maps a type identifier to one of the value types in three steps: check the fixed part, pack the
// first four bytes into a number, and look that number up. Identifiers outside this scheme, and
// those inside it without an entry, both give Type::unknown, so the caller cannot tell the two
// cases apart.
Type builtin_type(const Auid& t) {
    static const uint8_t tail[6] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04};
    // Bytes 8 to 13 must match and bytes 4 to 7 must be zero. Bytes 14 and 15 are not compared, so
    // identifiers that differ just there give the same type.
    if (std::memcmp(t.b.data() + 8, tail, 6) != 0 || t.b[4] || t.b[5] || t.b[6] || t.b[7]) return Type::unknown;
    // Byte 0 is the lowest: the bytes 00 02 10 01 become 0x01100200, which is the string type. The
    // last byte is widened to unsigned before its shift, because as an int a value of 0x80 or more
    // would be moved into the sign bit.
    uint32_t head = t.b[0] | t.b[1] << 8 | t.b[2] << 16 | static_cast<uint32_t>(t.b[3]) << 24;
    // Several identifiers share one type: 0x01010800, 0x01012001 and 0x01012002 all read as signed
    // 64-bit integers. The mapping therefore cannot be turned round to recover the identifier from
    // the type.
    static const std::unordered_map<uint32_t, Type> types = {
        {0x01010100, Type::u8}, {0x01010200, Type::u16}, {0x01010300, Type::u32}, {0x01010400, Type::u64},
        {0x01010500, Type::i8}, {0x01010600, Type::i16}, {0x01010700, Type::i32}, {0x01010800, Type::i64},
        {0x01012001, Type::i64}, {0x01012002, Type::i64}, {0x01040100, Type::boolean}, {0x01030100, Type::auid},
        {0x01030200, Type::mob_id}, {0x03010100, Type::rational}, {0x03010300, Type::version},
        {0x03010200, Type::product_version}, {0x03010700, Type::timestamp}, {0x01100200, Type::string},
        {0x04010100, Type::byte_array}, {0x04100100, Type::byte_array}, {0x04010300, Type::array},
        {0x04010400, Type::array}, {0x04010900, Type::array}, {0x04010500, Type::array},
        {0x04030100, Type::array}, {0x04030200, Type::u32_set}, {0x04100300, Type::indirect},
        {0x04100400, Type::indirect}, {0x02020104, Type::ext_enum}, {0x02020101, Type::ext_enum},
        {0x02020102, Type::ext_enum}, {0x02020105, Type::ext_enum}, {0x02020106, Type::ext_enum},
    };
    auto it = types.find(head);
    return it == types.end() ? Type::unknown : it->second;
}

// Names a value of an extendible enumeration. One table serves several enumerations, which works
// because the full identifier is the key and the name carries its enumeration as a prefix, as in
// Usage_TopLevel or ColorPrimaries_ITU709.
std::string ext_enum_name(const Auid& value) {
    // The lambda runs once, when the static is first initialised, so the texts are parsed a single
    // time and the finished map is constant. An ordered map needs just a comparison of Auids,
    // where an unordered one would need a hash.
    static const std::map<Auid, std::string> names = [] {
        std::map<Auid, std::string> m;
        // Write the identifiers in full, down to the last byte. The endings differ from row to row
        // (01, 06, 08, 0d, 0e), and unlike in builtin_type they take part in the lookup: the
        // ITU709 primaries end in 06, and the same text ending in 01 would find nothing.
        const char* table[][2] = {
            {"0d010102-0101-0500-060e-2b3404010101", "Usage_SubClip"},
            {"0d010102-0101-0600-060e-2b3404010101", "Usage_AdjustedClip"},
            {"0d010102-0101-0700-060e-2b3404010101", "Usage_TopLevel"},
            {"0d010102-0101-0800-060e-2b3404010101", "Usage_LowerLevel"},
            {"0d010102-0101-0900-060e-2b3404010101", "Usage_Template"},
            {"04010101-0301-0000-060e-2b3404010106", "ColorPrimaries_SMPTE170M"},
            {"04010101-0302-0000-060e-2b3404010106", "ColorPrimaries_ITU470_PAL"},
            {"04010101-0303-0000-060e-2b3404010106", "ColorPrimaries_ITU709"},
            {"04010101-0304-0000-060e-2b340401010d", "ColorPrimaries_ITU2020"},
            {"04010101-0305-0000-060e-2b340401010d", "ColorPrimaries_SMPTE_DCDM"},
            {"04010101-0306-0000-060e-2b340401010d", "ColorPrimaries_P3D65"},
            {"04010101-0201-0000-060e-2b3404010101", "CodingEquations_ITU601"},
            {"04010101-0202-0000-060e-2b3404010101", "CodingEquations_ITU709"},
            {"04010101-0203-0000-060e-2b3404010101", "CodingEquations_SMPTE240M"},
            {"04010101-0204-0000-060e-2b340401010d", "CodingEquations_YCgCo"},
            {"04010101-0205-0000-060e-2b340401010d", "CodingEquations_GBR"},
            {"04010101-0206-0000-060e-2b340401010d", "CodingEquations_ITU2020_NCL"},
            {"04010101-0101-0000-060e-2b3404010101", "TransferCharacteristic_ITU470_PAL"},
            {"04010101-0102-0000-060e-2b3404010101", "TransferCharacteristic_ITU709"},
            {"04010101-0103-0000-060e-2b3404010101", "TransferCharacteristic_SMPTE240M"},
            {"04010101-0104-0000-060e-2b3404010101", "TransferCharacteristic_274M_296M"},
            {"04010101-0105-0000-060e-2b3404010101", "TransferCharacteristic_ITU1361"},
            {"04010101-0106-0000-060e-2b3404010101", "TransferCharacteristic_linear"},
            {"04010101-0107-0000-060e-2b3404010108", "TransferCharacteristic_SMPTE_DCDM"},
            {"04010101-0108-0000-060e-2b340401010d", "TransferCharacteristic_IEC6196624_xvYCC"},
            {"04010101-0109-0000-060e-2b340401010e", "TransferCharacteristic_ITU2020"},
            {"04010101-010a-0000-060e-2b340401010d", "TransferCharacteristic_SMPTEST2084"},
            {"04010101-010b-0000-060e-2b340401010d", "TransferCharacteristic_HLG_OETF"},
        };
        // The emplace call does not overwrite, so if an identifier were listed twice, the name in
        // the earlier row would stay.
        for (const auto& row : table) m.emplace(Auid::parse(row[0]), row[1]);
        return m;
    }();
    auto it = names.find(value);
    // An empty result means an unlisted value, not a failure; a caller that wants to show
    // something has to fall back on the identifier it passed in.
    return it == names.end() ? "" : it->second;
}

} // namespace aaf
