/*
 * Builds raw SMBIOS tables byte by byte, parses them and checks the resulting records and their
 * text dump. RawStructure makes one structure, Le16 and Cat assemble its formatted area, and
 * concatenated structures form the table passed to Parse. Table.Get then gives a record with one
 * linked list per structure type, which StringizeStructures turns into text. A damaged table
 * leaves no record behind, and a field may be null or skipped without failing the parse.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/sysdep/smbios.h"
#include "lib/tests/support/TestDisplayHook.h"

using namespace SMBIOS;

namespace {

// One raw structure: the formatted area after the 4-byte header, then its
// strings (the set ends with an empty string; no strings give two NULs).
std::string RawStructure(u8 type, const std::vector<u8>& formatted, const std::vector<std::string>& strings, u16 handle = 0x100)
{
	std::string raw;
	raw += (char)type;
	// The length byte counts the 4-byte header and the formatted area but not the strings, so the
	// formatted area can hold at most 251 bytes.
	raw += (char)(4 + formatted.size());
	// The handle is stored low byte first: 0x100 becomes 00 01.
	raw += (char)(handle & 0xFF);
	raw += (char)(handle >> 8);
	raw.append(formatted.begin(), formatted.end());
	for (const std::string& s : strings)
		raw += s + '\0';
	// A lone "Maker" ends as "Maker", NUL, NUL, the second NUL being the empty string that closes
	// the set. Without strings this extra NUL keeps the closing pair complete.
	if (strings.empty())
		raw += '\0';
	raw += '\0';
	return raw;
}

std::string EndOfTable()
{
	// Type 127 is the SMBIOS end-of-table structure.
	return RawStructure(127, {}, {});
}

Status Parse(Table& table, const std::string& raw)
{
	// Several callers pass a temporary string and read the strings of the record afterwards, so
	// the table must not keep pointers into raw.
	return table.Parse(reinterpret_cast<const u8*>(raw.data()), raw.size());
}

std::vector<u8> Le16(u16 v)
{
	return { (u8)v, (u8)(v >> 8) };
}

std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts)
{
	std::vector<u8> out;
	for (const auto& p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

}	// namespace

TEST(SmbiosEnums, TextsOfValuesAndFlagSets)
{
	// In a flag set, bits without a name are dropped if another bit has one: 0x29 reads like 9. If
	// none has a name, the whole value is shown as unknown. An empty set gives "", while 0 in a
	// plain enumeration can be a named value such as no_error. Unknown values print as signed
	// numbers, hence the negative ECC text.
	const struct
	{
		std::string text;
		std::string expected;
	} cases[] = {
		{ StringFromEnum(BaseboardFlags(9)), "motherboard|replaceable" },
		{ StringFromEnum(BaseboardFlags(0x29)), "motherboard|replaceable" },
		{ StringFromEnum(SystemSlotFlags2(8)), "(unknown SystemSlotFlags2 8)" },
		{ StringFromEnum(State(7)), "(unknown State 7)" },
		{ StringFromEnum(ECC(0)), "" },
		{ StringFromEnum(SystemBootStatus(0)), "no_error" },
		{ StringFromEnum(ProcessorStatus(0)), "unknown" },
		{ StringFromEnum(PortType(0xFF)), "other" },
		{ StringFromEnum(PortType(0xA0)), "_8251_compatible" },
		{ StringFromEnum(MemoryDeviceType(0xE)), "_3DRAM" },
		{ StringFromEnum(MemoryDeviceType(0x18)), "DDR3" },
		{ StringFromEnum(SystemSlotLength(3)), "_short" },
		{ StringFromEnum(SystemSlotType(0xB6)), "pcie3_x16" },
		{ StringFromEnum(CoolingDeviceType(0x11)), "passive_cooling" },
		{ StringFromEnum(BiosFlags(0x80000010u)), "isa|pc_98" },
		{ StringFromEnum(CacheConfigurationFlags(0x88)), "socketed|enabled" },
		{ StringFromEnum(ChassisType(0x1D)), "blade_enclosure" },
		{ StringFromEnum(ProcessorUpgrade(0x2A)), "socket_fm2" },
		{ StringFromEnum(ECC(0x80000000u)), "(unknown ECC -2147483648)" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, c.text);
}

TEST(SmbiosDump, SizesTakeTheLargestUnitUpToIts1024)
{
	// A unit is left only above 1024 of it: 1048576 bytes stay 1024 KiB, and one byte more moves
	// on to MiB, where six significant digits round it to 1.
	const struct
	{
		u64 bytes;
		const char* expected;
	} cases[] = {
		{ 1000, "1000 bytes" },
		{ 1024, "1024 bytes" },
		{ 1536, "1.5 KiB" },
		{ 1048576, "1024 KiB" },
		{ 1073741824, "1024 MiB" },
		{ 3221225472ull, "3 GiB" },
		{ 1048576 + 1, "1 MiB" },
		{ 1234567, "1.17737 MiB" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, StringizeSize(c.bytes)) << c.bytes;
}

TEST(SmbiosDump, EmptyRecordGivesEmptyText)
{
	Structures none = {};
	EXPECT_EQ("", StringizeStructures(&none));
	Table table;
	EXPECT_EQ(INFO::OK, Parse(table, EndOfTable()));
	EXPECT_EQ("", StringizeStructures(&table.Get()));
}

TEST(SmbiosDump, FieldsAreWrittenOrSkippedByTheirKind)
{
	// A processor: socket string 1, type 3, family 0xFF (all ones: skipped),
	// manufacturer 2 (placeholder), id, version 3 (trailing blanks), voltage
	// 0x8C, external clock 0, max 3000, boot 0xFFFF, status 0x41, upgrade 0,
	// handles 0xFFFE, 5, 0.
	const std::vector<u8> formatted = Cat({
		{ 1, 3, 0xFF, 2 },
		{ 0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0 },
		{ 3, 0x8C },
		Le16(0), Le16(3000), Le16(0xFFFF),
		{ 0x41, 0 },
		Le16(0xFFFE), Le16(5), Le16(0),
	});
	const std::string raw = RawStructure(4, formatted, { "CPU0", "to be filled by o.e.m.", "Model X   " }) + EndOfTable();
	Table table;
	ASSERT_EQ(INFO::OK, Parse(table, raw));
	const Processor* p = table.Get().Processor_;
	ASSERT_NE(nullptr, p);
	EXPECT_EQ(nullptr, p->next);
	// The top bit of 0x8C marks the low seven bits as tenths of a volt: 0x0C is 12.
	EXPECT_EQ(12, p->voltage);
	// Status byte 0x41 is split in two: bit 6 says the socket is populated, and the low bits hold
	// the status 1, enabled.
	EXPECT_TRUE(p->populated);
	EXPECT_EQ(ProcessorStatus::enabled, p->status);
	EXPECT_EQ(nullptr, p->serialNumber) << "fields past a shorter structure stay null";

	// The id bytes EF BE AD DE are read low byte first. Missing from the text are the family, the
	// placeholder manufacturer, the zero clock and upgrade, the boot frequency 0xFFFF and the
	// handles 0xFFFE and 0.
	EXPECT_EQ(
		"\n[Processor]\n"
		"  socket: \"CPU0\"\n"
		"  type: 3\n"
		"  id: DEADBEEF\n"
		"  version: \"Model X\"\n"
		"  voltage: 12 dV\n"
		"  maxFrequency: 3000 MHz\n"
		"  status: 1\n"
		"  hL2: 5\n"
		"  populated: true\n",
		StringizeStructures(&table.Get()));
}

TEST(SmbiosDump, StructureWithEveryFieldSkippedKeepsItsSection)
{
	// A management device threshold of 0x8000 and 0x7FFF values, one 0; then
	// one of an older, shorter layout whose missing readings count as unknown.
	const std::vector<u8> formatted = Cat({ Le16(0x8000), Le16(0x7FFF), Le16(0), Le16(0x8000), Le16(0x8000), Le16(0x8000) });
	// No end-of-table structure follows; running out of bytes right after a complete structure is
	// accepted.
	const std::string raw = RawStructure(36, formatted, {}) + RawStructure(36, Cat({ Le16(0x8000) }), {});
	Table table;
	ASSERT_EQ(INFO::OK, Parse(table, raw));
	// Zero is a real reading here and is written, unlike the zero clock of a processor.
	EXPECT_EQ("\n[ManagementDeviceThreshold]\n  criticalLo: 0\n\n[ManagementDeviceThreshold]\n", StringizeStructures(&table.Get()));
}

TEST(SmbiosDump, OnlyBlanksAndThePlaceholderWithBlanks)
{
	// Baseboard strings: only blanks (skipped); the placeholder with trailing
	// blanks (written without them).
	const std::string raw = RawStructure(2, { 1, 2 }, { "   ", "To Be Filled By O.E.M.  " });
	Table table;
	ASSERT_EQ(INFO::OK, Parse(table, raw));
	EXPECT_EQ("\n[Baseboard]\n  product: \"To Be Filled By O.E.M.\"\n", StringizeStructures(&table.Get()));
}

TEST(SmbiosRead, FixupsDeriveSizesAndPackedFields)
{
	// Memory devices of encoded sizes 0x8400 (1024 KiB), 0x0800 (2 GiB) and
	// 0x7FFF (the extended size, 3 MiB here).
	const auto memoryDevice = [](u16 encodedSize, u32 extendedSize) {
		// With the top bit set the size counts KiB, otherwise MiB: 0x8400 is 0x400 = 1024 KiB,
		// 0x0800 is 2048 MiB. 0x7FFF sends the reader to the 32-bit extended size in MiB, which
		// has to come right after the attributes byte 0x02, the source of rank 2.
		std::vector<u8> f = Cat({ Le16(0), Le16(0), Le16(64), Le16(64), Le16(encodedSize), { 9, 0, 0, 0, 0x18 }, Le16(0), Le16(1600), { 0, 0, 0, 0, 0x02 } });
		const u8 extended[4] = { (u8)extendedSize, (u8)(extendedSize >> 8), (u8)(extendedSize >> 16), (u8)(extendedSize >> 24) };
		f.insert(f.end(), extended, extended + 4);
		return RawStructure(17, f, {});
	};
	// Caches of encoded maximum sizes 0x8010 (16 x 64 KiB) and 0x0200 (512
	// KiB), configuration level 2, enabled, write-back.
	const auto cache = [](u16 encodedMax) {
		// Configuration 0x0181 packs three fields: the low three bits hold the level less one (1
		// gives level 2), bit 7 is enabled, and bits 8 and 9 hold the mode, 1 for write-back. In
		// the sizes the top bit selects units of 64 KiB instead of 1 KiB.
		return RawStructure(7, Cat({ { 0 }, Le16(0x0181), Le16(encodedMax), Le16(encodedMax) }), {});
	};
	const std::string raw = memoryDevice(0x8400, 0) + memoryDevice(0x0800, 0) + memoryDevice(0x7FFF, 3) + cache(0x8010) + cache(0x0200) + EndOfTable();
	Table table;
	ASSERT_EQ(INFO::OK, Parse(table, raw));

	// Structures of one type are linked through next in table order, so the checks follow the
	// order used to build raw.
	const MemoryDevice* m = table.Get().MemoryDevice_;
	ASSERT_TRUE(m && m->next && m->next->next);
	EXPECT_EQ(1048576u, (u64)m->size);
	EXPECT_EQ(2u, m->rank);
	EXPECT_EQ(MemoryDeviceType::DDR3, m->type);
	EXPECT_EQ(2147483648ull, (u64)m->next->size);
	EXPECT_EQ(3145728ull, (u64)m->next->next->size);
	EXPECT_NE(std::string::npos, StringizeStructures(&table.Get()).find("  size: 1024 KiB\n"));

	const Cache* c = table.Get().Cache_;
	ASSERT_TRUE(c && c->next);
	EXPECT_EQ(1048576u, (u64)c->maxSize);
	EXPECT_EQ(2u, c->level);
	EXPECT_EQ(CacheMode::write_back, c->mode);
	// The level and mode bits have moved to their own fields, leaving only 0x80 in the flags.
	EXPECT_EQ(CacheConfigurationFlags::enabled, c->configuration);
	EXPECT_EQ(524288u, (u64)c->next->maxSize);

	// With the top bit clear the byte is a set of supported voltages: bit 0 for 5 V, bit 1 for 3.3
	// V, bit 2 for 2.9 V. The lowest set bit wins, so 0x06 gives 33 and 0x05 gives 50.
	const struct
	{
		u8 raw;
		u8 voltage;
	} voltages[] = { { 0x8C, 12 }, { 0x01, 50 }, { 0x02, 33 }, { 0x06, 33 }, { 0x04, 29 }, { 0x05, 50 }, { 0x00, 0 } };
	for (const auto& v : voltages)
	{
		Table t;
		// The voltage is the 14th formatted byte, and the structure may end right after it.
		ASSERT_EQ(INFO::OK, Parse(t, RawStructure(4, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, v.raw }, {})));
		EXPECT_EQ(v.voltage, t.Get().Processor_->voltage) << (int)v.raw;
	}
}

TEST(SmbiosRead, InvalidStringNumberLeavesTheFieldNull)
{
	Table table;
	// Strings are numbered from 1, so number 3 points past the single string. The parse still
	// succeeds.
	ASSERT_EQ(INFO::OK, Parse(table, RawStructure(1, { 1, 3 }, { "Maker" })));
	EXPECT_STREQ("Maker", table.Get().System_->manufacturer);
	EXPECT_EQ(nullptr, table.Get().System_->productName);
}

TEST(SmbiosRead, DamagedTablesAreRefused)
{
	// Put in front of most damaged structures to show that a later error also discards what was
	// already read.
	const std::string good = RawStructure(1, { 1 }, { "Maker" });
	const struct
	{
		const char* name;
		// Built with explicit lengths: they keep embedded NULs in and leave out the terminator
		// that the literal itself adds.
		std::string raw;
	} cases[] = {
		{ "header cut", good + std::string("\x01\x08", 2) },
		{ "length past the end", good + std::string("\x01\x40\x00\x00\x01\x02", 6) },
		{ "length below the header", std::string("\x01\x02\x00\x00\x00\x00", 6) },
		{ "string set without terminator", good + std::string("\x01\x05\x00\x00\x01" "abc", 8) },
		{ "string set with one NUL only", good + std::string("\x01\x05\x00\x00\x01" "abc\0", 9) },
	};
	for (const auto& c : cases)
	{
		Table table;
		EXPECT_EQ(ERR::CORRUPTED, Parse(table, c.raw)) << c.name;
		EXPECT_EQ(nullptr, table.Get().System_) << c.name;
		EXPECT_EQ("", StringizeStructures(&table.Get())) << c.name;
	}
}

TEST(SmbiosRead, ThisMachineGivesARecordEvenWithoutATable)
{
	const Structures* structures = GetStructures();
	ASSERT_NE(nullptr, structures);
	// The record is made once and the same pointer is returned later. Its contents depend on the
	// machine, so they are printed and not compared.
	EXPECT_EQ(structures, GetStructures());
	printf("%s", StringizeStructures(structures).c_str());
}
