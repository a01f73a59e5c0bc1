#pragma once
// The baseline AAF object model the reader needs: class codes, property ids
// and the value types of data properties.
#include <cstdint>
#include <string>

#include "aaf/bytes.h"

namespace aaf {

// Baseline classes are 0d010101-0101-HHLL-060e-2b3402060101; this is HHLL.
enum ClassCode : uint16_t {
    cls_none = 0,
    cls_component = 0x0200,
    cls_segment = 0x0300,
    cls_edgecode = 0x0400,
    cls_essence_group = 0x0500,
    cls_event = 0x0600,
    cls_comment_marker = 0x0800,
    cls_filler = 0x0900,
    cls_operation_group = 0x0A00,
    cls_nested_scope = 0x0B00,
    cls_pulldown = 0x0C00,
    cls_scope_reference = 0x0D00,
    cls_selector = 0x0E00,
    cls_sequence = 0x0F00,
    cls_source_reference = 0x1000,
    cls_source_clip = 0x1100,
    cls_timecode = 0x1400,
    cls_transition = 0x1700,
    cls_constant_value = 0x3D00,
    cls_varying_value = 0x3E00,
    cls_network_locator = 0x3200,
    cls_composition_mob = 0x3500,
    cls_master_mob = 0x3600,
    cls_source_mob = 0x3700,
    cls_event_mob_slot = 0x3900,
    cls_timeline_mob_slot = 0x3B00,
    cls_tagged_value = 0x3F00,
    cls_descriptive_marker = 0x4100,
};

// The class code of a baseline class id, or cls_none.
uint16_t baseline_code(const Auid& class_id);
// The baseline name of a class code ("SourceClip"), or "".
std::string baseline_class_name(uint16_t code);

// Property ids.
enum Pid : uint16_t {
    pid_meta_identification = 0x0005,
    pid_meta_name = 0x0006,
    pid_class_parent = 0x0008,
    pid_class_properties = 0x0009,
    pid_property_type = 0x000B,
    pid_property_local_id = 0x000D,
    pid_integer_size = 0x000F,
    pid_integer_signed = 0x0010,
    pid_enum_element_type = 0x0014,
    pid_enum_names = 0x0015,
    pid_enum_values = 0x0016,
    pid_record_types = 0x001C,
    pid_record_names = 0x001D,
    pid_rename_type = 0x001E,
    pid_extenum_names = 0x001F,
    pid_extenum_values = 0x0020,
    pid_class_definitions = 0x0003,
    pid_type_definitions = 0x0004,
    pid_root_metadictionary = 0x0001,
    pid_root_header = 0x0002,
    pid_data_definition = 0x0201,
    pid_length = 0x0202,
    pid_component_attributes = 0x0205,
    pid_choices = 0x0501,
    pid_event_position = 0x0601,
    pid_event_comment = 0x0602,
    pid_operation = 0x0B01,
    pid_input_segments = 0x0B02,
    pid_parameters = 0x0B03,
    pid_nested_slots = 0x0C01,
    pid_selected = 0x0F01,
    pid_alternates = 0x0F02,
    pid_components = 0x1001,
    pid_source_id = 0x1101,
    pid_source_slot_id = 0x1102,
    pid_start_time = 0x1201,
    pid_timecode_start = 0x1501,
    pid_timecode_fps = 0x1502,
    pid_timecode_drop = 0x1503,
    pid_transition_operation = 0x1801,
    pid_cut_point = 0x1802,
    pid_control_value = 0x1A02,
    pid_control_time = 0x1A03,
    pid_definition_id = 0x1B01,
    pid_definition_name = 0x1B02,
    pid_is_time_warp = 0x1E02,
    pid_mobs = 0x1901,
    pid_essence_data = 0x1902,
    pid_operation_definitions = 0x2603,
    pid_parameter_definitions = 0x2604,
    pid_data_definitions = 0x2605,
    pid_interpolation_definitions = 0x2609,
    pid_essence_data_mob_id = 0x2701,
    pid_locator = 0x2F01,
    pid_aifc_summary = 0x3101,
    pid_wave_summary = 0x3801,
    pid_channels = 0x3D07,
    pid_header_content = 0x3B03,
    pid_header_dictionary = 0x3B04,
    pid_url_string = 0x4001,
    pid_mob_id = 0x4401,
    pid_mob_name = 0x4402,
    pid_slots = 0x4403,
    pid_usage_code = 0x4408,
    pid_essence_description = 0x4701,
    pid_slot_id = 0x4801,
    pid_slot_name = 0x4802,
    pid_segment = 0x4803,
    pid_physical_track = 0x4804,
    pid_event_edit_rate = 0x4901,
    pid_edit_rate = 0x4B01,
    pid_parameter_definition = 0x4C01,
    pid_constant_value = 0x4D01,
    pid_interpolation = 0x4E01,
    pid_point_list = 0x4E02,
    pid_tagged_name = 0x5001,
    pid_tagged_value = 0x5003,
    pid_described_slots = 0x6102,
};

// Value types of data properties and indirect values.
enum class Type : uint8_t {
    unknown,
    i8, i16, i32, i64, u8, u16, u32, u64,
    boolean,
    rational,
    auid,
    mob_id,
    string,
    timestamp,
    version,
    product_version,
    indirect,
    ext_enum,      // one AUID naming an element
    frame_layout,  // an enumeration over UInt8
    array,         // arrays of plain data: kept as an empty map
    u32_set,
    byte_array,    // UInt8Array: text when it reads as text
};

struct PropertyInfo {
    const char* name;
    Type type;
};

// The baseline name and type of a property id below 0x8000, or nullptr.
const PropertyInfo* baseline_property(uint16_t pid);
// The type of a built-in type id (the 01010100-0000-0000-060e-2b3401040101 family), or Type::unknown.
Type builtin_type(const Auid& type_id);
// The element name of a known extendible-enumeration value (usage codes, colour
// properties, interpolations), or "".
std::string ext_enum_name(const Auid& value);

} // namespace aaf
