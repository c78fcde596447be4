/*
 * Turns the firmware's packed structures into typed records and those records into text, with one
 * field list per structure driving both directions. Table::Parse takes the raw bytes and hangs the
 * resulting records on the list heads in Structures; the encoded fields are read first, and a
 * fixup fills the derived ones from them. The dump goes through the same VisitFields expansion. A
 * field's place in its list is its place in the raw bytes, so a line moved or inserted shifts the
 * reading of what follows. GetStructures supplies the machine's own lists, in the form
 * StringizeStructures accepts.
 */
#ifndef INCLUDED_SMBIOS
#define INCLUDED_SMBIOS

// The firmware's System Management BIOS structures, read from the raw table
// "/sys/firmware/dmi/tables/DMI" when it can be read (it usually needs root),
// and their text dump for the system information log.
//
// Each modelled structure type is a singly linked list; SMBIOS::GetStructures
// hands out the read-only record of all 23 lists, empty where the table could
// not be read. A damaged table (truncated, a structure past the end, a string
// set without its terminator) is refused as a whole: no field is ever read
// beyond the bytes given. Each type declares its fields once (SMBIOS_FIELDS_*),
// which the reader and the dump walk in the same order.

#include <sstream>
#include <string>

#include "lib/status.h"
#include "lib/types.h"

namespace SMBIOS {

//-----------------------------------------------------------------------------
// Enumerations: the standard's value sets, each with one text per value.
// A flag set (all values single bits) may combine several.

enum class BaseboardFlags : u32
{
	motherboard = 0x1,
	requires_add_in = 0x2,
	removeable = 0x4,
	replaceable = 0x8,
	hot_swappable = 0x10,
};
// Scoped enums do not convert to one another or to integers implicitly, so the argument's type
// alone selects the overload. A new enum used in a field list needs its own overload before
// generic code can turn it into text.
std::string StringFromEnum(BaseboardFlags value);

// Here unknown is 1 and other is 2, the reverse of the order in the other enums that have both, so
// the two numbers must not be copied from one enum to another.
enum class BaseboardType : u32
{
	unknown = 0x1,
	other = 0x2,
	blade = 0x3,
	connectivity_switch = 0x4,
	system_management = 0x5,
	processor = 0x6,
	io = 0x7,
	memory = 0x8,
	daughter = 0x9,
	motherboard = 0xA,
	processor_memory = 0xB,
	processor_io = 0xC,
	interconnect = 0xD,
};
std::string StringFromEnum(BaseboardType value);

enum class BiosFlags : u32
{
	// The four lowest bits name no feature, so the set starts at 0x10. A value may still arrive
	// with one of them set, because an enum with a fixed underlying type can hold any u32.
	isa = 0x10,
	mca = 0x20,
	eisa = 0x40,
	pci = 0x80,
	pcmcia = 0x100,
	plug_and_play = 0x200,
	apm = 0x400,
	upgradable = 0x800,
	shadowing = 0x1000,
	vl_vesa = 0x2000,
	escd = 0x4000,
	boot_cd = 0x8000,
	selectable_boot = 0x10000,
	socketed_rom = 0x20000,
	boot_pcmcia = 0x40000,
	edd = 0x80000,
	int13a = 0x100000,
	int13b = 0x200000,
	int13c = 0x400000,
	int13d = 0x800000,
	int13e = 0x1000000,
	int13f = 0x2000000,
	int5 = 0x4000000,
	int9 = 0x8000000,
	int14 = 0x10000000,
	int17 = 0x20000000,
	int10 = 0x40000000,
	// The top bit needs an unsigned 32-bit underlying type; 0x80000000 does not fit a 32-bit int.
	pc_98 = 0x80000000,
};
std::string StringFromEnum(BiosFlags value);

enum class BiosFlags1 : u32
{
	acpi = 0x1,
	usb_legacy = 0x2,
	agp = 0x4,
	boot_i2o = 0x8,
	boot_ls_120 = 0x10,
	boot_zip_drive = 0x20,
	boot_1394 = 0x40,
	smart_battery = 0x80,
};
std::string StringFromEnum(BiosFlags1 value);

enum class BiosFlags2 : u32
{
	bios_boot = 0x1,
	function_key_boot = 0x2,
	targeted_content_distribution = 0x4,
	uefi = 0x8,
	virtual_machine = 0x10,
};
std::string StringFromEnum(BiosFlags2 value);

// The numbers follow the order in which the standard assigned them, not the number of ways: A12 is
// 0x9 but A16 is 0x8, and A20 is 0xE but A64 is 0xD. Comparing raw values therefore does not rank
// caches.
enum class CacheAssociativity : u32
{
	other = 0x1,
	unknown = 0x2,
	direct_mapped = 0x3,
	A2 = 0x4,
	A4 = 0x5,
	full = 0x6,
	A8 = 0x7,
	A16 = 0x8,
	A12 = 0x9,
	A24 = 0xA,
	A32 = 0xB,
	A48 = 0xC,
	A64 = 0xD,
	A20 = 0xE,
};
std::string StringFromEnum(CacheAssociativity value);

// Only two bits of the standard's 16-bit cache configuration word are flags. The word also packs
// the level minus one in bits 0-2, the location in bits 5-6 and the mode in bits 8-9. For example,
// 0x0180 is an enabled, internal, write-back level 1 cache that is not socketed.
enum class CacheConfigurationFlags : u32
{
	socketed = 0x8,
	enabled = 0x80,
};
std::string StringFromEnum(CacheConfigurationFlags value);

// The raw table stores this set in two bytes although the enum occupies four, so sizeof of an enum
// type is not the number of bytes to consume. The same holds for the one-byte enums.
enum class CacheFlags : u32
{
	other = 0x1,
	unknown = 0x2,
	non_burst = 0x4,
	burst = 0x8,
	pipeline_burst = 0x10,
	synchronous = 0x20,
	asynchronous = 0x40,
};
std::string StringFromEnum(CacheFlags value);

// Starts at zero because it is a two-bit part of the cache configuration word; the four
// enumerators cover every value two bits can give.
enum class CacheLocation : u32
{
	internal = 0x0,
	external = 0x1,
	reserved = 0x2,
	unknown = 0x3,
};
std::string StringFromEnum(CacheLocation value);

// Also a two-bit part of the configuration word, so 0 is a real mode, write-through, and cannot
// serve as a sign that the field is absent.
enum class CacheMode : u32
{
	write_through = 0x0,
	write_back = 0x1,
	varies = 0x2,
	unknown = 0x3,
};
std::string StringFromEnum(CacheMode value);

enum class CacheType : u32
{
	other = 0x1,
	unknown = 0x2,
	instruction = 0x3,
	data = 0x4,
	unified = 0x5,
};
std::string StringFromEnum(CacheType value);

enum class ChassisSecurityStatus : u32
{
	other = 0x1,
	unknown = 0x2,
	none = 0x3,
	external_interface_locked = 0x4,
	external_interface_enabled = 0x5,
};
std::string StringFromEnum(ChassisSecurityStatus value);

// The enumerators match the low seven bits of the raw byte. The standard uses bit 7 to say that a
// chassis lock is present, so 0x83 is a desktop, 0x3, with a lock.
enum class ChassisType : u32
{
	other = 0x1,
	unknown = 0x2,
	desktop = 0x3,
	low_profile_desktop = 0x4,
	pizza_box = 0x5,
	mini_tower = 0x6,
	tower = 0x7,
	portable = 0x8,
	laptop = 0x9,
	notebook = 0xA,
	handheld = 0xB,
	docking_station = 0xC,
	all_in_one = 0xD,
	subnotebook = 0xE,
	space_saving = 0xF,
	lunchbox = 0x10,
	main_server = 0x11,
	expansion = 0x12,
	sub = 0x13,
	bus_expansion = 0x14,
	peripheral = 0x15,
	raid = 0x16,
	rack_mount = 0x17,
	sealed_case = 0x18,
	multi_system = 0x19,
	compact_pci = 0x1A,
	advanced_tca = 0x1B,
	blade = 0x1C,
	blade_enclosure = 0x1D,
};
std::string StringFromEnum(ChassisType value);

// The numbering jumps from 0x9 to 0x10, not to 0xA. The largest value, 0x11, still fits the five
// bits that the type gets in the byte it shares with the status.
enum class CoolingDeviceType : u32
{
	other = 0x1,
	unknown = 0x2,
	fan = 0x3,
	centrifugal_blower = 0x4,
	chip_fan = 0x5,
	cabinet_fan = 0x6,
	power_supply_fan = 0x7,
	heat_pipe = 0x8,
	integrated_refrigeration = 0x9,
	active_cooling = 0x10,
	passive_cooling = 0x11,
};
std::string StringFromEnum(CoolingDeviceType value);

// Shared by Cache and MemoryArray, which use the same numbering for their error correction type.
enum class ECC : u32
{
	other = 0x1,
	unknown = 0x2,
	none = 0x3,
	parity = 0x4,
	single_bit = 0x5,
	multiple_bit = 0x6,
	crc = 0x7,
};
std::string StringFromEnum(ECC value);

enum class ManagementDeviceAddressType : u32
{
	other = 0x1,
	unknown = 0x2,
	port = 0x3,
	memory = 0x4,
	smbus = 0x5,
};
std::string StringFromEnum(ManagementDeviceAddressType value);

enum class ManagementDeviceType : u32
{
	other = 0x1,
	unknown = 0x2,
	LM75 = 0x3,
	LM78 = 0x4,
	LM79 = 0x5,
	LM80 = 0x6,
	LM81 = 0x7,
	ADM9240 = 0x8,
	DS1780 = 0x9,
	M1617 = 0xA,
	GL518SM = 0xB,
	W83781D = 0xC,
	HT82H791 = 0xD,
};
std::string StringFromEnum(ManagementDeviceType value);

enum class MemoryArrayLocation : u32
{
	other = 0x1,
	unknown = 0x2,
	motherboard = 0x3,
	isa_addon = 0x4,
	eisa_addon = 0x5,
	pci_addon = 0x6,
	mca_addon = 0x7,
	pcmcia_addon = 0x8,
	proprietary_addon = 0x9,
	nubus = 0xA,
	// The PC-98 values sit in a block of their own from 0xA0, so a text table indexed directly by
	// value would have a large hole; the slot and port enums have similar gaps.
	pc_98_c20 = 0xA0,
	pc_98_c24 = 0xA1,
	pc_98_e = 0xA2,
	pc_98_local_bus = 0xA3,
};
std::string StringFromEnum(MemoryArrayLocation value);

enum class MemoryArrayUse : u32
{
	other = 0x1,
	unknown = 0x2,
	system = 0x3,
	video = 0x4,
	flash = 0x5,
	nvram = 0x6,
	cache = 0x7,
};
std::string StringFromEnum(MemoryArrayUse value);

enum class MemoryDeviceFormFactor : u32
{
	other = 0x1,
	unknown = 0x2,
	SIMM = 0x3,
	SIP = 0x4,
	chip = 0x5,
	DIP = 0x6,
	ZIP = 0x7,
	proprietary_card = 0x8,
	DIMM = 0x9,
	TSOP = 0xA,
	row_of_chips = 0xB,
	RIMM = 0xC,
	SODIMM = 0xD,
	SRIMM = 0xE,
	FBDIMM = 0xF,
};
std::string StringFromEnum(MemoryDeviceFormFactor value);

// The values 0x15 to 0x17 have no enumerator, and a table can hold numbers above 0x19, so code
// that switches on the type needs a path for values without a name.
enum class MemoryDeviceType : u32
{
	other = 0x1,
	unknown = 0x2,
	DRAM = 0x3,
	EDRAM = 0x4,
	VRAM = 0x5,
	SRAM = 0x6,
	RAM = 0x7,
	ROM = 0x8,
	FLASH = 0x9,
	EEPROM = 0xA,
	FEPROM = 0xB,
	EPROM = 0xC,
	CRRAM = 0xD,
	_3DRAM = 0xE,
	SDRAM = 0xF,
	SGRAM = 0x10,
	RDRAM = 0x11,
	DDR = 0x12,
	DDR2 = 0x13,
	DDR2_FBDIMM = 0x14,
	DDR3 = 0x18,
	FBD2 = 0x19,
};
std::string StringFromEnum(MemoryDeviceType value);

// Bit 0 has no meaning in this set, so the flags begin at 0x2; other and unknown are bits here,
// not the numbers 1 and 2 as in the plain enums.
enum class MemoryDeviceTypeFlags : u32
{
	other = 0x2,
	unknown = 0x4,
	fast_paged = 0x8,
	static_column = 0x10,
	pseudo_static = 0x20,
	rambus = 0x40,
	synchronous = 0x80,
	cmos = 0x100,
	edo = 0x200,
	window_dram = 0x400,
	cache_dram = 0x800,
	non_volatile = 0x1000,
	buffered = 0x2000,
	unbuffered = 0x4000,
};
std::string StringFromEnum(MemoryDeviceTypeFlags value);

enum class OnBoardDeviceType : u32
{
	other = 0x1,
	unknown = 0x2,
	video = 0x3,
	scsi_controller = 0x4,
	ethernet = 0x5,
	token_ring = 0x6,
	sound = 0x7,
	pata_controller = 0x8,
	sata_controller = 0x9,
	sas_controller = 0xA,
};
std::string StringFromEnum(OnBoardDeviceType value);

// Zero means that there is no connector, and other is 0xFF instead of the usual 1. A port with
// only an external connector thus has none as its internal type.
enum class PortConnectorType : u32
{
	none = 0x0,
	centronics = 0x1,
	mini_centronics = 0x2,
	proprietary = 0x3,
	db25_male = 0x4,
	db25_pin_female = 0x5,
	db15_pin_male = 0x6,
	db15_pin_female = 0x7,
	db9_pin_male = 0x8,
	db9_pin_female = 0x9,
	rj11 = 0xA,
	rj45 = 0xB,
	mini_scsi = 0xC,
	mini_din = 0xD,
	micro_din = 0xE,
	ps2 = 0xF,
	infrared = 0x10,
	hp_hil = 0x11,
	access_bus_usb = 0x12,
	pc_ssa_scsi = 0x13,
	din8_male = 0x14,
	din8_female = 0x15,
	on_board_ide = 0x16,
	on_board_floppy = 0x17,
	dual_inline_9 = 0x18,
	dual_inline_25 = 0x19,
	dual_inline_50 = 0x1A,
	dual_inline_68 = 0x1B,
	on_board_sound_input_from_cd = 0x1C,
	mini_centronics_14 = 0x1D,
	mini_centronics_26 = 0x1E,
	headphones = 0x1F,
	bnc = 0x20,
	pc_firewire = 0x21,
	sas_sata = 0x22,
	pc_98 = 0xA0,
	pc_98_hireso = 0xA1,
	pc_h98 = 0xA2,
	pc_98_note = 0xA3,
	pc_98_full = 0xA4,
	other = 0xFF,
};
std::string StringFromEnum(PortConnectorType value);

enum class PortType : u32
{
	none = 0x0,
	parallel_xt_at = 0x1,
	parallel_ps2 = 0x2,
	parallel_ecp = 0x3,
	parallel_epp = 0x4,
	parallel_ecepp = 0x5,
	serial_xt_at = 0x6,
	serial_16450 = 0x7,
	serial_16550 = 0x8,
	serial_16550a = 0x9,
	scsi = 0xA,
	midi = 0xB,
	joystick = 0xC,
	keyboard = 0xD,
	mouse = 0xE,
	ssa_scsi = 0xF,
	usb = 0x10,
	firewire = 0x11,
	pcmcia_i = 0x12,
	pcmcia_ii = 0x13,
	pcmcia_iii = 0x14,
	cardbus = 0x15,
	access_bus = 0x16,
	scsi_ii = 0x17,
	scsi_wide = 0x18,
	pc_98 = 0x19,
	pc_98_hireso = 0x1A,
	pc_h98 = 0x1B,
	video = 0x1C,
	audio = 0x1D,
	modem = 0x1E,
	network = 0x1F,
	sata = 0x20,
	sas = 0x21,
	_8251_compatible = 0xA0,
	_8251_fifo_compatible = 0xA1,
	other = 0xFF,
};
std::string StringFromEnum(PortType value);

enum class PortableBatteryChemistry : u32
{
	other = 0x1,
	unknown = 0x2,
	lead_acid = 0x3,
	nickel_cadmium = 0x4,
	nickel_metal_hydride = 0x5,
	lithium_ion = 0x6,
	zinc_air = 0x7,
	lithium_polymer = 0x8,
};
std::string StringFromEnum(PortableBatteryChemistry value);

// Bit 0 is unused, which is why unknown is 0x2. Several flags combine: 0xC is a 64-bit capable,
// multi-core processor.
enum class ProcessorFlags : u32
{
	unknown = 0x2,
	x64 = 0x4,
	multi_core = 0x8,
	ht = 0x10,
	execute_protection = 0x20,
	enhanced_virtualization = 0x40,
	power_control = 0x80,
};
std::string StringFromEnum(ProcessorFlags value);

// These are the low three bits of the standard's status byte, which explains the gap between 4 and
// 7. Bit 6 of the same byte tells whether the socket is populated: 0x41 is a populated socket with
// an enabled processor, and 0x00 an empty one.
enum class ProcessorStatus : u32
{
	unknown = 0x0,
	enabled = 0x1,
	user_disabled = 0x2,
	post_disabled = 0x3,
	idle = 0x4,
	other = 0x7,
};
std::string StringFromEnum(ProcessorStatus value);

enum class ProcessorType : u32
{
	other = 0x1,
	unknown = 0x2,
	CPU = 0x3,
	FPU = 0x4,
	DSP = 0x5,
	GPU = 0x6,
};
std::string StringFromEnum(ProcessorType value);

enum class ProcessorUpgrade : u32
{
	other = 0x1,
	unknown = 0x2,
	daughter = 0x3,
	zif = 0x4,
	piggyback = 0x5,
	none = 0x6,
	lif = 0x7,
	slot_1 = 0x8,
	slot_2 = 0x9,
	socket_370 = 0xA,
	slot_a = 0xB,
	slot_m = 0xC,
	socket_423 = 0xD,
	socket_a = 0xE,
	socket_478 = 0xF,
	socket_754 = 0x10,
	socket_940 = 0x11,
	socket_939 = 0x12,
	socket_604 = 0x13,
	socket_771 = 0x14,
	socket_775 = 0x15,
	socket_s1 = 0x16,
	socket_am2 = 0x17,
	socket_1207 = 0x18,
	socket_1366 = 0x19,
	socket_g34 = 0x1A,
	socket_am3 = 0x1B,
	socket_c32 = 0x1C,
	socket_1156 = 0x1D,
	socket_1567 = 0x1E,
	socket_988a = 0x1F,
	socket_1288 = 0x20,
	socket_988b = 0x21,
	socket_1023 = 0x22,
	socket_1224 = 0x23,
	socket_1155 = 0x24,
	socket_1356 = 0x25,
	socket_2011 = 0x26,
	socket_fs1 = 0x27,
	socket_fs2 = 0x28,
	socket_fm1 = 0x29,
	socket_fm2 = 0x2A,
};
std::string StringFromEnum(ProcessorUpgrade value);

// One scale serves the chassis, the probes, the cooling devices and the power supplies, so a
// change to a value or its text affects them all.
enum class State : u32
{
	other = 0x1,
	unknown = 0x2,
	ok = 0x3,
	noncritical = 0x4,
	critical = 0x5,
	nonrecoverable = 0x6,
};
std::string StringFromEnum(State value);

enum class SystemBootStatus : u32
{
	no_error = 0x0,
	no_bootable_media = 0x1,
	os_load_failed = 0x2,
	hardware_failure_firmware = 0x3,
	hardware_failure_os = 0x4,
	user_requested_boot = 0x5,
	security_violation = 0x6,
	previously_requested_image = 0x7,
	watchdog_expired = 0x8,
};
std::string StringFromEnum(SystemBootStatus value);

// These three bits are the bottom of a 16-bit word that also packs the input switching in bits
// 3-6, the status in bits 7-9 and the type in bits 10-13. For example, 0x11A2 is present,
// auto_switch (4), ok (3) and switching (4).
enum class SystemPowerSupplyCharacteristics : u32
{
	hot_replaceable = 0x1,
	present = 0x2,
	unplugged = 0x4,
};
std::string StringFromEnum(SystemPowerSupplyCharacteristics value);

enum class SystemPowerSupplyInputSwitching : u32
{
	other = 0x1,
	unknown = 0x2,
	manual = 0x3,
	auto_switch = 0x4,
	wide_range = 0x5,
	none = 0x6,
};
std::string StringFromEnum(SystemPowerSupplyInputSwitching value);

enum class SystemPowerSupplyType : u32
{
	other = 0x1,
	unknown = 0x2,
	linear = 0x3,
	switching = 0x4,
	battery = 0x5,
	ups = 0x6,
	converter = 0x7,
	regulator = 0x8,
};
std::string StringFromEnum(SystemPowerSupplyType value);

enum class SystemSlotBusWidth : u32
{
	other = 0x1,
	unknown = 0x2,
	// An identifier cannot begin with a digit, hence the underscore. These are parallel widths in
	// bits, while x1 to x32 count serial lanes, so _8 and x8 are different values.
	_8 = 0x3,
	_16 = 0x4,
	_32 = 0x5,
	_64 = 0x6,
	_128 = 0x7,
	x1 = 0x8,
	x2 = 0x9,
	x4 = 0xA,
	x8 = 0xB,
	x12 = 0xC,
	x16 = 0xD,
	x32 = 0xE,
};
std::string StringFromEnum(SystemSlotBusWidth value);

enum class SystemSlotFlags1 : u32
{
	unknown = 0x1,
	v5 = 0x2,
	v3_3 = 0x4,
	shared = 0x8,
	pc_card_16 = 0x10,
	pc_cardbus = 0x20,
	pc_zoom_video = 0x40,
	pc_modem_ring_resume = 0x80,
};
std::string StringFromEnum(SystemSlotFlags1 value);

enum class SystemSlotFlags2 : u32
{
	pme = 0x1,
	hot_plug = 0x2,
	smbus = 0x4,
};
std::string StringFromEnum(SystemSlotFlags2 value);

enum class SystemSlotLength : u32
{
	other = 0x1,
	unknown = 0x2,
	// The underscores keep these names apart from the keywords short and long.
	_short = 0x3,
	_long = 0x4,
};
std::string StringFromEnum(SystemSlotLength value);

enum class SystemSlotType : u32
{
	other = 0x1,
	unknown = 0x2,
	isa = 0x3,
	mca = 0x4,
	eisa = 0x5,
	pci = 0x6,
	pcmcia = 0x7,
	vesa = 0x8,
	proprietary = 0x9,
	processor = 0xA,
	memory_card = 0xB,
	io_riser = 0xC,
	nubus = 0xD,
	pci_66 = 0xE,
	agp = 0xF,
	agp_2x = 0x10,
	agp_4x = 0x11,
	pcix = 0x12,
	agp_8x = 0x13,
	pc_98_c20 = 0xA0,
	pc_98_c24 = 0xA1,
	pc_98_e = 0xA2,
	pc_98_local_bus = 0xA3,
	pc_98_card = 0xA4,
	pcie = 0xA5,
	pcie_x1 = 0xA6,
	pcie_x2 = 0xA7,
	pcie_x4 = 0xA8,
	pcie_x8 = 0xA9,
	pcie_x16 = 0xAA,
	pcie2 = 0xAB,
	pcie2_x1 = 0xAC,
	pcie2_x2 = 0xAD,
	pcie2_x4 = 0xAE,
	pcie2_x8 = 0xAF,
	pcie2_x16 = 0xB0,
	pcie3 = 0xB1,
	pcie3_x1 = 0xB2,
	pcie3_x2 = 0xB3,
	pcie3_x4 = 0xB4,
	pcie3_x8 = 0xB5,
	pcie3_x16 = 0xB6,
};
std::string StringFromEnum(SystemSlotType value);

enum class SystemSlotUsage : u32
{
	other = 0x1,
	unknown = 0x2,
	available = 0x3,
	in_use = 0x4,
};
std::string StringFromEnum(SystemSlotUsage value);

enum class SystemWakeUpType : u32
{
	other = 0x1,
	unknown = 0x2,
	apm_timer = 0x3,
	modem_ring = 0x4,
	lan_remote = 0x5,
	power_switch = 0x6,
	pci_pme = 0x7,
	ac_power_restored = 0x8,
};
std::string StringFromEnum(SystemWakeUpType value);

// Agrees with VoltageProbeLocation up to 0xB and then goes on with four more places. The location
// takes the low five bits of a byte whose top three bits are the status: 0x67 is motherboard (7)
// with status ok (3).
enum class TemperatureProbeLocation : u32
{
	other = 0x1,
	unknown = 0x2,
	processor = 0x3,
	disk = 0x4,
	peripheral_bay = 0x5,
	system_management_module = 0x6,
	motherboard = 0x7,
	memory_module = 0x8,
	processor_module = 0x9,
	power_unit = 0xA,
	add_in_card = 0xB,
	front_panel_board = 0xC,
	back_panel_board = 0xD,
	power_system_board = 0xE,
	drive_backplane = 0xF,
};
std::string StringFromEnum(TemperatureProbeLocation value);

enum class VoltageProbeLocation : u32
{
	other = 0x1,
	unknown = 0x2,
	processor = 0x3,
	disk = 0x4,
	peripheral_bay = 0x5,
	system_management_module = 0x6,
	motherboard = 0x7,
	memory_module = 0x8,
	processor_module = 0x9,
	power_unit = 0xA,
	add_in_card = 0xB,
};
std::string StringFromEnum(VoltageProbeLocation value);

//-----------------------------------------------------------------------------
// Structures

// Another structure's 16-bit handle.
enum class Handle : u16
{
};

// A byte count.
enum class Size : u64
{
};

// Six bytes the reader skips.
struct Reserved6
{
	// Wrapped in a struct because a field list declares each member as a type followed by a name,
	// a form that a bare array member does not fit.
	u8 bytes[6];
};

// Field flags given to visitors.
enum
{
	F_DERIVED = 1,	// computed by the structure's fixup, not read
	F_INTERNAL = 2,	// read for the fixup; never dumped
	F_HEX = 4	// dumped in hexadecimal
};

// Mirrors the four bytes that open every raw structure. The length marks where the string set
// begins, and it varies with the age of the firmware: fields whose offset lies beyond it are not
// in that structure. The handle is what the Handle fields of other structures refer to.
struct Header
{
	u8 type;
	u8 length;	// of the formatted area, header included
	u16 handle;
};

// F(type, name, flags, units): every field in reading order, derived last.
#define SMBIOS_FIELDS_Bios(F) \
	F(const char*, vendor, 0, "") \
	F(const char*, version, 0, "") \
	F(u16, startSegment, F_HEX, "") \
	F(const char*, releaseDate, 0, "") \
	F(u8, encodedSize, F_INTERNAL, "") \
	F(BiosFlags, flags, 0, "") \
	F(u32, vendorFlags, F_HEX, "") \
	F(BiosFlags1, flags1, 0, "") \
	F(BiosFlags2, flags2, 0, "") \
	F(Size, size, F_DERIVED, "")

// Each string field is one byte in the raw table: a number, counted from 1, into the string set
// behind the formatted area, with 0 for no string. A byte of 2 thus selects the second string. The
// 16-byte UUID is taken as two consecutive u64 halves, uuid0 first.
#define SMBIOS_FIELDS_System(F) \
	F(const char*, manufacturer, 0, "") \
	F(const char*, productName, 0, "") \
	F(const char*, version, 0, "") \
	F(const char*, serialNumber, 0, "") \
	F(u64, uuid0, F_HEX, "") \
	F(u64, uuid1, F_HEX, "") \
	F(SystemWakeUpType, wakeUpType, 0, "") \
	F(const char*, skuNumber, 0, "") \
	F(const char*, family, 0, "")

// The single-byte strings and flags place hChassis directly after location, unaligned in the raw
// bytes; it names the Chassis that holds this board. The list stops at type, before the standard's
// variable-length run of contained handles.
#define SMBIOS_FIELDS_Baseboard(F) \
	F(const char*, manufacturer, 0, "") \
	F(const char*, product, 0, "") \
	F(const char*, version, 0, "") \
	F(const char*, serialNumber, 0, "") \
	F(const char*, assetTag, 0, "") \
	F(BaseboardFlags, flags, 0, "") \
	F(const char*, location, 0, "") \
	F(Handle, hChassis, 0, "") \
	F(BaseboardType, type, 0, "")

// Ends before the standard's variable-length part. The three State fields are one byte each in the
// raw table, and oemDefined takes four.
#define SMBIOS_FIELDS_Chassis(F) \
	F(const char*, manufacturer, 0, "") \
	F(ChassisType, type, 0, "") \
	F(const char*, version, 0, "") \
	F(const char*, serialNumber, 0, "") \
	F(const char*, assetTag, 0, "") \
	F(State, state, 0, "") \
	F(State, powerState, 0, "") \
	F(State, thermalState, 0, "") \
	F(ChassisSecurityStatus, securityStatus, 0, "") \
	F(u32, oemDefined, 0, "") \
	F(u8, height, 0, "U") \
	F(u8, numPowerCords, 0, "")

// hL1 to hL3 refer to Cache structures through their header handles. The standard extends the
// one-byte family with the 16-bit family2, which counts when family is 0xFE. A voltage byte with
// bit 7 set holds tenths of a volt in the other bits: 0x8C gives 12 dV, or 1.2 V.
#define SMBIOS_FIELDS_Processor(F) \
	F(const char*, socket, 0, "") \
	F(ProcessorType, type, 0, "") \
	F(u8, family, 0, "") \
	F(const char*, manufacturer, 0, "") \
	F(u64, id, F_HEX, "") \
	F(const char*, version, 0, "") \
	F(u8, voltage, 0, " dV") \
	F(u16, externalClockFrequency, 0, " MHz") \
	F(u16, maxFrequency, 0, " MHz") \
	F(u16, bootFrequency, 0, " MHz") \
	F(ProcessorStatus, status, 0, "") \
	F(ProcessorUpgrade, upgrade, 0, "") \
	F(Handle, hL1, 0, "") \
	F(Handle, hL2, 0, "") \
	F(Handle, hL3, 0, "") \
	F(const char*, serialNumber, 0, "") \
	F(const char*, assetTag, 0, "") \
	F(const char*, partNumber, 0, "") \
	F(u8, coresPerPackage, 0, "") \
	F(u8, enabledCores, 0, "") \
	F(u8, logicalPerPackage, 0, "") \
	F(ProcessorFlags, flags, 0, "") \
	F(u16, family2, 0, "") \
	F(bool, populated, F_DERIVED, "")

// In the standard's size words bit 15 picks the unit, 1 KiB when clear and 64 KiB when set: 0x0200
// is 512 KiB and 0x8040 is 64 x 64 KiB = 4 MiB. The level, location and mode come out of the
// configuration word, so the fixup needs that word whole, before it is reduced to its flags.
#define SMBIOS_FIELDS_Cache(F) \
	F(const char*, designation, 0, "") \
	F(CacheConfigurationFlags, configuration, 0, "") \
	F(u16, encodedMaxSize, F_INTERNAL, "") \
	F(u16, encodedInstalledSize, F_INTERNAL, "") \
	F(CacheFlags, supportedFlags, 0, "") \
	F(CacheFlags, currentFlags, 0, "") \
	F(u8, speed, 0, " ns") \
	F(ECC, ecc, 0, "") \
	F(CacheType, type, 0, "") \
	F(CacheAssociativity, associativity, 0, "") \
	F(u64, level, F_DERIVED, "") \
	F(CacheLocation, location, F_DERIVED, "") \
	F(CacheMode, mode, F_DERIVED, "") \
	F(Size, maxSize, F_DERIVED, "") \
	F(Size, installedSize, F_DERIVED, "")

#define SMBIOS_FIELDS_PortConnector(F) \
	F(const char*, internalDesignator, 0, "") \
	F(PortConnectorType, internalConnectorType, 0, "") \
	F(const char*, externalDesignator, 0, "") \
	F(PortConnectorType, externalConnectorType, 0, "") \
	F(PortType, portType, 0, "")

// The deviceFunction byte uses the PCI packing, device in the upper five bits and function in the
// lower three: 0xFA is device 31, function 2. Together with segmentGroupNumber and busNumber this
// gives the slot's PCI address.
#define SMBIOS_FIELDS_SystemSlot(F) \
	F(const char*, designation, 0, "") \
	F(SystemSlotType, type, 0, "") \
	F(SystemSlotBusWidth, busWidth, 0, "") \
	F(SystemSlotUsage, usage, 0, "") \
	F(SystemSlotLength, length, 0, "") \
	F(u16, id, 0, "") \
	F(SystemSlotFlags1, flags1, 0, "") \
	F(SystemSlotFlags2, flags2, 0, "") \
	F(u16, segmentGroupNumber, 0, "") \
	F(u8, busNumber, 0, "") \
	F(u8, deviceFunction, F_INTERNAL, "") \
	F(u8, deviceNumber, F_DERIVED, "") \
	F(u8, functionNumber, F_DERIVED, "")

// The raw type byte carries the enabled state in bit 7 and the type in the other seven, so 0x83 is
// an enabled video device and 0x03 a disabled one.
#define SMBIOS_FIELDS_OnBoardDevices(F) \
	F(OnBoardDeviceType, type, 0, "") \
	F(const char*, description, 0, "") \
	F(bool, enabled, F_DERIVED, "")

// maxCapacity has no F_DERIVED flag because newer tables contain it as a 64-bit byte count after
// numDevices. The older 32-bit field counts KiB, and its value 0x80000000 refers to the wide one.
#define SMBIOS_FIELDS_MemoryArray(F) \
	F(MemoryArrayLocation, location, 0, "") \
	F(MemoryArrayUse, use, 0, "") \
	F(ECC, ecc, 0, "") \
	F(u32, encodedMaxCapacity, F_INTERNAL, "") \
	F(Handle, hError, 0, "") \
	F(u16, numDevices, 0, "") \
	F(Size, maxCapacity, 0, "")

// In encodedSize a clear bit 15 means MiB and a set one KiB, unlike the cache sizes: 0x2000 is 8
// GiB. Zero is an empty socket, 0xFFFF an unknown size, and 0x7FFF refers to extendedSize, which
// counts MiB: 32768 there is 32 GiB. The rank is the low four bits of attributes.
#define SMBIOS_FIELDS_MemoryDevice(F) \
	F(Handle, hMemoryArray, 0, "") \
	F(Handle, hError, 0, "") \
	F(u16, totalWidth, 0, " bits") \
	F(u16, dataWidth, 0, " bits") \
	F(u16, encodedSize, F_INTERNAL, "") \
	F(MemoryDeviceFormFactor, formFactor, 0, "") \
	F(u8, deviceSet, 0, "") \
	F(const char*, locator, 0, "") \
	F(const char*, bank, 0, "") \
	F(MemoryDeviceType, type, 0, "") \
	F(MemoryDeviceTypeFlags, typeFlags, 0, "") \
	F(u16, speed, 0, " MHz") \
	F(const char*, manufacturer, 0, "") \
	F(const char*, serialNumber, 0, "") \
	F(const char*, assetTag, 0, "") \
	F(const char*, partNumber, 0, "") \
	F(u8, attributes, F_INTERNAL, "") \
	F(u32, extendedSize, F_INTERNAL, "") \
	F(u16, configuredSpeed, 0, " MHz") \
	F(Size, size, F_DERIVED, "") \
	F(u8, rank, F_DERIVED, "")

// The 32-bit pair counts KiB and the 64-bit pair counts bytes, so a range starting at 4 GiB has
// 0x400000 in the first and 0x100000000 in the second. The wide pair is read from the table where
// present, hence F_HEX without F_DERIVED.
#define SMBIOS_FIELDS_MemoryArrayMappedAddress(F) \
	F(u32, encodedStartAddress, F_INTERNAL, "") \
	F(u32, encodedEndAddress, F_INTERNAL, "") \
	F(Handle, hMemoryArray, 0, "") \
	F(u8, partitionWidth, 0, "") \
	F(u64, startAddress, F_HEX, "") \
	F(u64, endAddress, F_HEX, "")

// Uses the same two address forms as MemoryArrayMappedAddress, whose matching range
// hMemoryArrayMappedAddress refers to.
#define SMBIOS_FIELDS_MemoryDeviceMappedAddress(F) \
	F(u32, encodedStartAddress, F_INTERNAL, "") \
	F(u32, encodedEndAddress, F_INTERNAL, "") \
	F(Handle, hMemoryDevice, 0, "") \
	F(Handle, hMemoryArrayMappedAddress, 0, "") \
	F(u8, partitionRowPosition, 0, "") \
	F(u8, interleavePosition, 0, "") \
	F(u8, interleavedDataDepth, 0, "") \
	F(u64, startAddress, F_HEX, "") \
	F(u64, endAddress, F_HEX, "")

// The sbds fields are the Smart Battery counterparts of the version, serial number, date and
// chemistry before them. sbdsDate packs the year since 1980, the month and the day into 16 bits,
// so its plain number is not readable as a date.
#define SMBIOS_FIELDS_PortableBattery(F) \
	F(const char*, location, 0, "") \
	F(const char*, manufacturer, 0, "") \
	F(const char*, date, 0, "") \
	F(const char*, serialNumber, 0, "") \
	F(const char*, deviceName, 0, "") \
	F(PortableBatteryChemistry, chemistry, 0, "") \
	F(u16, capacity, 0, " mWh") \
	F(u16, voltage, 0, " mV") \
	F(const char*, sbdsVersion, 0, "") \
	F(u8, maxError, 0, "%") \
	F(u16, sbdsSerialNumber, 0, "") \
	F(u16, sbdsDate, 0, "") \
	F(const char*, sbdsChemistry, 0, "") \
	F(u8, capacityMultiplier, 0, "") \
	F(u32, oemSpecific, 0, "")

// The readings are signed, since a rail can be negative. The standard marks an unknown reading
// with 0x8000, which appears as -32768 in an i16.
#define SMBIOS_FIELDS_VoltageProbe(F) \
	F(const char*, description, 0, "") \
	F(u8, locationAndStatus, F_INTERNAL, "") \
	F(i16, maxValue, 0, " mV") \
	F(i16, minValue, 0, " mV") \
	F(i16, resolution, 0, " x 0.1 mV") \
	F(i16, tolerance, 0, " mV") \
	F(i16, accuracy, 0, " x 0.01%") \
	F(u32, oemDefined, 0, "") \
	F(i16, nominalValue, 0, " mv") \
	F(VoltageProbeLocation, location, F_DERIVED, "") \
	F(State, status, F_DERIVED, "")

// typeAndStatus holds the type in the low five bits and the status in the top three: 0x63 is a fan
// (3) that is ok (3). An unknown nominalSpeed, 0x8000, appears as 32768 because the field is
// unsigned.
#define SMBIOS_FIELDS_CoolingDevice(F) \
	F(Handle, hTemperatureProbe, 0, "") \
	F(u8, typeAndStatus, F_INTERNAL, "") \
	F(u8, group, 0, "") \
	F(u32, oemDefined, 0, "") \
	F(u16, nominalSpeed, 0, " rpm") \
	F(const char*, description, 0, "") \
	F(CoolingDeviceType, type, F_DERIVED, "") \
	F(State, status, F_DERIVED, "")

#define SMBIOS_FIELDS_TemperatureProbe(F) \
	F(const char*, description, 0, "") \
	F(u8, locationAndStatus, F_INTERNAL, "") \
	F(i16, maxValue, 0, " dDegC") \
	F(i16, minValue, 0, " dDegC") \
	F(i16, resolution, 0, " mDegC") \
	F(i16, tolerance, 0, " dDegC") \
	F(i16, accuracy, 0, " x 0.01%") \
	F(u32, oemDefined, 0, "") \
	F(i16, nominalValue, 0, " dDegC") \
	F(TemperatureProbeLocation, location, F_DERIVED, "") \
	F(State, status, F_DERIVED, "")

// The six reserved bytes must be consumed although nobody uses them: with the four header bytes
// they put status at offset 10.
#define SMBIOS_FIELDS_SystemBoot(F) \
	F(Reserved6, reserved, F_INTERNAL, "") \
	F(SystemBootStatus, status, 0, "")

// The meaning of address depends on addressType, which comes after it, so the number cannot be
// interpreted until both are read.
#define SMBIOS_FIELDS_ManagementDevice(F) \
	F(const char*, description, 0, "") \
	F(ManagementDeviceType, type, 0, "") \
	F(u32, address, 0, "") \
	F(ManagementDeviceAddressType, addressType, 0, "")

// Joins three other structures by handle: the monitoring device, the probe or cooling device that
// it watches, and the ManagementDeviceThreshold with the limits.
#define SMBIOS_FIELDS_ManagementDeviceComponent(F) \
	F(const char*, description, 0, "") \
	F(Handle, hDevice, 0, "") \
	F(Handle, hComponent, 0, "") \
	F(Handle, hThreshold, 0, "")

// The units are left empty because the limits are in those of the component they are attached to,
// for example millivolts for a voltage probe.
#define SMBIOS_FIELDS_ManagementDeviceThreshold(F) \
	F(i16, nonCriticalLo, 0, "") \
	F(i16, nonCriticalHi, 0, "") \
	F(i16, criticalLo, 0, "") \
	F(i16, criticalHi, 0, "") \
	F(i16, nonrecoverableLo, 0, "") \
	F(i16, nonrecoverableHi, 0, "")

// type, status and inputSwitching are all cut out of the characteristics word, so they must be
// extracted before that word is masked down to its three flags.
#define SMBIOS_FIELDS_SystemPowerSupply(F) \
	F(u8, group, 0, "") \
	F(const char*, location, 0, "") \
	F(const char*, deviceName, 0, "") \
	F(const char*, manufacturer, 0, "") \
	F(const char*, serialNumber, 0, "") \
	F(const char*, assetTag, 0, "") \
	F(const char*, partNumber, 0, "") \
	F(const char*, revisionLevel, 0, "") \
	F(i16, maxPower, 0, " mW") \
	F(SystemPowerSupplyCharacteristics, characteristics, 0, "") \
	F(Handle, hVoltageProbe, 0, "") \
	F(Handle, hCoolingDevice, 0, "") \
	F(Handle, hCurrentProbe, 0, "") \
	F(SystemPowerSupplyType, type, F_DERIVED, "") \
	F(State, status, F_DERIVED, "") \
	F(SystemPowerSupplyInputSwitching, inputSwitching, F_DERIVED, "")

// Combines the two packings seen above: bit 7 of the type byte gives enabled, and deviceFunction
// splits into a five-bit device and a three-bit function.
#define SMBIOS_FIELDS_OnboardDevices2(F) \
	F(const char*, referenceDesignation, 0, "") \
	F(OnBoardDeviceType, type, 0, "") \
	F(u8, instance, 0, "") \
	F(u16, groupNumber, 0, "") \
	F(u8, busNumber, 0, "") \
	F(u8, deviceFunction, F_INTERNAL, "") \
	F(bool, enabled, F_DERIVED, "") \
	F(u8, deviceNumber, F_DERIVED, "") \
	F(u8, functionNumber, F_DERIVED, "")

// S(name, standard type number), in the order of Structures and the dump.
#define SMBIOS_STRUCTURES(S) \
	S(Bios, 0) \
	S(System, 1) \
	S(Baseboard, 2) \
	S(Chassis, 3) \
	S(Processor, 4) \
	S(Cache, 7) \
	S(PortConnector, 8) \
	S(SystemSlot, 9) \
	S(OnBoardDevices, 10) \
	S(MemoryArray, 16) \
	S(MemoryDevice, 17) \
	S(MemoryArrayMappedAddress, 19) \
	S(MemoryDeviceMappedAddress, 20) \
	S(PortableBattery, 22) \
	S(VoltageProbe, 26) \
	S(CoolingDevice, 27) \
	S(TemperatureProbe, 28) \
	S(SystemBoot, 32) \
	S(ManagementDevice, 34) \
	S(ManagementDeviceComponent, 35) \
	S(ManagementDeviceThreshold, 36) \
	S(SystemPowerSupply, 39) \
	S(OnboardDevices2, 41)

// Ignores flags and units, so internal and derived fields become ordinary members too.
#define SMBIOS_DECLARE_FIELD(type, name, flags, units) type name;
// Passes the member itself, not a copy, so a reading visitor can assign to it; #name supplies the
// label. The fields have many types, so the visitor's call operator has to be a template or an
// overload set.
#define SMBIOS_VISIT_FIELD(type, name, flags, units) visitor(size_t(flags), p.name, #name, units);
// Expands one field list twice, into the members and into the visits, which keeps the two in step.
// VisitFields has no early exit: a visitor that runs out of bytes must remember it and ignore
// later calls. The header and next members are not visited, so whoever creates a record sets them
// separately.
#define SMBIOS_DECLARE_STRUCTURE(name, id) \
	struct name \
	{ \
		static const u8 typeNumber = id; \
		Header header; \
		name* next; \
		SMBIOS_FIELDS_##name(SMBIOS_DECLARE_FIELD) \
	}; \
	template<class Visitor> \
	void VisitFields(name& p, Visitor& visitor) \
	{ \
		SMBIOS_FIELDS_##name(SMBIOS_VISIT_FIELD) \
	}

// Has to come after the enums and field lists it expands. A new structure type needs a
// SMBIOS_FIELDS_ list and an entry in SMBIOS_STRUCTURES; its record, its visit function and its
// list head then follow from these.
SMBIOS_STRUCTURES(SMBIOS_DECLARE_STRUCTURE)

#undef SMBIOS_DECLARE_STRUCTURE
#undef SMBIOS_VISIT_FIELD
#undef SMBIOS_DECLARE_FIELD

// The heads of the 23 lists (null when a type is absent).
struct Structures
{
// Forms names such as Bios_ and MemoryDevice_. The heads have no initializer, so a Structures
// object must be zeroed before its lists are walked. Through a const Structures the heads are
// constant but the records are not, which lets VisitFields, with its non-const reference, be used
// on them.
#define SMBIOS_LIST_HEAD(name, id) name* name##_;
	SMBIOS_STRUCTURES(SMBIOS_LIST_HEAD)
#undef SMBIOS_LIST_HEAD
};

// The structures that the raw table describes; their strings and records live
// as long as the object.
class Table
{
public:
	Table();
	~Table();
	// A copy would hold the same m_Impl and list heads as the original, and its pointers would
	// dangle once the original was destroyed.
	Table(const Table&) = delete;
	Table& operator=(const Table&) = delete;

	// Reads a raw structure table (the standard's structures, each a formatted
	// area and a string set ending in two NUL bytes, up to the end-of-table
	// structure or the end of the bytes). A damaged table gives
	// ERR::CORRUPTED and keeps every list empty.
	Status Parse(const u8* data, size_t size);

	// Returns a reference into this object, so neither it nor any record or string reached through
	// it may be used after the Table is gone.
	const Structures& Get() const { return m_Structures; }

private:
	// Only declared here, so how the records and strings are stored can change without recompiling
	// the users of this header.
	struct Impl;
	Impl* m_Impl;
	// Holds only the heads; the records behind them belong to the table's own storage and must not
	// be freed by walking the lists.
	Structures m_Structures;
};

// This machine's structures, read once; every list is empty when the table
// cannot be read.
const Structures* GetStructures();

// The text dump of every structure ("\n[Name]\n" and one line per written
// field), empty when there are none.
std::string StringizeStructures(const Structures* structures);

// "1.5 KiB", "1024 KiB", "3 GiB", "1000 bytes": each unit up to and including
// 1024 of the one below.
std::string StringizeSize(u64 bytes);

}	// namespace SMBIOS

#endif
