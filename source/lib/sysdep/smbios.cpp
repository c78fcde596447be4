/*
 * Decodes the raw SMBIOS table into per-type linked lists of records and turns their contents into
 * text. Table::Parse first cuts the bytes into structures and their string sets, then AddStructure
 * fills one zeroed record per known structure by running FieldInitializer over its fields, and a
 * Fixup specialization unpacks bit-packed or encoded values. Records and strings live in the
 * Table's Storage, so list pointers are good only until the next Parse or the Table's end.
 * GetStructures builds one shared Table on demand and falls back to empty lists.
 * StringizeStructures walks the same fields with FieldStringizer, while the StringFromEnum
 * overloads look up texts in the static arrays.
 */
#include "lib/sysdep/smbios.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <strings.h>
#include <type_traits>
#include <memory>
#include <vector>

#include "lib/debug.h"
#include "lib/module_init.h"

namespace SMBIOS {

//-----------------------------------------------------------------------------
// Enumeration texts

namespace {

// One row of a lookup table. For plain enumerations the value is matched whole; for flag sets it
// is also used as a bit mask, so each row there has to hold a single bit.
struct EnumText
{
	u32 value;
	const char* text;
};

// Finds the text in three stages: a row equal to the whole value, then for flag sets the texts of
// the bits that are set, and last a fallback. BaseboardFlags 0x9 equals no row and gives
// "motherboard|replaceable". The fallback yields an empty string for 0 and otherwise a note such
// as "(unknown State 7)".
std::string StringFromEnumTable(const char* typeName, u32 value, const EnumText* texts, size_t count, bool isFlagSet)
{
	// The exact match comes first, so that tables with a row for 0, such as CacheLocation with
	// "internal", return its text before the zero check below is reached.
	for (size_t i = 0; i < count; i++)
		if (texts[i].value == value)
			return texts[i].text;

	if (isFlagSet)
	{
		std::string joined;
		for (size_t i = 0; i < count; i++)
		{
			// Bits without a row add nothing. BaseboardFlags 0x21 therefore gives just
			// "motherboard", with no sign of the 0x20.
			if (!(value & texts[i].value))
				continue;
			if (!joined.empty())
				joined += '|';
			joined += texts[i].text;
		}
		// Still empty when the value is 0 or has unlisted bits only; both cases go on to the
		// fallback below.
		if (!joined.empty())
			return joined;
	}

	if (value == 0)
		return std::string();
	// The cast makes values with the top bit set print as negative numbers: 0xFFFFFFFF appears as
	// -1.
	return std::string("(unknown ") + typeName + " " + std::to_string((i32)value) + ")";
}

}	// namespace

static const EnumText BaseboardFlagsTexts[] = {
	{ 0x1, "motherboard" },
	{ 0x2, "requires_add_in" },
	{ 0x4, "removeable" },
	{ 0x8, "replaceable" },
	{ 0x10, "hot_swappable" },
};

std::string StringFromEnum(BaseboardFlags value)
{
	return StringFromEnumTable("BaseboardFlags", (u32)value, BaseboardFlagsTexts, ARRAY_SIZE(BaseboardFlagsTexts), true);
}

static const EnumText BaseboardTypeTexts[] = {
	{ 0x1, "unknown" },
	{ 0x2, "other" },
	{ 0x3, "blade" },
	{ 0x4, "connectivity_switch" },
	{ 0x5, "system_management" },
	{ 0x6, "processor" },
	{ 0x7, "io" },
	{ 0x8, "memory" },
	{ 0x9, "daughter" },
	{ 0xA, "motherboard" },
	{ 0xB, "processor_memory" },
	{ 0xC, "processor_io" },
	{ 0xD, "interconnect" },
};

std::string StringFromEnum(BaseboardType value)
{
	return StringFromEnumTable("BaseboardType", (u32)value, BaseboardTypeTexts, ARRAY_SIZE(BaseboardTypeTexts), false);
}

static const EnumText BiosFlagsTexts[] = {
	{ 0x10, "isa" },
	{ 0x20, "mca" },
	{ 0x40, "eisa" },
	{ 0x80, "pci" },
	{ 0x100, "pcmcia" },
	{ 0x200, "plug_and_play" },
	{ 0x400, "apm" },
	{ 0x800, "upgradable" },
	{ 0x1000, "shadowing" },
	{ 0x2000, "vl_vesa" },
	{ 0x4000, "escd" },
	{ 0x8000, "boot_cd" },
	{ 0x10000, "selectable_boot" },
	{ 0x20000, "socketed_rom" },
	{ 0x40000, "boot_pcmcia" },
	{ 0x80000, "edd" },
	{ 0x100000, "int13a" },
	{ 0x200000, "int13b" },
	{ 0x400000, "int13c" },
	{ 0x800000, "int13d" },
	{ 0x1000000, "int13e" },
	{ 0x2000000, "int13f" },
	{ 0x4000000, "int5" },
	{ 0x8000000, "int9" },
	{ 0x10000000, "int14" },
	{ 0x20000000, "int17" },
	{ 0x40000000, "int10" },
	{ 0x80000000, "pc_98" },
};

std::string StringFromEnum(BiosFlags value)
{
	return StringFromEnumTable("BiosFlags", (u32)value, BiosFlagsTexts, ARRAY_SIZE(BiosFlagsTexts), true);
}

static const EnumText BiosFlags1Texts[] = {
	{ 0x1, "acpi" },
	{ 0x2, "usb_legacy" },
	{ 0x4, "agp" },
	{ 0x8, "boot_i2o" },
	{ 0x10, "boot_ls_120" },
	{ 0x20, "boot_zip_drive" },
	{ 0x40, "boot_1394" },
	{ 0x80, "smart_battery" },
};

std::string StringFromEnum(BiosFlags1 value)
{
	return StringFromEnumTable("BiosFlags1", (u32)value, BiosFlags1Texts, ARRAY_SIZE(BiosFlags1Texts), true);
}

static const EnumText BiosFlags2Texts[] = {
	{ 0x1, "bios_boot" },
	{ 0x2, "function_key_boot" },
	{ 0x4, "targeted_content_distribution" },
	{ 0x8, "uefi" },
	{ 0x10, "virtual_machine" },
};

std::string StringFromEnum(BiosFlags2 value)
{
	return StringFromEnumTable("BiosFlags2", (u32)value, BiosFlags2Texts, ARRAY_SIZE(BiosFlags2Texts), true);
}

// The values do not rise with the number in the text (0x8 is "A16", 0x9 is "A12", 0xE is "A20"),
// so they must be looked up and not compared or computed with.
static const EnumText CacheAssociativityTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "direct_mapped" },
	{ 0x4, "A2" },
	{ 0x5, "A4" },
	{ 0x6, "full" },
	{ 0x7, "A8" },
	{ 0x8, "A16" },
	{ 0x9, "A12" },
	{ 0xA, "A24" },
	{ 0xB, "A32" },
	{ 0xC, "A48" },
	{ 0xD, "A64" },
	{ 0xE, "A20" },
};

std::string StringFromEnum(CacheAssociativity value)
{
	return StringFromEnumTable("CacheAssociativity", (u32)value, CacheAssociativityTexts, ARRAY_SIZE(CacheAssociativityTexts), false);
}

// Just the bits that stay in the configuration word as flags; Fixup<Cache> moves level, location
// and mode out of the same word and clears their bits.
static const EnumText CacheConfigurationFlagsTexts[] = {
	{ 0x8, "socketed" },
	{ 0x80, "enabled" },
};

std::string StringFromEnum(CacheConfigurationFlags value)
{
	return StringFromEnumTable("CacheConfigurationFlags", (u32)value, CacheConfigurationFlagsTexts, ARRAY_SIZE(CacheConfigurationFlagsTexts), true);
}

static const EnumText CacheFlagsTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x4, "non_burst" },
	{ 0x8, "burst" },
	{ 0x10, "pipeline_burst" },
	{ 0x20, "synchronous" },
	{ 0x40, "asynchronous" },
};

std::string StringFromEnum(CacheFlags value)
{
	return StringFromEnumTable("CacheFlags", (u32)value, CacheFlagsTexts, ARRAY_SIZE(CacheFlagsTexts), true);
}

// Covers all four values of the two-bit field that Fixup<Cache> extracts, including 0, which has a
// real meaning here.
static const EnumText CacheLocationTexts[] = {
	{ 0x0, "internal" },
	{ 0x1, "external" },
	{ 0x2, "reserved" },
	{ 0x3, "unknown" },
};

std::string StringFromEnum(CacheLocation value)
{
	return StringFromEnumTable("CacheLocation", (u32)value, CacheLocationTexts, ARRAY_SIZE(CacheLocationTexts), false);
}

// Another two-bit field from the cache configuration word, so values 0 to 3 are complete and the
// "(unknown ...)" fallback is not reached for parsed records.
static const EnumText CacheModeTexts[] = {
	{ 0x0, "write_through" },
	{ 0x1, "write_back" },
	{ 0x2, "varies" },
	{ 0x3, "unknown" },
};

std::string StringFromEnum(CacheMode value)
{
	return StringFromEnumTable("CacheMode", (u32)value, CacheModeTexts, ARRAY_SIZE(CacheModeTexts), false);
}

static const EnumText CacheTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "instruction" },
	{ 0x4, "data" },
	{ 0x5, "unified" },
};

std::string StringFromEnum(CacheType value)
{
	return StringFromEnumTable("CacheType", (u32)value, CacheTypeTexts, ARRAY_SIZE(CacheTypeTexts), false);
}

static const EnumText ChassisSecurityStatusTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "none" },
	{ 0x4, "external_interface_locked" },
	{ 0x5, "external_interface_enabled" },
};

std::string StringFromEnum(ChassisSecurityStatus value)
{
	return StringFromEnumTable("ChassisSecurityStatus", (u32)value, ChassisSecurityStatusTexts, ARRAY_SIZE(ChassisSecurityStatusTexts), false);
}

static const EnumText ChassisTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "desktop" },
	{ 0x4, "low_profile_desktop" },
	{ 0x5, "pizza_box" },
	{ 0x6, "mini_tower" },
	{ 0x7, "tower" },
	{ 0x8, "portable" },
	{ 0x9, "laptop" },
	{ 0xA, "notebook" },
	{ 0xB, "handheld" },
	{ 0xC, "docking_station" },
	{ 0xD, "all_in_one" },
	{ 0xE, "subnotebook" },
	{ 0xF, "space_saving" },
	{ 0x10, "lunchbox" },
	{ 0x11, "main_server" },
	{ 0x12, "expansion" },
	{ 0x13, "sub" },
	{ 0x14, "bus_expansion" },
	{ 0x15, "peripheral" },
	{ 0x16, "raid" },
	{ 0x17, "rack_mount" },
	{ 0x18, "sealed_case" },
	{ 0x19, "multi_system" },
	{ 0x1A, "compact_pci" },
	{ 0x1B, "advanced_tca" },
	{ 0x1C, "blade" },
	{ 0x1D, "blade_enclosure" },
};

std::string StringFromEnum(ChassisType value)
{
	return StringFromEnumTable("ChassisType", (u32)value, ChassisTypeTexts, ARRAY_SIZE(ChassisTypeTexts), false);
}

// Jumps from 0x9 to 0x10, so 10 to 15 come out as "(unknown CoolingDeviceType 10)" and so on. The
// value is the low five bits of typeAndStatus, split off in Fixup<CoolingDevice>.
static const EnumText CoolingDeviceTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "fan" },
	{ 0x4, "centrifugal_blower" },
	{ 0x5, "chip_fan" },
	{ 0x6, "cabinet_fan" },
	{ 0x7, "power_supply_fan" },
	{ 0x8, "heat_pipe" },
	{ 0x9, "integrated_refrigeration" },
	{ 0x10, "active_cooling" },
	{ 0x11, "passive_cooling" },
};

std::string StringFromEnum(CoolingDeviceType value)
{
	return StringFromEnumTable("CoolingDeviceType", (u32)value, CoolingDeviceTypeTexts, ARRAY_SIZE(CoolingDeviceTypeTexts), false);
}

static const EnumText ECCTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "none" },
	{ 0x4, "parity" },
	{ 0x5, "single_bit" },
	{ 0x6, "multiple_bit" },
	{ 0x7, "crc" },
};

std::string StringFromEnum(ECC value)
{
	return StringFromEnumTable("ECC", (u32)value, ECCTexts, ARRAY_SIZE(ECCTexts), false);
}

static const EnumText ManagementDeviceAddressTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "port" },
	{ 0x4, "memory" },
	{ 0x5, "smbus" },
};

std::string StringFromEnum(ManagementDeviceAddressType value)
{
	return StringFromEnumTable("ManagementDeviceAddressType", (u32)value, ManagementDeviceAddressTypeTexts, ARRAY_SIZE(ManagementDeviceAddressTypeTexts), false);
}

static const EnumText ManagementDeviceTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "LM75" },
	{ 0x4, "LM78" },
	{ 0x5, "LM79" },
	{ 0x6, "LM80" },
	{ 0x7, "LM81" },
	{ 0x8, "ADM9240" },
	{ 0x9, "DS1780" },
	{ 0xA, "M1617" },
	{ 0xB, "GL518SM" },
	{ 0xC, "W83781D" },
	{ 0xD, "HT82H791" },
};

std::string StringFromEnum(ManagementDeviceType value)
{
	return StringFromEnumTable("ManagementDeviceType", (u32)value, ManagementDeviceTypeTexts, ARRAY_SIZE(ManagementDeviceTypeTexts), false);
}

static const EnumText MemoryArrayLocationTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "motherboard" },
	{ 0x4, "isa_addon" },
	{ 0x5, "eisa_addon" },
	{ 0x6, "pci_addon" },
	{ 0x7, "mca_addon" },
	{ 0x8, "pcmcia_addon" },
	{ 0x9, "proprietary_addon" },
	{ 0xA, "nubus" },
	{ 0xA0, "pc_98_c20" },
	{ 0xA1, "pc_98_c24" },
	{ 0xA2, "pc_98_e" },
	{ 0xA3, "pc_98_local_bus" },
};

std::string StringFromEnum(MemoryArrayLocation value)
{
	return StringFromEnumTable("MemoryArrayLocation", (u32)value, MemoryArrayLocationTexts, ARRAY_SIZE(MemoryArrayLocationTexts), false);
}

static const EnumText MemoryArrayUseTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "system" },
	{ 0x4, "video" },
	{ 0x5, "flash" },
	{ 0x6, "nvram" },
	{ 0x7, "cache" },
};

std::string StringFromEnum(MemoryArrayUse value)
{
	return StringFromEnumTable("MemoryArrayUse", (u32)value, MemoryArrayUseTexts, ARRAY_SIZE(MemoryArrayUseTexts), false);
}

static const EnumText MemoryDeviceFormFactorTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "SIMM" },
	{ 0x4, "SIP" },
	{ 0x5, "chip" },
	{ 0x6, "DIP" },
	{ 0x7, "ZIP" },
	{ 0x8, "proprietary_card" },
	{ 0x9, "DIMM" },
	{ 0xA, "TSOP" },
	{ 0xB, "row_of_chips" },
	{ 0xC, "RIMM" },
	{ 0xD, "SODIMM" },
	{ 0xE, "SRIMM" },
	{ 0xF, "FBDIMM" },
};

std::string StringFromEnum(MemoryDeviceFormFactor value)
{
	return StringFromEnumTable("MemoryDeviceFormFactor", (u32)value, MemoryDeviceFormFactorTexts, ARRAY_SIZE(MemoryDeviceFormFactorTexts), false);
}

// Has no rows for 0x15 to 0x17; such a value gives "(unknown MemoryDeviceType 21)" and the like.
// New memory types need a row here to get a text.
static const EnumText MemoryDeviceTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "DRAM" },
	{ 0x4, "EDRAM" },
	{ 0x5, "VRAM" },
	{ 0x6, "SRAM" },
	{ 0x7, "RAM" },
	{ 0x8, "ROM" },
	{ 0x9, "FLASH" },
	{ 0xA, "EEPROM" },
	{ 0xB, "FEPROM" },
	{ 0xC, "EPROM" },
	{ 0xD, "CRRAM" },
	{ 0xE, "_3DRAM" },
	{ 0xF, "SDRAM" },
	{ 0x10, "SGRAM" },
	{ 0x11, "RDRAM" },
	{ 0x12, "DDR" },
	{ 0x13, "DDR2" },
	{ 0x14, "DDR2_FBDIMM" },
	{ 0x18, "DDR3" },
	{ 0x19, "FBD2" },
};

std::string StringFromEnum(MemoryDeviceType value)
{
	return StringFromEnumTable("MemoryDeviceType", (u32)value, MemoryDeviceTypeTexts, ARRAY_SIZE(MemoryDeviceTypeTexts), false);
}

// Starts at bit 1. A value of 0x81 gives "synchronous", because 0x80 is known and bit 0 is
// skipped, while 0x1 alone gives the "(unknown ...)" text.
static const EnumText MemoryDeviceTypeFlagsTexts[] = {
	{ 0x2, "other" },
	{ 0x4, "unknown" },
	{ 0x8, "fast_paged" },
	{ 0x10, "static_column" },
	{ 0x20, "pseudo_static" },
	{ 0x40, "rambus" },
	{ 0x80, "synchronous" },
	{ 0x100, "cmos" },
	{ 0x200, "edo" },
	{ 0x400, "window_dram" },
	{ 0x800, "cache_dram" },
	{ 0x1000, "non_volatile" },
	{ 0x2000, "buffered" },
	{ 0x4000, "unbuffered" },
};

std::string StringFromEnum(MemoryDeviceTypeFlags value)
{
	return StringFromEnumTable("MemoryDeviceTypeFlags", (u32)value, MemoryDeviceTypeFlagsTexts, ARRAY_SIZE(MemoryDeviceTypeFlagsTexts), true);
}

// Shared by OnBoardDevices and OnboardDevices2. In the raw table bit 7 of this byte is the enabled
// flag; both Fixups strip it, since a value such as 0x85 would match no row.
static const EnumText OnBoardDeviceTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "video" },
	{ 0x4, "scsi_controller" },
	{ 0x5, "ethernet" },
	{ 0x6, "token_ring" },
	{ 0x7, "sound" },
	{ 0x8, "pata_controller" },
	{ 0x9, "sata_controller" },
	{ 0xA, "sas_controller" },
};

std::string StringFromEnum(OnBoardDeviceType value)
{
	return StringFromEnumTable("OnBoardDeviceType", (u32)value, OnBoardDeviceTypeTexts, ARRAY_SIZE(OnBoardDeviceTypeTexts), false);
}

static const EnumText PortConnectorTypeTexts[] = {
	{ 0x0, "none" },
	{ 0x1, "centronics" },
	{ 0x2, "mini_centronics" },
	{ 0x3, "proprietary" },
	{ 0x4, "db25_male" },
	{ 0x5, "db25_pin_female" },
	{ 0x6, "db15_pin_male" },
	{ 0x7, "db15_pin_female" },
	{ 0x8, "db9_pin_male" },
	{ 0x9, "db9_pin_female" },
	{ 0xA, "rj11" },
	{ 0xB, "rj45" },
	{ 0xC, "mini_scsi" },
	{ 0xD, "mini_din" },
	{ 0xE, "micro_din" },
	{ 0xF, "ps2" },
	{ 0x10, "infrared" },
	{ 0x11, "hp_hil" },
	{ 0x12, "access_bus_usb" },
	{ 0x13, "pc_ssa_scsi" },
	{ 0x14, "din8_male" },
	{ 0x15, "din8_female" },
	{ 0x16, "on_board_ide" },
	{ 0x17, "on_board_floppy" },
	{ 0x18, "dual_inline_9" },
	{ 0x19, "dual_inline_25" },
	{ 0x1A, "dual_inline_50" },
	{ 0x1B, "dual_inline_68" },
	{ 0x1C, "on_board_sound_input_from_cd" },
	{ 0x1D, "mini_centronics_14" },
	{ 0x1E, "mini_centronics_26" },
	{ 0x1F, "headphones" },
	{ 0x20, "bnc" },
	{ 0x21, "pc_firewire" },
	{ 0x22, "sas_sata" },
	{ 0xA0, "pc_98" },
	{ 0xA1, "pc_98_hireso" },
	{ 0xA2, "pc_h98" },
	{ 0xA3, "pc_98_note" },
	{ 0xA4, "pc_98_full" },
	{ 0xFF, "other" },
};

std::string StringFromEnum(PortConnectorType value)
{
	return StringFromEnumTable("PortConnectorType", (u32)value, PortConnectorTypeTexts, ARRAY_SIZE(PortConnectorTypeTexts), false);
}

static const EnumText PortTypeTexts[] = {
	{ 0x0, "none" },
	{ 0x1, "parallel_xt_at" },
	{ 0x2, "parallel_ps2" },
	{ 0x3, "parallel_ecp" },
	{ 0x4, "parallel_epp" },
	{ 0x5, "parallel_ecepp" },
	{ 0x6, "serial_xt_at" },
	{ 0x7, "serial_16450" },
	{ 0x8, "serial_16550" },
	{ 0x9, "serial_16550a" },
	{ 0xA, "scsi" },
	{ 0xB, "midi" },
	{ 0xC, "joystick" },
	{ 0xD, "keyboard" },
	{ 0xE, "mouse" },
	{ 0xF, "ssa_scsi" },
	{ 0x10, "usb" },
	{ 0x11, "firewire" },
	{ 0x12, "pcmcia_i" },
	{ 0x13, "pcmcia_ii" },
	{ 0x14, "pcmcia_iii" },
	{ 0x15, "cardbus" },
	{ 0x16, "access_bus" },
	{ 0x17, "scsi_ii" },
	{ 0x18, "scsi_wide" },
	{ 0x19, "pc_98" },
	{ 0x1A, "pc_98_hireso" },
	{ 0x1B, "pc_h98" },
	{ 0x1C, "video" },
	{ 0x1D, "audio" },
	{ 0x1E, "modem" },
	{ 0x1F, "network" },
	{ 0x20, "sata" },
	{ 0x21, "sas" },
	{ 0xA0, "_8251_compatible" },
	{ 0xA1, "_8251_fifo_compatible" },
	{ 0xFF, "other" },
};

std::string StringFromEnum(PortType value)
{
	return StringFromEnumTable("PortType", (u32)value, PortTypeTexts, ARRAY_SIZE(PortTypeTexts), false);
}

static const EnumText PortableBatteryChemistryTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "lead_acid" },
	{ 0x4, "nickel_cadmium" },
	{ 0x5, "nickel_metal_hydride" },
	{ 0x6, "lithium_ion" },
	{ 0x7, "zinc_air" },
	{ 0x8, "lithium_polymer" },
};

std::string StringFromEnum(PortableBatteryChemistry value)
{
	return StringFromEnumTable("PortableBatteryChemistry", (u32)value, PortableBatteryChemistryTexts, ARRAY_SIZE(PortableBatteryChemistryTexts), false);
}

static const EnumText ProcessorFlagsTexts[] = {
	{ 0x2, "unknown" },
	{ 0x4, "x64" },
	{ 0x8, "multi_core" },
	{ 0x10, "ht" },
	{ 0x20, "execute_protection" },
	{ 0x40, "enhanced_virtualization" },
	{ 0x80, "power_control" },
};

std::string StringFromEnum(ProcessorFlags value)
{
	return StringFromEnumTable("ProcessorFlags", (u32)value, ProcessorFlagsTexts, ARRAY_SIZE(ProcessorFlagsTexts), true);
}

// Indexed by the low three bits of the status byte, as Fixup<Processor> leaves them. 5 and 6 have
// no row and take the fallback.
static const EnumText ProcessorStatusTexts[] = {
	{ 0x0, "unknown" },
	{ 0x1, "enabled" },
	{ 0x2, "user_disabled" },
	{ 0x3, "post_disabled" },
	{ 0x4, "idle" },
	{ 0x7, "other" },
};

std::string StringFromEnum(ProcessorStatus value)
{
	return StringFromEnumTable("ProcessorStatus", (u32)value, ProcessorStatusTexts, ARRAY_SIZE(ProcessorStatusTexts), false);
}

static const EnumText ProcessorTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "CPU" },
	{ 0x4, "FPU" },
	{ 0x5, "DSP" },
	{ 0x6, "GPU" },
};

std::string StringFromEnum(ProcessorType value)
{
	return StringFromEnumTable("ProcessorType", (u32)value, ProcessorTypeTexts, ARRAY_SIZE(ProcessorTypeTexts), false);
}

static const EnumText ProcessorUpgradeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "daughter" },
	{ 0x4, "zif" },
	{ 0x5, "piggyback" },
	{ 0x6, "none" },
	{ 0x7, "lif" },
	{ 0x8, "slot_1" },
	{ 0x9, "slot_2" },
	{ 0xA, "socket_370" },
	{ 0xB, "slot_a" },
	{ 0xC, "slot_m" },
	{ 0xD, "socket_423" },
	{ 0xE, "socket_a" },
	{ 0xF, "socket_478" },
	{ 0x10, "socket_754" },
	{ 0x11, "socket_940" },
	{ 0x12, "socket_939" },
	{ 0x13, "socket_604" },
	{ 0x14, "socket_771" },
	{ 0x15, "socket_775" },
	{ 0x16, "socket_s1" },
	{ 0x17, "socket_am2" },
	{ 0x18, "socket_1207" },
	{ 0x19, "socket_1366" },
	{ 0x1A, "socket_g34" },
	{ 0x1B, "socket_am3" },
	{ 0x1C, "socket_c32" },
	{ 0x1D, "socket_1156" },
	{ 0x1E, "socket_1567" },
	{ 0x1F, "socket_988a" },
	{ 0x20, "socket_1288" },
	{ 0x21, "socket_988b" },
	{ 0x22, "socket_1023" },
	{ 0x23, "socket_1224" },
	{ 0x24, "socket_1155" },
	{ 0x25, "socket_1356" },
	{ 0x26, "socket_2011" },
	{ 0x27, "socket_fs1" },
	{ 0x28, "socket_fs2" },
	{ 0x29, "socket_fm1" },
	{ 0x2A, "socket_fm2" },
};

std::string StringFromEnum(ProcessorUpgrade value)
{
	return StringFromEnumTable("ProcessorUpgrade", (u32)value, ProcessorUpgradeTexts, ARRAY_SIZE(ProcessorUpgradeTexts), false);
}

// Shared by the probes, the cooling devices and the power supplies, whose Fixups each cut a
// three-bit status out of a packed field.
static const EnumText StateTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "ok" },
	{ 0x4, "noncritical" },
	{ 0x5, "critical" },
	{ 0x6, "nonrecoverable" },
};

std::string StringFromEnum(State value)
{
	return StringFromEnumTable("State", (u32)value, StateTexts, ARRAY_SIZE(StateTexts), false);
}

static const EnumText SystemBootStatusTexts[] = {
	{ 0x0, "no_error" },
	{ 0x1, "no_bootable_media" },
	{ 0x2, "os_load_failed" },
	{ 0x3, "hardware_failure_firmware" },
	{ 0x4, "hardware_failure_os" },
	{ 0x5, "user_requested_boot" },
	{ 0x6, "security_violation" },
	{ 0x7, "previously_requested_image" },
	{ 0x8, "watchdog_expired" },
};

std::string StringFromEnum(SystemBootStatus value)
{
	return StringFromEnumTable("SystemBootStatus", (u32)value, SystemBootStatusTexts, ARRAY_SIZE(SystemBootStatusTexts), false);
}

// The three low bits of the power supply word; Fixup<SystemPowerSupply> moves the fields above
// them into type, status and inputSwitching.
static const EnumText SystemPowerSupplyCharacteristicsTexts[] = {
	{ 0x1, "hot_replaceable" },
	{ 0x2, "present" },
	{ 0x4, "unplugged" },
};

std::string StringFromEnum(SystemPowerSupplyCharacteristics value)
{
	return StringFromEnumTable("SystemPowerSupplyCharacteristics", (u32)value, SystemPowerSupplyCharacteristicsTexts, ARRAY_SIZE(SystemPowerSupplyCharacteristicsTexts), true);
}

static const EnumText SystemPowerSupplyInputSwitchingTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "manual" },
	{ 0x4, "auto_switch" },
	{ 0x5, "wide_range" },
	{ 0x6, "none" },
};

std::string StringFromEnum(SystemPowerSupplyInputSwitching value)
{
	return StringFromEnumTable("SystemPowerSupplyInputSwitching", (u32)value, SystemPowerSupplyInputSwitchingTexts, ARRAY_SIZE(SystemPowerSupplyInputSwitchingTexts), false);
}

static const EnumText SystemPowerSupplyTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "linear" },
	{ 0x4, "switching" },
	{ 0x5, "battery" },
	{ 0x6, "ups" },
	{ 0x7, "converter" },
	{ 0x8, "regulator" },
};

std::string StringFromEnum(SystemPowerSupplyType value)
{
	return StringFromEnumTable("SystemPowerSupplyType", (u32)value, SystemPowerSupplyTypeTexts, ARRAY_SIZE(SystemPowerSupplyTypeTexts), false);
}

static const EnumText SystemSlotBusWidthTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "_8" },
	{ 0x4, "_16" },
	{ 0x5, "_32" },
	{ 0x6, "_64" },
	{ 0x7, "_128" },
	{ 0x8, "x1" },
	{ 0x9, "x2" },
	{ 0xA, "x4" },
	{ 0xB, "x8" },
	{ 0xC, "x12" },
	{ 0xD, "x16" },
	{ 0xE, "x32" },
};

std::string StringFromEnum(SystemSlotBusWidth value)
{
	return StringFromEnumTable("SystemSlotBusWidth", (u32)value, SystemSlotBusWidthTexts, ARRAY_SIZE(SystemSlotBusWidthTexts), false);
}

static const EnumText SystemSlotFlags1Texts[] = {
	{ 0x1, "unknown" },
	{ 0x2, "v5" },
	{ 0x4, "v3_3" },
	{ 0x8, "shared" },
	{ 0x10, "pc_card_16" },
	{ 0x20, "pc_cardbus" },
	{ 0x40, "pc_zoom_video" },
	{ 0x80, "pc_modem_ring_resume" },
};

std::string StringFromEnum(SystemSlotFlags1 value)
{
	return StringFromEnumTable("SystemSlotFlags1", (u32)value, SystemSlotFlags1Texts, ARRAY_SIZE(SystemSlotFlags1Texts), true);
}

static const EnumText SystemSlotFlags2Texts[] = {
	{ 0x1, "pme" },
	{ 0x2, "hot_plug" },
	{ 0x4, "smbus" },
};

std::string StringFromEnum(SystemSlotFlags2 value)
{
	return StringFromEnumTable("SystemSlotFlags2", (u32)value, SystemSlotFlags2Texts, ARRAY_SIZE(SystemSlotFlags2Texts), true);
}

static const EnumText SystemSlotLengthTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "_short" },
	{ 0x4, "_long" },
};

std::string StringFromEnum(SystemSlotLength value)
{
	return StringFromEnumTable("SystemSlotLength", (u32)value, SystemSlotLengthTexts, ARRAY_SIZE(SystemSlotLengthTexts), false);
}

static const EnumText SystemSlotTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "isa" },
	{ 0x4, "mca" },
	{ 0x5, "eisa" },
	{ 0x6, "pci" },
	{ 0x7, "pcmcia" },
	{ 0x8, "vesa" },
	{ 0x9, "proprietary" },
	{ 0xA, "processor" },
	{ 0xB, "memory_card" },
	{ 0xC, "io_riser" },
	{ 0xD, "nubus" },
	{ 0xE, "pci_66" },
	{ 0xF, "agp" },
	{ 0x10, "agp_2x" },
	{ 0x11, "agp_4x" },
	{ 0x12, "pcix" },
	{ 0x13, "agp_8x" },
	{ 0xA0, "pc_98_c20" },
	{ 0xA1, "pc_98_c24" },
	{ 0xA2, "pc_98_e" },
	{ 0xA3, "pc_98_local_bus" },
	{ 0xA4, "pc_98_card" },
	{ 0xA5, "pcie" },
	{ 0xA6, "pcie_x1" },
	{ 0xA7, "pcie_x2" },
	{ 0xA8, "pcie_x4" },
	{ 0xA9, "pcie_x8" },
	{ 0xAA, "pcie_x16" },
	{ 0xAB, "pcie2" },
	{ 0xAC, "pcie2_x1" },
	{ 0xAD, "pcie2_x2" },
	{ 0xAE, "pcie2_x4" },
	{ 0xAF, "pcie2_x8" },
	{ 0xB0, "pcie2_x16" },
	{ 0xB1, "pcie3" },
	{ 0xB2, "pcie3_x1" },
	{ 0xB3, "pcie3_x2" },
	{ 0xB4, "pcie3_x4" },
	{ 0xB5, "pcie3_x8" },
	{ 0xB6, "pcie3_x16" },
};

std::string StringFromEnum(SystemSlotType value)
{
	return StringFromEnumTable("SystemSlotType", (u32)value, SystemSlotTypeTexts, ARRAY_SIZE(SystemSlotTypeTexts), false);
}

static const EnumText SystemSlotUsageTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "available" },
	{ 0x4, "in_use" },
};

std::string StringFromEnum(SystemSlotUsage value)
{
	return StringFromEnumTable("SystemSlotUsage", (u32)value, SystemSlotUsageTexts, ARRAY_SIZE(SystemSlotUsageTexts), false);
}

static const EnumText SystemWakeUpTypeTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "apm_timer" },
	{ 0x4, "modem_ring" },
	{ 0x5, "lan_remote" },
	{ 0x6, "power_switch" },
	{ 0x7, "pci_pme" },
	{ 0x8, "ac_power_restored" },
};

std::string StringFromEnum(SystemWakeUpType value)
{
	return StringFromEnumTable("SystemWakeUpType", (u32)value, SystemWakeUpTypeTexts, ARRAY_SIZE(SystemWakeUpTypeTexts), false);
}

static const EnumText TemperatureProbeLocationTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "processor" },
	{ 0x4, "disk" },
	{ 0x5, "peripheral_bay" },
	{ 0x6, "system_management_module" },
	{ 0x7, "motherboard" },
	{ 0x8, "memory_module" },
	{ 0x9, "processor_module" },
	{ 0xA, "power_unit" },
	{ 0xB, "add_in_card" },
	{ 0xC, "front_panel_board" },
	{ 0xD, "back_panel_board" },
	{ 0xE, "power_system_board" },
	{ 0xF, "drive_backplane" },
};

std::string StringFromEnum(TemperatureProbeLocation value)
{
	return StringFromEnumTable("TemperatureProbeLocation", (u32)value, TemperatureProbeLocationTexts, ARRAY_SIZE(TemperatureProbeLocationTexts), false);
}

static const EnumText VoltageProbeLocationTexts[] = {
	{ 0x1, "other" },
	{ 0x2, "unknown" },
	{ 0x3, "processor" },
	{ 0x4, "disk" },
	{ 0x5, "peripheral_bay" },
	{ 0x6, "system_management_module" },
	{ 0x7, "motherboard" },
	{ 0x8, "memory_module" },
	{ 0x9, "processor_module" },
	{ 0xA, "power_unit" },
	{ 0xB, "add_in_card" },
};

std::string StringFromEnum(VoltageProbeLocation value)
{
	return StringFromEnumTable("VoltageProbeLocation", (u32)value, VoltageProbeLocationTexts, ARRAY_SIZE(VoltageProbeLocationTexts), false);
}

//-----------------------------------------------------------------------------
// Reading

namespace {

// A table's records and strings: one block per structure, kept until the
// owning Table goes.
struct Storage
{
	// Assigning zeroed words gives a record in which each field that is never read is already 0 or
	// null.
	std::deque<std::vector<u64>> blocks;	// u64 for the alignment of any record
	// Must be a container that leaves its elements in place when it grows: records hold c_str()
	// pointers into these strings, and a short string may keep its characters inside the object
	// itself.
	std::deque<std::string> strings;

	// Makes room for one record without running a constructor, and none of its destructors will
	// run either, so Structure has to be a plain type for which all-zero bytes are a valid start.
	template<class Structure>
	Structure* New()
	{
		// Rounds up to whole words: a 20-byte record takes (20 + 7) / 8 = 3 words, or 24 bytes.
		blocks.emplace_back((sizeof(Structure) + sizeof(u64) - 1) / sizeof(u64), 0);
		return reinterpret_cast<Structure*>(blocks.back().data());
	}
};

// Reads the fields of one structure from its formatted area. A field that
// lies beyond the area (an older, shorter version of the structure) stays 0,
// or null, or for signed readings the standard's unknown value 0x8000.
class FieldInitializer
{
public:
	// pos must not lie beyond end; Parse ensures this by refusing a length smaller than the
	// header. strings and storage are held by reference and have to outlive this object.
	FieldInitializer(const u8* pos, const u8* end, const std::vector<const char*>& strings, Storage& storage)
		: m_Pos(pos), m_End(end), m_Strings(strings), m_Storage(storage)
	{
	}

	// Called by VisitFields for each field. Since every read moves m_Pos on, the fields must be
	// visited in exactly the order in which the table stores them.
	template<typename T>
	void operator()(size_t flags, T& field, const char* /*name*/, const char* /*units*/)
	{
		// Derived fields have no bytes in the table. Reading one would shift all the fields behind
		// it; they stay 0 until Fixup computes them.
		if (flags & F_DERIVED)
			return;
		Read(field);
	}

	// Chosen over the template for bool. The table stores no separate booleans, they are bits of
	// other fields, so a bool field that is not marked F_DERIVED is a mistake in the field list.
	void operator()(size_t flags, bool& /*field*/, const char* /*name*/, const char* /*units*/)
	{
		ENSURE(flags & F_DERIVED);
	}

	// Text fields take one byte in the formatted area: a number, counted from 1, into the strings
	// that follow the structure. 0 means no text, and the field is then null, as it is for a
	// number out of range.
	void operator()(size_t flags, const char*& field, const char* /*name*/, const char* /*units*/)
	{
		field = nullptr;
		if ((flags & F_DERIVED) || m_Pos >= m_End)
			return;
		// The byte is consumed before it is checked, so that an invalid number costs this one
		// field and the following ones still line up.
		const size_t number = *m_Pos++;
		if (number == 0)
			return;
		if (number > m_Strings.size())
		{
			debug_printf(L"SMBIOS: invalid string number %d (count=%d)\n", (int)number, (int)m_Strings.size());
			return;
		}
		// The source points into the raw table, which may be freed after Parse, so the record gets
		// a pointer to a copy owned by Storage.
		m_Storage.strings.emplace_back(m_Strings[number - 1]);
		field = m_Storage.strings.back().c_str();
	}

private:
	// Takes the field's raw width in bytes, which may be less than sizeof(T), and widens it
	// through a zeroed u64. A one-byte enumeration thus fills its 32-bit field with the upper
	// bytes 0.
	template<typename T>
	void Read(T& field)
	{
		static_assert(sizeof(T) <= 8, "fields are at most 64 bits");
		const size_t size = RawSize(field);
		u64 value = 0;
		if ((size_t)(m_End - m_Pos) >= size)
		{
			// Copied bytewise because m_Pos may be unaligned. The bytes land in the low end of
			// value on a little-endian host only.
			memcpy(&value, m_Pos, size);	// little-endian, as the table
			m_Pos += size;
		}
		else
		{
			// Gives up the rest of the area, so that a field cut in half is not followed by
			// smaller ones read from its remains. With one byte left, a u16 becomes 0 and a u8
			// after it counts as absent too.
			m_Pos = m_End;
			// Absent from an older, shorter structure: the standard's
			// "unknown", so that the dump leaves it out rather than show 0.
			if (std::is_same<T, i16>::value)
				value = 0x8000;
		}
		field = (T)value;
	}

	// Preferred over the template for this type. Unlike the numeric fields it accepts a partial
	// read: the bytes that are present are copied and the others stay 0.
	void Read(Reserved6& field)
	{
		memset(&field, 0, sizeof(field));
		const size_t size = std::min<size_t>(sizeof(field.bytes), m_End - m_Pos);
		memcpy(field.bytes, m_Pos, size);
		m_Pos += size;
	}

	// Enumerations are held in 32 bits but take one byte in the table, except
	// the flag words below; handles and sizes keep their own widths.
	template<typename T>
	static size_t RawSize(const T&) { return (std::is_enum<T>::value && sizeof(T) == 4) ? 1 : sizeof(T); }
	// These overloads win over the template when the type matches exactly. A new flag enumeration
	// wider than one byte needs its own line here, or just its first byte is read and every later
	// field is taken from the wrong position.
	static size_t RawSize(const BiosFlags&) { return 4; }
	static size_t RawSize(const CacheConfigurationFlags&) { return 2; }
	static size_t RawSize(const CacheFlags&) { return 2; }
	static size_t RawSize(const MemoryDeviceTypeFlags&) { return 2; }
	static size_t RawSize(const ProcessorFlags&) { return 2; }
	static size_t RawSize(const SystemPowerSupplyCharacteristics&) { return 2; }

	const u8* m_Pos;
	const u8* m_End;
	const std::vector<const char*>& m_Strings;
	Storage& m_Storage;
};

// Derived and packed fields, after reading.
template<class Structure>
void Fixup(Structure&)
{
}

// The encoded size counts 64 KiB blocks less one: 15 stands for 16 * 65536 bytes, which is 1 MiB.
// The multiplication is done in 64 bits.
template<>
void Fixup<Bios>(Bios& p)
{
	p.size = Size(u64(p.encodedSize + 1) * 65536);
}

// Splits the status byte and brings both voltage encodings to tenths of a volt.
template<>
void Fixup<Processor>(Processor& p)
{
	// The byte holds the populated bit (0x40) and the status in bits 0 to 2. 0x41 gives populated
	// = true and status 1, "enabled".
	const u32 status = (u32)p.status;
	p.populated = (status & 0x40) != 0;
	p.status = ProcessorStatus(status & 7);
	// With bit 7 set, the other bits are already tenths of a volt: 0x8C becomes 12, or 1.2 V.
	// Otherwise the low bits name supported voltages, and the first one set decides: 0x2 becomes
	// 33, or 3.3 V. With none of them set the value is kept, so 0 stays 0.
	if (p.voltage & 0x80)
		p.voltage &= 0x7F;
	else if (p.voltage & 1)
		p.voltage = 50;
	else if (p.voltage & 2)
		p.voltage = 33;
	else if (p.voltage & 4)
		p.voltage = 29;
}

// Bit 15 selects the unit of the other 15 bits, 64 KiB if set and 1 KiB if clear. 0x0100 gives 256
// KiB and 0x8080 gives 128 * 64 KiB = 8 MiB.
static u64 CacheSize(u16 encoded)
{
	return u64(encoded & 0x7FFF) * ((encoded & 0x8000) ? 65536 : 1024);
}

// Unpacks the configuration word: bits 0 to 2 are the level, 5 and 6 the location, 8 and 9 the
// mode. 0x181 gives level 2, location 0 ("internal"), mode 1 ("write_back") and leaves the flag
// 0x80, "enabled".
template<>
void Fixup<Cache>(Cache& p)
{
	const u32 configuration = (u32)p.configuration;
	p.maxSize = Size(CacheSize(p.encodedMaxSize));
	p.installedSize = Size(CacheSize(p.encodedInstalledSize));
	// The word counts levels from 0, the record from 1.
	p.level = (configuration & 7) + 1;
	p.location = CacheLocation((configuration >> 5) & 3);
	p.mode = CacheMode((configuration >> 8) & 3);
	// 0x367 is the union of the level (0x7), location (0x60) and mode (0x300) bits. Left in place
	// they would keep the flag texts from matching exactly.
	p.configuration = CacheConfigurationFlags(configuration & ~0x367u);
}

template<>
void Fixup<SystemSlot>(SystemSlot& p)
{
	// 0xFF marks a slot without a bus address; deviceNumber and functionNumber then stay 0.
	// Otherwise the upper five bits are the device and the lower three the function: 0xFA is
	// device 31, function 2.
	if (p.deviceFunction != 0xFF)
	{
		p.deviceNumber = p.deviceFunction >> 3;
		p.functionNumber = p.deviceFunction & 7;
	}
}

// Bit 7 of the type byte tells whether the device is enabled: 0x85 becomes enabled = true and type
// 5, "ethernet". enabled must be taken first, because the next line clears the bit.
template<>
void Fixup<OnBoardDevices>(OnBoardDevices& p)
{
	p.enabled = ((u32)p.type & 0x80) != 0;
	p.type = OnBoardDeviceType((u32)p.type & ~0x80u);
}

// Same type byte as in OnBoardDevices, plus the device and function packed as in SystemSlot, here
// without a check for 0xFF.
template<>
void Fixup<OnboardDevices2>(OnboardDevices2& p)
{
	p.enabled = ((u32)p.type & 0x80) != 0;
	p.type = OnBoardDeviceType((u32)p.type & 0x7F);
	p.deviceNumber = p.deviceFunction >> 3;
	p.functionNumber = p.deviceFunction & 7;
}

template<>
void Fixup<MemoryArray>(MemoryArray& p)
{
	// The 32-bit field counts KiB. 0x80000000 says that the capacity does not fit there, and
	// maxCapacity then keeps the value that the field pass left in it.
	if (p.encodedMaxCapacity != 0x80000000u)
		p.maxCapacity = Size(u64(p.encodedMaxCapacity) * 1024);
}

template<>
void Fixup<MemoryDevice>(MemoryDevice& p)
{
	// 0x7FFF says that the size is in extendedSize, in MiB, of which 31 bits count. Otherwise bit
	// 15 selects KiB (set) or MiB (clear): 0x2000 is 8192 MiB, or 8 GiB, and 0x8200 is 512 KiB.
	if (p.encodedSize == 0x7FFF)
		p.size = Size(u64(p.extendedSize & 0x7FFFFFFF) * 1048576);
	else
		p.size = Size(u64(p.encodedSize & 0x7FFF) * ((p.encodedSize & 0x8000) ? 1024 : 1048576));
	// The rank is the low half of the byte; attributes itself is left unchanged.
	p.rank = p.attributes & 0x0F;
}

// Shared by both mapped address structures, whose 32-bit addresses count KiB: an encoded start of
// 0x100000 is byte address 0x40000000, or 1 GiB. 0xFFFFFFFF in the start field means that neither
// encoded address applies, so startAddress and endAddress keep what the field pass gave them.
template<class Structure>
void FixupAddresses(Structure& p)
{
	if (p.encodedStartAddress != 0xFFFFFFFFu)
	{
		p.startAddress = u64(p.encodedStartAddress) * 1024;
		p.endAddress = u64(p.encodedEndAddress) * 1024;
	}
}

template<>
void Fixup<MemoryArrayMappedAddress>(MemoryArrayMappedAddress& p)
{
	FixupAddresses(p);
}

template<>
void Fixup<MemoryDeviceMappedAddress>(MemoryDeviceMappedAddress& p)
{
	FixupAddresses(p);
}

// One byte holds the location in its low five bits and the status in the upper three: 0x67 is
// location 7, "motherboard", with status 3, "ok".
template<>
void Fixup<VoltageProbe>(VoltageProbe& p)
{
	p.location = VoltageProbeLocation(p.locationAndStatus & 0x1F);
	p.status = State(p.locationAndStatus >> 5);
}

// Packed like the voltage probe, but the location is looked up in a longer list of its own, so the
// two location types must not be mixed.
template<>
void Fixup<TemperatureProbe>(TemperatureProbe& p)
{
	p.location = TemperatureProbeLocation(p.locationAndStatus & 0x1F);
	p.status = State(p.locationAndStatus >> 5);
}

// The same 5 + 3 bit split, with the device type in place of a location: 0x70 is type 0x10,
// "active_cooling", with status 3, "ok".
template<>
void Fixup<CoolingDevice>(CoolingDevice& p)
{
	p.type = CoolingDeviceType(p.typeAndStatus & 0x1F);
	p.status = State(p.typeAndStatus >> 5);
}

// The 16-bit word holds the type in bits 10 to 13, the status in 7 to 9, the input switching in 3
// to 6 and the flags in 0 to 2. 0x11A2 gives type 4 ("switching"), status 3 ("ok"), input
// switching 4 ("auto_switch") and the flag "present".
template<>
void Fixup<SystemPowerSupply>(SystemPowerSupply& p)
{
	const u32 characteristics = (u32)p.characteristics;
	p.type = SystemPowerSupplyType((characteristics >> 10) & 0xF);
	p.status = State((characteristics >> 7) & 7);
	p.inputSwitching = SystemPowerSupplyInputSwitching((characteristics >> 3) & 0xF);
	p.characteristics = SystemPowerSupplyCharacteristics(characteristics & 7);
}

// Appends one structure to its list, keeping the table's order. start may be
// unaligned: the header is copied out.
template<class Structure>
void AddStructure(Structure*& head, const u8* start, const u8* formattedEnd, const std::vector<const char*>& strings, Storage& storage)
{
	Structure* p = storage.New<Structure>();
	memcpy(&p->header, start, sizeof(Header));
	p->next = nullptr;
	// Starts behind the header, which was copied whole above and is not among the fields that are
	// read one by one.
	FieldInitializer initializer(start + sizeof(Header), formattedEnd, strings, storage);
	VisitFields(*p, initializer);
	// Has to follow the field pass, as it computes from the encoded values just read. Structures
	// without a specialization take the empty general version.
	Fixup(*p);
	// Follows the next pointers to the null one at the tail, so an empty list needs no special
	// case. The list is walked from its head for each structure, which is fine for short lists.
	Structure** link = &head;
	while (*link)
		link = &(*link)->next;
	*link = p;
}

}	// namespace

// Keeps Storage, which is local to this file, out of the public class.
struct Table::Impl
{
	Storage storage;
};

Table::Table()
	: m_Impl(new Impl)
{
	memset(&m_Structures, 0, sizeof(m_Structures));
}

// Frees all records and strings, so pointers taken from this table's lists end with it.
Table::~Table()
{
	delete m_Impl;
}

// Replaces the table's contents with the structures found in data. It works in two passes: the
// first finds the bounds and strings of every structure and returns ERR::CORRUPTED at the first
// inconsistency, the second builds the records. After an error the lists are empty. A size of 0 is
// accepted and also gives empty lists. data need not outlive the call, since everything kept is
// copied.
Status Table::Parse(const u8* data, size_t size)
{
	// The old lists are cleared together with the storage they point into; pointers a caller still
	// holds from an earlier Parse become invalid here.
	memset(&m_Structures, 0, sizeof(m_Structures));
	m_Impl->storage = Storage();

	// Split first, so that a damaged table is refused before anything is kept.
	struct Span
	{
		// start, formattedEnd and the strings all point into data, which is why the spans are used
		// up before Parse returns.
		const u8* start;
		const u8* formattedEnd;
		std::vector<const char*> strings;
	};
	std::vector<Span> spans;
	const u8* pos = data;
	const u8* const end = pos + size;
	// Ends at the end-of-table structure or when the bytes run out exactly at a structure
	// boundary; both count as success.
	while (pos != end)
	{
		if ((size_t)(end - pos) < sizeof(Header))
			return ERR::CORRUPTED;
		const u8 type = pos[0];
		const u8 length = pos[1];
		// The length byte includes the header. A smaller value would put formattedEnd before the
		// first field, a larger one would run past the data.
		if (length < sizeof(Header) || length > (size_t)(end - pos))
			return ERR::CORRUPTED;
		Span span;
		span.start = pos;
		span.formattedEnd = pos + length;
		// The string set: NUL-terminated strings, ended by an empty one; a set
		// without strings is two NUL bytes.
		const u8* s = span.formattedEnd;
		if (end - s >= 2 && s[0] == 0 && s[1] == 0)
			s += 2;
		else
		{
			for (;;)
			{
				// A search that reaches the end without a NUL, also when no bytes are left, means
				// a truncated string set.
				const u8* terminator = static_cast<const u8*>(memchr(s, 0, end - s));
				if (!terminator)
					return ERR::CORRUPTED;
				// An empty string closes the set. For the bytes "AB", NUL, "C", NUL, NUL the loop
				// stores "AB" and "C" and leaves s behind the last NUL, where the next structure
				// begins.
				if (terminator == s)
				{
					s++;
					break;
				}
				span.strings.push_back(reinterpret_cast<const char*>(s));
				s = terminator + 1;
			}
		}
		pos = s;
		// Tested after the strings have been scanned, so the end marker has to be well formed too.
		// It gets no record, and bytes behind it are ignored.
		if (type == 127)	// end of table
			break;
		spans.push_back(std::move(span));
	}

	for (const Span& span : spans)
	{
		switch (span.start[0])
		{
// Expanded for each entry of SMBIOS_STRUCTURES: the id becomes a case label and the name selects
// the list member, so a type added to that list is dispatched here without further changes.
#define SMBIOS_ADD(name, id) \
		case id: \
			AddStructure(m_Structures.name##_, span.start, span.formattedEnd, span.strings, m_Impl->storage); \
			break;
		SMBIOS_STRUCTURES(SMBIOS_ADD)
#undef SMBIOS_ADD
		default:
			// Structure types without an entry in the list are skipped; this is not an error.
			break;
		}
	}
	return INFO::OK;
}

// Provided by the platform: the raw structure table, or an error when there is
// none to read.
Status ReadRawTable(std::vector<u8>& bytes);

static ModuleInitState s_initState;
// Null until a raw table could be read. GetStructures uses that to choose between the parsed lists
// and the empty ones.
static Table* s_table;
// Static storage is zeroed, so all its lists are empty without any setup.
static Structures s_noStructures;

static Status InitStructures()
{
	std::vector<u8> bytes;
	// On failure s_table stays null, and callers of GetStructures see empty lists.
	RETURN_STATUS_IF_ERR(ReadRawTable(bytes));
	// Static, so that the records stay alive for the pointers handed out by GetStructures. The
	// local bytes may go, as Parse has copied what it needs.
	static Table table;
	const Status ret = table.Parse(bytes.data(), bytes.size());
	// Set even when Parse fails; the lists are empty in that case, so using the table is harmless.
	s_table = &table;
	return ret;
}

// Never returns null, so callers can walk the lists at once. An initialization error is not
// reported here; it shows as lists without entries.
const Structures* GetStructures()
{
	ModuleInit(&s_initState, InitStructures);
	return s_table ? &s_table->Get() : &s_noStructures;
}

//-----------------------------------------------------------------------------
// Text dump

std::string StringizeSize(u64 bytes)
{
	static const struct
	{
		u64 unit;
		const char* name;
	} units[] = {
		{ 1, " bytes" },
		{ u64(1) << 10, " KiB" },
		{ u64(1) << 20, " MiB" },
		{ u64(1) << 30, " GiB" }
	};
	size_t i = 0;
	// Steps up only when the value is more than 1024 of the current unit, so 1048576 bytes gives
	// "1024 KiB", not "1 MiB". The bound on i keeps GiB as the largest unit.
	while (i < 3 && bytes > units[i].unit * 1024)
		i++;
	std::ostringstream out;
	// Whole multiples print as integers, others as a fraction: 1572864 bytes gives "1.5 MiB".
	if (bytes % units[i].unit == 0)
		out << bytes / units[i].unit;
	else
		out << (double)bytes / (double)units[i].unit;
	out << units[i].name;
	return out.str();
}

namespace {

// Recognizes a text that firmware carries when the board maker filled in nothing, in any letter
// case. The whole string has to match.
bool IsPlaceholder(const char* text)
{
	return strcasecmp(text, "To Be Filled By O.E.M.") == 0;
}

// Visitor for VisitFields that writes one line per field, such as "  name: value". The Write
// overloads are picked by field type, and each decides which values count as absent and get no
// line.
class FieldStringizer
{
public:
	explicit FieldStringizer(std::stringstream& out)
		: m_Out(out)
	{
	}

	template<typename T>
	void operator()(size_t flags, T& value, const char* name, const char* units)
	{
		// Internal fields are for the parser's use and are kept out of the dump.
		if (flags & F_INTERNAL)
			return;
		Write(flags, value, name, units);
	}

private:
	void WriteName(const char* name)
	{
		m_Out << "  " << name << ": ";
	}

	void WriteUnits(const char* units)
	{
		m_Out << units << "\n";
	}

	template<typename T>
	typename std::enable_if<std::is_unsigned<T>::value>::type Write(size_t flags, T value, const char* name, const char* units)
	{
		// 0 and all ones stand for absent or unknown. The outer cast is needed because ~ widens
		// small types to int: for a u8 it gives -1, which would never equal 255.
		if (value == 0 || value == T(~T(0)))
			return;
		WriteName(name);
		// The widening to u64 makes a u8 print as a number and not as a character. The stream is
		// shared by all fields, so the hex settings are undone at once.
		if (flags & F_HEX)
			m_Out << std::hex << std::uppercase << (u64)value << std::dec << std::nouppercase;
		else
			m_Out << (u64)value;
		WriteUnits(units);
	}

	// Enumerations of the standard's value sets: the number.
	template<typename T>
	typename std::enable_if<std::is_enum<T>::value>::type Write(size_t /*flags*/, T value, const char* name, const char* units)
	{
		// 0 is what an enumeration holds when its field was missing from the structure, so it gets
		// no line.
		if ((u32)value == 0)
			return;
		WriteName(name);
		m_Out << (u32)value;
		WriteUnits(units);
	}

	void Write(size_t /*flags*/, i16 value, const char* name, const char* units)
	{
		// -32768 is 0x8000, the value FieldInitializer stores for a reading that is absent; 32767
		// is left out as well.
		if (value == -32768 || value == 32767)
			return;
		WriteName(name);
		m_Out << value;
		WriteUnits(units);
	}

	// A plain overload, so it is preferred to the unsigned template, which would accept bool too
	// and drop both of its values. false is written, as there is no value for unknown.
	void Write(size_t /*flags*/, bool value, const char* name, const char* units)
	{
		WriteName(name);
		m_Out << (value ? "true" : "false");
		WriteUnits(units);
	}

	void Write(size_t /*flags*/, Handle value, const char* name, const char* units)
	{
		const u16 handle = (u16)value;
		// 0xFFFE and 0xFFFF are markers, not references to another structure, and 0 is what a
		// missing field holds.
		if (handle == 0 || handle == 0xFFFE || handle == 0xFFFF)
			return;
		WriteName(name);
		m_Out << handle;
		WriteUnits(units);
	}

	void Write(size_t /*flags*/, Size value, const char* name, const char* /*units*/)
	{
		if ((u64)value == 0)
			return;
		WriteName(name);
		m_Out << StringizeSize((u64)value);
		// StringizeSize has already added the unit, so this call just ends the line.
		WriteUnits("");
	}

	// Writes the text in quotes without its trailing blanks. Null, the placeholder and texts made
	// up of blanks get no line.
	void Write(size_t /*flags*/, const char* value, const char* name, const char* units)
	{
		if (!value || IsPlaceholder(value))
			return;
		size_t length = strlen(value);
		// Testing length first keeps the index from going below 0 when the text is all blanks.
		while (length && value[length - 1] == ' ')
			length--;
		if (length == 0)
			return;
		WriteName(name);
		m_Out << '"';
		// Written with an explicit length, since the trimmed text has no NUL at its new end.
		m_Out.write(value, length);
		m_Out << '"';
		WriteUnits(units);
	}

	// Reserved bytes have nothing to show, but the type needs an overload for the visitor to
	// compile.
	void Write(size_t, Reserved6&, const char*, const char*)
	{
	}

	std::stringstream& m_Out;
};

// Writes a "[name]" block for each record, in the order of the table. An empty list writes
// nothing, not even the heading.
template<class Structure>
void StringizeStructure(const char* name, const Structure* p, std::stringstream& out)
{
	for (; p; p = p->next)
	{
		out << "\n[" << name << "]\n";
		FieldStringizer stringizer(out);
		// The cast serves the call to VisitFields, which FieldInitializer needs with a writable
		// record; FieldStringizer does not change the fields.
		VisitFields(const_cast<Structure&>(*p), stringizer);
	}
}

}	// namespace

// structures must not be null; the result of GetStructures always qualifies. Blocks are grouped by
// type in the order of SMBIOS_STRUCTURES, not in the order in which the types are mixed in the raw
// table.
std::string StringizeStructures(const Structures* structures)
{
	std::stringstream out;
#define SMBIOS_STRINGIZE(name, id) StringizeStructure(#name, structures->name##_, out);
	SMBIOS_STRUCTURES(SMBIOS_STRINGIZE)
#undef SMBIOS_STRINGIZE
	return out.str();
}

}	// namespace SMBIOS
