// The SMBIOS structure table reader and the text dump of what it read, on
// arbitrary bytes: a damaged table must be refused, never read past its end.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/sysdep/smbios.h"
#include "lib/tests/fuzz/FuzzSupport.h"

namespace
{

// One structure as the firmware lays it out: the header, the formatted area
// (fields little-endian, strings as their 1-based numbers), then the string
// set, ended by an empty string (two NUL bytes when there are none).
class Structure
{
public:
	Structure(u8 type, u16 handle) : m_Area{ char(type), 0, char(handle & 0xFF), char(handle >> 8) } {}

	Structure& U8(u8 value) { return Le(value, 1); }
	Structure& U16(u16 value) { return Le(value, 2); }
	Structure& U32(u32 value) { return Le(value, 4); }
	Structure& U64(u64 value) { return Le(value, 8); }

	// An empty text is string number 0: the set has no empty strings.
	Structure& Str(const std::string& text)
	{
		if (text.empty())
			return U8(0);
		m_Strings.push_back(text);
		return U8(u8(m_Strings.size()));
	}

	std::string Bytes() const
	{
		std::string bytes = m_Area;
		bytes[1] = char(m_Area.size());
		for (const std::string& text : m_Strings)
			bytes += text + '\0';
		if (m_Strings.empty())
			bytes += '\0';
		return bytes + '\0';
	}

private:
	Structure& Le(u64 value, size_t size)
	{
		for (size_t i = 0; i < size; ++i)
			m_Area += char(value >> (8 * i));
		return *this;
	}

	std::string m_Area;
	std::vector<std::string> m_Strings;
};

std::string Table(std::initializer_list<Structure> structures)
{
	std::string bytes;
	for (const Structure& structure : structures)
		bytes += structure.Bytes();
	return bytes;
}

Structure EndOfTable()
{
	return Structure(127, 0xFEFF);
}

// The structures of a desktop machine, each in its latest modelled length.
std::string Desktop()
{
	return Table({
		Structure(0, 0x0000).Str("Firmware Maker").Str("1.4.2").U16(0xF000).Str("03/14/2024").U8(0xFF)
			.U32(0x4BC99880u).U32(0).U8(0x03).U8(0x0D).U8(5).U8(17).U8(0xFF).U8(0xFF),
		Structure(1, 0x0001).Str("Board Maker").Str("Tower 7").Str("Rev B").Str("SN-0042")
			.U64(0x0123456789ABCDEFull).U64(0xFEDCBA9876543210ull).U8(6).Str("SKU-7").Str("Towers"),
		Structure(2, 0x0002).Str("Board Maker").Str("B7-ATX").Str("1.0").Str("BSN-9").Str("")
			.U8(0x09).Str("Slot 0").U16(0x0003).U8(0x0A).U8(0),
		Structure(3, 0x0003).Str("Case Maker").U8(0x03).Str("2").Str("CSN-1").Str("Asset 5")
			.U8(3).U8(3).U8(3).U8(3).U32(0).U8(0).U8(1).U8(0).U8(0),
		Structure(4, 0x0004).Str("CPU 0").U8(3).U8(0xC6).Str("Chip Maker").U64(0xBFEBFBFF000906EAull)
			.Str("Chip 8 Core").U8(0x8A).U16(100).U16(4700).U16(3600).U8(0x41).U8(0x3F)
			.U16(0x0005).U16(0x0006).U16(0x0007).Str("").Str("").Str("").U8(8).U8(8).U8(16).U16(0x00FC).U16(0xC6),
		Structure(7, 0x0005).Str("L1 Cache").U16(0x0180).U16(512).U16(512).U16(0x0020).U16(0x0020)
			.U8(0).U8(4).U8(4).U8(9),
		Structure(7, 0x0006).Str("L2 Cache").U16(0x0181).U16(2048).U16(2048).U16(0x0020).U16(0x0020)
			.U8(0).U8(5).U8(5).U8(7),
		Structure(7, 0x0007).Str("L3 Cache").U16(0x0182).U16(0x8000 | 256).U16(0x8000 | 256).U16(0x0020).U16(0x0020)
			.U8(0).U8(5).U8(5).U8(9),
		Structure(16, 0x0008).U8(3).U8(3).U8(3).U32(0x80000000u).U16(0xFFFE).U16(2).U64(64ull << 30),
		Structure(17, 0x0009).U16(0x0008).U16(0xFFFE).U16(64).U16(64).U16(0x4000).U8(9).U8(0)
			.Str("DIMM 0").Str("BANK 0").U8(0x1A).U16(0x0080).U16(3200).Str("RAM Maker").Str("R-55")
			.Str("").Str("RM-3200-16").U8(2).U32(0).U16(3200),
		Structure(17, 0x000A).U16(0x0008).U16(0xFFFE).U16(64).U16(64).U16(0x7FFF).U8(9).U8(0)
			.Str("DIMM 1").Str("BANK 1").U8(0x1A).U16(0x0080).U16(3200).Str("RAM Maker").Str("R-56")
			.Str("").Str("RM-3200-48").U8(1).U32(48 * 1024).U16(2933),
		Structure(19, 0x000B).U32(0).U32(0x03FFFFFFu).U16(0x0008).U8(2).U64(0).U64(0),
		Structure(19, 0x000C).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu).U16(0x0008).U8(2).U64(0x100000000ull).U64(0x1FFFFFFFFFull),
		Structure(20, 0x000D).U32(0).U32(0x00FFFFFFu).U16(0x0009).U16(0x000B).U8(0xFF).U8(1).U8(2).U64(0).U64(0),
		Structure(32, 0x000E).U32(0).U16(0).U8(0),
		EndOfTable(),
	});
}

// A portable machine: the rarer structures, sensors and power among them.
std::string Laptop()
{
	return Table({
		Structure(8, 0x0010).Str("J1").U8(0x12).Str("USB 1").U8(0x12).U8(0x10),
		Structure(9, 0x0011).Str("M.2 slot").U8(0xAE).U8(0x0A).U8(3).U8(3).U16(1).U8(0x0C).U8(0x01)
			.U16(0).U8(0x02).U8(0x08 | 1),
		Structure(9, 0x0012).Str("Empty slot").U8(0xB6).U8(0x0D).U8(4).U8(4).U16(2).U8(0x04).U8(0x00)
			.U16(0xFFFF).U8(0xFF).U8(0xFF),
		Structure(10, 0x0013).U8(0x83).Str("Onboard video").U8(0x05).Str("Onboard network"),
		Structure(22, 0x0014).Str("Front").Str("Cell Maker").Str("01/02/2023").Str("BAT-1").Str("Pack 4")
			.U8(6).U16(5000).U16(11400).Str("1.1").U8(2).U16(77).U16(0x5621).Str("LiP").U8(10).U32(0),
		Structure(26, 0x0015).Str("CPU core").U8(0x63).U16(1500).U16(500).U16(10).U16(0x8000).U16(100)
			.U32(0).U16(1100),
		Structure(27, 0x0016).U16(0x0017).U8(0x63).U8(1).U32(0).U16(3000).Str("CPU fan"),
		Structure(28, 0x0017).Str("CPU die").U8(0x63).U16(1000).U16(0).U16(500).U16(0x8000).U16(0x8000)
			.U32(0).U16(450),
		Structure(34, 0x0018).Str("Sensor chip").U8(0x04).U32(0x2D).U8(0x05),
		Structure(35, 0x0019).Str("Die sensor").U16(0x0018).U16(0x0017).U16(0x001A),
		Structure(36, 0x001A).U16(0x8000).U16(850).U16(0x8000).U16(950).U16(0x8000).U16(1050),
		Structure(39, 0x001B).U8(1).Str("Rear").Str("PSU 65").Str("Power Maker").Str("PSN-3").Str("").Str("P65")
			.Str("2.0").U16(30000).U16(0x11A1).U16(0x0015).U16(0x0016).U16(0xFFFF),
		Structure(41, 0x001C).Str("Onboard audio").U8(0x87).U8(1).U16(0).U8(0).U8(0x1F),
		Structure(0xC8, 0x001D).U32(0x12345678u).Str("maker-specific"),
		EndOfTable(),
	});
}

// Tables as firmware writes them, older and newer, and damaged ones: a
// string number past the set, no end-of-table structure, a table cut within
// a string set or a header, and none at all.
void WriteSeeds()
{
	const std::string desktop = Desktop();
	fuzz_WriteSeed("desktop", desktop);
	fuzz_WriteSeed("laptop", Laptop());
	// Version 2.0 lengths: fields past them are absent.
	fuzz_WriteSeed("older", Table({
		Structure(0, 0x0000).Str("Old Firmware").Str("A05").U16(0xE800).Str("11/30/1999").U8(0x0F).U32(0x000BCC90u).U32(0),
		Structure(1, 0x0001).Str("Old Maker").Str("Box").Str("").Str(""),
		Structure(4, 0x0002).Str("Socket 7").U8(3).U8(0x0B).Str("Chip Maker").U64(0x0183FBFF00000543ull)
			.Str("Old Chip").U8(0x02).U16(66).U16(233).U16(233).U8(0x41).U8(0x04),
		Structure(17, 0x0003).U16(0x0002).U16(0xFFFE).U16(64).U16(64).U16(0x8000 | 512).U8(9).U8(0).Str("DIMM").Str("A"),
		EndOfTable(),
	}));
	fuzz_WriteSeed("bad-string-number", Table({ Structure(1, 0x0001).U8(7).Str("Maker"), EndOfTable() }));
	fuzz_WriteSeed("no-end", Table({ Structure(2, 0x0002).Str("Board Maker").Str("B7"), Structure(32, 0x0003).U32(0).U16(0).U8(0) }));
	fuzz_WriteSeed("after-end", Table({ EndOfTable(), Structure(1, 0x0001).Str("ignored") }));
	fuzz_WriteSeed("cut-in-strings", desktop.substr(0, desktop.find("Tower 7")));
	fuzz_WriteSeed("cut-in-header", desktop.substr(0, 2));
	fuzz_WriteSeed("empty", std::string());
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{

	SMBIOS::Table table;
	if (table.Parse(data, size) == INFO::OK)
		(void)SMBIOS::StringizeStructures(&table.Get());
	return 0;
}
