// The SMBIOS structure table reader and the text dump of what it read, on
// arbitrary bytes: a damaged table must be refused, never read past its end.

#include <cstddef>
#include <cstdint>

#include "lib/sysdep/smbios.h"
#include "lib/tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static const bool ready = (fuzz_Init(), true);
	(void)ready;

	SMBIOS::Table table;
	if (table.Parse(data, size) == INFO::OK)
		(void)SMBIOS::StringizeStructures(&table.Get());
	return 0;
}
